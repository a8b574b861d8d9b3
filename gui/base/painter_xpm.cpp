// The XPM reader: a bitmap of the painter made from the lines of an XPM
// image, as scripts give them.

#include <cstring>
#include <vector>

#include "gui/base/painter.h"
#include "os/memory.h"

namespace GUI {

// The reader is a member of the painter, whose reports name the painter's
// own source file.
#define XPM_REPORT(m_text) GUI::__print_error("gui/base/painter.cpp", __LINE__, m_text)

namespace {

struct XPMColor {
	char key[5];
	Color color;
	Uint8 alpha;
};

// Length of a line, looking no further than p_max bytes.
int bounded_length(const char *p_line, int p_max) {
	if (!p_line) {
		return 0;
	}
	int n = 0;
	while (n < p_max && p_line[n]) {
		n++;
	}
	return n;
}

bool is_blank(char p_c) {
	return p_c == ' ' || p_c == '\t';
}

// The slot of a key of at most two characters in a direct lookup table.
int key_index(const char *p_key, int p_cpp) {
	if (p_cpp == 0) {
		return 0;
	}
	if (p_cpp == 1) {
		return (unsigned char)p_key[0];
	}
	return ((unsigned char)p_key[0] << 8) | (unsigned char)p_key[1];
}

} // namespace

int Painter::load_xpm(const char *const *p_xpm, int p_line_count) {
	if (!p_xpm || p_line_count < 1 || !p_xpm[0]) {
		XPM_REPORT("XPM data has fewer lines than announced");
		return -1;
	}
	String header(p_xpm[0]);
	header.replace("\t", " ");
	int width = header.get_slice(" ", 0).to_int();
	int height = header.get_slice(" ", 1).to_int();
	int ncolors = header.get_slice(" ", 2).to_int();
	int cpp = header.get_slice(" ", 3).to_int();

	if (ncolors > 32766) {
		XPM_REPORT("XPM data wth colors > 32766 not supported");
		return -1;
	}
	if (cpp > 5) {
		XPM_REPORT("XPM data with characters per pixel > 5 ");
		return -1;
	}
	if (width > 32767) {
		XPM_REPORT("Image width > 32767 pixels for data\n");
		return -1;
	}
	if (height > 32767) {
		XPM_REPORT("Image height > 32767 pixels for data\n");
		return -1;
	}
	if (ncolors == 0) {
		return -1;
	}
	// What follows is outside data too: refuse whatever would make the
	// reader look beyond the lines or bytes it was given.
	if (ncolors < 0 || cpp < 0) {
		XPM_REPORT("XPM data with negative colors or characters per pixel");
		return -1;
	}
	if (width < 1 || height < 1) {
		XPM_REPORT("XPM image size below 1 pixel");
		return -1;
	}
	if (p_line_count - 1 - ncolors < height) {
		XPM_REPORT("XPM data has fewer lines than announced");
		return -1;
	}
	for (int k = 1; k <= ncolors; k++) {
		if (bounded_length(p_xpm[k], cpp) < cpp) {
			XPM_REPORT("XPM color line shorter than characters per pixel");
			return -1;
		}
	}
	int row_bytes = width * cpp;
	for (int y = 0; y < height; y++) {
		if (bounded_length(p_xpm[1 + ncolors + y], row_bytes) < row_bytes) {
			XPM_REPORT("XPM pixel row shorter than width");
			return -1;
		}
	}

	XPMColor *table = memnew_arr(XPMColor, ncolors);
	if (!table) {
		return -1;
	}
	bool transparency = false;
	for (int k = 0; k < ncolors; k++) {
		XPMColor &entry = table[k];
		const char *line = p_xpm[k + 1];
		memcpy(entry.key, line, cpp);
		entry.color = Color(0, 0, 0, 255);
		entry.alpha = 255;
		const char *c = line + cpp;
		while (is_blank(*c)) {
			c++;
		}
		if (*c != 'c') {
			continue;
		}
		c++;
		while (is_blank(*c)) {
			c++;
		}
		if (*c != '#') {
			continue;
		}
		c++;
		int channels[3] = { 0, 0, 0 };
		for (int d = 0; d < 6; d++) {
			int v = String::hex_digit_value(c[d]); // stops at the line's NUL at the latest
			if (v < 0) {
				break;
			}
			channels[d / 2] |= (d % 2 == 0) ? (v << 4) : v;
			entry.color = Color(channels[0], channels[1], channels[2], 255);
		}
		if (channels[0] == 255 && channels[1] == 0 && channels[2] == 255) {
			entry.color = Color(0, 0, 0, 255);
			entry.alpha = 0;
			transparency = true;
		}
	}

	// The picture is built in memory and handed over in one block: a
	// painter over textures then uploads it once, not once per pixel.
	std::vector<Color> pixels((size_t)width * (size_t)height, Color(0, 0, 0, 255));
	// A key of up to two characters finds its entry through a direct table;
	// the first entry with a key wins, as a scan from the top would.
	std::vector<int> direct;
	if (cpp <= 2) {
		direct.assign(cpp == 0 ? 1 : (cpp == 1 ? 256 : 65536), -1);
		for (int k = ncolors - 1; k >= 0; k--) {
			direct[key_index(table[k].key, cpp)] = k;
		}
	}
	for (int y = 0; y < height; y++) {
		const char *row = p_xpm[1 + ncolors + y];
		Color *out = &pixels[(size_t)y * (size_t)width];
		for (int x = 0; x < width; x++) {
			const char *key = row + x * cpp;
			int found = -1;
			if (!direct.empty()) {
				found = direct[key_index(key, cpp)];
			} else {
				for (int k = 0; k < ncolors; k++) {
					if (memcmp(table[k].key, key, cpp) == 0) {
						found = k;
						break;
					}
				}
			}
			if (found >= 0) {
				const XPMColor &entry = table[found];
				out[x] = Color(entry.color.r, entry.color.g, entry.color.b, entry.alpha);
			}
		}
	}
	memdelete_arr(table);
	return create_bitmap_from_pixels(Point(width, height), transparency, pixels.data());
}

#undef XPM_REPORT

} // namespace GUI
