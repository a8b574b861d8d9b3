#ifndef TESTS_SUPPORT_GUI_WINDOW_INSPECTOR_H
#define TESTS_SUPPORT_GUI_WINDOW_INSPECTOR_H

#include <vector>

#include "gui/base/window.h"
#include "os/memory.h"

namespace GUI {

// Reads a window's private state for the tests.
struct WindowInspector {
	// The queued dirty areas, newest first.
	static std::vector<Rect> update_rects(const Window &p_window) {
		std::vector<Rect> out;
		for (const Window::UpdateRectList *n = p_window.update_list; n; n = n->next) {
			out.push_back(n->rect);
		}
		return out;
	}
	static void clear_update_rects(Window &p_window) {
		while (p_window.update_list) {
			Window::UpdateRectList *next = p_window.update_list->next;
			memdelete(p_window.update_list);
			p_window.update_list = next;
		}
	}
	static bool tree_size_changed(const Window &p_window) { return p_window.tree_size_changed; }
	static void set_tree_size_changed(Window &p_window, bool p_changed) { p_window.tree_size_changed = p_changed; }
};

} // namespace GUI

#endif
