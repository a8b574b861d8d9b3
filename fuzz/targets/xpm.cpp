// An XPM bitmap: the input's lines (split at line feeds) read by the GUI
// painter's XPM reader into a bitmap of a painter that draws into memory.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/test_painter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	// Every line is a separate heap block, so a read past a line's end is
	// caught by the address sanitizer.
	std::vector<std::string> text(1);
	for (size_t i = 0; i < p_size; i++) {
		if (p_data[i] == '\n') {
			text.emplace_back();
		} else {
			text.back().push_back((char)p_data[i]);
		}
	}
	std::vector<const char *> lines;
	for (const std::string &line : text) {
		lines.push_back(line.c_str());
	}
	TestPainter painter;
	int bitmap = painter.load_xpm(lines.data(), (int)lines.size());
	fuzz_verdict(bitmap >= 0);
	return 0;
}
