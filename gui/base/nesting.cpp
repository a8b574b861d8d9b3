/*
 * Judges a level count the caller has already made, walking no tree itself.
 */
#include "gui/base/nesting.h"

#include <string>

#include "gui/base/gui_types.h"

namespace GUI {

bool nesting_allowed(int p_levels, const char *p_what) {
	// The limit itself passes: 100 is allowed, 101 refused.
	if (p_levels <= MAX_NESTING) {
		return true;
	}
	std::string message = std::string("Trying to nest ") + p_what + " deeper than " + std::to_string(MAX_NESTING) + " levels";
	GUI_ERR_PRINT(message.c_str());
	return false;
}

} // namespace GUI
