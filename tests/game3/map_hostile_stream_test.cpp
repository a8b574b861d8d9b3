#include "level_content_test_support.h"

#include <algorithm>

#include "drivers/libc/tcp_client_posix.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/map_server.h"
#include "main/main.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// A string in the level file's form, or in the in-memory form (count + 1,
// the bytes, a zero).
std::string str(const std::string &p_text, bool p_memory) {
	uint32_t n = (uint32_t)p_text.size() + (p_memory ? 1 : 0);
	std::string out;
	for (int i = 0; i < 4; i++) {
		out.push_back((char)(n >> (8 * i)));
	}
	out += p_text;
	if (p_memory) {
		out.push_back(0);
	}
	return out;
}

// An inline object record of p_type with no parameters and no properties.
std::string inline_record(const std::string &p_type, bool p_memory) {
	return std::string("\x64\x02", 2) + str(p_type, p_memory) + str("", p_memory) + str(p_type, p_memory) + str("", p_memory);
}

// A level stream: a name, then p_value under the name "extra".
std::string level_with(const std::string &p_value, bool p_memory) {
	return str("Quillmere::Map", p_memory) + str("name", p_memory) + "\x04" + str("Changed", p_memory) + str("extra", p_memory) + p_value +
			str("", p_memory);
}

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

// A record naming the stored object p_id: marker 1 loads it at once,
// marker 3 and the on-demand kind (0x65) hold it to be loaded later.
std::string id_record(unsigned char p_kind, unsigned char p_marker, int p_id) {
	std::string out;
	out.push_back((char)p_kind);
	out.push_back((char)p_marker);
	for (int i = 0; i < 4; i++) {
		out.push_back((char)(p_id >> (8 * i)));
	}
	return out;
}

class MapHostileStreamTest : public LevelContentTest {
protected:
	IRef<GlobalVars> settings;

	void SetUp() override {
		LevelContentTest::SetUp();
		TcpClientPosix::set_as_default();
		persist->register_type("Counted", counted_factory, false, IAPI::MethodInfo(), "");
		counted_made = 0;
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(res->dir.str().c_str())));
		std::filesystem::create_directories(res->dir / "local");
	}
	void TearDown() override {
		settings = IRef<GlobalVars>();
		LevelContentTest::TearDown();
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
		std::string (*value)(bool);
	} cases[] = {
		{ "a registered type", [](bool m) { return inline_record("Counted", m); } },
		{ "an unknown type", [](bool m) { return inline_record("NoSuchType", m); } },
		{ "nested in an array", [](bool m) { return std::string("\x18\x01\x00\x00\x00", 5) + inline_record("Counted", m); } },
		{ "after a plain value in an array", [](bool m) {
			 return std::string("\x18\x02\x00\x00\x00\x04", 6) + str("v", m) + inline_record("Counted", m);
		 } },
	};
	for (const Case &k : cases) {
		for (int reader = 0; reader < 3; reader++) {
			bool memory = reader != 1;
			std::string bytes = level_with(k.value(memory), memory);
			ErrorCapture cap;
			Error err = reader == 0 ? load_memory(target, bytes) : reader == 1 ? load_file(target, bytes) : load_cached(target, bytes);
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << k.name << " " << reader;
			std::vector<std::string> messages = cap.messages();
			EXPECT_NE(std::find(messages.begin(), messages.end(), "Corrupt level stream: nothing loaded."), messages.end())
					<< k.name << " " << reader;
			EXPECT_EQ(counted_made, 0) << k.name << " " << reader;
			EXPECT_EQ(stream_of(target), before) << k.name << " " << reader;
		}
	}

	// The same stream without the object loads.
	for (bool memory : { true, false }) {
		IRef<Map> other = level_before();
		std::string bytes = level_with(std::string("\x02\x05\x00\x00\x00", 5), memory);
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
	ASSERT_EQ(bytes.size(), 4206u);
	IRef<Map> target = level_before();
	std::string before = stream_of(target);
	LargestAllocation largest;
	ErrorCapture cap;
	EXPECT_EQ(load_memory(target, bytes), ERR_FILE_CORRUPT);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Corrupt level stream: nothing loaded." }));
	if (largest.available()) {
		EXPECT_LT(largest.bytes(), (size_t)64 * 1024 * 1024);
	}
	EXPECT_EQ(stream_of(target), before);
}

TEST_F(MapHostileStreamTest, ObjectIDRecordsMakeTheWholeLevelCorrupt) {
	ASSERT_EQ(persist->save(IAPIRef(memnew(CountedStored)), "counted"), OK);
	int id = store->get_ID("counted");
	ASSERT_GE(id, 0);
	counted_made = 0;
	IRef<Map> target = level_before();
	std::string before = stream_of(target);

	struct Case {
		const char *name;
		std::string value;
	} cases[] = {
		{ "loaded at once", id_record(0x64, 0x01, id) },
		{ "object record on demand", id_record(0x64, 0x03, id) },
		{ "on demand", id_record(0x65, 0x01, id) },
		{ "nested in an array", std::string("\x18\x01\x00\x00\x00", 5) + id_record(0x64, 0x01, id) },
	};
	for (const Case &k : cases) {
		for (int reader = 0; reader < 3; reader++) {
			bool memory = reader != 1;
			std::string bytes = level_with(k.value, memory);
			ErrorCapture cap;
			Error err = reader == 0 ? load_memory(target, bytes) : reader == 1 ? load_file(target, bytes) : load_cached(target, bytes);
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << k.name << " " << reader;
			std::vector<std::string> messages = cap.messages();
			EXPECT_NE(std::find(messages.begin(), messages.end(), "Corrupt level stream: nothing loaded."), messages.end())
					<< k.name << " " << reader;
			EXPECT_EQ(counted_made, 0) << k.name << " " << reader;
			EXPECT_EQ(stream_of(target), before) << k.name << " " << reader;
		}
	}
	// The record itself is sound: a stored stream of the engine's own loads
	// it.
	{
		std::string record = id_record(0x64, 0x01, id);
		DeserializerBuffer in((const unsigned char *)record.data(), (int)record.size());
		Variant v;
		ASSERT_EQ(v.deserialize(&in), OK);
		EXPECT_FALSE(v.get_IOBJ().is_null());
		EXPECT_EQ(counted_made, 1);
	}
}
