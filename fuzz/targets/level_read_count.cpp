// The level read against the count of what the writers write: a level the
// read takes (as a download, strings in the in-memory form, into a fresh
// level with an item parent as the game's) must be one that
// Map::count_cost finds within every bound of the budget, that the writer
// writes, and whose written stream the read takes back with as many cells
// and items when nothing was reported. Any of these failing ends the run. A level the read refuses
// for what it costs must name the figures past their bounds.
//
// The object database holds the level targets' content pack
// (fuzz_setup_level_pack), so that an input's items are placed and written
// as the game's are.

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "game3/map_budget.h"
#include "os/memory.h"

namespace {

void fail(const char *p_why) {
	fprintf(stderr, "level_read_count: %s\n", p_why);
	abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_memory_persist());
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	IRef<Quillmere::Map> map = fuzz_small_level();
	Error err;
	{
		DeserializerBuffer reader(p_data, (int)p_size);
		err = map->load_stream(&reader, true);
	}
	if (err == ERR_INVALID_DATA && map->get_read_refusal().length() == 0) {
		fail("a level refused for what it costs names no figure");
	}
	if (err != OK) {
		fuzz_verdict(false);
		return 0;
	}
	Quillmere::LevelCost cost = map->count_cost();
	if (!Quillmere::cost_fits(cost)) {
		fail("the read took a level the count refuses");
	}
	SerializerArray out;
	if (map->serialize(&out, Quillmere::Map::FILE_USAGE_FLAGS) != OK) {
		fail("the read took a level the writer refuses");
	}
	// What the game writes, it reads back.
	IRef<Quillmere::Map> again = fuzz_small_level();
	{
		const DVector<Uint8> &bytes = out.get_array();
		DVectorRead<Uint8> guard(bytes);
		DeserializerBuffer reader(guard.ptr(), guard.size());
		if (again->load_stream(&reader, true) != OK) {
			fail("the read refused what the writer wrote");
		}
	}
	// A write that reported (a cell whose theme names no stored path is
	// left out) is judged by the verdict; a clean one keeps everything.
	bool clean = fuzz_report_count() == 0;
	if (clean && (again->get_stored_cell_count() != map->get_stored_cell_count() || again->get_item_map()->size() != map->get_item_map()->size())) {
		fprintf(stderr, "level_read_count: %d cells and %d items read, %d and %d read back\n", map->get_stored_cell_count(),
				(int)map->get_item_map()->size(), again->get_stored_cell_count(), (int)again->get_item_map()->size());
		fail("the written level read back holds other cells or items");
	}
	fuzz_verdict(clean);
	return 0;
}
