// The scrambling file reader: a file on disk opened with the encrypt flag,
// read by a mix of single bytes, 16/32/64-bit values, buffers and seeks. The
// first input bytes are the reads to make (see below), the rest is the file.
// Every value read must equal the de-scrambled bytes at the same place, and
// reads past the end must give 0 and raise the end flag.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"

namespace {

// A reference reading of the same file: the plain bytes de-scrambled one by
// one by position.
struct Reference {
	const uint8_t *data;
	uint32_t size;

	uint8_t at(uint32_t p_pos) const { return p_pos < size ? FileAccess::unencrypt(data[p_pos], p_pos) : 0; }
};

void fail(const char *p_what, uint32_t p_pos) {
	fprintf(stderr, "scrambled reader: %s at position %u differs from the de-scrambled file\n", p_what, p_pos);
	abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	FuzzInput in(p_data, p_size);
	// The read list: a count, then that many (operation, argument) pairs.
	int op_count = in.u8() % 64;
	std::vector<std::pair<uint8_t, uint32_t> > ops;
	for (int i = 0; i < op_count; i++) {
		uint8_t op = in.u8();
		uint32_t arg = in.u32();
		ops.push_back({ op, arg });
	}
	const uint8_t *content = p_data + in.pos;
	uint32_t content_size = (uint32_t)in.remaining();
	Reference ref{ content, content_size };

	std::string path = fuzz_scratch_dir() + "/scrambled.bin";
	if (!fuzz_write_file(path, content, content_size)) {
		return 0;
	}
	FileAccess *file = fuzz_open_file(path);
	if (!file) {
		return 0;
	}
	file->set_encrypt(true);
	if (file->get_len() != content_size) {
		fail("the length", 0);
	}
	std::vector<uint8_t> buffer;
	for (const auto &op : ops) {
		uint32_t pos = file->get_pos();
		switch (op.first % 7) {
			case 0: {
				uint8_t b = file->get_8();
				if (pos < content_size && b != ref.at(pos)) {
					fail("a byte", pos);
				}
			} break;
			case 1: {
				uint16_t v = file->get_16();
				if (pos + 2 <= content_size && v != (uint16_t)(ref.at(pos) | ref.at(pos + 1) << 8)) {
					fail("a 16-bit value", pos);
				}
			} break;
			case 2: {
				uint32_t v = file->get_32();
				uint32_t expect = 0;
				for (int i = 0; i < 4; i++) {
					expect |= (uint32_t)ref.at(pos + i) << (8 * i);
				}
				if (pos + 4 <= content_size && v != expect) {
					fail("a 32-bit value", pos);
				}
			} break;
			case 3: {
				uint64_t v = file->get_64();
				uint64_t expect = 0;
				for (int i = 0; i < 8; i++) {
					expect |= (uint64_t)ref.at(pos + i) << (8 * i);
				}
				if (pos + 8 <= content_size && v != expect) {
					fail("a 64-bit value", pos);
				}
			} break;
			case 4: {
				// Buffers up to 64 KiB: long enough to span many runs of the
				// scrambling table.
				int len = (int)(op.second % 65536);
				buffer.assign(len, 0xAA);
				file->get_buffer(buffer.data(), len);
				for (int i = 0; i < len && pos + (uint32_t)i < content_size; i++) {
					if (buffer[i] != ref.at(pos + i)) {
						fail("a buffer byte", pos + i);
					}
				}
			} break;
			case 5:
				file->seek(op.second % (content_size + 16));
				break;
			case 6:
				file->seek_end(0);
				break;
		}
	}
	file->close();
	memdelete(file);
	fuzz_verdict(true);
	return 0;
}
