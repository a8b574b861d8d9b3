/*
 * Feeds a level streams that hold objects where a level has none and checks that the load is
 * refused as a whole. A test builds a value, level_with wraps it in an otherwise plausible stream,
 * and one of three readers (memory, file, local cache) hands it to a level. Two things are then
 * compared: the level's own stream, which must match the one taken before, and counted_made, which
 * shows whether an object was built on the way. Streams that should load serve as the counterpart.
 */
#include "level_content_test_support.h"

#include <algorithm>

#include "drivers/libc/tcp_client_posix.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/map_server.h"
#include "main/main.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_bytes;

namespace {

// The level file's string form, or the in-memory one.
StringForm form(bool p_memory) {
	return p_memory ? IN_MEMORY : IN_FILE;
}

// A level stream: a name, then p_value under the name "extra".
std::string level_with(const std::string &p_value, bool p_memory) {
	// The good name comes first, so a reader that applied properties as it went would leave
	// Changed behind in the target, which starts out as Before.
	return Writer(form(p_memory)).begin().name("name").text("Changed").property("extra", p_value).end().bytes;
}

// Shared by the factory and the tests. SetUp zeroes it, and a test that saves an object first
// zeroes it again.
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

class MapHostileStreamTest : public LevelCacheTest {
protected:
	void SetUp() override {
		LevelCacheTest::SetUp();
		// With the type registered, a refusal can't be put down to a type nobody knows.
		persist->register_type("Counted", counted_factory, false, IAPI::MethodInfo(), "");
		counted_made = 0;
	}

	IRef<Map> level_before() {
		IRef<Map> map = fresh_level(2, 3, 3);
		map->set("name", Variant(String("Before")));
		return map;
	}

	static Error load_memory(IRef<Map> p_map, const std::string &p_bytes) {
		DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
		return p_map->load_stream(&in, true);
	}

	Error load_file(IRef<Map> p_map, const std::string &p_bytes) {
		std::string f = file_path("in.level");
		lua_test::write_file(f, p_bytes);
		return p_map->load_from_file(String::utf8(f.c_str()));
	}

	// Takes the way through the server's local cache: the bytes go in under ID 12 and come out by
	// the same ID. The strings must be in the in-memory form. If storing fails it returns FAILED,
	// which is not the ERR_FILE_CORRUPT its callers expect.
	Error load_cached(IRef<Map> p_map, const std::string &p_bytes) {
		MapServer server("127.0.0.1");
		DVector<Uint8> bytes;
		EXPECT_EQ(bytes.resize((int)p_bytes.size()), OK);
		for (size_t i = 0; i < p_bytes.size(); i++) {
			bytes.set((int)i, (Uint8)p_bytes[i]);
		}
		Variant map_bytes;
		map_bytes.set_byte_array(bytes);
		Table<String, Variant> entry;
		entry.set("map", map_bytes);
		entry.set("id", Variant(12));
		if (server.store_local_map(entry) != OK) {
			return FAILED;
		}
		return server.load_local_map(12, p_map);
	}

	static std::string repro(const char *p_target, const char *p_name) {
		const char *root = getenv("ENGINE_SOURCE_DIR");
		return read_bytes(std::string(root ? root : ".") + "/fuzz/regressions/" + p_target + "/" + p_name);
	}
};

} // namespace

TEST_F(MapHostileStreamTest, InlineObjectsMakeTheWholeLevelCorrupt) {
	// The level writer writes no object inline.
	EXPECT_TRUE(Map::get_inline_types().empty());
	IRef<Map> target = level_before();
	std::string before = stream_of(target);

	struct Case {
		const char *name;
		// A function, since the strings inside an inline object must be written in the form of the
		// reader under test.
		std::string (*value)(bool);
	} cases[] = {
		{ "a registered type", [](bool m) { return inline_object("Counted", form(m)); } },
		{ "an unknown type", [](bool m) { return inline_object("NoSuchType", form(m)); } },
		{ "nested in an array", [](bool m) { return array({ inline_object("Counted", form(m)) }); } },
		{ "after a plain value in an array", [](bool m) { return array({ text("v", form(m)), inline_object("Counted", form(m)) }); } },
	};
	for (const Case &k : cases) {
		// Reader 0 is memory, 1 the file and 2 the cache; just the file takes the in-file string
		// form.
		for (int reader = 0; reader < 3; reader++) {
			bool memory = reader != 1;
			std::string bytes = level_with(k.value(memory), memory);
			ErrorCapture cap;
			Error err = reader == 0 ? load_memory(target, bytes) : reader == 1 ? load_file(target, bytes) : load_cached(target, bytes);
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << k.name << " " << reader;
			std::vector<std::string> messages = cap.messages();
			// Searches the list, so a reader may add reports of its own around this one.
			EXPECT_NE(std::find(messages.begin(), messages.end(), "Level refused: its stream is corrupt; nothing of it is kept."), messages.end())
					<< k.name << " " << reader;
			// Even the registered type is not built, so the refusal comes before its factory is
			// called.
			EXPECT_EQ(counted_made, 0) << k.name << " " << reader;
			EXPECT_EQ(stream_of(target), before) << k.name << " " << reader;
		}
	}

	// The same stream without the object loads.
	for (bool memory : { true, false }) {
		IRef<Map> other = level_before();
		std::string bytes = level_with(integer(5), memory);
		EXPECT_EQ(memory ? load_memory(other, bytes) : load_file(other, bytes), OK);
		EXPECT_EQ(lua_test::str(other->get("name").get_string()), "Changed");
	}

	// Object references by ID stay as they were: the skybox path.
	IRef<Map> demo = demo_level();
	std::string demo_bytes = stream_of(demo);
	IRef<Map> back = fresh_level();
	back->set_map_data(data.get());
	EXPECT_EQ(load_file(back, demo_bytes), OK);
	EXPECT_EQ(stream_of(back), demo_bytes);
}

TEST_F(MapHostileStreamTest, StoredLevelStreamReproIsRefusedWithinTheBound) {
	// With the engine's own registry, as the game has it.
	{
		ErrorCapture quiet;
		Main::register_engine_types();
	}
	std::string bytes = repro("level_stream", "level-stream-three-particle-nodes.bin");
	// Stops here if the stored stream is missing or cut short, since such bytes could be refused
	// for another reason.
	ASSERT_EQ(bytes.size(), 4206u);
	IRef<Map> target = level_before();
	std::string before = stream_of(target);
	// Starts after the target and its snapshot are made, so their allocations don't count.
	LargestAllocation largest;
	ErrorCapture cap;
	EXPECT_EQ(load_memory(target, bytes), ERR_FILE_CORRUPT);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Level refused: its stream is corrupt; nothing of it is kept." }));
	if (largest.available()) {
		EXPECT_LT(largest.bytes(), (size_t)64 * 1024 * 1024);
	}
	EXPECT_EQ(stream_of(target), before);
}

TEST_F(MapHostileStreamTest, ObjectIDRecordsMakeTheWholeLevelCorrupt) {
	ASSERT_EQ(persist->save(IAPIRef(memnew(CountedStored)), "counted"), OK);
	int id = store->get_ID("counted");
	// A negative ID would turn into a huge one in the uint32_t casts below.
	ASSERT_GE(id, 0);
	counted_made = 0;
	IRef<Map> target = level_before();
	std::string before = stream_of(target);

	struct Case {
		const char *name;
		// Plain bytes do for the three readers, as these records hold an ID and no string.
		std::string value;
	} cases[] = {
		{ "loaded at once", object_id((uint32_t)id) },
		{ "object record on demand", object_on_demand_id((uint32_t)id) },
		{ "on demand", on_demand_reference((uint32_t)id) },
		{ "nested in an array", array({ object_id((uint32_t)id) }) },
	};
	for (const Case &k : cases) {
		for (int reader = 0; reader < 3; reader++) {
			bool memory = reader != 1;
			std::string bytes = level_with(k.value, memory);
			ErrorCapture cap;
			Error err = reader == 0 ? load_memory(target, bytes) : reader == 1 ? load_file(target, bytes) : load_cached(target, bytes);
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << k.name << " " << reader;
			std::vector<std::string> messages = cap.messages();
			EXPECT_NE(std::find(messages.begin(), messages.end(), "Level refused: its stream is corrupt; nothing of it is kept."), messages.end())
					<< k.name << " " << reader;
			EXPECT_EQ(counted_made, 0) << k.name << " " << reader;
			EXPECT_EQ(stream_of(target), before) << k.name << " " << reader;
		}
	}
	// The record itself is sound: a stored stream of the engine's own loads
	// it.
	{
		std::string record = object_id((uint32_t)id);
		DeserializerBuffer in((const unsigned char *)record.data(), (int)record.size());
		Variant v;
		ASSERT_EQ(v.deserialize(&in), OK);
		EXPECT_FALSE(v.get_IOBJ().is_null());
		// The ID record leads to one factory call, so the zero counts above come from the refusal
		// and not from a broken record.
		EXPECT_EQ(counted_made, 1);
	}
}
