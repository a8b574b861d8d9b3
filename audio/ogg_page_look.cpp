#include "audio/ogg_page_look.h"

#include <algorithm>
#include <cstring>

#include "os/file_access.h"

namespace {

// A page starts with its capture pattern, its version and its flags.
const uint32_t PAGE_START_BYTES = 6;

uint32_t read32(const uint8_t *p_bytes) {
	return (uint32_t)p_bytes[0] | (uint32_t)p_bytes[1] << 8 | (uint32_t)p_bytes[2] << 16 | (uint32_t)p_bytes[3] << 24;
}

} // namespace

OggPageFinder::OggPageFinder(FileAccess *p_file, uint32_t p_size, uint32_t p_max_outside) :
		file(p_file), size(p_size), buffer((size_t)CHUNK + ogg_layout::MAX_BYTES + STRIDE), checksums(new uint32_t[SUMS]), max_outside(p_max_outside) {
	file->seek(0);
}

void OggPageFinder::refill() {
	// The buffer starts at a multiple of STRIDE, so that the bytes from the
	// sum kept below any offset looked at are in it.
	const uint32_t from = look_until - look_until % STRIDE;
	uint32_t kept = buffer_at + buffer_bytes - from;
	memmove(buffer.data(), buffer.data() + (from - buffer_at), kept);
	buffer_at = from;
	buffer_bytes = kept;
	uint32_t room = (uint32_t)buffer.size() - buffer_bytes;
	uint32_t left = size - (buffer_at + buffer_bytes);
	uint32_t n = left < room ? left : room;
	file->get_buffer(buffer.data() + buffer_bytes, (int)n);
	buffer_bytes += n;
	// Every offset below this one has the longest page from it in the
	// buffer, or the file's end.
	look_until = buffer_at + buffer_bytes == size ? size : buffer_at + buffer_bytes - ogg_layout::MAX_BYTES;
}

void OggPageFinder::sum_up_to(uint32_t p_from, uint32_t p_to) {
	const uint32_t mask = SUMS - 1;
	if (p_from < sums_from || p_from > sums_to) {
		sums_from = sums_to = p_from - p_from % STRIDE;
		checksums[(sums_from / STRIDE) & mask] = 0;
	}
	const uint32_t last = p_to - p_to % STRIDE;
	if (sums_to >= last) {
		return;
	}
	const ogg_checksum::SliceTables &t = ogg_checksum::slices();
	const uint8_t *b = buffer.data() + (sums_to - buffer_at);
	uint32_t crc = checksums[(sums_to / STRIDE) & mask];
	for (; sums_to < last; sums_to += STRIDE, b += STRIDE) {
		crc = ogg_checksum::step16(t, crc, b);
		checksums[(sums_to / STRIDE + 1) & mask] = crc;
	}
}

uint32_t OggPageFinder::checksum_at(uint32_t p_at) const {
	const uint32_t below = p_at - p_at % STRIDE;
	return ogg_checksum::extend(checksums[(below / STRIDE) & (SUMS - 1)], buffer.data() + (below - buffer_at), p_at - below);
}

bool OggPageFinder::true_page_at(uint32_t p_i, uint32_t *r_bytes) {
	const uint8_t *o = buffer.data() + p_i;
	const uint32_t left = buffer_bytes - p_i;
	if (left < PAGE_START_BYTES || o[1] != 'g' || o[2] != 'g' || o[3] != 'S') {
		return false;
	}
	if (left < ogg_layout::HEADER_BYTES || o[4] != 0) {
		return false;
	}
	const uint32_t offset = buffer_at + p_i;
	const uint32_t segments = o[ogg_layout::HEADER_BYTES - 1];
	uint32_t length = ogg_layout::HEADER_BYTES + segments;
	if (length > left) {
		return false;
	}
	// The body's length: the sum of the segment table's lacing values.
	for (uint32_t k = 0; k < segments; k++) {
		length += o[ogg_layout::HEADER_BYTES + k];
	}
	if (length > left) {
		return false;
	}
	// The page's checksum is that of its bytes, less that of its checksum
	// field, which counts as zero: the checksum up to the page's end, less
	// that up to its start and the field's, each moved on to the page's end.
	const uint32_t page_end = offset + length;
	sum_up_to(offset, page_end);
	const uint32_t field = ogg_checksum::extend(0, o + ogg_layout::CHECKSUM_AT, 4);
	const ogg_checksum::Moves &moves = ogg_checksum::moves();
	const uint32_t before = moves.past_page_header(checksum_at(offset)) ^ field;
	if ((checksum_at(page_end) ^ moves.past(before, length - ogg_layout::CHECKSUM_AT - 4)) != read32(o + ogg_layout::CHECKSUM_AT)) {
		return false;
	}
	*r_bytes = length;
	return true;
}

// Every byte from the end of the last page found to the start of the next
// (or to the file's end) is outside true pages and counts against the
// bound, as it is passed: the search never tries a capture past the bound,
// so that its work outside pages is bounded whatever those bytes hold.
bool OggPageFinder::next(OggTruePage *r_page) {
	if (stopped_outside()) {
		return false;
	}
	for (;;) {
		const uint64_t end = outside_end();
		if (look_at >= end) {
			outside = max_outside;
			outside_stop = (uint32_t)(end - 1);
			return false;
		}
		if (look_at >= look_until) {
			if (look_until == size) {
				outside += size - outside_from;
				outside_from = size;
				return false;
			}
			refill();
			continue;
		}
		const uint32_t until = (uint32_t)std::min<uint64_t>(look_until, end);
		const uint8_t *b = buffer.data();
		const uint8_t *o = (const uint8_t *)memchr(b + (look_at - buffer_at), 'O', (size_t)(until - look_at));
		if (!o) {
			look_at = until;
			continue;
		}
		const uint32_t i = (uint32_t)(o - b);
		uint32_t bytes = 0;
		if (!true_page_at(i, &bytes)) {
			look_at = buffer_at + i + 1;
			continue;
		}
		// Pages are looked for from the end of the last one found.
		outside += buffer_at + i - outside_from;
		look_at = buffer_at + i + bytes;
		outside_from = look_at;
		r_page->at = buffer_at + i;
		r_page->bytes = bytes;
		r_page->data = o;
		return true;
	}
}

bool OggTruePage::begins_vorbis() const {
	if (!begins_stream() || (data[5] & 0x01) != 0) {
		return false;
	}
	uint32_t packet = 0;
	uint32_t k = 0;
	for (; k < segments() && lacing(k) == 255; k++) {
		packet += 255;
	}
	if (k == segments()) {
		return false;
	}
	packet += lacing(k);
	const uint8_t *body = data + ogg_layout::HEADER_BYTES + segments();
	return packet >= 7 && body[0] == 0x01 && memcmp(body + 1, "vorbis", 6) == 0;
}

bool OggStreamCounter::count_segments(StreamCount &p_stream, const OggTruePage &p_page) const {
	for (uint32_t k = 0; k < p_page.segments(); k++) {
		const uint8_t lacing = p_page.lacing(k);
		if (p_stream.headers_ended < 3) {
			p_stream.header_bytes += lacing;
			p_stream.headers_ended += lacing < 255 ? 1 : 0;
			continue;
		}
		if (!p_stream.played) {
			return false;
		}
		p_stream.open_packet_bytes += lacing;
		if (p_stream.open_packet_bytes > bounds.packet_bytes) {
			return true;
		}
		p_stream.open_packet_bytes = lacing < 255 ? 0 : p_stream.open_packet_bytes;
	}
	return false;
}

bool OggStreamCounter::starts_link(uint32_t p_serial) const {
	if (!after_begin) {
		return true;
	}
	// A group holds a serial number once: the decoder refuses a group that
	// begins one twice.
	return std::any_of(counts.begin(), counts.end(), [this, p_serial](const StreamCount &p_stream) {
		return p_stream.serial == p_serial && p_stream.link.at == link.start.at;
	});
}

// The decoder sets itself up at every link it is shown and looks every
// stream a link begins up among the link's, takes a link's headers whole
// before its first sample, whatever they cost it, keeps them with every
// other link's, and takes each later packet whole inside one read, with the
// other streams' pages it meets before the packet ends: a link whose begin
// pages take the streams begun past their bound, whose headers pass their
// bound, or take all the links' headers past theirs, or that holds a packet
// past the packets' bound, or other streams' pages past theirs between two
// packets' ends, is cut off with what follows it.
OggStreamCounter::Cut OggStreamCounter::count(const OggTruePage &p_page) {
	const uint32_t serial = p_page.serial();
	const bool begins = p_page.begins_stream();
	if (begins) {
		const bool new_link = starts_link(serial);
		if (new_link) {
			link = { { p_page.at, links_begun, streams_begun }, false, 0, 0 };
			links_begun++;
		}
		if (streams_begun == max_streams) {
			return { ogg_look::LINKS_PASS, link.start.at, link.start.links_before, link.start.streams_before };
		}
		streams_begun++;
		// The decoder takes the first of the link's begin pages that begins
		// a Vorbis stream, and only that stream's packets.
		const bool played = !link.has_played && p_page.begins_vorbis();
		if (played) {
			link.has_played = true;
			link.played_serial = serial;
		}
		counts.erase(std::remove_if(counts.begin(), counts.end(),
							  [serial, new_link](const StreamCount &p_stream) {
								  return p_stream.serial == serial || (new_link && p_stream.headers_ended >= 3);
							  }),
				counts.end());
		counts.push_back({ serial, link.start, 0, 0, played, 0 });
	}
	after_begin = begins;
	for (StreamCount &stream : counts) {
		if (stream.serial != serial) {
			continue;
		}
		const uint64_t headers_before = stream.header_bytes;
		const bool packet_passes = count_segments(stream, p_page);
		all_header_bytes += stream.header_bytes - headers_before;
		const LinkStart &start = stream.link;
		if (stream.header_bytes > bounds.header_bytes) {
			return { ogg_look::HEADERS_PASS, start.at, start.links_before, start.streams_before };
		}
		if (packet_passes) {
			return { ogg_look::PACKET_PASSES, start.at, start.links_before, start.streams_before };
		}
		if (all_header_bytes > bounds.all_header_bytes) {
			return { ogg_look::ALL_HEADERS_PASS, start.at, start.links_before, start.streams_before };
		}
		break;
	}
	if (links_begun == 0) {
		return { ogg_look::WHOLE, 0, 0, 0 };
	}
	if (!link.has_played || serial != link.played_serial) {
		link.other_bytes += p_page.bytes;
		if (link.other_bytes > bounds.other_bytes) {
			return { ogg_look::OTHERS_PASS, link.start.at, link.start.links_before, link.start.streams_before };
		}
	} else if (p_page.ends_a_packet()) {
		link.other_bytes = 0;
	} else {
		// The decoder reads this page inside the same read as the pages
		// around it: its segments count with the packet they go on, its
		// header with the other pages, so that pages of no segment, which
		// no packet counts, are bounded too.
		link.other_bytes += ogg_layout::HEADER_BYTES + p_page.segments();
		if (link.other_bytes > bounds.other_bytes) {
			return { ogg_look::OTHERS_PASS, link.start.at, link.start.links_before, link.start.streams_before };
		}
	}
	return { ogg_look::WHOLE, 0, 0, 0 };
}

OggStreamCounter::Cut OggStreamCounter::cut_after(ogg_look::Verdict p_verdict, uint32_t p_at) const {
	const bool headers_whole = link.has_played && std::any_of(counts.begin(), counts.end(), [this](const StreamCount &p_stream) {
		return p_stream.serial == link.played_serial && p_stream.link.at == link.start.at && p_stream.headers_ended >= 3;
	});
	if (links_begun > 0 && !headers_whole) {
		return { p_verdict, link.start.at, link.start.links_before, link.start.streams_before };
	}
	return { p_verdict, p_at, links_begun, streams_begun };
}

bool OggPageRuns::add(uint32_t p_at, uint32_t p_bytes) {
	std::vector<OggPageRun> &runs = shown.runs;
	// A run ends where anything else stands between two true pages.
	if (runs.empty() || runs.back().at + runs.back().bytes != p_at) {
		if ((int)runs.size() >= max_runs) {
			return false;
		}
		runs.push_back({ p_at, 0, shown.bytes });
	}
	const uint32_t block = shown.bytes / OggShownPages::MARK_BLOCK;
	if (shown.marks.size() <= block) {
		shown.marks.resize((size_t)block + 1, OggShownPages::NO_MARK);
	}
	if (shown.marks[block] == OggShownPages::NO_MARK) {
		shown.marks[block] = shown.bytes;
	}
	runs.back().bytes += p_bytes;
	shown.bytes += p_bytes;
	return true;
}

void OggPageRuns::cut_at(uint32_t p_at) {
	std::vector<OggPageRun> &runs = shown.runs;
	while (!runs.empty() && runs.back().at >= p_at) {
		runs.pop_back();
	}
	if (!runs.empty() && runs.back().at + runs.back().bytes > p_at) {
		runs.back().bytes = p_at - runs.back().at;
	}
	shown.bytes = runs.empty() ? 0 : runs.back().shown_at + runs.back().bytes;
	// Pages begin only below the end of what is left.
	while (!shown.marks.empty() && (shown.marks.back() == OggShownPages::NO_MARK || shown.marks.back() >= shown.bytes)) {
		shown.marks.pop_back();
	}
}
