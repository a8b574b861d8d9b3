#include "level_content_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "drivers/libc/tcp_client_posix.h"
#include "fileio/png_mem_compress.h"
#include "fileio/serializer_array.h"
#include "game3/map_server.h"
#include "game3/variant_file.h"
#include "lua/lua_manager.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"
#include "support/proc_state.h"
#include "support/step_bound.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_bytes;

namespace {

String path_in(const std::string &p_dir, const char *p_name) {
	return String::utf8((p_dir + "/" + p_name).c_str());
}

class VariantFileTest : public LevelContentTest {};

class MapCacheTest : public LevelCacheTest {
protected:
	Table<String, Variant> table_of(std::initializer_list<std::pair<const char *, Variant> > p_entries) {
		Table<String, Variant> t;
		for (const auto &e : p_entries) {
			t.set(e.first, e.second);
		}
		return t;
	}

	// The level's stream in the in-memory form.
	static std::string memory_stream(IRef<Map> p_map) {
		SerializerArray out;
		p_map->serialize(&out, Map::FILE_USAGE_FLAGS);
		const DVector<Uint8> &a = out.get_array();
		std::string s;
		for (int i = 0; i < a.size(); i++) {
			s.push_back((char)a.get(i));
		}
		return s;
	}
};

} // namespace

TEST_F(VariantFileTest, EmptyAndOneValueFilesByteForByte) {
	std::string dir = res->dir.str();
	ErrorCapture cap;
	VariantFile empty;
	ASSERT_EQ(empty.save(path_in(dir, "empty")), OK);
	EXPECT_EQ(read_bytes(dir + "/empty"), std::string("\0\0", 2));
	VariantFile back;
	ASSERT_EQ(back.load(path_in(dir, "empty")), OK);
	EXPECT_EQ(back.get_var_list().get_type(), Variant::NIL);

	VariantFile one;
	one.set("id", Variant(4));
	one.set("id", Variant(5));
	ASSERT_EQ(one.save(path_in(dir, "one")), OK);
	std::string expected("\x16\x01\x00\x00\x00\x02\x00\x00\x00\x69\x64\x14\x01\x00\x00\x00\x14\x00\x00\x00\x02\x05\x00\x00\x00", 25);
	EXPECT_EQ(read_bytes(dir + "/one"), expected);
	// The tests' own writer of variant files lays them out as the engine's.
	EXPECT_EQ(variant_file({ { "id", integer(5) } }), expected);
	EXPECT_EQ(variant_file({}), std::string("\0\0", 2));
	EXPECT_TRUE(one.is_loaded("id"));

	VariantFile reader;
	ASSERT_EQ(reader.load(path_in(dir, "one")), OK);
	EXPECT_TRUE(reader.has_var("id"));
	EXPECT_FALSE(reader.is_loaded("id"));
	EXPECT_EQ(reader.get("id").get_int(), 5);
	EXPECT_TRUE(reader.is_loaded("id"));
	// No temporary file is left beside it.
	EXPECT_FALSE(std::filesystem::exists(dir + "/one.part"));

	cap.clear();
	VariantFile missing;
	EXPECT_EQ(missing.load(path_in(dir, "nothing/here")), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.last(), "Condition ' err != OK ' failed. returned: err");
	EXPECT_EQ(cap.reports().back().file, "game3/variant_file.cpp");
	EXPECT_EQ(missing.get("id").get_type(), Variant::NIL);
	EXPECT_EQ(cap.last(), "Condition ' !has_var(p_name) ' failed. returned: Variant()");
}

TEST_F(VariantFileTest, SavingOverTheLoadedFileKeepsUnreadValues) {
	std::string dir = res->dir.str();
	VariantFile a;
	a.set("big", Variant(String("a long value")));
	a.set("n", Variant(7));
	ASSERT_EQ(a.save(path_in(dir, "f")), OK);
	VariantFile b;
	ASSERT_EQ(b.load(path_in(dir, "f")), OK);
	b.set("n", Variant(8));
	ASSERT_EQ(b.save(path_in(dir, "f")), OK);
	VariantFile c;
	ASSERT_EQ(c.load(path_in(dir, "f")), OK);
	EXPECT_EQ(lua_test::str(c.get("big").get_string()), "a long value");
	EXPECT_EQ(c.get("n").get_int(), 8);
	EXPECT_EQ(c.get_var_list().size(), 2);
}

TEST_F(VariantFileTest, CorruptHeadsGiveAnEmptyObject) {
	std::string dir = res->dir.str();
	std::string one("\x16\x01\x00\x00\x00\x02\x00\x00\x00\x69\x64\x14\x01\x00\x00\x00\x14\x00\x00\x00\x02\x05\x00\x00\x00", 25);
	std::vector<std::string> corpus;
	for (size_t n = 1; n < 20; n++) {
		corpus.push_back(one.substr(0, n));
	}
	std::string two_offsets("\x16\x01\x00\x00\x00\x02\x00\x00\x00\x69\x64\x14\x02\x00\x00\x00\x18\x00\x00\x00\x18\x00\x00\x00\x02\x05\x00\x00\x00", 29);
	corpus.push_back(two_offsets);
	std::string outside = one;
	outside[16] = 0x40;
	corpus.push_back(outside);
	std::string huge = one;
	huge.replace(1, 4, std::string("\xFF\xFF\xFF\x7F", 4));
	corpus.push_back(huge);
	for (const std::string &bytes : corpus) {
		lua_test::write_file(dir + "/bad", bytes);
		VariantFile vf;
		vf.set("kept", Variant(1));
		ErrorCapture cap;
		EXPECT_EQ(vf.load(path_in(dir, "bad")), ERR_FILE_CORRUPT) << bytes.size();
		EXPECT_EQ(cap.last(), "Corrupt variant file: nothing loaded.");
		EXPECT_FALSE(vf.has_var("kept"));
		EXPECT_FALSE(vf.has_var("id"));
	}
}

// Reading several named values at once as text gives what get gives for
// each, reports included, except that a text value keeps its bytes; names
// the file does not hold give nothing.
TEST_F(VariantFileTest, GetTextsGivesWhatGetGives) {
	std::string dir = res->dir.str();
	VariantFile out;
	out.set("a", Variant(String("first")));
	out.set("big", Variant(Variant::BYTE_ARRAY, 100000));
	out.set("b", Variant(2));
	out.set("c", Variant(String("thirdX")));
	ASSERT_EQ(out.save(path_in(dir, "f")), OK);
	// A copy whose "c" holds bytes that are no UTF-8 text, of the same
	// length so that the head's offsets still hold.
	const std::string raw("a\0b\xff[[", 6);
	std::ifstream in_file(dir + "/f", std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
	size_t at = bytes.find("thirdX");
	ASSERT_NE(at, std::string::npos);
	lua_test::write_file(dir + "/raw", bytes.replace(at, 6, raw));

	const struct {
		const char *file;
		std::string c;
	} cases[] = { { "f", "thirdX" }, { "raw", raw } };
	for (const auto &k : cases) {
		ErrorCapture cap;
		VariantFile in;
		ASSERT_EQ(in.load(path_in(dir, k.file)), OK);
		const String names[] = { "c", "missing", "a", "c", "b" };
		std::string texts[5] = { "x", "x", "x", "x", "x" };
		bool held[5] = { false, true, false, false, false };
		in.get_texts(names, 5, texts, held);
		EXPECT_EQ(std::vector<bool>(held, held + 5), (std::vector<bool>{ true, false, true, true, true })) << k.file;
		EXPECT_EQ(std::vector<std::string>(texts, texts + 5), (std::vector<std::string>{ k.c, "", "first", k.c, "2" })) << k.file;
		EXPECT_FALSE(in.is_loaded("big")) << k.file;
		EXPECT_EQ(cap.count(), 0u) << k.file;
	}

	// The value's type byte spoilt: the head still describes the file.
	std::string one("\x16\x01\x00\x00\x00\x02\x00\x00\x00\x69\x64\x14\x01\x00\x00\x00\x14\x00\x00\x00\x02\x05\x00\x00\x00", 25);
	one[20] = '\xEE';
	lua_test::write_file(dir + "/bad", one);
	std::vector<std::string> reports[2];
	std::string got[2];
	for (int together = 0; together < 2; together++) {
		VariantFile bad;
		ASSERT_EQ(bad.load(path_in(dir, "bad")), OK);
		ErrorCapture cap;
		if (together) {
			const String id[] = { "id" };
			bool held = false;
			bad.get_texts(id, 1, &got[1], &held);
			EXPECT_TRUE(held);
		} else {
			CharString text = bad.get("id").get_string().utf8();
			got[0].assign(text.get_data() ? text.get_data() : "", (size_t)text.length());
		}
		reports[together] = cap.messages();
	}
	EXPECT_FALSE(reports[0].empty());
	EXPECT_EQ(reports[1], reports[0]);
	EXPECT_EQ(got[1], got[0]);
}

TEST_F(VariantFileTest, AChildKilledMidSaveLeavesTheOldFile) {
	std::string dir = res->dir.str();
	VariantFile a;
	a.set("id", Variant(1));
	ASSERT_EQ(a.save(path_in(dir, "keep")), OK);
	std::string before = read_bytes(dir + "/keep");
	pid_t child = fork();
	if (child == 0) {
		// Writes a large value for ever; the parent kills it part way.
		VariantFile big;
		Variant bytes(Variant::BYTE_ARRAY, 64 * 1024 * 1024);
		big.set("id", Variant(2));
		big.set("image", bytes);
		for (;;) {
			big.save(path_in(dir, "keep"));
		}
	}
	ASSERT_GT(child, 0);
	// Killed once the child is writing its save. A starved machine gives the
	// child little processor time to get there, so its start is bounded by
	// the time it has used: a step bound of it, or an end, without a byte
	// written is a broken child. The clock's bound, ten steps, only ends a
	// child that waits on something for ever.
	const std::string part = dir + "/keep.part";
	int64_t used_ms = 0;
	bool began = false, reaped = false;
	step_bound::wait_until(
			[&]() {
				std::error_code error;
				const auto size = std::filesystem::file_size(part, error);
				if (!error && size > 0) {
					return began = true;
				}
				reaped = waitpid(child, nullptr, WNOHANG) == child;
				used_ms = task_stat(child).cpu_ms;
				return reaped || used_ms < 0 || used_ms > step_bound::MS;
			},
			10 * step_bound::MS);
	if (!reaped) {
		kill(child, SIGKILL);
		int status = 0;
		waitpid(child, &status, 0);
	}
	ASSERT_TRUE(began) << "the child never began its save (" << used_ms << " ms of processor time)";
	VariantFile back;
	ASSERT_EQ(back.load(path_in(dir, "keep")), OK);
	int id = back.get("id").get_int();
	EXPECT_TRUE(id == 1 || id == 2);
	if (id == 1) {
		EXPECT_EQ(read_bytes(dir + "/keep"), before);
	}
}

TEST_F(MapCacheTest, StoreListLoadAndScreenshot) {
	MapServer server("127.0.0.1");
	IRef<Map> map = demo_level();
	ErrorCapture cap;
	// Refusals write nothing.
	EXPECT_EQ(server.store_local_map(table_of({ { "id", Variant(5) } })), ERR_INVALID_DATA);
	EXPECT_EQ(cap.last(), "Condition ' !p_table.has(\"map\") ' failed. returned: ERR_INVALID_DATA");
	EXPECT_EQ(server.store_local_map(table_of({ { "map", Variant(map) } })), ERR_INVALID_DATA);
	EXPECT_EQ(server.store_local_map(table_of({ { "map", Variant(map) }, { "id", Variant(5) } })), ERR_INVALID_DATA);
	EXPECT_EQ(cap.last(), "Condition ' map_iobj->get_id() == -1 ' failed. returned: ERR_INVALID_DATA");
	EXPECT_EQ(cap.reports().back().file, "game3/map_server.cpp");
	EXPECT_TRUE(std::filesystem::is_empty(res->dir / "local"));

	map->set_id(5);
	std::string stream = memory_stream(map);
	Image shot(4, 3, Image::FORMAT_RGBA);
	for (int y = 0; y < 3; y++) {
		for (int x = 0; x < 4; x++) {
			shot.put_pixel(x, y, Color(x * 60, y * 80, 7, 255));
		}
	}
	Variant png;
	png.set_byte_array(PNG_MemCompress::compress(shot));
	cap.clear();
	ASSERT_EQ(server.store_local_map(table_of({ { "map", Variant(map) }, { "id", Variant(5) }, { "image", png },
					  { "name", Variant(String("Demo")) }, { "designer", Variant(String("ends in ]")) },
					  { "description", Variant(String("has ]] and ]=] inside")) } })),
			OK);
	// Only the missing previous file is reported by the first save.
	VariantFile stored;
	ASSERT_EQ(stored.load("res://local/map_5"), OK);
	EXPECT_EQ(stored.get("id").get_int(), 5);
	EXPECT_EQ(stored.get("map").get_type(), Variant::BYTE_ARRAY);
	EXPECT_EQ(stored.get("map").size(), (int)stream.size());

	// Bytes stored with their number.
	Variant raw;
	DVector<Uint8> bytes;
	EXPECT_EQ(bytes.resize((int)stream.size()), OK);
	for (size_t i = 0; i < stream.size(); i++) {
		bytes.set((int)i, (Uint8)stream[i]);
	}
	raw.set_byte_array(bytes);
	ASSERT_EQ(server.store_local_map(table_of({ { "map", raw }, { "id", Variant(9) } })), OK);
	EXPECT_EQ(server.store_local_map(table_of({ { "map", raw }, { "id", Variant(-1) } })), ERR_INVALID_DATA);

	// The listing, read back by the engine's Lua state.
	String listing = server.get_local_listing();
	std::string text = lua_test::str(listing);
	EXPECT_EQ(text.rfind("return {\n", 0), 0u);
	EXPECT_NE(text.find("\t{ id = \"5\", name = \"Demo\", designer = \"ends in ]\", description = \"has ]] and ]=] inside\", },\n"),
			std::string::npos)
			<< text;
	EXPECT_NE(text.find("\t{ id = \"9\", },\n"), std::string::npos) << text;
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	ASSERT_EQ(lua_test::run(L, "listing = (function() " + text + " end)()"), "");
	EXPECT_EQ(lua_test::eval(L, "#listing"), "2");
	ASSERT_EQ(lua_test::run(L, "for _, r in ipairs(listing) do if r.id == '5' then five = r end end"), "");
	EXPECT_EQ(lua_test::eval(L, "five.designer"), "ends in ]");
	EXPECT_EQ(lua_test::eval(L, "five.description"), "has ]] and ]=] inside");
	lua_close(L);

	// Screenshot.
	Image back = server.get_local_screenshot(5);
	ASSERT_EQ(back.get_width(), 4);
	EXPECT_EQ(back.get_pixel(3, 2).r, 180);
	EXPECT_EQ(back.get_pixel(3, 2).g, 160);
	cap.clear();
	EXPECT_EQ(server.get_local_screenshot(9).get_width(), 0);
	EXPECT_EQ(cap.last(), "Condition ' !vf.has_var(\"image\") ' failed. returned: Image()");

	// Loading clears first, then gives the same stream.
	IRef<Map> target = fresh_level(2, 3, 3);
	Item extra;
	extra.node = item_scene("packs/a/i1");
	extra.content_pack = pack();
	target->add_item(1, 2, 2, extra);
	EXPECT_EQ(server.load_local_map(7, target), ERR_FILE_CANT_OPEN);
	EXPECT_TRUE(target->has_item(1, 2, 2));
	ASSERT_EQ(server.load_local_map(5, target), OK);
	EXPECT_FALSE(target->has_item(1, 2, 2));
	target->set_id(5);
	EXPECT_EQ(memory_stream(target), stream);
}

TEST_F(MapCacheTest, CorruptCacheEntriesLeaveTheLevel) {
	MapServer server("127.0.0.1");
	IRef<Map> map = demo_level();
	std::string stream = memory_stream(map);
	IRef<Map> target = fresh_level(2, 3, 3);
	Item extra;
	extra.node = item_scene("packs/a/i1");
	extra.content_pack = pack();
	target->add_item(1, 2, 2, extra);
	for (size_t n = 0; n < stream.size(); n += 7) {
		VariantFile vf;
		Variant raw;
		DVector<Uint8> bytes;
		EXPECT_EQ(bytes.resize((int)n + 1), OK);
		for (size_t i = 0; i < n; i++) {
			bytes.set((int)i, (Uint8)stream[i]);
		}
		bytes.set((int)n, 0xEE);
		raw.set_byte_array(bytes);
		vf.set("map", raw);
		vf.set("id", Variant(3));
		ASSERT_EQ(vf.save("res://local/map_3"), OK);
		ErrorCapture cap;
		EXPECT_EQ(server.load_local_map(3, target), ERR_FILE_CORRUPT) << n;
		EXPECT_TRUE(target->has_item(1, 2, 2)) << n;
	}
}

TEST_F(MapCacheTest, ListingOfAnEmptyOrMissingDirectory) {
	MapServer server("127.0.0.1");
	EXPECT_EQ(lua_test::str(server.get_local_listing()), "return {\n}");
	// A file that holds none of the keys adds an empty record.
	VariantFile vf;
	vf.set("other", Variant(1));
	ASSERT_EQ(vf.save("res://local/map_1"), OK);
	EXPECT_EQ(lua_test::str(server.get_local_listing()), "return {\n\t{ },\n}");
	std::filesystem::remove_all(res->dir / "local");
	ErrorCapture cap;
	EXPECT_EQ(lua_test::str(server.get_local_listing()), "return {\n}");
	EXPECT_EQ(cap.last(), "Condition ' da->change_dir(dir) ' failed.");
}

namespace {

int counted_made = 0;
IAPIRef counted_factory(const String &, const Table<String, Variant> &) {
	counted_made++;
	return IAPIRef(memnew(SceneNode));
}

// Stored as "Counted": loading it by ID goes through counted_factory.
class CountedStored : public SceneNode {
public:
	String get_type() const override { return "Counted"; }
	bool is_type(String p_type) const override { return p_type == "Counted" || SceneNode::is_type(p_type); }
};

} // namespace

// A cache file holding an object record anywhere, of any kind, is refused
// whole by every read of the cache: the load and the screenshot refuse it
// with a report, the listing leaves it out, and nothing is made or run.
TEST_F(MapCacheTest, CacheFilesHoldingObjectsAreRefusedWhole) {
	LuaManager manager;
	persist->register_type("Counted", counted_factory, false, IAPI::MethodInfo(), "");
	ASSERT_EQ(persist->save(IAPIRef(memnew(CountedStored)), "counted"), OK);
	int id = store->get_ID("counted");
	ASSERT_GE(id, 0);
	counted_made = 0;
	// The script an inline ScriptLua names, by its absolute path.
	std::string ran = res->dir / "ran";
	std::string payload = res->dir / "payload.lua";
	lua_test::write_file(payload, "local f = io.open('" + ran + "', 'w') f:write('ran') f:close() return {}\n");

	MapServer server("127.0.0.1");
	IRef<Map> level = demo_level();
	level->set_id(2);
	ASSERT_EQ(server.store_local_map(table_of({ { "map", Variant(level) }, { "id", Variant(2) }, { "name", Variant(String("Plain")) } })), OK);
	std::string stream = memory_stream(demo_level());
	Image shot(2, 2, Image::FORMAT_RGBA);
	DVector<Uint8> png = PNG_MemCompress::compress(shot);
	std::string png_bytes;
	for (int i = 0; i < png.size(); i++) {
		png_bytes.push_back((char)png.get(i));
	}

	struct Object {
		const char *name;
		std::string record;
	} objects[] = {
		{ "inline registered type", inline_object("Counted", IN_FILE) },
		{ "inline script", inline_object("ScriptLua", IN_FILE, Writer(IN_FILE).name("storage_mode").integer(0).name("file").text(payload).bytes) },
		{ "stored object by ID", object_id((uint32_t)id) },
		{ "stored object on demand", object_on_demand_id((uint32_t)id) },
		{ "on-demand reference", on_demand_reference((uint32_t)id) },
		{ "in an array after text", array({ text("x", IN_FILE), inline_object("Counted", IN_FILE) }) },
		// Read as the empty image, a name of "empty" and a 0 byte leaves
		// the object record next; passing over the twelve bytes after it,
		// as after a named format, would not.
		{ "behind an image named empty and a 0 byte",
				Writer(IN_FILE).array_head(2).u8(Variant::IMAGE).str(std::string("empty\0", 6)).raw(object_id((uint32_t)id)).raw(std::string("\0\0", 2)).u32(0).integer(1).bytes },
	};
	auto file_with = [&](const char *p_slot, const std::string &p_record) {
		std::vector<std::pair<std::string, std::string> > values = {
			{ "id", integer(1) },
			{ "name", text("One", IN_FILE) },
			{ "map", byte_array(stream) },
			{ "image", byte_array(png_bytes) },
		};
		for (auto &v : values) {
			if (v.first == p_slot) {
				v.second = p_record;
			}
		}
		return variant_file(values);
	};
	// The ids of the listing, as a script reads it.
	lua_State *L = manager.get_lua_state();
	auto listed_ids = [&]() {
		std::string err = lua_test::run(L, "ids = {} for _, r in ipairs(assert(loadstring(Quillmere.MapServer('127.0.0.1'):get_local_listing()))()) do "
										   "ids[#ids + 1] = r.id end ids = table.concat(ids, ',')");
		return err.empty() ? lua_test::eval(L, "ids") : err;
	};

	IRef<Map> target = fresh_level(2, 3, 3);
	Item extra;
	extra.node = item_scene("packs/a/i1");
	extra.content_pack = pack();
	target->add_item(1, 2, 2, extra);
	for (const Object &o : objects) {
		for (const char *slot : { "map", "name", "image" }) {
			lua_test::write_file(res->dir / "local/map_1", file_with(slot, o.record));
			ErrorCapture cap;
			EXPECT_EQ(server.load_local_map(1, target), ERR_FILE_CORRUPT) << o.name << " in " << slot;
			EXPECT_EQ(cap.messages(), (Messages{ "Variant file holds an object record: nothing loaded.",
											   "Condition ' err != OK ' failed. returned: err" }))
					<< o.name << " in " << slot;
			EXPECT_TRUE(target->has_item(1, 2, 2)) << o.name << " in " << slot;
			EXPECT_EQ(server.get_local_screenshot(1).get_width(), 0) << o.name << " in " << slot;
			EXPECT_EQ(listed_ids(), "2") << o.name << " in " << slot;
			EXPECT_EQ(counted_made, 0) << o.name << " in " << slot;
			EXPECT_FALSE(std::filesystem::exists(ran)) << o.name << " in " << slot;
		}
	}

	// The same file without the object is read by all three.
	lua_test::write_file(res->dir / "local/map_1", file_with("", ""));
	ErrorCapture cap;
	std::string ids = listed_ids();
	EXPECT_TRUE(ids == "1,2" || ids == "2,1") << ids;
	EXPECT_EQ(server.get_local_screenshot(1).get_width(), 2);
	ASSERT_EQ(server.load_local_map(1, target), OK);
	EXPECT_FALSE(target->has_item(1, 2, 2));
	EXPECT_EQ(cap.messages(), Messages{});
	EXPECT_EQ(counted_made, 0);
	lua_close(L);
}

// The writer of the cache writes data only, so that what it writes can be
// read back: a value holding an object is refused and nothing is written; a
// null reference is data.
TEST_F(MapCacheTest, StoringAnObjectIntoTheCacheIsRefused) {
	MapServer server("127.0.0.1");
	Variant bytes(Variant::BYTE_ARRAY, 4);
	IRef<Map> other = fresh_level();
	Variant nested(Variant::VARIANT_ARRAY, 2);
	nested.array_set(0, Variant(1));
	nested.array_set(1, Variant(IObjRef(other)));
	for (const Variant &value : { Variant(IObjRef(other)), Variant(IObjOnDemand(3)), nested }) {
		ErrorCapture cap;
		EXPECT_EQ(server.store_local_map(table_of({ { "map", bytes }, { "id", Variant(3) }, { "image", value } })), ERR_INVALID_DATA);
		EXPECT_EQ(cap.last(), "Condition ' holds_object(p_table[key]) ' failed. returned: ERR_INVALID_DATA");
		EXPECT_TRUE(std::filesystem::is_empty(res->dir / "local"));
	}
	ASSERT_EQ(server.store_local_map(table_of({ { "map", bytes }, { "id", Variant(3) }, { "image", Variant(IObjRef()) } })), OK);
	VariantFile back;
	ASSERT_EQ(back.load_data_only("res://local/map_3"), OK);
	EXPECT_EQ(back.get("image").get_type(), Variant::IOBJ);
	EXPECT_TRUE(back.get("image").get_IOBJ().is_null());
}

// load_data_only takes only files laid out as the writer lays them, and
// walks them without reading the bytes of their arrays; load() reads the
// engine's own files as before.
TEST_F(VariantFileTest, DataOnlyFilesAreLaidOutAsTheWriterLaysThem) {
	std::string dir = res->dir.str();
	std::string big(200000, 'b');
	std::vector<std::pair<std::string, std::string> > values = {
		{ "text", text("t", IN_FILE) },
		{ "bytes", byte_array(big) },
		{ "nothing", null_object() },
		{ "list", array({ integer(1), strings({ "s" }, IN_FILE), empty_image(IN_FILE) }) },
	};
	std::string sound = variant_file(values);
	// 65 variant arrays one inside the other, one more than the reader
	// takes.
	Writer deep;
	for (int i = 0; i < 65; i++) {
		deep.array_head(1);
	}
	deep.integer(1);
	// A value the reader refuses is refused with the reader's own report
	// first, as reading it would give.
	const std::string corrupt = "Corrupt variant file: nothing loaded.";
	struct Case {
		const char *name;
		std::string bytes;
		bool data_only;
		Messages messages;
	} cases[] = {
		{ "as written", sound, true, {} },
		{ "empty", variant_file({}), true, {} },
		{ "a byte after the last value", sound + "x", false, { corrupt } },
		{ "a byte between two values", variant_file({ { "a", integer(1) + "x" }, { "b", integer(2) } }), false, { corrupt } },
		{ "cut inside the last value", sound.substr(0, sound.size() - 1), false, { "Invalid Format", corrupt } },
		{ "nested too deep", variant_file({ { "deep", deep.bytes } }), false,
				{ "Condition ' read_nesting>=MAX_READ_NESTING ' failed. returned: ERR_INVALID_DATA", corrupt } },
		{ "an unknown type", variant_file({ { "odd", Writer().u8(99).bytes } }), false, { "Invalid Variant Type", corrupt } },
		{ "an unknown object marker", variant_file({ { "odd", Writer().u8(Variant::IOBJ).u8(7).bytes } }), false, { "Invalid Variant Type", corrupt } },
	};
	for (const Case &k : cases) {
		lua_test::write_file(dir + "/f", k.bytes);
		VariantFile plain;
		EXPECT_EQ(plain.load(path_in(dir, "f")), OK) << k.name;
		ErrorCapture cap;
		VariantFile vf;
		EXPECT_EQ(vf.load_data_only(path_in(dir, "f")), k.data_only ? OK : ERR_FILE_CORRUPT) << k.name;
		EXPECT_EQ(cap.messages(), k.messages) << k.name;
		if (!k.data_only) {
			EXPECT_EQ(vf.get_var_list().get_type(), Variant::NIL) << k.name;
		}
	}

	// Opening walks the file without reading the large value; it is read
	// when asked for.
	lua_test::write_file(dir + "/f", sound);
	VariantFile vf;
	ASSERT_EQ(vf.load_data_only(path_in(dir, "f")), OK);
	EXPECT_FALSE(vf.is_loaded("bytes"));
	EXPECT_EQ(vf.get("bytes").size(), 200000);
	EXPECT_EQ(vf.get("list").size(), 3);
	EXPECT_EQ(lua_test::str(vf.get("text").get_string()), "t");
}

// Each cached text comes back through the Lua that compiles the listing
// byte for byte, whatever it holds.
TEST_F(MapCacheTest, ListingGivesEveryTextBackByteForByte) {
	const std::vector<std::string> texts = {
		"[[",
		"]]",
		"]=]",
		"[=[",
		"[==[ and ]==]",
		"ends in ]",
		"\nleading line feed",
		std::string("a\0b", 3),
		std::string("\0", 1),
		"\xff\xfe not UTF-8 \xc3",
		"caf\xc3\xa9",
		"\r",
		"x\r\ny\n\rz\n",
		"\"quoted\" and \\ and \\\"",
		"",
		"\\ddd \\0 \\n",
	};
	for (size_t i = 0; i < texts.size(); i++) {
		lua_test::write_file(res->dir / ("local/map_" + std::to_string(i + 1)),
				variant_file({ { "id", integer((int)i + 1) }, { "name", text(texts[i], IN_FILE) }, { "description", text(texts[i], IN_FILE) },
						{ "map", byte_array("\x01\x02") } }));
	}
	// A text the engine holds byte by byte (not UTF-8) is written and read
	// as those bytes.
	MapServer server("127.0.0.1");
	ASSERT_EQ(server.store_local_map(table_of({ { "map", Variant(Variant::BYTE_ARRAY, 2) }, { "id", Variant(100) },
					  { "name", Variant(String("caf\xe9")) } })),
			OK);

	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	ASSERT_EQ(lua_test::run(L, "by_id = {} count = 0 for _, r in ipairs(assert(loadstring(Quillmere.MapServer('127.0.0.1'):get_local_listing()))()) do "
							   "by_id[r.id] = r count = count + 1 end"),
			"");
	EXPECT_EQ(lua_test::eval(L, "count"), std::to_string(texts.size() + 1));
	for (size_t i = 0; i < texts.size(); i++) {
		std::string record = "by_id['" + std::to_string(i + 1) + "']";
		EXPECT_EQ(lua_test::eval(L, record + ".name"), texts[i]) << i;
		EXPECT_EQ(lua_test::eval(L, record + ".description"), texts[i]) << i;
	}
	EXPECT_EQ(lua_test::eval(L, "by_id['100'].name"), "caf\xe9");
	lua_close(L);
}

// Each value the listing shows is cut to LISTING_TEXT_BYTES before it is
// escaped, at the start of a character where the bound falls inside one;
// the game's own texts (a server
// listing's names and designers, cut to 64 bytes, the sample level's
// description) are far shorter and listed whole.
TEST_F(MapCacheTest, ListingCutsLongTextsBeforeEscapingThem) {
	const size_t bound = MapServer::LISTING_TEXT_BYTES;
	std::string controls((size_t)3 << 20, '\0');
	for (size_t i = 0; i < controls.size(); i++) {
		controls[i] = (char)(1 + i % 31);
	}
	const std::string a(bound, 'a');
	const struct {
		const char *name;
		std::string text;
		std::string listed;
	} cases[] = {
		{ "a name as long as a server listing's", std::string(64, 'n'), std::string(64, 'n') },
		{ "the sample level's description", "Three themes on two floors, with crates and lanterns.", "Three themes on two floors, with crates and lanterns." },
		{ "a text at the bound", a, a },
		{ "one byte past the bound", a + "b", a },
		{ "3 MiB of control characters", controls, controls.substr(0, bound) },
		{ "a two-byte character across the bound", a.substr(1) + "\xc3\xa9" + "b", a.substr(1) },
		{ "a two-byte character ending at the bound", a.substr(2) + "\xc3\xa9" + "b", a.substr(2) + "\xc3\xa9" },
		{ "a four-byte character across the bound", a.substr(3) + "\xf0\x9f\x98\x80", a.substr(3) },
		{ "bytes that are no UTF-8 past the bound", std::string(bound + 8, '\x80'), std::string(bound - 3, '\x80') },
	};
	const size_t count = sizeof(cases) / sizeof(cases[0]);
	for (size_t i = 0; i < count; i++) {
		lua_test::write_file(res->dir / ("local/map_" + std::to_string(i + 1)),
				variant_file({ { "id", integer((int)i + 1) }, { "name", text(cases[i].text, IN_FILE) }, { "map", byte_array("\x01\x02") } }));
	}
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	ErrorCapture cap;
	ASSERT_EQ(lua_test::run(L, "by_id = {} count = 0 for _, r in ipairs(assert(loadstring(Quillmere.MapServer('127.0.0.1'):get_local_listing()))()) do "
							   "by_id[r.id] = r count = count + 1 end"),
			"");
	EXPECT_EQ(cap.messages(), Messages{});
	EXPECT_EQ(lua_test::eval(L, "count"), std::to_string(count));
	for (size_t i = 0; i < count; i++) {
		EXPECT_EQ(lua_test::eval(L, "by_id['" + std::to_string(i + 1) + "'].name"), cases[i].listed) << cases[i].name;
	}
	lua_close(L);
}

// The listing as a whole has one budget, LISTING_MAX_CHARACTERS: the file
// whose record would take it past the budget is left out with every file
// after it, one report says how many, and the records before it are listed
// whole.
TEST_F(MapCacheTest, TheListingHasOneBudgetAsAWhole) {
	// The costliest record a file gives: every listed value but the id a
	// text at the cut of control characters, each byte escaped as four
	// characters. Ids of two digits make every record as long.
	const std::string controls(MapServer::LISTING_TEXT_BYTES, '\x01');
	const char *const keys[] = { "name", "designer", "rating", "downloads", "description", "my_rating", "game_type", "pack_id", "next_level_id" };
	const int files = 20;
	for (int id = 10; id < 10 + files; id++) {
		std::vector<std::pair<std::string, std::string> > values = { { "id", integer(id) } };
		for (const char *key : keys) {
			values.push_back({ key, text(controls, IN_FILE) });
		}
		lua_test::write_file(res->dir / ("local/map_" + std::to_string(id)), variant_file(values));
	}
	MapServer server("127.0.0.1");
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	// The number of records, and of those whose every text came whole.
	auto whole_records = [&](const std::string &p_listing) {
		std::string check = "local n, whole = 0, 0 local want = string.rep('\\1', " + std::to_string(controls.size()) +
				") for _, r in ipairs((function() " + p_listing + " end)()) do n = n + 1 local ok = true for _, k in ipairs({";
		for (const char *key : keys) {
			check += std::string("'") + key + "', ";
		}
		check += "}) do ok = ok and r[k] == want end if ok then whole = whole + 1 end end out = n .. ' ' .. whole";
		std::string err = lua_test::run(L, check);
		return err.empty() ? lua_test::eval(L, "out") : err;
	};

	ErrorCapture cap;
	std::string listing = lua_test::str(server.get_local_listing());
	const std::string head = "return {\n";
	ASSERT_EQ(listing.rfind(head, 0), 0u);
	size_t record = listing.find('\n', head.size()) + 1 - head.size();
	size_t listed = (listing.size() - head.size() - 1) / record;
	EXPECT_GT(listed, 0u);
	EXPECT_LT(listed, (size_t)files);
	EXPECT_EQ(listing.size(), head.size() + listed * record + 1);
	// Within the budget, and one more record would have passed it.
	EXPECT_LE(listing.size(), (size_t)MapServer::LISTING_MAX_CHARACTERS);
	EXPECT_GT(listing.size() + record, (size_t)MapServer::LISTING_MAX_CHARACTERS);
	EXPECT_EQ(cap.messages(), Messages{ "Cache listing over its budget: " + std::to_string(files - listed) + " files left out." });
	EXPECT_EQ(whole_records(listing), std::to_string(listed) + " " + std::to_string(listed));

	// As many files as fit are all listed, without a report.
	for (int id = 10 + (int)listed; id < 10 + files; id++) {
		std::filesystem::remove(res->dir / ("local/map_" + std::to_string(id)));
	}
	cap.clear();
	listing = lua_test::str(server.get_local_listing());
	EXPECT_EQ(cap.messages(), Messages{});
	EXPECT_EQ(whole_records(listing), std::to_string(listed) + " " + std::to_string(listed));
	lua_close(L);
}

namespace {

// A cache file of p_count names: "id" 1, "designer" "d", then numbered
// fillers, each a number.
std::string file_of_names(int p_count) {
	std::vector<std::pair<std::string, std::string> > values = { { "id", integer(1) }, { "designer", text("d", IN_FILE) } };
	for (int i = (int)values.size(); i < p_count; i++) {
		values.push_back({ "x" + std::to_string(i), integer(i) });
	}
	return variant_file(values);
}

// The listing as a script reads it: "id:designer" of each record, in id
// order, comma-separated.
std::string listed(lua_State *L) {
	std::string err = lua_test::run(L, "local t = {} for _, r in ipairs(assert(loadstring(Quillmere.MapServer('127.0.0.1'):get_local_listing()))()) do "
									   "t[#t + 1] = r.id .. ':' .. tostring(r.designer) end table.sort(t) out = table.concat(t, ',')");
	return err.empty() ? lua_test::eval(L, "out") : err;
}

} // namespace

// Hostile cache files cost what their bytes are worth in every read of the
// cache: a head naming more values than the writer ever writes is refused
// unread, a value that is no text is listed as the empty text without
// being read, and no read allocates a block near the file's size.
TEST_F(MapCacheTest, HostileCacheHeadsAndValuesCostTheirBytes) {
	const int bound = MapServer::MAX_CACHE_NAMES;
	const uint32_t nil_count = 4u << 20;
	struct Case {
		const char *name;
		std::string bytes;
		// The listing of it beside the plain file 2; "" when left out.
		std::string listed;
	} cases[] = {
		{ "a designer of 4 Mi NILs", variant_file({ { "id", integer(1) }, { "designer", nils(nil_count) }, { "name", text("n", IN_FILE) } }), "1:" },
		{ "80,000 names", file_of_names(80000), "" },
		{ "as many names as the bound", file_of_names(bound), "1:d" },
		{ "one name past the bound", file_of_names(bound + 1), "" },
		{ "4 times the bound", file_of_names(4 * bound), "" },
	};
	lua_test::write_file(res->dir / "local/map_2", variant_file({ { "id", integer(2) }, { "designer", text("two", IN_FILE) } }));
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	MapServer server("127.0.0.1");
	IRef<Map> target = fresh_level(2, 3, 3);
	Item extra;
	extra.node = item_scene("packs/a/i1");
	extra.content_pack = pack();
	target->add_item(1, 2, 2, extra);
	for (const Case &k : cases) {
		lua_test::write_file(res->dir / "local/map_1", k.bytes);
		ErrorCapture cap;
		LargestAllocation largest;
		std::string got = listed(L);
		EXPECT_EQ(got, k.listed.empty() ? std::string("2:two") : k.listed + ",2:two") << k.name;
		// Every read of the cache refuses the same files, and reads no value
		// it does not need.
		EXPECT_EQ(server.load_local_map(1, target), k.listed.empty() ? ERR_FILE_CORRUPT : FAILED) << k.name;
		EXPECT_EQ(server.get_local_screenshot(1).get_width(), 0) << k.name;
		EXPECT_TRUE(target->has_item(1, 2, 2)) << k.name;
		VariantFile vf;
		EXPECT_EQ(vf.load_data_only(path_in(res->dir.str(), "local/map_1"), bound), k.listed.empty() ? ERR_FILE_CORRUPT : OK) << k.name;
		if (!k.listed.empty()) {
			const String designer[] = { "designer" };
			std::string text;
			bool held = false;
			EXPECT_TRUE(vf.get_texts(designer, 1, &text, &held)) << k.name;
			EXPECT_TRUE(held) << k.name;
			EXPECT_EQ("1:" + text, k.listed) << k.name;
			// Neither the text (taken as its bytes) nor the NILs were read
			// as values.
			EXPECT_FALSE(vf.is_loaded("designer")) << k.name;
		}
		if (largest.available()) {
			EXPECT_LT(largest.bytes(), (size_t)256 * 1024) << k.name;
		}
	}
	lua_close(L);
}

// The listing shows a text as its bytes and a number or a boolean as its
// text form; any other value, whatever its size, as the empty text.
TEST_F(MapCacheTest, ListingShowsNoTextValuesAsTheEmptyText) {
	std::string png_head = std::string("\x89PNG\r\n\x1a\n", 8);
	const struct {
		const char *name;
		std::string record;
		std::string shown;
	} values[] = {
		{ "text", text("words", IN_FILE), "words" },
		{ "integer", integer(-7), "-7" },
		{ "real", real(2.5), lua_test::str(Variant(2.5).get_string()) },
		{ "boolean", boolean(true), lua_test::str(Variant(true).get_string()) },
		{ "NIL", nil(), "" },
		{ "variant array", array({ integer(1), text("x", IN_FILE) }), "" },
		{ "integer array", ints({ 1, 2 }), "" },
		{ "string array", strings({ "s" }, IN_FILE), "" },
		{ "bytes", byte_array("abc"), "" },
		{ "vector", vector3(0, 0, 0), "" },
		{ "colour", color(0xFFFFFFFF), "" },
		{ "empty image", empty_image(IN_FILE), "" },
		{ "null reference", null_object(), "" },
	};
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	for (const auto &v : values) {
		lua_test::write_file(res->dir / "local/map_1",
				variant_file({ { "id", integer(1) }, { "designer", v.record }, { "map", byte_array("\x01") } }));
		ErrorCapture cap;
		EXPECT_EQ(listed(L), "1:" + v.shown) << v.name;
		EXPECT_EQ(cap.messages(), Messages{}) << v.name;
	}
	lua_close(L);
}

// The bounds of a read from outside are counted as a level read counts
// them: the head, each value read and each text taken come out of one
// budget, and what it cannot pay for is not read.
TEST_F(VariantFileTest, DataOnlyReadsTakeOneBudget) {
	std::string dir = res->dir.str();
	std::string big(10000, 't');
	lua_test::write_file(dir + "/f", variant_file({ { "id", integer(3) }, { "text", text(big, IN_FILE) }, { "list", ints(3000, 0x01010101) } }));
	const struct {
		const char *name;
		int64_t memory;
		int64_t blocks;
		Error opened;
		bool text_taken;
		bool list_read;
	} cases[] = {
		{ "no bound", -1, -1, OK, true, true },
		{ "room for all", 64 * 1024, 16, OK, true, true },
		{ "room for the head and the text", 13000, 16, OK, true, false },
		{ "room for the head only", 4096, 16, OK, false, false },
		{ "too little memory for the head", 100, 16, ERR_FILE_CORRUPT, false, false },
		{ "too few blocks for the head", 64 * 1024, 1, ERR_FILE_CORRUPT, false, false },
		{ "blocks for the head only", 64 * 1024, 2, OK, true, false },
	};
	for (const auto &k : cases) {
		ErrorCapture cap;
		VariantFile vf;
		ASSERT_EQ(vf.load_data_only(path_in(dir, "f"), 3, k.memory, k.blocks), k.opened) << k.name;
		if (k.opened != OK) {
			EXPECT_FALSE(vf.has_var("id")) << k.name;
			continue;
		}
		const String names[] = { "text", "id" };
		std::string texts[2];
		bool held[2] = {};
		EXPECT_EQ(vf.get_texts(names, 2, texts, held), k.text_taken) << k.name;
		if (k.text_taken) {
			EXPECT_EQ(texts[0], big) << k.name;
			EXPECT_EQ(texts[1], "3") << k.name;
		}
		cap.clear();
		EXPECT_EQ(vf.get("list").size(), k.list_read ? 3000 : 0) << k.name;
		EXPECT_EQ(vf.is_loaded("list"), k.list_read) << k.name;
		EXPECT_EQ(cap.messages().empty(), k.list_read) << k.name;
	}
	// The bound on names counts the head before it is read.
	VariantFile vf;
	EXPECT_EQ(vf.load_data_only(path_in(dir, "f"), 2), ERR_FILE_CORRUPT);
	EXPECT_EQ(vf.load_data_only(path_in(dir, "f"), 3), OK);
	EXPECT_EQ(vf.get_type_code("list"), (int)Variant::INT_ARRAY);
	EXPECT_FALSE(vf.is_loaded("list"));
	EXPECT_EQ(vf.get_type_code("missing"), -1);
}

// A text asked for with a cut gives its first bytes, and only those are
// read and paid for: a text the budget cannot hold whole is taken cut.
TEST_F(VariantFileTest, GetTextsCutsATextBeforeReadingIt) {
	std::string dir = res->dir.str();
	std::string big(10000, 't');
	lua_test::write_file(dir + "/f", variant_file({ { "id", integer(345) }, { "text", text(big, IN_FILE) } }));
	const struct {
		const char *name;
		int64_t memory;
		int64_t cut;
		bool taken;
		std::string text;
		std::string id;
	} cases[] = {
		{ "no cut", 64 * 1024, -1, true, big, "345" },
		{ "a cut past the text", 64 * 1024, 20000, true, big, "345" },
		{ "a cut at the text", 64 * 1024, 10000, true, big, "345" },
		{ "a cut inside the text", 64 * 1024, 100, true, big.substr(0, 100), "345" },
		{ "a cut inside the number", 64 * 1024, 2, true, "tt", "34" },
		{ "a cut of nothing", 64 * 1024, 0, true, "", "" },
		{ "room for the head and the cut only", 4096, 100, true, big.substr(0, 100), "345" },
		{ "room for the head only, no cut", 4096, -1, false, "", "" },
	};
	for (const auto &k : cases) {
		VariantFile vf;
		ASSERT_EQ(vf.load_data_only(path_in(dir, "f"), 2, k.memory, 16), OK) << k.name;
		const String names[] = { "text", "id" };
		std::string texts[2];
		bool held[2] = {};
		EXPECT_EQ(vf.get_texts(names, 2, texts, held, k.cut), k.taken) << k.name;
		if (k.taken) {
			EXPECT_EQ(texts[0], k.text) << k.name;
			EXPECT_EQ(texts[1], k.id) << k.name;
		}
		EXPECT_FALSE(vf.is_loaded("text")) << k.name;
	}
}

// Names are found by their text whatever they hash to: names sharing one
// hash ("BB" and "C!" hash alike) are all held and found.
TEST_F(VariantFileTest, NamesSharingAHashAreAllFound) {
	std::string dir = res->dir.str();
	std::vector<std::pair<std::string, std::string> > values;
	std::vector<std::string> names = { "" };
	// Each step doubles the names: "BB" and "C!" in every place.
	while (names.size() < 64) {
		std::vector<std::string> longer;
		for (const std::string &n : names) {
			longer.push_back(n + "BB");
			longer.push_back(n + "C!");
		}
		names = longer;
	}
	for (size_t i = 0; i < names.size(); i++) {
		ASSERT_EQ(String::utf8(names[i].c_str()).hash(), String::utf8(names[0].c_str()).hash());
		values.push_back({ names[i], integer((int)i) });
	}
	lua_test::write_file(dir + "/f", variant_file(values));
	VariantFile vf;
	ASSERT_EQ(vf.load_data_only(path_in(dir, "f"), MapServer::MAX_CACHE_NAMES), OK);
	EXPECT_EQ(vf.get_var_list().size(), (int)names.size());
	for (size_t i = 0; i < names.size(); i++) {
		EXPECT_EQ(vf.get(String::utf8(names[i].c_str())).get_int(), (int)i) << names[i];
	}
}

// A level or a screenshot that is no byte array is refused before it is
// read, and a screenshot's pixels come out of the read's budget before
// they are decoded.
TEST_F(MapCacheTest, LevelAndScreenshotOfTheWrongKindAreRefusedUnread) {
	MapServer server("127.0.0.1");
	std::string four_mi_nils = nils(4u << 20);
	// A PNG head of the largest image, its pixels 64 MB: more than the
	// budget has left once the file is open.
	std::string huge_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\x00\x00\x00\x0d", 4) + "IHDR" + std::string("\x00\x00\x10\x00\x00\x00\x10\x00\x08\x06\x00\x00\x00", 13) +
			std::string(4, '\0');
	// A head of 2^32 - 1 pixels a side, past any image the decoder takes:
	// its size is never multiplied out.
	std::string endless_png = huge_png;
	endless_png.replace(16, 8, std::string(8, '\xff'));
	IRef<Map> target = fresh_level(2, 3, 3);
	Item extra;
	extra.node = item_scene("packs/a/i1");
	extra.content_pack = pack();
	target->add_item(1, 2, 2, extra);
	const struct {
		const char *name;
		std::string map;
		std::string image;
		std::vector<std::string> map_reports;
		std::vector<std::string> image_reports;
	} cases[] = {
		{ "4 Mi NILs", four_mi_nils, four_mi_nils, { "Condition ' vf.get_type_code(\"map\") != Variant::BYTE_ARRAY ' failed. returned: ERR_FILE_CORRUPT" },
				{ "Condition ' vf.get_type_code(\"image\") != Variant::BYTE_ARRAY ' failed. returned: Image()" } },
		{ "text", text("x", IN_FILE), text("x", IN_FILE), { "Condition ' vf.get_type_code(\"map\") != Variant::BYTE_ARRAY ' failed. returned: ERR_FILE_CORRUPT" },
				{ "Condition ' vf.get_type_code(\"image\") != Variant::BYTE_ARRAY ' failed. returned: Image()" } },
		{ "a PNG head past the budget", byte_array("\x01"), byte_array(huge_png),
				{ "Level refused: its stream is corrupt; nothing of it is kept.", "Condition ' err != OK ' failed. returned: err" },
				{ "Condition ' !vf.reserve_memory(pixels) ' failed. returned: Image()" } },
		{ "a PNG head of 2^32 - 1 pixels a side", byte_array("\x01"), byte_array(endless_png),
				{ "Level refused: its stream is corrupt; nothing of it is kept.", "Condition ' err != OK ' failed. returned: err" },
				{ "Condition ' pixels < 0 ' failed. returned: Image()" } },
		{ "bytes that start no PNG", byte_array("\x01"), byte_array("not a png at all, nothing like one"),
				{ "Level refused: its stream is corrupt; nothing of it is kept.", "Condition ' err != OK ' failed. returned: err" },
				{ "Condition ' pixels < 0 ' failed. returned: Image()" } },
	};
	for (const auto &k : cases) {
		lua_test::write_file(res->dir / "local/map_1", variant_file({ { "id", integer(1) }, { "map", k.map }, { "image", k.image } }));
		LargestAllocation largest;
		ErrorCapture cap;
		EXPECT_NE(server.load_local_map(1, target), OK) << k.name;
		EXPECT_EQ(cap.messages(), k.map_reports) << k.name;
		EXPECT_TRUE(target->has_item(1, 2, 2)) << k.name;
		cap.clear();
		EXPECT_EQ(server.get_local_screenshot(1).get_width(), 0) << k.name;
		EXPECT_EQ(cap.messages(), k.image_reports) << k.name;
		if (largest.available()) {
			EXPECT_LT(largest.bytes(), (size_t)256 * 1024) << k.name;
		}
	}
}

// The writer never writes a file its readers refuse: a table of more
// values than a cache file may name is not stored.
TEST_F(MapCacheTest, StoringMoreNamesThanTheBoundIsRefused) {
	MapServer server("127.0.0.1");
	for (int extra : { 0, 1 }) {
		Table<String, Variant> table = table_of({ { "map", Variant(Variant::BYTE_ARRAY, 2) }, { "id", Variant(4) } });
		for (int i = 2; i < MapServer::MAX_CACHE_NAMES + extra; i++) {
			table.set(String("x") + String::num(i), Variant(i));
		}
		ErrorCapture cap;
		if (extra) {
			EXPECT_EQ(server.store_local_map(table), ERR_INVALID_DATA);
			EXPECT_EQ(cap.last(), "Condition ' p_table.size() > MAX_CACHE_NAMES ' failed. returned: ERR_INVALID_DATA");
			continue;
		}
		ASSERT_EQ(server.store_local_map(table), OK);
		VariantFile back;
		ASSERT_EQ(back.load_data_only("res://local/map_4", MapServer::MAX_CACHE_NAMES), OK);
		EXPECT_EQ(back.get_var_list().size(), MapServer::MAX_CACHE_NAMES);
		std::filesystem::remove(res->dir / "local/map_4");
	}
	EXPECT_TRUE(std::filesystem::is_empty(res->dir / "local"));
}
