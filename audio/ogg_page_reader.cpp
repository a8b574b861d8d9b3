#include "audio/ogg_page_reader.h"

#include <algorithm>
#include <cstring>

#include "os/file_access.h"

namespace {

uint32_t read32(const uint8_t *p_bytes) {
	return (uint32_t)p_bytes[0] | (uint32_t)p_bytes[1] << 8 | (uint32_t)p_bytes[2] << 16 | (uint32_t)p_bytes[3] << 24;
}

// Whether p_header (at least its first 27 bytes) starts a page of version 0.
bool page_header(const uint8_t *p_header) {
	return memcmp(p_header, "OggS", 4) == 0 && p_header[4] == 0;
}

} // namespace

void OggPageReader::show(OggShownPages p_pages) {
	pages = std::move(p_pages);
	rewind();
}

void OggPageReader::rewind() {
	pos = 0;
	zeros_until = 0;
	ended = false;
	page_bytes = 0;
	run = 0;
}

const OggPageRun &OggPageReader::run_of(uint32_t p_pos) {
	const std::vector<OggPageRun> &runs = pages.runs;
	if (run >= runs.size() || p_pos < runs[run].shown_at || p_pos - runs[run].shown_at >= runs[run].bytes) {
		run = (size_t)(std::upper_bound(runs.begin(), runs.end(), p_pos, [](uint32_t p_at, const OggPageRun &p_run) { return p_at < p_run.shown_at; }) -
				runs.begin());
		run = run > 0 ? run - 1 : 0;
	}
	return runs[run];
}

bool OggPageReader::read_shown(uint32_t p_pos, uint8_t *p_dst, uint32_t p_count) {
	uint32_t done = 0;
	while (done < p_count) {
		const uint32_t at = p_pos + done;
		if (at >= pages.bytes) {
			return false;
		}
		const OggPageRun &r = run_of(at);
		const uint32_t in_run = at - r.shown_at;
		const uint32_t n = std::min(r.bytes - in_run, p_count - done);
		const uint32_t from = r.at + in_run;
		if (file->get_pos() != from) {
			file->seek(from);
		}
		file->get_buffer(p_dst + done, (int)n);
		const uint32_t got = std::min(file->get_pos() - from, n);
		file_bytes += got;
		// A file cut short, or failing its reads, since the look.
		if (got < n || file->eof_reached()) {
			return false;
		}
		done += n;
	}
	return true;
}

// A page is the look's when it is whole within its run (pages never span
// two: a run is whole pages), of version 0, and its checksum is right.
bool OggPageReader::load_page(uint32_t p_pos) {
	page_bytes = 0;
	if (p_pos >= pages.bytes) {
		return false;
	}
	const OggPageRun &r = run_of(p_pos);
	const uint32_t room = r.bytes - (p_pos - r.shown_at);
	page.resize(ogg_layout::MAX_BYTES);
	uint8_t *p = page.data();
	if (room < ogg_layout::HEADER_BYTES || !read_shown(p_pos, p, ogg_layout::HEADER_BYTES) || !page_header(p)) {
		return false;
	}
	const uint32_t segments = p[ogg_layout::HEADER_BYTES - 1];
	if (room < ogg_layout::HEADER_BYTES + segments || !read_shown(p_pos + ogg_layout::HEADER_BYTES, p + ogg_layout::HEADER_BYTES, segments)) {
		return false;
	}
	uint32_t bytes = ogg_layout::HEADER_BYTES + segments;
	for (uint32_t k = 0; k < segments; k++) {
		bytes += p[ogg_layout::HEADER_BYTES + k];
	}
	if (room < bytes || !read_shown(p_pos + ogg_layout::HEADER_BYTES + segments, p + ogg_layout::HEADER_BYTES + segments, bytes - ogg_layout::HEADER_BYTES - segments)) {
		return false;
	}
	checksummed += bytes;
	if (ogg_checksum::of_page(p, bytes) != read32(p + ogg_layout::CHECKSUM_AT)) {
		return false;
	}
	page_at = p_pos;
	page_bytes = bytes;
	return true;
}

// The page is found from the last mark at or before p_pos: no page the look
// found begins between that mark and p_pos in a later block (it would be
// that block's mark), so the pages that begin from the mark up to p_pos
// all begin in the mark's block, and the page that holds p_pos is the last
// of them: only their headers are read.
bool OggPageReader::page_holding(uint32_t p_pos, uint32_t *r_at, uint32_t *r_bytes) {
	if (page_bytes && p_pos >= page_at && p_pos - page_at < page_bytes) {
		*r_at = page_at;
		*r_bytes = page_bytes;
		return true;
	}
	size_t block = std::min<size_t>(p_pos / OggShownPages::MARK_BLOCK, pages.marks.size() - 1);
	while (pages.marks[block] == OggShownPages::NO_MARK || pages.marks[block] > p_pos) {
		if (block == 0) {
			return false;
		}
		block--;
	}
	uint32_t at = pages.marks[block];
	if (at == p_pos) {
		// It begins there: its length is not needed.
		*r_at = at;
		*r_bytes = 0;
		return true;
	}
	// The headers and segment tables of the pages up to the one that holds
	// p_pos, which begins in the mark's block, at p_pos at the latest.
	const uint32_t last_start = std::min<uint32_t>(p_pos, (uint32_t)(block + 1) * OggShownPages::MARK_BLOCK - 1);
	const uint32_t span = std::min(last_start - at + ogg_layout::HEADER_BYTES + 255, pages.bytes - at);
	scratch.resize(span);
	if (!read_shown(at, scratch.data(), span)) {
		return false;
	}
	for (;;) {
		const uint32_t k = at - pages.marks[block];
		if (at > last_start || span - k < ogg_layout::HEADER_BYTES || !page_header(&scratch[k])) {
			return false;
		}
		const uint32_t segments = scratch[k + ogg_layout::HEADER_BYTES - 1];
		if (span - k < ogg_layout::HEADER_BYTES + segments) {
			return false;
		}
		uint32_t bytes = ogg_layout::HEADER_BYTES + segments;
		for (uint32_t s = 0; s < segments; s++) {
			bytes += scratch[k + ogg_layout::HEADER_BYTES + s];
		}
		if (p_pos - at < bytes) {
			*r_at = at;
			*r_bytes = bytes;
			return true;
		}
		at += bytes;
	}
}

void OggPageReader::seek(uint32_t p_pos) {
	pos = p_pos;
	zeros_until = p_pos;
	ended = false;
	if (tap) {
		tap->sought(p_pos);
	}
	if (p_pos >= pages.bytes) {
		return;
	}
	uint32_t at = 0;
	uint32_t bytes = 0;
	if (!page_holding(p_pos, &at, &bytes)) {
		ended = true;
		return;
	}
	if (at < p_pos) {
		zeros_until = at + bytes;
	}
}

size_t OggPageReader::read(uint8_t *p_dst, size_t p_count) {
	size_t done = 0;
	while (done < p_count && pos < pages.bytes && !ended) {
		uint8_t *dst = p_dst + done;
		size_t n;
		if (pos < zeros_until) {
			n = std::min<size_t>(zeros_until - pos, p_count - done);
			memset(dst, 0, n);
		} else {
			if (!(page_bytes && pos >= page_at && pos - page_at < page_bytes) && !load_page(pos)) {
				ended = true;
				break;
			}
			n = std::min<size_t>(page_at + page_bytes - pos, p_count - done);
			memcpy(dst, page.data() + (pos - page_at), n);
		}
		if (tap) {
			tap->handed(pos, dst, n);
		}
		pos += (uint32_t)n;
		done += n;
	}
	return done;
}
