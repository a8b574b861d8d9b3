#ifndef TYPES_PRINT_STRING_H
#define TYPES_PRINT_STRING_H

#include "types/string/ustring.h"

// The print sink: every line printed for a user goes through it. Null until
// the platform layer installs one; lines printed before that are dropped.
typedef void (*PrintLineFunc)(String p_string);
extern PrintLineFunc _print_func;

void print_line(const String &p_string);

#endif
