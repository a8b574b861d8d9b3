/*
 * Passes a line to the sink if one is installed.
 */
#include "types/print_string.h"

PrintLineFunc _print_func = nullptr;

void print_line(const String &p_string) {
	if (_print_func) {
		_print_func(p_string);
	}
}
