#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_stream_ogg_vorbis.h"
#include "audio_test_support.h"
#include "ogg_search_model.h"
#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/audio_test_server.h"
#include "support/error_capture.h"
#include "support/ogg_pages.h"
#include "support/test_cache.h"
#include "support/temp_dir.h"
#include "types/iapi/iapi_persist.h"

#if defined(__SANITIZE_ADDRESS__)
// From the leak sanitizer's interface: 1 when a leak was found (and
// reported), without ending the program.
extern "C" int __lsan_do_recoverable_leak_check();
#endif

using namespace audio_test;
using ogg_pages::with_checksum_right;

namespace {

const uint32_t MIX_POS_MASK = (1u << 27) - 1;

struct Frame {
	int left;
	int right;
};

// Files made once for the whole build: sox tones, encoded by oggenc and
// decoded for reference by oggdec (in their own processes). The program
// runs as several test processes at once, and making the files costs
// seconds of each: the first process makes them in the build's test cache
// (support/test_cache.h), the others wait for it and read them.
struct OggFiles {
	// This process's own scratch directory.
	TempDir dir;
	// Where the files are: the shared cache's directory, or dir.
	std::string made;
	std::string stereo44, mono22, short44, half44, noise44, one44, wav;
	// Half a second at 44.1 kHz of one channel, and of six (a tone of its
	// own in each).
	std::string mono44, six44;
	std::vector<Frame> ref_stereo44, ref_mono22, ref_short44, ref_one44;
	// Chained files, links written one after another: three tones; and
	// one-sample links of rising level, more of them than a stream plays.
	// Their references are the links' own decodes one after another; the
	// played part of the long one is its first links.
	std::string chain3, chain_long;
	std::vector<Frame> ref_chain3, ref_chain_played;
	size_t chain_played_bytes = 0;

	// The values the system's decoder gives p_ogg, its channels interleaved
	// (none when it fails).
	static std::vector<int16_t> decode_values(const std::string &p_ogg, const std::string &p_raw) {
		if (!run("oggdec -Q -R -b 16 -e 0 -s 1 -o '" + p_raw + "' '" + p_ogg + "'")) {
			return {};
		}
		std::vector<unsigned char> bytes = TempDir::read(p_raw);
		std::vector<int16_t> values(bytes.size() / 2);
		memcpy(values.data(), bytes.data(), values.size() * 2);
		return values;
	}
	static std::vector<Frame> decode(const std::string &p_ogg, const std::string &p_raw, bool p_mono) {
		std::vector<Frame> frames;
		const std::vector<int16_t> v = decode_values(p_ogg, p_raw);
		for (size_t i = 0; i + (p_mono ? 0 : 1) < v.size(); i += p_mono ? 1 : 2) {
			frames.push_back({ v[i], p_mono ? v[i] : v[i + 1] });
		}
		return frames;
	}
	// The values the system's decoder gives a file of p_bytes, decoded once
	// for each content in the program's run.
	const std::vector<int16_t> &decoded(const std::vector<unsigned char> &p_bytes) {
		auto found = decodes.find(p_bytes);
		if (found != decodes.end()) {
			return found->second;
		}
		const std::string ogg = dir / "decoded.ogg";
		TempDir::write(ogg, p_bytes);
		return decodes[p_bytes] = decode_values(ogg, dir / "decoded.raw");
	}
	std::map<std::vector<unsigned char>, std::vector<int16_t> > decodes;
	static bool encode(const std::string &p_wav, const std::string &p_ogg) {
		return run("oggenc -Q -q 4 -o '" + p_ogg + "' '" + p_wav + "'");
	}
	// Each WAV file encoded as a link of its own serial number, the links
	// written one after another; with the first p_count links' decodes one
	// after another and their size.
	bool chain(const std::vector<std::string> &p_wavs, int p_serial, const std::string &p_ogg, size_t p_count, std::vector<Frame> *r_ref, size_t *r_bytes) {
		std::vector<unsigned char> bytes;
		for (size_t i = 0; i < p_wavs.size(); i++) {
			std::string link = at("link" + std::to_string(i) + ".ogg");
			if (!run("oggenc -Q -q 4 -s " + std::to_string(p_serial + (int)i) + " -o '" + link + "' '" + p_wavs[i] + "'")) {
				return false;
			}
			std::vector<unsigned char> one = TempDir::read(link);
			bytes.insert(bytes.end(), one.begin(), one.end());
			if (i < p_count) {
				std::vector<Frame> ref = decode(link, at("link.raw"), false);
				r_ref->insert(r_ref->end(), ref.begin(), ref.end());
				*r_bytes += one.size();
			}
		}
		TempDir::write(p_ogg, bytes);
		return true;
	}
	bool make_chains() {
		std::vector<std::string> tones;
		for (int hz : { 500, 700, 900 }) {
			tones.push_back(at("tone" + std::to_string(hz) + ".wav"));
			if (!sox_tone(tones.back(), 44100, 2, 0.1, hz, 0.6)) {
				return false;
			}
		}
		std::vector<std::string> ones;
		for (int i = 0; i < AudioStreamOGGVorbis::MAX_LINKS + 4; i++) {
			ones.push_back(at("level" + std::to_string(i) + ".wav"));
			if (!run("sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + ones.back() + "' synth 1s square 100 vol " + std::to_string(0.02 * (i + 1)))) {
				return false;
			}
		}
		size_t chain3_bytes = 0;
		return chain(tones, 100, chain3, tones.size(), &ref_chain3, &chain3_bytes) &&
				chain(ones, 200, chain_long, AudioStreamOGGVorbis::MAX_LINKS, &ref_chain_played, &chain_played_bytes);
	}

	bool make() {
		std::string mono_wav = at("mono22.wav");
		std::string short_wav = at("short44.wav");
		std::string half_wav = at("half44.wav");
		std::string noise_wav = at("noise44.wav");
		std::string one_wav = at("one44.wav");
		bool ok = sox_tone(wav, 44100, 2, 1.5, 440, 0.6) && sox_tone(mono_wav, 22050, 1, 1.0, 300, 0.6) &&
				sox_tone(short_wav, 44100, 2, 0.1, 1000, 0.6) && sox_tone(half_wav, 44100, 2, 0.5, 600, 0.6) && encode(wav, stereo44) &&
				encode(mono_wav, mono22) && encode(short_wav, short44) && encode(half_wav, half44) &&
				run("sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + noise_wav + "' synth 3 pinknoise vol 0.3") && encode(noise_wav, noise44) &&
				run("sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + one_wav + "' synth 1s sine 440") && encode(one_wav, one44);
		ok = ok && sox_tone(at("mono44.wav"), 44100, 1, 0.5, 800, 0.6) && encode(at("mono44.wav"), mono44) &&
				run("sox -q -n -r 44100 -b 16 -c 6 -e signed-integer '" + at("six44.wav") +
						"' synth 0.5 sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300 vol 0.3") &&
				encode(at("six44.wav"), six44);
		if (ok) {
			ref_stereo44 = decode(stereo44, at("s.raw"), false);
			ref_mono22 = decode(mono22, at("m.raw"), true);
			ref_short44 = decode(short44, at("h.raw"), false);
			ref_one44 = decode(one44, at("o.raw"), false);
		}
		return ok && make_chains();
	}

	std::string at(const std::string &p_name) const { return made + "/" + p_name; }

	// Every file's name in made.
	void name_files() {
		wav = at("stereo44.wav");
		stereo44 = at("stereo44.ogg");
		mono22 = at("mono22.ogg");
		short44 = at("short44.ogg");
		half44 = at("half44.ogg");
		noise44 = at("noise44.ogg");
		// A stream of a single sample: a pass of it is all restart.
		one44 = at("one44.ogg");
		mono44 = at("mono44.ogg");
		six44 = at("six44.ogg");
		chain3 = at("chain3.ogg");
		chain_long = at("chain_long.ogg");
	}

	// The references, kept beside the files: each list's frame count, then
	// its frames; the played bytes of the long chain last.
	std::vector<std::vector<Frame> *> references() {
		return { &ref_stereo44, &ref_mono22, &ref_short44, &ref_one44, &ref_chain3, &ref_chain_played };
	}
	bool save_references() {
		std::ofstream out(at("references.tmp"), std::ios::binary);
		for (std::vector<Frame> *list : references()) {
			uint64_t n = list->size();
			out.write((const char *)&n, sizeof(n));
			for (const Frame &f : *list) {
				int32_t pair[2] = { f.left, f.right };
				out.write((const char *)pair, sizeof(pair));
			}
		}
		uint64_t bytes = chain_played_bytes;
		out.write((const char *)&bytes, sizeof(bytes));
		out.close();
		// Whole or not there: a process that died while writing left a
		// file of another name.
		return out.good() && rename(at("references.tmp").c_str(), at("references").c_str()) == 0;
	}
	bool load_references() {
		std::ifstream in(at("references"), std::ios::binary);
		if (!in) {
			return false;
		}
		for (std::vector<Frame> *list : references()) {
			uint64_t n = 0;
			if (!in.read((char *)&n, sizeof(n)) || n > (1u << 24)) {
				return false;
			}
			list->resize((size_t)n);
			for (Frame &f : *list) {
				int32_t pair[2];
				if (!in.read((char *)pair, sizeof(pair))) {
					return false;
				}
				f = { pair[0], pair[1] };
			}
		}
		uint64_t bytes = 0;
		if (!in.read((char *)&bytes, sizeof(bytes))) {
			return false;
		}
		chain_played_bytes = (size_t)bytes;
		return true;
	}

	OggFiles() {
		TestCacheDir cache("ogg_files");
		if (!cache.usable()) {
			made = dir.str();
			name_files();
			make();
			return;
		}
		made = cache.path();
		name_files();
		if (!load_references()) {
			for (std::vector<Frame> *list : references()) {
				list->clear();
			}
			chain_played_bytes = 0;
			cache.renew();
			if (make()) {
				save_references();
			}
		}
	}
};

OggFiles &files() {
	static OggFiles *f = new OggFiles;
	return *f;
}

// The pages of an encoder's file, one after another.
std::vector<std::vector<unsigned char> > pages_of(const std::vector<unsigned char> &p_file) {
	std::vector<std::vector<unsigned char> > pages;
	if (!ogg_pages::split(p_file, &pages)) {
		ADD_FAILURE() << "no whole page after " << pages.size() << " pages";
	}
	return pages;
}

// A page of the given flags whose segments hold p_body (at most 255 x 255
// bytes), its checksum right or off by one.
std::vector<unsigned char> make_page(uint8_t p_flags, const std::vector<unsigned char> &p_body, bool p_checksum_right) {
	std::vector<unsigned char> page = { 'O', 'g', 'g', 'S', 0, p_flags };
	page.resize(26, 0);
	page[14] = 77; // the serial number
	size_t segments = (p_body.size() + 254) / 255;
	page.push_back((unsigned char)segments);
	for (size_t k = 0; k < segments; k++) {
		page.push_back((unsigned char)(k + 1 < segments ? 255 : p_body.size() - 255 * k));
	}
	page.insert(page.end(), p_body.begin(), p_body.end());
	uint32_t sum = AudioStreamOGGVorbis::page_checksum(page.data(), (uint32_t)page.size()) ^ (p_checksum_right ? 0u : 1u);
	for (int k = 0; k < 4; k++) {
		page[22 + (size_t)k] = (unsigned char)(sum >> (8 * k));
	}
	return page;
}

// Page captures every 32 bytes, of version 0, none beginning a link; the
// rest of each 32 is 0xFF, so every capture claims a page of about 58 KB
// and none checks out.
std::vector<unsigned char> false_captures(size_t p_bytes) {
	std::vector<unsigned char> out(p_bytes, 0xFF);
	for (size_t at = 0; at + 6 <= p_bytes; at += 32) {
		memcpy(&out[at], "OggS\0\0", 6);
	}
	return out;
}

std::vector<unsigned char> joined(std::vector<unsigned char> p_a, const std::vector<unsigned char> &p_b) {
	p_a.insert(p_a.end(), p_b.begin(), p_b.end());
	return p_a;
}

// Page headers one after another, each of version 0 and claiming the longest
// page (282 bytes: the header and 255 segments of 255 bytes), none with its
// checksum right: p_bytes of them, the last one cut.
std::vector<unsigned char> false_headers(size_t p_bytes) {
	std::vector<unsigned char> header = make_page(0x00, std::vector<unsigned char>(255 * 255, 0), false);
	header.resize(27 + 255);
	std::vector<unsigned char> out(p_bytes);
	for (size_t at = 0; at < p_bytes; at++) {
		out[at] = header[at % header.size()];
	}
	return out;
}

// p_count captures of a page that begins a stream, one right after another:
// "OggS", version 0 and the begin-of-stream flag, and nothing of a page past
// them.
std::vector<unsigned char> begin_captures(size_t p_count) {
	std::vector<unsigned char> out;
	for (size_t k = 0; k < p_count; k++) {
		out.insert(out.end(), { 'O', 'g', 'g', 'S', 0x00, 0x02 });
	}
	return out;
}

// The comment and setup headers of a link's pages, and the pages they fill.
ogg_pages::HeaderPackets header_packets(const std::vector<std::vector<unsigned char> > &p_pages) {
	ogg_pages::HeaderPackets h = ogg_pages::header_packets(p_pages);
	EXPECT_TRUE(h.found);
	return h;
}

// p_link (one link as the encoder wrote it) with a comment header that
// holds the encoder's vendor string and one tag of p_bytes bytes, its pages'
// checksums right. The system's decoder reads and decodes it.
std::vector<unsigned char> with_tag(const std::vector<unsigned char> &p_link, size_t p_bytes) {
	std::vector<std::vector<unsigned char> > pages;
	EXPECT_TRUE(ogg_pages::with_tag(pages_of(p_link), p_bytes, &pages));
	return ogg_pages::joined(pages);
}

// p_link (one link as the encoder wrote it) with an audio packet of p_bytes
// zero bytes after its setup header, its pages' checksums right; unless
// p_ended, the packet never ends and the file stops inside it. It begins on
// the page on which the setup header ends, unless p_fresh_page.
std::vector<unsigned char> with_packet(const std::vector<unsigned char> &p_link, size_t p_bytes, bool p_ended = true, bool p_fresh_page = false) {
	std::vector<std::vector<unsigned char> > pages;
	EXPECT_TRUE(ogg_pages::with_packet(pages_of(p_link), p_bytes, p_ended, &pages, p_fresh_page));
	return ogg_pages::joined(pages);
}

// p_link (one link as the encoder wrote it) with its first audio packet
// followed by zeros up to p_bytes, its pages' checksums right: the same
// samples, the packet spanning pages when it is 65,025 bytes or more.
std::vector<unsigned char> with_first_packet_padded(const std::vector<unsigned char> &p_link, size_t p_bytes) {
	std::vector<std::vector<unsigned char> > pages;
	EXPECT_TRUE(ogg_pages::with_first_packet_padded(pages_of(p_link), p_bytes, &pages));
	return ogg_pages::joined(pages);
}

// Two links' pages as two streams begun together: both begin pages, p_first's
// first, then the rest of p_first's pages, then the rest of p_second's.
std::vector<unsigned char> begun_together(const std::vector<std::vector<unsigned char> > &p_first,
		const std::vector<std::vector<unsigned char> > &p_second) {
	std::vector<unsigned char> bytes = joined(p_first[0], p_second[0]);
	for (size_t k = 1; k < p_first.size(); k++) {
		bytes = joined(bytes, p_first[k]);
	}
	for (size_t k = 1; k < p_second.size(); k++) {
		bytes = joined(bytes, p_second[k]);
	}
	return bytes;
}

// What the look makes of p_bytes under the bounds given, and the bytes of
// the runs it shows in r_shown.
AudioStreamOGGVorbis::Extent look_at(const std::vector<unsigned char> &p_bytes, uint32_t p_header_bound, uint32_t p_packet_bound,
		uint32_t *r_shown, uint32_t p_all_header_bound = AudioStreamOGGVorbis::MAX_ALL_HEADER_BYTES,
		uint32_t p_other_bound = AudioStreamOGGVorbis::MAX_OTHER_BYTES) {
	TempDir dir;
	const std::string file = dir / "look.ogg";
	TempDir::write(file, p_bytes);
	FileAccess *fa = FileAccess::create();
	AudioStreamOGGVorbis::Extent extent;
	*r_shown = 0;
	EXPECT_EQ(fa->open(String::utf8(file.c_str()), FileAccess::READ), OK);
	if (fa->is_open()) {
		extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS, AudioStreamOGGVorbis::MAX_PAGE_RUNS,
				{ p_header_bound, p_packet_bound, p_all_header_bound, p_other_bound });
		for (const AudioStreamOGGVorbis::PageRun &run : extent.shown.runs) {
			*r_shown += run.bytes;
		}
	}
	memdelete(fa);
	return extent;
}

// Where the look stopped for p_verdict: p_size when it stopped for another
// reason or none.
uint32_t stopped_at(const AudioStreamOGGVorbis::Extent &p_extent, ogg_look::Verdict p_verdict, uint32_t p_size) {
	return p_extent.stop == p_verdict ? p_extent.stop_at : p_size;
}

// The bytes of a link's first three packets: what the bound on headers
// counts.
uint32_t header_bytes(const std::vector<unsigned char> &p_link) {
	std::vector<std::vector<unsigned char> > pages = pages_of(p_link);
	ogg_pages::HeaderPackets h = header_packets(pages);
	size_t first = 27 + pages[0][26];
	return (uint32_t)(pages[0].size() - first + h.comment.size() + h.setup.size());
}

// p_link under serial number p_serial.
std::vector<unsigned char> with_serial(const std::vector<unsigned char> &p_link, uint32_t p_serial) {
	std::vector<std::vector<unsigned char> > pages = pages_of(p_link);
	ogg_pages::set_serial(pages, p_serial);
	return ogg_pages::joined(pages);
}

// p_link with the granule position of each page past its first two set to
// -1 (none), but for its last page's when p_keep_last.
std::vector<unsigned char> without_granules(const std::vector<unsigned char> &p_link, bool p_keep_last) {
	std::vector<std::vector<unsigned char> > pages = pages_of(p_link);
	for (size_t k = 2; k + (p_keep_last ? 1 : 0) < pages.size(); k++) {
		std::fill(pages[k].begin() + 6, pages[k].begin() + 14, 0xFF);
	}
	return ogg_pages::joined(pages);
}

// The channels of the first Vorbis stream p_file begins: its identification
// header's (0 when it begins none).
int channels_of(const std::vector<unsigned char> &p_file) {
	for (const std::vector<unsigned char> &page : pages_of(p_file)) {
		const size_t body = 27 + (size_t)page[26];
		if (page.size() > body + 11 && page[body] == 0x01 && memcmp(&page[body + 1], "vorbis", 6) == 0) {
			return page[body + 11];
		}
	}
	return 0;
}

// The frames of a link of p_channels (the values the system's decoder gives,
// interleaved) as a stream whose first link has p_stream_channels plays
// them: of one channel, the value on both sides; in a stream of one
// channel, the mean of a frame's values, rounded toward zero, on both; else
// the first two values, left and right.
std::vector<Frame> as_played(const std::vector<int16_t> &p_values, int p_channels, int p_stream_channels) {
	std::vector<Frame> frames;
	for (size_t i = 0; p_channels > 0 && i + (size_t)p_channels <= p_values.size(); i += (size_t)p_channels) {
		const int16_t *v = &p_values[i];
		if (p_channels == 1) {
			frames.push_back({ v[0], v[0] });
		} else if (p_stream_channels == 1) {
			int sum = 0;
			for (int c = 0; c < p_channels; c++) {
				sum += v[c];
			}
			frames.push_back({ sum / p_channels, sum / p_channels });
		} else {
			frames.push_back({ v[0], v[1] });
		}
	}
	return frames;
}

// Gaps that hold no page, as written before, between or after an Ogg file's
// pages.
struct Gap {
	std::string name;
	std::vector<unsigned char> bytes;
};
std::vector<Gap> gaps_without_a_page(const std::vector<unsigned char> &p_file) {
	std::vector<std::vector<unsigned char> > pages = pages_of(p_file);
	const std::vector<unsigned char> &longest = *std::max_element(pages.begin(), pages.end(),
			[](const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) { return a.size() < b.size(); });
	std::vector<unsigned char> false_page = make_page(0x02, std::vector<unsigned char>(60000, 0), false);
	std::vector<unsigned char> page_start = make_page(0x02, std::vector<unsigned char>(60000, 0), true);
	page_start.resize(2000);
	return {
		{ "none", {} },
		{ "1 KB of zeros", std::vector<unsigned char>(1024, 0) },
		{ "1 MB of zeros", std::vector<unsigned char>(1 << 20, 0) },
		{ "8 MB of zeros", std::vector<unsigned char>(8 << 20, 0) },
		{ "a false page", joined(false_page, std::vector<unsigned char>(1024, 0)) },
		{ "a page's start", page_start },
		{ "the file's longest page cut short", std::vector<unsigned char>(longest.begin(), longest.begin() + (long)longest.size() / 2) },
		{ "false captures", false_captures(256 * 1024) },
		{ "64 KB of false page headers", false_headers(64 << 10) },
		{ "1 MB of false page headers", false_headers(1 << 20) },
		{ "8 MB of false page headers", false_headers(8 << 20) },
		// Were they links, with one link they would make the most links a
		// stream plays, and more.
		{ "15 begin-of-stream captures", begin_captures(15) },
		{ "17 begin-of-stream captures", begin_captures(17) },
	};
}

// A file of the platform that counts the opens and the bytes read of every
// file of its kind: the work a stream asks of its file.
class CountingFile : public FileAccessPosix {
public:
	static int64_t opens;
	static int64_t bytes;

	static FileAccess *create() { return memnew(CountingFile); }
	Error open(const String &p_path, int p_mode) override {
		opens++;
		return FileAccessPosix::open(p_path, p_mode);
	}
	Uint8 get_8() override {
		bytes++;
		return FileAccessPosix::get_8();
	}
	void get_buffer(Uint8 *p_dest, int p_length) override {
		bytes += p_length > 0 ? p_length : 0;
		FileAccessPosix::get_buffer(p_dest, p_length);
	}
};

int64_t CountingFile::opens = 0;
int64_t CountingFile::bytes = 0;

// A file of the platform whose next seek fails once a test arms it: it
// reports the end of the file until the next seek or open. It counts the
// opens of every file of its kind.
class SeekFailingFile : public FileAccessPosix {
	bool failed = false;

public:
	static bool fail_next_seek;
	static int64_t opens;

	static FileAccess *create() { return memnew(SeekFailingFile); }
	Error open(const String &p_path, int p_mode) override {
		opens++;
		failed = false;
		return FileAccessPosix::open(p_path, p_mode);
	}
	void seek(unsigned int p_position) override {
		failed = fail_next_seek;
		fail_next_seek = false;
		FileAccessPosix::seek(p_position);
	}
	bool eof_reached() const override { return failed || FileAccessPosix::eof_reached(); }
};

bool SeekFailingFile::fail_next_seek = false;
int64_t SeekFailingFile::opens = 0;

// A file of the platform whose stamp stands still once a test has taken
// it: what a rewrite through a shared mapping leaves where the file
// system keeps the file's times (a write within one tick of its clock).
// The change time cannot be put back by a program, so the layer stands for
// it.
class StillStampFile : public FileAccessPosix {
public:
	static bool kept;
	static FileAccess::Stamp stamp;

	static FileAccess *create() { return memnew(StillStampFile); }
	bool get_stamp(Stamp *r_stamp) const override {
		if (!kept) {
			kept = FileAccessPosix::get_stamp(&stamp);
		}
		*r_stamp = stamp;
		return kept;
	}
};

bool StillStampFile::kept = false;
FileAccess::Stamp StillStampFile::stamp;

class OggStreamTest : public ::testing::Test {
	FileAccess *(*saved_file)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	IAPI_Persist *persist = nullptr;
	AudioTestServer *server = nullptr;
	AudioStreamOGGVorbis *stream = nullptr;
	std::vector<int> buf = std::vector<int>(2 * 16384);

	void SetUp() override {
		saved_file = FileAccess::create_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		ASSERT_FALSE(files().ref_stereo44.empty());
		persist = memnew(IAPI_Persist);
		server = new AudioTestServer;
		stream = memnew(AudioStreamOGGVorbis);
	}
	void TearDown() override {
		if (stream) {
			memdelete(stream);
		}
		delete server;
		memdelete(persist);
		FileAccess::create_func = saved_file;
		path_translate_func = saved_translate;
	}
	static String path(const std::string &p_path) { return String::utf8(p_path.c_str()); }
	void set_mix_rate(int p_rate) { server->mix_locked(buf.data(), 1, p_rate); }

	// One audio-thread call of the stream: the frames it mixed, divided by
	// its volume byte.
	std::vector<Frame> mix_once(int p_frames, int p_rate) {
		server->lock();
		uint32_t before = stream->get_mix_pos();
		std::fill(buf.begin(), buf.end(), 0);
		stream->mix_callback(buf.data(), p_frames);
		uint32_t after = stream->get_mix_pos();
		server->unlock();
		int64_t step = ((int64_t)p_rate << 13) / server->get_stream_mix_rate();
		int n = (int)(((after - before) & MIX_POS_MASK) / (uint32_t)step);
		std::vector<Frame> out;
		for (int i = 0; i < p_frames; i++) {
			if (i < n) {
				out.push_back({ buf[2 * (size_t)i] / 255, buf[2 * (size_t)i + 1] / 255 });
			} else {
				EXPECT_EQ(buf[2 * (size_t)i], 0);
			}
		}
		return out;
	}
	// Polls and mixes block by block until the stream stops or p_max
	// frames are out.
	std::vector<Frame> play_out(int p_rate, size_t p_max, int p_block = 1024) {
		std::vector<Frame> out;
		for (int guard = 0; guard < 100000 && out.size() < p_max; guard++) {
			stream->poll(0.016f);
			if (stream->get_status() == AudioStream::STOP) {
				break;
			}
			std::vector<Frame> got = mix_once(p_block, p_rate);
			out.insert(out.end(), got.begin(), got.end());
		}
		return out;
	}
	// p_bytes written to p_file and played once from its start.
	std::vector<Frame> play_once(const std::string &p_file, const std::vector<unsigned char> &p_bytes) {
		TempDir::write(p_file, p_bytes);
		stream->set_loop(false);
		stream->set("file", path(p_file));
		stream->play();
		return play_out(44100, 100000);
	}
	// What one poll did: the passes it started, the ring frames it added,
	// the bytes it read and the files it opened; then what a mix of 1024
	// frames played.
	struct PollWork {
		int passes;
		int frames;
		int64_t bytes;
		int64_t opens;
		std::vector<Frame> out;
	};
	// p_file played, looping, by a new stream over the counting file layer,
	// for p_polls polls.
	std::vector<PollWork> counted_polls(const std::string &p_file, int p_polls) {
		memdelete(stream);
		FileAccess::create_func = CountingFile::create;
		stream = memnew(AudioStreamOGGVorbis);
		stream->set("file", path(p_file));
		stream->play();
		EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
		std::vector<PollWork> work;
		for (int poll = 0; poll < p_polls; poll++) {
			int repeats = stream->get_repeats();
			int ring = stream->get_ring_frames();
			int64_t bytes = CountingFile::bytes;
			int64_t opens = CountingFile::opens;
			stream->poll(0.016f);
			PollWork w;
			w.passes = stream->get_repeats() - repeats;
			w.frames = stream->get_ring_frames() - ring;
			w.bytes = CountingFile::bytes - bytes;
			w.opens = CountingFile::opens - opens;
			w.out = mix_once(1024, 44100);
			work.push_back(w);
		}
		return work;
	}
	// p_file played looping for 8 polls (counted_polls), with the bytes its
	// load read besides them, then once to its end from the start; and the
	// reports of both.
	struct Played {
		std::vector<PollWork> loop;
		int64_t load_bytes = 0;
		std::vector<Frame> once;
		std::vector<std::string> reports;
	};
	Played play_counted(const std::string &p_file) {
		ErrorCapture cap;
		Played p;
		int64_t before = CountingFile::bytes;
		p.loop = counted_polls(p_file, 8);
		p.load_bytes = CountingFile::bytes - before;
		for (const PollWork &w : p.loop) {
			p.load_bytes -= w.bytes;
		}
		stream->stop();
		stream->set_loop(false);
		stream->play();
		p.once = play_out(44100, 100000);
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		p.reports = cap.messages();
		return p;
	}
	// p_got played as p_want did: the same reports, the same passes, ring
	// frames and output in every poll, and the same output played once.
	static void expect_same_play(const Played &p_got, const Played &p_want) {
		EXPECT_EQ(p_got.reports, p_want.reports);
		ASSERT_EQ(p_got.loop.size(), p_want.loop.size());
		for (size_t poll = 0; poll < p_want.loop.size(); poll++) {
			const PollWork &a = p_want.loop[poll];
			const PollWork &b = p_got.loop[poll];
			EXPECT_EQ(b.passes, a.passes) << poll;
			EXPECT_EQ(b.frames, a.frames) << poll;
			ASSERT_EQ(b.out.size(), a.out.size()) << poll;
			EXPECT_EQ(max_difference(b.out, a.out, a.out.size()), 0) << poll;
		}
		ASSERT_EQ(p_got.once.size(), p_want.once.size());
		EXPECT_EQ(max_difference(p_got.once, p_want.once, p_want.once.size()), 0);
	}
	// Output frame i at a source position of (i + 1) x step.
	static std::vector<Frame> resampled(const std::vector<Frame> &p_ref, int64_t p_step, size_t p_count) {
		std::vector<Frame> out;
		for (size_t i = 0; i < p_count; i++) {
			int64_t pos = (int64_t)(i + 1) * p_step;
			size_t idx = (size_t)(pos >> 13);
			int w = (int)(pos & 8191);
			if (idx >= p_ref.size()) {
				break;
			}
			Frame a = p_ref[idx];
			Frame b = idx + 1 < p_ref.size() ? p_ref[idx + 1] : Frame{ 0, 0 };
			out.push_back({ a.left + (((b.left - a.left) * w) >> 13), a.right + (((b.right - a.right) * w) >> 13) });
		}
		return out;
	}
	static int max_difference(const std::vector<Frame> &p_a, const std::vector<Frame> &p_b, size_t p_count) {
		int worst = 0;
		for (size_t i = 0; i < p_count && i < p_a.size() && i < p_b.size(); i++) {
			worst = std::max(worst, std::abs(p_a[i].left - p_b[i].left));
			worst = std::max(worst, std::abs(p_a[i].right - p_b[i].right));
		}
		return worst;
	}
};

TEST_F(OggStreamTest, StereoMatchesTheReferenceDecode) {
	stream->set_loop(false);
	stream->set("file", path(files().stereo44));
	stream->play();
	ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
	const std::vector<Frame> &ref = files().ref_stereo44;
	std::vector<Frame> out = play_out(44100, ref.size() + 10000);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	// Every decoded frame but the first, then the silence after the end.
	ASSERT_GE(out.size(), ref.size() - 1);
	std::vector<Frame> want(ref.begin() + 1, ref.end());
	EXPECT_LE(max_difference(out, want, want.size()), 2);
	for (size_t i = want.size(); i < out.size(); i++) {
		ASSERT_EQ(out[i].left, 0) << i;
	}

	// Played again after its end: from the beginning.
	stream->play();
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	out = play_out(44100, 3000);
	EXPECT_LE(max_difference(out, want, 3000), 2);
}

TEST_F(OggStreamTest, HalfRateMonoInterpolates) {
	stream->set_loop(false);
	stream->set("file", path(files().mono22));
	stream->play();
	const std::vector<Frame> &ref = files().ref_mono22;
	std::vector<Frame> out = play_out(22050, 3 * ref.size());
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	std::vector<Frame> want = resampled(ref, 4096, 2 * ref.size() - 2);
	ASSERT_GE(out.size(), want.size());
	EXPECT_LE(max_difference(out, want, want.size()), 2);
	for (size_t i = 0; i < want.size(); i++) {
		ASSERT_EQ(out[i].left, out[i].right) << i;
	}
	// Output frame i reads at (i + 1) / 2 ring frames: odd ones are ring
	// frames, even ones fall exactly between two of them.
	for (size_t i = 2; i + 1 < want.size(); i += 2) {
		ASSERT_EQ(out[i].left, out[i - 1].left + (((out[i + 1].left - out[i - 1].left) * 4096) >> 13)) << i;
	}
}

TEST_F(OggStreamTest, RingUseAndTheHeldBackFrame) {
	stream->set("file", path(files().stereo44));
	stream->play();
	stream->poll(0);
	EXPECT_EQ(stream->get_ring_frames(), AudioStreamOGGVorbis::RB_LEN - 1);
	// Equal rates: one ring frame per output frame.
	EXPECT_EQ(mix_once(1000, 44100).size(), 1000u);
	EXPECT_EQ(stream->get_ring_frames(), AudioStreamOGGVorbis::RB_LEN - 1 - 1000);
	// Fewer than 2048 free: nothing decoded.
	stream->poll(0);
	EXPECT_EQ(stream->get_ring_frames(), AudioStreamOGGVorbis::RB_LEN - 1 - 1000);
	// Down to one frame: it waits for its successor.
	EXPECT_EQ(mix_once(AudioStreamOGGVorbis::RB_LEN - 1 - 1001, 44100).size(), (size_t)AudioStreamOGGVorbis::RB_LEN - 1 - 1001);
	EXPECT_EQ(stream->get_ring_frames(), 1);
	EXPECT_EQ(mix_once(100, 44100).size(), 0u);

	// Half the mix rate: half a ring frame per output frame, never past
	// what is there.
	stream->poll(0);
	set_mix_rate(88200);
	int held = stream->get_ring_frames();
	std::vector<Frame> got = mix_once(4096, 44100);
	EXPECT_EQ(got.size(), 4096u);
	EXPECT_EQ(stream->get_ring_frames(), held - 2048);
	// Drained without a poll: it stops one frame short of the end (the pass
	// that set the rate took the first half frame).
	size_t total = got.size();
	for (int i = 0; i < 20; i++) {
		total += mix_once(4096, 44100).size();
	}
	EXPECT_EQ(total, 2u * (size_t)(held - 1) - 1);
	EXPECT_EQ(stream->get_ring_frames(), 1);
	EXPECT_EQ(mix_once(10, 44100).size(), 0u);

	// A mix rate so high that the step rounds to 0: nothing is mixed.
	stream->poll(0);
	set_mix_rate(400000000);
	server->lock();
	uint32_t before = stream->get_mix_pos();
	std::fill(buf.begin(), buf.end(), 0);
	stream->mix_callback(buf.data(), 100);
	EXPECT_EQ(stream->get_mix_pos(), before);
	server->unlock();
	EXPECT_EQ(buf[0], 0);
}

TEST_F(OggStreamTest, LoopingCountsRepeatsWithoutAGap) {
	stream->set("file", path(files().short44));
	stream->play();
	const std::vector<Frame> &ref = files().ref_short44;
	std::vector<Frame> out = play_out(44100, 4 * ref.size() + 100);
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	EXPECT_GE(stream->get_repeats(), 3);
	std::vector<Frame> want;
	for (int k = 0; k < 5; k++) {
		want.insert(want.end(), ref.begin(), ref.end());
	}
	want.erase(want.begin());
	EXPECT_LE(max_difference(out, want, out.size()), 2);

	// A new load starts the count again.
	ASSERT_EQ(stream->load_stream(path(files().short44)), OK);
	EXPECT_EQ(stream->get_repeats(), 0);
}

// Every pass of a looping stream starts from the same open file: the
// file is opened once, however often the stream loops.
TEST_F(OggStreamTest, LoopingOpensTheFileOnce) {
	memdelete(stream);
	FileAccess::create_func = CountingFile::create;
	stream = memnew(AudioStreamOGGVorbis);
	CountingFile::opens = 0;
	stream->set("file", path(files().short44));
	stream->play();
	int64_t opened = CountingFile::opens;
	const std::vector<Frame> &ref = files().ref_short44;
	std::vector<Frame> out = play_out(44100, 6 * ref.size());
	EXPECT_GE(stream->get_repeats(), 4);
	EXPECT_EQ(CountingFile::opens, opened);
	std::vector<Frame> want;
	for (int k = 0; k < 7; k++) {
		want.insert(want.end(), ref.begin(), ref.end());
	}
	want.erase(want.begin());
	EXPECT_LE(max_difference(out, want, out.size()), 2);
}

// A looping stream of one sample: every pass is a restart of the decoder
// for one frame, so a poll starts a bounded number of them and reads a
// bounded number of bytes, whatever room the ring has; later polls go on
// where it stopped, and every frame played is the sample.
TEST_F(OggStreamTest, AOneSampleLoopIsBoundedInEveryPoll) {
	ASSERT_EQ(files().ref_one44.size(), 1u);
	const int64_t file_bytes = (int64_t)TempDir::read(files().one44).size();
	const Frame sample = files().ref_one44[0];
	Frame played = { 0, 0 };
	std::vector<PollWork> work = counted_polls(files().one44, 8);
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	for (int poll = 0; poll < (int)work.size(); poll++) {
		const PollWork &w = work[(size_t)poll];
		EXPECT_GT(w.passes, 0) << poll;
		EXPECT_LE(w.passes, (int)AudioStreamOGGVorbis::MAX_RESTARTS_PER_POLL) << poll;
		EXPECT_LE(w.bytes, (int64_t)(AudioStreamOGGVorbis::MAX_RESTARTS_PER_POLL + 1) * file_bytes) << poll;
		// A frame a pass.
		EXPECT_EQ(w.frames, w.passes) << poll;
		EXPECT_EQ(w.opens, 0) << poll;
		const std::vector<Frame> &out = w.out;
		ASSERT_FALSE(out.empty()) << poll;
		// Every pass decodes the same frame: the reference decoder's
		// sample, within the rounding of the integer decoder.
		if (poll == 0) {
			played = out[0];
			EXPECT_LE(max_difference({ played }, { sample }, 1), 2);
		}
		for (size_t i = 0; i < out.size(); i++) {
			ASSERT_EQ(out[i].left, played.left) << poll << " " << i;
			ASSERT_EQ(out[i].right, played.right) << poll << " " << i;
		}
	}
}

// A chain of a few links plays as one stream: every link in order, then,
// looping, the chain again from its first link.
TEST_F(OggStreamTest, AChainOfAFewLinksPlaysEveryLinkInOrder) {
	const std::vector<Frame> &ref = files().ref_chain3;
	ASSERT_EQ(ref.size(), 3u * 4410u);
	ErrorCapture cap;
	stream->set_loop(false);
	stream->set("file", path(files().chain3));
	stream->play();
	std::vector<Frame> out = play_out(44100, ref.size() + 10000);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	std::vector<Frame> want(ref.begin() + 1, ref.end());
	ASSERT_GE(out.size(), want.size());
	EXPECT_LE(max_difference(out, want, want.size()), 2);

	stream->set_loop(true);
	stream->play();
	out = play_out(44100, 2 * ref.size() + 1000);
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	EXPECT_GE(stream->get_repeats(), 2);
	want.insert(want.end(), ref.begin(), ref.end());
	want.insert(want.end(), ref.begin(), ref.end());
	EXPECT_LE(max_difference(out, want, out.size()), 2);
	EXPECT_EQ(cap.count(), 0u);
}

// Of a file of more links than a stream plays, the first links play and the
// rest, louder, is never heard; the cut is reported at the load.
TEST_F(OggStreamTest, AFileOfMoreLinksPlaysItsFirstLinks) {
	const std::vector<Frame> &ref = files().ref_chain_played;
	ASSERT_EQ(ref.size(), (size_t)AudioStreamOGGVorbis::MAX_LINKS);
	ErrorCapture cap;
	stream->set_loop(false);
	stream->set("file", path(files().chain_long));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "OGG Vorbis File has more links than a stream plays: the rest is not played" });
	stream->play();
	ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
	std::vector<Frame> out = play_out(44100, 1000);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	std::vector<Frame> want(ref.begin() + 1, ref.end());
	ASSERT_GE(out.size(), want.size());
	EXPECT_LE(max_difference(out, want, want.size()), 2);
	for (size_t i = want.size(); i < out.size(); i++) {
		ASSERT_EQ(out[i].left, 0) << i;
	}
}

// A looping stream stops when a pass from the start gives no sample: of a
// link of headers alone, or one whose first audio packet never ends, the
// first pass gives none, and the stream plays out silence and stops
// without a pass more or opening the file again.
TEST_F(OggStreamTest, ALoopingStreamWhosePassGivesNoSampleStops) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	std::vector<std::vector<unsigned char> > pages = pages_of(one);
	pages.resize(ogg_pages::header_pages(pages));
	const std::vector<std::pair<std::string, std::vector<unsigned char> > > cases = {
		{ "headers alone", ogg_pages::joined(pages) },
		{ "an audio packet that never ends", with_packet(one, 70000, false) },
	};
	memdelete(stream);
	FileAccess::create_func = CountingFile::create;
	stream = memnew(AudioStreamOGGVorbis);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		const std::string ogg = dir / "none.ogg";
		TempDir::write(ogg, c.second);
		stream->set_loop(true);
		stream->set("file", path(ogg));
		stream->play();
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
		const int64_t opens = CountingFile::opens;
		const std::vector<Frame> out = play_out(44100, 100000);
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		EXPECT_EQ(stream->get_repeats(), 0);
		EXPECT_EQ(CountingFile::opens, opens);
		for (size_t i = 0; i < out.size(); i++) {
			ASSERT_EQ(out[i].left, 0) << i;
			ASSERT_EQ(out[i].right, 0) << i;
		}
	}
}

// A file that fails the seek to the start of a pass fails the reads that
// follow: the pass gives no sample and the stream plays out what it
// decoded and stops, the file not opened again.
TEST_F(OggStreamTest, AFileThatFailsThePassesSeekStopsTheStream) {
	const std::vector<Frame> &ref = files().ref_chain3;
	memdelete(stream);
	FileAccess::create_func = SeekFailingFile::create;
	stream = memnew(AudioStreamOGGVorbis);
	stream->set("file", path(files().chain3));
	stream->play();
	ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
	const int64_t opens = SeekFailingFile::opens;
	// The pages are read one after another: the next seek starts the
	// second pass.
	SeekFailingFile::fail_next_seek = true;
	const std::vector<Frame> out = play_out(44100, 3 * ref.size());
	EXPECT_FALSE(SeekFailingFile::fail_next_seek);
	EXPECT_EQ(SeekFailingFile::opens, opens);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_EQ(stream->get_repeats(), 1);
	ASSERT_GE(out.size(), ref.size() - 1);
	EXPECT_LE(max_difference(out, std::vector<Frame>(ref.begin() + 1, ref.end()), ref.size() - 1), 2);
	for (size_t i = ref.size() - 1; i < out.size(); i++) {
		ASSERT_EQ(out[i].left, 0) << i;
		ASSERT_EQ(out[i].right, 0) << i;
	}
}

// A looping chain of one-sample links: every pass sets the decoder up at
// each link for one frame, so a poll starts passes up to the bound of links,
// not up to the room in the ring, and reads only the links it plays; later
// polls go on, link after link.
TEST_F(OggStreamTest, AChainOfOneSampleLinksIsBoundedInEveryPoll) {
	const std::vector<Frame> &ref = files().ref_chain_played;
	ASSERT_FALSE(ref.empty());
	const int64_t played_bytes = (int64_t)files().chain_played_bytes;
	const int links = AudioStreamOGGVorbis::MAX_LINKS;
	ErrorCapture cap;
	std::vector<PollWork> work = counted_polls(files().chain_long, 8);
	std::vector<Frame> out;
	for (int poll = 0; poll < (int)work.size(); poll++) {
		const PollWork &w = work[(size_t)poll];
		EXPECT_GT(w.frames, 0) << poll;
		EXPECT_GE(w.passes, 1) << poll;
		EXPECT_LT(w.passes * links, (int)AudioStreamOGGVorbis::MAX_RESTARTS_PER_POLL + links) << poll;
		EXPECT_LE(w.bytes, (w.passes + 1) * played_bytes) << poll;
		EXPECT_EQ(w.opens, 0) << poll;
		out.insert(out.end(), w.out.begin(), w.out.end());
	}
	ASSERT_GT(out.size(), 2 * ref.size());
	for (size_t i = 0; i < out.size(); i++) {
		Frame want = ref[(i + 1) % ref.size()];
		ASSERT_LE(max_difference({ out[i] }, { want }, 1), 2) << i;
	}
}

// Bytes between or after a file's true pages hold nothing to decode:
// whatever they are and wherever they stand, a stream plays the samples of
// the file without them, and its decoder reads what it reads without them,
// byte for byte, on its open and in every poll; the load looks through them
// once.
TEST_F(OggStreamTest, BytesBetweenAndAfterTruePagesAreNeitherPlayedNorSearched) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	// The first two one-sample links of the long chain, each from its page
	// that begins a link.
	std::vector<std::vector<unsigned char> > links;
	for (const std::vector<unsigned char> &page : pages_of(TempDir::read(files().chain_long))) {
		if (page[5] & 0x02) {
			links.emplace_back();
		}
		ASSERT_FALSE(links.empty());
		links.back().insert(links.back().end(), page.begin(), page.end());
	}
	ASSERT_GE(links.size(), 2u);
	struct Place {
		std::string name;
		std::vector<unsigned char> before, after;
	};
	const std::vector<Place> places = {
		{ "after a one-sample link", one, {} },
		{ "after a chain of three links", TempDir::read(files().chain3), {} },
		{ "between two one-sample links", links[0], links[1] },
		{ "before a stray page", one, pages_of(one).back() },
		{ "before a one-sample link", {}, one },
	};
	for (const Place &place : places) {
		const std::vector<unsigned char> bytes = joined(place.before, place.after);
		auto run = [&](const std::vector<unsigned char> &p_bytes) {
			std::string file = dir / "gap.ogg";
			TempDir::write(file, p_bytes);
			return play_counted(file);
		};
		SCOPED_TRACE(place.name);
		const Played plain = run(bytes);
		ASSERT_FALSE(plain.once.empty());
		for (const Gap &gap : gaps_without_a_page(bytes)) {
			SCOPED_TRACE(gap.name);
			const Played tailed = run(joined(joined(place.before, gap.bytes), place.after));
			expect_same_play(tailed, plain);
			// Looked through once: by the path; the start of the play
			// loads the file unchanged without a look.
			EXPECT_EQ(tailed.load_bytes, plain.load_bytes + (int64_t)gap.bytes.size());
			ASSERT_EQ(tailed.loop.size(), plain.loop.size());
			for (size_t poll = 0; poll < plain.loop.size(); poll++) {
				const PollWork &b = tailed.loop[poll];
				// Each pass reads the true pages once, with what a poll
				// read ahead.
				EXPECT_LE(b.bytes, (b.passes + 1) * (int64_t)bytes.size()) << poll;
				EXPECT_EQ(b.bytes, plain.loop[poll].bytes) << poll;
			}
		}
	}
}

// Captures of a page that begins a stream inside a true page, here in a tag
// of a well-formed one-link file, begin no link: the file plays, once and
// looping, as the file without the tag, with the same reports.
TEST_F(OggStreamTest, CapturesInsideATruePageBeginNoLink) {
	TempDir dir;
	const std::string wav = files().at("one44.wav");
	const Played plain = play_counted(files().one44);
	ASSERT_FALSE(plain.once.empty());
	// The encoder takes no zero byte in a tag: each capture is written of
	// version 1, then made version 0, and its page's checksum right.
	const std::string written("OggS\x01\x02", 6);
	for (size_t count : { 15u, 17u }) {
		SCOPED_TRACE(count);
		std::string tag = "CAPTURES=";
		for (size_t k = 0; k < count; k++) {
			tag += written;
		}
		std::string ogg = dir / "tagged.ogg";
		ASSERT_TRUE(run("oggenc -Q -q 4 -c '" + tag + "' -o '" + ogg + "' '" + wav + "'"));
		std::vector<unsigned char> bytes;
		size_t made = 0;
		for (std::vector<unsigned char> page : pages_of(TempDir::read(ogg))) {
			for (size_t at = 27; at + written.size() <= page.size(); at++) {
				if (memcmp(&page[at], written.data(), written.size()) == 0) {
					page[at + 4] = 0;
					made++;
				}
			}
			page = with_checksum_right(page);
			bytes.insert(bytes.end(), page.begin(), page.end());
		}
		ASSERT_EQ(made, count);
		TempDir::write(ogg, bytes);
		// The reference decoder plays it whole.
		ASSERT_EQ(OggFiles::decode(ogg, dir / "tagged.raw", false).size(), files().ref_one44.size());

		expect_same_play(play_counted(ogg), plain);
	}
}

// A pass of a looping stream reads the file from its start, the first
// link's headers included, which the decoder passes over without parsing
// them again: a link with a tag of some MB, alone or first in a chain,
// plays, looping and once, what the link without it plays, with the same
// reports; a poll that meets the tag reads up to its bound, a pass more at
// most, and starts a pass.
TEST_F(OggStreamTest, ALoopingPassReadsTheTagWithinThePollsBound) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	struct Case {
		std::string name;
		std::vector<unsigned char> plain;
		std::vector<unsigned char> tagged;
	};
	std::vector<Case> cases;
	for (size_t mb : { 1u, 4u }) {
		std::string size = std::to_string(mb) + " MB";
		cases.push_back({ "a one-sample link, a tag of " + size, one, with_tag(one, mb << 20) });
		const std::vector<unsigned char> tone = TempDir::read(files().short44);
		cases.push_back({ "a 0.1 s link, a tag of " + size, tone, with_tag(tone, mb << 20) });
		cases.push_back({ "two one-sample links, the first with a tag of " + size, joined(with_serial(one, 301), with_serial(one, 302)),
				joined(with_serial(with_tag(one, mb << 20), 301), with_serial(one, 302)) });
	}
	auto looped = [](const Played &p_played) {
		std::vector<Frame> out;
		for (const PollWork &w : p_played.loop) {
			out.insert(out.end(), w.out.begin(), w.out.end());
		}
		return out;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string ogg = dir / "plain.ogg";
		TempDir::write(ogg, c.plain);
		const Played plain = play_counted(ogg);
		ASSERT_FALSE(plain.once.empty());
		TempDir::write(ogg, c.tagged);
		// The system's decoder plays it whole.
		ASSERT_FALSE(files().decoded(c.plain).empty());
		ASSERT_EQ(files().decoded(c.tagged).size(), files().decoded(c.plain).size());
		const Played tagged = play_counted(ogg);
		EXPECT_EQ(tagged.reports, plain.reports);
		ASSERT_EQ(tagged.once.size(), plain.once.size());
		EXPECT_EQ(max_difference(tagged.once, plain.once, plain.once.size()), 0);
		// Every poll after the first plays on (the first frame is held
		// back), passes begin, and what plays is what plays without the tag.
		const std::vector<Frame> want = looped(plain), out = looped(tagged);
		ASSERT_GE(out.size(), tagged.loop.size() - 1);
		ASSERT_LE(out.size(), want.size());
		EXPECT_EQ(max_difference(out, want, out.size()), 0);
		int passes = 0;
		for (size_t poll = 0; poll < tagged.loop.size(); poll++) {
			passes += tagged.loop[poll].passes;
			EXPECT_LE(tagged.loop[poll].bytes, (int64_t)AudioStreamOGGVorbis::MAX_READ_PER_POLL + (int64_t)c.tagged.size()) << poll;
			EXPECT_EQ(tagged.loop[poll].opens, 0) << poll;
		}
		EXPECT_GT(passes, 0);
	}
}

// A pass of a chain reads the headers of every link past the first: of a
// later link with a large tag, a poll reads up to its bound, a pass more at
// most, and the next poll goes on; the stream plays what it plays without
// the tag.
TEST_F(OggStreamTest, ALaterLinksTagIsBoundedInEveryPoll) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> plain = joined(with_serial(one, 301), with_serial(one, 302));
	const std::vector<unsigned char> tagged = joined(with_serial(one, 301), with_serial(with_tag(one, 3 << 20), 302));
	auto played = [&](const std::vector<unsigned char> &p_bytes, std::vector<PollWork> *r_work) {
		std::string ogg = dir / "chain.ogg";
		TempDir::write(ogg, p_bytes);
		*r_work = counted_polls(ogg, 8);
		std::vector<Frame> out;
		for (const PollWork &w : *r_work) {
			out.insert(out.end(), w.out.begin(), w.out.end());
		}
		return out;
	};
	std::vector<PollWork> plain_work, work;
	const std::vector<Frame> want = played(plain, &plain_work);
	const std::vector<Frame> out = played(tagged, &work);
	for (size_t poll = 0; poll < work.size(); poll++) {
		EXPECT_GT(work[poll].passes, 0) << poll;
		EXPECT_LE(work[poll].bytes, (int64_t)AudioStreamOGGVorbis::MAX_READ_PER_POLL + (int64_t)tagged.size()) << poll;
	}
	ASSERT_GE(out.size(), 2 * work.size());
	ASSERT_LE(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, out.size()), 0);
}

// The decoder takes a link's headers (its first three packets) whole at
// the open: the look counts them from the segment tables of each stream a
// link begins, and a link past the bound is cut off with what follows it.
TEST_F(OggStreamTest, TheLookCutsOffALinkWhoseHeadersPassTheBound) {
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> tagged = with_serial(with_tag(one, 100000), 402);
	const uint32_t h = header_bytes(tagged);
	const std::vector<unsigned char> plain = with_serial(one, 401);
	const uint32_t first = (uint32_t)plain.size();
	const std::vector<unsigned char> chain = joined(plain, tagged);
	// A comment that never ends: the file stops after its first page of
	// the comment, a page on which no packet ends.
	const std::vector<std::vector<unsigned char> > tagged_pages = pages_of(tagged);
	ASSERT_EQ(tagged_pages[1][27 + 254], 255);
	const std::vector<unsigned char> unended = joined(tagged_pages[0], tagged_pages[1]);
	// Two streams begun together, the tagged one first: the other's begin
	// page between the tagged stream's pages.
	const std::vector<std::vector<unsigned char> > plain_pages = pages_of(plain);
	const std::vector<unsigned char> beside = begun_together(tagged_pages, plain_pages);
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		uint32_t bound;
		uint32_t headers_end;
		int streams;
		uint32_t end;
	};
	const uint32_t size = (uint32_t)tagged.size();
	const std::vector<Case> cases = {
		{ "a link at the bound", tagged, h, size, 1, size },
		{ "a link past it", tagged, h - 1, 0, 0, 0 },
		{ "a link, then one at the bound", chain, h, (uint32_t)chain.size(), 2, (uint32_t)chain.size() },
		{ "a link, then one past it", chain, h - 1, first, 1, first },
		{ "a comment that never ends, under the bound", unended, (uint32_t)unended.size(), (uint32_t)unended.size(), 1, (uint32_t)unended.size() },
		{ "a comment that never ends, past it", unended, (uint32_t)unended.size() - 28 - 255 - 27 - 2, 0, 0, 0 },
		{ "two streams begun together, at the bound", beside, h, (uint32_t)beside.size(), 2, (uint32_t)beside.size() },
		{ "two streams begun together, the first past it", beside, h - 1, 0, 0, 0 },
	};
	for (const Case &c : cases) {
		uint32_t shown = 0;
		const AudioStreamOGGVorbis::Extent extent = look_at(c.bytes, c.bound, AudioStreamOGGVorbis::MAX_PACKET_BYTES, &shown);
		EXPECT_EQ(stopped_at(extent, ogg_look::HEADERS_PASS, (uint32_t)c.bytes.size()), c.headers_end) << c.name;
		EXPECT_EQ(extent.streams, c.streams) << c.name;
		EXPECT_EQ(extent.end, c.end) << c.name;
		EXPECT_EQ(shown, c.end) << c.name;
	}
}

// At the stream's own bound: a first link past it is not played and the
// load says why; past a first link, the stream plays the first link and
// says why; a link just under the bound plays.
TEST_F(OggStreamTest, ALinkWhoseHeadersPassTheBoundIsNotPlayed) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const uint32_t bare = header_bytes(with_tag(one, 0));
	const size_t at_bound = AudioStreamOGGVorbis::MAX_HEADER_BYTES - bare;
	const std::string report = "OGG Vorbis File has a link whose headers pass the bound a stream reads: it and the rest are not played";
	const std::string played = dir / "bound.ogg";
	ErrorCapture cap;
	const std::vector<Frame> want = play_once(played, one);
	ASSERT_FALSE(want.empty());
	ASSERT_EQ(cap.count(), 0u);

	std::vector<unsigned char> past = with_tag(one, at_bound + 1);
	ASSERT_EQ(header_bytes(past), AudioStreamOGGVorbis::MAX_HEADER_BYTES + 1);
	std::string ogg = dir / "past.ogg";
	TempDir::write(ogg, past);
	EXPECT_EQ(stream->load_stream(path(ogg)), ERR_FILE_UNRECOGNIZED);
	ASSERT_FALSE(cap.messages().empty());
	EXPECT_EQ(cap.messages()[0], report);

	cap.clear();
	std::vector<Frame> out = play_once(played, joined(with_serial(one, 501), with_serial(past, 502)));
	// Loaded once, by the path: the start plays what it opened.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(1, report));
	ASSERT_EQ(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, want.size()), 0);

	cap.clear();
	past.clear();
	std::vector<unsigned char> under = with_tag(one, at_bound);
	ASSERT_EQ(header_bytes(under), AudioStreamOGGVorbis::MAX_HEADER_BYTES);
	out = play_once(played, under);
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, want.size()), 0);
}

// The decoder takes each packet past a link's headers whole inside one
// read: the look counts the packets of each stream a link begins from their
// segment tables, and a link holding one past the bound is cut off with what
// follows it, as a link whose headers pass theirs. Only the stream the
// decoder plays counts, the first Vorbis stream its link begins, whatever
// begins before it: it passes over the pages of one begun beside it, and of
// one no link began (whose count would grow with the file), without taking
// their packets.
TEST_F(OggStreamTest, TheLookCutsOffALinkWithAPacketPastTheBound) {
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const uint32_t p = 100000;
	const std::vector<unsigned char> packed = with_serial(with_packet(one, p), 402);
	const std::vector<unsigned char> plain = with_serial(one, 401);
	const uint32_t first = (uint32_t)plain.size();
	const std::vector<unsigned char> chain = joined(plain, packed);
	// A packet that never ends: its bytes cut to a multiple of 255.
	const std::vector<unsigned char> unended = with_serial(with_packet(one, p, false), 402);
	const uint32_t unended_p = p / 255 * 255;
	// Two streams begun together, the plain one first: the other's pages
	// between the plain one's headers and its audio.
	const std::vector<std::vector<unsigned char> > plain_pages = pages_of(plain);
	const std::vector<std::vector<unsigned char> > packed_pages = pages_of(packed);
	ASSERT_EQ(header_packets(plain_pages).pages, 2u);
	ASSERT_GT(header_packets(plain_pages).setup.size(), 2000u);
	// The plain stream's begin page, then p_other's pages from p_from,
	// between the plain one's headers and its audio.
	auto interleaved = [&](const std::vector<std::vector<unsigned char> > &p_other, size_t p_from) {
		std::vector<unsigned char> bytes = plain_pages[0];
		for (size_t k = p_from; k < p_other.size(); k++) {
			bytes = joined(bytes, p_other[k]);
			if (k == p_from) {
				bytes = joined(bytes, plain_pages[1]);
			}
		}
		for (size_t k = 2; k < plain_pages.size(); k++) {
			bytes = joined(bytes, plain_pages[k]);
		}
		return bytes;
	};
	const std::vector<unsigned char> beside = interleaved(packed_pages, 0);
	// The same with the packet's stream begun first.
	const std::vector<unsigned char> packed_first = begun_together(packed_pages, plain_pages);
	// The packet's pages under a serial number no page begins.
	std::vector<std::vector<unsigned char> > stray = packed_pages;
	ogg_pages::set_serial(stray, 403);
	const std::vector<unsigned char> unbegun = interleaved(stray, 1);
	// The packet's stream begun second, after a stream whose format puts its
	// begin page first (an index, say): the decoder plays the Vorbis stream.
	// A begin page whose first packet reads as an identification header
	// but goes on from a packet before it (the flag 0x01) begins none.
	ASSERT_EQ(packed_pages[0][26], 1);
	const std::vector<unsigned char> id_header(packed_pages[0].begin() + 28, packed_pages[0].end());
	const std::vector<unsigned char> index_first = joined(make_page(0x02, std::vector<unsigned char>(30, 0), true), packed);
	const std::vector<unsigned char> continued_first = joined(make_page(0x03, id_header, true), packed);
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		uint32_t bound;
		uint32_t packets_end;
		int streams;
		uint32_t end;
	};
	const uint32_t size = (uint32_t)packed.size();
	const uint32_t chain_size = (uint32_t)chain.size();
	const uint32_t unended_size = (uint32_t)unended.size();
	const uint32_t beside_size = (uint32_t)beside.size();
	const uint32_t unbegun_size = (uint32_t)unbegun.size();
	const std::vector<Case> cases = {
		{ "a link, a packet at the bound", packed, p, size, 1, size },
		{ "a link, a packet past it", packed, p - 1, 0, 0, 0 },
		{ "a link, then one with a packet at the bound", chain, p, chain_size, 2, chain_size },
		{ "a link, then one with a packet past it", chain, p - 1, first, 1, first },
		{ "a packet that never ends, at the bound", unended, unended_p, unended_size, 1, unended_size },
		{ "a packet that never ends, past it", unended, unended_p - 1, 0, 0, 0 },
		{ "two streams begun together, the second's packet past the bound", beside, p - 1, beside_size, 2, beside_size },
		{ "two streams begun together, the first's packet at the bound", packed_first, p, (uint32_t)packed_first.size(), 2,
				(uint32_t)packed_first.size() },
		{ "two streams begun together, the first's packet past it", packed_first, p - 1, 0, 0, 0 },
		{ "a stream no link began, its packet past the bound", unbegun, p - 1, unbegun_size, 1, unbegun_size },
		{ "a stream begun before the played one, the played one's packet at the bound", index_first, p, (uint32_t)index_first.size(), 2,
				(uint32_t)index_first.size() },
		{ "a stream begun before the played one, the played one's packet past it", index_first, p - 1, 0, 0, 0 },
		{ "an identification header going on from a packet begun before the played one, its packet past the bound", continued_first, p - 1, 0, 0,
				0 },
		// The headers count against their own bound, not the packets'.
		{ "a link, its headers past the packets' bound", plain, 2000, first, 1, first },
	};
	for (const Case &c : cases) {
		uint32_t shown = 0;
		const AudioStreamOGGVorbis::Extent extent = look_at(c.bytes, AudioStreamOGGVorbis::MAX_HEADER_BYTES, c.bound, &shown);
		EXPECT_EQ(stopped_at(extent, ogg_look::PACKET_PASSES, (uint32_t)c.bytes.size()), c.packets_end) << c.name;
		EXPECT_EQ(stopped_at(extent, ogg_look::HEADERS_PASS, (uint32_t)c.bytes.size()), (uint32_t)c.bytes.size()) << c.name;
		EXPECT_EQ(extent.streams, c.streams) << c.name;
		EXPECT_EQ(extent.end, c.end) << c.name;
		EXPECT_EQ(shown, c.end) << c.name;
	}
}

// At the stream's own bound: a link holding a packet at it plays as with a
// small one; past it, a first link is not played and the load says why,
// and past a first link the stream plays the first link and says why.
TEST_F(OggStreamTest, ALinkWithAPacketPastTheBoundIsNotPlayed) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const uint32_t bound = AudioStreamOGGVorbis::MAX_PACKET_BYTES;
	const std::string report = "OGG Vorbis File has a link with a packet that passes the bound a stream reads: it and the rest are not played";
	const std::string played = dir / "bound.ogg";
	ErrorCapture cap;
	const std::vector<Frame> small = play_once(played, with_packet(one, 1024));
	ASSERT_FALSE(small.empty());
	ASSERT_EQ(cap.count(), 0u);
	std::vector<Frame> out = play_once(played, with_packet(one, bound));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(out.size(), small.size());
	EXPECT_EQ(max_difference(out, small, small.size()), 0);

	const std::vector<unsigned char> past = with_packet(one, bound + 1);
	std::string ogg = dir / "past.ogg";
	TempDir::write(ogg, past);
	cap.clear();
	EXPECT_EQ(stream->load_stream(path(ogg)), ERR_FILE_UNRECOGNIZED);
	ASSERT_FALSE(cap.messages().empty());
	EXPECT_EQ(cap.messages()[0], report);

	const std::vector<Frame> want = play_once(played, one);
	cap.clear();
	out = play_once(played, joined(with_serial(one, 501), with_serial(past, 502)));
	// Loaded once, by the path: the start plays what it opened.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(1, report));
	ASSERT_EQ(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, want.size()), 0);
}

// The decoder plays a link's first Vorbis stream, whatever stream begins
// before it (an index or pictures whose format puts its begin page first):
// at the stream's own bounds, the played stream begun second with a packet
// at the bound plays as the link alone, and with one past it is refused and
// the load says why; a long stream, more bytes of pages than the bound on
// other streams' pages, begun after a small stream whose end page is the
// file's last, plays whole, as the system's decoder plays it alone.
TEST_F(OggStreamTest, AStreamBegunBeforeThePlayedOneMovesNoBound) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> index = make_page(0x02, std::vector<unsigned char>(30, 0), true);
	const std::vector<unsigned char> index_end = make_page(0x04, std::vector<unsigned char>(20, 0), true);
	auto around = [&](const std::vector<unsigned char> &p_link) { return joined(joined(index, p_link), index_end); };
	const uint32_t bound = AudioStreamOGGVorbis::MAX_PACKET_BYTES;
	const std::string played = dir / "bound.ogg";
	ErrorCapture cap;
	const std::vector<Frame> alone = play_once(played, with_packet(one, bound));
	ASSERT_FALSE(alone.empty());
	std::vector<Frame> out = play_once(played, around(with_packet(one, bound)));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(out.size(), alone.size());
	EXPECT_EQ(max_difference(out, alone, alone.size()), 0);

	const std::string ogg = dir / "begun_second.ogg";
	TempDir::write(ogg, around(with_packet(one, bound + 1)));
	EXPECT_EQ(stream->load_stream(path(ogg)), ERR_FILE_UNRECOGNIZED);
	ASSERT_FALSE(cap.messages().empty());
	EXPECT_EQ(cap.messages()[0], "OGG Vorbis File has a link with a packet that passes the bound a stream reads: it and the rest are not played");

	const std::string wav = dir / "long.wav", long_ogg = dir / "long.ogg";
	ASSERT_TRUE(run("sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 100 whitenoise vol 0.5"));
	ASSERT_TRUE(run("oggenc -Q -q 10 -o '" + long_ogg + "' '" + wav + "'"));
	const std::vector<unsigned char> long_link = TempDir::read(long_ogg);
	ASSERT_GT(long_link.size(), (size_t)AudioStreamOGGVorbis::MAX_OTHER_BYTES);
	const std::vector<Frame> ref = OggFiles::decode(long_ogg, dir / "long.raw", false);
	ASSERT_EQ(ref.size(), 100u * 44100u);
	cap.clear();
	TempDir::write(ogg, around(long_link));
	stream->set_loop(false);
	stream->set("file", path(ogg));
	stream->play();
	out = play_out(44100, ref.size() + 10000);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	// Every decoded frame but the first, then silence.
	const std::vector<Frame> want(ref.begin() + 1, ref.end());
	ASSERT_GE(out.size(), want.size());
	EXPECT_LE(max_difference(out, want, want.size()), 2);
	for (size_t i = want.size(); i < out.size(); i++) {
		ASSERT_EQ(out[i].left, 0) << i;
	}
}

// Pages of a stream other than the played one (serial number 77), p_bytes
// in all with their headers, none beginning a stream: pages of 64 KB, the
// last two sized to make up the rest (p_bytes of 0, or of 54 or more).
std::vector<std::vector<unsigned char> > other_pages(size_t p_bytes) {
	auto page_bytes = [](size_t p_body) { return 27 + (p_body + 254) / 255 + p_body; };
	std::vector<size_t> bodies;
	size_t rest = p_bytes;
	while (rest > 2 * page_bytes(65025)) {
		bodies.push_back(65025);
		rest -= page_bytes(65025);
	}
	// The rest in two pages: every length a page may have, by its bytes.
	std::vector<long> body_of(page_bytes(65025) + 1, -1);
	for (size_t b = 65026; b-- > 0;) {
		body_of[page_bytes(b)] = (long)b;
	}
	for (size_t first = 27; rest > 0 && first < body_of.size(); first++) {
		if (body_of[first] >= 0 && rest >= first && rest - first < body_of.size() && body_of[rest - first] >= 0) {
			bodies.push_back((size_t)body_of[first]);
			bodies.push_back((size_t)body_of[rest - first]);
			rest = 0;
		}
	}
	EXPECT_EQ(rest, 0u);
	std::vector<std::vector<unsigned char> > pages;
	for (size_t body : bodies) {
		pages.push_back(make_page(0x00, std::vector<unsigned char>(body, 0x55), true));
	}
	return pages;
}

// p_pages (a link as the encoder wrote it) with p_other's pages after its
// page p_after, and p_begin (a page that begins another stream, or none)
// right after its first page: the other stream begun beside it.
std::vector<unsigned char> with_others(const std::vector<std::vector<unsigned char> > &p_pages, size_t p_after,
		const std::vector<std::vector<unsigned char> > &p_other, const std::vector<unsigned char> &p_begin) {
	std::vector<unsigned char> bytes;
	for (size_t k = 0; k < p_pages.size(); k++) {
		bytes = joined(bytes, p_pages[k]);
		if (k == 0) {
			bytes = joined(bytes, p_begin);
		}
		if (k == p_after) {
			for (const std::vector<unsigned char> &page : p_other) {
				bytes = joined(bytes, page);
			}
		}
	}
	return bytes;
}

// The headers of all the links the decoder is shown are bounded together,
// as it keeps them all from the open; and a link holding other streams'
// pages between two of its packets' ends past the poll's bound, which the
// decoder reads inside one read, is cut off with what follows it. Streams
// begun together count together, and a link is cut off at its first page,
// whichever of its streams passed a bound.
TEST_F(OggStreamTest, TheLookBoundsHoldOverTheWholeFile) {
	typedef AudioStreamOGGVorbis::Extent Extent;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> l1 = with_serial(one, 401);
	const std::vector<unsigned char> l2 = with_serial(with_tag(one, 100000), 402);
	const std::vector<unsigned char> l3 = with_serial(with_tag(one, 50000), 403);
	const uint32_t h1 = header_bytes(l1), h2 = header_bytes(l2), h3 = header_bytes(l3);
	const std::vector<unsigned char> chain = joined(joined(l1, l2), l3);
	const uint32_t s1 = (uint32_t)l1.size(), s12 = (uint32_t)(l1.size() + l2.size());
	// Two streams begun together, the tagged one first, and the other way.
	const std::vector<unsigned char> tagged_first = begun_together(pages_of(l2), pages_of(l1));
	const std::vector<unsigned char> tagged_beside = begun_together(pages_of(l1), pages_of(l2));

	// A link of several audio pages, each ending a packet, with another
	// stream's pages after its first audio page.
	const std::vector<std::vector<unsigned char> > tone = pages_of(with_serial(TempDir::read(files().noise44), 404));
	const size_t first_audio = header_packets(tone).pages;
	ASSERT_GT(tone.size(), first_audio + 3);
	for (size_t k = first_audio; k < tone.size(); k++) {
		ASSERT_LT(tone[k][27 + tone[k][26] - 1], 255) << k;
	}
	const uint32_t o = 10000;
	const std::vector<std::vector<unsigned char> > others = other_pages(o);
	const std::vector<std::vector<unsigned char> > halves = other_pages(o / 2);
	const std::vector<unsigned char> begin = make_page(0x02, std::vector<unsigned char>(30, 0), true);
	const std::vector<unsigned char> beside = with_others(tone, first_audio, others, begin);
	const std::vector<unsigned char> unbegun = with_others(tone, first_audio, others, {});
	const std::vector<unsigned char> trailing = with_others(tone, tone.size() - 1, others, begin);
	// Half of them after the first audio page, half after the second: a
	// packet ends between them.
	std::vector<std::vector<unsigned char> > split_tone = tone;
	for (const std::vector<unsigned char> &page : halves) {
		split_tone[first_audio + 1] = joined(split_tone[first_audio + 1], page);
	}
	const std::vector<unsigned char> split = with_others(split_tone, first_audio, halves, begin);
	const std::vector<unsigned char> beside_second = joined(l1, beside);
	// The other stream begun before the played one, as an index or pictures
	// whose format puts its begin page first: its pages between the played
	// stream's first and second audio pages; and a small stream begun first
	// whose end page is the file's last, around the played stream's pages
	// (more bytes of them than the bound).
	auto concatenated = [](const std::vector<std::vector<unsigned char> > &p_pages) {
		std::vector<unsigned char> bytes;
		for (const std::vector<unsigned char> &page : p_pages) {
			bytes = joined(bytes, page);
		}
		return bytes;
	};
	const std::vector<unsigned char> begun_first = joined(begin, with_others(tone, first_audio, others, {}));
	ASSERT_GT(concatenated(tone).size(), 2u * o);
	const std::vector<unsigned char> around = joined(joined(begin, concatenated(tone)), make_page(0x04, std::vector<unsigned char>(20, 0), true));
	// A link that begins no Vorbis stream: the decoder plays none of its
	// pages. And a stream begun after the played one's pages: a link of
	// its own, begun by no Vorbis stream, which the played stream's pages
	// after it are of no more.
	const std::vector<unsigned char> no_vorbis = joined(l1, joined(begin, concatenated(others)));
	const uint32_t no_vorbis_bytes = (uint32_t)(no_vorbis.size() - l1.size());
	std::vector<std::vector<unsigned char> > spread_tone = tone;
	spread_tone[first_audio] = joined(spread_tone[first_audio], begin);
	const std::vector<unsigned char> spread = concatenated(spread_tone);
	uint32_t spread_at = 0, spread_rest = 0;
	for (size_t k = 0; k < tone.size(); k++) {
		(k <= first_audio ? spread_at : spread_rest) += (uint32_t)tone[k].size();
	}
	spread_rest += (uint32_t)begin.size();

	// Pages of the played stream of no segment after its first audio page:
	// no packet counts them, and the decoder reads them inside one read.
	std::vector<unsigned char> empty = make_page(0x00, {}, true);
	memcpy(&empty[14], &tone[0][14], 4);
	empty = with_checksum_right(empty);
	std::vector<std::vector<unsigned char> > empty_tone = tone;
	for (int k = 0; k < 100; k++) {
		empty_tone[first_audio] = joined(empty_tone[first_audio], empty);
	}
	const std::vector<unsigned char> empties = concatenated(empty_tone);

	const uint32_t H = AudioStreamOGGVorbis::MAX_HEADER_BYTES;
	const uint32_t ALL = AudioStreamOGGVorbis::MAX_ALL_HEADER_BYTES;
	const uint32_t O = AudioStreamOGGVorbis::MAX_OTHER_BYTES;
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		uint32_t header_bound, all_bound, other_bound;
		ogg_look::Verdict stop; // where the look stops, or WHOLE
		uint32_t cut;
		int streams;
		uint32_t end; // of what is shown
	};
	const uint32_t chain_size = (uint32_t)chain.size();
	const uint32_t beside_size = (uint32_t)beside.size();
	const std::vector<Case> cases = {
		{ "three links at the sum's bound", chain, H, h1 + h2 + h3, O, ogg_look::WHOLE, 0, 3, chain_size },
		{ "three links, the third past the sum's bound", chain, H, h1 + h2 + h3 - 1, O, ogg_look::ALL_HEADERS_PASS, s12, 2, s12 },
		{ "three links, the second past the sum's bound", chain, H, h1 + h2 - 1, O, ogg_look::ALL_HEADERS_PASS, s1, 1, s1 },
		{ "a link past the sum's bound alone", l2, H, h2 - 1, O, ogg_look::ALL_HEADERS_PASS, 0, 0, 0 },
		{ "two streams begun together at the sum's bound", tagged_first, H, h1 + h2, O, ogg_look::WHOLE, 0, 2, (uint32_t)tagged_first.size() },
		{ "two streams begun together past the sum's bound", tagged_first, H, h1 + h2 - 1, O, ogg_look::ALL_HEADERS_PASS, 0, 0, 0 },
		{ "a stream begun beside the played one, its headers past their bound", tagged_beside, h2 - 1, ALL, O, ogg_look::HEADERS_PASS, 0, 0, 0 },
		{ "a stream begun beside, its pages at the bound", beside, H, ALL, o, ogg_look::WHOLE, 0, 2, beside_size },
		{ "a stream begun beside, its pages past the bound", beside, H, ALL, o - 1, ogg_look::OTHERS_PASS, 0, 0, 0 },
		{ "a stream no link began, its pages at the bound", unbegun, H, ALL, o, ogg_look::WHOLE, 0, 1, (uint32_t)unbegun.size() },
		{ "a stream no link began, its pages past the bound", unbegun, H, ALL, o - 1, ogg_look::OTHERS_PASS, 0, 0, 0 },
		{ "pages after the played stream's last, at the bound", trailing, H, ALL, o, ogg_look::WHOLE, 0, 2, (uint32_t)trailing.size() },
		{ "pages after the played stream's last, past the bound", trailing, H, ALL, o - 1, ogg_look::OTHERS_PASS, 0, 0, 0 },
		{ "pages on both sides of a packet's end, each half under the bound", split, H, ALL, o / 2, ogg_look::WHOLE, 0, 2, (uint32_t)split.size() },
		{ "a link, then one with pages past the bound", beside_second, H, ALL, o - 1, ogg_look::OTHERS_PASS, s1, 1, s1 },
		{ "a link, then one with pages at the bound", beside_second, H, ALL, o, ogg_look::WHOLE, 0, 3, (uint32_t)beside_second.size() },
		{ "a stream begun before the played one, its pages at the bound", begun_first, H, ALL, o, ogg_look::WHOLE, 0, 2, (uint32_t)begun_first.size() },
		{ "a stream begun before the played one, its pages past the bound", begun_first, H, ALL, o - 1, ogg_look::OTHERS_PASS, 0, 0, 0 },
		{ "a small stream begun first, its end page last, around the played one's pages", around, H, ALL, o, ogg_look::WHOLE, 0, 2, (uint32_t)around.size() },
		{ "a link that begins no Vorbis stream, at the bound", no_vorbis, H, ALL, no_vorbis_bytes, ogg_look::WHOLE, 0, 2, (uint32_t)no_vorbis.size() },
		{ "a link that begins no Vorbis stream, past the bound", no_vorbis, H, ALL, no_vorbis_bytes - 1, ogg_look::OTHERS_PASS, s1, 1, s1 },
		{ "a stream begun after the played one's pages, at the bound", spread, H, ALL, spread_rest, ogg_look::WHOLE, 0, 2, (uint32_t)spread.size() },
		{ "a stream begun after the played one's pages, past the bound", spread, H, ALL, spread_rest - 1, ogg_look::OTHERS_PASS, spread_at, 1, spread_at },
		{ "pages of the played stream of no segment, at the bound", empties, H, ALL, 100 * 27, ogg_look::WHOLE, 0, 1, (uint32_t)empties.size() },
		{ "pages of the played stream of no segment, past the bound", empties, H, ALL, 100 * 27 - 1, ogg_look::OTHERS_PASS, 0, 0, 0 },
	};
	for (const Case &c : cases) {
		uint32_t shown = 0;
		const Extent extent = look_at(c.bytes, c.header_bound, AudioStreamOGGVorbis::MAX_PACKET_BYTES, &shown, c.all_bound, c.other_bound);
		const uint32_t size = (uint32_t)c.bytes.size();
		EXPECT_EQ(extent.stop, c.stop) << c.name;
		EXPECT_EQ(extent.stop_at, c.stop == ogg_look::WHOLE ? size : c.cut) << c.name;
		EXPECT_EQ(extent.streams, c.streams) << c.name;
		EXPECT_EQ(extent.end, c.end) << c.name;
		EXPECT_EQ(shown, c.end) << c.name;
	}
}

// At the stream's own bounds: a chain whose links' headers pass the sum
// plays its links before the one that passes it, and the load says why; a
// link holding other streams' pages past the poll's bound is not played and
// the load says why, the links before it play, and one at the bound plays
// as it does without them.
TEST_F(OggStreamTest, TheWholeFileBoundsAtTheStreamsOwnBounds) {
	TempDir dir;
	const std::string played = dir / "bound.ogg";
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const uint32_t bare = header_bytes(with_tag(one, 0));
	ErrorCapture cap;
	const std::vector<Frame> two_links = play_once(played, joined(with_serial(one, 501), with_serial(one, 502)));
	ASSERT_FALSE(two_links.empty());
	ASSERT_EQ(cap.count(), 0u);

	// The third link at its own bound takes the sum past its bound.
	const std::vector<unsigned char> chain = joined(joined(with_serial(one, 501), with_serial(with_tag(one, 4u << 20), 502)),
			with_serial(with_tag(one, AudioStreamOGGVorbis::MAX_HEADER_BYTES - bare), 503));
	ASSERT_GT(2 * bare + (4u << 20) + AudioStreamOGGVorbis::MAX_HEADER_BYTES, AudioStreamOGGVorbis::MAX_ALL_HEADER_BYTES);
	std::vector<Frame> out = play_once(played, chain);
	// Loaded once, by the path: the start plays what it opened.
	EXPECT_EQ(cap.messages(),
			std::vector<std::string>(1,
					"OGG Vorbis File has a link whose headers take all the links' headers past the bound a stream reads: it and the rest are not played"));
	ASSERT_EQ(out.size(), two_links.size());
	EXPECT_EQ(max_difference(out, two_links, two_links.size()), 0);

	// A link of several audio pages with a stream begun beside it whose
	// pages stand between its first and second audio pages.
	const std::vector<unsigned char> tone_bytes = with_serial(TempDir::read(files().noise44), 504);
	const std::vector<std::vector<unsigned char> > tone = pages_of(tone_bytes);
	const size_t first_audio = header_packets(tone).pages;
	const std::vector<unsigned char> begin = make_page(0x02, std::vector<unsigned char>(30, 0), true);
	cap.clear();
	const std::vector<Frame> alone = play_once(played, tone_bytes);
	ASSERT_FALSE(alone.empty());
	const std::vector<Frame> after_one = play_once(played, joined(with_serial(one, 501), tone_bytes));
	ASSERT_EQ(cap.count(), 0u);
	out = play_once(played, with_others(tone, first_audio, other_pages(AudioStreamOGGVorbis::MAX_OTHER_BYTES), begin));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(out.size(), alone.size());
	EXPECT_EQ(max_difference(out, alone, alone.size()), 0);

	const std::vector<unsigned char> past = with_others(tone, first_audio, other_pages(AudioStreamOGGVorbis::MAX_OTHER_BYTES + 1), begin);
	const std::string report = "OGG Vorbis File has a link with pages of other streams that pass the bound a stream reads: it and the rest are not played";
	std::string ogg = dir / "past.ogg";
	TempDir::write(ogg, past);
	EXPECT_EQ(stream->load_stream(path(ogg)), ERR_FILE_UNRECOGNIZED);
	ASSERT_FALSE(cap.messages().empty());
	EXPECT_EQ(cap.messages()[0], report);
	cap.clear();
	const std::vector<unsigned char> first_link = with_serial(one, 501);
	out = play_once(played, joined(first_link, past));
	// Loaded once, by the path: the start plays what it opened.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(1, report));
	const std::vector<Frame> want = play_once(played, first_link);
	ASSERT_EQ(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, want.size()), 0);
	// And the same link at the bound after it plays as without the pages.
	cap.clear();
	out = play_once(played, joined(first_link, with_others(tone, first_audio, other_pages(AudioStreamOGGVorbis::MAX_OTHER_BYTES), begin)));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(out.size(), after_one.size());
	EXPECT_EQ(max_difference(out, after_one, after_one.size()), 0);
}

// The decoder is shown the pages that check out, one run of pages after
// another: not a false page, nor one cut short, nor a page damaged in its
// middle, nor the bytes before, between and after them; a capture of the
// begin-of-stream flag outside them begins no link.
TEST_F(OggStreamTest, TheShownPartIsTheTruePages) {
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> chain = TempDir::read(files().chain3);
	const std::vector<std::vector<unsigned char> > one_pages = pages_of(one);
	const uint32_t one_size = (uint32_t)one.size();
	const uint32_t last = (uint32_t)one_pages.back().size();
	std::vector<unsigned char> damaged = chain;
	std::vector<std::vector<unsigned char> > chain_pages = pages_of(chain);
	ASSERT_GT(chain_pages.size(), 4u);
	uint32_t middle = 0;
	for (size_t k = 0; k < chain_pages.size() / 2; k++) {
		middle += (uint32_t)chain_pages[k].size();
	}
	const uint32_t middle_size = (uint32_t)chain_pages[chain_pages.size() / 2].size();
	damaged[middle + middle_size / 2] ^= 0x40;
	const std::vector<unsigned char> false_begin = make_page(0x02, std::vector<unsigned char>(300, 0), false);
	const uint32_t false_size = (uint32_t)false_begin.size();
	typedef std::vector<std::pair<uint32_t, uint32_t> > Runs;
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		uint32_t end;
		int streams;
		Runs runs; // where each begins in the file, and its bytes
	};
	std::vector<Case> cases = {
		{ "a link", one, one_size, 1, { { 0, one_size } } },
		{ "a false page beginning a link", joined(one, false_begin), one_size, 1, { { 0, one_size } } },
		{ "a true page after zeros", joined(joined(one, std::vector<unsigned char>(5000, 0)), one_pages.back()), one_size + 5000 + last, 1,
				{ { 0, one_size }, { one_size + 5000, last } } },
		{ "a true page after a false page beginning a link", joined(joined(one, false_begin), one_pages.back()), one_size + false_size + last, 1,
				{ { 0, one_size }, { one_size + false_size, last } } },
		{ "zeros before the first page", joined(std::vector<unsigned char>(3000, 0), one), 3000 + one_size, 1, { { 3000, one_size } } },
		{ "false captures before the first page", joined(false_captures(1 << 16), one), (1 << 16) + one_size, 1, { { 1 << 16, one_size } } },
		{ "a page damaged in the middle", damaged, (uint32_t)chain.size(), 3,
				{ { 0, middle }, { middle + middle_size, (uint32_t)chain.size() - middle - middle_size } } },
		{ "no true page", false_captures(4096), 0, 0, {} },
		{ "nothing", {}, 0, 0, {} },
	};
	for (const Gap &tail : gaps_without_a_page(one)) {
		cases.push_back({ "a link, then " + tail.name, joined(one, tail.bytes), one_size, 1, { { 0, one_size } } });
	}
	TempDir dir;
	for (const Case &c : cases) {
		std::string p = dir / "view.ogg";
		TempDir::write(p, c.bytes);
		FileAccess *fa = FileAccess::create();
		ASSERT_EQ(fa->open(path(p), FileAccess::READ), OK) << c.name;
		AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
		EXPECT_EQ(stopped_at(extent, ogg_look::LINKS_PASS, (uint32_t)c.bytes.size()), (uint32_t)c.bytes.size()) << c.name;
		EXPECT_EQ(extent.streams, c.streams) << c.name;
		EXPECT_EQ(extent.end, c.end) << c.name;
		EXPECT_EQ(stopped_at(extent, ogg_look::RUNS_PASS, (uint32_t)c.bytes.size()), (uint32_t)c.bytes.size()) << c.name;
		Runs runs;
		uint32_t shown = 0;
		for (const AudioStreamOGGVorbis::PageRun &run : extent.shown.runs) {
			runs.push_back({ run.at, run.bytes });
			EXPECT_EQ(run.shown_at, shown) << c.name;
			shown += run.bytes;
		}
		EXPECT_EQ(runs, c.runs) << c.name;
		memdelete(fa);
	}

	// Past the runs a stream shows its decoder, the shown part ends before
	// the gap past the last of them.
	std::vector<unsigned char> three = joined(joined(joined(joined(one, std::vector<unsigned char>(100, 0)), one_pages.back()), std::vector<unsigned char>(100, 0)),
			one_pages.back());
	std::string p = dir / "runs.ogg";
	TempDir::write(p, three);
	FileAccess *fa = FileAccess::create();
	ASSERT_EQ(fa->open(path(p), FileAccess::READ), OK);
	for (int max_runs : { 3, 2, 1 }) {
		AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS, max_runs);
		const uint32_t ends[] = { one_size, one_size + 100 + last, (uint32_t)three.size() };
		const uint32_t runs_ends[] = { one_size + 100, one_size + 200 + last, (uint32_t)three.size() };
		ASSERT_EQ(extent.shown.runs.size(), (size_t)max_runs) << max_runs;
		EXPECT_EQ(extent.end, ends[max_runs - 1]) << max_runs;
		EXPECT_EQ(stopped_at(extent, ogg_look::RUNS_PASS, (uint32_t)three.size()), runs_ends[max_runs - 1]) << max_runs;
		EXPECT_EQ(extent.shown.runs.back().at + extent.shown.runs.back().bytes, extent.end) << max_runs;
		EXPECT_EQ(extent.streams, 1) << max_runs;
	}
	memdelete(fa);
}

// Bytes dense with page captures, one every 7 bytes: "OggS", version 0,
// then 255 twice, so that each capture's segment count falls on a 255 and
// it claims a page of about 32 KB whose checksum is wrong: the most work a
// byte outside true pages asks of the look.
std::vector<unsigned char> dense_captures(size_t p_bytes) {
	static const unsigned char pattern[] = { 'O', 'g', 'g', 'S', 0x00, 0xFF, 0xFF };
	std::vector<unsigned char> out(p_bytes);
	for (size_t at = 0; at < p_bytes; at++) {
		out[at] = pattern[at % sizeof(pattern)];
	}
	return out;
}

// The first two one-sample links of the long chain, each from its page
// that begins a link.
std::vector<std::vector<unsigned char> > first_links_of_the_long_chain() {
	std::vector<std::vector<unsigned char> > links;
	for (const std::vector<unsigned char> &page : pages_of(TempDir::read(files().chain_long))) {
		if (page[5] & 0x02) {
			if (links.size() == 2) {
				break;
			}
			links.emplace_back();
		}
		if (!links.empty()) {
			links.back().insert(links.back().end(), page.begin(), page.end());
		}
	}
	EXPECT_EQ(links.size(), 2u);
	links.resize(2);
	return links;
}

// The look searches at most its bound of bytes outside true pages, in all,
// wherever they stand (before, between, after true pages) and whatever they
// hold: a file at the bound is shown whole; one past it is cut at the first
// byte past the bound, the true pages before it shown, unless that byte
// falls before the link it follows has ended its headers, when the cut is at
// that link's first page. A cut of the bound on runs falls the same way.
TEST_F(OggStreamTest, TheLookSearchesOutsideTruePagesWithinItsBound) {
	const std::vector<std::vector<unsigned char> > links = first_links_of_the_long_chain();
	const std::vector<unsigned char> &a = links[0];
	const std::vector<std::vector<unsigned char> > b_pages = pages_of(links[1]);
	const size_t b_headers = ogg_pages::header_packets(b_pages).pages;
	ASSERT_GE(b_pages.size(), b_headers + 1);
	ASSERT_GE(b_headers, 2u);
	std::vector<unsigned char> b_first, b_head, b_rest, b_audio;
	for (size_t k = 0; k < b_pages.size(); k++) {
		(k == 0 ? b_first : b_rest) = joined(k == 0 ? b_first : b_rest, b_pages[k]);
		(k < b_headers ? b_head : b_audio) = joined(k < b_headers ? b_head : b_audio, b_pages[k]);
	}
	const std::vector<unsigned char> &b = links[1];
	const uint32_t sa = (uint32_t)a.size(), sb = (uint32_t)b.size();
	const uint32_t n = 5000, m = 3000;
	const std::vector<unsigned char> dn = dense_captures(n), dm = dense_captures(m);
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		uint32_t bound;
		bool cut;
		uint32_t stop_at; // when cut
		int links;
		uint32_t end; // of what is shown, in the file
		uint32_t shown; // the bytes of the pages shown
		uint32_t searched; // outside true pages
	};
	const uint32_t sh = (uint32_t)b_head.size();
	const std::vector<unsigned char> inside = joined(joined(joined(a, b_first), dn), b_rest);
	const std::vector<Case> cases = {
		{ "dense before, at the bound", joined(dn, a), n, false, 0, 1, n + sa, sa, n },
		{ "dense before, past the bound", joined(dn, a), n - 1, true, n - 1, 0, 0, 0, n - 1 },
		{ "dense between, at the bound", joined(joined(a, dn), b), n, false, 0, 2, sa + n + sb, sa + sb, n },
		{ "dense between, past the bound", joined(joined(a, dn), b), n - 1, true, sa + n - 1, 1, sa, sa, n - 1 },
		{ "dense after, at the bound", joined(a, dn), n, false, 0, 1, sa, sa, n },
		{ "dense after, past the bound", joined(a, dn), n - 1, true, sa + n - 1, 1, sa, sa, n - 1 },
		{ "dense before and between, at the bound", joined(joined(joined(dm, a), dn), b), m + n, false, 0, 2, m + sa + n + sb, sa + sb, m + n },
		{ "dense before and between, past the bound", joined(joined(joined(dm, a), dn), b), m + n - 1, true, m + sa + n - 1, 1, m + sa, sa, m + n - 1 },
		{ "zeros between, past the bound", joined(joined(a, std::vector<unsigned char>(n, 0)), b), n - 1, true, sa + n - 1, 1, sa, sa, n - 1 },
		{ "dense alone, at the bound", dn, n, false, 0, 0, 0, 0, n },
		{ "dense alone, past the bound", dn, n - 1, true, n - 1, 0, 0, 0, n - 1 },
		{ "inside a link's headers, at the bound", inside, n, false, 0, 2, sa + n + sb, sa + sb, n },
		{ "inside a link's headers, past the bound", inside, n - 1, true, sa, 1, sa, sa, n - 1 },
		{ "after a link's headers, past the bound", joined(joined(joined(a, b_head), dn), b_audio), n - 1, true, sa + sh + n - 1, 2, sa + sh, sa + sh, n - 1 },
		{ "inside the first link's headers, past the bound", joined(joined(b_first, dn), b_rest), n - 1, true, 0, 0, 0, 0, n - 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string file = dir / "outside.ogg";
		TempDir::write(file, c.bytes);
		FileAccess *fa = FileAccess::create();
		ASSERT_EQ(fa->open(path(file), FileAccess::READ), OK);
		const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS,
				AudioStreamOGGVorbis::MAX_PAGE_RUNS, AudioStreamOGGVorbis::STREAM_BOUNDS, c.bound);
		memdelete(fa);
		uint32_t shown = 0;
		for (const AudioStreamOGGVorbis::PageRun &run : extent.shown.runs) {
			shown += run.bytes;
		}
		EXPECT_EQ(extent.stop, c.cut ? ogg_look::OUTSIDE_PASS : ogg_look::WHOLE);
		EXPECT_EQ(extent.stop_at, c.cut ? c.stop_at : (uint32_t)c.bytes.size());
		EXPECT_EQ(extent.links, c.links);
		EXPECT_EQ(extent.end, c.end);
		EXPECT_EQ(shown, c.shown);
		EXPECT_EQ(extent.searched_outside, c.searched);
		EXPECT_LE(extent.searched_outside, c.bound);
	}

	// The bound on runs met inside a later link's headers cuts that link
	// off at its first page: shown it alone, the decoder refuses the whole
	// file.
	TempDir dir;
	const std::string file = dir / "runs.ogg";
	TempDir::write(file, joined(joined(joined(a, b_first), std::vector<unsigned char>(100, 0)), b_rest));
	FileAccess *fa = FileAccess::create();
	ASSERT_EQ(fa->open(path(file), FileAccess::READ), OK);
	const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS, 1);
	EXPECT_EQ(extent.stop, ogg_look::RUNS_PASS);
	EXPECT_EQ(extent.stop_at, sa);
	EXPECT_EQ(extent.links, 1);
	EXPECT_EQ(extent.end, sa);
	memdelete(fa);
}

// At the stream's own bound on the bytes outside true pages (dense captures
// and zeros, before, between and after true pages): a file at the bound
// plays as it does without them, with no report; one past it plays the
// true pages before the first byte past the bound and reports that the
// rest is not played; a link whose headers that byte cuts is not played,
// where the decoder, shown part of its headers, would refuse the whole file
// (and its library lose a block).
TEST_F(OggStreamTest, BytesOutsidePagesPastTheBoundAreReportedAndNotPlayed) {
	TempDir dir;
	const std::string played = dir / "outside.ogg";
	const std::vector<std::vector<unsigned char> > links = first_links_of_the_long_chain();
	const std::vector<unsigned char> &a = links[0], &b = links[1];
	const std::vector<std::vector<unsigned char> > b_pages = pages_of(b);
	const std::vector<unsigned char> b_first = b_pages[0];
	const std::vector<unsigned char> b_rest(b.begin() + (long)b_first.size(), b.end());
	const uint32_t bound = AudioStreamOGGVorbis::MAX_OUTSIDE_BYTES;
	// p_bytes outside pages: dense captures first, then zeros.
	auto outside = [](uint32_t p_bytes) {
		std::vector<unsigned char> bytes = dense_captures(std::min<uint32_t>(p_bytes, 256u << 10));
		bytes.resize(p_bytes, 0);
		return bytes;
	};
	const std::string report = "OGG Vorbis File has more bytes outside its pages than a stream searches: the rest is not played";
	ErrorCapture cap;
	const std::vector<Frame> only_a = play_once(played, a);
	const std::vector<Frame> both = play_once(played, joined(a, b));
	ASSERT_FALSE(only_a.empty());
	ASSERT_GT(both.size(), only_a.size());

	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		bool cut;
		const std::vector<Frame> *want;
	};
	// The fifth is cut between the links.
	const std::vector<Case> cases = {
		{ "before, at the bound", joined(outside(bound), joined(a, b)), false, &both },
		{ "between, at the bound", joined(joined(a, outside(bound)), b), false, &both },
		{ "after, at the bound", joined(joined(a, b), outside(bound)), false, &both },
		{ "before and between, at the bound", joined(joined(joined(outside(bound / 2), a), outside(bound - bound / 2)), b), false, &both },
		{ "between, past the bound", joined(joined(a, outside(bound + 1)), b), true, &only_a },
		{ "after, past the bound", joined(joined(a, b), outside(bound + 1)), true, &both },
		{ "before and between, past the bound", joined(joined(joined(outside(bound / 2), a), outside(bound - bound / 2 + 1)), b), true, &only_a },
		{ "inside the second link's headers, past the bound", joined(joined(joined(a, b_first), outside(bound + 1)), b_rest), true, &only_a },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cap.clear();
		const std::vector<Frame> out = play_once(played, c.bytes);
		// Loaded once, by the path: the start plays what it opened.
		EXPECT_EQ(cap.messages(), c.cut ? std::vector<std::string>(1, report) : std::vector<std::string>());
		ASSERT_EQ(out.size(), c.want->size());
		EXPECT_EQ(max_difference(out, *c.want, c.want->size()), 0);
	}
	// Looping, every poll of a file cut between its links reads what it
	// reads of the first link alone, and plays the same; the load reads
	// nothing past the bound but what the look's last read took in.
	const std::string counted = dir / "counted.ogg";
	TempDir::write(counted, a);
	const Played alone = play_counted(counted);
	TempDir::write(counted, cases[4].bytes);
	const Played cut = play_counted(counted);
	ASSERT_FALSE(cut.reports.empty());
	for (const std::string &r : cut.reports) {
		EXPECT_EQ(r, report);
	}
	ASSERT_EQ(cut.loop.size(), alone.loop.size());
	for (size_t poll = 0; poll < alone.loop.size(); poll++) {
		EXPECT_EQ(cut.loop[poll].bytes, alone.loop[poll].bytes) << poll;
		EXPECT_EQ(cut.loop[poll].frames, alone.loop[poll].frames) << poll;
		ASSERT_EQ(cut.loop[poll].out.size(), alone.loop[poll].out.size()) << poll;
		EXPECT_EQ(max_difference(cut.loop[poll].out, alone.loop[poll].out, alone.loop[poll].out.size()), 0) << poll;
	}
	EXPECT_LE(cut.load_bytes, alone.load_bytes + (int64_t)bound + OggPageFinder::CHUNK + ogg_layout::MAX_BYTES + OggPageFinder::STRIDE);
	ASSERT_EQ(cut.once.size(), only_a.size());
	EXPECT_EQ(max_difference(cut.once, only_a, only_a.size()), 0);

	// Past the bound before the first page, nothing is shown: the load
	// reports why, and the decoder refuses the file.
	cap.clear();
	TempDir::write(played, joined(outside(bound + 1), a));
	EXPECT_EQ(stream->load_stream(path(played)), ERR_FILE_UNRECOGNIZED);
	ASSERT_FALSE(cap.messages().empty());
	EXPECT_EQ(cap.messages()[0], report);
}

// Every true page with the begin-of-stream flag begins a link, wherever it
// stands in the file: after a false start, after captures of the flag,
// across the file's reading chunks. A capture of the flag that is no true
// page (of another version, its checksum wrong, a bare capture) begins none.
TEST_F(OggStreamTest, TheLinkLookCountsEveryTruePageThatBeginsALink) {
	auto text = [](const std::vector<unsigned char> &p_bytes) { return std::string(p_bytes.begin(), p_bytes.end()); };
	const std::vector<unsigned char> pad(40, 0);
	const std::string begin = text(make_page(0x02, pad, true));
	std::vector<unsigned char> other_version = make_page(0x02, pad, true);
	other_version[4] = 1;
	ASSERT_EQ(begin.size(), 68u);
	struct Case {
		std::string name;
		std::string bytes;
		int max_links;
		uint32_t end;
		int streams;
	};
	std::vector<Case> cases = {
		{ "empty", "", 4, 0, 0 },
		{ "one", begin, 4, 68, 1 },
		{ "one, none allowed", begin, 0, 0, 0 },
		{ "a page that begins nothing", text(make_page(0x04, pad, true)), 4, 68, 0 },
		{ "another version", text(with_checksum_right(other_version)), 4, 68, 0 },
		{ "a page whose checksum is wrong", text(make_page(0x02, pad, false)), 4, 68, 0 },
		{ "a bare capture", text(joined(begin_captures(1), pad)), 0, 46, 0 },
		{ "after a false start", "Og" + begin, 0, 2, 0 },
		{ "after captures", text(begin_captures(20)) + begin, 1, 188, 1 },
		{ "before captures", begin + text(begin_captures(20)), 1, 188, 1 },
		{ "three, cut at the third", begin + begin + begin, 2, 136, 2 },
		{ "three within the bound", begin + begin + begin, 3, 204, 3 },
		{ "too short to begin a page", std::string("OggS\0", 5), 4, 5, 0 },
	};
	for (uint32_t at : { 65529u, 65530u, 65531u, 65532u, 65533u, 65534u, 65535u, 65536u, 131071u }) {
		std::string bytes = std::string(at, 'O') + begin;
		cases.push_back({ "at " + std::to_string(at), bytes, 0, at, 0 });
		cases.push_back({ "at " + std::to_string(at) + ", allowed", bytes, 1, (uint32_t)bytes.size(), 1 });
	}
	TempDir dir;
	for (const Case &c : cases) {
		std::string p = dir / "scan.ogg";
		TempDir::write(p, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
		FileAccess *fa = FileAccess::create();
		ASSERT_EQ(fa->open(path(p), FileAccess::READ), OK) << c.name;
		AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), c.max_links);
		EXPECT_EQ(stopped_at(extent, ogg_look::LINKS_PASS, (uint32_t)c.bytes.size()), c.end) << c.name;
		EXPECT_EQ(extent.streams, c.streams) << c.name;
		memdelete(fa);
	}
	// An encoded chain: one link at each link's first page.
	FileAccess *fa = FileAccess::create();
	ASSERT_EQ(fa->open(path(files().chain3), FileAccess::READ), OK);
	AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
	EXPECT_EQ(stopped_at(extent, ogg_look::LINKS_PASS, fa->get_len()), fa->get_len());
	EXPECT_EQ(extent.streams, 3);
	EXPECT_EQ(extent.end, fa->get_len());
	memdelete(fa);
}

// A link is the begin pages that start one group of streams and what
// follows up to the next group: a begin page after any other page, or of a
// serial number its group already began, starts one. The streams the links
// begin count against the bound one by one, and the link whose begin pages
// pass it is cut off at its first page, never between its begin pages.
TEST_F(OggStreamTest, TheLinkBoundCutsALinkOffAtItsFirstPage) {
	auto page_of = [](uint8_t p_flags, uint32_t p_serial) {
		std::vector<unsigned char> page = make_page(p_flags, std::vector<unsigned char>(40, 0), true);
		ogg_pages::put32(page, 14, p_serial);
		return with_checksum_right(page);
	};
	const std::vector<unsigned char> a = page_of(0x02, 1), b = page_of(0x02, 2), c = page_of(0x02, 3), on = page_of(0x00, 1);
	ASSERT_EQ(a.size(), 68u);
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		int max_links;
		bool cut;
		uint32_t cut_at;
		int links;
		int streams;
	};
	const std::vector<Case> cases = {
		{ "two streams begun together", joined(joined(a, b), on), 4, false, 0, 1, 2 },
		{ "two streams begun together, past the bound", joined(joined(a, b), on), 1, true, 0, 0, 0 },
		{ "a link, then two streams begun together at the bound", joined(joined(joined(a, on), b), c), 3, false, 0, 2, 3 },
		{ "a link, then two streams begun together past it", joined(joined(joined(a, on), b), c), 2, true, 136, 1, 1 },
		{ "a stream begun again in its group", joined(joined(a, a), on), 4, false, 0, 2, 2 },
		{ "a stream begun after another page", joined(joined(a, on), b), 4, false, 0, 2, 2 },
	};
	for (const Case &k : cases) {
		const uint32_t size = (uint32_t)k.bytes.size();
		uint32_t shown = 0;
		TempDir dir;
		const std::string file = dir / "links.ogg";
		TempDir::write(file, k.bytes);
		FileAccess *fa = FileAccess::create();
		ASSERT_EQ(fa->open(path(file), FileAccess::READ), OK) << k.name;
		const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, size, k.max_links);
		memdelete(fa);
		for (const AudioStreamOGGVorbis::PageRun &run : extent.shown.runs) {
			shown += run.bytes;
		}
		const uint32_t stop_at = k.cut ? k.cut_at : size;
		EXPECT_EQ(extent.stop, k.cut ? ogg_look::LINKS_PASS : ogg_look::WHOLE) << k.name;
		EXPECT_EQ(extent.stop_at, stop_at) << k.name;
		EXPECT_EQ(extent.links, k.links) << k.name;
		EXPECT_EQ(extent.streams, k.streams) << k.name;
		EXPECT_EQ(extent.end, stop_at) << k.name;
		EXPECT_EQ(shown, stop_at) << k.name;
	}
}

// A chain whose bound on streams falls between the begin pages of a link
// (one-sample links, then a link of two streams begun together) plays the
// links before that link, as it plays them alone, and says why: shown
// only its first begin page, the decoder would refuse the whole file.
TEST_F(OggStreamTest, ALinkBegunAcrossTheLinkBoundIsNotPlayed) {
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	std::vector<unsigned char> before;
	for (int k = 0; k + 1 < AudioStreamOGGVorbis::MAX_LINKS; k++) {
		before = joined(before, with_serial(one, 800u + (uint32_t)k));
	}
	const std::vector<std::vector<unsigned char> > index = { make_page(0x02, std::vector<unsigned char>(30, 0), true),
		make_page(0x04, std::vector<unsigned char>(20, 0), true) };
	const std::vector<unsigned char> across = joined(before, begun_together(pages_of(with_serial(one, 900)), index));
	const std::string ogg = dir / "across.ogg";
	ErrorCapture cap;
	const std::vector<Frame> want = play_once(ogg, before);
	ASSERT_FALSE(want.empty());
	ASSERT_EQ(cap.count(), 0u);
	const std::vector<Frame> out = play_once(ogg, across);
	// Loaded once, by the path: the start plays what it opened.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(1, "OGG Vorbis File has more links than a stream plays: the rest is not played"));
	ASSERT_EQ(out.size(), want.size());
	EXPECT_EQ(max_difference(out, want, want.size()), 0);
}

TEST_F(OggStreamTest, PlayWithoutAPathStaysStopped) {
	ErrorCapture cap;
	stream->play();
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
	// Pausing from STOP only changes the status.
	stream->pause();
	EXPECT_EQ(stream->get_status(), AudioStream::PAUSE);
	stream->play();
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	EXPECT_EQ(mix_once(10, 44100).size(), 0u);
}

TEST_F(OggStreamTest, EmptyFileSettingStops) {
	stream->set("file", path(files().stereo44));
	EXPECT_EQ(stream->get("file").get_string(), path(files().stereo44));
	stream->play();
	stream->poll(0);
	stream->set("file", String());
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_EQ(stream->get("file").get_string(), String());
	EXPECT_EQ(mix_once(10, 44100).size(), 0u);
	// A stopped stream played again starts from the beginning.
	stream->set("file", path(files().stereo44));
	stream->set_loop(false);
	stream->play();
	std::vector<Frame> out = play_out(44100, 2000);
	EXPECT_LE(max_difference(out, std::vector<Frame>(files().ref_stereo44.begin() + 1, files().ref_stereo44.end()), 2000), 2);
}

TEST_F(OggStreamTest, PauseHoldsThePlace) {
	stream->set("file", path(files().stereo44));
	stream->play();
	stream->poll(0);
	mix_once(100, 44100);
	stream->pause();
	int held = stream->get_ring_frames();
	EXPECT_EQ(mix_once(100, 44100).size(), 0u);
	stream->poll(0);
	EXPECT_EQ(stream->get_ring_frames(), held);
	stream->play();
	EXPECT_EQ(mix_once(100, 44100).size(), 100u);
}

TEST_F(OggStreamTest, VolumeFollowsTheAudioType) {
	stream->set("file", path(files().stereo44));
	stream->play();
	server->set_music_volume(0.5f);
	server->set_sfx_volume(1.0f);
	stream->poll(0);
	server->lock();
	std::fill(buf.begin(), buf.end(), 0);
	stream->mix_callback(buf.data(), 100);
	server->unlock();
	const std::vector<Frame> &ref = files().ref_stereo44;
	EXPECT_NEAR(buf[2 * 50] / 127.0, ref[51].left, 2.0);
	// Held to a byte: a volume above 1 is full scale, not wrapped.
	stream->set_audio_type(AudioStream::SFX);
	server->set_sfx_volume(1.5f);
	stream->poll(0);
	server->lock();
	std::fill(buf.begin(), buf.end(), 0);
	stream->mix_callback(buf.data(), 100);
	server->unlock();
	EXPECT_NEAR(buf[2 * 50] / 255.0, ref[151].left, 2.0);
}

TEST_F(OggStreamTest, OpenResultsMapToErrors) {
	struct Case {
		int result;
		Error error;
		const char *message;
	};
	const Case cases[] = {
		{ -128, ERR_FILE_CANT_READ, "Method/Function Failed, returning: ERR_FILE_CANT_READ" },
		{ -132, ERR_FILE_UNRECOGNIZED, "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED" },
		{ -134, ERR_FILE_UNRECOGNIZED, "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED" },
		{ -133, ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ -129, ERR_BUG, "Method/Function Failed, returning: ERR_BUG" },
		{ -130, ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ -1, ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
	};
	ErrorCapture cap;
	for (const Case &c : cases) {
		cap.clear();
		EXPECT_EQ(AudioStreamOGGVorbis::open_result_error(c.result), c.error) << c.result;
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ c.message }) << c.result;
	}
	cap.clear();
	EXPECT_EQ(AudioStreamOGGVorbis::open_result_error(0), OK);
	EXPECT_EQ(cap.count(), 0u);
}

// Files the decoder refuses: the error, and the file closed again (the next
// load of a good file opens it).
TEST_F(OggStreamTest, BadFiles) {
	TempDir dir;
	std::vector<unsigned char> good = TempDir::read(files().stereo44);
	std::vector<unsigned char> random(5000);
	uint32_t seed = 99;
	for (unsigned char &b : random) {
		seed = seed * 1103515245u + 12345u;
		b = (unsigned char)(seed >> 16);
	}
	std::vector<unsigned char> cut_headers(good.begin(), good.begin() + 200);
	// The setup header's packet body, well inside the second page.
	std::vector<unsigned char> damaged_header = good;
	for (size_t i = 120; i < 3000 && i < damaged_header.size(); i++) {
		damaged_header[i] ^= 0x5A;
	}
	struct Case {
		const char *name;
		std::vector<unsigned char> bytes;
		Error error;
	};
	const Case cases[] = {
		{ "wav", TempDir::read(files().wav), ERR_FILE_UNRECOGNIZED },
		{ "random", random, ERR_FILE_UNRECOGNIZED },
		{ "cut", cut_headers, ERR_FILE_UNRECOGNIZED },
		{ "damaged", damaged_header, ERR_FILE_CORRUPT },
	};
	ErrorCapture cap;
	for (const Case &c : cases) {
		std::string p = dir / (std::string(c.name) + ".ogg");
		TempDir::write(p, c.bytes);
		cap.clear();
		EXPECT_EQ(stream->load_stream(path(p)), c.error) << c.name;
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		EXPECT_EQ(stream->get("file").get_string(), String());
		ASSERT_EQ(stream->load_stream(path(files().stereo44)), OK) << c.name;
	}
}

// The decoder's clean-up runs on every way out: a refused open, a stream
// freed while it plays, one replaced mid-file and one left at its end.
TEST_F(OggStreamTest, FailedOpensAndStreamsFreedMidFileLeaveNoLeak) {
	TempDir dir;
	std::vector<unsigned char> good = TempDir::read(files().noise44);
	std::vector<unsigned char> cut(good.begin(), good.begin() + 200);
	std::vector<unsigned char> random(3000, 0x4F);
	std::string cut_path = dir / "cut.ogg";
	std::string random_path = dir / "random.ogg";
	TempDir::write(cut_path, cut);
	TempDir::write(random_path, random);
	ErrorCapture cap;
	for (const std::string &bad : { cut_path, random_path, files().wav }) {
		AudioStreamOGGVorbis *refused = memnew(AudioStreamOGGVorbis);
		EXPECT_NE(refused->load_stream(path(bad)), OK) << bad;
		memdelete(refused);
	}
	for (int polls : { 1, 6 }) {
		AudioStreamOGGVorbis *playing = memnew(AudioStreamOGGVorbis);
		ASSERT_EQ(playing->load_stream(path(files().noise44)), OK);
		playing->set_status(AudioStream::PLAY);
		for (int i = 0; i < polls; i++) {
			playing->poll(0.016f);
		}
		if (polls > 1) {
			// Replaced mid-file, then refused: the first stream is cleared.
			EXPECT_EQ(playing->load_stream(path(files().stereo44)), OK);
			playing->set_status(AudioStream::PLAY);
			playing->poll(0.016f);
			EXPECT_NE(playing->load_stream(path(cut_path)), OK);
		}
		memdelete(playing);
	}
	// Played to its end and freed while the ring drains.
	AudioStreamOGGVorbis *ended = memnew(AudioStreamOGGVorbis);
	ASSERT_EQ(ended->load_stream(path(files().short44)), OK);
	ended->set_loop(false);
	ended->set_status(AudioStream::PLAY);
	for (int i = 0; i < 20; i++) {
		ended->poll(0.016f);
	}
	memdelete(ended);
#if defined(__SANITIZE_ADDRESS__)
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(OggStreamTest, TruncatedAndDamagedStreamsPlayToTheEnd) {
	TempDir dir;
	// Noise fills many pages, so that half the file is past its headers.
	std::vector<unsigned char> good = TempDir::read(files().noise44);
	const size_t frames = 3 * 44100;
	std::string half = dir / "half.ogg";
	TempDir::write(half, std::vector<unsigned char>(good.begin(), good.begin() + (long)good.size() / 2));
	std::vector<unsigned char> damaged = good;
	for (size_t i = 0; i < 400; i++) {
		damaged[good.size() / 2 + i] ^= 0xA5;
	}
	std::string broken = dir / "broken.ogg";
	TempDir::write(broken, damaged);

	ErrorCapture cap;
	stream->set_loop(false);
	stream->set("file", path(half));
	stream->play();
	std::vector<Frame> out = play_out(44100, 10 * frames);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_GT(out.size(), frames / 4);
	EXPECT_LT(out.size(), frames);

	cap.clear();
	stream->set("file", path(broken));
	stream->play();
	out = play_out(44100, 10 * frames);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	std::vector<std::string> reports = cap.messages();
	EXPECT_GE(std::count(reports.begin(), reports.end(), "Error reading OGG Vorbis File"), 1);
	EXPECT_GT(out.size(), frames * 3 / 4);
}

TEST_F(OggStreamTest, FrameSignalDrivesDecoding) {
	static AudioStreamOGGVorbis::FrameSignal *frame_signal = nullptr;
	AudioStreamOGGVorbis::FrameSignal signal;
	frame_signal = &signal;
	AudioStreamOGGVorbis::frame_signal_source = [] { return frame_signal; };

	stream->set("file", path(files().stereo44));
	stream->play();
	signal.call(0.016f);
	EXPECT_EQ(stream->get_ring_frames(), AudioStreamOGGVorbis::RB_LEN - 1);
	// Stopped: no longer connected.
	stream->stop();
	stream->set("file", path(files().stereo44));
	EXPECT_EQ(stream->get_ring_frames(), 0);
	signal.call(0.016f);
	EXPECT_EQ(stream->get_ring_frames(), 0);
	// Played again: connected once.
	stream->play();
	stream->pause();
	stream->play();
	signal.call(0.016f);
	EXPECT_EQ(stream->get_ring_frames(), AudioStreamOGGVorbis::RB_LEN - 1);

	memdelete(stream);
	stream = nullptr;
	signal.call(0.016f);
	AudioStreamOGGVorbis::frame_signal_source = nullptr;
}

TEST_F(OggStreamTest, ReflectionAndCalls) {
	EXPECT_EQ(stream->get_type(), String("AudioStreamOGGVorbis"));
	EXPECT_TRUE(stream->is_type("AudioStream"));
	EXPECT_TRUE(stream->is_type("IAPI"));
	List<IAPI::PropertyInfo> props;
	stream->get_property_list(&props);
	ASSERT_EQ(props.size(), 1);
	EXPECT_EQ(props.front()->get().path, String("file"));
	EXPECT_EQ(props.front()->get().usage_flags, 7u);
	IAPI::PropertyHint hint = stream->get_property_hint("file");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(hint.hint, String(".ogg"));
	EXPECT_EQ(hint.description, String("Set to load an OGG-Vorbis stream."));

	List<IAPI::MethodInfo> methods;
	stream->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 3);
	EXPECT_EQ(methods[0].name, String("play"));
	EXPECT_EQ(methods[2].name, String("stop"));

	EXPECT_TRUE(stream->call("needs_presave", List<Variant>()).get_bool());
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	stream->set("file", path(files().stereo44));
	EXPECT_EQ(stream->call("play", List<Variant>()).get_type(), Variant::NIL);
	EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
	stream->call("pause", List<Variant>());
	EXPECT_EQ(stream->get_status(), AudioStream::PAUSE);
	stream->call("stop", List<Variant>());
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);

	EXPECT_EQ(stream->get_length(), 0);
	EXPECT_EQ(stream->get_pos(), -1);
	EXPECT_EQ(stream->seek(5), 0u);
	EXPECT_EQ(stream->get_BPM(), -1);
	EXPECT_EQ(stream->get_BPM_sync(), 0u);
	EXPECT_EQ(stream->get_volume(), 1.0f);
	EXPECT_TRUE(stream->get_name().empty());
	EXPECT_TRUE(stream->has_loop());
	EXPECT_EQ(stream->get_audio_type(), AudioStream::MUSIC);

	Table<String, Variant> params;
	params.set("file", Variant(path(files().stereo44)));
	IAPIRef made = AudioStreamOGGVorbis::_iapi_default_instance_func("AudioStreamOGGVorbis", params);
	EXPECT_EQ(made->get("file").get_string(), String());
}

// A looping stream plays every file it plays once, pass after pass: each
// pass, the first included, gives the samples the system's decoder gives
// the played stream alone (its own pages as a file of their own; of a
// chain, each link alone, one after another, each at the first link's
// channels), whatever stands where the first link's audio begins (a first
// audio packet that spans pages, the pages of other streams laid out in
// any order around the played one's, a tag, other streams' begin pages
// before the played one's), whatever follows the first link (more links,
// links the look cuts off) and whatever channels the links have. No pass
// opens the file again.
TEST_F(OggStreamTest, EveryPassOfALoopPlaysWhatThePlayOncePlays) {
	using ogg_pages::Piece;
	using ogg_pages::REST;
	typedef std::vector<std::vector<unsigned char> > Pages;
	memdelete(stream);
	FileAccess::create_func = CountingFile::create;
	stream = memnew(AudioStreamOGGVorbis);
	TempDir dir;
	const std::vector<unsigned char> one = TempDir::read(files().one44);
	const std::vector<unsigned char> tone = TempDir::read(files().short44);
	const std::vector<unsigned char> half = TempDir::read(files().half44);
	const std::vector<unsigned char> longer = TempDir::read(files().noise44);
	ASSERT_GT(pages_of(longer).size(), 4u);
	const uint32_t bound = AudioStreamOGGVorbis::MAX_PACKET_BYTES;
	struct Case {
		std::string name;
		std::vector<unsigned char> bytes;
		// The streams the decoder plays, each as a file of its own: the
		// file itself when none are given.
		std::vector<std::vector<unsigned char> > links;
	};
	const std::vector<unsigned char> tone_and_one = begun_together(pages_of(with_serial(tone, 601)), pages_of(with_serial(one, 602)));
	const std::vector<unsigned char> tone_and_packet = begun_together(pages_of(with_serial(tone, 603)), pages_of(with_serial(with_packet(one, bound + 1), 604)));
	const std::vector<unsigned char> one_and_packet = begun_together(pages_of(with_serial(one, 603)), pages_of(with_serial(with_packet(one, bound + 1), 604)));
	const std::vector<unsigned char> packet_and_one = begun_together(pages_of(with_serial(with_packet(tone, 64 << 10), 605)), pages_of(with_serial(one, 606)));
	const std::vector<unsigned char> tagged = with_tag(tone, 1 << 20);
	std::vector<std::vector<unsigned char> > sixteen;
	std::vector<unsigned char> past_links;
	for (int k = 0; k <= AudioStreamOGGVorbis::MAX_LINKS; k++) {
		const std::vector<unsigned char> link = with_serial(one, 700u + (uint32_t)k);
		past_links = joined(past_links, link);
		if (k < AudioStreamOGGVorbis::MAX_LINKS) {
			sixteen.push_back(link);
		}
	}
	const std::vector<unsigned char> t1 = with_serial(tone, 611), t2 = with_serial(tone, 612);
	const std::vector<unsigned char> tagged1 = with_serial(tagged, 613), packed1 = with_serial(with_packet(tone, bound), 614),
			one2 = with_serial(one, 616);
	const std::vector<unsigned char> h1 = with_serial(half, 621), h2 = with_serial(half, 622);
	const std::vector<unsigned char> h1_65025 = with_serial(with_first_packet_padded(half, 65025), 623),
			h1_70000 = with_serial(with_first_packet_padded(half, 70000), 624);
	// A link begun by the begin pages of streams of one packet (an index,
	// say) before its Vorbis stream's.
	auto begun_after_others = [](const std::vector<unsigned char> &p_link, std::vector<uint32_t> p_serials) {
		std::vector<unsigned char> bytes;
		for (uint32_t serial : p_serials) {
			bytes = joined(bytes, ogg_pages::other_stream(serial, {})[0]);
		}
		return joined(bytes, p_link);
	};
	// Links of other channels than two.
	const std::vector<unsigned char> mono = TempDir::read(files().mono44), six = TempDir::read(files().six44);
	const std::vector<unsigned char> m1 = with_serial(mono, 641), m2 = with_serial(mono, 642), x1 = with_serial(six, 645);

	// Streams laid out together: the played one, a 0.5 s tone (stream 0
	// of each layout unless the other begins first), beside a stream that
	// is not Vorbis (small packets; a packet past the bound; an index-like
	// stream of a page that begins it and one that ends it with a packet),
	// or beside a one-sample Vorbis link begun after it.
	const uint32_t played = 801;
	Pages played_pages = pages_of(half);
	ogg_pages::set_serial(played_pages, played);
	const size_t played_headers = ogg_pages::header_pages(played_pages);
	const Pages small = ogg_pages::other_stream(901, { 1000, 3000, 500, 2000 });
	// Its packet past the bound is its fourth: past what a Vorbis stream's
	// headers would be.
	const Pages large = ogg_pages::other_stream(902, { 10, 10, 2 * (size_t)bound });
	const Pages index = ogg_pages::other_stream(903, { 40 });
	Pages vorbis = pages_of(one);
	ogg_pages::set_serial(vorbis, 904);
	const size_t vorbis_headers = ogg_pages::header_pages(vorbis);
	const std::vector<unsigned char> played_alone = ogg_pages::joined(played_pages);
	// The pages of p_bytes of serial number p_serial as a file of their own.
	auto alone = [](const std::vector<unsigned char> &p_bytes, uint32_t p_serial) {
		return ogg_pages::joined(ogg_pages::of_serial(pages_of(p_bytes), p_serial));
	};
	auto laid_out = [](const std::vector<Pages> &p_streams, const std::vector<Piece> &p_pieces) {
		Pages pages;
		EXPECT_TRUE(ogg_pages::layout(p_streams, p_pieces, &pages));
		return ogg_pages::joined(pages);
	};
	auto multiplexed = [&](const std::vector<Pages> &p_streams) { return laid_out(p_streams, ogg_pages::multiplexed(p_streams)); };
	// The other stream's pages all between the played one's headers and
	// its audio, begun right after it.
	auto between = [&](const Pages &p_other) {
		return laid_out({ played_pages, p_other }, { { 0, 1 }, { 1, 1 }, { 0, played_headers - 1 }, { 1, REST }, { 0, REST } });
	};
	// Both streams' headers, then the played one's audio, then the other's.
	auto headers_first = [&](const Pages &p_other, size_t p_other_headers) {
		return laid_out({ played_pages, p_other },
				{ { 0, 1 }, { 1, 1 }, { 0, played_headers - 1 }, { 1, p_other_headers - 1 }, { 0, REST }, { 1, REST } });
	};

	// A silent audio packet begun on the page on which the setup header
	// ends, where Vorbis allows none (the first audio packet begins a
	// page): a pass reads the file from its start and plays the packet, as
	// it plays it when it begins a page, while the system's decoder, which
	// starts at the page after the headers, drops it. Such a file's
	// reference is the link with the packet beginning a page.
	auto fresh = [&](const std::vector<unsigned char> &p_link, size_t p_bytes, uint32_t p_serial = 0) {
		const std::vector<unsigned char> bytes = with_packet(p_link, p_bytes, true, true);
		return p_serial ? with_serial(bytes, p_serial) : bytes;
	};
	std::vector<Case> cases = {
		{ "a 0.1 s link", tone, {} },
		{ "a one-sample link", one, {} },
		{ "its first audio packet of 64 KiB", with_packet(tone, 64 << 10), { fresh(tone, 64 << 10) } },
		{ "its first audio packet of 65,024 bytes", with_packet(tone, 65024), { fresh(tone, 65024) } },
		{ "its first audio packet of 65,025 bytes", with_packet(tone, 65025), { fresh(tone, 65025) } },
		{ "its first audio packet at the bound", with_packet(tone, bound), { fresh(tone, bound) } },
		{ "its first audio packet of 65,025 bytes begins a page", fresh(tone, 65025), {} },
		{ "its first audio packet at the bound begins a page", fresh(tone, bound), {} },
		{ "a 0.5 s link, its first audio packet padded to the bound", with_first_packet_padded(half, bound), {} },
		{ "a 0.5 s link, its first audio packet padded to a byte under the bound", with_first_packet_padded(half, bound - 1), {} },
		{ "a one-sample link, its first audio packet at the bound", with_packet(one, bound), { fresh(one, bound) } },
		{ "a one-sample link, its first audio packet padded to 65,025 bytes", with_first_packet_padded(one, 65025), {} },
		{ "a 3 s link, its first audio packet of 65,025 bytes", with_packet(longer, 65025), { fresh(longer, 65025) } },
		// The decoder plays these from their packets alone; a seek by the
		// granule positions would not find their first sample.
		{ "a 3 s link without granule positions", without_granules(longer, false), {} },
		{ "a 3 s link with a granule position on its last page only", without_granules(longer, true), {} },
		{ "two streams begun together, a tone then one sample", tone_and_one, { alone(tone_and_one, 601) } },
		{ "two streams begun together, the other with a packet past the bound", tone_and_packet, { alone(tone_and_packet, 603) } },
		{ "two streams begun together, one sample then one with a packet past the bound", one_and_packet, { alone(one_and_packet, 603) } },
		{ "two streams begun together, the played one with a packet of 64 KiB", packet_and_one, { fresh(tone, 64 << 10, 605) } },
		{ "multiplexed, beside small packets", multiplexed({ played_pages, small }), { played_alone } },
		{ "multiplexed, beside a packet past the bound", multiplexed({ played_pages, large }), { played_alone } },
		{ "multiplexed, beside one sample", multiplexed({ played_pages, vorbis }), { played_alone } },
		// The other stream begun first: the look's bounds count the stream
		// the decoder plays, not the other one's packets.
		{ "multiplexed, small packets begun first", multiplexed({ small, played_pages }), { played_alone } },
		{ "multiplexed, a packet past the bound begun first", multiplexed({ large, played_pages }), { played_alone } },
		{ "small packets between the headers and the audio", between(small), { played_alone } },
		{ "a packet past the bound between the headers and the audio", between(large), { played_alone } },
		{ "both streams' headers first, small packets after the audio", headers_first(small, 1), { played_alone } },
		{ "both streams' headers first, one sample after the audio", headers_first(vorbis, vorbis_headers), { played_alone } },
		{ "an index begun after, its end between the headers and the audio", between(index), { played_alone } },
		{ "an index begun before, its end between the headers and the audio",
				laid_out({ index, played_pages }, { { 0, 1 }, { 1, played_headers }, { 0, REST }, { 1, REST } }), { played_alone } },
		{ "a link with a tag of 1 MB", tagged, {} },
		{ "a chain of two links", joined(t1, t2), { t1, t2 } },
		{ "a chain, its first link tagged", joined(tagged1, one2), { tagged1, one2 } },
		{ "a chain, its first link's first audio packet at the bound", joined(packed1, t2), { fresh(tone, bound, 614), t2 } },
		{ "a chain of two 0.5 s links", joined(h1, h2), { h1, h2 } },
		{ "a chain of two 0.5 s links, the first's first audio packet padded to 65,025 bytes", joined(h1_65025, h2), { h1_65025, h2 } },
		{ "a chain of two 0.5 s links, the first's first audio packet padded to 70,000 bytes", joined(h1_70000, h2), { h1_70000, h2 } },
		{ "a chain whose second link the look cuts off", joined(t1, with_serial(with_packet(one, bound + 1), 632)), { t1 } },
		{ "a chain of a link more than a stream plays", past_links, sixteen },
		// The decoder takes a begin page of another stream for the boundary
		// of a link: every pass starts in the first link all the same.
		{ "a chain whose first link begins another stream first", joined(begun_after_others(h1, { 951 }), one2), { h1, one2 } },
		{ "a chain whose first link begins two other streams first", joined(begun_after_others(h1, { 951, 952 }), one2), { h1, one2 } },
		{ "a chain of two links, each begun by another stream first", joined(begun_after_others(h1, { 951 }), begun_after_others(h2, { 952 })),
				{ h1, h2 } },
		// Every link plays at the first link's channels, to its end.
		{ "a chain of a mono link then a stereo link", joined(m1, h1), { m1, h1 } },
		{ "a chain of a stereo link then a mono link", joined(h1, m1), { h1, m1 } },
		{ "a chain of a stereo link then a six-channel link", joined(h1, x1), { h1, x1 } },
		{ "a chain of mono, stereo, mono and stereo links", joined(joined(m1, h1), joined(m2, h2)), { m1, h1, m2, h2 } },
	};
	const int passes = 3;
	// The files cut off by the look report it at every load.
	ErrorCapture cap;
	// Each case on its own: a failed one stops there, and the next runs.
	auto play_case = [&](const Case &c) {
		const std::string ogg = dir / "loop.ogg";
		std::vector<Frame> ref;
		const std::vector<std::vector<unsigned char> > &links = c.links.empty() ? std::vector<std::vector<unsigned char> >{ c.bytes } : c.links;
		const int stream_channels = channels_of(links[0]);
		for (const std::vector<unsigned char> &link : links) {
			const std::vector<Frame> decoded = as_played(files().decoded(link), channels_of(link), stream_channels);
			ASSERT_FALSE(decoded.empty());
			ref.insert(ref.end(), decoded.begin(), decoded.end());
		}
		const size_t n = ref.size();

		// Once: every decoded frame but the first (the mix starts a step
		// in), then silence.
		TempDir::write(ogg, c.bytes);
		stream->set_loop(false);
		stream->set("file", path(ogg));
		stream->play();
		int64_t opens = CountingFile::opens;
		const std::vector<Frame> once = play_out(44100, n + 10000);
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		EXPECT_EQ(CountingFile::opens, opens);
		ASSERT_GE(once.size(), n - 1);
		const std::vector<Frame> want(ref.begin() + 1, ref.end());
		EXPECT_LE(max_difference(once, want, want.size()), 2);
		for (size_t i = want.size(); i < once.size(); i++) {
			ASSERT_EQ(once[i].left, 0) << i;
			ASSERT_EQ(once[i].right, 0) << i;
		}

		// Looping: pass after pass of the same frames, the first of each
		// later pass heard too.
		stream->stop();
		stream->set_loop(true);
		stream->play();
		opens = CountingFile::opens;
		const std::vector<Frame> out = play_out(44100, passes * n + 1);
		EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
		EXPECT_EQ(CountingFile::opens, opens);
		ASSERT_GE(out.size(), passes * n - 1);
		// A restart for every pass begun after the first, counted once.
		const size_t decoded = out.size() + (size_t)stream->get_ring_frames();
		EXPECT_GE(stream->get_repeats(), (int)((decoded + n - 1) / n) - 1);
		EXPECT_LE(stream->get_repeats(), (int)(decoded / n));
		for (int pass = 0; pass < passes; pass++) {
			for (size_t i = 1; i < n; i++) {
				const Frame &got = out[(size_t)pass * n + i - 1];
				ASSERT_TRUE(got.left == once[i - 1].left && got.right == once[i - 1].right) << "pass " << pass << ", frame " << i;
			}
			if (pass > 0) {
				const Frame &first = out[(size_t)pass * n - 1];
				EXPECT_LE(max_difference({ first }, { ref[0] }, 1), 2) << pass;
				EXPECT_TRUE(first.left == out[n - 1].left && first.right == out[n - 1].right) << pass;
			}
		}
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		play_case(c);
		stream->stop();
	}
}

// A file whose every page is true and within every bound, but whose pages
// hold false page captures every 7 bytes (here the pages of a stream begun
// beside the sound, after its last page: about 1.5 MB of them), each
// claiming a page of 32 KB: shown the file as it is, the decoder's search
// from any place inside such a page (at the open, its search back from the
// end for the sound's last page) sums a claimed page at every capture,
// hundreds of times the file's bytes at every load, which held a frame for
// seconds. The decoder is handed only true pages, from their starts: over
// a load, a play, a play from stop and a second play its search meets no
// false capture and sums no more than it is handed, the reader sums the
// file's pages a few times over, and the sound plays as it does with
// plain bytes in those pages.
TEST_F(OggStreamTest, FalseCapturesInsideTruePagesCostTheDecoderNoSearch) {
	TempDir dir;
	const ogg_pages::Pages sound = pages_of(with_serial(TempDir::read(files().noise44), 404));
	const ogg_pages::Pages plain_other = ogg_pages::other_stream(9, std::vector<size_t>(24, 64000));
	ogg_pages::Pages hostile_other = plain_other;
	for (size_t k = 1; k < hostile_other.size(); k++) {
		hostile_other[k] = ogg_pages::with_false_captures(hostile_other[k]);
	}
	const std::vector<ogg_pages::Piece> pieces = { { 0, 1 }, { 1, 1 }, { 0, ogg_pages::REST }, { 1, ogg_pages::REST } };
	ogg_pages::Pages plain_pages, hostile_pages;
	ASSERT_TRUE(ogg_pages::layout({ sound, plain_other }, pieces, &plain_pages));
	ASSERT_TRUE(ogg_pages::layout({ sound, hostile_other }, pieces, &hostile_pages));
	const std::vector<unsigned char> plain = ogg_pages::joined(plain_pages);
	const std::vector<unsigned char> hostile = ogg_pages::joined(hostile_pages);
	ASSERT_EQ(plain.size(), hostile.size());
	ASSERT_GT(hostile.size(), 1500000u);

	struct Run {
		std::vector<Frame> out;
		ogg_search::StretchTap tap;
		uint64_t checksummed = 0;
		uint64_t file_bytes = 0;
		size_t reports = 0;
	};
	auto play = [&](const std::vector<unsigned char> &p_bytes, Run *r_run) {
		const std::string ogg = dir / "captures.ogg";
		TempDir::write(ogg, p_bytes);
		memdelete(stream);
		stream = memnew(AudioStreamOGGVorbis);
		std::set<uint32_t> starts;
		for (size_t k = 0, at = 0; k < hostile_pages.size(); at += hostile_pages[k].size(), k++) {
			starts.insert((uint32_t)at);
		}
		r_run->tap.raw = &p_bytes;
		r_run->tap.raw_pages = starts;
		stream->set_reader_tap(&r_run->tap);
		ErrorCapture cap;
		stream->set_loop(false);
		stream->set("file", path(ogg));
		for (int play = 0; play < 2; play++) {
			stream->play();
			EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
			const std::vector<Frame> out = play_out(44100, 1000000);
			EXPECT_EQ(stream->get_status(), AudioStream::STOP);
			if (play == 0) {
				r_run->out = out;
			} else {
				ASSERT_EQ(out.size(), r_run->out.size());
				EXPECT_EQ(max_difference(out, r_run->out, out.size()), 0);
			}
		}
		r_run->tap.finish();
		r_run->checksummed = stream->get_reader().get_checksummed();
		r_run->file_bytes = stream->get_reader().get_file_bytes();
		r_run->reports = cap.count();
		stream->set_reader_tap(nullptr);
	};
	Run plain_run, hostile_run;
	play(plain, &plain_run);
	play(hostile, &hostile_run);
	EXPECT_EQ(plain_run.reports, 0u);
	EXPECT_EQ(hostile_run.reports, 0u);
	ASSERT_GT(plain_run.out.size(), 44100u);
	ASSERT_EQ(hostile_run.out.size(), plain_run.out.size());
	EXPECT_EQ(max_difference(hostile_run.out, plain_run.out, plain_run.out.size()), 0);
	for (const Run *run : { &plain_run, &hostile_run }) {
		EXPECT_EQ(run->tap.work.false_captures, 0u);
		EXPECT_LE(run->tap.work.summed, run->tap.handed_bytes);
		// Two loads and plays: each open's search back from the end reads
		// the pages after the sound's once, each play the file once.
		EXPECT_LE(run->checksummed, 2 * 4 * hostile.size());
		EXPECT_LE(run->tap.handed_bytes, 2 * 4 * hostile.size());
	}
	EXPECT_EQ(hostile_run.checksummed, plain_run.checksummed);
	EXPECT_EQ(hostile_run.tap.handed_bytes, plain_run.tap.handed_bytes);
	// The fault the file shows: its own bytes at the places the decoder
	// searched would have made it sum a claimed page at every capture.
	EXPECT_GT(hostile_run.tap.raw_work.false_captures, 5000u);
	EXPECT_GT(hostile_run.tap.raw_work.summed, 100 * hostile.size());
	EXPECT_EQ(plain_run.tap.raw_work.false_captures, 0u);
}

// A load looks through the file once; a play from stop, which loads the file
// again, and a load of the file again take no look while it is unchanged,
// and play it as the first did. A file changed since its last look (written
// longer, replaced by another of the same length, written again in place
// at the same length and its modification time set apart) is looked at
// again at its next load and plays as it now is: the same tone, its true
// pages standing elsewhere in each.
TEST_F(OggStreamTest, AFileIsLookedAtOnceWhileItIsUnchanged) {
	TempDir dir;
	const std::string ogg = dir / "kept.ogg";
	const std::vector<unsigned char> tone = TempDir::read(files().short44);
	const std::vector<unsigned char> zeros(3000, 0);
	const std::vector<Frame> want(files().ref_short44.begin() + 1, files().ref_short44.end());
	ErrorCapture cap;
	// Plays the file from stop to its end: the tone, then silence.
	auto expect_tone = [&](const char *p_when) {
		SCOPED_TRACE(p_when);
		stream->play();
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
		const std::vector<Frame> out = play_out(44100, want.size() + 10000);
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		ASSERT_GE(out.size(), want.size());
		EXPECT_LE(max_difference(out, want, want.size()), 2);
		for (size_t i = want.size(); i < out.size(); i++) {
			ASSERT_EQ(out[i].left, 0) << i;
		}
	};
	TempDir::write(ogg, joined(tone, zeros));
	stream->set_loop(false);
	stream->set("file", path(ogg));
	EXPECT_EQ(stream->get_looks(), 1u);
	expect_tone("the first play");
	EXPECT_EQ(stream->get_looks(), 1u);
	expect_tone("a play from stop");
	stream->set("file", path(ogg));
	EXPECT_EQ(stream->get_looks(), 1u);

	struct Change {
		const char *name;
		std::function<void()> make;
	};
	const std::vector<Change> changes = {
		{ "written longer", [&] { TempDir::write(ogg, joined(joined(zeros, zeros), tone)); } },
		{ "replaced by another file of the same length",
				[&] {
					TempDir::write(dir / "new.ogg", joined(joined(zeros, tone), zeros));
					ASSERT_EQ(rename((dir / "new.ogg").c_str(), ogg.c_str()), 0);
				} },
		{ "written again in place at the same length, its modification time set apart",
				[&] {
					TempDir::write(ogg, joined(joined(zeros, zeros), tone));
					struct stat st;
					ASSERT_EQ(stat(ogg.c_str(), &st), 0);
					struct timespec times[2] = { st.st_atim, st.st_mtim };
					times[1].tv_sec -= 100;
					ASSERT_EQ(utimensat(AT_FDCWD, ogg.c_str(), times, 0), 0);
				} },
	};
	uint32_t looks = stream->get_looks();
	for (const Change &change : changes) {
		SCOPED_TRACE(change.name);
		change.make();
		expect_tone("the play after the change");
		EXPECT_EQ(stream->get_looks(), ++looks);
		expect_tone("a play from stop of the changed file");
		EXPECT_EQ(stream->get_looks(), looks);
	}
	EXPECT_EQ(cap.count(), 0u);
}

// A play from stop of a file just set plays the decoder the set opened,
// reading nothing more, while the file is unchanged; a file written again,
// replaced or touched between the set and the play is looked at and opened
// again, and plays as it now is.
TEST_F(OggStreamTest, APlayAfterTheSetOpensTheFileAgainOnlyWhenItChanged) {
	TempDir dir;
	const std::string ogg = dir / "set.ogg";
	const std::vector<unsigned char> tone = TempDir::read(files().short44);
	const std::vector<unsigned char> zeros(3000, 0);
	const std::vector<Frame> want(files().ref_short44.begin() + 1, files().ref_short44.end());
	memdelete(stream);
	FileAccess::create_func = CountingFile::create;
	stream = memnew(AudioStreamOGGVorbis);
	stream->set_loop(false);
	ErrorCapture cap;
	struct Change {
		const char *name;
		std::function<void()> make;
		bool looked_again;
	};
	// Each starts from the tone and then zeros, set.
	const std::vector<Change> changes = {
		{ "unchanged", [] {}, false },
		{ "written longer", [&] { TempDir::write(ogg, joined(joined(zeros, zeros), tone)); }, true },
		{ "replaced by another file of the same length",
				[&] {
					TempDir::write(dir / "new.ogg", joined(zeros, tone));
					ASSERT_EQ(rename((dir / "new.ogg").c_str(), ogg.c_str()), 0);
				},
				true },
		{ "written again in place at the same length, its modification time set apart",
				[&] {
					TempDir::write(ogg, joined(zeros, tone));
					struct stat st;
					ASSERT_EQ(stat(ogg.c_str(), &st), 0);
					struct timespec times[2] = { st.st_atim, st.st_mtim };
					times[1].tv_sec -= 100;
					ASSERT_EQ(utimensat(AT_FDCWD, ogg.c_str(), times, 0), 0);
				},
				true },
	};
	for (const Change &change : changes) {
		SCOPED_TRACE(change.name);
		// A file of its own each time, so that no stamp of an earlier one
		// stands for it.
		(void)unlink(ogg.c_str());
		TempDir::write(ogg, joined(tone, zeros));
		stream->set("file", path(ogg));
		const uint32_t looks = stream->get_looks();
		change.make();
		const int64_t bytes = CountingFile::bytes;
		stream->play();
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
		EXPECT_EQ(stream->get_looks(), looks + (change.looked_again ? 1u : 0u));
		if (!change.looked_again) {
			EXPECT_EQ(CountingFile::bytes, bytes);
		}
		const std::vector<Frame> out = play_out(44100, want.size() + 10000);
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
		EXPECT_GE(out.size(), want.size());
		if (out.size() >= want.size()) {
			EXPECT_LE(max_difference(out, want, want.size()), 2);
			for (size_t i = want.size(); i < out.size(); i++) {
				ASSERT_EQ(out[i].left, 0) << i;
			}
		}
	}
	EXPECT_EQ(cap.count(), 0u);
}

// The look's bounds hold where the decoder reads: every call of it (the
// open, a read, a seek) is handed at most what those bounds allow, and past
// that it sees the end of the file, whatever the file holds by then. A file
// the look passed, of some 42 MB (a song with another stream's pages of
// nearly the bound after each of its pages), is written again at the same
// length: its headers, then zeros, which the decoder would search for pages
// in one call from end to end. Written in place while it plays (as a copy
// writes it, cut to nothing first), and through a shared mapping between
// two plays, its stamp standing still so that the look is kept: each play
// is cut short, what it plays is what the file played, and no call of the
// decoder is handed more than its share.
TEST_F(OggStreamTest, AFileWrittenAgainAfterTheLookIsReadWithinItsBounds) {
	TempDir dir;
	const std::string ogg = dir / "rewritten.ogg";
	const std::vector<std::vector<unsigned char> > tone = pages_of(with_serial(TempDir::read(files().noise44), 404));
	const size_t first_audio = header_packets(tone).pages;
	const std::vector<std::vector<unsigned char> > others = other_pages(AudioStreamOGGVorbis::MAX_OTHER_BYTES - 1000);
	const std::vector<unsigned char> begin = make_page(0x02, std::vector<unsigned char>(30, 0), true);
	std::vector<unsigned char> song;
	size_t headers_end = 0;
	size_t last_page_at = 0;
	for (size_t k = 0; k < tone.size(); k++) {
		last_page_at = song.size();
		song = joined(song, tone[k]);
		if (k == 0) {
			song = joined(song, begin);
		}
		if (k + 1 == first_audio) {
			headers_end = song.size();
		}
		for (const std::vector<unsigned char> &page : others) {
			song.insert(song.end(), page.begin(), page.end());
		}
	}
	std::vector<unsigned char> rewritten = song;
	std::fill(rewritten.begin() + (long)headers_end, rewritten.end(), 0);
	// Through the mapping, the last page and what follows it are kept: the
	// decoder's open finds the end of the song where it was.
	std::vector<unsigned char> mapped = song;
	std::fill(mapped.begin() + (long)headers_end, mapped.begin() + (long)last_page_at, 0);
	const uint64_t call_bound = AudioStreamOGGVorbis::MAX_CALL_BYTES;
	const uint64_t open_bound = AudioStreamOGGVorbis::open_bytes(1);
	// Zeros past one call's share, past the first poll's reading too.
	ASSERT_GT(last_page_at - headers_end, call_bound);
	ASSERT_GT(song.size() - headers_end - AudioStreamOGGVorbis::MAX_READ_PER_POLL, call_bound);

	// What a play gave, up to its last frame that is not silent: polls that
	// read more give fewer frames each, and the silence after the end
	// follows them.
	auto heard = [](std::vector<Frame> p_out) {
		EXPECT_LT(p_out.size(), 1000000u);
		while (!p_out.empty() && p_out.back().left == 0 && p_out.back().right == 0) {
			p_out.pop_back();
		}
		return p_out;
	};
	ErrorCapture cap;
	auto play_whole = [&](const std::string &p_file, const std::vector<unsigned char> &p_bytes) {
		TempDir::write(p_file, p_bytes);
		stream->set_loop(false);
		stream->set("file", path(p_file));
		stream->play();
		return heard(play_out(44100, 1000000));
	};
	const std::vector<Frame> want = play_whole(dir / "alone.ogg", ogg_pages::joined(tone));
	ASSERT_GT(want.size(), (size_t)AudioStreamOGGVorbis::RB_LEN);
	// The file untouched plays whole, as the song alone does, within the
	// bounds.
	memdelete(stream);
	FileAccess::create_func = StillStampFile::create;
	StillStampFile::kept = false;
	stream = memnew(AudioStreamOGGVorbis);
	const std::vector<Frame> whole = play_whole(ogg, song);
	ASSERT_EQ(whole.size(), want.size());
	EXPECT_EQ(max_difference(whole, want, want.size()), 0);
	EXPECT_LE(stream->get_most_call_bytes(), call_bound);
	EXPECT_LE(stream->get_most_open_bytes(), open_bound);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(stream->get_looks(), 1u);

	// Polls and mixes until the stream stops, a bounded number of times;
	// each poll reads and sums at most what its calls of the decoder are
	// handed, and the page each stretch of them ends in.
	auto play_on = [&](std::vector<Frame> *r_out) {
		for (int poll = 0; poll < 200 && stream->get_status() == AudioStream::PLAY; poll++) {
			const uint64_t summed = stream->get_reader().get_checksummed();
			stream->poll(0.016f);
			EXPECT_LE(stream->get_reader().get_checksummed() - summed, AudioStreamOGGVorbis::MAX_READ_PER_POLL + call_bound + 4 * ogg_layout::MAX_BYTES)
					<< poll;
			const std::vector<Frame> got = mix_once(1024, 44100);
			r_out->insert(r_out->end(), got.begin(), got.end());
		}
		EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	};
	// Written again while it plays, after the first poll.
	{
		SCOPED_TRACE("written again in place while it plays");
		stream->play();
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
		stream->poll(0.016f);
		std::vector<Frame> out = mix_once(1024, 44100);
		TempDir::write(ogg, rewritten);
		play_on(&out);
		out = heard(out);
		EXPECT_LT(out.size(), want.size());
		EXPECT_EQ(max_difference(out, want, out.size()), 0);
		EXPECT_LE(stream->get_most_call_bytes(), call_bound);
		EXPECT_LE(stream->get_most_open_bytes(), open_bound);
	}
	// Written again through a shared mapping between two plays.
	{
		SCOPED_TRACE("written again through a shared mapping between plays");
		TempDir::write(ogg, song);
		StillStampFile::kept = false;
		stream->set("file", path(ogg));
		const uint32_t looks = stream->get_looks();
		stream->play();
		const std::vector<Frame> again = heard(play_out(44100, 1000000));
		ASSERT_EQ(again.size(), want.size());
		EXPECT_EQ(max_difference(again, want, want.size()), 0);
		const int fd = open(ogg.c_str(), O_RDWR);
		ASSERT_GE(fd, 0);
		void *map = mmap(nullptr, song.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		ASSERT_NE(map, MAP_FAILED);
		memset((unsigned char *)map + headers_end, 0, last_page_at - headers_end);
		EXPECT_EQ(msync(map, song.size(), MS_SYNC), 0);
		munmap(map, song.size());
		close(fd);
		ASSERT_EQ(TempDir::read(ogg), mapped);
		stream->play();
		std::vector<Frame> out;
		play_on(&out);
		EXPECT_EQ(stream->get_looks(), looks);
		out = heard(out);
		EXPECT_LT(out.size(), want.size());
		EXPECT_EQ(max_difference(out, want, out.size()), 0);
		EXPECT_LE(stream->get_most_call_bytes(), call_bound);
		EXPECT_LE(stream->get_most_open_bytes(), open_bound);
	}
}

} // namespace
