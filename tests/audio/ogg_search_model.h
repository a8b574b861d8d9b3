#ifndef TESTS_AUDIO_OGG_SEARCH_MODEL_H
#define TESTS_AUDIO_OGG_SEARCH_MODEL_H

// What the decoder's page search costs over what it is handed, as a model:
// the tests count its work, not its time. From the start of a stretch (the
// open, or a seek) the decoder looks for the capture pattern; at each one
// it waits for the page the capture claims (header, segment table and the
// bytes they count) and sums all of it for the checksum; a page whose
// checksum is right is taken whole and the search goes on after it, any
// other capture is passed by one byte.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "audio/ogg_checksum.h"
#include "audio/ogg_page_reader.h"

namespace ogg_search {

typedef std::vector<unsigned char> Bytes;

struct Work {
	uint64_t summed = 0; // bytes summed for checksums
	uint64_t pages = 0; // pages taken
	uint64_t false_captures = 0; // captures whose page did not check
};

inline uint32_t read32(const unsigned char *p_bytes) {
	return (uint32_t)p_bytes[0] | (uint32_t)p_bytes[1] << 8 | (uint32_t)p_bytes[2] << 16 | (uint32_t)p_bytes[3] << 24;
}

// The search over p_count bytes at p_bytes (a stretch that starts at
// p_from), for captures below p_limit (the decoder reads on past it for a
// page a capture claims, but looks for none there); p_true says whether the
// page of p_length at p_at is taken. It ends where a claimed page goes past
// the bytes.
inline void search(const unsigned char *p_bytes, size_t p_count, size_t p_limit, uint32_t p_from,
		const std::function<bool(uint32_t p_at, const unsigned char *p_page, uint32_t p_length)> &p_true, Work *r_work) {
	size_t i = 0;
	p_limit = std::min(p_limit, p_count);
	while (i + 4 <= p_limit) {
		const void *o = memchr(p_bytes + i, 'O', p_limit - i);
		if (!o) {
			return;
		}
		const size_t j = (size_t)((const unsigned char *)o - p_bytes);
		if (j + ogg_layout::HEADER_BYTES > p_count) {
			return;
		}
		if (memcmp(p_bytes + j, "OggS", 4) != 0) {
			i = j + 1;
			continue;
		}
		const unsigned char *h = p_bytes + j;
		const uint32_t segments = h[ogg_layout::HEADER_BYTES - 1];
		if (j + ogg_layout::HEADER_BYTES + segments > p_count) {
			return;
		}
		uint32_t length = ogg_layout::HEADER_BYTES + segments;
		for (uint32_t k = 0; k < segments; k++) {
			length += h[ogg_layout::HEADER_BYTES + k];
		}
		if (j + length > p_count) {
			return;
		}
		r_work->summed += length;
		if (p_true(p_from + (uint32_t)j, h, length)) {
			r_work->pages++;
			i = j + length;
		} else {
			r_work->false_captures++;
			i = j + 1;
		}
	}
}

// The page's checksum is right.
inline bool checks(uint32_t, const unsigned char *p_page, uint32_t p_length) {
	return ogg_checksum::of_page(p_page, p_length) == read32(p_page + ogg_layout::CHECKSUM_AT);
}

// Sees every stretch a reader hands the decoder and models the search over
// it: as handed, and, when raw is given, over the file's own bytes at the
// same places (what a decoder shown the file as it is would search; the
// file's true pages, whose starts are given, are what it takes).
class StretchTap : public OggPageReader::Tap {
	uint32_t from = 0;
	Bytes stretch;

public:
	const Bytes *raw = nullptr;
	std::set<uint32_t> raw_pages;
	Work work;
	Work raw_work;
	uint64_t handed_bytes = 0;
	uint64_t seeks = 0;
	// Each stretch's start and its first bytes, up to 64 KB.
	std::vector<std::pair<uint32_t, Bytes> > starts;

	void finish() {
		if (stretch.empty()) {
			return;
		}
		search(stretch.data(), stretch.size(), stretch.size(), from, checks, &work);
		if (raw && from < raw->size()) {
			search(raw->data() + from, raw->size() - from, stretch.size(), from,
					[this](uint32_t p_at, const unsigned char *, uint32_t) { return raw_pages.count(p_at) > 0; }, &raw_work);
		}
		starts.emplace_back(from, Bytes(stretch.begin(), stretch.begin() + (long)std::min<size_t>(stretch.size(), 65536)));
		stretch.clear();
	}
	void sought(uint32_t p_pos) override {
		finish();
		seeks++;
		from = p_pos;
	}
	void handed(uint32_t p_pos, const uint8_t *p_bytes, size_t p_count) override {
		if (p_pos != from + stretch.size()) {
			finish();
			from = p_pos;
		}
		stretch.insert(stretch.end(), p_bytes, p_bytes + p_count);
		handed_bytes += p_count;
	}
};

} // namespace ogg_search

#endif
