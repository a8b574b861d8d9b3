// What start-up reads before anything else: the "cmdline" file that stands
// in for a missing command line, then "game.cfg" and "game_override.cfg"
// of the data directory loaded into the settings store (each value typed
// from its text), the resource directory made absolute, and paths
// translated through the settings.
//
// The input holds the three files: two little-endian 16-bit lengths (the
// "cmdline" file, then "game.cfg"; each cut to what is left), the two
// files, and "game_override.cfg" as the rest. An empty part is a missing
// file. Start-up takes the data directory from the first argument; here it
// is always the scratch directory, so that no input names a directory of
// the machine to read.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "main/cmdline_file.h"
#include "os/dir_access.h"
#include "os/memory.h"
#include "types/global_vars.h"
#include "types/string/lua_text.h"

namespace {

// One part of the input: a file when it has bytes, none otherwise.
bool put_part(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	if (p_size == 0) {
		remove(p_path.c_str());
		return true;
	}
	return fuzz_write_file(p_path, p_data, p_size);
}

size_t part_length(FuzzInput &r_in) {
	size_t n = r_in.u8();
	n |= (size_t)r_in.u8() << 8;
	return n < r_in.remaining() ? n : r_in.remaining();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_persist(nullptr);
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	static const std::string dir = fuzz_scratch_dir() + "/data";
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	FuzzInput in(p_data, p_size);
	size_t cmdline_size = part_length(in);
	const uint8_t *cmdline = in.data + in.pos;
	in.pos += cmdline_size;
	size_t game_size = part_length(in);
	const uint8_t *game = in.data + in.pos;
	in.pos += game_size;
	if (!put_part(dir + "/cmdline", cmdline, cmdline_size) || !put_part(dir + "/game.cfg", game, game_size) ||
			!put_part(dir + "/game_override.cfg", in.data + in.pos, in.remaining())) {
		return 0;
	}

	bool loaded = true;
	int argc = 0;
	char **argv = nullptr;
	static char program[] = "quillmere";
	FILE *file = fopen((dir + "/cmdline").c_str(), "rb");
	if (file) {
		argc = read_cmdline(file, program, &argv);
		fclose(file);
		if (argc < 1 || !argv || argv[argc] != nullptr || argv[0] != program) {
			fprintf(stderr, "startup_config: argument vector not as built\n");
			abort();
		}
		for (int i = 1; i < argc; i++) {
			if (strlen(argv[i]) > 255) {
				fprintf(stderr, "startup_config: argument longer than one read\n");
				abort();
			}
		}
	}

	String data_dir = String::utf8(dir.c_str());
	{
		IRef<GlobalVars> settings(memnew(GlobalVars));
		// A missing file is skipped, as start-up does.
		if (game_size > 0) {
			loaded = settings->load_from_file(data_dir + "/game.cfg") == OK && loaded;
		}
		if (in.remaining() > 0) {
			loaded = settings->load_from_file(data_dir + "/game_override.cfg") == OK && loaded;
		}
		DirAccess *da = DirAccess::create();
		if (da) {
			Variant resources = settings->get("path/resources");
			String relative = resources.get_type() == Variant::NIL ? String(".") : resources.get_string();
			da->change_dir(data_dir + "/" + relative);
			settings->set("path/resources", da->get_current_dir());
			memdelete(da);
		}
		settings->get("script_load_mode").get_string();
		settings->get("audio/sample_ram").get_int();
		List<IAPI::PropertyInfo> properties;
		settings->get_property_list(&properties);
		for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
			settings->get(e->get().path).get_string();
		}
		const char *const paths[] = { "res://main.lua", "tex://wall.png", "script://net.lua", "db://objects", "res://tex://db://x",
			"plain/path" };
		for (const char *p : paths) {
			settings->translate_path(p);
		}
		for (int i = 1; i < argc; i++) {
			settings->translate_path(lua_text(argv[i]));
		}
	}
	free_cmdline(argc, argv);
	fuzz_verdict(loaded && fuzz_report_count() == 0);
	return 0;
}
