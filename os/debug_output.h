#ifndef OS_DEBUG_OUTPUT_H
#define OS_DEBUG_OUTPUT_H

#include <cstdio>

// Debugging outputs beside the report sinks; nothing in the engine calls
// them.

// printf-style output, one UDP datagram per message, to the receiver named
// by the settings "udp_printf_host" and "udp_printf_port"; standard output
// whenever that channel cannot be set up. Returns the length of the
// formatted message.
int udp_printf(const char *p_format, ...) __attribute__((format(printf, 1, 2)));

// fputs for any stream but standard output; standard-output text is
// gathered into lines of at most 255 characters instead. Returns the
// length of the text for standard output.
int ld_fputs(const char *p_text, FILE *p_stream);

// The line collector's buffer and write position, for inspection.
const char *_ld_fputs_buffer();
int _ld_fputs_offset();

#endif
