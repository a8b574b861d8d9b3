/*
 * Puts the engine's code within reach of fuzz targets: it installs the drivers once per process,
 * counts the engine's error reports and supplies files, objects, scripts and network replies to
 * work on. A target calls fuzz_setup once, then fuzz_begin before an input, and reads the report
 * count and verdict afterwards. The helpers build what they need on first use and mostly keep it
 * in function statics for the life of the process. Files live under one scratch directory that is
 * removed at exit. A broken environment, such as a missing game script, aborts the process instead
 * of passing as a result.
 */
#include "fuzz_support.h"

#include "audio/audio_server_sw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/deserializer_buffer.h"
#include "drivers/opengl/mesh_gl14.h"
#include "fileio/serializer_array.h"
#include "game3/map_data.h"
#include "lua/lua_manager.h"
#include "main/main.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "physics/broad_phase_basic.h"
#include "types/error_macros.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

namespace {

// set_up stays true for the life of the process and echo changes only through fuzz_set_echo. The
// other three describe the current input and are reset by fuzz_begin.
bool set_up = false;
bool loaded = false;
bool echo = false;
int report_count = 0;
std::string first_report;

// Keeps the text of the first report only, since later ones often follow from it, but counts them
// all. A null message becomes an empty string, because a std::string cannot be assigned from null.
void fuzz_sink(const char *p_file, int p_line, const char *p_message) {
	if (report_count == 0) {
		first_report = p_message ? p_message : "";
	}
	report_count++;
	if (echo) {
		fprintf(stderr, "  report: %s:%d: %s\n", p_file ? p_file : "", p_line, p_message ? p_message : "");
	}
}

} // namespace

// Calls after the first return at once, so the pools and driver defaults are installed a single
// time. The sink goes in last: a report made by an earlier step here is not counted.
void fuzz_setup() {
	if (set_up) {
		return;
	}
	set_up = true;
	// As at start-up: the static pool first, then dynamic pool 0; they live
	// until the process ends.
	new MemoryPoolStaticMalloc;
	Memory::add_dynamic_pool(new MemoryPoolDynamicMalloc);
	FileAccessPosix::set_as_default();
	DirAccessDirent::set_as_default();
	TcpClientPosix::set_as_default();
	Mutex_SDL::set_as_default();
	print_error_func = fuzz_sink;
}

// Must run before each input. fuzz_sink stores a message only while the count is 0, so without the
// reset the first report of an earlier input would be taken for this one's.
void fuzz_begin() {
	loaded = false;
	report_count = 0;
	first_report.clear();
}

void fuzz_verdict(bool p_loaded) {
	loaded = p_loaded;
}

bool fuzz_loaded() {
	return loaded;
}

int fuzz_report_count() {
	return report_count;
}

const std::string &fuzz_first_report() {
	return first_report;
}

void fuzz_set_echo(bool p_echo) {
	echo = p_echo;
}

bool fuzz_echo() {
	return echo;
}

// Made on the first call; later calls return the same string. mkdtemp writes the chosen name over
// the X's in place, which is why it gets the string's own buffer.
const std::string &fuzz_scratch_dir() {
	static std::string dir;
	if (dir.empty()) {
		const char *tmp = getenv("TMPDIR");
		std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmere-fuzz-XXXXXX";
		if (mkdtemp(&tmpl[0])) {
			// Its real path, as the directory driver gives back the
			// directories it enters: paths inside it are recognised by it.
			char *real = realpath(tmpl.c_str(), nullptr);
			// When realpath fails the name from mkdtemp is used as it is; free then gets null,
			// which it accepts.
			dir = real ? real : tmpl;
			free(real);
			// Registered after the static string was constructed, so at exit it runs before that
			// string is destroyed and can still ask for the path. An abort skips it and leaves the
			// directory behind.
			atexit([] {
				std::error_code ec;
				std::filesystem::remove_all(fuzz_scratch_dir(), ec);
			});
		} else {
			fprintf(stderr, "fuzz: cannot make a scratch directory\n");
			abort();
		}
	}
	return dir;
}

bool fuzz_write_file(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	FILE *f = fopen(p_path.c_str(), "wb");
	if (!f) {
		return false;
	}
	// The size test comes first, so an empty input may come with a null pointer and still yields
	// an empty file.
	bool ok = p_size == 0 || fwrite(p_data, 1, p_size, f) == p_size;
	// fclose stands first in the condition so that the file is closed even after a short write.
	// Its result counts too, as buffered bytes may only reach the disk there.
	return fclose(f) == 0 && ok;
}

// Returns the path written, or an empty string when the input is longer than INT_MAX or the write
// fails. Writing under the same name again replaces the earlier contents.
std::string fuzz_input_file(const char *p_name, const uint8_t *p_data, size_t p_size) {
	if (p_size > (size_t)INT_MAX) {
		return std::string();
	}
	std::string path = fuzz_scratch_dir() + "/" + p_name;
	return fuzz_write_file(path, p_data, p_size) ? path : std::string();
}

// The caller owns the file returned and frees it with memdelete. Null means that no file object
// could be made or that the open failed; in the second case the object is freed here.
FileAccess *fuzz_open_file(const std::string &p_path) {
	FileAccess *file = FileAccess::create();
	if (!file) {
		return nullptr;
	}
	if (file->open(String::utf8(p_path.c_str()), FileAccess::READ) != OK) {
		memdelete(file);
		return nullptr;
	}
	return file;
}

// The size is narrowed to int, so callers keep it within that range. An empty input and a failed
// resize both give an empty array.
DVector<Uint8> fuzz_byte_array(const uint8_t *p_data, size_t p_size) {
	DVector<Uint8> bytes;
	if (p_size > 0 && bytes.resize((int)p_size) == OK) {
		DVectorWrite<Uint8> out(bytes);
		memcpy(out.ptr(), p_data, p_size);
	}
	return bytes;
}

// --- FuzzThing ---

void FuzzThing::set(String p_path, const Variant &p_value) {
	// A name that matches none of the four is ignored without a report.
	if (p_path == "size") {
		size = p_value.get_int();
	} else if (p_path == "name") {
		name = p_value.get_string();
	} else if (p_path == "ref") {
		ref = p_value;
	} else if (p_path == "items") {
		items = p_value;
	}
}

Variant FuzzThing::get(String p_path) const {
	if (p_path == "size") {
		return Variant(size);
	}
	if (p_path == "name") {
		return Variant(name);
	}
	if (p_path == "ref") {
		return ref;
	}
	if (p_path == "items") {
		return items;
	}
	return Variant();
}

void FuzzThing::get_property_list(List<PropertyInfo> *p_list) const {
	// The creation parameter flag goes with _iapi_default_instance_func, which looks for "size" in
	// the parameters it is given.
	p_list->push_back(PropertyInfo(Variant::INT, "size", USAGE_CREATION_PARAM | USAGE_GENERAL));
	p_list->push_back(PropertyInfo(Variant::STRING, "name"));
	p_list->push_back(PropertyInfo(Variant::IOBJ, "ref"));
	p_list->push_back(PropertyInfo(Variant::VARIANT_ARRAY, "items"));
}

// Without a "size" parameter the new object keeps the size its constructor gave it.
IAPIRef FuzzThing::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	FuzzThing *t = memnew(FuzzThing);
	if (p_params.has("size")) {
		t->size = p_params.get("size").get_int();
	}
	return IAPIRef(t);
}

// There is one registry per process, and FuzzThing is registered with it once. Every later call
// only swaps the store, which also changes it for code that kept the pointer from an earlier call.
// p_db may be null: fuzz_audio_server passes that.
IAPI_Persist *fuzz_setup_persist(IAPI_DB *p_db) {
	static IAPI_Persist *persist = nullptr;
	if (!persist) {
		persist = memnew(IAPI_Persist(p_db));
		IAPI::MethodInfo params;
		persist->register_type("FuzzThing", FuzzThing::_iapi_default_instance_func, false, params, "");
	} else {
		persist->set_db(p_db);
	}
	return persist;
}

// --- FuzzMemoryDB ---

namespace {

// A stored "FuzzThing" in the memory writer's form: creation parameters
// ("size") and the property stream, with "ref" as a reference by ID when
// p_ref_id is not -1.
void write_thing(int p_size, const char *p_name, int p_ref_id, DVector<Uint8> &r_creation, DVector<Uint8> &r_data) {
	// The two parts are separate streams because they are read separately: get_creation_params
	// reads this one and load reads the other.
	SerializerArray creation;
	creation.add_string("size");
	creation.add_variant(Variant(p_size));
	creation.add_string("");
	r_creation = creation.get_array();

	SerializerArray data;
	data.add_string("FuzzThing");
	data.add_string("name");
	data.add_variant(Variant(String(p_name)));
	if (p_ref_id != -1) {
		data.add_string("ref");
		// Spelled out field by field instead of through add_variant, so that a reference can be
		// written from a bare number, with no object at hand.
		data.add_uint8(Variant::IOBJ);
		data.add_uint8(1); // stored object, by ID
		data.add_uint32((uint32_t)p_ref_id);
	}
	data.add_string("");
	r_data = data.get_array();
}

} // namespace

// Record IDs are the index plus 1, and each size equals its ID. Object 1 refers to nothing, 2
// refers to 1, and 3 refers to itself, so loading covers a plain object, a chain and a cycle.
FuzzMemoryDB::FuzzMemoryDB() {
	const char *names[3] = { "one", "two", "three" };
	const int refs[3] = { -1, 1, 3 };
	for (int i = 0; i < 3; i++) {
		records[i].path = String("/") + names[i];
		write_thing(i + 1, names[i], refs[i], records[i].creation, records[i].data);
	}
}

// IDs 1 to 3 map to indexes 0 to 2. Zero, negative and larger IDs give null, which the callers
// turn into an error or an empty path.
const FuzzMemoryDB::Record *FuzzMemoryDB::_record(int p_id) const {
	return p_id >= 1 && p_id <= 3 ? &records[p_id - 1] : nullptr;
}

Error FuzzMemoryDB::save(IRef<IAPI>, String) {
	return ERR_UNAVAILABLE;
}

Error FuzzMemoryDB::load(IRef<IAPI> p_iapi, int p_id) {
	const Record *r = _record(p_id);
	if (!r) {
		return ERR_DOES_NOT_EXIST;
	}
	// The guard must outlive the reader, which works on the pointer taken from it.
	DVectorRead<Uint8> guard(r->data);
	DeserializerBuffer reader(guard.ptr(), guard.size());
	Error err = p_iapi->deserialize(&reader);
	if (err == OK) {
		// The object gets its ID only once its whole stream was read without an error.
		iapi_set_objid(p_iapi, p_id);
	}
	return err;
}

Error FuzzMemoryDB::get_type(int p_id, String &r_type) {
	if (!_record(p_id)) {
		return ERR_DOES_NOT_EXIST;
	}
	r_type = "FuzzThing";
	return OK;
}

// Paths are compared whole, slash included: "/two" gives 2, while "two" gives -1.
int FuzzMemoryDB::get_ID(String p_path) {
	for (int i = 0; i < 3; i++) {
		if (records[i].path == p_path) {
			return i + 1;
		}
	}
	return -1;
}

String FuzzMemoryDB::get_path(int p_id) {
	const Record *r = _record(p_id);
	return r ? r->path : String();
}

Error FuzzMemoryDB::set_path(int, String) {
	return ERR_UNAVAILABLE;
}

Error FuzzMemoryDB::get_creation_params(int p_id, Table<String, Variant> &r_params) {
	const Record *r = _record(p_id);
	if (!r) {
		return ERR_DOES_NOT_EXIST;
	}
	DVectorRead<Uint8> guard(r->creation);
	DeserializerBuffer reader(guard.ptr(), guard.size());
	return IAPI::deserialize_creation_params(&reader, r_params);
}

Error FuzzMemoryDB::get_listing(List<ListingElement> *, ListingMode, String, bool) {
	return ERR_UNAVAILABLE;
}

// The store is made once and never freed. Each call attaches it again, so this also brings it back
// after another call to fuzz_setup_persist set a different store or none.
IAPI_Persist *fuzz_setup_memory_persist() {
	static FuzzMemoryDB *db = nullptr;
	if (!db) {
		db = memnew(FuzzMemoryDB);
	}
	return fuzz_setup_persist(db);
}

namespace {

// Locking does nothing here, so the server must be used from one thread at a time.
class FuzzAudioServer : public AudioServerSoftware {
public:
	void lock() override {}
	void unlock() override {}
	FuzzAudioServer() :
			AudioServerSoftware(4 << 20) {}
};

} // namespace

// The first call detaches whatever store the registry had, so a target that needs one attaches it
// after this. Later calls leave the store alone.
AudioServerSoftware *fuzz_audio_server() {
	static FuzzAudioServer *server = nullptr;
	if (!server) {
		fuzz_setup_persist(nullptr);
		server = new FuzzAudioServer;
	}
	return server;
}

// Lies inside the scratch directory, so the removal at exit covers it too.
const std::string &fuzz_jail_dir() {
	static std::string dir;
	if (dir.empty()) {
		dir = fuzz_scratch_dir() + "/jail";
		std::filesystem::create_directories(dir);
	}
	return dir;
}

namespace {

// Whether p_path (as the file drivers would open it) names something inside
// this process's scratch directory: under it, with no "." or ".." segment
// to climb back out.
bool inside_scratch(const std::string &p_path) {
	// The trailing slash keeps a sibling whose name merely begins like the scratch directory's
	// from matching.
	const std::string prefix = fuzz_scratch_dir() + "/";
	if (p_path.compare(0, prefix.size(), prefix) != 0) {
		return false;
	}
	size_t start = prefix.size();
	// Walks the segments after the prefix. For "a/../b" it sees "a", then "..", and refuses. With
	// a trailing slash start equals the size once, which yields an empty last segment and then
	// ends the loop.
	while (start <= p_path.size()) {
		size_t end = p_path.find('/', start);
		if (end == std::string::npos) {
			end = p_path.size();
		}
		std::string segment = p_path.substr(start, end - start);
		if (segment == "." || segment == "..") {
			return false;
		}
		start = end + 1;
	}
	return true;
}

// A path the settings store (when one stands: a target's "res://" root)
// turns into a place inside the scratch directory opens there, as the
// target set it up. Any other path becomes one name inside the jail:
// separators and prefixes lose their meaning, so "../", "/dev/" and
// "res://" lead nowhere else.
String jail_path(const String &p_path) {
	GlobalVars *settings = GlobalVars::get_singleton();
	String translated = settings ? settings->translate_path(p_path) : p_path;
	CharString bytes = translated.utf8();
	// As the drivers see it: the text up to its first NUL.
	if (inside_scratch(std::string(bytes.get_data() ? bytes.get_data() : ""))) {
		return translated;
	}
	CharString utf8 = p_path.utf8();
	std::string name(utf8.get_data() ? utf8.get_data() : "", (size_t)utf8.length());
	for (char &c : name) {
		if (c == '/' || c == '\\' || c == ':') {
			c = '_';
		}
	}
	// These names hold no separator, so the loop above leaves them unchanged; the underscore turns
	// them into ordinary file names.
	if (name.empty() || name == "." || name == "..") {
		name = "_" + name;
	}
	return String::utf8((fuzz_jail_dir() + "/" + name).c_str());
}

} // namespace

// The first call does all the registration. Later calls only install the path translator again;
// they do not reattach the memory store if another one was set since.
IAPI_Persist *fuzz_setup_engine_types() {
	static IAPI_Persist *persist = nullptr;
	if (!persist) {
		// The audio server first: it sets the registry's store to none.
		fuzz_audio_server();
		persist = fuzz_setup_memory_persist();
		BroadPhaseBasic::set_as_default();
		if (!Time::get_singleton()) {
			memnew(TimePosix);
		}
		fuzz_jail_dir();
		Main::register_engine_types();
		// No script type: a level's gameplay script or a scene's script
		// named by the input is refused, never run. Were one registered, a
		// script could reach past the jail through Lua's own io and os.
		if (persist->has_type("ScriptLua")) {
			fprintf(stderr, "fuzz: a script type is registered with the engine's types\n");
			abort();
		}
	}
	// Again on every call: a settings store made since installed its own
	// translator over the jail.
	path_translate_func = jail_path;
	return persist;
}

namespace {

// The engine registry's type names, in name order.
const std::vector<std::string> &sql_type_names() {
	static std::vector<std::string> names;
	if (names.empty()) {
		List<String> types;
		fuzz_setup_engine_types()->get_registered_types(&types);
		for (const List<String>::Iterator *e = types.begin(); e; e = e->next()) {
			CharString utf8 = e->get().utf8();
			names.push_back(utf8.get_data() ? utf8.get_data() : "");
		}
		// Sorting makes the meaning of a type byte depend on the set of registered names and not
		// on the order of registration.
		std::sort(names.begin(), names.end());
	}
	return names;
}

// Byte values below this pick a literal from the table in fuzz_sql_type, whose length must match;
// the rest pick a registered type.
const int SQL_FIXED_TYPES = 4;

} // namespace

// With 10 registered names, byte 4 gives the first, 7 the fourth, and 14 wraps round to the first
// again. The list is never empty, since FuzzThing itself is registered, so the remainder is well
// defined.
String fuzz_sql_type(uint8_t p_byte) {
	static const char *const fixed[SQL_FIXED_TYPES] = { "'FuzzThing'", "''", "'NotAType'", "NULL" };
	if (p_byte < SQL_FIXED_TYPES) {
		return fixed[p_byte];
	}
	const std::vector<std::string> &names = sql_type_names();
	// Registered names are plain identifiers: no quote to escape.
	return String::utf8(("'" + names[(p_byte - SQL_FIXED_TYPES) % names.size()] + "'").c_str());
}

// The inverse of fuzz_sql_type for a bare name without quotes: the first sorted name gives 4. Only
// indexes up to 251 fit in a byte; a name beyond that, or an unknown one, gives 0, which stands
// for 'FuzzThing'.
uint8_t fuzz_sql_type_byte(const String &p_type) {
	CharString utf8 = p_type.utf8();
	std::string type(utf8.get_data() ? utf8.get_data() : "");
	const std::vector<std::string> &names = sql_type_names();
	for (size_t i = 0; i < names.size() && SQL_FIXED_TYPES + i < 256; i++) {
		if (names[i] == type) {
			return (uint8_t)(SQL_FIXED_TYPES + i);
		}
	}
	return 0;
}

// Each script is read once. The reference returned stays valid as more scripts are added, because
// a std::map does not move its entries.
const std::string &fuzz_game_script(const std::string &p_name) {
	static std::map<std::string, std::string> texts;
	std::string &text = texts[p_name];
	if (text.empty()) {
		const char *root = getenv("ENGINE_SOURCE_DIR");
		std::ifstream in(std::string(root ? root : ".") + "/data/scripts/" + p_name, std::ios::binary);
		text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		if (text.empty()) {
			fprintf(stderr, "fuzz: data/scripts/%s not found (set ENGINE_SOURCE_DIR)\n", p_name.c_str());
			abort();
		}
	}
	return text;
}

// Returns a state with the module's return value on top of its stack; the caller closes it with
// lua_close. p_globals, when given, runs before the script does, so the script's top level can
// already use what it defines.
lua_State *fuzz_open_game_module(const std::string &p_name, void (*p_globals)(lua_State *, const void *), const void *p_context) {
	const std::string &script = fuzz_game_script(p_name);
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	if (!L) {
		fprintf(stderr, "fuzz: no Lua state\n");
		abort();
	}
	const lua_CFunction libraries[] = { luaopen_base, luaopen_string, luaopen_table, luaopen_math };
	// The openers put their libraries in the globals, so their results are dropped. The io, os and
	// package libraries are not opened, and the script therefore has no require.
	for (lua_CFunction open : libraries) {
		lua_pushcfunction(L, open);
		lua_call(L, 0, 0);
	}
	if (p_globals) {
		p_globals(L, p_context);
	}
	// Asks for exactly one result, so a script that returns nothing leaves nil on the stack and
	// the callers' indexes still hold.
	if (luaL_loadbuffer(L, script.data(), script.size(), p_name.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
		fprintf(stderr, "fuzz: %s: %s\n", p_name.c_str(), lua_tostring(L, -1));
		abort();
	}
	return L;
}

namespace {

// The floor types as content.lua names them.
int floor_type_named(const std::string &p_name) {
	static const struct {
		const char *name;
		int type;
	} types[] = {
		{ "TYPE_BOX", Quillmere::TYPE_BOX },
		{ "TYPE_HALF_BLOCK", Quillmere::TYPE_HALF_BLOCK },
		{ "TYPE_FLOOR", Quillmere::TYPE_FLOOR },
		{ "TYPE_FLOOR_NONE", Quillmere::TYPE_FLOOR_NONE },
	};
	for (const auto &t : types) {
		if (p_name == t.name) {
			return t.type;
		}
	}
	// A theme without a type arrives as an empty name and stops here as well.
	fprintf(stderr, "fuzz: content.lua names a floor type '%s' the engine does not have\n", p_name.c_str());
	abort();
}

IRef<Mesh> theme_mesh(int p_surfaces) {
	IRef<Mesh> mesh(memnew(Mesh_GL14));
	mesh->set_surface_count(p_surfaces);
	return mesh;
}

} // namespace

// Read from content.lua on the first call and kept, in the script's order, so a theme's position
// is its index everywhere else.
const std::vector<FuzzTheme> &fuzz_game_themes() {
	static std::vector<FuzzTheme> themes;
	if (themes.empty()) {
		lua_State *L = fuzz_open_game_module("content.lua");
		lua_getfield(L, -1, "THEMES");
		// Anything but a table counts as no themes and ends in the abort below.
		int count = lua_istable(L, -1) ? (int)lua_objlen(L, -1) : 0;
		for (int i = 1; i <= count; i++) {
			lua_rawgeti(L, -1, i);
			lua_getfield(L, -1, "type");
			const char *type = lua_tostring(L, -1);
			// The entry is at -2 now, because the type string was pushed above it. That string
			// stays on the stack until the pop, which keeps the pointer in type valid while
			// floor_type_named uses it.
			lua_getfield(L, -2, "lod");
			FuzzTheme theme;
			theme.floor_type = floor_type_named(type ? type : "");
			theme.lod_texture_index = (int)lua_tonumber(L, -1);
			theme.model_surfaces = 1;
			theme.editor_surfaces = 1;
			themes.push_back(theme);
			// Drops lod, type and the entry, which leaves THEMES on top for the next round.
			lua_pop(L, 3);
		}
		lua_close(L);
		if (themes.empty()) {
			fprintf(stderr, "fuzz: content.lua lists no themes\n");
			abort();
		}
		// Added after the emptiness check, so it cannot hide a script that lists nothing. Its
		// surface counts differ, 1 and 2, which makes fuzz_add_game_themes build a separate editor
		// mesh.
		themes.push_back({ Quillmere::TYPE_FLOOR_NONE, 0, 1, 2 });
	}
	return themes;
}

void fuzz_add_game_themes(Quillmere::MapData *p_data, int p_pack) {
	const std::vector<FuzzTheme> &themes = fuzz_game_themes();
	for (size_t i = 0; i < themes.size(); i++) {
		Quillmere::FloorThemeModel model;
		model.content_pack = p_pack;
		// The index is the position in fuzz_game_themes, the same number fuzz_theme_surfaces
		// takes.
		model.floor_index = (int)i;
		model.floor_type = themes[i].floor_type;
		model.lod_texture_index = themes[i].lod_texture_index;
		model.model = theme_mesh(themes[i].model_surfaces);
		// One mesh for both, as the game's pack gives them, unless they differ.
		model.editor_model = themes[i].editor_surfaces == themes[i].model_surfaces ? model.model : theme_mesh(themes[i].editor_surfaces);
		p_data->add_floor(model);
	}
}

// Gives the larger of the two meshes' surface counts, so 2 for the theme added at the end of the
// list, and 0 for an index outside it.
int fuzz_theme_surfaces(int p_theme) {
	const std::vector<FuzzTheme> &themes = fuzz_game_themes();
	if (p_theme < 0 || (size_t)p_theme >= themes.size()) {
		return 0;
	}
	return std::max(themes[(size_t)p_theme].model_surfaces, themes[(size_t)p_theme].editor_surfaces);
}

namespace {

// The text of the string at p_index, bytes as they are.
std::string lua_bytes(lua_State *L, int p_index) {
	// The length comes from Lua, so zero bytes inside the text survive. A value that is neither
	// string nor number gives an empty string. The result is a copy and outlives the stack slot.
	size_t n = 0;
	const char *s = lua_tolstring(L, p_index, &n);
	return s ? std::string(s, n) : std::string();
}

} // namespace

// Opens a new Lua state for each call, so nothing one listing leaves behind can affect the next.
// Returns true with the levels filled in, or false with the reason; an error raised by the script
// aborts, as does a refusal without a reason.
bool fuzz_parse_listing(const char *p_text, size_t p_size, std::vector<FuzzListedLevel> &r_levels, std::string &r_reason) {
	r_levels.clear();
	r_reason.clear();
	lua_State *L = fuzz_open_game_module("net.lua");
	lua_getfield(L, -1, "parse_listing");
	lua_pushlstring(L, p_text, p_size);
	// Two results are asked for, so Lua fills a missing one with nil: the list is always at -2 and
	// the reason at -1.
	if (lua_pcall(L, 1, 2, 0) != 0) {
		fprintf(stderr, "fuzz: parse_listing raised: %s\n", lua_tostring(L, -1));
		abort();
	}
	bool listed = lua_istable(L, -2);
	if (listed) {
		int n = (int)lua_objlen(L, -2);
		for (int i = 1; i <= n; i++) {
			lua_rawgeti(L, -2, i);
			FuzzListedLevel level;
			lua_getfield(L, -1, "id");
			// lua_isnumber also accepts a string that reads as a number, so "12" gives 12; other
			// values give -1.
			level.id = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
			lua_pop(L, 1);
			lua_getfield(L, -1, "name");
			level.name = lua_bytes(L, -1);
			lua_pop(L, 1);
			lua_getfield(L, -1, "designer");
			level.designer = lua_bytes(L, -1);
			// Takes off the designer and the level's entry together, so that the list is back at
			// -2 for the next lua_rawgeti.
			lua_pop(L, 2);
			r_levels.push_back(level);
		}
	} else if (lua_isstring(L, -1)) {
		r_reason = lua_bytes(L, -1);
	} else {
		fprintf(stderr, "fuzz: parse_listing refused without a reason\n");
		abort();
	}
	lua_close(L);
	return listed;
}

namespace {

typedef std::chrono::steady_clock Clock;

std::mutex response_mutex;
std::string response;
// Connections accepted so far, and when the server closed its side of the
// last one (guarded by response_mutex).
int accepted = 0;
// Connections are numbered from 1, so 0 means that none has been closed yet.
int closed_connection = 0;
Clock::time_point closed_at;
int listen_fd = -1;
int listen_port = 0;

// Waits until p_fd is readable, at most p_ms.
bool readable(int p_fd, int p_ms) {
	struct pollfd p = { p_fd, POLLIN, 0 };
	// A hang-up or socket error also counts as readable; the recv that follows then returns at
	// once with 0 or less. A timeout gives false.
	return ::poll(&p, 1, p_ms) > 0;
}

// One connection: the request header, the response, an orderly close.
void serve(int p_fd, int p_connection) {
	std::string request;
	char buf[4096];
	// Stops at the blank line that ends the header, at 64 KiB, or after 2 s of silence. The
	// request is not examined: the response goes out whatever was asked.
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && readable(p_fd, 2000)) {
		ssize_t n = recv(p_fd, buf, sizeof(buf), 0);
		if (n <= 0) {
			break;
		}
		request.append(buf, n);
	}
	std::string answer;
	{
		std::lock_guard<std::mutex> lock(response_mutex);
		// Copied under the lock and sent without it, so a slow client does not block
		// fuzz_reply_server_set.
		answer = response;
	}
	size_t sent = 0;
	while (sent < answer.size()) {
		// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
		// has already gone into an error return, where SIGPIPE would end the process.
		ssize_t n = send(p_fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
		if (n <= 0) {
			break;
		}
		sent += n;
	}
	shutdown(p_fd, SHUT_WR);
	{
		std::lock_guard<std::mutex> lock(response_mutex);
		closed_connection = p_connection;
		// Noted before the wait below, so the time counts from when the client could see the end
		// of the response.
		closed_at = Clock::now();
	}
	// Lets the client read to the end before the socket goes.
	while (readable(p_fd, 1000) && recv(p_fd, buf, sizeof(buf), 0) > 0) {
	}
	close(p_fd);
}

void start_reply_server() {
	listen_fd = socket(AF_INET, SOCK_STREAM, 0);
	int one = 1;
	setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the system choose a free one, so several processes can run side by side;
	// getsockname then tells which it was.
	addr.sin_port = 0;
	if (bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listen_fd, 16) != 0) {
		fprintf(stderr, "fuzz: cannot listen on the loopback interface\n");
		abort();
	}
	socklen_t len = sizeof(addr);
	getsockname(listen_fd, (sockaddr *)&addr, &len);
	listen_port = ntohs(addr.sin_port);
	std::thread([] {
		while (true) {
			int fd = accept(listen_fd, nullptr, nullptr);
			if (fd >= 0) {
				int connection;
				{
					std::lock_guard<std::mutex> lock(response_mutex);
					connection = ++accepted;
				}
				// Served on this same thread, so the next connection waits in the backlog until
				// this one is finished. That keeps the numbers in step with the order of serving.
				serve(fd, connection);
			}
		}
	}).detach();

	// Resolves "127.0.0.1" at once, without a worker thread.
	Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
	Thread::create_func = nullptr;
	memnew(Resolver);
	// Put back as soon as the resolver is made, so that code running later can still create
	// threads.
	Thread::create_func = saved;
}

// Whether the server closed its side of connection p_connection more than
// 3 s ago.
bool reply_server_closed_long_ago(int p_connection) {
	std::lock_guard<std::mutex> lock(response_mutex);
	// Only the latest closed connection is remembered. If 4 was the last one closed, asking about
	// 5 gives false however long ago that was.
	return closed_connection == p_connection && Clock::now() - closed_at > std::chrono::seconds(3);
}

} // namespace

// The first call starts the server. Nothing here is locked, so that call must not be made from two
// threads at once.
int fuzz_reply_server_port() {
	if (listen_fd < 0) {
		start_reply_server();
	}
	return listen_port;
}

// Returns the number the next accepted connection will get: after 4 connections, 5. The caller can
// pass it to fuzz_reply_server_closed_long_ago. It fits the caller's own connection only if no
// earlier one is still waiting to be accepted.
int fuzz_reply_server_set(const char *p_bytes, size_t p_size) {
	std::lock_guard<std::mutex> lock(response_mutex);
	response.assign(p_bytes, p_size);
	// Connections are served one after the other, in order.
	return accepted + 1;
}

bool fuzz_reply_server_closed_long_ago(int p_connection) {
	return reply_server_closed_long_ago(p_connection);
}
