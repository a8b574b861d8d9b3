#ifndef AUDIO_OGG_PAGE_READER_H
#define AUDIO_OGG_PAGE_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/ogg_page_look.h"

class FileAccess;

// What the decoder of an Ogg stream is shown of its file: the true pages
// the look found (OggShownPages), one after another, read and seeked as a
// file is. The decoder finds pages by searching its bytes for a capture
// pattern and taking the page a capture claims once the page's checksum is
// right; bytes that hold false captures a few bytes apart (inside a true
// page, where anything may stand) make it sum a claimed page of up to
// 64 KB at each of them. So the decoder is never handed a byte at which
// its search could stop but the start of a true page:
// - each page is read from the file whole, checked (capture, version,
//   lengths within its run, checksum, each byte summed once) and handed
//   from the copy, so that a file changed since the look never hands the
//   decoder a page that does not check; the first place that does not
//   hold one is the end of the file until the next seek;
// - a seek into a page lands on the start of the page after it: the bytes
//   from the seek's place to that page's end are handed as zeros, which
//   hold no capture, so the decoder's search passes them by with no
//   checksum and finds the next true page at its start, at the place the
//   decoder counted for it.
// Its work is bounded by what it hands: one page read and summed for the
// bytes of it handed, a seek reads at most MARK_BLOCK and a page's header
// and segment table to find the page it lands in.
class OggPageReader {
public:
	// Something that sees what the reader hands and where it seeks; for
	// tests, which model the decoder's search over it.
	struct Tap {
		virtual void sought(uint32_t p_pos) = 0;
		virtual void handed(uint32_t p_pos, const uint8_t *p_bytes, size_t p_count) = 0;
		virtual ~Tap() {}
	};

	explicit OggPageReader(FileAccess *p_file) :
			file(p_file) {}

	// Shows p_pages of the file; the place is the start.
	void show(OggShownPages p_pages);
	const OggShownPages &shown() const { return pages; }
	uint32_t size() const { return pages.bytes; }

	// Back to the start, nothing kept of the file: it is opened again.
	void rewind();
	// Up to p_count bytes from the place on into p_dst; fewer at the end of
	// what is shown, or at the first place past a seek that holds no true
	// page (the file changed since the look, or fails its reads).
	size_t read(uint8_t *p_dst, size_t p_count);
	// The place becomes p_pos (past the end: reads give nothing). Inside a
	// page, the bytes up to its end are handed as zeros.
	void seek(uint32_t p_pos);
	uint32_t tell() const { return pos; }

	// The bytes this reader has summed for pages' checksums, and read of
	// the file, since it was made.
	uint64_t get_checksummed() const { return checksummed; }
	uint64_t get_file_bytes() const { return file_bytes; }
	void set_tap(Tap *p_tap) { tap = p_tap; }

private:
	FileAccess *file;
	OggShownPages pages;
	uint32_t pos = 0;
	// Bytes before this place, from the place on, are handed as zeros.
	uint32_t zeros_until = 0;
	// A place that holds no true page was met since the last seek: the
	// end of the file until the next one.
	bool ended = false;
	// The last page read and checked: its place and bytes (none when
	// page_bytes is 0).
	std::vector<uint8_t> page;
	uint32_t page_at = 0;
	uint32_t page_bytes = 0;
	size_t run = 0; // the run of the last place looked up
	std::vector<uint8_t> scratch;
	uint64_t checksummed = 0;
	uint64_t file_bytes = 0;
	Tap *tap = nullptr;

	// The run that holds p_pos (below size()).
	const OggPageRun &run_of(uint32_t p_pos);
	// p_count bytes of what is shown from p_pos into p_dst, from the file;
	// false when the file gives fewer.
	bool read_shown(uint32_t p_pos, uint8_t *p_dst, uint32_t p_count);
	// Reads and checks the page that starts at p_pos; false when none does.
	bool load_page(uint32_t p_pos);
	// The start and the bytes of the page the look found that holds p_pos,
	// from the file's headers (the bytes 0 when it starts at p_pos); false
	// when they no longer tell it.
	bool page_holding(uint32_t p_pos, uint32_t *r_at, uint32_t *r_bytes);
};

#endif
