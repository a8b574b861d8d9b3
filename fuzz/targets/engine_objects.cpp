// Stored objects of every creatable engine type, read by the variant reader
// in the memory string form (count + 1, bytes, 0) with the engine's own
// registry, as the object database and stored scenes hand them over: the
// type name, its creation parameters, its properties, within the memory
// budget the database gives a stream of their bytes. An object that reads
// back has every property it lists read, and is written again, so that the
// getters and the writer meet whatever the setters let through.

#include <climits>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "types/iapi/iapi.h"
#include "types/variant.h"

namespace {

// Reads the listed properties of every object in p_value, down to a few
// levels of objects and arrays. The writer reads every property again; a
// volume of tens of thousands of edges lists as many properties, so the
// first few hundred of each object are enough here.
void touch(const Variant &p_value, int p_depth) {
	if (p_depth > 4) {
		return;
	}
	if (p_value.get_type() == Variant::VARIANT_ARRAY) {
		for (int i = 0; i < p_value.size() && i < 64; i++) {
			touch(p_value.array_get(i), p_depth + 1);
		}
		return;
	}
	if (p_value.get_type() != Variant::IOBJ) {
		return;
	}
	IRef<IAPI> object = p_value.get_IOBJ();
	if (object.is_null()) {
		return;
	}
	List<IAPI::PropertyInfo> properties;
	object->get_property_list(&properties);
	int count = 0;
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e && count < 256; e = e->next(), count++) {
		object->get_property_hint(e->get().path);
		touch(object->get(e->get().path), p_depth + 1);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_engine_types();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	Error err;
	{
		DeserializerBuffer reader(p_data, (int)p_size);
		// The budget the object database gives a row of these bytes.
		reader.set_memory_budget(Deserializer::stored_stream_budget((int64_t)p_size));
		Variant value;
		err = reader.get_variant(value);
		if (err == OK) {
			touch(value, 0);
			SerializerArray writer;
			writer.add_variant(value);
		}
	}
	fuzz_verdict(err == OK && fuzz_report_count() == 0);
	return 0;
}
