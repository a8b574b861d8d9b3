// What a script gives the API is checked before the engine acts on it: raw
// memory is not the script's to free, an enumeration takes only its
// constants, a count that sizes memory or work stays within its stated
// bound, and a composite's clear() leaves its own parts. Each case is a
// script run under the sanitizers in a state of its own.

#include <gtest/gtest.h>

#include <string>

#include "bindings_test_support.h"
#include "lua/bindings/binding_support.h"
#include "support/error_capture.h"
#include "support/lua_script_chunks.h"

namespace {

// Lua scripts in a table run one at a time through a parameterized fixture, which gives each entry
// its own test and hands two helper chunks to its base class. Of those helpers, fails accepts any
// error: pcall turns a raised error into a false first result, and the assert fires when the call
// went through. The other, refused, takes the message it expects ahead of the call, so it also
// pins down which check did the refusing. The last test runs its scripts in steps from C++,
// because it has to read an engine counter before and after the work it measures.
const char *const HELPERS = R"(
function fails(f)
	local ok = pcall(f)
	assert(not ok, 'not refused')
end
)";

// An entry is a name and a Lua chunk. A raw string ends at its first closing parenthesis followed
// by a double quote, so a script must not contain that pair. Argument numbers in the messages
// count the receiver as #1: the one value given to GUI.Skin(100000000) is argument #2. With
// MAX_SLOTS at 4096, a count of 4097 is refused and 4096 is made. The list that starts 1, 2, 3, 4,
// 5, 7 picks rows by position, so a row inserted ahead of them shifts which calls run at their
// bound, and the list must be changed with it.
const ScriptCase CASES[] = {
	{ "RawMemoryIsNotTheScriptsToFree", R"(
		local v = Vector3(1, 2, 3)
		-- The object behind a userdata the script still holds.
		fails(function() Memory:free_static(v) end)
		fails(function() Memory:realloc_static(v, 4) end)
		fails(function() MemoryPoolStatic:get_singleton():free(v) end)
		-- A block freed twice.
		fails(function()
			local b = Memory:alloc_static(16, 'block')
			pcall(Memory.free_static, Memory, b)
			Memory:free_static(b)
		end)
		assert(v.x == 1 and v.y == 2 and v.z == 3)
		-- Dynamic blocks are named by handles the pool checks.
		local mid = Memory:alloc_dynamic(16, 'block')
		Memory:free_dynamic(mid)
		Memory:free_dynamic(mid)
		assert(not Memory:is_valid(mid))
	)" },
	{ "AnEnumerationTakesOnlyItsConstants", R"(
		local bad = "argument #2 is not a constant of GUI::Orientation in function 'new'"
		refused(bad, function() GUI.ScrollBar(2) end)
		refused(bad, function() GUI.ScrollBar(-1) end)
		refused(bad, function() GUI.ScrollBar(0.5) end)
		for _, o in ipairs({ GUI.VERTICAL, GUI.HORIZONTAL }) do
			GUI.ScrollBar(o):delete()
		end
		local f = GUI.VBoxContainer()
		refused("argument #2 is not a constant of GUI::FocusMode in function 'set_focus_mode'",
			function() f:set_focus_mode(77) end)
		f:set_focus_mode(GUI.FOCUS_NONE)
		assert(f:get_focus_mode() == GUI.FOCUS_NONE)
		f:delete()
		-- An absent argument takes its default.
		GUI.Label('x'):delete()
		refused("argument #3 is not a constant of GUI::Label::Align in function 'new'", function() GUI.Label('x', 9) end)
		-- A variable.
		local e = InputEvent()
		refused("argument #2 is not a constant of GUI::Label::Align in function 'set_align'", function()
			GUI.Label('x'):set_align(9)
		end)
		e.type = InputEvent.KEY
		assert(e.type == InputEvent.KEY)
		-- Constants declared apart from their enumeration's line.
		assert(Variant.QUAT == 44 and Variant.IOBJ_OD == 101)
		assert(Plane(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), COUNTERCLOCKWISE) ~= nil)
		refused("argument #5 is not a constant of ClockDirection in function 'new'",
			function() Plane(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 5) end)
	)" },
	{ "ACountPastItsBoundIsRefused", R"(
		local slots = GUI.Skin.MAX_SLOTS
		assert(slots == 4096)
		refused("count above its bound (4096) in argument #2 in function 'new'", function() GUI.Skin(100000000) end)
		refused("count above its bound (4096) in argument #6 in function 'new'", function() GUI.Skin(1, 1, 1, 1, slots + 1) end)
		assert(GUI.Skin(slots):get_stylebox_count() == slots)
		local sides = ConvexPolygonVolume.MAX_SIDES
		refused("count above its bound (" .. sides .. ") in argument #2 in function 'new'",
			function() ConvexPolygonVolume(2000, 3, 4) end)
		refused("count above its bound (" .. ConvexPolygonVolume.MAX_PLANES .. ") in argument #3 in function 'new'",
			function() ConvexPolygonVolume(Plane(Vector3(0, 1, 0), 1), 100000) end)
		refused("count above its bound", function() ConvexPolygonVolume(1000000, 3, 3, 3) end)
		refused("count above its bound (1024) in argument #2 in function 'new'", function() GUI.GridContainer(100000000) end)
		GUI.GridContainer(GUI.GridContainer.MAX_COLUMNS):delete()
		-- Within the bounds the shapes are made.
		assert(ConvexPolygonVolume(6, 1, 1) ~= nil)
		assert(ConvexPolygonVolume(4, 3, 6, 4) ~= nil)
	)" },
	{ "AnOverridesEnumerationResultIsOneOfItsConstants", R"(
		-- (object, the engine's call, what the override returns, the error
		-- or nil): the engine never takes a number outside the enumeration.
		local stream, file = Lua__AudioStream(), Lua__FileAccess()
		local status = "invalid result of Lua override 'AudioStream::get_status': not a constant of AudioStream::Status"
		local code = "invalid result of Lua override 'FileAccess::get_error': not a constant of Error"
		local rows = {
			{ stream, 'get_status', AudioStream.PAUSE },
			{ stream, 'get_status', 99, status },
			{ stream, 'get_status', -1, status },
			{ stream, 'get_status', 0.5, status },
			{ file, 'get_error', 0 },
			{ file, 'get_error', 33 },
			{ file, 'get_error', 34, code },
			{ file, 'get_error', 1.5, code },
			{ file, 'get_error', -2, code },
		}
		local base = { [stream] = AudioStream, [file] = FileAccess }
		for i, row in ipairs(rows) do
			local object, op, result, err = row[1], row[2], row[3], row[4]
			object:tolua__set_instance({ [op] = function() return result end })
			if err then
				refused(err, function() base[object][op](object) end)
			else
				assert(base[object][op](object) == result, i)
			end
		end
		stream:delete()
		file:delete()
	)" },
	{ "EveryCountThatSizesMemoryOrWorkHasItsBound", R"(
		-- (call with the count at n, the bound the class states, the
		-- argument the count is, the function): one past the bound is
		-- refused before the engine acts; the bound itself is taken.
		local map = Quillmere.Map(2, 2, 1, 2, 2)
		local block = Memory:alloc_dynamic(1, 'block')
		local rows = {
			{ function(n) map:set_map_size(n, 2, 2) end, Quillmere.Map.MAX_FLOORS, 2, 'set_map_size' },
			{ function(n) map:set_map_size(1, n, 2) end, Quillmere.Map.MAX_COLUMNS, 3, 'set_map_size' },
			{ function(n) map:set_map_size(1, 2, n) end, Quillmere.Map.MAX_ROWS, 4, 'set_map_size' },
			{ function(n) Image(n, 1, Image.FORMAT_RGBA) end, Image.MAX_WIDTH, 2, 'new' },
			{ function(n) Image(1, n, Image.FORMAT_GRAYSCALE) end, Image.MAX_HEIGHT, 3, 'new' },
			{ function(n) Image():create(n, 1, Image.FORMAT_RGB) end, Image.MAX_WIDTH, 2, 'create' },
			{ function(n) HelpersC:mix_textures_begin(n, 1) end, Image.MAX_WIDTH, 2, 'mix_textures_begin' },
			{ function(n) HelpersC:mix_textures_begin(1, n, Color()) end, Image.MAX_HEIGHT, 3, 'mix_textures_begin' },
			{ function(n) DVector_Uint8_():resize(n) end, DVector_Uint8_.MAX_SIZE, 2, 'resize' },
			{ function(n) DVector_Variant_():resize(n) end, DVector_Variant_.MAX_SIZE, 2, 'resize' },
			{ function(n) DVector_int_():resize(n) end, DVector_int_.MAX_SIZE, 2, 'resize' },
			{ function(n) DVector_real_t_():resize(n) end, DVector_real_t_.MAX_SIZE, 2, 'resize' },
			{ function(n) DVector_Plane_():resize(n) end, DVector_Plane_.MAX_SIZE, 2, 'resize' },
			{ function(n) assert(Variant(Variant.BYTE_ARRAY, n):size() == n) end, Variant.MAX_ARRAY_LEN, 3, 'new' },
			{ function(n) Variant():create(Variant.INT_ARRAY, n) end, Variant.MAX_ARRAY_LEN, 3, 'create' },
			{ function(n) Spline():set_point_count(n) end, Spline.MAX_POINTS, 2, 'set_point_count' },
			{ function(n) Physics(n):delete() end, Physics.MAX_ITERATIONS, 2, 'new' },
			{ function(n) Lua__Mesh():set_surface_count(n) end, Mesh.MAX_SURFACES, 2, 'set_surface_count' },
			{ function(n) SkeletonNode():set_bone_count(n) end, SkeletonNode.MAX_BONES, 2, 'set_bone_count' },
			{ function(n) Lua__Skeleton():create(n) end, Skeleton.MAX_BONES, 2, 'create' },
			{ function(n) Memory:free_dynamic(Memory:alloc_dynamic(n, 'block')) end, Memory.MAX_BLOCK_BYTES, 2, 'alloc_dynamic' },
			{ function(n) Memory:resize_dynamic(block, n) end, Memory.MAX_BLOCK_BYTES, 3, 'resize_dynamic' },
		}
		for i, row in ipairs(rows) do
			local call, bound, arg, name = row[1], row[2], row[3], row[4]
			assert(type(bound) == 'number' and bound > 0, i)
			refused('count above its bound (' .. bound .. ') in argument #' .. arg .. " in function '" .. name .. "'",
				function() call(bound + 1) end)
			refused('count above its bound', function() call(2 ^ 31) end)
			refused('count above its bound', function() call(0 / 0) end)
		end
		-- At the bound the call is made (the largest level, image, array of
		-- a variant, path and solver; an array's largest block is left out).
		for _, i in ipairs({ 1, 2, 3, 4, 5, 7, 14, 16, 17 }) do
			rows[i][1](rows[i][2])
			collectgarbage('collect')
		end
		assert(map:get_floor_count() == Quillmere.Map.MAX_FLOORS or map:get_floor(0):get_row_count() == 255)
		-- A refused size leaves the block as it was.
		assert(Memory:get_size(block) == 1)
		Memory:free_dynamic(block)
	)" },
	{ "AResultTheEngineNamesForAnyNumberIsKept", R"(
		-- (what is asked, the call, what the engine answers): where the
		-- engine itself answers for a number none of an enumeration's
		-- constants, or for a count past what it takes, the number reaches
		-- it and its answer comes back, with no Lua error.
		local function counts(level)
			return level:get_floor_count() .. ' ' .. level:get_column_count() .. ' ' .. level:get_row_count()
		end
		local function floor_counts(floor)
			return floor:get_column_count() .. ' ' .. floor:get_row_count()
		end
		local function image_size(image)
			return image:get_width() .. 'x' .. image:get_height()
		end
		local sql = SQL_Client_SQLite('unused.db')
		local item = GUI.Tree(1):create_item()
		local bytes = DVector_Uint8_()
		bytes:resize(16)
		local rows = {
			{ 'a type name of 5', function() return Variant:get_type_string(5) end, '' },
			{ 'a type name of -1', function() return Variant:get_type_string(-1) end, '' },
			{ 'a type name of 2^31-1', function() return Variant:get_type_string(2 ^ 31 - 1) end, '' },
			{ 'a type name of AABB', function() return Variant:get_type_string(Variant.AABB) end, 'Rect3' },
			{ 'a variant of type 6', function() return Variant(6, 2):get_type() end, Variant.NIL },
			{ 'an array variant of type 99', function() return Variant(99, 4):get_type() end, Variant.NIL },
			{ 'create of type -3', function() local v = Variant(1) v:create(-3) return v:get_type() end, Variant.NIL },
			{ 'custom string 1', function() return sql:get_custom_string(1) end, '' },
			{ 'custom string -7', function() return SQL_Client.get_custom_string(sql, -7) end, '' },
			{ 'custom string of the timestamp', function() return sql:get_custom_string(SQL_Client.CUSTOM_CURRENT_TIMESTAMP) end,
				'current_timestamp' },
			{ 'section 3 total', function() return PerformanceMetrics:get_section_total_time(3) end, 0 },
			{ 'section -1 frame', function() return PerformanceMetrics:get_section_frame_time(-1) end, 0 },
			{ 'section 7 area', function() PerformanceMetrics:begin_area(7, 'x') return PerformanceMetrics:get_area_max(7, 'x') end, 0 },
			{ 'section 9 list', function()
				local list = List_String_()
				PerformanceMetrics:get_area_list(9, list)
				return list:size()
			end, 0 },
			{ 'a level of 0 floors', function() return counts(Quillmere.Map(2, 2, 0)) end, '0 0 0' },
			{ 'a level of 256 floors', function() return counts(Quillmere.Map(2, 2, 256)) end, '0 0 0' },
			{ 'a level of -1 floors', function() return counts(Quillmere.Map(2, 2, -1)) end, '0 0 0' },
			{ 'a level of 256 columns', function() return counts(Quillmere.Map(2, 2, 2, 256, 4)) end, '2 0 0' },
			{ 'a level of 2^31-1 rows', function() return counts(Quillmere.Map(2, 2, 2, 4, 2 ^ 31 - 1)) end, '2 0 0' },
			{ 'a floor of 256 columns', function() return floor_counts(Quillmere.Floor(256, 3)) end, '0 0' },
			{ 'a floor of 0 rows', function() return floor_counts(Quillmere.Floor(3, 0)) end, '0 0' },
			{ 'an image 4097 wide from bytes', function() return image_size(Image(4097, 1, Image.FORMAT_GRAYSCALE, bytes)) end,
				'0x0' },
			{ 'an image made 4097 high from bytes', function()
				local image = Image(2, 2, Image.FORMAT_RGB)
				image:create(1, 4097, Image.FORMAT_GRAYSCALE, bytes)
				return image_size(image)
			end, '0x0' },
			{ 'a crop 4097 wide', function()
				local image = Image(2, 2, Image.FORMAT_RGB)
				image:crop(4097, 1, false)
				return image_size(image)
			end, '2x2' },
			{ 'a resize 2^31-1 high', function()
				local image = Image(2, 2, Image.FORMAT_RGB)
				image:resize(1, 2 ^ 31 - 1, Image.INTERPOLATE_NEAREST)
				return image_size(image)
			end, '2x2' },
			{ 'a cell mode of 9', function() item:set_cell_mode(0, 9) return item:get_cell_mode(0) end, 9 },
			{ 'an arrow of direction 9', function() return GUI.ArrowButton(9):get_dir() end, 9 },
			{ 'an arrow turned to -1', function()
				local arrow = GUI.ArrowButton(GUI.UP)
				arrow:set_dir(-1)
				return arrow:get_dir()
			end, -1 },
			{ 'the closest focusable frame in direction 9', function()
				local box = GUI.VBoxContainer()
				local frame, best = box:find_closest_focusable_to(GUI.Point(0, 0), 9, 1000)
				return tostring(frame) .. ' ' .. best
			end, 'nil 1000' },
			{ 'an input event of type 9', function()
				local e = InputEvent()
				e.type = 9
				return e.type
			end, 9 },
		}
		for _, row in ipairs(rows) do
			local ok, got = pcall(row[2])
			assert(ok, row[1] .. ': ' .. tostring(got))
			assert(got == row[3], row[1] .. ': ' .. tostring(got))
		end
		-- What is not a whole number of int's range is still refused.
		local open = { function(n) return Variant:get_type_string(n) end, function(n) return sql:get_custom_string(n) end,
			function(n) return PerformanceMetrics:get_section_total_time(n) end, function(n) item:set_cell_mode(0, n) end,
			function(n) InputEvent().type = n end, function(n) GUI.ArrowButton(n) end }
		for _, call in ipairs(open) do
			for _, n in ipairs({ 0.5, 2 ^ 31, -2 ^ 31 - 1, 0 / 0 }) do
				refused("is not a whole number of int's range", function() call(n) end)
			end
		end
		for _, n in ipairs({ 2 ^ 31, 0 / 0 }) do
			refused('value out of range', function() Quillmere.Map(2, 2, n) end)
			refused('value out of range', function() Image(2, 2, Image.FORMAT_RGB):crop(n, 1, false) end)
		end
		sql:delete()
	)" },
	{ "ALevelKeepsTheCatalogueItTookWhenMade", LUA_CHUNK_SERIALIZE_TO_ANY_SINK R"(
		-- A script's catalogue is the engine's one while it lives; a level
		-- made then reads it for as long as the level lives.
		local probe = setmetatable({}, { __mode = 'v' })
		local m
		do
			probe[1] = Quillmere.MapData()
			m = Quillmere.Map(2, 2, 1, 2, 2)
		end
		collectgarbage('collect')
		collectgarbage('collect')
		assert(probe[1] ~= nil, 'kept by the level')
		serialize_to_any_sink(m)
		-- A second catalogue is refused the place and stays a plain object.
		local second = Quillmere.MapData()
		assert(rawequal(Quillmere.MapData:get_singleton(), probe[1]))
		second:delete()
		m = nil
		collectgarbage('collect')
		collectgarbage('collect')
		assert(probe[1] == nil, 'released with the level')
		assert(Quillmere.MapData:get_singleton() == nil)
	)" },
	{ "ACycleOfHoldsIsCollected", R"(
		-- A frame keeping the container or window that owns it: the owner's
		-- end takes the frame along, so the hold keeps nothing alive.
		local probe = setmetatable({}, { __mode = 'v' })
		do
			local p, c = GUI.VBoxContainer(), GUI.VBoxContainer()
			p:add_frame(c)
			c:set_parent(p)
			probe[1] = p
			local w, r = GUI.Window(nil), GUI.VBoxContainer()
			w:set_root_frame(r)
			r:set_window(w)
			probe[2] = w
			local top, mid, low = GUI.VBoxContainer(), GUI.VBoxContainer(), GUI.VBoxContainer()
			top:add_frame(mid)
			mid:add_frame(low)
			low:set_parent(mid)
			probe[3] = top
		end
		collectgarbage('collect')
		collectgarbage('collect')
		assert(probe[1] == nil, 'the container')
		assert(probe[2] == nil, 'the window')
		assert(probe[3] == nil, 'the outer container')
		-- A window a free frame keeps still lives while the frame does.
		local f = GUI.Widget()
		do
			local w = GUI.Window(nil)
			f:set_window(w)
			probe[4] = w
		end
		collectgarbage('collect')
		assert(probe[4] ~= nil, 'kept by a frame it does not own')
		f:set_window(nil)
		f:delete()
	)" },
	{ "ACompositesClearKeepsItsOwnParts", R"(
		local composites = {
			{ GUI.MarginGroup('title'), { 'get_label_hb' } },
			{ GUI.WindowBox('title'), { 'get_top_hb', 'get_window_top' } },
			{ GUI.ScrollBox(true), { 'get_v_scrollbar', 'get_h_scrollbar', 'get_scroll_container' } },
			{ GUI.ScrollBox(false), { 'get_v_scrollbar', 'get_scroll_container' } },
		}
		for i, entry in ipairs(composites) do
			local c = entry[1]
			local parts = {}
			for _, getter in ipairs(entry[2]) do
				parts[getter] = c[getter](c)
			end
			c:clear()
			for getter, p in pairs(parts) do
				assert(rawequal(c[getter](c), p), getter)
				assert(p:get_parent() ~= nil and c:is_far_parent_of(p), getter)
			end
			-- A part's own parts stay too.
			local hb = c.get_label_hb and c:get_label_hb() or c.get_top_hb and c:get_top_hb()
			if hb then
				hb:clear()
				assert(c:is_far_parent_of(hb), i)
			end
			c:delete()
		end
		-- What a script put in stays the script's to take back.
		local s, b = GUI.ScrollBox(), GUI.Button('b')
		s:set_frame(b)
		s:clear()
		assert(s:is_far_parent_of(b))
		s:get_scroll_container():clear()
		assert(b:get_parent() == nil)
		b:delete()
		s:delete()
		local w = GUI.WindowBox('title')
		local top = w:get_top_hb()
		local title = w:get_window_top()
		top:clear()
		assert(title:get_parent() ~= nil and top:is_far_parent_of(title))
		w:delete()
	)" },
};

// Fixture of the table's cases. TEST_P needs a class that carries a parameter, and the base
// supplies both that and run_case; what this class adds is the choice of helper chunks. A case
// that needs a further Lua function gets it by another chunk in the constructor's list, with no
// change to the test body.
class Checks : public ScriptCaseTest {
protected:
	// The chunks are handed over at construction, ahead of the call to run_case, because the case
	// scripts use refused and fails without defining them. HELPERS declares fails without local,
	// which makes it a global of the state: a case loaded as a chunk of its own can still call it,
	// where a local would end with the helper chunk.
	Checks() :
			ScriptCaseTest({ REFUSED_HELPER, HELPERS }) {}
};

// One body serves the whole table, so a new case is a new entry in CASES and no new C++ code.
// GoogleTest makes a fresh fixture object for each entry, so nothing kept in the fixture's members
// passes from one case to the next.
TEST_P(Checks, Case) {
	// Nothing is passed here because the entry is the test's own parameter, which the base class
	// can read. A failed assert inside a script is a Lua error, so the outcome of the case rests
	// on how run_case reports the errors of the chunk it ran.
	run_case();
}

// ValuesIn takes its length from the array, so no count has to be kept in step with the table. The
// last argument turns an entry into the final part of the test's name, after Scripts/Checks.Case/.
// GoogleTest wants those parts unique and made of letters, digits and underscores, so two entries
// must not give the same one.
INSTANTIATE_TEST_SUITE_P(Scripts, Checks, ::testing::ValuesIn(CASES), script_case_name);

// A toolkit object's delete or collection asks whether something holds an
// object its destruction would take along. The question costs the object's
// own tree: beside many held objects (scroll bars holding their ranges),
// dropping small container pairs looks at a few objects per pair, not at
// everything held.
TEST_F(BindingsTest, HoldsOfOthersAddNothingToAToolkitObjectsEnd) {
	// Nothing below reads this object; its lifetime is what matters. Declared first, it is
	// destroyed last, so it spans every script and every collection in the test, including the
	// delete that is meant to be refused.
	ErrorCapture quiet;
	// Chosen large against the work allowed for a pair. If the end of each pair looked at every
	// held bar, 400 pairs would cost 400 * 2000 = 800000 looks, far past the 3200 permitted below.
	// A small number here could let such a walk fit under the limit unnoticed.
	const int held = 2000;
	// Used by two loops, so 400 pairs are made in all: 200 left for the collector and 200 deleted
	// by the script. That is 800 containers, a parent and a child in each pair.
	const int pairs = 200;
	// The bars go into a global table, so they outlive this chunk and are still held while the
	// later scripts run. Each range is created inside the call, which leaves its bar as the one
	// thing in the script that refers to it. run gives back the error text, empty on success, and
	// the assertion ends the test on failure, since a count taken with too few bars in place would
	// prove nothing.
	ASSERT_EQ(run("bars = {} for i = 1, " + std::to_string(held) +
					" do local b = GUI.ScrollBar(GUI.HORIZONTAL) b:set_range(GUI.Range()) bars[i] = b end"),
			"");
	// The counter is a running total, so its value is taken after the bars are built; whatever
	// their making added stays out of the measurement. Read any earlier, the difference would also
	// depend on the setup.
	size_t before = corvane_descendant_checks_looked_at();
	// The two loops reach an object's end by different ways. In the first, the local goes out of
	// scope on each turn and the pair is left to the collector; in the second, a:delete() ends the
	// parent at once, and its child with it. The collector may already take some pairs of the
	// first loop while the script runs, which does no harm, as the starting value has been read.
	// The child is given straight to add_frame, so no variable of the script keeps it.
	ASSERT_EQ(run("for i = 1, " + std::to_string(pairs) +
					" do local a = GUI.VBoxContainer() a:add_frame(GUI.VBoxContainer()) end"
					" for i = 1, " +
					std::to_string(pairs) + " do local a = GUI.VBoxContainer() a:add_frame(GUI.VBoxContainer()) a:delete() end"),
			"");
	// The pairs of the first loop have to be gone before the counter is read again. Without a
	// collection here their checks could come later, and the limit would be met because the work
	// had not yet been done.
	gc();
	// A second pass because Lua finalizes a userdata in one cycle and frees it in a later one, and
	// what a finalizer lets go in the first pass may not be collectable until the next.
	gc();
	// Taken before any further script runs, since the deletes below ask the same question and
	// would add to the total. The values are unsigned: the earlier reading must be the one
	// subtracted, or the result would wrap round to a huge number.
	size_t looked = corvane_descendant_checks_looked_at() - before;
	// The limit is 200 * 2 * 8 = 3200 looks: the 2 stands for the two loops and the 8 is the
	// allowance for a pair, or 4 for each container. The number of held bars does not enter into
	// it, so raising that number makes the test stricter without moving the limit. The cast makes
	// the whole product a size_t, so the comparison does not mix signed and unsigned values.
	EXPECT_LE(looked, (size_t)pairs * 2 * 8);
	// The walk still finds what is held (bindings_kept_test has each shape).
	EXPECT_NE(run("local win = GUI.Window() timer = GUI.SignalTimer(GUI.Window(win), 10) win:delete()")
					  .find("attempt to delete an object whose child another object holds (GUI::Window)"),
			std::string::npos);
	// What the bars held is let go with them.
	EXPECT_EQ(run("timer:delete() for _, b in ipairs(bars) do b:delete() end bars = nil"), "");
	// The window named win was a local of a chunk that ended in an error, so no script variable
	// reaches it any longer. With the timer that held its child deleted, this pass can take both
	// windows, along with the ranges that the bars let go.
	gc();
	// Repeated for the same reason as the earlier pair of passes. Being the last statement, it
	// lets these ends happen inside the test body, while the error capture is still alive, and not
	// during the fixture's teardown.
	gc();
}

} // namespace
