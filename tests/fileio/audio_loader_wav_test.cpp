/*
 * Feeds AudioFormatLoaderWAV with files made by sox and with files built byte by byte, and
 * compares what lands in the sample store with the expected format, rate and signed samples. The
 * fixture's load writes the bytes to a fresh file and load_path runs the loader on it; samples
 * then reads the result back from the store. Refused files must give -1, the exact list of reports
 * and an untouched store. The loader reaches the store through the AudioSampleManager singleton,
 * so the fixture creates one before each test and some tests replace or remove it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/audio_sample_manager_sw.h"
#include "fileio/audio_loader_wav.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "wav_test_support.h"

using namespace fileio_test;

namespace {

class WAVLoaderTest : public FileTest {
protected:
	std::unique_ptr<AudioSampleManagerSoftware> store;
	AudioFormatLoaderWAV loader;
	int file_count = 0;

	void SetUp() override {
		FileTest::SetUp();
		store.reset(new AudioSampleManagerSoftware(1 << 24));
	}

	// The file object is handed over unopened: the loader opens it by path and must have closed it
	// again on success and failure alike. Freeing it stays with the caller.
	int load_path(const std::string &p_path) {
		FileAccess *f = FileAccess::create();
		int id = loader.load_sample(str(p_path), f);
		EXPECT_FALSE(f->is_open());
		memdelete(f);
		return id;
	}

	int load(const Bytes &p_file) {
		std::string path = dir / ("w" + std::to_string(file_count++) + ".wav");
		write_file(path, p_file);
		return load_path(path);
	}

	// Sample data of a loaded sample as signed values.
	std::vector<int> samples(int p_id) {
		// The store counts frames, so a stereo sample holds twice as many values. One 16-bit
		// stereo frame gives a count of 2 and a buffer of 4 bytes.
		int count = store->get_size(p_id) * (store->is_stereo(p_id) ? 2 : 1);
		bool wide = store->get_format(p_id) == AUDIO_SAMPLE_FORMAT_PCM16;
		std::vector<unsigned char> raw((size_t)count * (wide ? 2 : 1));
		store->retrieve_data(p_id, raw.data());
		std::vector<int> out;
		for (int i = 0; i < count; i++) {
			if (wide) {
				int16_t v;
				memcpy(&v, &raw[(size_t)i * 2], 2);
				out.push_back(v);
			} else {
				out.push_back((int8_t)raw[(size_t)i]);
			}
		}
		return out;
	}

	// Looks at both the slots and the free memory, since a failed load could leak either one. The
	// size is that of the store made in SetUp, so this does not fit a test that has put in a store
	// of another size.
	bool store_is_empty() {
		for (int i = 0; i < MAX_SAMPLES; i++) {
			if (store->check(i)) {
				return false;
			}
		}
		return store->get_free_mem() == (1 << 24);
	}
};

// The value a sample of the given width keeps: 8-bit unsigned becomes
// signed, wider samples keep their most significant 16 bits.
int expected_sample(const unsigned char *p_bytes, int p_bits) {
	// The bytes are little-endian and the low ones are cut off without rounding: the 24-bit bytes
	// 00 34 12 give 0x1234, and an 8-bit 255 gives 127. The default case stands for 32 bits, the
	// one other width the caller passes.
	switch (p_bits) {
		case 8:
			return (int)p_bytes[0] - 128;
		case 16:
			return (int16_t)(p_bytes[0] | (p_bytes[1] << 8));
		case 24:
			return (int16_t)(p_bytes[1] | (p_bytes[2] << 8));
		default:
			return (int16_t)(p_bytes[2] | (p_bytes[3] << 8));
	}
}

TEST_F(WAVLoaderTest, SoxFilesOfEveryWidth) {
	REQUIRE_TOOL("sox");
	for (int bits : { 8, 16, 24, 32 }) {
		for (int channels : { 1, 2 }) {
			SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
			// An odd frame count gives some data chunks an odd byte size, such as 37 bytes for
			// 8-bit mono and 111 for 24-bit mono.
			const int frames = 37;
			Bytes raw = noise_bytes((size_t)frames * channels * (bits / 8), (unsigned)(bits + channels));
			std::string name = dir / ("sox" + std::to_string(bits) + "_" + std::to_string(channels));
			write_file(name + ".raw", raw);
			// The samples keep their width, so sox copies them unchanged;
			// "wavpcm" writes the plain PCM header for every width.
			std::string cmd = std::string("sox -t raw -r 22050 -e ") + (bits == 8 ? "unsigned-integer" : "signed-integer") +
					" -b " + std::to_string(bits) + " -c " + std::to_string(channels) + " -L '" + name + ".raw' -t wavpcm '" + name + ".wav'";
			ASSERT_TRUE(run(cmd));

			ErrorCapture cap;
			int id = load_path(name + ".wav");
			ASSERT_NE(id, -1);
			EXPECT_EQ(cap.count(), 0u);
			EXPECT_EQ(store->get_format(id), bits == 8 ? AUDIO_SAMPLE_FORMAT_PCM8 : AUDIO_SAMPLE_FORMAT_PCM16);
			EXPECT_EQ(store->is_stereo(id), channels == 2);
			EXPECT_EQ(store->get_size(id), frames);
			EXPECT_EQ(store->get_c5_freq(id), 22050);
			std::vector<int> want;
			for (int i = 0; i < frames * channels; i++) {
				// The expected values come from the raw input, not from the file sox wrote.
				// Channels are interleaved in both, so one index runs over frames * channels
				// values.
				want.push_back(expected_sample(&raw[(size_t)i * (bits / 8)], bits));
			}
			EXPECT_EQ(samples(id), want);
			store->destroy(id);
		}
	}
}

// Without "wavpcm", sox marks samples wider than 16 bits with the extensible
// format tag, which is not plain PCM.
TEST_F(WAVLoaderTest, ExtensibleFormatIsNotPCM) {
	REQUIRE_TOOL("sox");
	write_file(dir / "x.raw", Bytes(12, 0x11));
	ASSERT_TRUE(run("sox -t raw -r 8000 -e signed-integer -b 24 -c 1 -L '" + (dir / "x.raw") + "' '" + (dir / "x.wav") + "'"));
	ErrorCapture cap;
	EXPECT_EQ(load_path(dir / "x.wav"), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Format not supported for WAVE file (not PCM)" });
	EXPECT_TRUE(store_is_empty());
}

TEST_F(WAVLoaderTest, ConversionEdgeValues) {
	// 8-bit WAV data is unsigned with its middle at 128, while the store keeps signed values, so
	// 0, 128 and 255 become -128, 0 and 127.
	int id = load(wav_file({ wav_fmt(1, 1, 11025, 8), wav_chunk("data", { 0, 128, 255 }) }));
	ASSERT_NE(id, -1);
	EXPECT_EQ(samples(id), (std::vector<int>{ -128, 0, 127 }));
	EXPECT_EQ(store->get_c5_freq(id), 11025);

	id = load(wav_file({ wav_fmt(1, 2, 44100, 24), wav_chunk("data", { 0x00, 0x34, 0x12, 0xff, 0xff, 0xff }) }));
	ASSERT_NE(id, -1);
	EXPECT_EQ(samples(id), (std::vector<int>{ 0x1234, -1 }));

	// The first four bytes are 0x12345678, which keeps its upper half 0x1234. The second four are
	// 0x80000000, the lowest 32-bit value, which becomes the lowest 16-bit one.
	id = load(wav_file({ wav_fmt(1, 1, 8000, 32), wav_chunk("data", { 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80 }) }));
	ASSERT_NE(id, -1);
	EXPECT_EQ(samples(id), (std::vector<int>{ 0x1234, -32768 }));

	id = load(wav_file({ wav_fmt(1, 1, 8000, 16), wav_chunk("data", { 0xff, 0x7f, 0x00, 0x80, 0x01, 0x00 }) }));
	ASSERT_NE(id, -1);
	EXPECT_EQ(samples(id), (std::vector<int>{ 32767, -32768, 1 }));
}

// Chunks other than the first "fmt " and "data" are skipped, pad bytes
// after odd sizes included; extra format bytes are skipped too.
TEST_F(WAVLoaderTest, OtherChunksAreSkipped) {
	// These are 17 bytes and "junk" below has 3, so both chunks have an odd size. A loader that
	// missed the pad byte would read the next chunk ID one byte off and never find the data.
	Bytes list = { 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 't', 'e', 's', 't', 0 };
	int id = load(wav_file({ wav_fmt(1, 1, 8000, 16, { 0, 0 }), wav_chunk("LIST", list), wav_chunk("junk", { 1, 2, 3 }),
			wav_fmt(1, 2, 44100, 8), wav_chunk("data", { 0x10, 0x00, 0x20, 0x00 }) }));
	ASSERT_NE(id, -1);
	// The second "fmt " chunk says 8-bit stereo at 44100, so 16-bit mono at 8000 shows that the
	// first one counts. The four data bytes are then two samples, 0x0010 and 0x0020.
	EXPECT_EQ(store->get_format(id), AUDIO_SAMPLE_FORMAT_PCM16);
	EXPECT_FALSE(store->is_stereo(id));
	EXPECT_EQ(store->get_c5_freq(id), 8000);
	EXPECT_EQ(samples(id), (std::vector<int>{ 16, 32 }));
}

// The frame count rounds down; bytes of an incomplete frame are not read.
TEST_F(WAVLoaderTest, PartialFrameIsDropped) {
	// A 16-bit stereo frame takes 4 bytes, so 7 bytes hold one whole frame, and the 3 and 4 after
	// it must not show up.
	int id = load(wav_file({ wav_fmt(1, 2, 8000, 16), wav_chunk("data", { 1, 0, 2, 0, 3, 0, 4 }) }));
	ASSERT_NE(id, -1);
	EXPECT_EQ(store->get_size(id), 1);
	EXPECT_EQ(samples(id), (std::vector<int>{ 1, 2 }));
}

// reports lists the exact messages in order; an empty list means that the file is refused
// silently, which leaves it to other loaders.
struct RefusalCase {
	const char *what;
	Bytes file;
	std::vector<std::string> reports;
};

TEST_F(WAVLoaderTest, Refusals) {
	Bytes fmt8 = wav_fmt(1, 1, 8000, 8);
	// Ends after two of the four size bytes of the "data" header; cut_id below ends within the
	// chunk ID itself.
	Bytes cut_header = wav_file({ fmt8 });
	cut_header.insert(cut_header.end(), { 'd', 'a', 't', 'a', 4, 0 });
	Bytes cut_id = wav_file({ fmt8 });
	cut_id.insert(cut_id.end(), { 'd', 'a' });
	// This chunk has 14 bytes and stops just before the bits-per-sample field, short of the 16
	// that plain PCM needs.
	Bytes short_fmt = wav_file({ wav_chunk("fmt ", { 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0 }), wav_chunk("data", { 1, 2 }) });
	Bytes long_data = wav_file({ fmt8, wav_chunk_header("data", 1000) });
	long_data.insert(long_data.end(), 100, 0x80);
	// As a signed 32-bit number this size is -16, which would pass a plain "too long" check.
	// Adding it to the file position in 32 bits would wrap as well: 44 plus 0xFFFFFFF0 gives 28.
	// The loader compares it with the bytes that remain instead.
	Bytes huge_data = wav_file({ fmt8, wav_chunk_header("data", 0xFFFFFFF0u) });
	huge_data.insert(huge_data.end(), 16, 0x80);
	Bytes riff_only = { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E' };

	const std::string not_pcm = "Format not supported for WAVE file (not PCM)";
	const std::string channels = "Format not supported for WAVE file (not stereo or mono)";
	const std::string bits = "Strange number of bits in sample (not 8,16,24,32)";
	const std::string too_long = "Condition ' chunksize > file_len - file_pos ' failed. returned: -1";
	const RefusalCase cases[] = {
		{ "empty file", {}, {} },
		{ "not RIFF", { 'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E' }, {} },
		{ "not WAVE", { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'F' }, {} },
		{ "no chunks", riff_only, {} },
		{ "no data chunk", wav_file({ fmt8, wav_chunk("LIST", { 1, 2, 3, 4 }) }), {} },
		{ "float samples", wav_file({ wav_fmt(3, 1, 8000, 32), wav_chunk("data", { 0, 0, 0, 0 }) }), { not_pcm } },
		{ "three channels", wav_file({ wav_fmt(1, 3, 8000, 8), wav_chunk("data", { 0, 0, 0 }) }), { channels } },
		{ "no channels", wav_file({ wav_fmt(1, 0, 8000, 8), wav_chunk("data", { 0 }) }), { channels } },
		{ "12 bits", wav_file({ wav_fmt(1, 1, 8000, 12), wav_chunk("data", { 0, 0 }) }), { bits } },
		{ "0 bits", wav_file({ wav_fmt(1, 1, 8000, 0), wav_chunk("data", { 0, 0 }) }), { bits } },
		{ "40 bits", wav_file({ wav_fmt(1, 1, 8000, 40), wav_chunk("data", { 0, 0, 0, 0, 0 }) }), { bits } },
		{ "data before fmt", wav_file({ wav_chunk("data", { 0, 0 }), fmt8 }), { "'data' chunk before 'format' chunk found." } },
		{ "chunk size cut", cut_header, { "EOF REACH" } },
		{ "chunk ID cut", cut_id, { "EOF REACH" } },
		{ "short fmt chunk", short_fmt, { "Condition ' chunksize<16 ' failed. returned: -1" } },
		{ "data longer than the file", long_data, { too_long } },
		{ "data of 4 GB", huge_data, { too_long } },
		{ "empty data", wav_file({ fmt8, wav_chunk("data", {}) }), { "Condition ' p_len<=0 ' failed. returned: AUDIO_SAMPLE_INVALID_ID" } },
	};
	for (const RefusalCase &c : cases) {
		ErrorCapture cap;
		EXPECT_EQ(load(c.file), -1) << c.what;
		EXPECT_EQ(cap.messages(), c.reports) << c.what;
		// The report for empty data is the sample store's own, since the store refuses a length of
		// 0, so only the other reports must name the loader's file.
		if (!cap.reports().empty() && c.reports.front().find("p_len") == std::string::npos) {
			EXPECT_EQ(cap.reports().front().file, "fileio/audio_loader_wav.cpp") << c.what;
		}
		EXPECT_TRUE(store_is_empty()) << c.what;
	}
}

TEST_F(WAVLoaderTest, MissingFile) {
	ErrorCapture cap;
	EXPECT_EQ(load_path(dir / "missing.wav"), -1);
	EXPECT_EQ(cap.count(), 0u);

	// A memory file cannot be opened by path: the loader gives up silently.
	FileAccessMemory mem;
	EXPECT_EQ(loader.load_sample(str(dir / "missing.wav"), &mem), -1);
	EXPECT_EQ(cap.count(), 0u);
}

// A file object that never reports the end of its data (a memory file does
// not): the loader still stops at the end.
class BytesByPath : public FileAccessMemory {
public:
	DVector<Uint8> bytes;
	// Ignores the path and serves bytes, so the loader's open by path succeeds, which it does not
	// on a plain memory file. bytes must be set before the load.
	Error open(const String &, int p_mode) override { return FileAccessMemory::open(bytes, p_mode); }
};

TEST_F(WAVLoaderTest, FileThatNeverReportsItsEnd) {
	struct Case {
		const char *what;
		Bytes file;
		std::vector<std::string> reports;
		bool loads;
	};
	Bytes fmt8 = wav_fmt(1, 1, 8000, 8);
	// A file that ends right after a chunk is refused silently, but one that ends inside a chunk
	// header, here after three bytes of the ID, is reported.
	Bytes cut = wav_file({ fmt8 });
	cut.insert(cut.end(), { 'L', 'I', 'S' });
	Bytes long_data = wav_file({ fmt8, wav_chunk_header("data", 50) });
	long_data.insert(long_data.end(), 10, 0x80);
	const Case cases[] = {
		{ "no data chunk", wav_file({ fmt8, wav_chunk("LIST", { 1, 2, 3 }) }), {}, false },
		{ "chunk header cut", cut, { "EOF REACH" }, false },
		{ "chunk past the end", wav_file({ fmt8, wav_chunk_header("LIST", 1000) }), {}, false },
		{ "data longer than the file", long_data, { "Condition ' chunksize > file_len - file_pos ' failed. returned: -1" }, false },
		{ "good file", wav_file({ fmt8, wav_chunk("data", { 128, 130 }) }), {}, true },
	};
	for (const Case &c : cases) {
		BytesByPath f;
		f.bytes = to_dvector(c.file);
		ErrorCapture cap;
		int id = loader.load_sample(str("any"), &f);
		EXPECT_EQ(id != -1, c.loads) << c.what;
		EXPECT_FALSE(f.is_open()) << c.what;
		EXPECT_EQ(cap.messages(), c.reports) << c.what;
		if (id != -1) {
			// 128 and 130 are 0 and 2 once the middle value 128 is taken off. The sample is
			// destroyed so that the check for an empty store holds for this case too.
			EXPECT_EQ(samples(id), (std::vector<int>{ 0, 2 }));
			store->destroy(id);
		}
		EXPECT_TRUE(store_is_empty()) << c.what;
	}
}

TEST_F(WAVLoaderTest, StoreFailures) {
	// 100 mono frames of 16 bits need 200 bytes, twice what the first store below has.
	Bytes file = wav_file({ wav_fmt(1, 1, 8000, 16), wav_chunk("data", Bytes(200, 1)) });

	// Not enough sample memory: the pool says why, and -1.
	store.reset(new AudioSampleManagerSoftware(100));
	ErrorCapture cap;
	EXPECT_EQ(load(file), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_size>free_mem ' failed. returned: POOL_ALLOCATOR_INVALID_ID" });
	cap.clear();

	// Every slot taken.
	store.reset(new AudioSampleManagerSoftware(1 << 20));
	// One-byte samples use up the slots long before the memory, so the load fails for want of a
	// slot. A new store hands out its ids in order from 0.
	for (int i = 0; i < MAX_SAMPLES; i++) {
		ASSERT_EQ(store->create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1), i);
	}
	EXPECT_EQ(load(file), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' smpid==-1 ' failed. returned: AUDIO_SAMPLE_INVALID_ID" });

	// No store at all.
	store.reset();
	cap.clear();
	// Resetting the pointer destroyed the last store and left the singleton null, which the loader
	// checks for itself.
	EXPECT_EQ(load(file), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !AudioSampleManager::get_singleton() ' failed. returned: -1" });
}

// Without the temporary buffer the new sample is given up again.
TEST_F(WAVLoaderTest, NoTemporaryBuffer) {
	std::string path = dir / "t.wav";
	write_file(path, wav_file({ wav_fmt(1, 1, 8000, 16), wav_chunk("data", { 1, 0, 2, 0 }) }));
	// The file is written beforehand, while the dynamic pool still has room. Using up the pool is
	// kept inside in_child because the filler blocks are not given back here.
	in_child([&] {
		// Takes every block record of the dynamic pool.
		for (int i = 0; i < 100000; i++) {
			// The loop ends at the first null block; 100000 is only an upper bound on the tries.
			if (Memory::alloc_dynamic(1, "filler").is_null()) {
				break;
			}
		}
		ErrorCapture cap;
		EXPECT_EQ(load_path(path), -1);
		EXPECT_EQ(cap.last(), "Condition ' !data_ptr ' failed. returned: -1");
		// The sample is created before the buffer is asked for, so an empty store here shows that
		// the loader destroyed it on the way out.
		EXPECT_TRUE(store_is_empty());
	});
}

// A rate the store refuses is reported by the store; the sample loads with
// the store's default rate.
TEST_F(WAVLoaderTest, RefusedRate) {
	ErrorCapture cap;
	int id = load(wav_file({ wav_fmt(1, 1, 0, 8), wav_chunk("data", { 1 }) }));
	// Unlike the bad header values in Refusals, a rate of 0 costs one report but not the sample.
	ASSERT_NE(id, -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_freq<=0 ' failed." });
	EXPECT_EQ(store->get_c5_freq(id), 1);
}

TEST_F(WAVLoaderTest, NeedsAFileObject) {
	ErrorCapture cap;
	// A null file object must be turned down with a single report before the loader uses it; the
	// wording of the report is left open.
	EXPECT_EQ(loader.load_sample(str(dir / "x.wav"), nullptr), -1);
	EXPECT_EQ(cap.count(), 1u);
}

} // namespace
