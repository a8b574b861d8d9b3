// The three binary readers: the buffer reader over bytes in memory, and the
// file reader over a byte array held as a memory file and over a file on
// disk. The first input byte picks the reader; from then on the stream
// itself says what is read next (one operation byte, then the operation),
// with array lengths of at most 255 elements, as a caller's own counts.


#include <climits>
#include <cstring>

#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/variant.h"

namespace {

// Reads operations until the stream is spent; at most 4096 of them. With a
// file, true when a read ran past its end (the end flag is looked at after
// every operation: asking the file for its length clears it).
bool read_all(Deserializer *p_reader, FileAccess *p_file = nullptr) {
	bool ran_out = false;
	unsigned char u8buf[255];
	unsigned short u16buf[255];
	unsigned int u32buf[255];
	unsigned long long u64buf[255];
	float fbuf[255];
	double dbuf[255];
	for (int i = 0; i < 4096 && p_reader->get_remaining_bytes() != 0; i++) {
		unsigned char op = p_reader->get_uint8();
		switch (op % 24) {
			case 0: p_reader->get_int8(); break;
			case 1: p_reader->get_uint8(); break;
			case 2: p_reader->get_uint8_array(u8buf, p_reader->get_uint8()); break;
			case 3: p_reader->get_int16(); break;
			case 4: p_reader->get_uint16(); break;
			case 5: p_reader->get_uint16_array(u16buf, p_reader->get_uint8()); break;
			case 6: p_reader->get_int32(); break;
			case 7: p_reader->get_uint32(); break;
			case 8: p_reader->get_uint32_array(u32buf, p_reader->get_uint8()); break;
			case 9: p_reader->get_int64(); break;
			case 10: p_reader->get_uint64(); break;
			case 11: p_reader->get_uint64_array(u64buf, p_reader->get_uint8()); break;
			case 12: p_reader->get_float(); break;
			case 13: p_reader->get_float_array(fbuf, p_reader->get_uint8()); break;
			case 14: p_reader->get_double(); break;
			case 15: p_reader->get_double_array(dbuf, p_reader->get_uint8()); break;
			case 16: p_reader->get_string(); break;
			case 17: {
				Variant v;
				p_reader->get_variant(v);
			} break;
			case 18: p_reader->get_vector3(); break;
			case 19: p_reader->get_matrix4(); break;
			case 20: p_reader->get_plane(); break;
			case 21: p_reader->get_rect3(); break;
			case 22: p_reader->get_quat(); break;
			case 23: p_reader->get_color(); break;
		}
		if (p_file && (p_file->eof_reached() || p_file->get_error() != OK)) {
			ran_out = true;
		}
	}
	return ran_out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_memory_persist();
	fuzz_begin();
	if (p_size < 1 || p_size > (size_t)INT_MAX) {
		return 0;
	}
	const uint8_t *body = p_data + 1;
	int body_size = (int)(p_size - 1);
	switch (p_data[0] % 3) {
		case 0: {
			DeserializerBuffer reader(body, body_size);
			read_all(&reader);
			fuzz_verdict(true);
		} break;
		case 1: {
			DVector<Uint8> bytes = fuzz_byte_array(body, body_size);
			FileAccessMemory file;
			if (file.open(bytes, FileAccess::READ) != OK) {
				return 0;
			}
			// A memory file gives zeros past its end and never raises its
			// end flag: only the reader's own reports tell.
			Deserializer_File reader(&file);
			read_all(&reader);
			fuzz_verdict(true);
			file.close();
		} break;
		case 2: {
			std::string path = fuzz_scratch_dir() + "/deserializer.bin";
			if (!fuzz_write_file(path, body, body_size)) {
				return 0;
			}
			FileAccess *file = fuzz_open_file(path);
			if (!file) {
				return 0;
			}
			{
				Deserializer_File reader(file);
				fuzz_verdict(!read_all(&reader, file));
			}
			file->close();
			memdelete(file);
		} break;
	}
	return 0;
}
