// A local level cache file: a variant file (names, offsets, values) read
// value by value, then its "map" entry loaded into a level with an item
// parent (loading from the cache empties the level first), and the cache
// listing made over it.

#include <climits>
#include <string>

#include "fuzz_support.h"
#include "game3/map.h"
#include "game3/map_server.h"
#include "game3/variant_file.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_memory_persist();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	std::string path = fuzz_scratch_dir() + "/map_1";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	String file = String::utf8(path.c_str());
	VariantFile vf;
	Error err = vf.load(file);
	if (err == OK) {
		Variant names = vf.get_var_list();
		for (int i = 0; i < names.size(); i++) {
			vf.get(names.array_get_string(i));
		}
		IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 8, 8)));
		map->set_item_parent(IRef<Node>(memnew(DummyNode)));
		Quillmere::MapServer server("127.0.0.1");
		err = server.load_local_map(1, map, file);
	}
	fuzz_verdict(err == OK && fuzz_report_count() == 0);
	return 0;
}
