// Calls into the widget classes of the script API against raw lua_CFunctions
// making the same engine call in the same run, the popup menu's overload
// chain, and a window of buttons restyled by a Lua stylebox override against
// the same window of plain buttons.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/widgets/button.h"
#include "gui/widgets/list.h"
#include "gui_bindings/gui_timer.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"

namespace {

const int CALLS = 10000000;

lua_State *api_state() {
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	luaL_openlibs(L);
	tolua_corvane_open(L);
	return L;
}

void run(lua_State *L, const char *p_code) {
	if (luaL_dostring(L, p_code) != 0) {
		fprintf(stderr, "%s\n", lua_tostring(L, -1));
		lua_pop(L, 1);
	}
}

void lua_loop(benchmark::State &state, lua_State *L) {
	for (auto _ : state) {
		run(L, "loop(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}

// Peers: the widget travels as a light userdata, the engine call and the
// string conversion are the same.
int plain_get_text(lua_State *L) {
	const GUI::Button *b = static_cast<const GUI::Button *>(lua_touserdata(L, 1));
	String text = b->get_text();
	lua_pushstring(L, text.utf8().get_data());
	return 1;
}

int plain_get_string(lua_State *L) {
	const GUI::List *l = static_cast<const GUI::List *>(lua_touserdata(L, 1));
	String text = l->get_string((int)lua_tonumber(L, 2));
	lua_pushstring(L, text.utf8().get_data());
	return 1;
}

void BM_ApiButtonGetText(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "b = GUI.Button('press me')"
		   " function loop(n) local c = 0 for i = 1, n do c = c + #b:get_text() end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiButtonGetText)->Unit(benchmark::kMillisecond);

void BM_PlainButtonGetText(benchmark::State &state) {
	lua_State *L = api_state();
	GUI::Button b("press me");
	lua_register(L, "plain_get_text", plain_get_text);
	lua_pushlightuserdata(L, &b);
	lua_setglobal(L, "b");
	run(L, "function loop(n) local c = 0 for i = 1, n do c = c + #plain_get_text(b) end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainButtonGetText)->Unit(benchmark::kMillisecond);

void BM_ApiListGetString5(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "l = GUI.List() for i = 0, 9 do l:add_string('row ' .. i) end"
		   " function loop(n) local c = 0 for i = 1, n do c = c + #l:get_string(5) end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiListGetString5)->Unit(benchmark::kMillisecond);

void BM_PlainListGetString5(benchmark::State &state) {
	lua_State *L = api_state();
	GUI::List l;
	for (int i = 0; i < 10; i++) {
		l.add_string("row " + String::num(i));
	}
	lua_register(L, "plain_get_string", plain_get_string);
	lua_pushlightuserdata(L, &l);
	lua_setglobal(L, "l");
	run(L, "function loop(n) local c = 0 for i = 1, n do c = c + #plain_get_string(l, 5) end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainListGetString5)->Unit(benchmark::kMillisecond);

// add_item with arguments that only the first registered overload accepts
// (tried last, after the eleven later ones refuse them; arg 0) against
// arguments that the third overload tried takes (arg 1; the two tried before
// it need a Method, which scripts cannot make). 1000 items per run, then the
// menu is cleared; both pay the same item creation.
void BM_ApiPopUpMenuAddItem(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "win = GUI.Window() menu = GUI.PopUpMenu(win) anchor = GUI.Point()"
		   " menu:add_item('seed', 0, anchor) ud = menu:get_item_userdata(0) menu:clear()"
		   " function first(n) for i = 1, n do menu:add_item('a', i, ud, 0, false) end menu:clear() end"
		   " function last(n) for i = 1, n do menu:add_item(4, 'h', ud) end menu:clear() end");
	const char *code = state.range(0) ? "last(1000)" : "first(1000)";
	for (auto _ : state) {
		run(L, code);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
	lua_close(L);
}
BENCHMARK(BM_ApiPopUpMenuAddItem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A painter whose primitives only count.
class CountingPainter : public GUI::Painter {
public:
	int64_t fills = 0;

	void set_local_rect(const GUI::Rect &) override {}
	void set_clip_rect(bool, const GUI::Rect &) override {}
	bool has_clip_rect() override { return false; }
	GUI::Rect get_clip_rect() override { return GUI::Rect(); }
	GUI::Rect get_local_rect() override { return GUI::Rect(); }
	void draw_rect(const GUI::Point &, const GUI::Point &, const GUI::Color &) override {}
	using GUI::Painter::draw_fill_rect;
	void draw_fill_rect(const GUI::Point &, const GUI::Point &, const GUI::Color &) override { fills++; }
	int load_bitmap(const String &) override { return -1; }
	int create_bitmap(const GUI::Point &, GUI::BitmapMode, bool) override { return 0; }
	GUI::Color get_bitmap_pixel(int, const GUI::Point &) override { return GUI::Color(); }
	void set_bitmap_pixel(int, const GUI::Point &, const GUI::Color &, Uint8) override {}
	bool is_bitmap_valid(int p_bitmap) override { return p_bitmap == 0; }
	void draw_bitmap(int, const GUI::Point &, const GUI::Color &) override {}
	void draw_bitmap(int, const GUI::Point &, const GUI::Rect &, const GUI::Color &) override {}
	void draw_line(const GUI::Point &, const GUI::Point &, const GUI::Color &, int, Uint8) override {}
	void draw_bitmap(int, const GUI::Point &, GUI::Direction, const GUI::Color &) override {}
	void draw_bitmap(int, const GUI::Point &, const GUI::Rect &, GUI::Direction, const GUI::Color &) override {}
	using GUI::Painter::draw_tiled_bitmap;
	void draw_tiled_bitmap(int, const GUI::Rect &, const GUI::Point &, const GUI::Color &) override {}
	GUI::Point get_bitmap_size(int) override { return GUI::Point(12, 12); }
	void remove_bitmap(int) override {}
	void update_screen() override {}
	void update_screen_rect(const GUI::Rect &) override {}
	GUI::Point get_display_size() override { return GUI::Point(1024, 1024); }
	void set_cursor_pos(const GUI::Point &, bool) override {}
	int get_fullscreen_mode_count() override { return 0; }
	GUI::Point get_fullscreen_mode(int) override { return GUI::Point(); }
	void set_fullscreen(bool, int) override {}
	bool is_fullscreen() override { return false; }
	void set_key_repeat(int, int) override {}
	int get_key_repeat_rate() override { return 0; }
	int get_key_repeat_delay() override { return 0; }
	void set_window_icon(int) override {}
	void set_cursor_visible(bool) override {}
	void set_default_cursor_bitmap(int, const GUI::Point &) override {}
	void set_cursor_bitmap(int, const GUI::Point &) override {}
	void set_display_title(const String &, const String &) override {}
};

// A window of 100 buttons in a 10 x 10 grid, fully redrawn each frame: the
// buttons of arg 1 answer their stylebox lookups from a Lua override (the
// normal box from Lua, every other id through the base call), those of arg 0
// are the engine's own. The difference is the override calls in the paint
// path.
void BM_ApiHundredButtonsFrame(benchmark::State &state) {
	lua_State *L = api_state();
	CountingPainter painter;
	GUI_Timer timer;
	GUI::Skin skin;
	tolua_pushusertype(L, (void *)&painter, "GUI::Painter");
	lua_setglobal(L, "painter");
	tolua_pushusertype(L, (void *)&timer, "GUI::Timer");
	lua_setglobal(L, "timer");
	tolua_pushusertype(L, (void *)&skin, "GUI::Skin");
	lua_setglobal(L, "skin");
	lua_pushboolean(L, state.range(0) != 0);
	lua_setglobal(L, "restyled");
	run(L, "win = GUI.Window(painter, timer, skin) win:set_size(GUI.Point(1000, 400))"
		   " local grid = GUI.GridContainer(10) win:set_root_frame(grid)"
		   " local c = GUI.Color(200, 10, 20) local box = GUI.StyleBox(2, c, c, c, false)"
		   " for i = 1, 100 do"
		   "   local b"
		   "   if restyled then"
		   "     b = GUI.Lua__Button('button ' .. i)"
		   "     function b:stylebox(id) if id == GUI.SB_BUTTON_NORMAL then return box end return self:Button__stylebox(id) end"
		   "     b:tolua__set_instance(b)"
		   "   else b = GUI.Button('button ' .. i) end"
		   "   grid:add_frame(b)"
		   " end"
		   " win:check_for_updates()");
	lua_getglobal(L, "win");
	GUI::Window *win = static_cast<GUI::Window *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	for (auto _ : state) {
		win->redraw_all();
	}
	benchmark::DoNotOptimize(painter.fills);
	state.SetItemsProcessed(state.iterations());
	lua_close(L);
}
BENCHMARK(BM_ApiHundredButtonsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
