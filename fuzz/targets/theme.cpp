// A GUI theme: the input is the theme's "skin.cfg", and after a line
// "--" the font file "font.cfg" it may name, loaded by the theme loader into
// the skin and painter of a window that draws into memory.

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fileio/config_file.h"
#include "fuzz_support.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui_bindings/theme_loader.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "support/test_painter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	std::string bytes((const char *)p_data, p_size);
	std::string skin_text = bytes;
	std::string font_text;
	size_t cut = bytes.find("\n--\n");
	if (cut != std::string::npos) {
		skin_text = bytes.substr(0, cut + 1);
		font_text = bytes.substr(cut + 4);
	}
	std::string dir = fuzz_scratch_dir() + "/theme";
	mkdir(dir.c_str(), 0700);
	if (!fuzz_write_file(dir + "/skin.cfg", (const uint8_t *)skin_text.data(), skin_text.size()) ||
			!fuzz_write_file(dir + "/font.cfg", (const uint8_t *)font_text.data(), font_text.size())) {
		return 0;
	}
	TestPainter painter(GUI::Point(64, 64), GUI::Color(0));
	GUI::Skin skin;
	GUI::Window window(&painter, nullptr, &skin);
	FileAccess *file = FileAccess::create();
	if (!file) {
		return 0;
	}
	ConfigFile *config = memnew(ConfigFile(file));
	GUI::ThemeLoader *loader = memnew(GUI::ThemeLoader(config, &window));
	loader->set_theme_path(String::utf8(fuzz_scratch_dir().c_str()));
	loader->open("theme");
	memdelete(loader);
	memdelete(config);
	memdelete(file);
	fuzz_verdict(fuzz_report_count() == 0);
	return 0;
}
