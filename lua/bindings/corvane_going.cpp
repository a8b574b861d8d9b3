#include "gui/base/container.h"
#include "gui/base/frame.h"
#include "gui/base/timer.h"
#include "gui/base/window.h"
#include "lua/bindings/binding_support.h"
#include "lua/bindings/gui_signal_timer.h"
#include "lua/bindings/tolua_base.h"
#include "lua/lua_deferred.h"
#include "os/file_access.h"

// The step at the delete of each kind of plain object whose effects would
// otherwise outlive the script's delete (see corvane_going in
// binding_support.h). The object itself is freed at the next safe point.

void corvane_going(FileAccess *p_file) {
	// A script-derived file's close is the script's own: it is not called
	// into once the script has let the object go.
	if (dynamic_cast<ToluaBase *>(p_file)) {
		return;
	}
	if (p_file->is_open()) {
		p_file->close();
	}
}

void corvane_going(GUI::Frame *p_frame) {
	p_frame->leave_tree();
}

static int stop_tooltip_timer(lua_State *L) {
	static_cast<GUI::Window *>(lua_touserdata(L, 1))->stop_tooltip_timer();
	return 0;
}

void corvane_going(GUI::Window *p_window) {
	// The timer service hears that the tooltip's timer goes now, while the
	// window is whole: a script's service reached from the destructor would
	// run where the window's handles have ended and its tree is half
	// destroyed, and could take a new handle of it that nothing ends. A
	// script's service is called protected: its error is reported, and the
	// window goes all the same, the timer forgotten.
	if (p_window->get_root() == p_window) {
		ToluaBase *service = dynamic_cast<ToluaBase *>(p_window->get_timer());
		lua_State *L = service ? service->lua_state : nullptr;
		if (L && lua_checkstack(L, 3)) {
			int top = lua_gettop(L);
			lua_pushcfunction(L, stop_tooltip_timer);
			lua_pushlightuserdata(L, p_window);
			ToluaEngineCall(p_window, L).protected_call(1, 0);
			lua_settop(L, top);
		} else {
			p_window->stop_tooltip_timer();
		}
	}
	if (p_window->is_visible()) {
		p_window->hide();
	}
	// Hidden, it is found under no pointer; its frames leaving too, the
	// keys that still come to it while it is the active window reach none.
	GUI::Container *root = p_window->get_root_frame();
	if (root) {
		root->leave_tree();
	}
}

void corvane_going(GUI::SignalTimer *p_timer) {
	p_timer->stop();
}
