#ifndef AUDIO_OGG_PAGE_LOOK_H
#define AUDIO_OGG_PAGE_LOOK_H

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/ogg_checksum.h"

class FileAccess;

// The three jobs of the look an Ogg stream takes through its file at a load:
// finding the true pages, counting each logical stream's packets against
// the bounds a stream reads, and building the runs of true pages the
// decoder is shown.

// True pages that follow one another in the file: where they begin, their
// bytes, and where they begin in what the decoder is shown.
struct OggPageRun {
	uint32_t at;
	uint32_t bytes;
	uint32_t shown_at;
};

// A page that checks out (whole, of version 0, its checksum right), as the
// finder holds it: its bytes are there until the finder is asked again.
struct OggTruePage {
	uint32_t at; // in the file
	uint32_t bytes;
	const uint8_t *data;

	// The flag 0x02 begins a logical stream.
	bool begins_stream() const { return (data[5] & 0x02) != 0; }
	// Whether it begins a Vorbis stream, as the decoder tells one among the
	// pages that begin a link's streams: it begins a stream, goes on no
	// packet (the flag 0x01), and its first packet ends on it and is a
	// Vorbis identification header (the type 0x01, then "vorbis").
	bool begins_vorbis() const;
	uint32_t serial() const { return (uint32_t)data[14] | (uint32_t)data[15] << 8 | (uint32_t)data[16] << 16 | (uint32_t)data[17] << 24; }
	// The lengths of its segments: a packet goes on while one is 255.
	uint32_t segments() const { return data[ogg_layout::HEADER_BYTES - 1]; }
	uint8_t lacing(uint32_t p_segment) const { return data[ogg_layout::HEADER_BYTES + p_segment]; }
	// Whether a packet ends on it.
	bool ends_a_packet() const {
		for (uint32_t k = 0; k < segments(); k++) {
			if (lacing(k) < 255) {
				return true;
			}
		}
		return false;
	}
};

// One pass through the file in chunks, each looked at with the longest page
// from any of its offsets in the buffer. Pages are looked for the way a
// reader finds them, from the end of the last page found: a page whose
// checksum is right is taken whole; anywhere else each capture pattern is
// tried (memchr finds the next 'O'). False captures may stand a few bytes
// apart, each claiming a page of 64 KB: a capture costs its segment table
// and a few steps, whatever page it claims. The checksum of the bytes up to
// every sixteenth byte a capture claims is kept, every byte summed once,
// sixteen at a time, and a page's checksum follows from those at its ends
// (and the few bytes past them), so that every true page is found, however
// many false ones come before it. It holds a read buffer of a chunk and the
// longest page, and a ring of sums over more than the longest page,
// whatever the file's size.
//
// Bytes outside true pages cost the search more than a page's bytes do, up
// to a few tens of times as much where captures stand a few bytes apart,
// and hold nothing to decode: the finder searches at most p_max_outside of
// them in all (before, between and after the pages it finds), and stops at
// the first byte past that bound.
class OggPageFinder {
public:
	OggPageFinder(FileAccess *p_file, uint32_t p_size, uint32_t p_max_outside);
	// The next true page; false at the file's end, or where the bytes
	// searched outside true pages pass their bound.
	bool next(OggTruePage *r_page);
	// Whether the search stopped at the bound on the bytes outside true
	// pages, and where: the first byte past it. A page that began there
	// would have been found; nothing past it was looked for.
	bool stopped_outside() const { return outside_stop != NO_STOP; }
	uint32_t outside_stop_at() const { return outside_stop; }
	// The bytes outside true pages searched so far.
	uint32_t searched_outside() const { return outside; }

	enum {
		CHUNK = 1 << 18,
		STRIDE = 16, // bytes between two sums kept, from the file's start
		SUMS = 1 << 13, // sums in the ring: over more than the longest page
	};
	static_assert((uint32_t)SUMS * STRIDE > ogg_layout::MAX_BYTES + STRIDE, "the sums kept reach back over the longest page");

private:
	FileAccess *file;
	const uint32_t size;
	std::vector<uint8_t> buffer;
	uint32_t buffer_at = 0; // the file offset of buffer[0], a multiple of STRIDE
	uint32_t buffer_bytes = 0;
	// The next offset to look at, and the first one whose longest page is
	// not in the buffer (the file's end once it is).
	uint32_t look_at = 0;
	uint32_t look_until = 0;
	// For each multiple of STRIDE from sums_from to sums_to: the checksum
	// of the bytes from sums_from up to it, kept in a ring. Only what a
	// capture claims is summed, once; the rest of the ring is never read.
	std::unique_ptr<uint32_t[]> checksums;
	uint32_t sums_from = 1;
	uint32_t sums_to = 0;
	// Where the bytes outside true pages begin that follow the last page
	// found (the file's start before any), the bytes outside true pages
	// before them, the bound on all of them, and where the search stopped
	// at that bound.
	static constexpr uint32_t NO_STOP = UINT32_MAX;
	uint32_t outside_from = 0;
	uint32_t outside = 0;
	const uint32_t max_outside;
	uint32_t outside_stop = NO_STOP;

	// The first place a page may not begin at with the bytes outside true
	// pages within their bound: every capture the search tries lies below
	// it.
	uint64_t outside_end() const { return (uint64_t)outside_from + (max_outside - outside) + 1; }
	// Moves the unlooked bytes to the buffer's start and reads on.
	void refill();
	// Sums up to the last multiple of STRIDE not past p_to, from p_from
	// when the sums kept do not reach it.
	void sum_up_to(uint32_t p_from, uint32_t p_to);
	// The checksum of the bytes from sums_from up to p_at, once summed up
	// to it.
	uint32_t checksum_at(uint32_t p_at) const;
	// Whether the capture at buffer offset p_i starts a true page; its
	// length in r_bytes.
	bool true_page_at(uint32_t p_i, uint32_t *r_bytes);
};

// Where the look stops short of a file's end, and why: nothing from the
// page it stops at on is shown to the decoder.
namespace ogg_look {
enum Verdict {
	// No bound passed: the look went to the file's end.
	WHOLE,
	// The first page of the link whose begin pages take the streams begun
	// past the bound on them.
	LINKS_PASS,
	// The true page that would begin one run of true pages more than the
	// bound on them; or the first page of the last link before it, when
	// that link's played stream has not ended its headers there.
	RUNS_PASS,
	// The first page of the link one of whose streams' first three packets
	// (a Vorbis stream's headers) pass their bound.
	HEADERS_PASS,
	// The first page of the link whose played stream holds a packet past
	// its first three longer than the bound on packets.
	PACKET_PASSES,
	// The first page of the link whose headers take those of all the links
	// so far past their bound.
	ALL_HEADERS_PASS,
	// The first page of the link that holds more of other streams' pages
	// than their bound between two pages of its played stream on which a
	// packet ends (or before the first, or after the last, up to the next
	// link), the headers of its played stream's pages on which no packet
	// ends counted with them.
	OTHERS_PASS,
	// The first byte past the bound on the bytes outside true pages the
	// look searches; or the first page of the last link before it, when
	// that link's played stream has not ended its headers there (the
	// decoder refuses a whole file whose last link it is shown only part
	// of the headers of).
	OUTSIDE_PASS,
	VERDICTS, // how many there are
};
} // namespace ogg_look

// The links a file's true pages begin and the logical streams those begin,
// each stream counted from the segment tables of its true pages against the
// bounds on what the decoder takes whole: a link's headers (its first three
// packets, which the decoder takes at the open, keeping those of every link
// it is shown), each packet past them (which it takes inside one read), and
// the pages of other streams it reads past inside that read. A link is
// what AudioStreamOGGVorbis::MAX_LINKS says it is.
class OggStreamCounter {
public:
	struct Bounds {
		uint32_t header_bytes; // of one stream's first three packets
		uint32_t packet_bytes; // of one packet past them
		uint32_t all_header_bytes; // of the first three packets of every stream counted
		// of other streams' pages between two packet ends, and of the
		// headers of the played stream's pages on which none ends
		uint32_t other_bytes;
	};
	// Where the look cuts the file off (nowhere while the verdict is
	// WHOLE): the first true page of the link that passed a bound, and the
	// links and streams begun before it.
	struct Cut {
		ogg_look::Verdict verdict;
		uint32_t at;
		int links_before;
		int streams_before;
	};

	// Of p_max_streams streams begun at most, all the links' together.
	OggStreamCounter(const Bounds &p_bounds, int p_max_streams) :
			bounds(p_bounds), max_streams(p_max_streams) {}
	// p_page counted after the pages counted before it.
	Cut count(const OggTruePage &p_page);
	// The cut, for p_verdict, at p_at past the pages counted: there, unless
	// the last link begun has not yet ended its played stream's headers
	// (or begins no Vorbis stream), when the cut is at that link's first
	// page, so that the decoder is shown no link it refuses the whole file
	// for.
	Cut cut_after(ogg_look::Verdict p_verdict, uint32_t p_at) const;
	// The links and the streams the pages counted begin.
	int links() const { return links_begun; }
	int streams() const { return streams_begun; }

private:
	// Where a link begins, and the links and streams begun before it.
	struct LinkStart {
		uint32_t at;
		int links_before;
		int streams_before;
	};
	// The decoder plays the first Vorbis stream its link begins, in the
	// order of the begin pages, whatever streams begin before it (an index
	// or pictures whose format puts its begin page first), and passes over
	// the pages of every other stream without taking their packets, so only
	// that stream's packets past its headers are bounded: a stream beside
	// it (pictures, say) may hold longer ones.
	struct StreamCount {
		uint32_t serial;
		LinkStart link; // the link that began it
		int headers_ended; // of its first three packets
		uint64_t header_bytes;
		bool played;
		uint32_t open_packet_bytes; // of the packet past its headers that has not ended
	};
	// The last link begun: where it begins, the stream the decoder plays
	// of it (none until a page of the link begins a Vorbis stream, none at
	// all in a link that begins no Vorbis stream), and the bytes of other
	// streams' pages since the last of that stream's pages on which a
	// packet ended, or since the link began, with the headers of its own
	// pages on which no packet ends. The decoder reads them inside
	// the one read that takes its next packet, whatever stream they are of
	// (begun before or beside it, by no link, or by an earlier link), up to
	// the next link.
	struct Link {
		LinkStart start;
		bool has_played;
		uint32_t played_serial;
		uint64_t other_bytes;
	};
	const Bounds bounds;
	const int max_streams;
	// The streams begun by the links so far, those of earlier links whose
	// headers ended dropped at each new link.
	std::vector<StreamCount> counts;
	Link link = { { 0, 0, 0 }, false, 0, 0 };
	int links_begun = 0;
	int streams_begun = 0;
	uint64_t all_header_bytes = 0;
	// Whether the last page counted began a stream.
	bool after_begin = false;

	// Whether a page of p_serial that begins a stream starts a link.
	bool starts_link(uint32_t p_serial) const;
	// Counts p_page's segments into p_stream; true when a packet past its
	// headers passes the bound.
	bool count_segments(StreamCount &p_stream, const OggTruePage &p_page) const;
};

// What the decoder is shown: the runs of true pages, one after another,
// their bytes in all, and where pages begin in them: for each block of
// MARK_BLOCK bytes of what is shown, the place of the first page that
// begins in it (NO_MARK when none does), so that the page that holds any
// place is found from the headers of at most a block's pages.
struct OggShownPages {
	enum { MARK_BLOCK = 4096 };
	static constexpr uint32_t NO_MARK = UINT32_MAX;
	std::vector<OggPageRun> runs;
	std::vector<uint32_t> marks;
	uint32_t bytes = 0;
};

// The runs of true pages the decoder is shown, at most max_runs of them.
class OggPageRuns {
public:
	explicit OggPageRuns(int p_max_runs) :
			max_runs(p_max_runs) {}
	// The true page at p_at, of p_bytes, shown after those added; false
	// when it would begin one run more than the bound.
	bool add(uint32_t p_at, uint32_t p_bytes);
	// Nothing from p_at on is shown.
	void cut_at(uint32_t p_at);
	// The end of the last run, 0 when there is none.
	uint32_t end() const { return shown.runs.empty() ? 0 : shown.runs.back().at + shown.runs.back().bytes; }
	OggShownPages take() { return std::move(shown); }

private:
	const int max_runs;
	OggShownPages shown;
};

#endif
