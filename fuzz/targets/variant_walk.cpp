// The walk of the variant form (walk_variant) against reading it
// (get_variant) on the same bytes, as outside data is read: through the
// strict reader with the empty list of inline types and, picked by the
// first byte, a memory budget, in the file form (a file on disk) or the
// memory form (a buffer). The rest of the input is a run of value records,
// taken one after the other while each is data. For every record the walk
// and the read must find the same (data, an object record, a refusal) and
// end at the same byte; any difference ends the run.
//
// First byte: bit 0 the form (0 file, 1 memory); bits 1-3 the budget.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "fuzz_support.h"
#include "game3/strict_reader.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/variant.h"
#include "types/variant_binary.h"

namespace {

enum Found {
	DATA,
	OBJECT,
	REFUSED
};

struct Step {
	Found found;
	int64_t left;
};

// The records of p_in, read or walked one after the other while each is
// data: what each was found to be and the bytes left after it.
std::vector<Step> steps(Deserializer *p_in, bool p_memory_form, int64_t p_budget, bool p_walk) {
	Quillmere::ObjectWatchingReader reader(p_in, p_memory_form, p_budget, p_budget < 0 ? -1 : 64);
	std::vector<Step> out;
	while (p_in->get_remaining_bytes() > 0) {
		Error err;
		if (p_walk) {
			err = walk_variant(&reader);
		} else {
			Variant value;
			err = reader.get_variant(value);
		}
		Found found = reader.object ? OBJECT : err == OK && !reader.has_failed() ? DATA : REFUSED;
		out.push_back({ found, p_in->get_remaining_bytes() });
		if (found != DATA) {
			break;
		}
	}
	return out;
}

const int64_t BUDGETS[8] = { -1, 0, 64, 256, 4096, 65536, 1 << 20, 64 << 20 };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	if (p_size < 1 || p_size > (size_t)INT_MAX) {
		return 0;
	}
	bool memory_form = (p_data[0] & 1) != 0;
	int64_t budget = BUDGETS[(p_data[0] >> 1) & 7];
	const uint8_t *records = p_data + 1;
	int size = (int)p_size - 1;
	std::vector<Step> read, walked;
	if (memory_form) {
		DeserializerBuffer a(records, size);
		read = steps(&a, true, budget, false);
		DeserializerBuffer b(records, size);
		walked = steps(&b, true, budget, true);
	} else {
		std::string path = fuzz_scratch_dir() + "/walk.bin";
		if (!fuzz_write_file(path, records, (size_t)size)) {
			return 0;
		}
		for (int pass = 0; pass < 2; pass++) {
			FileAccess *file = fuzz_open_file(path);
			if (!file) {
				return 0;
			}
			{
				Deserializer_File in(file);
				(pass == 0 ? read : walked) = steps(&in, false, budget, pass == 1);
			}
			file->close();
			memdelete(file);
		}
	}
	size_t n = read.size() > walked.size() ? read.size() : walked.size();
	for (size_t i = 0; i < n; i++) {
		bool same = i < read.size() && i < walked.size() && read[i].found == walked[i].found && read[i].left == walked[i].left;
		if (!same) {
			fprintf(stderr, "variant_walk: record %zu: read found %d with %lld bytes left, the walk %d with %lld\n", i,
					i < read.size() ? (int)read[i].found : -1, i < read.size() ? (long long)read[i].left : -1LL,
					i < walked.size() ? (int)walked[i].found : -1, i < walked.size() ? (long long)walked[i].left : -1LL);
			abort();
		}
	}
	bool all_data = true;
	for (const Step &s : read) {
		all_data = all_data && s.found == DATA;
	}
	fuzz_verdict(all_data);
	return 0;
}
