#include "gui/base/window.h"

#include "types/error_macros.h"

namespace GUI {

Timer *Window::get_timer() {
	if (!root) {
		ERR_PRINT("GUI: No root");
		return nullptr;
	}
	return root->timer;
}

} // namespace GUI
