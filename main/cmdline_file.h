#ifndef MAIN_CMDLINE_FILE_H
#define MAIN_CMDLINE_FILE_H

#include <cstdio>

// The "cmdline" file that stands in for a missing command line: the
// argument vector built from the open file: p_program, then one argument
// per line (without its LF or CR LF), up to the end of the file or the first
// empty line. Each read takes at most 255 bytes, so a longer line becomes
// several arguments. The vector ends with a null entry; r_argv receives it
// (null when nothing could be allocated) and the result is the argument
// count. The vector and the copies are malloc'd; start-up keeps them for the
// life of the process.
int read_cmdline(FILE *p_file, char *p_program, char ***r_argv);

// Frees what read_cmdline made (not the program name).
void free_cmdline(int p_argc, char **p_argv);

#endif
