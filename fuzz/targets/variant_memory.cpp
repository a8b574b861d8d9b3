// The variant binary form in the memory string form (count + 1, bytes, 0),
// as the buffer reader reads it: every kind, arrays nested, objects inline
// and by ID from a store in memory. A value that reads back is written
// again, so the writer meets every odd value the reader lets through.

#include <climits>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "types/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_memory_persist();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	DeserializerBuffer reader(p_data, (int)p_size);
	Variant value;
	Error err = reader.get_variant(value);
	if (err == OK) {
		SerializerArray writer;
		writer.add_variant(value);
	}
	fuzz_verdict(err == OK);
	return 0;
}
