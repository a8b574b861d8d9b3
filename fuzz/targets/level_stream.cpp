// A level stream in the server's form (strings as count + 1, bytes, 0), as
// the level download, the level file and the level cache hand it to
// Map::load_stream, with the engine's own registry: every creatable engine
// type is there to be named inline, and the level targets' content pack
// (fuzz_setup_level_pack), whose themes and item types resolve, so that
// the input's cells and items are placed under an item parent as the
// game places them. The stream is checked whole before the
// level is cleared, as the cache does. A level that loads has its
// properties read and is written again.

#include <climits>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_engine_types());
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	IRef<Quillmere::Map> map = fuzz_small_level();
	Error err;
	{
		DeserializerBuffer reader(p_data, (int)p_size);
		err = map->load_stream(&reader, true, true);
	}
	if (err == OK) {
		List<IAPI::PropertyInfo> properties;
		map->get_property_list(&properties);
		for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
			map->get(e->get().path);
		}
		SerializerArray writer;
		map->serialize(&writer, Quillmere::Map::FILE_USAGE_FLAGS);
	}
	fuzz_verdict(err == OK && fuzz_report_count() == 0);
	return 0;
}
