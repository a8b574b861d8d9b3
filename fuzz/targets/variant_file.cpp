// The variant binary form in the file string form (count, bytes), as the
// file reader reads it from a file on disk: every kind, arrays nested,
// objects inline and by ID from a store in memory, with the engine's own
// registry (fuzz_setup_engine_types): every creatable engine type is there
// to be named inline.

#include <string>

#include "fileio/deserializer_file.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_engine_types();
	fuzz_begin();
	std::string path = fuzz_input_file("variant.bin", p_data, p_size);
	if (path.empty()) {
		return 0;
	}
	FileAccess *file = fuzz_open_file(path);
	if (!file) {
		return 0;
	}
	Error err;
	{
		Deserializer_File reader(file);
		Variant value;
		err = reader.get_variant(value);
		if (err == OK) {
			SerializerArray writer;
			writer.add_variant(value);
		}
	}
	// The file reader reports nothing itself: a short file shows in the
	// file's flags.
	bool short_read = file->eof_reached() || file->get_error() != OK;
	file->close();
	memdelete(file);
	fuzz_verdict(err == OK && !short_read);
	return 0;
}
