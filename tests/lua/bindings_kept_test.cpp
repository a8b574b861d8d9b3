// Objects that hold what a script gave them: the held object lives as long
// as it is held, its delete is refused meanwhile, and it is released when the
// holder goes or holds another. Each case is a script run under the
// sanitizers in a state of its own; the holders' calls after a collection or
// a refused delete would read freed memory if the argument were not kept.

#include <gtest/gtest.h>

#include <string>

#include "bindings_test_support.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "gui_bindings/file_system_dir_access.h"
#include "os/memory.h"
#include "physics/broad_phase_basic.h"
#include "support/error_capture.h"
#include "support/lua_script_chunks.h"
#include "types/iapi/iapi_persist.h"

namespace {

// What every case may use.
const char *const HELPERS = R"(
function full_gc() collectgarbage() collectgarbage() end
-- A table holding v weakly; alive(p) collects and tells whether v is left.
function probe(v) return setmetatable({ v }, { __mode = 'v' }) end
function alive(p) full_gc() return p[1] ~= nil end
HELD = 'attempt to delete an object another object holds'
function bytes(list)
	local b = DVector_Uint8_()
	for _, v in ipairs(list) do b:push_back(v) end
	return b
end
-- An SQLite client over a new database with the store's two tables.
local databases = 0
function sql_client(class)
	databases = databases + 1
	local c = (class or SQL_Client_SQLite)(TEST_DIR .. '/kept' .. databases .. '.db')
	assert(c:query('CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)') == OK)
	assert(c:query('CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)') == OK)
	return c
end
function stored(db, path)
	local data = IAPIData()
	data:set('n', 4)
	assert(db:save(data, path) == OK, 'save')
	assert(db:get_ID(path) == data:get_ID(), 'stored under its path')
end
)";

// The scripts pass objects as temporaries or through a probe's weak table, so no strong reference
// of the script's own hides a missing hold. In WidgetsKeepTheirRangeAndLetGoOfTheOneTheyReplace,
// alive(first) is true while the widget has the range and false once set_range(second) has run. A
// new case must avoid a stray local for the object it watches, or the object stays alive whatever
// the holder does. The double collection in full_gc matters too: a holder finalised in the first
// pass may let go of something that only the second can take.
const ScriptCase CASES[] = {
	{ "AStoreKeepsItsClientThroughACollection", R"(
		local db = IAPI_DB_SQL(sql_client())
		full_gc()
		assert(db:get_ID('x') == -1)
		stored(db, 'kept/data')
	)" },
	{ "AHeldClientIsNotDeletedBeforeACallOrASave", R"(
		local c = sql_client()
		local db = IAPI_DB_SQL(c)
		refused(HELD .. ' (SQL_Client_SQLite)', function() c:delete() end)
		refused(HELD .. ' (SQL_Client_SQLite)', function() SQL_Client.delete(c) end)
		assert(db:get_ID('x') == -1)
		refused(HELD, function() c:delete() end)
		stored(db, 'kept/data')
		-- Once the store is gone, so is its hold.
		db:delete()
		c:delete()
		assert(tolua.type(c) == 'deleted SQL_Client_SQLite')
	)" },
	{ "AStoreDeletedDuringItsOwnSaveGoesAfterIt", R"(
		-- The client's query deletes the store, or tries to delete itself,
		-- while the store's save is under way: the store is freed once the
		-- save has returned, and the client, held until then, after it.
		for _, victim in ipairs({ 'client', 'store' }) do
			local c = sql_client(Lua__SQL_Client_SQLite)
			local db = IAPI_DB_SQL(c)
			local tried
			c:tolua__set_instance({ query = function(self, statement)
				if not tried then
					tried = { pcall(function() if victim == 'client' then c:delete() else db:delete() end end) }
				end
				return c:SQL_Client_SQLite__query(statement)
			end })
			local data = IAPIData()
			data:set('n', 4)
			local saved = IAPI_DB_SQL.save(db, data, 'kept/' .. victim)
			if victim == 'client' then
				assert(not tried[1] and string.find(tried[2], HELD .. ' (Lua__SQL_Client_SQLite)', 1, true), tried[2])
				assert(saved == OK)
				db:delete()
			else
				assert(tried[1], tried[2])
				assert(tolua.type(db) == 'deleted IAPI_DB_SQL')
			end
			c:delete()
		end
	)" },
	{ "TheCollectorTakingTheStoreDuringItsSaveWaits", R"(
		-- The registry lets go of the store whose save runs, and the store is
		-- collected, explicitly or by the collector's own pace.
		for _, how in ipairs({ 'collect', 'allocate' }) do
			local c = sql_client(Lua__SQL_Client_SQLite)
			local persist = IAPI_Persist(IAPI_DB_SQL(c))
			local before = IAPI_DB_SQL(sql_client())
			local swapped
			c:tolua__set_instance({ query = function(self, statement)
				if not swapped then
					swapped = true
					persist:set_db(before)
					if how == 'collect' then
						full_gc()
					else
						local junk = {}
						for i = 1, 300000 do junk[i] = {} end
					end
				end
				return c:SQL_Client_SQLite__query(statement)
			end })
			local data = IAPIData()
			data:set('n', 4)
			persist:save(data, 'kept/' .. how)
			assert(swapped, how)
			persist:set_db(nil)
			persist:delete()
			full_gc()
			c:delete()
		end
	)" },
	{ "AnOverrideDeletingItsOwnObjectGoesAfterTheCall", R"(
		-- Held by nothing: the engine's get_16 reads the Lua get_8 twice, and
		-- goes on with the object after the first one deleted it.
		local f = Lua__FileAccess()
		local tried
		f:tolua__set_instance({ get_8 = function(self)
			tried = tried or { pcall(f.delete, f) }
			return 1
		end })
		FileAccess.get_16(f)
		assert(tried[1], tried[2])
		assert(tolua.type(f) == 'deleted Lua__FileAccess')
	)" },
	{ "AWindowWithAHeldChildStaysWhileItIsHeld", R"(
		local holders = {
			function(child) return GUI.SignalTimer(child, 10) end,
			function(child) return GUI_EventTranslator(child) end,
			function(child) local f = GUI.Widget() f:set_window(child) return f end,
			function(child) return GUI.SignalTimer(GUI.FileDialog(child), 10) end,
		}
		for i, make in ipairs(holders) do
			local win = GUI.Window()
			local holder = make(GUI.Window(win))
			full_gc()
			-- Its destruction would take the held child along.
			refused('attempt to delete an object whose child another object holds (GUI::Window)', function() win:delete() end)
			-- Dropped and collected, it waits for the holder to let go.
			local p = probe(win)
			win = nil
			assert(not alive(p), i)
			if holder.get_interval then holder:get_interval(0) end
			holder:delete()
			full_gc()
		end
		-- A parent that the script deletes after the holder went is freed.
		local win = GUI.Window()
		local st = GUI.SignalTimer(GUI.Window(win), 10)
		st:delete()
		win:delete()
	)" },
	{ "AChildWindowKeepsWhatItHoldsWithoutAHandle", R"(
		-- Its parent frees the dialog, not Lua's collector: what it holds
		-- stays while the parent keeps it, whatever becomes of its handle.
		local parent = GUI.Window()
		local fs = probe(GUI.FileSystem:instance_func())
		local dialog = probe(GUI.FileDialog(parent))
		dialog[1]:set_custom_filesystem(fs[1], false)
		assert(not alive(dialog), 'the dialog has no handle left')
		assert(alive(fs), 'the dialog its parent keeps holds its file system')
		parent:delete()
		assert(not alive(fs), 'let go with the dialog')
	)" },
	{ "WhatAWaitingWindowHeldWaitsWithIt", R"(
		-- The dialog is held by the timer alone. Its parent window, dropped,
		-- waits for the timer to let go; the timer service the window was
		-- given waits with it (the timer's calls and the window's destructor
		-- use it).
		local function held_dialog_timer()
			return GUI.SignalTimer(GUI.FileDialog(GUI.Window(nil, GUI_Timer(), GUI.Skin())), 10)
		end
		local st = held_dialog_timer()
		full_gc()
		st:get_interval(0)
		st:delete()
		full_gc()
		-- Still held when the state closes.
		kept_at_close = held_dialog_timer()
		full_gc()
	)" },
	{ "ADeletedSignalHandlerReachesNoHalfDestroyedTree", R"(
		-- Each frame's handler reaches the window through the other frame,
		-- whichever the teardown destroys first: it runs once the teardown
		-- is over, and finds the destroyed frames' handles inert, never a
		-- window or container half destroyed.
		for _, how in ipairs({ 'window', 'root', 'collect', 'one by one' }) do
			local win = GUI.Window()
			local box = GUI.VBoxContainer()
			win:set_root_frame(box)
			local w = box:add(GUI.Widget())
			local sibling = box:add(GUI.Widget())
			local ran, got = 0, nil
			local h = LuaSignalHandler:create()
			for _, pair in ipairs({ { w, sibling }, { sibling, w } }) do
				local other = pair[2]
				h:connect_signal(pair[1].deleted_signal, "Signal<Method>", function()
					ran = ran + 1
					local ok, window = pcall(function() return other:get_window() end)
					if ok and window then
						got = window
						window:update()
					end
				end)
			end
			if how == 'window' then
				win:delete()
			elseif how == 'root' then
				box:delete()
				win:delete()
			elseif how == 'collect' then
				win, box = nil, nil
				full_gc()
			else
				w:delete()
				sibling:delete()
				win:delete()
			end
			full_gc()
			assert(ran == 2, how .. ': the handlers ran ' .. ran .. ' times')
			if got then
				local ok = pcall(function() got:update() end)
				assert(not ok, how .. ': a handle of a destroyed window acts')
			end
			h:delete()
		end
		-- Frames still there when the state closes: their teardown comes
		-- after the last safe point, and the handler's call is dropped.
		closing_box = GUI.VBoxContainer()
		local f = closing_box:add(GUI.Widget())
		closing_handler = LuaSignalHandler:create()
		closing_handler:connect_signal(f.deleted_signal, "Signal<Method>", function() closing_box:show() end)
	)" },
	{ "AWindowsTimerServiceReachesNoHalfDestroyedWindow", R"(
		-- A script's timer service, forwarding to the engine's, is told to
		-- remove the window's tooltip timer and a list's search timer when
		-- the window goes. Its override reaches the window through a
		-- button the script kept: the window it finds is whole, and its
		-- handle ends with it. An override that raises is reported; the
		-- window still goes.
		for _, how in ipairs({ 'delete', 'collect', 'raise', 'clear', 'close' }) do
			local inner = GUI_Timer()
			local armed, got = {}, nil
			local service = GUI.Lua__Timer()
			local box = GUI.VBoxContainer()
			local b = box:add(GUI.Button('b'))
			service:tolua__set_instance({
				create_timer = function(self, m, ms)
					local id = inner:create_timer(m, ms)
					armed[id] = true
					return id
				end,
				remove_timer = function(self, id)
					armed[id] = nil
					inner:remove_timer(id)
					local ok, window = pcall(function() return b:get_window() end)
					if ok and window then
						got = window
						window:update()
					end
					if how == 'raise' then error('the service fails') end
				end,
				get_interval = function(self, id) return inner:get_interval(id) end,
				change_timer_interval = function(self, id, ms) inner:change_timer_interval(id, ms) end,
				get_tick_ms = function(self) return inner:get_tick_ms() end,
			})
			local win = GUI.Window(nil, service, GUI.Skin())
			local tooltip, search = next(armed), nil
			local list = box:add(GUI.List())
			list:add_string('apple')
			win:set_root_frame(box)
			box = nil
			list:key(string.byte('a'), 0, true, false, 0)
			list = nil
			for id in pairs(armed) do
				if id ~= tooltip then search = id end
			end
			assert(tooltip and search, how .. ': the timers are not armed')
			if how == 'clear' then
				-- The list, handed back, leaves its window and the search
				-- its timer in that window's service, which would call the
				-- list after it is gone.
				win:get_root_frame():clear()
				assert(armed[search] == nil and armed[tooltip], 'clear: the search timer is still armed')
			end
			if how == 'close' then
				-- Left to the state's close, which calls no script from
				-- inside the destructors either.
				left_at_close = win
				break
			end
			if how == 'collect' then
				win = nil
			else
				win:delete()
			end
			full_gc()
			assert(next(armed) == nil, how .. ': a timer is still armed')
			assert(got, how .. ': the override found no window')
			local ok = pcall(function() got:update() end)
			assert(not ok, how .. ': a handle of a destroyed window acts')
			assert(how == 'clear' or not pcall(function() b:get_window() end), how .. ': the button is there')
		end
	)" },
	{ "AListHandedBackLeavesItsEditorWithItsWindow", R"(
		-- The list's in-place editor is a child window of the list's
		-- window: a list a clear hands back outlives that window, and is
		-- then freed without freeing the editor a second time.
		for _, drop in ipairs({ 'delete', 'collect' }) do
			local win = GUI.Window()
			local box = GUI.VBoxContainer()
			win:set_root_frame(box)
			local list = box:add(GUI.List())
			list:add_string('apple')
			box:clear()
			win:delete()
			full_gc()
			list:add_string('pear')
			assert(list:get_size() == 2)
			if drop == 'delete' then list:delete() else list = nil end
			full_gc()
		end
	)" },
	{ "APartIsNotDeletedButWhatItHeldGoesWithItsOwner", R"(
		local world = Physics()
		refused('attempt to delete a part of another object (BroadPhase)', function() world:get_broad_phase():delete() end)
		refused('attempt to delete a part of another object', function() world:get_world_settings():delete() end)
		world:process(0.05)
		-- A body the script registered with the broad phase is let go with the world.
		local body = probe(RigidBody(SphereVolume(1), 1))
		world:get_broad_phase():register_body(body[1])
		assert(alive(body))
		world:delete()
		assert(not alive(body))
	)" },
	{ "APartOfADeletedObjectIsDeletedWithIt", R"(
		for _, drop in ipairs({ 'delete', 'collect' }) do
			local world = Physics()
			local phase = world:get_broad_phase()
			local settings = world:get_world_settings()
			-- A part's own part goes too.
			local separators = phase:get_volume_separator_manager()
			local level = Quillmere.Map(2, 2, 1, 2, 2)
			local floor = level:get_floor(0)
			local row = floor:get_row(0)
			if drop == 'delete' then
				world:delete()
				level:delete()
			else
				world, level = nil, nil
				full_gc()
			end
			local parts = { phase, settings, separators, floor, row }
			assert(#parts == 5, 'every getter gave a part')
			for _, part in ipairs(parts) do
				assert(string.find(tolua.type(part), '^deleted '), tolua.type(part))
				local ok, e = pcall(function() return part.register_body end)
				assert(not ok and string.find(e, 'deleted object', 1, true), e)
			end
		end
	)" },
	{ "AConfigFileKeepsItsFile", R"(
		local config = ConfigFile(FileAccessMemory())
		full_gc()
		config:set_path(TEST_DIR .. '/settings.cfg')
		-- A memory file opens no path: the file said so.
		assert(config:load() == ERR_UNAVAILABLE)
	)" },
	{ "ASerializerKeepsItsFile", R"(
		local s = Serializer_File(FileAccessMemory())
		full_gc()
		s:add_int32(5) -- refused by the read-only file
		local written = {}
		local f = Lua__FileAccess()
		f:tolua__set_instance({ store_8 = function(self, b) written[#written + 1] = b end })
		s = Serializer_File(f)
		f = nil
		full_gc()
		s:add_int32(5)
		assert(table.concat(written, ',') == '5,0,0,0', table.concat(written, ','))
	)" },
	{ "ADeserializerKeepsItsFile", R"(
		local m = FileAccessMemory()
		assert(m:open(bytes({ 7, 0, 0, 0, 9 })) == OK)
		local d = Deserializer_File(m)
		m = nil
		full_gc()
		assert(d:get_int32() == 7)
		assert(d:get_uint8() == 9)
	)" },
	{ "AHolderThatGoesReleasesWhatItHeld", R"(
		-- Deleted, collected, or deleted as its base class.
		for _, drop in ipairs({ 'delete', 'collect', 'base delete' }) do
			local m = FileAccessMemory()
			local p = probe(m)
			local d = Deserializer_File(m)
			refused(HELD .. ' (FileAccessMemory)', function() m:delete() end)
			if drop == 'delete' then d:delete() elseif drop == 'base delete' then Deserializer.delete(d) end
			d = nil
			full_gc()
			m:delete()
			m = nil
			assert(not alive(p), drop)
		end
		-- Nothing is left behind for the next object at the holders' addresses.
		local holds = debug.getregistry().corvane_holds
		assert(holds == nil or next(holds) == nil)
	)" },
	{ "WidgetsKeepTheirRangeAndLetGoOfTheOneTheyReplace", R"(
		local makers = {
			ValueLabel = function() return GUI.ValueLabel() end,
			ArrowButton = function() return GUI.ArrowButton(GUI.UP) end,
			SpinBox = function() return GUI.SpinBox() end,
			RangeOwner = function() return GUI.RangeOwner() end,
		}
		for name, make in pairs(makers) do
			local w = make()
			local first = probe(GUI.Range())
			w:set_range(first[1])
			assert(alive(first), name .. ' keeps its range')
			refused(HELD .. ' (GUI::Range)', function() first[1]:delete() end)
			local second = GUI.Range()
			second:set(3)
			w:set_range(second)
			assert(not alive(first), name .. ' lets go of the range it replaced')
			w:delete()
			second:delete()
		end
	)" },
	{ "AWidgetNeverFreesTheRangeAScriptGaveIt", R"(
		-- The flag that would hand the range over to the widget is passed as
		-- false: the range stays Lua's, kept while the widget holds it.
		for _, make in ipairs({ GUI.SpinBox, GUI.RangeOwner }) do
			local w = make()
			local r = GUI.Range()
			r:config(0, 10, 4, 1)
			w:set_range(r, true)
			w:set_range(GUI.Range(), true)
			w:delete()
			full_gc()
			assert(r:get() == 4)
		end
		local tree = GUI.Tree()
		local item = tree:create_item()
		item:set_cell_mode(0, GUI.CELL_MODE_RANGE)
		local r = probe(GUI.Range())
		r[1]:config(0, 10, 6, 1)
		item:set_range(0, r[1], true)
		assert(alive(r), 'the cell keeps its range')
		assert(item:get_range(0):get() == 6)
		refused(HELD, function() r[1]:delete() end)
		local kept = r[1]
		tree:delete()
		full_gc()
		assert(kept:get() == 6)
		kept:delete()
	)" },
	{ "AFrameKeepsTheParentAndWindowAScriptSetsOnIt", R"(
		local f = GUI.Widget()
		local parent = probe(GUI.VBoxContainer())
		f:set_parent(parent[1])
		assert(alive(parent))
		refused(HELD .. ' (GUI::VBoxContainer)', function() parent[1]:delete() end)
		local window = probe(GUI.Window())
		f:set_window(window[1])
		assert(alive(window))
		-- Its destructor tells both.
		f:delete()
		assert(not alive(parent) and not alive(window))
	)" },
	{ "AVariableKeepsWhatAScriptAssigns", R"(
		local e = GUI.Container.Element()
		e.frame = GUI.Widget()
		full_gc()
		assert(e.frame:get_type() == 'Frame')
		local p = probe(e.frame)
		e.frame = nil
		assert(not alive(p))
		local entry = GUI.ButtonGroup.ButtonList()
		entry.button = GUI.Button('b')
		full_gc()
		assert(entry.button:get_text() == 'b')
	)" },
	{ "TheLevelAndItsNodeKeepTheirCatalogue", LUA_CHUNK_SERIALIZE_TO_ANY_SINK R"(
		local m = Quillmere.Map(2, 2, 1, 2, 2)
		local data = probe(Quillmere.MapData())
		m:set_map_data(data[1])
		assert(alive(data))
		serialize_to_any_sink(m)
		m:set_map_data(nil)
		assert(not alive(data), 'released by the level')
		-- An engine object: it holds until its last reference goes.
		data = probe(Quillmere.MapData())
		local r = Quillmere.MapRender(m, data[1])
		assert(alive(data))
		assert(r:get_static_volume().size.x == 4)
		r = nil
		full_gc()
		assert(not alive(data), 'released with the node')
	)" },
	{ "AScriptLoaderStaysWithTheProgramsRegistry", R"(
		-- The registry is the program's, as for a script's loader in the game;
		-- nothing else in this program loads sounds.
		local loader = probe(Lua__AudioFormatLoader())
		AudioLoader:add_audio_format_loader(loader[1])
		assert(alive(loader))
		refused(HELD .. ' (Lua__AudioFormatLoader)', function() loader[1]:delete() end)
	)" },
};

// Points three process-wide creation hooks at concrete classes while one script runs, then puts
// back what was there. GoogleTest builds a new fixture for each case, so the saved pointers belong
// to a single run. The hooks surround the base class's own set-up and tear-down: they are set
// before its SetUp and restored after its TearDown, because several scripts leave objects behind
// for the closing of the state.
class KeptObjects : public ScriptCaseInDirTest {
protected:
	// The three saved pointers are null only until SetUp has read the hooks. It reads them before
	// the base class's SetUp can fail, and GoogleTest runs TearDown even after a fatal failure
	// there, so the restore writes back the earlier hooks and not these nulls.
	BroadPhase *(*saved_broad_phase)() = nullptr;
	// Scripts call this hook directly as well: AChildWindowKeepsWhatItHoldsWithoutAHandle gets the
	// file system it gives to a dialog from GUI.FileSystem:instance_func(), so the hook has to
	// give a real object by then.
	GUI::FileSystem *(*saved_file_system)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;

	// The cases use refused, which HELPERS does not define, so both chunks are needed. The helper
	// functions are globals because a local would end with its chunk and be out of a case's reach.
	// The counter behind sql_client is a local they share: the first client opens kept1.db, the
	// second kept2.db. Reusing a path would make CREATE TABLE fail on the existing table and trip
	// the assert.
	KeptObjects() :
			ScriptCaseInDirTest({ REFUSED_HELPER, HELPERS }) {}

	// Undoes SetUp in reverse: the base class first, the hooks after it.
	void TearDown() override {
		// Some cases leave windows, timers and handlers to the state's close, kept_at_close and
		// left_at_close among them. Their destructors should run under the same hooks as the
		// script did, so this call stays ahead of the restores.
		ScriptCaseInDirTest::TearDown();
		// These are static members shared by the whole program. Left as they are, they would carry
		// this fixture's choices into whichever test runs next and make its result depend on the
		// order of the tests.
		BroadPhase::create_func = saved_broad_phase;
		GUI::FileSystem::instance_func = saved_file_system;
		DirAccess::instance_func = saved_dir;
	}

	// Each hook is saved before the call that replaces it. Saving one afterwards would record the
	// replacement, and TearDown would then restore nothing. The base class comes last.
	void SetUp() override {
		saved_broad_phase = BroadPhase::create_func;
		// The scripts that make a Physics() go on to use its broad phase, calling register_body on
		// it or reading its separator manager, so a concrete class has to be chosen before any
		// world is made.
		BroadPhaseBasic::set_as_default();
		saved_file_system = GUI::FileSystem::instance_func;
		saved_dir = DirAccess::instance_func;
		// Directory access is chosen before the file system class named after it, and both before
		// a script can open a GUI.FileDialog or ask for a file system instance.
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
		// Runs once the hooks are in place, so whatever the base class sets up, and the script
		// after it, already sees the chosen classes.
		ScriptCaseInDirTest::SetUp();
	}
};

// One body serves the whole table, since the checks are in the scripts. ADeserializerKeepsItsFile,
// for example, opens a memory file over the bytes 7, 0, 0, 0, 9, drops its own reference and
// collects. The 32-bit read takes the first four bytes, lowest first, and gives 7; the next byte
// gives 9. ASerializerKeepsItsFile goes the other way: the number 5 must reach the script's
// store_8 as 5,0,0,0. Globals a case leaves, such as closing_box, do not reach the next one, as
// each has its own state.
TEST_P(KeptObjects, Case) {
	run_case();
}

// The registry's store as start-up makes it, not given by a script: nothing
// in Lua holds it, so a script that reaches it may delete it. The registry
// is then without a store, and says so, instead of saving into freed
// memory.
class EngineSetStore : public BindingsTest {
protected:
	// Declared ahead of persist because members are destroyed in reverse order: the directory that
	// the store was given is still there when the registry goes, even if TearDown has not reset
	// it.
	lua_test::TempDir dir;
	ErrorCapture quiet;
	// The fixture owns the registry through this pointer but not the store inside it, which is a
	// separate allocation that TearDown frees by hand.
	std::unique_ptr<IAPI_Persist> persist;
	// The two hooks are saved and restored as in KeptObjects, here for file access and directory
	// access, so that a store working on real files leaves no trace in later tests.
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;

	// The order is hooks, then the Lua state, then the registry and its store. The store is made
	// in C++ and set without passing through a script, and that is the condition the test below
	// depends on: the delete is refused with the message for an object the engine owns, not the
	// one for an object another object holds.
	void SetUp() override {
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		BindingsTest::SetUp();
		// Made with plain new because unique_ptr releases it with delete. The store two lines down
		// comes from memnew and so needs memdelete; the two kinds of allocation must not be mixed.
		persist.reset(new IAPI_Persist);
		// Done before any script runs, because the test saves an IAPIData and loads it back by
		// path. Loading has to make a new object of the stored type, and the function passed here
		// is what makes one.
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo("IAPIData"), "");
		// The directory's path is converted from UTF-8 explicitly, so a temporary path with
		// characters outside ASCII still names the same directory. The registry receives a raw
		// pointer, and freeing the store remains the fixture's job.
		persist->set_db(memnew(IAPI_DB_File(String::utf8(dir.str().c_str()))));
	}
	// Takes things down from the user to the used: the Lua state, the store, the registry and last
	// the hooks.
	void TearDown() override {
		// The scripts hold handles to the store and the registry, so the state is torn down while
		// both still exist. Freeing them first would leave those handles pointing at freed memory
		// during the close.
		BindingsTest::TearDown();
		// The registry is asked for its current store instead of a pointer remembered from SetUp,
		// so a registry left without one is skipped. This has to happen before the reset below,
		// after which there is no registry to ask.
		if (persist->get_db()) {
			memdelete(persist->get_db());
		}
		// Reset by hand, not left to the fixture's destructor, so that the registry is gone before
		// the file hooks change back.
		persist.reset();
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
	}
};

// The store the engine set is the engine's: a script's delete of it is
// refused, and the registry goes on saving and loading through it.
TEST_F(EngineSetStore, TheEnginesStoreIsNotTheScriptsToDelete) {
	// Remembered to compare identity after the script: a different store put in its place would
	// satisfy the script's own check for nil, but not this one.
	IAPI_DB *db = persist->get_db();
	// Two Lua expressions for reaching the store, one through the registry and one through the
	// store class's own singleton; the refusal must not depend on the route. Both rounds share one
	// fixture, so the second saves over the 'before' and 'after' entries of the first, and those
	// saves must return OK as well.
	for (const char *reach : { "IAPI_Persist:get_singleton():get_db()", "IAPI_DB:get_singleton()" }) {
		// Adds the expression in use to a failure's message; without it the two rounds could not
		// be told apart.
		SCOPED_TRACE(reach);
		// The expression is pasted in as the value of db, so the first round runs local db =
		// IAPI_Persist:get_singleton():get_db(). The result is compared with an empty string,
		// which makes a failed assert print its Lua error. The pcall lets the script go on after
		// the refusal, to save again and to load what was stored before it. The plain flag of
		// string.find is needed because the message contains parentheses, which a Lua pattern
		// would read as a capture.
		EXPECT_EQ(run(std::string(R"(
			local persist = IAPI_Persist:get_singleton()
			local data = IAPIData()
			assert(persist:save(data, 'before') == OK)
			local db = )") + reach + R"(
			local ok, e = pcall(function() db:delete() end)
			assert(not ok and string.find(e, 'attempt to delete an object the engine owns (IAPI_DB)', 1, true), e)
			assert(persist:get_db() ~= nil)
			assert(persist:save(IAPIData(), 'after') == OK)
			assert(persist:load('before') ~= nil)
		)"),
				"");
		// Checked from C++ too, since the script sees handles and not the address: the refused
		// delete must leave the registry with the very store it had.
		EXPECT_EQ(persist->get_db(), db);
	}
}

// Without this line GoogleTest would have no values for the TEST_P above and its cases would not
// run. A case appears as Scripts/KeptObjects.Case/ followed by what script_case_name returns,
// which GoogleTest requires to be unique and made of letters, digits or underscores. The
// EngineSetStore test is a TEST_F and takes no part in it.
INSTANTIATE_TEST_SUITE_P(Scripts, KeptObjects, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
