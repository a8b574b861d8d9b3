#include <benchmark/benchmark.h>

#include <malloc.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "audio/audio_server_sw.h"
#include "audio/audio_stream_ogg_vorbis.h"
#include "audio/ogg_page_look.h"
#include "bench_process.h"
#include "drivers/libc/file_access_posix.h"
#include "support/ogg_pages.h"

// 60 s of 44.1 kHz stereo Ogg Vorbis (pink noise, oggenc -q 4) decoded and
// mixed: through the stream's poll and mix_callback, against Tremor's raw
// ov_read loop over the same file in this process (x_tremor: the stream's
// time over Tremor's; the target is below 1.5), and against libvorbisfile,
// timed as oggdec writing raw samples to /dev/null in a process of its own
// (the two libraries share their names and never meet in one process).
//
// worst_poll_ms is the longest single poll; load_lock_ms the longest time
// that loading a stream holds the audio lock, to be kept below one
// callback period (1024 frames: 23.2 ms).
//
// BM_OggOneSampleLoop plays a looping file of a single sample (oggenc from
// a one-sample sox tone, about 4 KB): every pass is a restart for one
// frame. worst_poll_ms is its longest poll over 8 polls a run, each with a
// ring that has room to fill (target: at most 50 ms); passes_per_poll the
// restarts one poll makes.
//
// BM_OggChainOpen and BM_OggChainWorstPoll play a chained file of 4,000
// one-sample links (about 16 MB), each link the encoder's one-sample file
// under a serial number of its own, as the encoder writes links one after
// another. BM_OggChainOpen's time is the load, the start and the first poll
// (target: at most 0.5 s), peak_mb the memory they take over what the
// process held before (target: at most 64 MB); BM_OggChainWorstPoll's time
// is the longest of 200 polls of a looping stream, each after a frame's
// worth of mixing (target: at most 50 ms).
//
// BM_OggTailOpen and BM_OggTailWorstPoll measure the same for the
// one-sample file followed by 8 or 60 MB of zeros, bytes after its last
// page (the argument; 0 is the file alone, their peer), and the FalsePages
// cases for a tail of page captures every 32 bytes, none of whose pages
// checks out. Targets as for the chain: 0.5 s, 64 MB, 50 ms. A tail of
// 60 MB passes the bound on the bytes outside true pages the look searches
// (16 MiB): the look stops there and the load reports it.
//
// BM_OggGapOpen and BM_OggGapWorstPoll measure the same for the one-sample
// file, then 8 or 60 MB of zeros, then a second link (the one-sample file
// under another serial number): a gap between true pages (the argument; 0
// is the two links without a gap, their peer). The FalseHeaders cases fill
// the gap with page headers of 282 bytes each, every one claiming a page of
// 64 KB whose checksum is wrong. Targets as for the chain. A gap of 60 MB
// passes the bound on the bytes outside true pages the look searches
// (16 MiB): the second link is not played.
//
// BM_OggTagOpen and BM_OggTagWorstPoll measure the same for the one-sample
// file with a comment tag of 8, 16 or 20 MB (the argument; 0 is the file as
// the encoder wrote it, their peer): a looping pass reads the file from its
// start, the tag included, which the decoder passes over without parsing it
// again (target: at most 50 ms a poll); the open is the decoder's own cost
// of the headers (target: at most 2 s, 64 MB). A tag of 20 MB takes
// the headers just past the stream's bound: the look refuses the link and
// the decoder never reads it (target: at most 0.5 s). The SecondLink cases
// put the tag in the second link of a chain after a one-sample link: every
// pass reads that link's headers again, and a poll stops after 4 MiB read.
//
// BM_OggPacketOpen measures the same for the one-sample file with one audio
// packet of 16 or 64 MB (zeros: a silent block) after its setup header (the
// argument; 0 is the file as the encoder wrote it, its peer). The decoder
// takes a packet whole inside one read, whatever the poll's bound on
// reading; the look refuses a link holding a packet past the stream's bound
// (1 MiB), so that neither the open nor a poll reads it (targets as for the
// chain: 0.5 s, 64 MB, 50 ms). One refused plays nothing: the SecondLink
// cases put the packet in the second link of a chain after a one-sample
// link, which a looping stream reads again on every pass.
//
// BM_OggHeaderChainOpen measures the open of a chain of 16 one-sample
// links, each with a tag that takes its headers to just under the stream's
// bound on one link's headers (20 MiB: a 337 MB file whose every link is
// within that bound; the argument 20), against the 16 links without tags
// (the argument 0, its peer). The decoder reads and keeps the headers of
// every link it is shown, so the look bounds their sum (24 MiB): only the
// first link is shown (target: at most 2 s, 64 MB). BM_OggHeaderSumOpen
// opens two links whose headers together are just under the sum's bound,
// the first at one link's bound: what the decoder's open of a file within
// every bound costs at the most (target: at most 2 s, 64 MB).
//
// BM_OggBesideOpen and BM_OggBesideWorstPoll play a 2 s link (pink noise)
// with a stream begun beside it whose MB megabytes of pages (the argument;
// 0 is the link without them, their peer) stand between its first and
// second audio pages. The decoder reads those pages inside the one read
// that takes the second audio packet, whatever the poll's bound: unchecked,
// a poll of the link with 256 MB of them read them all. The look cuts off a
// link holding more than a poll's 4 MiB of them, so that link is refused at
// the load, which stops reading once the pages pass the bound (target: at
// most 0.5 s to open; no poll reads them); one of 3 MB plays, and a poll
// that meets them reads them (target: 50 ms a poll).
//
// BM_OggBegunSecondPacketOpen and BM_OggBegunSecondPacketWorstPoll play the
// packet files of BM_OggPacketOpen (64 MB; the argument, 0 the file as the
// encoder wrote it, their peer) after another stream's begin page and
// before its end page, the file's last: a stream whose format puts its
// begin page first (an index, say). The decoder plays the Vorbis stream
// begun second: unchecked, a 64 MiB packet in it held a frame of the game
// 9 to 10 s at the load and the play, and 200 MB. The look bounds the
// packets of the stream the decoder plays, whatever begins before it, so
// that link is refused at the load (target: at most 50 ms, 64 MB; no poll
// plays it).
//
// BM_OggPacketWorstPoll loops the one-sample file with a first audio packet
// of 1 MiB, the most the stream plays (the argument; 0 is the file as the
// encoder wrote it, its peer): a silent packet begun on the setup header's
// page; BM_OggPaddedPacketWorstPoll the same with the file's own first
// audio packet padded with zeros to 1 MiB. Every pass reads the packet
// again, from the start of the file (target: at most 50 ms a poll; repeats
// shows that it loops).
//
// BM_OggFalseCapturesLoadPlay plays a file whose every page is true and
// within every bound: the 60 s noise file with a stream begun beside it
// whose pages, about 0.6 MB after the sound's last page (1.6 MB in all),
// hold false page captures every 7 bytes, each claiming a page of 32 KB
// (the argument 1; 0 is the same file with plain bytes in those pages, its
// peer). Shown the file as it is, the decoder summed a claimed page at
// every capture wherever it began reading inside one (its search back from
// the end at the open): such a file held a frame of the game 5.7 s at its
// load and at every play from stop. Its time is the longer of two frames:
// a script's load and play with the first poll, and, once it has played
// to its end, the play from stop (a load again) with its first poll;
// load_ms and replay_ms are each, x_plain the time over the peer's
// (target: at most 1.5).
//
// BM_OggLargeLook, BM_OggLargeLoadPlay and their peer BM_OggLargeRead take a
// file of about 300 MB made in /tmp (a 2 s link's audio pages over and
// over; the argument 1 puts a small page of an index-like stream after
// every page, about 2 MB more): the look alone through it (every page
// found, its checksum summed), a script's load and play of it in one frame
// by a new stream (the file set, the play from stop and the first poll:
// one look), and the bare read of the same bytes through the platform's
// file in pieces of the look's chunk. Each one's time is the wall clock
// (the frame held, for the load and play); cpu_ms is the processor time
// and cpu_ms_per_mb that per MB of the file (target for the look: at most
// 1 ms a MB).
//
// BM_OggDenseLook and BM_OggDenseLoadPlay take two one-sample links with
// MB megabytes (the argument: 8, within the bound on the bytes outside true
// pages the look searches; 64 and 128, past it) between them of bytes dense
// with page captures, one every 7 bytes, each claiming a page of 32 KB:
// unbounded, such bytes cost 18 to 30 ms of processor time a MB and held
// the loading frame of a 64 MB file 3.7 to 4.8 s. The look alone, and a
// script's load and play in one frame (the file set, the play from stop and
// the first poll); their peers are BM_OggDenseRead, the bare read of the
// same file, and BM_OggPlainLook, the look through a plain file of the same
// size whose every byte is a true page's. cpu_ms_per_mb is the processor
// time per MB of the file, x_read and x_plain that time over each peer's,
// and cpu_ms_per_searched_mb per MB of the bytes outside true pages
// searched (searched_mb: at most the bound, 16 MiB).

namespace {

using Clock = std::chrono::steady_clock;

struct OggFile {
	std::string dir;
	std::string path;
	OggFile() {
		char tmpl[] = "/tmp/quillmere-bench-ogg-XXXXXX";
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		path = dir + "/music.ogg";
		std::string wav = dir + "/music.wav";
		std::string cmd = "sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 60 pinknoise vol 0.3 && oggenc -Q -q 4 -o '" + path + "' '" +
				wav + "' && rm '" + wav + "'";
		if (std::system(cmd.c_str()) != 0) {
			abort();
		}
	}
	~OggFile() {
		unlink(path.c_str());
		rmdir(dir.c_str());
	}
};

OggFile &ogg_file() {
	static OggFile file;
	return file;
}

struct OneSampleFile {
	std::string dir;
	std::string path;
	OneSampleFile() {
		char tmpl[] = "/tmp/quillmere-bench-ogg1-XXXXXX";
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		path = dir + "/one.ogg";
		std::string wav = dir + "/one.wav";
		std::string cmd = "sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 1s sine 440 && oggenc -Q -o '" + path + "' '" + wav +
				"' && rm '" + wav + "'";
		if (std::system(cmd.c_str()) != 0) {
			abort();
		}
	}
	~OneSampleFile() {
		unlink(path.c_str());
		rmdir(dir.c_str());
	}
};

OneSampleFile &one_sample_file() {
	static OneSampleFile file;
	return file;
}

const int CHAIN_LINKS = 4000;

using ogg_pages::put32;

std::vector<unsigned char> one_sample_bytes() {
	std::ifstream in(one_sample_file().path, std::ios::binary);
	return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The encoder's pages of the one-sample file.
std::vector<std::vector<unsigned char> > one_sample_pages() {
	std::vector<std::vector<unsigned char> > pages;
	if (!ogg_pages::split(one_sample_bytes(), &pages) || pages.empty()) {
		abort();
	}
	return pages;
}

// The one-sample file as a link of serial number p_serial.
void write_link(std::ofstream &p_out, std::vector<std::vector<unsigned char> > &p_pages, uint32_t p_serial) {
	ogg_pages::set_serial(p_pages, p_serial);
	for (const std::vector<unsigned char> &page : p_pages) {
		p_out.write((const char *)page.data(), (std::streamsize)page.size());
	}
}

// The one-sample file written CHAIN_LINKS times, link i under serial number
// 1000 + i: what the encoder writes for one file after another with its
// serial option, without running it thousands of times.
struct ChainFile {
	std::string path;
	ChainFile() {
		path = one_sample_file().dir + "/chain.ogg";
		std::vector<std::vector<unsigned char> > pages = one_sample_pages();
		std::ofstream out(path, std::ios::binary);
		for (int i = 0; i < CHAIN_LINKS; i++) {
			write_link(out, pages, 1000u + (uint32_t)i);
		}
		if (!out) {
			abort();
		}
	}
	~ChainFile() { unlink(path.c_str()); }
};

ChainFile &chain_file() {
	static ChainFile file;
	return file;
}

// The one-sample file followed by a tail of MB megabytes that holds no
// page: zeros, or page captures every 32 bytes, each claiming a page of
// about 58 KB whose checksum is wrong.
struct TailFile {
	std::string path;
	TailFile(int p_mb, bool p_false_pages) {
		path = one_sample_file().dir + "/tail" + std::to_string(p_mb) + (p_false_pages ? "f" : "z") + ".ogg";
		std::vector<unsigned char> bytes = one_sample_bytes();
		std::vector<unsigned char> tail((size_t)p_mb << 20, p_false_pages ? 0xFF : 0);
		for (size_t at = 0; p_false_pages && at + 6 <= tail.size(); at += 32) {
			memcpy(&tail[at], "OggS\0\0", 6);
		}
		bytes.insert(bytes.end(), tail.begin(), tail.end());
		std::ofstream out(path, std::ios::binary);
		out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
		if (!out) {
			abort();
		}
	}
	~TailFile() { unlink(path.c_str()); }
};

const std::string &tail_file(int p_mb, bool p_false_pages) {
	// Made first, so that it is removed after the tail files in it.
	one_sample_file();
	static std::map<std::pair<int, bool>, std::unique_ptr<TailFile> > files;
	std::unique_ptr<TailFile> &file = files[std::make_pair(p_mb, p_false_pages)];
	if (!file) {
		file.reset(new TailFile(p_mb, p_false_pages));
	}
	return file->path;
}

// Two one-sample links with a gap of MB megabytes between them: zeros, or
// page headers of 282 bytes each claiming a page of 64 KB (255 segments of
// 255 bytes) whose checksum is wrong.
struct GapFile {
	std::string path;
	GapFile(int p_mb, bool p_false_headers) {
		path = one_sample_file().dir + "/gap" + std::to_string(p_mb) + (p_false_headers ? "h" : "z") + ".ogg";
		std::vector<std::vector<unsigned char> > pages = one_sample_pages();
		std::vector<unsigned char> header(27 + 255, 255);
		memcpy(header.data(), "OggS\0\0", 6);
		memset(header.data() + 6, 0, 20);
		header[26] = 255;
		put32(header, 22, 1);
		std::vector<unsigned char> gap((size_t)p_mb << 20, 0);
		for (size_t at = 0; p_false_headers && at < gap.size(); at++) {
			gap[at] = header[at % header.size()];
		}
		std::ofstream out(path, std::ios::binary);
		write_link(out, pages, 1000u);
		out.write((const char *)gap.data(), (std::streamsize)gap.size());
		write_link(out, pages, 1001u);
		if (!out) {
			abort();
		}
	}
	~GapFile() { unlink(path.c_str()); }
};

const std::string &gap_file(int p_mb, bool p_false_headers) {
	one_sample_file();
	static std::map<std::pair<int, bool>, std::unique_ptr<GapFile> > files;
	std::unique_ptr<GapFile> &file = files[std::make_pair(p_mb, p_false_headers)];
	if (!file) {
		file.reset(new GapFile(p_mb, p_false_headers));
	}
	return file->path;
}

// The one-sample file grown by MB megabytes (0: the file as the encoder
// wrote it, the peer): a comment header holding one tag of that size
// besides the encoder's vendor string, or one audio packet of that size
// after the setup header; in the first link or, after a one-sample link, in
// the second; or its first audio packet padded with zeros to that size.
enum Growth { TAG, PACKET, PADDED };

struct GrownFile {
	std::string path;
	GrownFile(Growth p_growth, int p_mb, bool p_second) {
		const char *kind = p_growth == TAG ? "/tag" : p_growth == PACKET ? "/packet" : "/padded";
		path = one_sample_file().dir + kind + std::to_string(p_mb) + (p_second ? "s" : "f") + ".ogg";
		std::vector<std::vector<unsigned char> > pages = one_sample_pages();
		if (p_mb > 0) {
			std::vector<std::vector<unsigned char> > grown;
			const size_t bytes = (size_t)p_mb << 20;
			bool grew = false;
			switch (p_growth) {
				case TAG:
					grew = ogg_pages::with_tag(pages, bytes, &grown);
					break;
				case PACKET:
					grew = ogg_pages::with_packet(pages, bytes, true, &grown);
					break;
				case PADDED:
					grew = ogg_pages::with_first_packet_padded(pages, bytes, &grown);
					break;
			}
			if (!grew) {
				abort();
			}
			pages = std::move(grown);
		}
		std::ofstream out(path, std::ios::binary);
		if (p_second) {
			std::vector<std::vector<unsigned char> > plain = one_sample_pages();
			write_link(out, plain, 1000u);
		}
		write_link(out, pages, 1001u);
		if (!out) {
			abort();
		}
	}
	~GrownFile() { unlink(path.c_str()); }
};

const std::string &grown_file(Growth p_growth, int p_mb, bool p_second) {
	one_sample_file();
	static std::map<std::tuple<int, int, bool>, std::unique_ptr<GrownFile> > files;
	std::unique_ptr<GrownFile> &file = files[std::make_tuple((int)p_growth, p_mb, p_second)];
	if (!file) {
		file.reset(new GrownFile(p_growth, p_mb, p_second));
	}
	return file->path;
}

const std::string &tag_file(int p_mb, bool p_second) {
	return grown_file(TAG, p_mb, p_second);
}

const std::string &packet_file(int p_mb, bool p_second) {
	return grown_file(PACKET, p_mb, p_second);
}

// packet_file(p_mb, false) after another stream's begin page (serial
// number 77, one packet of 30 zero bytes: no Vorbis stream) and before its
// end page.
struct BegunSecondFile {
	std::string path;
	explicit BegunSecondFile(int p_mb) {
		path = one_sample_file().dir + "/begun_second" + std::to_string(p_mb) + ".ogg";
		std::ifstream in(packet_file(p_mb, false), std::ios::binary);
		const std::vector<unsigned char> link((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		auto other_page = [](uint8_t p_flags) {
			std::vector<unsigned char> page = { 'O', 'g', 'g', 'S', 0, p_flags };
			page.resize(27, 0);
			page[14] = 77;
			page[18] = p_flags == 0x02 ? 0 : 1;
			page[26] = 1;
			page.push_back(30);
			page.resize(page.size() + 30, 0);
			return ogg_pages::with_checksum_right(page);
		};
		const std::vector<unsigned char> begin = other_page(0x02), end = other_page(0x04);
		std::ofstream out(path, std::ios::binary);
		out.write((const char *)begin.data(), (std::streamsize)begin.size());
		out.write((const char *)link.data(), (std::streamsize)link.size());
		out.write((const char *)end.data(), (std::streamsize)end.size());
		if (!out) {
			abort();
		}
	}
	~BegunSecondFile() { unlink(path.c_str()); }
};

const std::string &begun_second_file(int p_mb) {
	one_sample_file();
	static std::map<int, std::unique_ptr<BegunSecondFile> > files;
	std::unique_ptr<BegunSecondFile> &file = files[p_mb];
	if (!file) {
		file.reset(new BegunSecondFile(p_mb));
	}
	return file->path;
}

const std::string &padded_file(int p_mb) {
	return grown_file(PADDED, p_mb, false);
}

// 16 one-sample links, each with a tag of p_tag_bytes (0: none).
struct HeaderChainFile {
	std::string path;
	HeaderChainFile(const std::string &p_name, const std::vector<size_t> &p_tag_bytes) {
		path = one_sample_file().dir + "/" + p_name + ".ogg";
		std::ofstream out(path, std::ios::binary);
		for (size_t i = 0; i < p_tag_bytes.size(); i++) {
			std::vector<std::vector<unsigned char> > pages = one_sample_pages();
			if (p_tag_bytes[i] > 0) {
				std::vector<std::vector<unsigned char> > grown;
				if (!ogg_pages::with_tag(pages, p_tag_bytes[i], &grown)) {
					abort();
				}
				pages = std::move(grown);
			}
			write_link(out, pages, 1000u + (uint32_t)i);
		}
		if (!out) {
			abort();
		}
	}
	~HeaderChainFile() { unlink(path.c_str()); }
};

// A tag that leaves a one-sample link's headers just under p_bytes: the
// encoder's own headers are a few KB.
const size_t HEADER_SLACK = 16384;

const std::string &header_chain_file(int p_mb) {
	one_sample_file();
	static std::map<int, std::unique_ptr<HeaderChainFile> > files;
	std::unique_ptr<HeaderChainFile> &file = files[p_mb];
	if (!file) {
		size_t tag = p_mb > 0 ? AudioStreamOGGVorbis::MAX_HEADER_BYTES - HEADER_SLACK : 0;
		file.reset(new HeaderChainFile("headers" + std::to_string(p_mb), std::vector<size_t>(16, tag)));
	}
	return file->path;
}

const std::string &header_sum_file() {
	one_sample_file();
	static HeaderChainFile file("header_sum",
			{ AudioStreamOGGVorbis::MAX_HEADER_BYTES - HEADER_SLACK,
					AudioStreamOGGVorbis::MAX_ALL_HEADER_BYTES - AudioStreamOGGVorbis::MAX_HEADER_BYTES - HEADER_SLACK });
	return file.path;
}

// A 2 s link (pink noise, oggenc -q 4) with a stream begun beside it whose
// p_mb megabytes of pages (64 KB each, of serial number 77) stand between
// its first and second audio pages.
struct BesideFile {
	std::string path;
	explicit BesideFile(int p_mb) {
		const std::string dir = one_sample_file().dir;
		path = dir + "/beside" + std::to_string(p_mb) + ".ogg";
		const std::string wav = dir + "/noise2.wav";
		const std::string ogg = dir + "/noise2.ogg";
		std::string cmd = "sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 2 pinknoise vol 0.3 && oggenc -Q -q 4 -s 1001 -o '" + ogg +
				"' '" + wav + "' && rm '" + wav + "'";
		if (std::system(cmd.c_str()) != 0) {
			abort();
		}
		std::ifstream in(ogg, std::ios::binary);
		std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		unlink(ogg.c_str());
		std::vector<std::vector<unsigned char> > link;
		if (!ogg_pages::split(bytes, &link)) {
			abort();
		}
		const size_t first_audio = ogg_pages::header_packets(link).pages;
		if (link.size() < first_audio + 2) {
			abort();
		}
		// A page of the other stream: begun, then full pages of 64 KB.
		auto other_page = [](uint8_t p_flags, size_t p_body) {
			std::vector<unsigned char> page = { 'O', 'g', 'g', 'S', 0, p_flags };
			page.resize(27, 0);
			page[14] = 77;
			size_t segments = (p_body + 254) / 255;
			page[26] = (unsigned char)segments;
			for (size_t k = 0; k < segments; k++) {
				page.push_back((unsigned char)(k + 1 < segments ? 255 : p_body - 255 * k));
			}
			page.resize(page.size() + p_body, 0x55);
			return ogg_pages::with_checksum_right(page);
		};
		const std::vector<unsigned char> begin = other_page(0x02, 30);
		const std::vector<unsigned char> full = other_page(0x00, 255 * 255);
		std::ofstream out(path, std::ios::binary);
		for (size_t k = 0; k < link.size(); k++) {
			out.write((const char *)link[k].data(), (std::streamsize)link[k].size());
			if (k == 0 && p_mb > 0) {
				out.write((const char *)begin.data(), (std::streamsize)begin.size());
			}
			if (k == first_audio) {
				for (size_t done = 0; done < ((size_t)p_mb << 20); done += full.size()) {
					out.write((const char *)full.data(), (std::streamsize)full.size());
				}
			}
		}
		if (!out) {
			abort();
		}
	}
	~BesideFile() { unlink(path.c_str()); }
};

const std::string &beside_file(int p_mb) {
	one_sample_file();
	static std::map<int, std::unique_ptr<BesideFile> > files;
	std::unique_ptr<BesideFile> &file = files[p_mb];
	if (!file) {
		file.reset(new BesideFile(p_mb));
	}
	return file->path;
}

// The 60 s noise file with a stream begun beside it (serial number 9) whose
// pages of packets of 64,000 bytes, about 0.6 MB, and a last one of 100,
// follow the sound's last page: holding false captures every 7 bytes, or
// plain bytes.
struct CapturesFile {
	std::string path;
	explicit CapturesFile(bool p_captures) {
		path = ogg_file().dir + (p_captures ? "/captures.ogg" : "/plain_beside.ogg");
		std::ifstream in(ogg_file().path, std::ios::binary);
		const std::vector<unsigned char> sound_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ogg_pages::Pages sound, pages;
		if (!ogg_pages::split(sound_bytes, &sound)) {
			abort();
		}
		ogg_pages::set_serial(sound, 404);
		std::vector<size_t> packets(10, 64000);
		packets.push_back(100);
		ogg_pages::Pages other = ogg_pages::other_stream(9, packets);
		for (size_t k = 1; p_captures && k < other.size(); k++) {
			other[k] = ogg_pages::with_false_captures(other[k]);
		}
		if (!ogg_pages::layout({ sound, other }, { { 0, 1 }, { 1, 1 }, { 0, ogg_pages::REST }, { 1, ogg_pages::REST } }, &pages)) {
			abort();
		}
		const std::vector<unsigned char> bytes = ogg_pages::joined(pages);
		std::ofstream out(path, std::ios::binary);
		out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
		if (!out) {
			abort();
		}
	}
	~CapturesFile() { unlink(path.c_str()); }
};

const std::string &captures_file(bool p_captures) {
	ogg_file();
	static std::map<bool, std::unique_ptr<CapturesFile> > files;
	std::unique_ptr<CapturesFile> &file = files[p_captures];
	if (!file) {
		file.reset(new CapturesFile(p_captures));
	}
	return file->path;
}

// The software server with a recursive mutex as its lock, timing how long
// each outermost hold lasts.
class TimedLockServer : public AudioServerSoftware {
	std::recursive_mutex mutex;
	int depth = 0;
	Clock::time_point since;

public:
	double longest_hold = 0;

	void lock() override {
		mutex.lock();
		if (depth++ == 0) {
			since = Clock::now();
		}
	}
	void unlock() override {
		if (--depth == 0) {
			double held = std::chrono::duration<double>(Clock::now() - since).count();
			if (held > longest_hold) {
				longest_hold = held;
			}
		}
		mutex.unlock();
	}
	TimedLockServer() :
			AudioServerSoftware(1 << 20) {}
};

double tremor_seconds = 0;

void BM_TremorRawLoop(benchmark::State &state) {
	std::vector<char> buf(32768);
	ogg_file();
	double total = 0;
	for (auto _ : state) {
		auto start = Clock::now();
		FILE *f = fopen(ogg_file().path.c_str(), "rb");
		OggVorbis_File vf;
		if (!f || ov_open(f, &vf, nullptr, 0) < 0) {
			state.SkipWithError("Tremor cannot open the file");
			return;
		}
		int section = 0;
		long bytes;
		while ((bytes = ov_read(&vf, buf.data(), (int)buf.size(), &section)) != 0) {
			benchmark::DoNotOptimize(bytes);
		}
		ov_clear(&vf);
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(t);
		total += t;
	}
	tremor_seconds = total / (double)state.iterations();
}
BENCHMARK(BM_TremorRawLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggStream(benchmark::State &state) {
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	std::vector<int> buf(2 * 1024);
	double total = 0, worst_poll = 0, load_lock = 0;
	String path = String::utf8(ogg_file().path.c_str());
	for (auto _ : state) {
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set_loop(false);
		auto start = Clock::now();
		server.longest_hold = 0;
		stream->set("file", path);
		stream->play();
		load_lock = std::max(load_lock, server.longest_hold);
		while (stream->get_status() == AudioStream::PLAY) {
			auto p0 = Clock::now();
			stream->poll(0.016f);
			double p = std::chrono::duration<double>(Clock::now() - p0).count();
			worst_poll = std::max(worst_poll, p);
			// Mixing 16383 frames per pass keeps pace with a full ring.
			for (int k = 0; k < 16 && stream->get_status() == AudioStream::PLAY; k++) {
				server.lock();
				server.mix(buf.data(), 1024, 44100);
				server.unlock();
			}
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		memdelete(stream);
		state.SetIterationTime(t);
		total += t;
	}
	double mine = total / (double)state.iterations();
	state.counters["worst_poll_ms"] = 1000.0 * worst_poll;
	state.counters["load_lock_ms"] = 1000.0 * load_lock;
	if (tremor_seconds > 0) {
		state.counters["x_tremor"] = mine / tremor_seconds;
	}
}
BENCHMARK(BM_OggStream)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggOneSampleLoop(benchmark::State &state) {
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	std::vector<int> buf(2 * 1024);
	double worst_poll = 0;
	int64_t passes = 0, polls = 0;
	String path = String::utf8(one_sample_file().path.c_str());
	for (auto _ : state) {
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set("file", path);
		stream->play();
		auto start = Clock::now();
		for (int i = 0; i < 8 && stream->get_status() == AudioStream::PLAY; i++) {
			int before = stream->get_repeats();
			auto p0 = Clock::now();
			stream->poll(0.016f);
			worst_poll = std::max(worst_poll, std::chrono::duration<double>(Clock::now() - p0).count());
			passes += stream->get_repeats() - before;
			polls++;
			server.lock();
			server.mix(buf.data(), 1024, 44100);
			server.unlock();
		}
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		memdelete(stream);
	}
	state.counters["worst_poll_ms"] = 1000.0 * worst_poll;
	state.counters["passes_per_poll"] = polls ? (double)passes / (double)polls : 0;
}
BENCHMARK(BM_OggOneSampleLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

struct StreamRun {
	double open_and_first_poll = 0;
	double worst_poll = 0;
	double peak_mb = 0;
	int repeats = 0;
	int polls = 0; // after the first
	bool stopped = false;
};

// The file loaded and started, then polled p_polls times, each poll after a
// frame's worth of mixing at 60 frames a second.
StreamRun stream_run(TimedLockServer &p_server, const std::string &p_path, bool p_loop, int p_polls) {
	StreamRun run;
	std::vector<int> buf(2 * 1024);
	String path = String::utf8(p_path.c_str());
	// Freed memory given back first, so that the run's own is counted.
	malloc_trim(0);
	process_reset_peak();
	long rss = process_status_kb("VmRSS");
	auto start = Clock::now();
	AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
	stream->set_loop(p_loop);
	stream->set("file", path);
	stream->play();
	stream->poll(0.016f);
	run.open_and_first_poll = std::chrono::duration<double>(Clock::now() - start).count();
	for (int i = 0; i < p_polls && stream->get_status() == AudioStream::PLAY; i++) {
		p_server.lock();
		p_server.mix(buf.data(), 735, 44100);
		p_server.unlock();
		auto p0 = Clock::now();
		stream->poll(0.016f);
		run.worst_poll = std::max(run.worst_poll, std::chrono::duration<double>(Clock::now() - p0).count());
		run.polls++;
	}
	run.peak_mb = (double)(process_status_kb("VmHWM") - rss) / 1024.0;
	run.repeats = stream->get_repeats();
	run.stopped = stream->get_status() != AudioStream::PLAY;
	memdelete(stream);
	return run;
}

// The time of a load, a start and a first poll, with the peak memory.
void open_case(benchmark::State &state, const std::string &p_path) {
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	double peak = 0;
	for (auto _ : state) {
		StreamRun run = stream_run(server, p_path, false, 0);
		peak = std::max(peak, run.peak_mb);
		state.SetIterationTime(run.open_and_first_poll);
	}
	state.counters["peak_mb"] = peak;
}

// The longest of 200 polls of a looping stream; of a file the load refuses,
// which no poll plays, the load, the start and the first poll.
void worst_poll_case(benchmark::State &state, const std::string &p_path, bool p_refused = false) {
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	StreamRun run;
	for (auto _ : state) {
		run = stream_run(server, p_path, true, 200);
		if (p_refused) {
			// No poll plays a refused file: its cost is the load's.
			if (run.polls > 0) {
				state.SkipWithError("the load played a file it refuses");
				return;
			}
			state.SetIterationTime(run.open_and_first_poll);
			continue;
		}
		// A looping stream that stops has no worst poll to show.
		if (run.stopped) {
			state.SkipWithError("the looping stream stopped");
			return;
		}
		state.SetIterationTime(run.worst_poll);
	}
	state.counters["peak_mb"] = run.peak_mb;
	state.counters["repeats"] = run.repeats;
	state.counters["polls"] = run.polls;
}

void BM_OggChainOpen(benchmark::State &state) {
	open_case(state, chain_file().path);
}
BENCHMARK(BM_OggChainOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggChainWorstPoll(benchmark::State &state) {
	worst_poll_case(state, chain_file().path);
}
BENCHMARK(BM_OggChainWorstPoll)->UseManualTime()->Unit(benchmark::kMillisecond);

// The one-sample file with a tail of state.range(0) MB of zeros (0: none,
// the peer) or of false pages.
void BM_OggTailOpen(benchmark::State &state) {
	open_case(state, state.range(0) ? tail_file((int)state.range(0), false) : one_sample_file().path);
}
BENCHMARK(BM_OggTailOpen)->Arg(0)->Arg(8)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggTailWorstPoll(benchmark::State &state) {
	worst_poll_case(state, state.range(0) ? tail_file((int)state.range(0), false) : one_sample_file().path);
}
BENCHMARK(BM_OggTailWorstPoll)->Arg(0)->Arg(8)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggFalsePagesTailOpen(benchmark::State &state) {
	open_case(state, tail_file((int)state.range(0), true));
}
BENCHMARK(BM_OggFalsePagesTailOpen)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggFalsePagesTailWorstPoll(benchmark::State &state) {
	worst_poll_case(state, tail_file((int)state.range(0), true));
}
BENCHMARK(BM_OggFalsePagesTailWorstPoll)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two one-sample links with a gap of state.range(0) MB between them (0:
// none, the peer): zeros, or false page headers.
void BM_OggGapOpen(benchmark::State &state) {
	open_case(state, gap_file((int)state.range(0), false));
}
BENCHMARK(BM_OggGapOpen)->Arg(0)->Arg(8)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggGapWorstPoll(benchmark::State &state) {
	worst_poll_case(state, gap_file((int)state.range(0), false));
}
BENCHMARK(BM_OggGapWorstPoll)->Arg(0)->Arg(8)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggFalseHeadersGapOpen(benchmark::State &state) {
	open_case(state, gap_file((int)state.range(0), true));
}
BENCHMARK(BM_OggFalseHeadersGapOpen)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggFalseHeadersGapWorstPoll(benchmark::State &state) {
	worst_poll_case(state, gap_file((int)state.range(0), true));
}
BENCHMARK(BM_OggFalseHeadersGapWorstPoll)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// A link with a tag of MB megabytes (0: none, the peer), in the first
// link or in the second.
void BM_OggTagOpen(benchmark::State &state) {
	open_case(state, tag_file((int)state.range(0), false));
}
BENCHMARK(BM_OggTagOpen)->Arg(0)->Arg(8)->Arg(16)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggTagWorstPoll(benchmark::State &state) {
	worst_poll_case(state, tag_file((int)state.range(0), false));
}
BENCHMARK(BM_OggTagWorstPoll)->Arg(0)->Arg(8)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggSecondLinkTagOpen(benchmark::State &state) {
	open_case(state, tag_file((int)state.range(0), true));
}
BENCHMARK(BM_OggSecondLinkTagOpen)->Arg(0)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggSecondLinkTagWorstPoll(benchmark::State &state) {
	worst_poll_case(state, tag_file((int)state.range(0), true));
}
BENCHMARK(BM_OggSecondLinkTagWorstPoll)->Arg(0)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// A link with an audio packet of MB megabytes (0: none, the peer), in the
// first link or in the second.
void BM_OggPacketOpen(benchmark::State &state) {
	open_case(state, packet_file((int)state.range(0), false));
}
BENCHMARK(BM_OggPacketOpen)->Arg(0)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggPacketWorstPoll(benchmark::State &state) {
	worst_poll_case(state, packet_file((int)state.range(0), false));
}
BENCHMARK(BM_OggPacketWorstPoll)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggPaddedPacketWorstPoll(benchmark::State &state) {
	worst_poll_case(state, state.range(0) ? padded_file((int)state.range(0)) : one_sample_file().path);
}
BENCHMARK(BM_OggPaddedPacketWorstPoll)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggSecondLinkPacketOpen(benchmark::State &state) {
	open_case(state, packet_file((int)state.range(0), true));
}
BENCHMARK(BM_OggSecondLinkPacketOpen)->Arg(0)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggSecondLinkPacketWorstPoll(benchmark::State &state) {
	worst_poll_case(state, packet_file((int)state.range(0), true));
}
BENCHMARK(BM_OggSecondLinkPacketWorstPoll)->Arg(0)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

// The packet files after another stream's begin page (state.range(0) MB,
// 0 the peer).
void BM_OggBegunSecondPacketOpen(benchmark::State &state) {
	open_case(state, begun_second_file((int)state.range(0)));
}
BENCHMARK(BM_OggBegunSecondPacketOpen)->Arg(0)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggBegunSecondPacketWorstPoll(benchmark::State &state) {
	// A link holding a packet past the bound is refused at the load.
	worst_poll_case(state, begun_second_file((int)state.range(0)), state.range(0) > 1);
}
BENCHMARK(BM_OggBegunSecondPacketWorstPoll)->Arg(0)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

// 16 one-sample links with headers just under one link's bound each
// (state.range(0) 20), or without tags (0, the peer); two links whose
// headers together are just under the sum's bound.
void BM_OggHeaderChainOpen(benchmark::State &state) {
	open_case(state, header_chain_file((int)state.range(0)));
}
BENCHMARK(BM_OggHeaderChainOpen)->Arg(0)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggHeaderSumOpen(benchmark::State &state) {
	open_case(state, header_sum_file());
}
BENCHMARK(BM_OggHeaderSumOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 2 s link with state.range(0) MB of another stream's pages between its
// first and second audio pages (0: none, the peer).
void BM_OggBesideOpen(benchmark::State &state) {
	open_case(state, beside_file((int)state.range(0)));
}
BENCHMARK(BM_OggBesideOpen)->Arg(0)->Arg(3)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OggBesideWorstPoll(benchmark::State &state) {
	// Past a poll's 4 MiB of pages beside, the load refuses the link.
	worst_poll_case(state, beside_file((int)state.range(0)), state.range(0) > 4);
}
BENCHMARK(BM_OggBesideWorstPoll)->Arg(0)->Arg(3)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);

// The frame of a script's load and play (the file set, the play from stop
// and the first poll) and, once the stream has played to its end, the frame
// of its play from stop, which loads the file again.
void BM_OggFalseCapturesLoadPlay(benchmark::State &state) {
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	const String path = String::utf8(captures_file(state.range(0) != 0).c_str());
	static double plain_seconds = 0;
	double load = 0, replay = 0;
	std::vector<int> buf(2 * 1024);
	for (auto _ : state) {
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set_loop(false);
		auto start = Clock::now();
		stream->set("file", path);
		stream->play();
		stream->poll(0.016f);
		load = std::chrono::duration<double>(Clock::now() - start).count();
		for (int i = 0; i < 100000 && stream->get_status() == AudioStream::PLAY; i++) {
			server.lock();
			std::fill(buf.begin(), buf.end(), 0);
			server.mix(buf.data(), 1024, 44100);
			server.unlock();
			stream->poll(0.016f);
		}
		if (stream->get_status() == AudioStream::PLAY) {
			state.SkipWithError("the stream did not play to its end");
			memdelete(stream);
			return;
		}
		start = Clock::now();
		stream->play();
		stream->poll(0.016f);
		replay = std::chrono::duration<double>(Clock::now() - start).count();
		memdelete(stream);
		state.SetIterationTime(std::max(load, replay));
	}
	state.counters["load_ms"] = load * 1000;
	state.counters["replay_ms"] = replay * 1000;
	if (state.range(0) == 0) {
		plain_seconds = std::max(load, replay);
	} else if (plain_seconds > 0) {
		state.counters["x_plain"] = std::max(load, replay) / plain_seconds;
	}
}
BENCHMARK(BM_OggFalseCapturesLoadPlay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A file of about 300 MB the look reads whole: the 2 s noise link's headers,
// then its audio pages again and again (numbered on, their granule
// positions going on), its last page ending the stream; with p_index, a
// small page of an index-like stream (serial number 77) after each of them,
// begun after the headers, about 2 MB in all.
struct LargeFile {
	std::string path;
	uint64_t bytes = 0;
	explicit LargeFile(bool p_index, uint64_t p_mb = 300) {
		const std::string dir = one_sample_file().dir;
		path = dir + (p_index ? "/large_index" : "/large") + std::to_string(p_mb) + ".ogg";
		const std::string wav = dir + "/large.wav", ogg = dir + "/large_link.ogg";
		const std::string cmd = "sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 2 pinknoise vol 0.3 && oggenc -Q -q 4 -s 1001 -o '" +
				ogg + "' '" + wav + "' && rm '" + wav + "'";
		if (std::system(cmd.c_str()) != 0) {
			abort();
		}
		std::ifstream in(ogg, std::ios::binary);
		const std::vector<unsigned char> link((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		unlink(ogg.c_str());
		std::vector<std::vector<unsigned char> > pages;
		if (!ogg_pages::split(link, &pages)) {
			abort();
		}
		const size_t headers = ogg_pages::header_packets(pages).pages;
		auto granule = [](const std::vector<unsigned char> &p_page) {
			uint64_t g = 0;
			for (int k = 7; k >= 0; k--) {
				g = g << 8 | p_page[6 + (size_t)k];
			}
			return g;
		};
		const uint64_t pass_granule = granule(pages.back());
		const uint64_t target = p_mb << 20;
		std::ofstream out(path, std::ios::binary);
		uint32_t sequence = 0, index_sequence = 0;
		auto put = [&](std::vector<unsigned char> p_page) {
			put32(p_page, 18, p_page[14] == 77 ? index_sequence++ : sequence++);
			p_page = ogg_pages::with_checksum_right(p_page);
			out.write((const char *)p_page.data(), (std::streamsize)p_page.size());
			bytes += p_page.size();
		};
		auto index_page = [](uint8_t p_flags) {
			std::vector<unsigned char> page = { 'O', 'g', 'g', 'S', 0, p_flags };
			page.resize(27, 0);
			page[14] = 77;
			page[26] = 1;
			page.push_back(12);
			page.resize(page.size() + 12, 0x55);
			return page;
		};
		for (size_t k = 0; k < headers; k++) {
			put(pages[k]);
			if (k == 0 && p_index) {
				put(index_page(0x02));
			}
		}
		for (uint64_t pass = 0; bytes < target; pass++) {
			for (size_t k = headers; k < pages.size(); k++) {
				std::vector<unsigned char> page = pages[k];
				page[5] &= (uint8_t)~0x04;
				const uint64_t g = granule(page) + pass * pass_granule;
				put32(page, 6, (uint32_t)g);
				put32(page, 10, (uint32_t)(g >> 32));
				const bool last = bytes + page.size() >= target && k + 1 == pages.size();
				if (last) {
					page[5] |= 0x04;
				}
				put(page);
				if (p_index) {
					put(index_page(last ? 0x04 : 0x00));
				}
			}
		}
		if (!out) {
			abort();
		}
	}
	~LargeFile() { unlink(path.c_str()); }
};

const LargeFile &large_file(bool p_index) {
	static std::map<bool, std::unique_ptr<LargeFile> > files;
	std::unique_ptr<LargeFile> &file = files[p_index];
	if (!file) {
		file.reset(new LargeFile(p_index));
	}
	return *file;
}

double process_cpu_seconds() {
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The time (manual: the wall clock) and the processor time of p_work per
// iteration, and that processor time per MB of the file of p_bytes; the
// processor time is returned, in seconds.
template <typename Work>
double timed_over_file(benchmark::State &state, uint64_t p_bytes, Work p_work) {
	double cpu = 0;
	for (auto _ : state) {
		const double cpu0 = process_cpu_seconds();
		const auto start = Clock::now();
		if (!p_work()) {
			state.SkipWithError("the work failed");
			return 0;
		}
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		cpu += process_cpu_seconds() - cpu0;
	}
	const double per = cpu / (double)state.iterations();
	state.counters["cpu_ms"] = per * 1e3;
	state.counters["cpu_ms_per_mb"] = per * 1e3 / ((double)p_bytes / (1 << 20));
	state.counters["mb"] = (double)p_bytes / (1 << 20);
	return per;
}

// Reads the file whole in pieces of the look's chunk through the
// platform's file, as the peers of the look do.
bool bare_read(const std::string &p_path) {
	std::vector<Uint8> buffer(OggPageFinder::CHUNK);
	FileAccess *fa = FileAccess::create();
	if (fa->open(String::utf8(p_path.c_str()), FileAccess::READ) != OK) {
		memdelete(fa);
		return false;
	}
	uint64_t sum = 0;
	for (uint32_t left = fa->get_len(); left > 0;) {
		const uint32_t n = std::min<uint32_t>(left, (uint32_t)buffer.size());
		fa->get_buffer(buffer.data(), (int)n);
		sum += buffer[n - 1];
		left -= n;
	}
	benchmark::DoNotOptimize(sum);
	memdelete(fa);
	return true;
}

// The bare read of the large file, in pieces of the look's chunk through
// the platform's file: the peer of the look and of a load and play.
void BM_OggLargeRead(benchmark::State &state) {
	const LargeFile &file = large_file(state.range(0) != 0);
	FileAccessPosix::set_as_default();
	timed_over_file(state, file.bytes, [&] { return bare_read(file.path); });
}
BENCHMARK(BM_OggLargeRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The look alone through the large file: every page found, its checksum
// summed.
void BM_OggLargeLook(benchmark::State &state) {
	const LargeFile &file = large_file(state.range(0) != 0);
	FileAccessPosix::set_as_default();
	timed_over_file(state, file.bytes, [&] {
		FileAccess *fa = FileAccess::create();
		if (fa->open(String::utf8(file.path.c_str()), FileAccess::READ) != OK) {
			memdelete(fa);
			return false;
		}
		const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
		memdelete(fa);
		return extent.stop == ogg_look::WHOLE && extent.end == file.bytes;
	});
}
BENCHMARK(BM_OggLargeLook)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A script's load and play of the large file in one frame: the file set,
// the play from stop and the first poll, by a new stream; the time is the
// frame they hold.
void BM_OggLargeLoadPlay(benchmark::State &state) {
	const LargeFile &file = large_file(state.range(0) != 0);
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	timed_over_file(state, file.bytes, [&] {
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set("file", String::utf8(file.path.c_str()));
		stream->play();
		stream->poll(0.016f);
		const bool played = stream->get_status() == AudioStream::PLAY && stream->get_ring_frames() > 0 && stream->get_looks() == 1;
		memdelete(stream);
		return played;
	});
}
BENCHMARK(BM_OggLargeLoadPlay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two one-sample links with MB megabytes of bytes dense with page captures
// between them, one every 7 bytes ("OggS", version 0, 255 twice: each
// claims a page of about 32 KB whose checksum is wrong).
struct DenseFile {
	std::string path;
	uint64_t bytes = 0;
	explicit DenseFile(int p_mb) {
		path = one_sample_file().dir + "/dense" + std::to_string(p_mb) + ".ogg";
		std::vector<std::vector<unsigned char> > pages = one_sample_pages();
		static const unsigned char pattern[] = { 'O', 'g', 'g', 'S', 0x00, 0xFF, 0xFF };
		std::vector<unsigned char> gap((size_t)p_mb << 20);
		for (size_t at = 0; at < gap.size(); at++) {
			gap[at] = pattern[at % sizeof(pattern)];
		}
		std::ofstream out(path, std::ios::binary);
		write_link(out, pages, 1000u);
		out.write((const char *)gap.data(), (std::streamsize)gap.size());
		write_link(out, pages, 1001u);
		if (!out) {
			abort();
		}
		out.close();
		bytes = 2 * one_sample_bytes().size() + gap.size();
	}
	~DenseFile() { unlink(path.c_str()); }
};

const DenseFile &dense_file(int p_mb) {
	one_sample_file();
	static std::map<int, std::unique_ptr<DenseFile> > files;
	std::unique_ptr<DenseFile> &file = files[p_mb];
	if (!file) {
		file.reset(new DenseFile(p_mb));
	}
	return *file;
}

// The processor time of the bare read of each dense file, and of the look
// through a plain file of its size, by its MB: the peers of the look and of
// the load and play of it.
std::map<int, double> &dense_read_seconds() {
	static std::map<int, double> seconds;
	return seconds;
}
std::map<int, double> &plain_look_seconds() {
	static std::map<int, double> seconds;
	return seconds;
}

// The bare read of a dense file, in pieces of the look's chunk through the
// platform's file: the peer.
void BM_OggDenseRead(benchmark::State &state) {
	const DenseFile &file = dense_file((int)state.range(0));
	FileAccessPosix::set_as_default();
	dense_read_seconds()[(int)state.range(0)] = timed_over_file(state, file.bytes, [&] { return bare_read(file.path); });
}
BENCHMARK(BM_OggDenseRead)->Arg(8)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

// The look through a plain file of the dense file's size: a link's audio
// pages over and over (as the large file), every byte a true page's.
void BM_OggPlainLook(benchmark::State &state) {
	static std::map<int, std::unique_ptr<LargeFile> > files;
	std::unique_ptr<LargeFile> &file = files[(int)state.range(0)];
	if (!file) {
		file.reset(new LargeFile(false, (uint64_t)dense_file((int)state.range(0)).bytes >> 20));
	}
	FileAccessPosix::set_as_default();
	plain_look_seconds()[(int)state.range(0)] = timed_over_file(state, file->bytes, [&] {
		FileAccess *fa = FileAccess::create();
		if (fa->open(String::utf8(file->path.c_str()), FileAccess::READ) != OK) {
			memdelete(fa);
			return false;
		}
		const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
		memdelete(fa);
		return extent.stop == ogg_look::WHOLE && extent.end == file->bytes;
	});
}
BENCHMARK(BM_OggPlainLook)->Arg(8)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

// The processor time over the peers' (the bare read of the file, the look
// through a plain file of its size), and per MB of the bytes outside true
// pages the look searched.
void dense_counters(benchmark::State &state, double p_cpu, uint32_t p_searched) {
	const double read = dense_read_seconds()[(int)state.range(0)];
	if (read > 0 && p_cpu > 0) {
		state.counters["x_read"] = p_cpu / read;
	}
	const double plain = plain_look_seconds()[(int)state.range(0)];
	if (plain > 0 && p_cpu > 0) {
		state.counters["x_plain"] = p_cpu / plain;
	}
	state.counters["searched_mb"] = (double)p_searched / (1 << 20);
	if (p_searched > 0) {
		state.counters["cpu_ms_per_searched_mb"] = p_cpu * 1e3 / ((double)p_searched / (1 << 20));
	}
}

// The look alone through a dense file: within the bound on the bytes
// outside true pages it searches them all and shows both links; past it,
// it stops at the bound and shows the first.
void BM_OggDenseLook(benchmark::State &state) {
	const DenseFile &file = dense_file((int)state.range(0));
	FileAccessPosix::set_as_default();
	uint32_t searched = 0;
	const bool within = file.bytes - 2 * one_sample_bytes().size() <= AudioStreamOGGVorbis::MAX_OUTSIDE_BYTES;
	const double cpu = timed_over_file(state, file.bytes, [&] {
		FileAccess *fa = FileAccess::create();
		if (fa->open(String::utf8(file.path.c_str()), FileAccess::READ) != OK) {
			memdelete(fa);
			return false;
		}
		const AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(fa, fa->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
		memdelete(fa);
		searched = extent.searched_outside;
		return extent.stop == (within ? ogg_look::WHOLE : ogg_look::OUTSIDE_PASS) && extent.links == (within ? 2 : 1);
	});
	dense_counters(state, cpu, searched);
}
BENCHMARK(BM_OggDenseLook)->Arg(8)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

// A script's load and play of a dense file in one frame: the file set, the
// play from stop and the first poll, by a new stream; the time is the frame
// they hold.
void BM_OggDenseLoadPlay(benchmark::State &state) {
	const DenseFile &file = dense_file((int)state.range(0));
	FileAccessPosix::set_as_default();
	TimedLockServer server;
	const double cpu = timed_over_file(state, file.bytes, [&] {
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set("file", String::utf8(file.path.c_str()));
		stream->play();
		stream->poll(0.016f);
		const bool played = stream->get_status() == AudioStream::PLAY && stream->get_ring_frames() > 0 && stream->get_looks() == 1;
		memdelete(stream);
		return played;
	});
	const uint64_t outside = file.bytes - 2 * one_sample_bytes().size();
	dense_counters(state, cpu, (uint32_t)std::min<uint64_t>(outside, AudioStreamOGGVorbis::MAX_OUTSIDE_BYTES));
}
BENCHMARK(BM_OggDenseLoadPlay)->Arg(8)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LibvorbisfileOggdec(benchmark::State &state) {
	std::string cmd = "oggdec -Q -R -o /dev/null '" + ogg_file().path + "'";
	for (auto _ : state) {
		if (std::system(cmd.c_str()) != 0) {
			state.SkipWithError("oggdec failed");
			break;
		}
	}
}
BENCHMARK(BM_LibvorbisfileOggdec)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
