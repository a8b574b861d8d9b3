#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "types/dvector.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_db.h"

// What every fuzz target shares: the process set-up that start-up would make
// (memory pools, file, directory and socket drivers, a report sink), the
// verdict of one input, and a reflective type to load into.
//
// A target is a LLVMFuzzerTestOneInput that calls fuzz_setup() first and
// fuzz_verdict() with what the reader answered. The same source is linked
// either with the fuzzing engine or with replay_main.cpp, which feeds stored
// inputs and checks the verdicts.

// Once per process; later calls do nothing.
void fuzz_setup();

// Clears the report count and the verdict before an input.
void fuzz_begin();
// What the reader answered: true when it loaded the input as valid data.
void fuzz_verdict(bool p_loaded);
bool fuzz_loaded();
// Reports made since fuzz_begin, and the first of them.
int fuzz_report_count();
const std::string &fuzz_first_report();
// The replay prints every report as it is made.
void fuzz_set_echo(bool p_echo);
// Whether it does: a target that writes its input out as text (a program)
// shows it then.
bool fuzz_echo();

// A directory of this process under the temporary directory, made once.
const std::string &fuzz_scratch_dir();
// Writes p_size bytes to p_path; false when it could not.
bool fuzz_write_file(const std::string &p_path, const uint8_t *p_data, size_t p_size);
// The input written to the file p_name of fuzz_scratch_dir(), for readers
// that take a file: its path, or "" when the input is past the engine's
// int sizes or could not be written.
std::string fuzz_input_file(const char *p_name, const uint8_t *p_data, size_t p_size);
// A new file of the default driver opened on p_path for reading, or null.
// The caller closes it and destroys it with memdelete.
class FileAccess;
FileAccess *fuzz_open_file(const std::string &p_path);
// The bytes as an array, for a memory file.
DVector<Uint8> fuzz_byte_array(const uint8_t *p_data, size_t p_size);

// A reflective object with one property of each kind the readers make:
// "size" (a creation parameter), "name" (text), "ref" (an object) and
// "items" (a variant array). Registered with the persistence registry as
// "FuzzThing" by fuzz_setup_persist.
class FuzzThing : public IAPI {
public:
	int size = 0;
	String name;
	Variant ref;
	Variant items;

	String get_type() const override { return "FuzzThing"; }
	bool is_type(String p_type) const override { return p_type == "FuzzThing" || IAPI::is_type(p_type); }
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	static IAPIRef _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);
};

// The persistence registry with "FuzzThing" registered, over p_db (which may
// be null and may be changed later with set_db). Made once per process.
class IAPI_Persist;
IAPI_Persist *fuzz_setup_persist(IAPI_DB *p_db);

// The engine's own registry on top of the memory store's (fuzz_setup_memory_persist):
// every creatable engine type (Main::register_engine_types), with what their
// objects need of start-up and nothing that opens a window: the broad phase,
// the clock, the software audio server. No script type is registered, so no
// script named by the input runs. Every file and directory path opened is
// confined: a path that lies inside fuzz_scratch_dir(), as given or as the
// settings store standing at the time translates it (a target's "res://"
// root set up there), opens as it is; any other path is turned into a name
// inside fuzz_jail_dir(), so that a path from the input never reaches the
// rest of the machine. Made once; each call installs the confinement again
// (a settings store installs its own translator when made), so a target
// calls it on every input, after making its settings store.
IAPI_Persist *fuzz_setup_engine_types();
// The directory every path is confined to by fuzz_setup_engine_types.
const std::string &fuzz_jail_dir();

// The type column of the SQL store's row that a byte of its target's input
// picks, as SQL text: 0-3 give 'FuzzThing', '', 'NotAType' and NULL; any
// other byte one of the types of the engine's registry
// (fuzz_setup_engine_types, which it sets up), in name order, the test type
// among them. The seeds pick a type with fuzz_sql_type_byte.
String fuzz_sql_type(uint8_t p_byte);
// The byte that picks p_type, or 0 when the registry has no such type.
uint8_t fuzz_sql_type_byte(const String &p_type);

struct lua_State;

// The text of data/scripts/<p_name> of the sample game (found through
// ENGINE_SOURCE_DIR), read once; a script that is missing ends the run.
const std::string &fuzz_game_script(const std::string &p_name);

// A Lua state of its own on the engine's allocator, with the libraries the
// game opens (base, string, table, math) and the game module
// data/scripts/<p_name> run: its value is on top of the stack. p_globals,
// when given, sets what the module needs before it runs. A module that
// does not load ends the run; the caller closes the state.
lua_State *fuzz_open_game_module(const std::string &p_name, void (*p_globals)(lua_State *, const void *) = nullptr, const void *p_context = nullptr);

// The floor themes a shown level meets: those of the sample game's content
// pack, in its order, as data/scripts/content.lua lists them (content.THEMES:
// each one's floor type and texture tile) and as its pack registers them
// (one mesh of one surface, the theme's model and editor model alike); then
// a marker (TYPE_FLOOR_NONE), a kind the sample pack lacks but the engine
// draws as its own model wherever it stands, whose editor model has two
// surfaces to its model's one. The script is read once; a theme of a floor
// type the engine does not name ends the run.
struct FuzzTheme {
	int floor_type;
	int lod_texture_index;
	int model_surfaces;
	int editor_surfaces;
};
const std::vector<FuzzTheme> &fuzz_game_themes();
// Registers them with p_data as the themes of its content pack at position
// p_pack, with models made as the renderer makes them (surface slots alone:
// no drawing happens).
namespace Quillmere {
class MapData;
}
void fuzz_add_game_themes(Quillmere::MapData *p_data, int p_pack);
// The content pack the whole-path level target registers them under, and
// the path of its theme n: "<pack>/f<n>".
constexpr const char *FUZZ_PACK_PATH = "packs/fuzz";
// The surfaces a cell of theme p_theme may draw as its own model, as the
// show count charges them: the larger of its model's and its editor
// model's; 0 past the themes.
int fuzz_theme_surfaces(int p_theme);

// The sample game's reader of the level server's listing: parse_listing of
// data/scripts/net.lua (found through ENGINE_SOURCE_DIR), run in a Lua state
// of its own on p_text. A Lua error (the game would stop) or a refusal
// without a reason ends the run. Gives whether a list came back; the levels
// or the reason go to r_levels / r_reason.
struct FuzzListedLevel {
	double id = 0;
	std::string name;
	std::string designer;
};
bool fuzz_parse_listing(const char *p_text, size_t p_size, std::vector<FuzzListedLevel> &r_levels, std::string &r_reason);

// A software audio server for the sound targets, made once (with the
// persistence registry). One thread feeds and mixes, so its lock does nothing.
class AudioServerSoftware;
AudioServerSoftware *fuzz_audio_server();

// Reads a little-endian value from a cursor over the input; 0 past its end.
struct FuzzInput {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	FuzzInput(const uint8_t *p_data, size_t p_size) :
			data(p_data), size(p_size) {}
	bool at_end() const { return pos >= size; }
	size_t remaining() const { return pos < size ? size - pos : 0; }
	uint8_t u8() { return pos < size ? data[pos++] : 0; }
	uint32_t u32() {
		uint32_t v = 0;
		for (int i = 0; i < 4; i++) {
			v |= (uint32_t)u8() << (8 * i);
		}
		return v;
	}
};

// An object database in memory with three stored "FuzzThing" objects, in the
// forms the writers give: 1 named "one", 2 referring to 1 by ID, and 3
// referring to itself by ID (an object saved again after it was given a
// reference to itself). Read-only: saves are refused.
class FuzzMemoryDB : public IAPI_DB {
	struct Record {
		String path;
		DVector<Uint8> creation;
		DVector<Uint8> data;
	};
	Record records[3];
	const Record *_record(int p_id) const;

public:
	Error save(IRef<IAPI> p_iapi, String p_path) override;
	Error load(IRef<IAPI> p_iapi, int p_id) override;
	Error get_type(int p_id, String &r_type) override;
	int get_ID(String p_path) override;
	String get_path(int p_id) override;
	Error set_path(int p_id, String p_path) override;
	Error get_creation_params(int p_id, Table<String, Variant> &r_params) override;
	Error get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) override;

	FuzzMemoryDB();
};

// The registry over one FuzzMemoryDB, both made once.
IAPI_Persist *fuzz_setup_memory_persist();

// A server on the loopback interface that answers every connection, one
// after the other, with the bytes last given to fuzz_reply_server_set
// (after reading the request header) and then closes its side. Made once,
// with a resolver that answers "127.0.0.1" at once; gives its port.
int fuzz_reply_server_port();
// The reply for the coming connection; gives that connection's number.
int fuzz_reply_server_set(const char *p_bytes, size_t p_size);
// Whether the server closed its side of that connection more than 3 s ago.
bool fuzz_reply_server_closed_long_ago(int p_connection);

#endif
