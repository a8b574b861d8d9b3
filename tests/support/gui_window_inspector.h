/*
 * Gives tests direct access to a window's internal fields and turns its linked lists into vectors
 * that are easy to compare. Much of that state hangs off root_record, which may be null; the
 * readers then answer with an empty vector, a null pointer or -1 instead of failing. The returned
 * window and frame pointers are borrowed, so they are good only while the GUI keeps those objects.
 */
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
		if (!p_window.root_record) {
			return out;
		}
		for (const Window::UpdateRectList *n = p_window.root_record->update_list; n; n = n->next) {
			// Rects are copied out, so the result outlives a later clear_update_rects().
			out.push_back(n->rect);
		}
		return out;
	}
	static void clear_update_rects(Window &p_window) {
		if (!p_window.root_record) {
			return;
		}
		while (p_window.root_record->update_list) {
			// The next pointer is saved before its node is freed, and the head moves on each time,
			// so the list ends up empty with a null head.
			Window::UpdateRectList *next = p_window.root_record->update_list->next;
			memdelete(p_window.root_record->update_list);
			p_window.root_record->update_list = next;
		}
	}
	static bool tree_size_changed(const Window &p_window) { return p_window.tree_size_changed; }
	// Sets the flag alone; no layout runs here.
	static void set_tree_size_changed(Window &p_window, bool p_changed) { p_window.tree_size_changed = p_changed; }
	static Window *active(const Window &p_root) { return p_root.root_record ? p_root.root_record->active : nullptr; }
	static Window *tooltip_window(const Window &p_root) { return p_root.root_record ? p_root.root_record->tooltip_window : nullptr; }
	static Frame *hover(const Window &p_window) { return p_window.hover; }
	static Frame *grab(const Window &p_window) { return p_window.grab; }
	static int tooltip_ticks(const Window &p_root) { return p_root.root_record ? p_root.root_record->tooltip_ticks : -1; }
	static int tooltip_timer(const Window &p_root) { return p_root.root_record ? p_root.root_record->tooltip_timer : -1; }
	// The windows of the modal stack, top first.
	static std::vector<Window *> modal_stack(const Window &p_root) {
		std::vector<Window *> out;
		// A missing root record starts the walk at null, so the loop body is skipped and the stack
		// reads as empty.
		for (Window::ModalEntry *e = p_root.root_record ? p_root.root_record->modal_stack : nullptr; e; e = e->next) {
			out.push_back(e->window);
		}
		return out;
	}
	// Child windows in list order (the last one on top).
	static std::vector<Window *> children(const Window &p_window) {
		std::vector<Window *> out;
		// Follows siblings only, so grandchildren are left out; call it again on a child to go
		// deeper.
		for (Window *c = p_window.first_child; c; c = c->next_sibling) {
			out.push_back(c);
		}
		return out;
	}
};

} // namespace GUI

#endif
