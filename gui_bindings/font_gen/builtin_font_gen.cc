// Build-time generator of the painter's built-in font: rasterises a TrueType
// font with 8-bit coverage into a 256 x 256 alpha table and one rectangle
// record per character, and writes both as C++ source.
//
//   builtin_font_gen <font.ttf> <licence note file> <output.cpp>
//
// Lines are 16 pixels high with the baseline 13 pixels below their top.
// Every glyph's rectangle is as wide as its advance (at most 13 pixels), so
// the text operations need no separate advance table.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int TEX = 256;
const int AREA_W = 252;
const int AREA_H = 126;
const int LINE = 16;
const int ASCENT = 13;
const int MAX_W = 13;
const int MAX_H = 14;
const int PIXEL_SIZE = 13;

struct Record {
	int code, x, y, w, h, top;
};

int fail(const char *p_what) {
	fprintf(stderr, "builtin_font_gen: %s\n", p_what);
	return 1;
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 4) {
		return fail("usage: builtin_font_gen <font.ttf> <licence note> <output.cpp>");
	}
	FT_Library lib;
	FT_Face face;
	if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face) || FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE)) {
		return fail("cannot load the font");
	}
	std::vector<unsigned char> tex(TEX * TEX, 0);
	std::vector<Record> records;
	int pen_x = 0;
	int band = 0;
	std::vector<int> codes;
	for (int c = 32; c <= 126; c++) {
		codes.push_back(c);
	}
	for (int c = 160; c <= 254; c++) {
		codes.push_back(c);
	}
	for (int code : codes) {
		if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
			return fail("cannot render a glyph");
		}
		FT_GlyphSlot g = face->glyph;
		int advance = (int)((g->advance.x + 32) >> 6);
		if (code == 160) {
			advance = 0; // the no-break space takes no room of its own
		}
		if (advance > MAX_W) {
			advance = MAX_W;
		}
		if (advance < 0) {
			advance = 0;
		}
		// The glyph's coverage in a cell of advance x LINE, baseline at ASCENT.
		std::vector<unsigned char> cell(MAX_W * LINE, 0);
		const FT_Bitmap &bm = g->bitmap;
		for (unsigned row = 0; row < bm.rows; row++) {
			int y = ASCENT - g->bitmap_top + (int)row;
			if (y < 0 || y >= LINE) {
				continue;
			}
			for (unsigned col = 0; col < bm.width; col++) {
				int x = g->bitmap_left + (int)col;
				if (x < 0) {
					x = 0; // a glyph reaching left of its origin is kept inside
				}
				if (x >= advance) {
					continue;
				}
				unsigned char a = bm.buffer[row * bm.pitch + col];
				unsigned char &dst = cell[y * MAX_W + x];
				if (a > dst) {
					dst = a;
				}
			}
		}
		int first = LINE, last = -1;
		for (int y = 0; y < LINE; y++) {
			for (int x = 0; x < advance; x++) {
				if (cell[y * MAX_W + x]) {
					if (y < first) {
						first = y;
					}
					last = y;
				}
			}
		}
		int top = 0, height = 0;
		if (last >= 0) {
			top = first;
			height = last - first + 1;
			if (height > MAX_H) {
				// Keep the rows nearest the baseline.
				top = last - MAX_H + 1;
				height = MAX_H;
			}
			if (top > MAX_H) {
				top = MAX_H;
				height = 0;
			}
		}
		if (pen_x + advance > AREA_W) {
			band++;
			pen_x = 0;
		}
		int band_y = band * LINE;
		if (band_y + LINE > AREA_H + 2) {
			return fail("glyphs do not fit the texture area");
		}
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < advance; x++) {
				tex[(band_y + top + y) * TEX + pen_x + x] = cell[(top + y) * MAX_W + x];
			}
		}
		records.push_back({ code, pen_x, band_y + top, advance, height, top });
		if (records.back().y + height > AREA_H) {
			return fail("glyphs do not fit the texture area");
		}
		pen_x += advance + 1;
	}
	FT_Done_Face(face);
	FT_Done_FreeType(lib);

	std::ifstream licence(argv[2]);
	std::stringstream note;
	note << licence.rdbuf();

	std::ofstream out(argv[3]);
	out << "// Generated at build time by builtin_font_gen from DejaVu Sans. Do not edit.\n//\n";
	std::string line;
	std::istringstream lines(note.str());
	while (std::getline(lines, line)) {
		// Keep the note inside the comment.
		for (size_t at = line.find("*/"); at != std::string::npos; at = line.find("*/")) {
			line.replace(at, 2, "* /");
		}
		out << "// " << line << "\n";
	}
	out << "\n#include \"gui_bindings/builtin_font.h\"\n\n";
	out << "const unsigned char builtin_font_texture[" << TEX * TEX << "] = {\n";
	for (int i = 0; i < TEX * TEX; i++) {
		out << (int)tex[i] << ((i % 32 == 31) ? ",\n" : ",");
	}
	out << "};\n\nconst int builtin_font_charrects[" << records.size() << "][6] = {\n";
	for (const Record &r : records) {
		out << "\t{ " << r.code << ", " << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ", " << r.top << " },\n";
	}
	out << "};\n";
	if (!out) {
		return fail("cannot write the output");
	}
	return 0;
}
