/*
 * Checks that AudioLoader asks its loaders in the order they were added until one gives an id
 * other than -1, refuses a ninth, and frees the file objects it opens. SetUp makes
 * FileAccess::create build CountedFile objects, so live_files must be back at 0 after a load, and
 * FakeAudioLoader counts how often it is asked.
 */
#include <gtest/gtest.h>

#include "audio/audio_sample_manager_sw.h"
#include "fileio/audio_loader.h"
#include "fileio/audio_loader_wav.h"
#include "os/file_access.h"
#include "support/error_capture.h"
#include "wav_test_support.h"

using namespace fileio_test;

namespace {

int live_files = 0;

class CountedFile : public FileAccessPosix {
public:
	CountedFile() { live_files++; }
	~CountedFile() override { live_files--; }
};

FileAccess *create_counted() {
	return memnew(CountedFile);
}

class FakeAudioLoader : public AudioFormatLoader {
public:
	// -1 passes the file on to the next loader; 42 ends the search and reaches the caller as the
	// sample id.
	int answer;
	int calls = 0;
	explicit FakeAudioLoader(int p_answer) :
			answer(p_answer) {}
	int load_sample(String, FileAccess *) override {
		calls++;
		return answer;
	}
};

class AudioLoaderTest : public FileTest {
protected:
	void SetUp() override { FileAccess::create_func = create_counted; }
	void TearDown() override { FileAccessPosix::set_as_default(); }
};

TEST_F(AudioLoaderTest, NoLoaderAnswersMinusOne) {
	in_child([&] {
		EXPECT_EQ(AudioLoader::load_sample(str(dir / "a.wav")), -1);
		EXPECT_EQ(live_files, 0);
	});
}

TEST_F(AudioLoaderTest, WAVThroughTheRegistry) {
	write_file(dir / "a.wav", wav_file({ wav_fmt(1, 1, 8000, 8), wav_chunk("data", { 128, 129 }) }));
	write_file(dir / "b.txt", Bytes{ 'n', 'o' });
	in_child([&] {
		// The WAV loader is not handed a store but finds it through the AudioSampleManager
		// singleton, so one must exist before the first load.
		AudioSampleManagerSoftware store(1 << 20);
		AudioFormatLoaderWAV wav;
		FakeAudioLoader after(42);
		AudioLoader::add_audio_format_loader(&wav);
		AudioLoader::add_audio_format_loader(&after);

		int id = AudioLoader::load_sample(str(dir / "a.wav"));
		EXPECT_EQ(id, 0);
		EXPECT_EQ(store.get_size(id), 2);
		EXPECT_EQ(after.calls, 0);
		EXPECT_EQ(live_files, 0);

		// Not a WAV file: the WAV loader passes silently, the next answers.
		ErrorCapture cap;
		EXPECT_EQ(AudioLoader::load_sample(str(dir / "b.txt")), 42);
		EXPECT_EQ(after.calls, 1);
		EXPECT_EQ(cap.count(), 0u);
		EXPECT_EQ(live_files, 0);

		// A given file object is left to its owner.
		CountedFile own;
		// The id is 1 because sample 0 from the first load is still in the store. own must still
		// count as live afterwards: it is a stack object, which the loader may not delete.
		EXPECT_EQ(AudioLoader::load_sample(str(dir / "a.wav"), &own), 1);
		EXPECT_EQ(live_files, 1);
	});
}

TEST_F(AudioLoaderTest, NinthLoaderIsRefused) {
	in_child([&] {
		std::vector<FakeAudioLoader *> loaders;
		for (int i = 0; i < 9; i++) {
			loaders.push_back(new FakeAudioLoader(-1));
		}
		ErrorCapture cap;
		for (int i = 0; i < 8; i++) {
			AudioLoader::add_audio_format_loader(loaders[i]);
		}
		EXPECT_EQ(cap.count(), 0u);
		AudioLoader::add_audio_format_loader(loaders[8]);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' loader_count==MAX_LOADERS ' failed." });
		EXPECT_EQ(cap.reports()[0].file, "fileio/audio_loader.cpp");

		// With -1 from all eight, the search goes on to the end of the registry.
		EXPECT_EQ(AudioLoader::load_sample(str("x")), -1);
		for (int i = 0; i < 8; i++) {
			EXPECT_EQ(loaders[i]->calls, 1) << i;
		}
		EXPECT_EQ(loaders[8]->calls, 0);
		for (FakeAudioLoader *l : loaders) {
			delete l;
		}
	});
}

} // namespace
