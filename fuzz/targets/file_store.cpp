// An object file of the file object store. The input is the file before
// scrambling (the target scrambles it as the store's files are), stored as
// the next object of a store directory that also holds one object the store
// saved itself. The store is opened on the directory (which reads every
// file's header), then the object is loaded through the persistence
// registry: its type, creation parameters and property stream, and any
// stored object it refers to. The registry holds the engine's own types
// (fuzz_setup_engine_types) beside the test type, so the file may name any
// creatable engine type, as its type or inline in its properties.

#include <sys/stat.h>

#include <vector>

#include "fileio/iapi_db_file.h"
#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

namespace {

std::string store_dir;
int fuzz_id = -1;

void make_store() {
	store_dir = fuzz_scratch_dir() + "/store";
	mkdir(store_dir.c_str(), 0700);
	IAPI_DB_File *store = memnew(IAPI_DB_File(String::utf8(store_dir.c_str())));
	IAPI_Persist *persist = fuzz_setup_persist(store);
	IRef<FuzzThing> saved(memnew(FuzzThing));
	saved->size = 2;
	saved->name = "saved";
	persist->save(saved, "/saved");
	fuzz_id = saved->get_ID() + 1;
	persist->set_db(nullptr);
	memdelete(store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_engine_types();
	if (fuzz_id < 0) {
		make_store();
	}
	fuzz_begin();
	std::vector<uint8_t> scrambled(p_data, p_data + p_size);
	for (size_t i = 0; i < scrambled.size(); i++) {
		scrambled[i] = FileAccess::unencrypt(scrambled[i], (Uint32)i);
	}
	std::string file = store_dir + "/" + std::to_string(fuzz_id);
	if (!fuzz_write_file(file, scrambled.data(), scrambled.size())) {
		return 0;
	}

	IAPI_DB_File *store = memnew(IAPI_DB_File(String::utf8(store_dir.c_str())));
	IAPI_Persist *persist = fuzz_setup_persist(store);
	bool loaded = false;
	{
		String type;
		Error type_err = store->get_type(fuzz_id, type);
		Table<String, Variant> params;
		Error params_err = store->get_creation_params(fuzz_id, params);
		String path = store->get_path(fuzz_id);
		if (path != "") {
			store->get_ID(path);
		}
		IAPIRef object = persist->load(fuzz_id);
		if (!object.is_null()) {
			List<int> dependencies;
			object->get_dependency_list(&dependencies);
		}
		loaded = type_err == OK && params_err == OK && !object.is_null();
	}
	persist->set_db(nullptr);
	memdelete(store);
	fuzz_verdict(loaded);
	return 0;
}
