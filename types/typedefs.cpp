#include "types/typedefs.h"

#include "types/string/ustring.h"

namespace GUI {

void __print_error(const char *p_file, int p_line, const char *p_message) {
	String text = String("GUI: ") + String(p_file) + ":" + String::num(p_line, -1) + " - " + String(p_message);
	CharString message = text.ascii();
	// Every toolkit report reaches the sink from one fixed location (this
	// file, line 26, like any other report: path with its extension), which
	// logs and scripts match on; the reporting file and line are in the text.
#line 26
	print_error(__FILE__, __LINE__, message.get_data());
}

} // namespace GUI
