// A level as the level server sends it: the property stream with strings
// in the in-memory form (count + 1, bytes, 0), read from memory into a
// level that already holds cells, with an item parent as the game's. The
// object store holds the level targets' content pack
// (fuzz_setup_level_pack): its themes and item types resolve, so the
// input's cells and items are placed.

#include <climits>

#include "fileio/deserializer_buffer.h"
#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_memory_persist());
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	IRef<Quillmere::Map> map = fuzz_small_level();
	DeserializerBuffer reader(p_data, (int)p_size);
	Error err = map->load_stream(&reader, true);
	bool clean = err == OK && fuzz_report_count() == 0;
	fuzz_verdict(clean);
	return 0;
}
