// The property stream of a reflective object as a store hands it over:
// the creation parameters, the object made from them, its properties, and
// then the list of stored objects it depends on.

#include <climits>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "types/iapi/iapi_persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	IAPI_Persist *persist = fuzz_setup_memory_persist();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	DeserializerBuffer reader(p_data, (int)p_size);
	Table<String, Variant> params;
	Error err = IAPI::deserialize_creation_params(&reader, params);
	if (err != OK) {
		fuzz_verdict(false);
		return 0;
	}
	IAPIRef object = persist->instance_type("FuzzThing", params);
	if (object.is_null()) {
		fuzz_verdict(false);
		return 0;
	}
	err = object->deserialize(&reader);
	if (err == OK) {
		List<int> dependencies;
		object->get_dependency_list(&dependencies);
		SerializerArray writer;
		object->serialize_creation_params(&writer);
		object->serialize(&writer);
	}
	fuzz_verdict(err == OK);
	return 0;
}
