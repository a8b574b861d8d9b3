/*
 * Points the global error and print hooks at empty functions, silencing both in one call.
 */
#include "drivers/libc/print_error_libc.h"

#include "types/error_macros.h"
#include "types/print_string.h"

void print_error_libc(const char *, int, const char *) {
}

void print_string_libc(String) {
}

void set_print_error_libc() {
	print_error_func = print_error_libc;
	_print_func = print_string_libc;
}
