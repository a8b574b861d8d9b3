// Writes the fuzz targets' seed inputs with the engine's own writers:
//
//   fuzz_make_seeds <output directory>
//
// Every target gets a folder <output>/<target>/ of inputs made the way the
// engine makes the data that reader reads: values and objects written by
// the serializers, objects saved by both stores, a configuration file
// written by ConfigFile, and hand-made replies and table scripts for the
// readers whose data comes from elsewhere. PNG and WAV seeds come from
// make_media_seeds.sh (convert and sox).

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "fileio/config_file.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/png_mem_compress.h"
#include "fileio/iapi_db_file.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "fileio/sql_client_sqlite.h"
#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "game3/variant_file.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"
#include "support/level_stream_writer.h"
#include "types/iapi/iapi_persist.h"
#include "types/iapi/iobj_on_demand.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::string out_dir;

std::string folder(const std::string &p_target) {
	std::string dir = out_dir + "/" + p_target;
	mkdir(dir.c_str(), 0755);
	return dir;
}

void put(const std::string &p_target, const std::string &p_name, const Bytes &p_bytes) {
	std::string path = folder(p_target) + "/" + p_name;
	if (!fuzz_write_file(path, p_bytes.data(), p_bytes.size())) {
		fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
		exit(1);
	}
}

void put_text(const std::string &p_target, const std::string &p_name, const std::string &p_text) {
	put(p_target, p_name, Bytes(p_text.begin(), p_text.end()));
}

Bytes bytes_of(const DVector<Uint8> &p_array) {
	Bytes b;
	DVectorRead<Uint8> guard(p_array);
	const Uint8 *r = guard.ptr();
	for (int i = 0; i < guard.size(); i++) {
		b.push_back(r[i]);
	}
	return b;
}

// The creation parameters and data of stored row p_id, as the object
// database holds them.
void stored_columns(SQL_Client_SQLite *p_client, int p_id, Bytes &r_creation, Bytes &r_data) {
	p_client->query("SELECT creation_params, data FROM objects WHERE id = " + String::num(p_id) + ";");
	if (!p_client->cursor_is_at_end()) {
		Variant c, d;
		p_client->cursor_get_column(0, c);
		p_client->cursor_get_column(1, d);
		r_creation = bytes_of(c.get_byte_array());
		r_data = bytes_of(d.get_byte_array());
	}
	p_client->cursor_close();
}

Bytes read_file(const std::string &p_path) {
	Bytes b;
	FILE *f = fopen(p_path.c_str(), "rb");
	if (!f) {
		return b;
	}
	int c;
	while ((c = fgetc(f)) != EOF) {
		b.push_back((uint8_t)c);
	}
	fclose(f);
	return b;
}

template <class F>
Bytes memory_written(F p_write) {
	SerializerArray s;
	p_write(&s);
	return bytes_of(s.get_array());
}

// What the file writer gives, through a file of the scratch directory.
template <class F>
Bytes file_written(F p_write) {
	std::string path = fuzz_scratch_dir() + "/seed.bin";
	FileAccess *f = FileAccess::create();
	f->open(String::utf8(path.c_str()), FileAccess::WRITE);
	{
		Serializer_File s(f);
		p_write(&s);
	}
	f->close();
	memdelete(f);
	return read_file(path);
}

Variant varray(std::initializer_list<Variant> p_values) {
	DVector<Variant> a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	Variant v;
	v.set_variant_array(a);
	return v;
}

IRef<FuzzThing> thing(int p_size, const char *p_name) {
	IRef<FuzzThing> t(memnew(FuzzThing));
	t->size = p_size;
	t->name = p_name;
	return t;
}

// Values of every kind, with objects inline and by ID (IDs 1..3 are the
// memory store's objects).
std::vector<std::pair<std::string, Variant> > sample_values() {
	std::vector<std::pair<std::string, Variant> > v;
	v.push_back({ "nil", Variant() });
	v.push_back({ "bool", Variant(true) });
	v.push_back({ "int", Variant(-7) });
	v.push_back({ "real", Variant(2.5) });
	v.push_back({ "string", Variant(String::utf8("caf\xc3\xa9")) });
	DVector<int> ints;
	ints.push_back(1);
	ints.push_back(-2);
	Variant vi;
	vi.set_int_array(ints);
	v.push_back({ "int_array", vi });
	DVector<double> reals;
	reals.push_back(0.5);
	Variant vr;
	vr.set_real_array(reals);
	v.push_back({ "real_array", vr });
	DVector<String> strings;
	strings.push_back("a");
	strings.push_back("");
	Variant vs;
	vs.set_string_array(strings);
	v.push_back({ "string_array", vs });
	DVector<Uint8> bytes;
	bytes.push_back(0);
	bytes.push_back(255);
	Variant vb;
	vb.set_byte_array(bytes);
	v.push_back({ "byte_array", vb });
	v.push_back({ "variant_array", varray({ Variant(1), varray({ Variant("x"), Variant() }) }) });
	v.push_back({ "vector3", Variant(Vector3(1, 2, 3)) });
	v.push_back({ "matrix4", Variant(Matrix4()) });
	Plane plane;
	plane.normal = Vector3(0, 1, 0);
	plane.d = 2;
	v.push_back({ "plane", Variant(plane) });
	v.push_back({ "rect3", Variant(Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1))) });
	v.push_back({ "quat", Variant(Quat()) });
	v.push_back({ "color", Variant(Color(1, 2, 3, 4)) });
	DVector<Uint8> px;
	for (int i = 0; i < 12; i++) {
		px.push_back((Uint8)(i * 20));
	}
	v.push_back({ "image", Variant(Image(2, 2, Image::FORMAT_RGB, px)) });
	v.push_back({ "empty_image", Variant(Image()) });
	v.push_back({ "null_object", Variant(IObjRef()) });
	IRef<FuzzThing> inner = thing(4, "inner");
	IRef<FuzzThing> outer = thing(5, "outer");
	outer->ref = Variant(IObjRef(inner));
	outer->items = varray({ Variant(IObjRef(thing(6, "item"))), Variant(3) });
	v.push_back({ "inline_object", Variant(IObjRef(outer)) });
	v.push_back({ "on_demand", Variant(IObjOnDemand(2)) });
	return v;
}

// A stored object referred to by ID: the memory form of a reference.
Bytes object_by_id(uint32_t p_id) {
	return memory_written([&](Serializer *s) {
		s->add_uint8(Variant::IOBJ);
		s->add_uint8(1);
		s->add_uint32(p_id);
	});
}

void variant_seeds() {
	for (const auto &v : sample_values()) {
		put("variant_memory", v.first, memory_written([&](Serializer *s) { s->add_variant(v.second); }));
		put("variant_file", v.first, file_written([&](Serializer *s) { s->add_variant(v.second); }));
	}
	for (uint32_t id = 1; id <= 3; id++) {
		put("variant_memory", "stored_" + std::to_string(id), object_by_id(id));
		put("variant_file", "stored_" + std::to_string(id), object_by_id(id));
	}
	// Every sample value in one variant file, as a script saves it.
	{
		VariantFile vf;
		for (const auto &v : sample_values()) {
			vf.set(String::utf8(v.first.c_str()), v.second);
		}
		std::string file = fuzz_scratch_dir() + "/values.vf";
		vf.save(String::utf8(file.c_str()));
		put("variant_file_load", "all_values", read_file(file));
	}
	// The walk against the read: every sample value after the other in
	// each form, without a budget and within a small one (its first byte).
	Bytes file_form, memory_form;
	for (const auto &v : sample_values()) {
		Bytes f = file_written([&](Serializer *s) { s->add_variant(v.second); });
		Bytes m = memory_written([&](Serializer *s) { s->add_variant(v.second); });
		file_form.insert(file_form.end(), f.begin(), f.end());
		memory_form.insert(memory_form.end(), m.begin(), m.end());
	}
	for (uint8_t settings : { 0, 1, 6, 7 }) {
		Bytes b(1, settings);
		const Bytes &records = (settings & 1) ? memory_form : file_form;
		b.insert(b.end(), records.begin(), records.end());
		put("variant_walk", "all_values_" + std::to_string(settings), b);
	}
}

void property_stream_seeds() {
	IRef<FuzzThing> plain = thing(3, "plain");
	IRef<FuzzThing> nested = thing(4, "nested");
	nested->ref = Variant(IObjRef(thing(5, "inner")));
	IRef<FuzzThing> deps = thing(6, "dependencies");
	deps->items = varray({ Variant(IObjOnDemand(1)), Variant(IObjOnDemand(2)) });
	const std::pair<const char *, IRef<FuzzThing> > things[] = { { "plain", plain }, { "nested", nested }, { "dependencies", deps } };
	for (const auto &t : things) {
		Bytes b = memory_written([&](Serializer *s) {
			t.second->serialize_creation_params(s);
			t.second->serialize(s);
		});
		put("property_stream", t.first, b);
	}
	// A property referring to a stored object by ID, after the parameters.
	Bytes by_id = memory_written([&](Serializer *s) {
		s->add_string("size");
		s->add_variant(Variant(1));
		s->add_string("");
		s->add_string("FuzzThing");
		s->add_string("ref");
	});
	Bytes ref = object_by_id(2);
	by_id.insert(by_id.end(), ref.begin(), ref.end());
	Bytes end = memory_written([&](Serializer *s) { s->add_string(""); });
	by_id.insert(by_id.end(), end.begin(), end.end());
	put("property_stream", "stored_reference", by_id);
}

void deserializer_seeds() {
	// One operation of each kind, with the operand its reader wants.
	auto ops = [](Serializer *s) {
		s->add_uint8(0);
		s->add_int8(-1);
		s->add_uint8(2);
		s->add_uint8(3);
		s->add_uint8(1);
		s->add_uint8(2);
		s->add_uint8(3);
		s->add_uint8(5);
		s->add_uint8(2);
		s->add_uint16(1);
		s->add_uint16(2);
		s->add_uint8(8);
		s->add_uint8(1);
		s->add_uint32(7);
		s->add_uint8(11);
		s->add_uint8(1);
		s->add_uint64(9);
		s->add_uint8(13);
		s->add_uint8(1);
		s->add_float(0.5f);
		s->add_uint8(15);
		s->add_uint8(1);
		s->add_double(0.25);
		s->add_uint8(16);
		s->add_string("text");
		s->add_uint8(17);
		s->add_variant(varray({ Variant(1), Variant("two") }));
		s->add_uint8(18);
		s->add_vector3(Vector3(1, 2, 3));
		s->add_uint8(23);
		s->add_color(Color(1, 2, 3, 4));
	};
	for (int kind = 0; kind < 3; kind++) {
		Bytes b = { (uint8_t)kind };
		Bytes body = kind == 0 ? memory_written(ops) : file_written(ops);
		b.insert(b.end(), body.begin(), body.end());
		put("deserializers", std::string("ops_") + (kind == 0 ? "buffer" : kind == 1 ? "memory_file" : "file"), b);
	}
}

// Writes a fixed content when the configuration file asks.
class ConfigWriter : public SignalTarget {
public:
	ConfigFile *config = nullptr;

	void write() {
		config->add_entry("width", "640", "window width");
		config->add_entry("title", "\"a; b\"");
		config->set_section("audio");
		config->add_entry("volume", "0.5");
		config->set_section("paths");
		config->add_entry("data", "res://data");
	}
};

void config_seeds() {
	std::string path = fuzz_scratch_dir() + "/seed.cfg";
	FileAccess *f = FileAccess::create();
	{
		ConfigFile config(f);
		ConfigWriter writer;
		writer.config = &config;
		config.write_entry_signal.connect(&writer, &ConfigWriter::write);
		config.set_path(String::utf8(path.c_str()));
		config.save();
	}
	memdelete(f);
	put("config_file", "written", read_file(path));
	put_text("config_file", "crlf", "[a]\r\nk = v ; note\r\n\r\n[b]\r\nx=\"quoted ; text\"\r\n");
	put_text("config_file", "no_final_newline", "key=value\n[s]\nother = 1");
}

void scrambled_seeds() {
	// Two reads of each kind, a seek, a long buffer over the content.
	Bytes b = { 9 };
	const uint8_t ops[9] = { 0, 1, 2, 3, 4, 5, 4, 6, 0 };
	const uint32_t args[9] = { 0, 0, 0, 0, 40, 3, 300, 0, 0 };
	for (int i = 0; i < 9; i++) {
		b.push_back(ops[i]);
		for (int k = 0; k < 4; k++) {
			b.push_back((uint8_t)(args[i] >> (8 * k)));
		}
	}
	for (int i = 0; i < 256; i++) {
		b.push_back((uint8_t)(i * 7));
	}
	put("scrambled_file", "mixed_reads", b);
}

// Saves a few objects to a new file store and keeps each file, as the
// target takes it: de-scrambled.
void file_store_seeds() {
	std::string dir = fuzz_scratch_dir() + "/seed_store";
	mkdir(dir.c_str(), 0700);
	IAPI_DB_File *store = memnew(IAPI_DB_File(String::utf8(dir.c_str())));
	IAPI_Persist *persist = fuzz_setup_persist(store);
	IRef<FuzzThing> first = thing(1, "first");
	persist->save(first, "/first");
	IRef<FuzzThing> second = thing(2, "second");
	second->ref = Variant(IObjRef(first));
	second->items = varray({ Variant(IObjRef(thing(3, "inline"))), Variant(7) });
	persist->save(second, "/second");
	// An object that refers to itself: saved once to get its ID, then again
	// with the reference (written by ID).
	IRef<FuzzThing> self = thing(3, "self");
	persist->save(self, "/self");
	self->ref = Variant(IObjRef(self));
	persist->save(self, "/self");
	self->ref = Variant();
	const IRef<FuzzThing> saved[3] = { first, second, self };
	const char *names[3] = { "first", "second_with_refs", "self" };
	for (int i = 0; i < 3; i++) {
		Bytes b = read_file(dir + "/" + std::to_string(saved[i]->get_ID()));
		for (size_t k = 0; k < b.size(); k++) {
			b[k] = FileAccess::unencrypt(b[k], (Uint32)k);
		}
		put("file_store", names[i], b);
	}
	persist->set_db(nullptr);
	memdelete(store);
}

void put32(Bytes &r_out, uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		r_out.push_back((uint8_t)(p_value >> (8 * i)));
	}
}

// Saves objects to a new SQL store and turns each row into the target's
// input: its dependency rows, the type, and both blobs.
void sql_store_seeds() {
	std::string file = fuzz_scratch_dir() + "/seed.db";
	SQL_Client_SQLite *client = memnew(SQL_Client_SQLite(String::utf8(file.c_str())));
	client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);");
	client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);");
	IAPI_DB_SQL *store = memnew(IAPI_DB_SQL(client));
	IAPI_Persist *persist = fuzz_setup_persist(store);
	IRef<FuzzThing> first = thing(1, "first");
	persist->save(first, "/first");
	IRef<FuzzThing> second = thing(2, "second");
	second->ref = Variant(IObjRef(first));
	second->items = varray({ Variant(IObjRef(thing(3, "inline"))) });
	persist->save(second, "/second");
	const IRef<FuzzThing> saved[2] = { first, second };
	const char *names[2] = { "first", "second_with_dependency" };
	for (int i = 0; i < 2; i++) {
		int id = saved[i]->get_ID();
		std::vector<int> deps;
		client->query("SELECT depends_id FROM dependencies WHERE id = " + String::num(id) + ";");
		while (!client->cursor_is_at_end()) {
			Variant v;
			client->cursor_get_column(0, v);
			deps.push_back(v.get_int());
			client->cursor_next();
		}
		client->cursor_close();
		Bytes creation, data;
		stored_columns(client, id, creation, data);
		Bytes b = { (uint8_t)deps.size() };
		for (int dep : deps) {
			b.push_back(0);
			put32(b, (uint32_t)dep);
		}
		b.push_back(0); // "FuzzThing"
		b.push_back(0); // blob
		b.push_back(0); // blob
		put32(b, (uint32_t)creation.size());
		b.insert(b.end(), creation.begin(), creation.end());
		b.insert(b.end(), data.begin(), data.end());
		put("sql_store", names[i], b);
	}
	persist->set_db(nullptr);
	memdelete(store);
	memdelete(client);
}

void http_seeds() {
	const std::pair<const char *, std::string> replies[] = {
		{ "ok_length", std::string("\x00", 1) + "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello" },
		{ "partial_range", std::string("\x01", 1) + "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-104/1000\r\nContent-Length: 5\r\n\r\nhello" },
		{ "no_length", std::string("\x00", 1) + "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody until close" },
		{ "not_found", std::string("\x00", 1) + "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" },
		{ "lf_only", std::string("\x00", 1) + "HTTP/1.1 200 OK\nContent-Length: 2\n\r\n\r\nok" },
	};
	for (const auto &r : replies) {
		put_text("http_response", r.first, r.second);
	}
}

void lua_seeds() {
	// new table; pool[1][1] = pool[2]; pool[2][1] = 1.5; pool[2][2] = "ab";
	// pool[1][2] = true
	put("lua_table", "nested", { 0, 5, 0, 0, 1, 1, 1, 0, 24, 0, 0, 2, 1, 1, 2, 'a', 'b', 3, 0, 1, 1 });
	// pool[1][1] = pool[1]: a table that contains itself.
	put("lua_table", "cycle", { 5, 0, 0, 0 });
	// pool[2] shared twice by pool[1].
	put("lua_table", "shared", { 0, 1, 1, 0, 0, 0, 0, 5, 0, 0, 1, 5, 0, 1, 1 });
}

// Animations and a set as the object stream writes them inline: keys of
// every kind, a track switched off, value keys, blend times with wildcards.
void animation_stream_seeds() {
	IRef<Animation> walk(memnew(Animation));
	walk->add_track("Body");
	walk->add_track("Rig:spine");
	walk->add_track("Lamp:color");
	walk->set_length(1.5f);
	walk->set_loop(true);
	walk->add_location_key(0, 0.0f, Vector3(0, 0, 0));
	walk->add_location_key(0, 1.5f, Vector3(3, 0, 0));
	walk->add_rotation_key(1, 0.0f, Quat());
	walk->add_rotation_key(1, 0.75f, Quat(Vector3(0, 1, 0), 1.0f));
	walk->add_scale_key(1, 0.5f, Vector3(1, 2, 1));
	walk->add_value_key(2, 0.25f, "color", Variant("red"));
	walk->add_value_key(2, 0.25f, "color", Variant(3));
	walk->set_on(2, false);
	IRef<Animation> idle(memnew(Animation));
	IRef<AnimationSet> set(memnew(AnimationSet));
	set->add_animation("walk", walk);
	set->add_animation("idle", idle);
	set->add_blend_time("walk", "idle", 0.3f);
	set->add_blend_time("*", "walk", 0.2f);
	put("animation_stream", "walk", memory_written([&](Serializer *s) { s->add_variant(Variant(walk)); }));
	put("animation_stream", "empty", memory_written([&](Serializer *s) { s->add_variant(Variant(idle)); }));
	put("animation_stream", "set", memory_written([&](Serializer *s) { s->add_variant(Variant(set)); }));
}

// The level server's reply to a download of the level stream p_stream.
Bytes download_reply(const Bytes &p_stream) {
	std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p_stream.size()) + "\r\n\r\n";
	Bytes reply(head.begin(), head.end());
	reply.insert(reply.end(), p_stream.begin(), p_stream.end());
	return reply;
}

// A level stream as the server sends it, for every target that reads one:
// the download, the show, the read against the count, and the whole reply.
void put_served_level(const std::string &p_tag, const Bytes &p_stream) {
	for (const char *target : { "level_download", "level_show", "level_read_count" }) {
		put(target, p_tag, p_stream);
	}
	put("level_server_reply", p_tag, download_reply(p_stream));
}

// Levels as a file, as the server sends them and as the cache keeps them:
// a small named level, and one with a refused "size" of no columns.
void level_seeds() {
	for (int columns : { 3, 0 }) {
		IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 3, 4)));
		map->set("name", Variant(String("Demo")));
		map->set("description", Variant(String("two floors")));
		if (columns == 0) {
			map->set_map_size(1, 1, 1);
		}
		std::string tag = columns ? "small" : "one_cell_grid";
		std::string file = fuzz_scratch_dir() + "/seed.level";
		map->serialize_to_file(String::utf8(file.c_str()));
		put("level_file", tag, read_file(file));
		SerializerArray memory;
		map->serialize(&memory, Quillmere::Map::FILE_USAGE_FLAGS);
		Bytes stream = bytes_of(memory.get_array());
		put_served_level(tag, stream);
		VariantFile vf;
		Variant bytes;
		bytes.set_byte_array(memory.get_array());
		vf.set("map", bytes);
		vf.set("id", Variant(1));
		vf.set("name", Variant(String("Demo")));
		if (columns) {
			// What the listing and the screenshot read.
			vf.set("designer", Variant(String("someone ]]")));
			vf.set("rating", Variant(4));
			vf.set("description", Variant(String("\ntwo floors")));
			DVector<Uint8> px;
			for (int i = 0; i < 4 * 4 * 3; i++) {
				px.push_back((Uint8)(i * 5));
			}
			Variant png;
			png.set_byte_array(PNG_MemCompress::compress(Image(4, 4, Image::FORMAT_RGB, px)));
			vf.set("image", png);
		}
		std::string cache = fuzz_scratch_dir() + "/map_1";
		vf.save(String::utf8(cache.c_str()));
		vf.clear();
		put("level_cache", tag, read_file(cache));
		put("variant_file_load", tag, read_file(cache));
	}
}

// Levels at and just past each bound on what showing a level costs
// (Map::MAX_SHOW_*), for the whole-path target: made of the themes its pack
// holds (fuzz_game_themes) on the largest grid the game's check takes, and
// counted here by the engine's own count before they are written, so that
// each is at its bound exactly, or one past it, whatever the bounds are.
namespace show_seeds {

using Quillmere::Map;

const int SIDE = 255;

struct Place {
	int floor, col, row, theme;
};

class Level {
	std::vector<uint8_t> taken;

public:
	int floors;
	std::vector<Place> cells;

	bool free(int p_floor, int p_col, int p_row) const {
		if (p_floor < 0 || p_floor >= floors || p_col < 0 || p_col >= SIDE || p_row < 0 || p_row >= SIDE) {
			return true;
		}
		return !taken[((size_t)p_floor * SIDE + (size_t)p_row) * SIDE + (size_t)p_col];
	}
	bool inside(int p_floor, int p_col, int p_row) const {
		return p_floor >= 0 && p_floor < floors && p_col >= 0 && p_col < SIDE && p_row >= 0 && p_row < SIDE;
	}
	void put(int p_floor, int p_col, int p_row, int p_theme) {
		if (!inside(p_floor, p_col, p_row) || !free(p_floor, p_col, p_row)) {
			fprintf(stderr, "make_seeds: show seed cell %d/%d/%d placed twice or outside\n", p_floor, p_col, p_row);
			exit(1);
		}
		taken[((size_t)p_floor * SIDE + (size_t)p_row) * SIDE + (size_t)p_col] = 1;
		cells.push_back({ p_floor, p_col, p_row, p_theme });
	}
	// Whether the cells from (p_col, p_row) to (p_col + p_width - 1, p_row)
	// and every cell beside them are free: blocks put there touch nothing.
	bool alone(int p_floor, int p_col, int p_row, int p_width) const {
		for (int c = p_col; c < p_col + p_width; c++) {
			if (!inside(p_floor, c, p_row) || !free(p_floor - 1, c, p_row) || !free(p_floor + 1, c, p_row)) {
				return false;
			}
		}
		for (int c = p_col - 1; c <= p_col + p_width; c++) {
			for (int r = p_row - 1; r <= p_row + 1; r++) {
				if ((c == p_col - 1 || c == p_col + p_width) && r != p_row) {
					continue;
				}
				if (!free(p_floor, c, r)) {
					return false;
				}
			}
		}
		return true;
	}

	explicit Level(int p_floors) :
			taken((size_t)p_floors * SIDE * SIDE, 0), floors(p_floors) {}
};

// The first theme of the pack of that floor type.
int theme_of(int p_type) {
	const std::vector<FuzzTheme> &themes = fuzz_game_themes();
	for (size_t i = 0; i < themes.size(); i++) {
		if (themes[i].floor_type == p_type) {
			return (int)i;
		}
	}
	fprintf(stderr, "make_seeds: the pack has no theme of floor type %d\n", p_type);
	exit(1);
}

Quillmere::MapData *catalogue() {
	static Quillmere::MapData *data = nullptr;
	if (!data) {
		data = memnew(Quillmere::MapData);
		fuzz_add_game_themes(data, 0);
	}
	return data;
}

Map::ShowCost count(const Level &p_level) {
	IRef<Map> map(memnew(Map(2, 2, p_level.floors, SIDE, SIDE)));
	map->set_map_data(catalogue());
	for (const Place &p : p_level.cells) {
		Quillmere::Cell cell;
		cell.floor_theme = (uint16_t)p.theme;
		cell.floor_orientation = (uint8_t)((p.col + p.row) & 3);
		map->set_cell(p.floor, p.col, p.row, &cell);
	}
	return map->count_show_cost();
}

// Blocks standing alone add to both modes' faces alike: a box six faces, a
// box with a half block beside it eleven (the half block hides its side
// towards the box, the box does not). Gives the boxes (r_boxes) and pairs
// (r_pairs) that add p_faces, with r_boxes of p_parity's parity when it is
// 0 or 1; false when none do.
bool split_faces(int64_t p_faces, int p_parity, int64_t &r_boxes, int64_t &r_pairs) {
	for (int64_t pairs = 0; pairs < 12 && pairs * 11 <= p_faces; pairs++) {
		int64_t rest = p_faces - pairs * 11;
		if (rest % 6 == 0 && (p_parity < 0 || (rest / 6) % 2 == p_parity)) {
			r_boxes = rest / 6;
			r_pairs = pairs;
			return true;
		}
	}
	return false;
}

// Puts p_boxes boxes and p_pairs pairs, each touching nothing, on floor
// p_floor, scanning it row by row.
void put_alone(Level &r_level, int p_floor, int64_t p_boxes, int64_t p_pairs) {
	int box = theme_of(Quillmere::TYPE_BOX), half = theme_of(Quillmere::TYPE_HALF_BLOCK);
	for (int r = 0; r < SIDE && (p_boxes > 0 || p_pairs > 0); r += 2) {
		for (int c = 0; c < SIDE && (p_boxes > 0 || p_pairs > 0); c += 3) {
			if (p_pairs > 0 && r_level.alone(p_floor, c, r, 2)) {
				r_level.put(p_floor, c, r, box);
				r_level.put(p_floor, c + 1, r, half);
				p_pairs--;
			} else if (p_pairs == 0 && r_level.alone(p_floor, c, r, 1)) {
				r_level.put(p_floor, c, r, box);
				p_boxes--;
			}
		}
	}
	if (p_boxes > 0 || p_pairs > 0) {
		fprintf(stderr, "make_seeds: no room on floor %d for the blocks of a show seed\n", p_floor);
		exit(1);
	}
}

// The level as the level server sends it: the pack, its themes by path,
// and each floor's rows of cell words (column, theme position, orientation).
Bytes written(const Level &p_level) {
	const size_t themes = fuzz_game_themes().size();
	std::vector<std::string> names;
	for (size_t i = 0; i < themes; i++) {
		names.push_back(std::string(FUZZ_PACK_PATH) + "/f" + std::to_string(i));
	}
	level_bytes::Writer s;
	s.begin().name("size").vector3((float)SIDE, (float)p_level.floors, (float)SIDE);
	s.name("name").text("Show bound");
	s.name("cp_index").strings({ FUZZ_PACK_PATH });
	s.name("floor_cp_index").ints((uint32_t)themes, 0).name("floor_name_index").strings(names);
	std::vector<Place> cells = p_level.cells;
	std::sort(cells.begin(), cells.end(), [](const Place &a, const Place &b) {
		return a.floor != b.floor ? a.floor < b.floor : a.row != b.row ? a.row < b.row : a.col < b.col;
	});
	size_t i = 0;
	while (i < cells.size()) {
		int floor = cells[i].floor;
		std::vector<uint32_t> words;
		while (i < cells.size() && cells[i].floor == floor) {
			int row = cells[i].row;
			size_t head = words.size();
			words.push_back((uint32_t)row);
			words.push_back(0);
			while (i < cells.size() && cells[i].floor == floor && cells[i].row == row) {
				const Place &p = cells[i];
				words.push_back(((uint32_t)p.col << 24) | ((uint32_t)p.theme << 8) | (uint32_t)((p.col + p.row) & 3));
				words[head + 1]++;
				i++;
			}
		}
		s.name("floor/" + std::to_string(floor)).ints(words);
	}
	s.end();
	return Bytes(s.bytes.begin(), s.bytes.end());
}

// Which of the counts a seed must meet exactly; -1: any within its bound.
struct Expect {
	int64_t play_faces = -1, edit_faces = -1, play_bundles = -1, edit_bundles = -1, cell_surfaces = -1;
};

void check_and_put(const char *p_name, const Level &p_level, const Expect &p_expect) {
	Map::ShowCost cost = count(p_level);
	const struct {
		const char *what;
		int64_t count, expected, bound;
	} checks[] = {
		{ "play faces", cost.play_faces, p_expect.play_faces, Map::MAX_SHOW_PLAY_FACES },
		{ "edit faces", cost.edit_faces, p_expect.edit_faces, Map::MAX_SHOW_EDIT_FACES },
		{ "play bundles", cost.play_bundles, p_expect.play_bundles, Map::MAX_SHOW_PLAY_BUNDLES },
		{ "edit bundles", cost.edit_bundles, p_expect.edit_bundles, Map::MAX_SHOW_EDIT_BUNDLES },
		{ "cell surfaces", cost.cell_surfaces, p_expect.cell_surfaces, Map::MAX_SHOW_CELL_SURFACES },
	};
	for (const auto &c : checks) {
		if (c.expected >= 0 ? c.count != c.expected : c.count > c.bound) {
			fprintf(stderr, "make_seeds: show seed %s has %" PRId64 " %s (wanted %" PRId64 ", bound %" PRId64 ")\n", p_name, c.count, c.what,
					c.expected, c.bound);
			exit(1);
		}
	}
	put("level_show", p_name, written(p_level));
}

// A rectangle of boxes over whole rows from row 0 on p_layers floors from
// floor 0, as many rows as keep the faces counted by p_faces (the play or
// the edit faces) at least 100 under p_target: the rows found from what one
// and two rows count, then fewer while that is too many.
Level rows_of_boxes(int p_layers, int p_floors, int64_t p_target, int64_t (*p_faces)(const Map::ShowCost &)) {
	int box = theme_of(Quillmere::TYPE_BOX);
	auto rows = [&](int p_rows) {
		Level level(p_floors);
		for (int f = 0; f < p_layers; f++) {
			for (int r = 0; r < p_rows; r++) {
				for (int c = 0; c < SIDE; c++) {
					level.put(f, c, r, box);
				}
			}
		}
		return level;
	};
	int64_t one = p_faces(count(rows(1))), step = p_faces(count(rows(2))) - one;
	int k = (int)std::min<int64_t>(SIDE - 2, std::max<int64_t>(1, (p_target - 100 - one) / step + 1));
	Level level = rows(k);
	while (k > 1 && p_faces(count(level)) > p_target - 100) {
		level = rows(--k);
	}
	return level;
}

int64_t play_faces_of(const Map::ShowCost &p_cost) {
	return p_cost.play_faces;
}
int64_t edit_faces_of(const Map::ShowCost &p_cost) {
	return p_cost.edit_faces;
}

// A whole-row base of p_layers floors, then boxes and pairs alone two
// floors above it to bring the faces p_faces counts to p_target.
Level faces_level(int p_layers, int64_t p_target, int64_t (*p_faces)(const Map::ShowCost &)) {
	Level level = rows_of_boxes(p_layers, p_layers + 2, p_target, p_faces);
	int64_t boxes = 0, pairs = 0;
	if (!split_faces(p_target - p_faces(count(level)), -1, boxes, pairs)) {
		fprintf(stderr, "make_seeds: no blocks bring a show seed to %" PRId64 " faces\n", p_target);
		exit(1);
	}
	put_alone(level, p_layers + 1, boxes, pairs);
	return level;
}

// One play-mode bundle after the other (floor layer by layer, row by row),
// p_edit edit-mode bundles spread over p_play of them: in each, one box on
// every other floor from its first, in the corner it shares with its
// neighbours, so that the boxes of four bundles make twos by twos (4 faces
// each in either mode: the bundle bounds are reached within the face
// bounds).
Level bundles_level(int64_t p_play, int64_t p_edit) {
	const int width = Map::BUNDLE_SIZE_CR_PLAY_MODE, height = Map::BUNDLE_SIZE_FLOOR_PLAY_MODE;
	const int per_layer = (SIDE / width + 1) * (SIDE / width + 1);
	int64_t layers = (p_play + per_layer - 1) / per_layer;
	int floors = (int)std::min<int64_t>(layers * height, 255);
	const int design = Map::BUNDLE_SIZE_FLOOR_DESIGN_MODE;
	if (p_edit < p_play || p_edit > p_play * (height / design / 2) || (layers - 1) * height >= floors) {
		fprintf(stderr, "make_seeds: no level of 255 floors holds %" PRId64 " and %" PRId64 " bundles\n", p_play, p_edit);
		exit(1);
	}
	Level level(floors);
	int box = theme_of(Quillmere::TYPE_BOX);
	for (int64_t i = 0; i < p_play; i++) {
		int64_t in_layer = i % per_layer;
		int floor0 = (int)(i / per_layer) * height;
		int col0 = (int)(in_layer % (SIDE / width + 1)) * width;
		int row0 = (int)(in_layer / (SIDE / width + 1)) * width;
		int64_t k = p_edit / p_play + (i < p_edit % p_play ? 1 : 0);
		int col = col0 + ((col0 / width) % 2 == 0 ? width - 1 : 0);
		int row = row0 + ((row0 / width) % 2 == 0 ? width - 1 : 0);
		for (int j = 0; j < k; j++) {
			level.put(floor0 + 2 * j * design, std::min(col, SIDE - 1), std::min(row, SIDE - 1), box);
		}
	}
	return level;
}

void make() {
	const int box = theme_of(Quillmere::TYPE_BOX), marker = theme_of(Quillmere::TYPE_FLOOR_NONE);
	const int64_t faces = std::min(Map::MAX_SHOW_PLAY_FACES, Map::MAX_SHOW_EDIT_FACES);
	const int64_t play = Map::MAX_SHOW_PLAY_BUNDLES, edit = Map::MAX_SHOW_EDIT_BUNDLES;
	const int64_t surfaces = Map::MAX_SHOW_CELL_SURFACES;

	// One floor: the same faces in both modes.
	for (int64_t past = 0; past <= 1; past++) {
		Expect e;
		e.play_faces = e.edit_faces = faces + past;
		check_and_put(past ? "show-faces-past-both-modes" : "show-faces-at-both-modes", faces_level(1, faces + past, play_faces_of), e);
	}
	// Two floors stacked: edit mode keeps the faces between them.
	for (int64_t past = 0; past <= 1; past++) {
		Expect e;
		e.edit_faces = Map::MAX_SHOW_EDIT_FACES + past;
		check_and_put(past ? "show-edit-faces-past" : "show-edit-faces-at", faces_level(2, Map::MAX_SHOW_EDIT_FACES + past, edit_faces_of), e);
	}

	Expect e;
	e.play_bundles = play;
	e.edit_bundles = edit;
	check_and_put("show-bundles-at-both-modes", bundles_level(play, edit), e);
	e.play_bundles = play + 1;
	check_and_put("show-play-bundles-past", bundles_level(play + 1, edit), e);
	e.play_bundles = play;
	e.edit_bundles = edit + 1;
	check_and_put("show-edit-bundles-past", bundles_level(play, edit + 1), e);

	// Markers draw their own model and have no faces; boxes alone two floors
	// above make up an odd surface and the one past the bound.
	const int64_t per_marker = fuzz_theme_surfaces(marker), per_box = fuzz_theme_surfaces(box);
	if (per_box != 1) {
		fprintf(stderr, "make_seeds: a box of %" PRId64 " surfaces\n", per_box);
		exit(1);
	}
	for (int64_t past = 0; past <= 1; past++) {
		Level level(3);
		int64_t markers = surfaces / per_marker;
		for (int64_t i = 0; i < markers; i++) {
			level.put((int)(i / (SIDE * SIDE)), (int)(i % SIDE), (int)(i / SIDE % SIDE), marker);
		}
		put_alone(level, 2, surfaces - markers * per_marker + past, 0);
		Expect s;
		s.cell_surfaces = surfaces + past;
		check_and_put(past ? "show-surfaces-past" : "show-surfaces-at", level, s);
	}

	// Every bound at once: the bundles at their bounds, each edit-mode
	// bundle's box alone; boxes and pairs alone inside those bundles bring
	// the faces to theirs, markers the surfaces.
	if (Map::MAX_SHOW_PLAY_FACES == Map::MAX_SHOW_EDIT_FACES) {
		Level level = bundles_level(play, edit);
		Map::ShowCost cost = count(level);
		int64_t boxes = 0, pairs = 0;
		int parity = (int)((surfaces - cost.cell_surfaces) % 2);
		if (per_marker != 2 || !split_faces(faces - cost.play_faces, parity, boxes, pairs) || boxes + pairs > edit) {
			fprintf(stderr, "make_seeds: no blocks bring the every-bound show seed to its faces\n");
			exit(1);
		}
		// Each edit-mode bundle's box lies in its first two rows: a box or
		// a pair goes in its fourth or fifth row, by floor.
		const int width = Map::BUNDLE_SIZE_CR_PLAY_MODE;
		const int half = theme_of(Quillmere::TYPE_HALF_BLOCK);
		std::vector<Place> bundle_boxes = level.cells;
		for (const Place &p : bundle_boxes) {
			if (boxes == 0 && pairs == 0) {
				break;
			}
			int col0 = p.col - p.col % width, row = p.row - p.row % width + 3 + p.floor % 2;
			int wide = pairs > 0 ? 2 : 1;
			if (!level.alone(p.floor, col0, row, wide)) {
				fprintf(stderr, "make_seeds: the every-bound show seed's blocks touch\n");
				exit(1);
			}
			level.put(p.floor, col0, row, box);
			if (pairs > 0) {
				level.put(p.floor, col0 + 1, row, half);
				pairs--;
			} else {
				boxes--;
			}
		}
		int64_t markers = (surfaces - count(level).cell_surfaces) / per_marker;
		for (int r = 0; r < SIDE && markers > 0; r++) {
			for (int c = 0; c < SIDE && markers > 0; c++) {
				if (r % width >= 5 && r < SIDE - SIDE % width && level.free(0, c, r)) {
					level.put(0, c, r, marker);
					markers--;
				}
			}
		}
		Expect all;
		all.play_faces = all.edit_faces = faces;
		all.play_bundles = play;
		all.edit_bundles = edit;
		all.cell_surfaces = surfaces;
		check_and_put("show-every-bound-at", level, all);
	}
}

} // namespace show_seeds

// A default object of p_type of the engine's registry; the volumes are
// made from their shape: a plane, a radius, a box.
IAPIRef engine_object(IAPI_Persist *p_persist, const String &p_type) {
	IAPIRef object;
	if (p_type == "PlaneVolume") {
		Plane plane;
		plane.normal = Vector3(0, 1, 0);
		plane.d = 2;
		object = IAPIRef(memnew(PlaneVolume(plane)));
	} else if (p_type == "SphereVolume") {
		object = IAPIRef(memnew(SphereVolume(1.5f)));
	} else if (p_type == "ConvexPolygonVolume") {
		object = IAPIRef(memnew(ConvexPolygonVolume(Vector3(1, 2, 3))));
	} else {
		object = p_persist->instance_type(p_type, Table<String, Variant>());
	}
	if (object.is_null()) {
		fprintf(stderr, "make_seeds: cannot make a %s\n", p_type.utf8().get_data());
		exit(1);
	}
	return object;
}

// One stored object of every type of the engine's registry, as the
// object database hands it over (inline, in the memory form), and each
// inline in a level stream in the server's form, after the level's own
// properties.
void engine_object_seeds() {
	IAPI_Persist *persist = fuzz_setup_engine_types();
	IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 3, 4)));
	map->set("name", Variant(String("Demo")));
	Bytes level = memory_written([&](Serializer *s) { map->serialize(s, Quillmere::Map::FILE_USAGE_FLAGS); });
	Bytes end = memory_written([&](Serializer *s) { s->add_string(""); });
	if (level.size() < end.size() || !std::equal(end.begin(), end.end(), level.end() - (long)end.size())) {
		fprintf(stderr, "make_seeds: a level stream without its end marker\n");
		exit(1);
	}
	put("level_stream", "level", level);
	const Bytes whole = level;
	level.resize(level.size() - end.size());
	List<String> types;
	persist->get_registered_types(&types);
	for (const List<String>::Iterator *e = types.begin(); e; e = e->next()) {
		IAPIRef object = engine_object(persist, e->get());
		CharString name = e->get().utf8();
		Variant value = Variant(IObjRef(object));
		put("engine_objects", name.get_data(), memory_written([&](Serializer *s) { s->add_variant(value); }));
		Bytes with = level;
		Bytes tail = memory_written([&](Serializer *s) {
			s->add_string("fuzz_value");
			s->add_variant(value);
			s->add_string("");
		});
		with.insert(with.end(), tail.begin(), tail.end());
		put("level_stream", std::string("inline_") + name.get_data(), with);
		// The same object in the readers of files and stores that meet the
		// engine's types: inline in a variant file, in a cache file's level
		// and as a cache file's value.
		put("variant_file", std::string("inline_") + name.get_data(), file_written([&](Serializer *s) { s->add_variant(value); }));
		for (int in_value = 0; in_value < 2; in_value++) {
			VariantFile vf;
			Variant stream;
			DVector<Uint8> stream_bytes;
			for (uint8_t b : in_value ? whole : with) {
				stream_bytes.push_back(b);
			}
			stream.set_byte_array(stream_bytes);
			vf.set("map", stream);
			vf.set("id", Variant(1));
			vf.set("name", in_value ? value : Variant(String("Demo")));
			std::string cache = fuzz_scratch_dir() + "/map_1";
			vf.save(String::utf8(cache.c_str()));
			vf.clear();
			put("level_cache", std::string(in_value ? "name_inline_" : "map_inline_") + name.get_data(), read_file(cache));
			put("variant_file_load", std::string(in_value ? "name_inline_" : "map_inline_") + name.get_data(), read_file(cache));
		}
	}
}

// One object of every type of the engine's registry saved by each object
// store, as the store and target take it (the file store's file
// de-scrambled; the SQL store's row in the target's form).
void engine_store_seeds() {
	IAPI_Persist *persist = fuzz_setup_engine_types();
	IAPI_DB *saved_db = persist->get_db();
	std::string dir = fuzz_scratch_dir() + "/seed_engine_store";
	mkdir(dir.c_str(), 0700);
	IAPI_DB_File *files = memnew(IAPI_DB_File(String::utf8(dir.c_str())));
	std::string db_file = fuzz_scratch_dir() + "/seed_engine.db";
	SQL_Client_SQLite *client = memnew(SQL_Client_SQLite(String::utf8(db_file.c_str())));
	client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);");
	client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);");
	IAPI_DB_SQL *rows = memnew(IAPI_DB_SQL(client));
	List<String> types;
	persist->get_registered_types(&types);
	for (const List<String>::Iterator *e = types.begin(); e; e = e->next()) {
		if (e->get() == "FuzzThing") {
			continue;
		}
		CharString name = e->get().utf8();
		String path = "/" + e->get();
		// An object a store cannot save gives no seed there.
		IAPIRef object = engine_object(persist, e->get());
		persist->set_db(files);
		if (persist->save(object, path) == OK) {
			Bytes b = read_file(dir + "/" + std::to_string(object->get_ID()));
			for (size_t k = 0; k < b.size(); k++) {
				b[k] = FileAccess::unencrypt(b[k], (Uint32)k);
			}
			put("file_store", std::string("engine_") + name.get_data(), b);
		}
		object = engine_object(persist, e->get());
		persist->set_db(rows);
		if (persist->save(object, path) == OK) {
			int id = object->get_ID();
			Bytes creation, data;
			stored_columns(client, id, creation, data);
			Bytes b = { 0 }; // no dependency rows
			b.push_back(fuzz_sql_type_byte(e->get()));
			b.push_back(0); // blob
			b.push_back(0); // blob
			put32(b, (uint32_t)creation.size());
			b.insert(b.end(), creation.begin(), creation.end());
			b.insert(b.end(), data.begin(), data.end());
			put("sql_store", std::string("engine_") + name.get_data(), b);
		}
	}
	persist->set_db(saved_db);
	memdelete(rows);
	memdelete(client);
	memdelete(files);
}

// The three start-up files in the target's form: two 16-bit lengths, the
// "cmdline" file, "game.cfg", and "game_override.cfg" as the rest.
Bytes startup_input(const std::string &p_cmdline, const std::string &p_game, const std::string &p_override) {
	Bytes b;
	for (const std::string *part : { &p_cmdline, &p_game }) {
		b.push_back((uint8_t)(part->size() & 0xFF));
		b.push_back((uint8_t)(part->size() >> 8));
		b.insert(b.end(), part->begin(), part->end());
	}
	b.insert(b.end(), p_override.begin(), p_override.end());
	return b;
}

void startup_seeds() {
	const char *root = getenv("ENGINE_SOURCE_DIR");
	Bytes game = read_file(std::string(root ? root : ".") + "/data/game.cfg");
	if (game.empty()) {
		fprintf(stderr, "make_seeds: data/game.cfg not found (set ENGINE_SOURCE_DIR)\n");
		exit(1);
	}
	std::string game_cfg(game.begin(), game.end());
	put("startup_config", "shipped", startup_input("data\nmain.lua\n", game_cfg, ""));
	put("startup_config", "override",
			startup_input("data\r\n\r\nignored\n", game_cfg,
					"http_resource_host = \"levels.example\"\nhttp_resource_port = 80\n[path]\nresources = \"res://..\"\ntextures = 'tex'\n"));
	put("startup_config", "typed_values",
			startup_input(std::string(300, 'a') + "\n", "a = 1.5\nb = yes\nc = no\nd = -7\ne = \"quo\\\"ted\"\n[s]\nf = true ; note\n", ""));
}

// Replies to the listing (0), an upload (1) and the account creation (2).
void level_server_request_seeds() {
	auto reply = [](char p_kind, const std::string &p_body, bool p_length) {
		std::string r(1, p_kind);
		r += "HTTP/1.1 200 OK\r\n";
		if (p_length) {
			r += "Content-Length: " + std::to_string(p_body.size()) + "\r\n";
		}
		return r + "\r\n" + p_body;
	};
	put_text("level_server_requests", "listing", reply(0, "1\tFirst\tsomeone\n2\tSecond\tother\r\n", true));
	put_text("level_server_requests", "listing_to_close", reply(0, "7\tOnly\tone\n", false));
	put_text("level_server_requests", "upload", reply(1, "OK 42\r\n", true));
	put_text("level_server_requests", "upload_refused", reply(1, "ERROR name taken\n", true));
	put_text("level_server_requests", "account", reply(2, "OK\n", true));
	put_text("level_server_requests", "account_unauthorized", std::string(1, 2) + "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
	put_text("game_listing", "two_levels", "1\tFirst\tsomeone\n2\tSecond\tother\r\n");
	put_text("game_listing", "long_fields", "3\t" + std::string(80, 'n') + "\t" + std::string(70, 'd') + "\n");
}

// Names a level may give its gameplay script, and spellings it may not.
void gameplay_script_seeds() {
	put_text("gameplay_script", "plain", "rules.lua");
	put_text("gameplay_script", "dashes", "x-y_Z9.lua");
	put_text("gameplay_script", "dot_slash", "./builder.lua");
	put_text("gameplay_script", "climb", "res://gameplay/../main.lua");
	put_text("gameplay_script", "drive", "q:\\payload.lua");
}

// Levels holding items of each of the level targets' pack's item types
// (fuzz/level_pack.h), in each orientation: made from a stream naming them
// by path, read by the engine as the game reads a download, and written
// again by the engine's own writers in each form the level readers take.
// Each written form is read back, and must place every item again.
void item_level_seeds() {
	const int placed = 4;
	IAPI_Persist *persist = fuzz_setup_memory_persist();
	IAPI_DB *saved_db = persist->get_db();
	fuzz_setup_level_pack(persist);
	// The stream as the level server's form names them: with cells of the
	// pack's first theme under the items, or without.
	auto stream_of = [&](bool p_cells) {
		level_bytes::Writer s;
		s.begin().name("size").vector3(4.0f, 2.0f, 4.0f);
		s.name("name").text("Items");
		s.name("cp_index").strings({ FUZZ_PACK_PATH });
		if (p_cells) {
			s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ std::string(FUZZ_PACK_PATH) + "/f0" });
		}
		std::vector<std::string> types;
		for (int i = 0; i < FUZZ_PACK_ITEM_TYPES; i++) {
			types.push_back(fuzz_pack_item_path(i));
		}
		s.name("item_cp_index").ints((uint32_t)types.size(), 0).name("item_name_index").strings(types);
		if (p_cells) {
			// Row 0 of floor 0: four cells, one under each item.
			s.name("floor/0").ints({ 0, 4, 0x00000000u, 0x01000001u, 0x02000002u, 0x03000003u });
		}
		for (int i = 0; i < placed; i++) {
			s.name("item/" + std::to_string(Quillmere::Map::item_pos(0, i, 0))).array_head(2).integer(i % FUZZ_PACK_ITEM_TYPES).integer(i);
		}
		s.end();
		return Bytes(s.bytes.begin(), s.bytes.end());
	};

	auto fresh = []() {
		IRef<Quillmere::Map> map(memnew(Quillmere::Map));
		map->set_item_parent(IRef<Node>(memnew(DummyNode)));
		return map;
	};
	auto check = [&](const char *p_form, const IRef<Quillmere::Map> &p_map, Error p_err) {
		if (p_err != OK || fuzz_report_count() != 0 || (int)p_map->get_item_map()->size() != placed) {
			fprintf(stderr, "make_seeds: the item level (%s) read back with %d items (%s)\n", p_form, (int)p_map->get_item_map()->size(),
					fuzz_first_report().c_str());
			exit(1);
		}
	};
	fuzz_begin();
	// The pack's themes have no stored scenes, so its cells cannot be
	// written again: the level with cells is kept as made, the one without
	// is written by the engine.
	Bytes on_cells = stream_of(true);
	{
		IRef<Quillmere::Map> made = fresh();
		DeserializerBuffer reader(on_cells.data(), (int)on_cells.size());
		check("on cells", made, made->load_stream(&reader, true));
	}
	put_served_level("items_on_cells", on_cells);
	put("level_stream", "items_on_cells", on_cells);
	Bytes alone = stream_of(false);
	IRef<Quillmere::Map> map = fresh();
	{
		DeserializerBuffer reader(alone.data(), (int)alone.size());
		check("made", map, map->load_stream(&reader, true));
	}

	SerializerArray memory;
	map->serialize(&memory, Quillmere::Map::FILE_USAGE_FLAGS);
	Bytes stream = bytes_of(memory.get_array());
	{
		IRef<Quillmere::Map> back = fresh();
		DeserializerBuffer reader(stream.data(), (int)stream.size());
		check("stream", back, back->load_stream(&reader, true, true));
	}
	put_served_level("items", stream);
	put("level_stream", "items", stream);

	std::string file = fuzz_scratch_dir() + "/seed_items.level";
	map->serialize_to_file(String::utf8(file.c_str()));
	{
		IRef<Quillmere::Map> back = fresh();
		check("file", back, back->load_from_file(String::utf8(file.c_str())));
	}
	put("level_file", "items", read_file(file));

	VariantFile vf;
	Variant bytes;
	bytes.set_byte_array(memory.get_array());
	vf.set("map", bytes);
	vf.set("id", Variant(1));
	vf.set("name", Variant(String("Items")));
	std::string cache = fuzz_scratch_dir() + "/map_1";
	vf.save(String::utf8(cache.c_str()));
	vf.clear();
	put("level_cache", "items", read_file(cache));
	persist->set_db(saved_db);
}

} // namespace

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
		return 2;
	}
	out_dir = argv[1];
	mkdir(out_dir.c_str(), 0755);
	fuzz_setup();
	IAPI_Persist *persist = fuzz_setup_memory_persist();
	persist->register_type("Animation", Animation::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
	persist->register_type("AnimationSet", AnimationSet::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
	variant_seeds();
	property_stream_seeds();
	deserializer_seeds();
	config_seeds();
	scrambled_seeds();
	file_store_seeds();
	sql_store_seeds();
	http_seeds();
	lua_seeds();
	animation_stream_seeds();
	level_seeds();
	show_seeds::make();
	engine_object_seeds();
	engine_store_seeds();
	startup_seeds();
	level_server_request_seeds();
	gameplay_script_seeds();
	// Last: the pack's types join the registry the seeds above list.
	item_level_seeds();
	return 0;
}
