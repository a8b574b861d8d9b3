#ifndef TYPES_ERROR_MACROS_H
#define TYPES_ERROR_MACROS_H

#include <cstddef>
#include <cstdint>

// The error sink. Null until the platform layer installs one; reports made
// before that are dropped.
typedef void (*PrintErrorFunc)(const char *p_file, int p_line, const char *p_message);
extern PrintErrorFunc print_error_func;

// Hands (file, line, message) to the installed sink unchanged.
void print_error(const char *p_file, int p_line, const char *p_message);

#ifndef likely
#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#endif

// Every report text is a constant made from literal pieces at build time:
// the condition and result texts are written next to the check, exactly as
// the report must read, rather than stringified from the code.

inline bool _err_index_out(int64_t p_index, int64_t p_size) {
	return p_index < 0 || p_index >= p_size;
}

#define ERR_FAIL_COND(m_cond, m_text)                                           \
	do {                                                                        \
		if (unlikely(m_cond)) {                                                 \
			print_error(__FILE__, __LINE__, "Condition ' " m_text " ' failed."); \
			return;                                                             \
		}                                                                       \
	} while (0)

#define ERR_FAIL_COND_V(m_cond, m_retval, m_text, m_rettext)                                          \
	do {                                                                                              \
		if (unlikely(m_cond)) {                                                                       \
			print_error(__FILE__, __LINE__, "Condition ' " m_text " ' failed. returned: " m_rettext); \
			return m_retval;                                                                          \
		}                                                                                             \
	} while (0)

// Inside a loop: reports and goes on with the next pass.
#define ERR_CONTINUE(m_cond, m_text)                                                        \
	if (unlikely(m_cond)) {                                                                 \
		print_error(__FILE__, __LINE__, "Condition ' " m_text " ' failed. Continuing..:"); \
		continue;                                                                           \
	}

// Reports a failed condition and goes on (no return).
#define ERR_REPORT_COND(m_text) print_error(__FILE__, __LINE__, "Condition ' " m_text " ' failed.")
#define ERR_REPORT_COND_V(m_text, m_rettext) \
	print_error(__FILE__, __LINE__, "Condition ' " m_text " ' failed. returned: " m_rettext)

#define ERR_FAIL_INDEX(m_index, m_size, m_itext, m_stext)                                      \
	do {                                                                                       \
		if (unlikely(_err_index_out((int64_t)(m_index), (int64_t)(m_size)))) {                 \
			print_error(__FILE__, __LINE__, "Index " m_itext " out of size (" m_stext ")."); \
			return;                                                                            \
		}                                                                                      \
	} while (0)

#define ERR_FAIL_INDEX_V(m_index, m_size, m_retval, m_itext, m_stext)                          \
	do {                                                                                       \
		if (unlikely(_err_index_out((int64_t)(m_index), (int64_t)(m_size)))) {                 \
			print_error(__FILE__, __LINE__, "Index " m_itext " out of size (" m_stext ")."); \
			return m_retval;                                                                   \
		}                                                                                      \
	} while (0)

#define ERR_FAIL()                                                      \
	do {                                                                \
		print_error(__FILE__, __LINE__, "Method/Function Failed.");    \
		return;                                                         \
	} while (0)

#define ERR_FAIL_V(m_retval, m_rettext)                                                    \
	do {                                                                                   \
		print_error(__FILE__, __LINE__, "Method/Function Failed, returning: " m_rettext); \
		return m_retval;                                                                   \
	} while (0)

// Free text report; the caller decides what happens next.
#define ERR_PRINT(m_text) print_error(__FILE__, __LINE__, m_text)

// Checked placement construction: constructs only when the object fits in
// (noexcept, so that a null result skips the constructor)
// p_check bytes; otherwise reports and yields null.
void *operator new(size_t p_size, void *p_place, size_t p_check, const char *p_description) noexcept;
void *operator new(size_t p_size, void *p_place, size_t p_check) noexcept;
// Matching placement deletes, used only if a constructor throws.
void operator delete(void *p_mem, void *p_place, size_t p_check, const char *p_description);
void operator delete(void *p_mem, void *p_place, size_t p_check);

#endif
