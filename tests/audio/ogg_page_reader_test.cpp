#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_stream_ogg_vorbis.h"
#include "audio/ogg_page_reader.h"
#include "drivers/libc/file_access_posix.h"
#include "ogg_search_model.h"
#include "os/memory.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace {

using ogg_search::Bytes;

// A file of pages, looked at as a stream's load looks at it, and a reader
// of what the look shows.
class OggPageReaderTest : public ::testing::Test {
	FileAccess *(*saved_file)() = nullptr;

protected:
	TempDir dir;
	std::string path = dir / "pages.ogg";
	FileAccess *file = nullptr;
	OggPageReader *reader = nullptr;

	void SetUp() override {
		saved_file = FileAccess::create_func;
		FileAccessPosix::set_as_default();
	}
	void TearDown() override {
		close();
		FileAccess::create_func = saved_file;
	}
	void close() {
		delete reader;
		reader = nullptr;
		if (file) {
			memdelete(file);
			file = nullptr;
		}
	}
	// p_bytes written and looked at; the reader shows what the look found.
	void look(const Bytes &p_bytes) {
		close();
		TempDir::write(path, p_bytes);
		file = FileAccess::create();
		ASSERT_EQ(file->open(String::utf8(path.c_str()), FileAccess::READ), OK);
		AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(file, file->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
		ASSERT_EQ(extent.stop, ogg_look::WHOLE);
		reader = new OggPageReader(file);
		reader->show(std::move(extent.shown));
	}
	// Everything read from the place on, in pieces of p_piece bytes.
	Bytes read_all(size_t p_piece = 4096) {
		Bytes out;
		Bytes piece(p_piece);
		for (;;) {
			const size_t n = reader->read(piece.data(), piece.size());
			out.insert(out.end(), piece.begin(), piece.begin() + (long)n);
			if (n < piece.size()) {
				return out;
			}
		}
	}
};

// The pages of one stream of packets of several lengths: pages of 255
// segments and short ones, about 290 KB.
ogg_pages::Pages stream_pages() {
	return ogg_pages::other_stream(9, { 20000, 70000, 3000, 2 * 65025, 500, 60000 });
}

Bytes joined_but(const ogg_pages::Pages &p_pages, size_t p_from, size_t p_to) {
	Bytes out;
	for (size_t k = p_from; k < p_to && k < p_pages.size(); k++) {
		out.insert(out.end(), p_pages[k].begin(), p_pages[k].end());
	}
	return out;
}

size_t offset_of(const ogg_pages::Pages &p_pages, size_t p_page) {
	return joined_but(p_pages, 0, p_page).size();
}

// Read from the start to the end, the reader hands the true pages the look
// found and nothing else: a page that no longer checks when it is read (the
// file changed since the look, in place or cut short, before or between
// reads) is the end of what it hands, and a page it holds a copy of is
// handed whole from the copy; a page damaged or cut short before the look
// is none of them.
// Every page is summed once, and the decoder's search over what is handed
// meets no capture but a true page's.
TEST_F(OggPageReaderTest, HandsTheTruePagesAndEndsAtThePlaceThatHoldsNone) {
	const ogg_pages::Pages pages = stream_pages();
	ASSERT_GE(pages.size(), 8u);
	const Bytes clean = ogg_pages::joined(pages);
	const size_t k = 4;
	const size_t page_k = offset_of(pages, k);
	ogg_pages::Pages hostile_pages;
	for (const Bytes &page : pages) {
		hostile_pages.push_back(ogg_pages::with_false_captures(page));
	}
	Bytes damaged = clean;
	damaged[page_k + 40] ^= 1;
	// Every page but the damaged one.
	Bytes but_damaged = joined_but(pages, 0, k);
	const Bytes after_damaged = joined_but(pages, k + 1, pages.size());
	but_damaged.insert(but_damaged.end(), after_damaged.begin(), after_damaged.end());
	Bytes cut_last = clean;
	cut_last.insert(cut_last.end(), pages[2].begin(), pages[2].begin() + (long)pages[2].size() / 2);
	struct Case {
		const char *name;
		Bytes file;
		// What is done to the file after the look, none when empty, once
		// read_first bytes are read.
		std::function<void(Bytes &)> change;
		Bytes want;
		size_t read_first = 0;
	};
	const std::vector<Case> cases = {
		{ "clean", clean, nullptr, clean },
		{ "false captures every 7 bytes in every page", ogg_pages::joined(hostile_pages), nullptr, ogg_pages::joined(hostile_pages) },
		{ "a page of a wrong checksum in the middle", damaged, nullptr, but_damaged },
		{ "a last page cut short", cut_last, nullptr, clean },
		{ "a page's body changed in place after the look", clean, [&](Bytes &p_file) { p_file[page_k + 40] ^= 1; }, joined_but(pages, 0, k) },
		{ "a page's capture changed in place after the look", clean, [&](Bytes &p_file) { p_file[page_k] = 'o'; }, joined_but(pages, 0, k) },
		{ "a page's segment count changed in place after the look", clean, [&](Bytes &p_file) { p_file[page_k + 26] ^= 0x40; },
				joined_but(pages, 0, k) },
		{ "zeros written over the file after the look", clean, [&](Bytes &p_file) { std::fill(p_file.begin(), p_file.end(), 0); }, Bytes() },
		{ "cut short inside a page after the look", clean, [&](Bytes &p_file) { p_file.resize(page_k + 100); }, joined_but(pages, 0, k) },
		{ "a page's body changed in place between two reads", clean, [&](Bytes &p_file) { p_file[page_k + 40] ^= 1; }, joined_but(pages, 0, k),
				page_k - 1000 },
		{ "the page being read and the next changed between two reads", clean,
				[&](Bytes &p_file) { std::fill(p_file.begin() + (long)page_k - 1000, p_file.begin() + (long)page_k + 1000, 0); },
				joined_but(pages, 0, k), page_k - 1000 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const Bytes &want = c.want;
		look(c.file);
		ogg_search::StretchTap tap;
		reader->set_tap(&tap);
		Bytes got(c.read_first);
		ASSERT_EQ(reader->read(got.data(), got.size()), got.size());
		if (c.change) {
			Bytes changed = c.file;
			c.change(changed);
			// In place: the file the reader holds open is written again.
			TempDir::write(path, changed);
		}
		const Bytes rest = read_all();
		got.insert(got.end(), rest.begin(), rest.end());
		EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
		uint8_t more[16];
		EXPECT_EQ(reader->read(more, sizeof(more)), 0u);
		tap.finish();
		EXPECT_EQ(tap.work.false_captures, 0u);
		EXPECT_LE(tap.work.summed, tap.handed_bytes);
		// Each page summed once, the one that no longer checks included.
		EXPECT_LE(reader->get_checksummed(), c.file.size());
		EXPECT_LE(reader->get_file_bytes(), c.file.size());
	}
}

// A seek inside a page hands zeros up to its end, then the page after it
// from its start: wherever the decoder seeks in a file whose every page
// holds false captures every 7 bytes (here back from the end, a step at a
// time, as its search for the last page does), its search meets no capture
// but a true page's, and the reader sums each page about once. Shown the
// file as it is, the same search would sum a claimed page of 32 KB at
// every capture.
TEST_F(OggPageReaderTest, ASeekLandsOnTheStartOfATruePage) {
	ogg_pages::Pages pages;
	for (const Bytes &page : stream_pages()) {
		pages.push_back(ogg_pages::with_false_captures(page));
	}
	const Bytes bytes = ogg_pages::joined(pages);
	look(bytes);
	ASSERT_EQ(reader->size(), bytes.size());
	std::vector<uint32_t> starts;
	for (size_t k = 0, at = 0; k < pages.size(); at += pages[k].size(), k++) {
		starts.push_back((uint32_t)at);
	}
	ogg_search::StretchTap tap;
	tap.raw = &bytes;
	tap.raw_pages.insert(starts.begin(), starts.end());
	reader->set_tap(&tap);
	const uint32_t step = 997;
	std::vector<uint8_t> piece(2 * step);
	for (int64_t p = (int64_t)bytes.size() - 1; p >= 0; p -= step) {
		reader->seek((uint32_t)p);
		ASSERT_EQ(reader->tell(), (uint32_t)p);
		size_t n = reader->read(piece.data(), piece.size());
		// The page that holds p, and the one after it.
		const size_t k = (size_t)(std::upper_bound(starts.begin(), starts.end(), (uint32_t)p) - starts.begin()) - 1;
		const size_t page_end = starts[k] + pages[k].size();
		const size_t zeros = starts[k] == (uint32_t)p ? 0 : page_end - (size_t)p;
		ASSERT_EQ(n, std::min(piece.size(), bytes.size() - (size_t)p)) << p;
		for (size_t i = 0; i < n; i++) {
			const unsigned char want = i < zeros ? 0 : bytes[(size_t)p + i];
			ASSERT_EQ(piece[i], want) << p << " + " << i;
		}
		// Past the end nothing is handed.
		reader->seek((uint32_t)bytes.size() + (uint32_t)p);
		EXPECT_EQ(reader->read(piece.data(), piece.size()), 0u);
	}
	tap.finish();
	EXPECT_EQ(tap.work.false_captures, 0u);
	EXPECT_LE(tap.work.summed, tap.handed_bytes);
	EXPECT_GT(tap.work.pages, 0u);
	// Each page read whole and summed about once; each seek reads at most
	// a block of headers besides.
	EXPECT_LE(reader->get_checksummed(), 2 * bytes.size());
	EXPECT_LE(reader->get_file_bytes(), 2 * bytes.size() + tap.seeks * (OggShownPages::MARK_BLOCK + 282));
	// The fault the file shows: the file's own bytes at the same places
	// make the search sum a claimed page at every capture.
	EXPECT_GT(tap.raw_work.false_captures, 10000u);
	EXPECT_GT(tap.raw_work.summed, 1000 * bytes.size());
}

// The look marks the first page that begins in every block of what is
// shown, and a cut leaves no mark at or past the end of what is left.
TEST_F(OggPageReaderTest, TheLookMarksWherePagesBegin) {
	const ogg_pages::Pages pages = stream_pages();
	Bytes bytes;
	std::vector<uint32_t> starts;
	for (const Bytes &page : pages) {
		starts.push_back((uint32_t)bytes.size());
		bytes.insert(bytes.end(), page.begin(), page.end());
		// Zeros between pages: what is shown leaves them out.
		bytes.insert(bytes.end(), 100, 0);
	}
	look(bytes);
	std::vector<uint32_t> shown_starts;
	uint32_t at = 0;
	for (const Bytes &page : pages) {
		shown_starts.push_back(at);
		at += (uint32_t)page.size();
	}
	const OggShownPages &shown = reader->shown();
	ASSERT_EQ(shown.bytes, at);
	ASSERT_EQ(shown.runs.size(), pages.size());
	for (size_t b = 0; b < shown.marks.size(); b++) {
		const uint32_t from = (uint32_t)b * OggShownPages::MARK_BLOCK;
		auto first = std::lower_bound(shown_starts.begin(), shown_starts.end(), from);
		const uint32_t want = first != shown_starts.end() && *first < from + OggShownPages::MARK_BLOCK ? *first : OggShownPages::NO_MARK;
		EXPECT_EQ(shown.marks[b], want) << b;
	}
	EXPECT_EQ(shown.marks.size(), (size_t)(shown_starts.back() / OggShownPages::MARK_BLOCK + 1));

	OggPageRuns runs(AudioStreamOGGVorbis::MAX_PAGE_RUNS);
	for (size_t k = 0; k < pages.size(); k++) {
		ASSERT_TRUE(runs.add(starts[k], (uint32_t)pages[k].size()));
	}
	runs.cut_at(starts[3]);
	const OggShownPages cut = runs.take();
	EXPECT_EQ(cut.bytes, shown_starts[3]);
	ASSERT_FALSE(cut.marks.empty());
	EXPECT_LT(cut.marks.back(), cut.bytes);
}

} // namespace
