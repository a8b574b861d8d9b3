/*
 * Forwards error reports to one replaceable function, and reports through it when an object would
 * not fit its placement buffer.
 */
#include "types/error_macros.h"

PrintErrorFunc print_error_func = nullptr;

void print_error(const char *p_file, int p_line, const char *p_message) {
	if (print_error_func) {
		print_error_func(p_file, p_line, p_message);
	}
}

void *operator new(size_t p_size, void *p_place, size_t p_check, const char *p_description) noexcept {
	(void)p_description;
	// An exact fit passes: 16 bytes into 16 are accepted, 17 into 16 are refused.
	if (p_check < p_size) {
		ERR_PRINT("Condition ' check < p_size ' failed. returned: failptr");
		return nullptr;
	}
	return p_place;
}

void *operator new(size_t p_size, void *p_place, size_t p_check) noexcept {
	if (p_check < p_size) {
		ERR_PRINT("Condition ' p_bytes > p_alloc_check ' failed. returned: nil");
		return nullptr;
	}
	return p_place;
}

// Empty because the placement forms above allocate nothing.
void operator delete(void *, void *, size_t, const char *) {}
void operator delete(void *, void *, size_t) {}
