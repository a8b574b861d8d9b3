#ifndef TESTS_GAME3_LEVEL_CONTENT_TEST_SUPPORT_H
#define TESTS_GAME3_LEVEL_CONTENT_TEST_SUPPORT_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/tcp_client_posix.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "game3/map_item_scene.h"
#include "game3/map_server.h"
#include "game3_test_support.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

namespace game3_test {

// A content pack as the object database stores it: its themes and items are
// the scenes stored under its own path ("<path>/f<n>", "<path>/i<n>"), and
// an item n is worth 10 + n points.
class TestPack : public IAPI {
public:
	String prefix;
	int floor_count = 1;
	int load_calls = 0;

	String get_type() const override { return "TestPack"; }
	bool is_type(String p_type) const override { return p_type == "TestPack" || IAPI::is_type(p_type); }

	void set(String p_path, const Variant &p_value) override {
		if (p_path == "prefix") {
			prefix = p_value.get_string();
		} else if (p_path == "floor_count") {
			floor_count = p_value.get_int();
		}
	}
	Variant get(String p_path) const override {
		if (p_path == "prefix") {
			return Variant(prefix);
		}
		if (p_path == "floor_count") {
			return Variant(floor_count);
		}
		std::string path = str(p_path);
		if (path.rfind("floors/", 0) == 0) {
			int n = atoi(path.c_str() + 7);
			IAPI_DB *db = IAPI_Persist::get_singleton()->get_db();
			int id = db->get_ID(prefix + "/f" + String::num(n));
			return id < 0 ? Variant() : Variant(IAPI_Persist::get_singleton()->load(id));
		}
		if (path.rfind("items/", 0) == 0) {
			return Variant(10 + atoi(path.c_str() + 6));
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		p_list->push_back(PropertyInfo(Variant::STRING, "prefix"));
		p_list->push_back(PropertyInfo(Variant::INT, "floor_count"));
	}
	Variant call(String p_method, const List<Variant> &p_args) override {
		std::string arg = p_args.size() ? str(p_args.begin()->get().get_string()) : "";
		std::string own = str(prefix);
		if (p_method == "load_map_data") {
			load_calls++;
			Quillmere::MapData *data = Quillmere::MapData::get_singleton();
			data->add_content_pack(IRef<IAPI>(this));
			for (int i = 0; i < floor_count; i++) {
				Quillmere::FloorThemeModel model;
				model.content_pack = data->get_content_pack_count() - 1;
				model.floor_index = i;
				data->add_floor(model);
			}
			return Variant();
		}
		if (p_method == "get_floor_index" && arg.rfind(own + "/f", 0) == 0) {
			return Variant(atoi(arg.c_str() + own.size() + 2));
		}
		if (p_method == "get_item_index") {
			return Variant(arg.rfind(own + "/i", 0) == 0 ? atoi(arg.c_str() + own.size() + 2) : -1);
		}
		return Variant();
	}
};

// An item scene that offers editable values.
class EditableItem : public Quillmere::MapItemScene {
public:
	int speed = 0;
	std::string colour;
	void on_set(const String &p_path, const Variant &p_value) {
		if (p_path == "speed") {
			speed = p_value.get_int();
		} else if (p_path == "colour") {
			colour = str(p_value.get_string());
		}
	}
	void on_get(const String &p_path, Variant &r_value) {
		if (p_path == "editable_values") {
			Variant names(Variant::STRING_ARRAY, 2);
			names.array_set_string(0, "speed");
			names.array_set_string(1, "colour");
			r_value = names;
		} else if (p_path == "speed") {
			r_value = Variant(speed);
		} else if (p_path == "colour") {
			r_value = Variant(String::utf8(colour.c_str()));
		}
	}
	EditableItem() {
		set_signal.connect(this, &EditableItem::on_set);
		get_signal.connect(this, &EditableItem::on_get);
	}
};

// The SQLite store, answering paths the way levels name them in the worked
// example ("packs/a" rather than "/packs/a"); lookups accept both.
class ExamplePathStore : public IAPI_DB_SQL {
public:
	String get_path(int p_id) override {
		String p = IAPI_DB_SQL::get_path(p_id);
		return (p.length() > 0 && p[0] == '/') ? p.substr(1, p.length() - 1) : p;
	}
	explicit ExamplePathStore(SQL_Client *p_client) :
			IAPI_DB_SQL(p_client) {}
};

inline std::string read_bytes(const std::string &p_file) {
	std::ifstream in(p_file, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's readers of a level from outside.
enum LevelReader {
	READ_DOWNLOAD, // as MapServer::load_map_response reads a reply
	READ_FILE,
	READ_CACHE,
	READ_DATABASE,
	READER_COUNT
};
const char *const reader_names[] = { "download", "file", "cache", "database" };

// A level world: a resource directory, a catalogue, a scene tree with an
// item parent and an SQLite object database holding the pack "packs/a"
// (two themes, scenes "packs/a/f0", "packs/a/f1"), its item scenes
// "packs/a/i0" and "packs/a/i1" and the skybox "sky/1".
class LevelContentTest : public Game3Test {
protected:
	std::unique_ptr<ResourceDir> res;
	std::unique_ptr<Quillmere::MapData> data;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> tree;
	IRef<Node> parent;
	SQL_Client_SQLite *client = nullptr;
	ExamplePathStore *store = nullptr;
	std::string db_file;
	DirAccess *(*saved_dir)() = nullptr;

	// An object no record can be found for (the records ran out) is
	// deleted here, not left behind.
	template <class T>
	static IAPIRef make_held(const String &, const Table<String, Variant> &) {
		T *raw = memnew(T);
		IAPIRef held(raw);
		if (held.is_null()) {
			memdelete(raw);
		}
		return held;
	}
	static IAPIRef make_pack(const String &p_type, const Table<String, Variant> &p_params) { return make_held<TestPack>(p_type, p_params); }
	static IAPIRef make_scene(const String &p_type, const Table<String, Variant> &p_params) { return make_held<SceneNode>(p_type, p_params); }
	static IAPIRef make_item(const String &p_type, const Table<String, Variant> &p_params) {
		return make_held<Quillmere::MapItemScene>(p_type, p_params);
	}

	void SetUp() override {
		Game3Test::SetUp();
		res.reset(new ResourceDir);
		saved_dir = DirAccess::instance_func;
		DirAccessDirent::set_as_default();
		db_file = res->dir / "objects.db";
		std::string schema = "sqlite3 -batch '" + db_file +
				"' 'CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);"
				"CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);'";
		ASSERT_EQ(system(schema.c_str()), 0);
		client = memnew(SQL_Client_SQLite(String::utf8(db_file.c_str())));
		store = memnew(ExamplePathStore(client));
		persist->set_db(store);
		persist->register_type("TestPack", make_pack, false, IAPI::MethodInfo(), "");
		persist->register_type("SceneNode", make_scene, false, IAPI::MethodInfo(), "");
		persist->register_type("Quillmere::MapItemScene", make_item, false, IAPI::MethodInfo(), "");
		data.reset(new Quillmere::MapData);
		loop = memnew(SceneMainLoop);
		tree = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(tree);
		parent = IRef<Node>(memnew(DummyNode));
		tree->add_child(parent);

		IRef<TestPack> pack(memnew(TestPack));
		pack->prefix = "packs/a";
		pack->floor_count = 2;
		ASSERT_EQ(persist->save(IAPIRef(pack), "packs/a"), OK);
		for (const char *p : { "packs/a/f0", "packs/a/f1", "sky/1" }) {
			ASSERT_EQ(persist->save(IAPIRef(memnew(SceneNode)), p), OK);
		}
		for (const char *p : { "packs/a/i0", "packs/a/i1" }) {
			ASSERT_EQ(persist->save(IAPIRef(memnew(Quillmere::MapItemScene)), p), OK);
		}
	}
	void TearDown() override {
		parent = IRef<Node>();
		tree = IRef<SceneNode>();
		if (loop) {
			memdelete(loop);
		}
		data.reset();
		if (persist) {
			persist->set_db(nullptr);
		}
		if (store) {
			memdelete(store);
		}
		if (client) {
			memdelete(client);
		}
		res.reset();
		DirAccess::instance_func = saved_dir;
		Game3Test::TearDown();
	}

	// The pack, loaded and registered with the catalogue.
	IRef<IAPI> pack() {
		IRef<IAPI> p = persist->load(store->get_ID("packs/a"));
		if (!p.is_null() && data->get_pack_index(p) == -1) {
			p->call("load_map_data", List<Variant>());
		}
		return p;
	}

	IRef<Quillmere::MapItemScene> item_scene(const char *p_path, Quillmere::MapItemScene *p_into = nullptr) {
		IRef<IAPI> into(p_into ? p_into : memnew(Quillmere::MapItemScene));
		return IRef<Quillmere::MapItemScene>(persist->load(store->get_ID(p_path), into));
	}

	IRef<Quillmere::Map> fresh_level(int p_floors = 1, int p_cols = 2, int p_rows = 2) {
		IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, p_floors, p_cols, p_rows)));
		map->set_item_parent(parent);
		return map;
	}

	// The worked example: two cells of theme packs/a/f0 in row 0, one item.
	IRef<Quillmere::Map> demo_level() {
		IRef<IAPI> p = pack();
		int theme = data->get_pack_index(p);
		IRef<Quillmere::Map> map = fresh_level();
		map->set_map_data(data.get());
		Quillmere::Cell a = block(theme, 1, 0);
		Quillmere::Cell b = block(theme, 3, 5);
		map->set_cell(0, 0, 0, &a);
		map->set_cell(0, 1, 0, &b);
		Quillmere::Item it;
		it.node = item_scene("packs/a/i0");
		it.orientation = 3;
		it.content_pack = p;
		it.points = 10;
		map->add_item(0, 1, 1, it);
		map->set("name", Variant(String("Demo")));
		map->set_skybox(IRef<SceneNode>(persist->load(store->get_ID("sky/1"))));
		return map;
	}

	std::string file_path(const char *p_name) { return res->dir / p_name; }

	// Reads a level stream into p_map through p_reader, as the game does:
	// p_memory in the in-memory string form (a download, the cache, the
	// object database), p_file in the level file's. The cache's reader
	// needs "path/resources" set to the resource directory, its "local"
	// folder made and a default TCP client.
	int next_row = 900;
	Error read_through(LevelReader p_reader, IRef<Quillmere::Map> p_map, const std::string &p_memory, const std::string &p_file) {
		switch (p_reader) {
			case READ_DOWNLOAD: {
				DeserializerBuffer in((const unsigned char *)p_memory.data(), (int)p_memory.size());
				return p_map->load_stream(&in, true);
			}
			case READ_FILE: {
				std::string f = file_path("in.level");
				{
					std::ofstream out(f, std::ios::binary | std::ios::trunc);
					out << p_file;
				}
				return p_map->load_from_file(String::utf8(f.c_str()));
			}
			case READ_CACHE: {
				Quillmere::MapServer server("127.0.0.1");
				DVector<Uint8> array;
				if (array.resize((int)p_memory.size()) != OK) {
					return ERR_OUT_OF_MEMORY;
				}
				{
					DVectorWrite<Uint8> w(array);
					for (size_t i = 0; i < p_memory.size(); i++) {
						w.ptr()[i] = (Uint8)p_memory[i];
					}
				}
				Variant map_bytes;
				map_bytes.set_byte_array(array);
				Table<String, Variant> entry;
				entry.set("map", map_bytes);
				entry.set("id", Variant(12));
				{
					// Saving a new cache file reports the old file it has not.
					ErrorCapture quiet;
					if (server.store_local_map(entry) != OK) {
						return FAILED;
					}
				}
				return server.load_local_map(12, p_map);
			}
			default: {
				// A stored level row, as the object database holds it. The
				// bytes are bound rather than spelled out as a literal: a
				// level near its bounds is megabytes, and its hex text cost
				// more than the read under test.
				int id = next_row++;
				String head = String("INSERT INTO objects (id, path, type, creation_params, data) VALUES (") + String::num(id) +
						", 'levels/l" + String::num(id) + "', 'Quillmere::Map', X'', ";
				if (client->transaction_begin() != OK) {
					return FAILED;
				}
				Error stored = client->query_blob(head, (const Uint8 *)p_memory.data(), (int)p_memory.size(), ");");
				if (stored != OK) {
					client->transaction_cancel();
					return FAILED;
				}
				if (client->transaction_end() != OK) {
					return FAILED;
				}
				return store->load(IRef<IAPI>(p_map), id);
			}
		}
	}

	// What a refused read leaves once it began to apply its level, whatever
	// refused it: nothing of its own but the item parent.
	static void expect_let_go(IRef<Quillmere::Map> p_map, const std::string &p_what) {
		EXPECT_EQ(p_map->get_floor_count(), 0) << p_what;
		EXPECT_TRUE(p_map->get_item_map()->empty()) << p_what;
		EXPECT_EQ(p_map->get_bundles()->size(), 0) << p_what;
		for (const char *index : { "cp_index", "floor_cp_index", "item_cp_index" }) {
			EXPECT_EQ(p_map->get(index).size(), 0) << p_what << " " << index;
		}
		EXPECT_TRUE(p_map->get_skybox().is_null()) << p_what;
		EXPECT_EQ(p_map->get("name").get_string().length(), 0) << p_what;
	}

	// The level's stream as its file holds it.
	std::string stream_of(IRef<Quillmere::Map> p_map) {
		std::string f = file_path("probe.level");
		if (p_map->serialize_to_file(String::utf8(f.c_str())) != OK) {
			return "";
		}
		return read_bytes(f);
	}
};

// Level content with the settings the level cache and the level server's
// client read: the resources path (its "local" folder made) and the TCP
// driver, as scripts that make their own MapServer need.
class LevelCacheTest : public LevelContentTest {
protected:
	IRef<GlobalVars> settings;

	void SetUp() override {
		LevelContentTest::SetUp();
		TcpClientPosix::set_as_default();
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(res->dir.str().c_str())));
		std::filesystem::create_directories(res->dir / "local");
	}
	void TearDown() override {
		settings = IRef<GlobalVars>();
		LevelContentTest::TearDown();
	}
};

} // namespace game3_test

#endif
