#ifndef DRIVERS_LIBC_PRINT_ERROR_LIBC_H
#define DRIVERS_LIBC_PRINT_ERROR_LIBC_H

#include "types/string/ustring.h"

// The POSIX platform's sinks accept what they are given and discard it.
void print_error_libc(const char *p_file, int p_line, const char *p_message);
void print_string_libc(String p_string);

// Installs both sinks; start-up calls it once, right after creating the
// memory pools.
void set_print_error_libc();

#endif
