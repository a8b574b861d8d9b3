#ifndef GUI_BINDINGS_BUILTIN_FONT_H
#define GUI_BINDINGS_BUILTIN_FONT_H

// The painter's built-in font, generated at build time: one alpha byte per
// pixel of a 256 x 256 texture (rows from the top), and per character its
// code, rectangle in the texture (x, y, width, height) and its offset below
// the top of a 16-pixel line. The advance of a glyph is its width.
enum {
	BUILTIN_FONT_TEXTURE_SIZE = 256,
	BUILTIN_FONT_CHARS = 190,
	BUILTIN_FONT_HEIGHT = 16,
	BUILTIN_FONT_ASCENT = 13
};

extern const unsigned char builtin_font_texture[BUILTIN_FONT_TEXTURE_SIZE * BUILTIN_FONT_TEXTURE_SIZE];
extern const int builtin_font_charrects[BUILTIN_FONT_CHARS][6];

#endif
