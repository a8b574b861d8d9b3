#ifndef TYPES_TYPEDEFS_H
#define TYPES_TYPEDEFS_H

#include <cstddef>
#include <cstdint>

#include "types/error_list.h"
#include "types/error_macros.h"

typedef uint8_t Uint8;
typedef int8_t Sint8;
typedef uint16_t Uint16;
typedef int16_t Sint16;
typedef uint32_t Uint32;
typedef int32_t Sint32;
typedef uint64_t Uint64;
typedef int64_t Sint64;

#ifndef ABS
#define ABS(m_v) (((m_v) < 0) ? (-(m_v)) : (m_v))
#endif
#ifndef MIN
#define MIN(m_a, m_b) (((m_a) < (m_b)) ? (m_a) : (m_b))
#endif
#ifndef MAX
#define MAX(m_a, m_b) (((m_a) > (m_b)) ? (m_a) : (m_b))
#endif
#ifndef SGN
#define SGN(m_v) (((m_v) < 0) ? (-1.0) : (+1.0))
#endif

// For the few small functions hot loops call millions of times a second,
// where a call the compiler chose to keep would show in the figures.
#if defined(__GNUC__)
#define FORCE_INLINE inline __attribute__((always_inline))
#else
#define FORCE_INLINE inline
#endif

template <class T>
inline void SWAP(T &a, T &b) {
	T t = a;
	a = b;
	b = t;
}

namespace GUI {
// Report function of the GUI toolkit: "GUI: file:line - message" through
// print_error.
void __print_error(const char *p_file, int p_line, const char *p_message);
} // namespace GUI

#endif
