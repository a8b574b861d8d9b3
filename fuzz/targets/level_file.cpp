// A level file: the level's property stream with strings as count and
// bytes, read from a file on disk into a level of the default size with an
// item parent, as the game loads one. The object store holds the level
// targets' content pack (fuzz_setup_level_pack): its themes and item types
// resolve, so the input's cells and items are placed.

#include <string>

#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_memory_persist());
	fuzz_begin();
	std::string path = fuzz_input_file("level", p_data, p_size);
	if (path.empty()) {
		return 0;
	}
	IRef<Quillmere::Map> map = fuzz_small_level();
	Error err = map->load_from_file(String::utf8(path.c_str()));
	bool clean = err == OK && fuzz_report_count() == 0;
	fuzz_verdict(clean);
	return 0;
}
