#include "fileio/sql_client_sqlite.h"
#include "gui/base/container.h"
#include "gui/base/frame.h"
#include "gui/base/timer.h"
#include "gui/base/window.h"
#include "gui/widgets/list.h"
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

void corvane_going(SQL_Client *p_client) {
	// A script-derived client's engine part is closed all the same: its
	// connection is the engine's, not the script's. A client of the
	// script's own (derived from SQL_Client) has none of the engine's.
	SQL_Client_SQLite *sqlite = dynamic_cast<SQL_Client_SQLite *>(p_client);
	if (sqlite) {
		sqlite->close();
	}
}

struct TimerStop {
	void (*stop)(void *);
	void *object;
};

static int call_timer_stop(lua_State *L) {
	const TimerStop *step = static_cast<const TimerStop *>(lua_touserdata(L, 1));
	step->stop(step->object);
	return 0;
}

// One object's timers stop; through a protected call when the service is a
// script's (L), each apart, so that one call's error leaves no other armed.
static void stop_timer(lua_State *L, const TimerStop &p_step) {
	if (L && lua_checkstack(L, 3)) {
		int top = lua_gettop(L);
		lua_pushcfunction(L, call_timer_stop);
		lua_pushlightuserdata(L, const_cast<TimerStop *>(&p_step));
		ToluaEngineCall(p_step.object, L).protected_call(1, 0);
		lua_settop(L, top);
	} else {
		p_step.stop(p_step.object);
	}
}

// The timers a frame armed in its window's service stop with the frame:
// an incremental search's.
static void stop_search_timers(lua_State *L, GUI::Frame *p_frame) {
	GUI::List *list = dynamic_cast<GUI::List *>(p_frame);
	if (list) {
		stop_timer(L, { [](void *p_list) { static_cast<GUI::List *>(p_list)->stop_isearch_timer(); }, list });
	}
	GUI::Container *c = dynamic_cast<GUI::Container *>(p_frame);
	if (c) {
		for (GUI::ChildIterator it = c->first_child(); !it.end(); it = c->next_child(it)) {
			stop_search_timers(L, it.frame);
		}
	}
}

// A window's tooltip timer, and those of the frames of it and its child
// windows, which go with it.
static void stop_window_timers(lua_State *L, GUI::Window *p_window) {
	stop_timer(L, { [](void *p_win) { static_cast<GUI::Window *>(p_win)->stop_tooltip_timer(); }, p_window });
	if (p_window->get_root_frame()) {
		stop_search_timers(L, p_window->get_root_frame());
	}
	for (GUI::Window *child = p_window->get_first_child(); child; child = child->get_next_sibling()) {
		stop_window_timers(L, child);
	}
}

// The timer service hears that the timers of what goes stop now, while the
// tree is whole: a script's service reached from the destructors would run
// where the handles of what they destroy have ended and the tree is half
// destroyed, and could take a new handle of a window or frame there that
// nothing ends. A script's service is called protected: its error is
// reported, and the object goes all the same, its timers forgotten. The
// state of a script's service, or null.
static lua_State *script_service(GUI::Window *p_window) {
	GUI::Window *root = p_window ? p_window->get_root() : nullptr;
	ToluaBase *service = root ? dynamic_cast<ToluaBase *>(root->get_timer()) : nullptr;
	return service ? service->lua_state : nullptr;
}

void corvane_going(GUI::Frame *p_frame) {
	stop_search_timers(script_service(p_frame->get_window()), p_frame);
	p_frame->leave_tree();
}

void corvane_going(GUI::Window *p_window) {
	stop_window_timers(script_service(p_window), p_window);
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
