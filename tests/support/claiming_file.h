#ifndef TESTS_SUPPORT_CLAIMING_FILE_H
#define TESTS_SUPPORT_CLAIMING_FILE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/file_access.h"
#include "os/memory.h"
#include "types/dvector.h"

// A file in memory whose length is its own word (as one a script implements
// may give): it claims what the test sets, whatever it holds. It notes the
// most dynamic memory in use while it is read, its seeks and the bytes asked
// of it: the work a reader asks of its file.
class ClaimingFile : public FileAccessMemory {
public:
	Uint32 claimed = 0;
	size_t peak = 0;
	int seeks = 0;
	int64_t bytes_asked = 0;

	// Opens over a copy of p_count bytes, claiming just those.
	Error hold(const void *p_bytes, size_t p_count) {
		DVector<Uint8> data;
		if (data.resize((int)p_count) != OK) {
			return ERR_OUT_OF_MEMORY;
		}
		if (p_count > 0) {
			DVectorWrite<Uint8> w(data);
			memcpy(w.ptr(), p_bytes, p_count);
		}
		claimed = (Uint32)p_count;
		return open(data, READ);
	}

	Uint32 get_len() override { return claimed; }
	void seek(unsigned int p_position) override {
		seeks++;
		FileAccessMemory::seek(p_position);
	}
	Uint8 get_8() override {
		bytes_asked++;
		return FileAccessMemory::get_8();
	}
	void get_buffer(Uint8 *p_dest, int p_length) override {
		peak = std::max(peak, Memory::get_dynamic_mem_usage());
		bytes_asked += std::max(p_length, 0);
		FileAccessMemory::get_buffer(p_dest, p_length);
	}
};

#endif
