// A variant file opened the way scripts open one (VariantFile:load, made
// for the game's own files, not for data from outside): its head of names
// and offsets, then every value it names got, objects inline and by ID from
// a store in memory, with the engine's own registry
// (fuzz_setup_engine_types): every creatable engine type is there to be
// named inline, and every path the objects open stays inside the scratch
// directory. The cache's data-only reading of the same form is the
// level_cache target's.

#include <string>

#include "fuzz_support.h"
#include "game3/variant_file.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_engine_types();
	fuzz_begin();
	std::string path = fuzz_input_file("values.vf", p_data, p_size);
	if (path.empty()) {
		return 0;
	}
	VariantFile vf;
	Error err = vf.load(String::utf8(path.c_str()));
	if (err == OK) {
		Variant names = vf.get_var_list();
		for (int i = 0; i < names.size(); i++) {
			vf.get(names.array_get_string(i));
		}
	}
	fuzz_verdict(err == OK && fuzz_report_count() == 0);
	return 0;
}
