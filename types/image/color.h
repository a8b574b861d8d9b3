#ifndef TYPES_IMAGE_COLOR_H
#define TYPES_IMAGE_COLOR_H

#include "types/typedefs.h"

// 8-bit RGBA colour. In memory the bytes are r, g, b, a in that order, so an
// array of colours is a packed RGBA pixel row.
struct Color {
	Uint8 r;
	Uint8 g;
	Uint8 b;
	Uint8 a; // 255 is opaque

	Color() :
			r(0), g(0), b(0), a(255) {}
	Color(Uint8 p_r, Uint8 p_g, Uint8 p_b, Uint8 p_a = 255) :
			r(p_r), g(p_g), b(p_b), a(p_a) {}

	// a in the top byte, then r, g, b.
	Uint32 to_32() const {
		return ((Uint32)a << 24) | ((Uint32)r << 16) | ((Uint32)g << 8) | (Uint32)b;
	}
	void from_32(Uint32 p_value) {
		b = (Uint8)(p_value & 0xFF);
		g = (Uint8)((p_value >> 8) & 0xFF);
		r = (Uint8)((p_value >> 16) & 0xFF);
		a = (Uint8)((p_value >> 24) & 0xFF);
	}
};

static_assert(sizeof(Color) == 4, "Color must be four packed bytes");

#endif
