#include "types/typedefs.h"

#include "types/string/ustring.h"

namespace GUI {

void __print_error(const char *p_file, int p_line, const char *p_message) {
	String text = String("GUI: ") + String(p_file) + ":" + String::num(p_line, -1) + " - " + String(p_message);
	CharString message = text.ascii();
	print_error("types/typedefs", __LINE__, message.get_data());
}

} // namespace GUI
