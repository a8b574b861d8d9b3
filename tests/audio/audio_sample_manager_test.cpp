#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio_sample_manager.h"
#include "support/error_capture.h"

namespace {

TEST(AudioSampleManagerTest, ConstructorRegistersTheSingleton) {
	EXPECT_EQ(AudioSampleManager::get_singleton(), nullptr);
	{
		AudioSampleManagerMemory store(1000);
		EXPECT_EQ(AudioSampleManager::get_singleton(), &store);
	}
	EXPECT_EQ(AudioSampleManager::get_singleton(), nullptr);
}

TEST(AudioSampleManagerTest, CreateGivesZeroFilledSamples) {
	AudioSampleManagerMemory store(1 << 20);
	ErrorCapture cap;
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM16, true, 1000);
	EXPECT_EQ(id, 0);
	EXPECT_EQ(store.get_memory_used(), 4000);
	EXPECT_EQ(store.get_size(id), 1000);
	EXPECT_TRUE(store.is_stereo(id));
	EXPECT_EQ(store.get_format(id), AUDIO_SAMPLE_FORMAT_PCM16);
	EXPECT_EQ(store.get_c5_freq(id), 1);
	std::vector<unsigned char> data(4000, 0xAA);
	store.retrieve_data(id, data.data());
	EXPECT_EQ(data, std::vector<unsigned char>(4000, 0));

	int mono8 = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 3);
	EXPECT_EQ(mono8, 1);
	EXPECT_EQ(store.get_memory_used(), 4003);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(AudioSampleManagerTest, StoreAndRetrieve) {
	AudioSampleManagerMemory store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, true, 3);
	const unsigned char in[6] = { 1, 2, 3, 4, 5, 250 };
	store.store_data(id, in);
	unsigned char out[6] = {};
	store.retrieve_data(id, out);
	EXPECT_EQ(memcmp(in, out, 6), 0);
}

TEST(AudioSampleManagerTest, CreateRefusals) {
	AudioSampleManagerMemory store(1000);
	ErrorCapture cap;
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 0), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, -5), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_len<=0 ' failed. returned: AUDIO_SAMPLE_INVALID_ID",
									  "Condition ' p_len<=0 ' failed. returned: AUDIO_SAMPLE_INVALID_ID" }));

	// Out of sample memory: -1 without a report, and nothing taken.
	cap.clear();
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM16, false, 501), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(store.get_memory_used(), 0);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM16, false, 500), 0);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(AudioSampleManagerTest, AllSlotsTaken) {
	AudioSampleManagerMemory store(1 << 20);
	for (int i = 0; i < MAX_SAMPLES; i++) {
		ASSERT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1), i);
	}
	ErrorCapture cap;
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.last(), "Condition ' smpid==-1 ' failed. returned: AUDIO_SAMPLE_INVALID_ID");

	// A freed slot is the next one taken.
	store.destroy(5);
	EXPECT_FALSE(store.check(5));
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1), 5);
}

TEST(AudioSampleManagerTest, C5FrequencyLimits) {
	AudioSampleManagerMemory store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 10);
	ErrorCapture cap;
	store.set_c5_freq(id, 44100);
	EXPECT_EQ(store.get_c5_freq(id), 44100);
	store.set_c5_freq(id, 0xFFFFFE);
	EXPECT_EQ(store.get_c5_freq(id), 0xFFFFFE);
	EXPECT_EQ(cap.count(), 0u);

	store.set_c5_freq(id, 0xFFFFFF);
	EXPECT_EQ(cap.last(), "Condition ' p_freq>=0xFFFFFF ' failed.");
	store.set_c5_freq(id, 0);
	EXPECT_EQ(cap.last(), "Condition ' p_freq<=0 ' failed.");
	store.set_c5_freq(id, -3);
	EXPECT_EQ(cap.last(), "Condition ' p_freq<=0 ' failed.");
	EXPECT_EQ(store.get_c5_freq(id), 0xFFFFFE);

	store.set_c5_freq(id + 1, 100);
	EXPECT_EQ(cap.last(), "Condition ' !sd.active ' failed.");
	store.set_c5_freq(256, 100);
	EXPECT_EQ(cap.last(), "Index p_id out of size (MAX_SAMPLES).");
	store.set_c5_freq(-1, 100);
	EXPECT_EQ(cap.last(), "Index p_id out of size (MAX_SAMPLES).");
}

TEST(AudioSampleManagerTest, BadIdsChangeNothing) {
	AudioSampleManagerMemory store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 2);
	unsigned char bytes[2] = { 9, 9 };
	ErrorCapture cap;
	for (int bad : { -1, 256, 1000 }) {
		cap.clear();
		store.store_data(bad, bytes);
		store.destroy(bad);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_id out of size (MAX_SAMPLES).", "Index p_id out of size (MAX_SAMPLES)." })) << bad;
		EXPECT_FALSE(store.check(bad));
	}
	cap.clear();
	store.store_data(id + 1, bytes);
	store.destroy(id + 1);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !sample_data[p_id].active ' failed.", "Condition ' !sample_data[p_id].active ' failed." }));

	store.destroy(id);
	EXPECT_EQ(store.get_memory_used(), 0);
	cap.clear();
	store.destroy(id);
	EXPECT_EQ(cap.last(), "Condition ' !sample_data[p_id].active ' failed.");
	EXPECT_EQ(store.get_size(id), -1);
}

} // namespace
