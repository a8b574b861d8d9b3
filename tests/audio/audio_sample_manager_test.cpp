/*
 * Tests the software sample store: slots with small integer ids whose data lives in one pool of a
 * fixed byte size. All but the last test build a store of their own, create samples in it and read
 * the state back through the getters. Refused calls are checked by the exact text that
 * ErrorCapture collects, so the wording and order of the error messages are part of what is
 * tested. The last test goes through an audio server instead, to count how often the store takes
 * the lock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/audio_sample_manager_sw.h"
#include "support/audio_test_server.h"
#include "support/error_capture.h"

namespace {

TEST(AudioSampleManagerTest, ConstructorRegistersTheSingleton) {
	// Holds only if no store from an earlier test is still alive, as the singleton is global to
	// the process.
	EXPECT_EQ(AudioSampleManager::get_singleton(), nullptr);
	{
		AudioSampleManagerSoftware store(1000);
		EXPECT_EQ(AudioSampleManager::get_singleton(), &store);
		EXPECT_EQ(AudioSampleManagerSoftware::get_singleton(), &store);
		{
			// Stores nest: the newest one becomes current, and its destructor hands the place back
			// to the one before.
			AudioSampleManagerSoftware inner(1000);
			EXPECT_EQ(AudioSampleManagerSoftware::get_singleton(), &inner);
		}
		// The older store is current again, not a destroyed one.
		EXPECT_EQ(AudioSampleManagerSoftware::get_singleton(), &store);
	}
	EXPECT_EQ(AudioSampleManager::get_singleton(), nullptr);
	EXPECT_EQ(AudioSampleManagerSoftware::get_singleton(), nullptr);
}

TEST(AudioSampleManagerTest, BlocksHoldGuardsAroundTheData) {
	AudioSampleManagerSoftware store(1 << 20);
	ErrorCapture cap;
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM16, true, 1000);
	EXPECT_EQ(id, 0);
	// 1000 stereo frames of 16 bits take 1000 x 2 x 2 = 4000 bytes, plus 4 guard bytes on each
	// side: 4008.
	EXPECT_EQ(store.get_free_mem(), (1 << 20) - 4008);
	EXPECT_EQ(store.get_size(id), 1000);
	EXPECT_TRUE(store.is_stereo(id));
	EXPECT_EQ(store.get_format(id), AUDIO_SAMPLE_FORMAT_PCM16);
	EXPECT_EQ(store.get_c5_freq(id), 1);
	EXPECT_EQ((uintptr_t)store.get_data_ptr(id) % 4, 0u);

	// Silent before any data is stored.
	std::vector<unsigned char> data(4000, 0xAA);
	// The buffer starts as 0xAA, so zeros in it can only have come from the store.
	store.retrieve_data(id, data.data());
	EXPECT_EQ(data, std::vector<unsigned char>(4000, 0));

	// The guards stay zero around stored data.
	std::vector<unsigned char> in(4000, 0xFF);
	// All bits set, so that a write running over either end would show up in the zero guards.
	store.store_data(id, in.data());
	const unsigned char *p = (const unsigned char *)store.get_data_ptr(id);
	// Checks p[-4] to p[-1] before the data and p[4000] to p[4003] after it.
	for (int i = 1; i <= 4; i++) {
		EXPECT_EQ(p[-i], 0) << i;
		EXPECT_EQ(p[4000 + i - 1], 0) << i;
	}
	store.retrieve_data(id, data.data());
	EXPECT_EQ(data, in);

	// The size is given and returned in frames, not bytes, and an odd byte count is accepted.
	int mono8 = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 3);
	EXPECT_EQ(mono8, 1);
	EXPECT_EQ(store.get_size(mono8), 3);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(AudioSampleManagerTest, CreateRefusals) {
	AudioSampleManagerSoftware store(1000);
	ErrorCapture cap;
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 0), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, -5), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_len<=0 ' failed. returned: AUDIO_SAMPLE_INVALID_ID",
									  "Condition ' p_len<=0 ' failed. returned: AUDIO_SAMPLE_INVALID_ID" }));

	// Out of sample memory: the pool says why; the slot stays free.
	cap.clear();
	// 497 frames x 2 bytes + 8 guard bytes = 1002, just over the pool of 1000. The 496 frames
	// below need exactly 1000 and leave nothing free.
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM16, false, 497), AUDIO_SAMPLE_INVALID_ID);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_size>free_mem ' failed. returned: POOL_ALLOCATOR_INVALID_ID" });
	EXPECT_FALSE(store.check(0));
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM16, false, 496), 0);
	EXPECT_EQ(store.get_free_mem(), 0);
}

TEST(AudioSampleManagerTest, AllSlotsTaken) {
	AudioSampleManagerSoftware store(1 << 20);
	// Ids are handed out from 0 upward. One-byte samples keep the pool nearly empty, so the slots
	// run out and not the memory.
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

TEST(AudioSampleManagerTest, LoopPointsCorrectEachOther) {
	AudioSampleManagerSoftware store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 100);
	ErrorCapture cap;
	EXPECT_EQ(store.get_loop_begin(id), 0);
	EXPECT_EQ(store.get_loop_end(id), 0);

	// The end is exclusive and is held between 1 and the sample's length, so 0 becomes 1 and the
	// loop keeps at least one frame.
	store.set_loop_end(id, 0);
	EXPECT_EQ(store.get_loop_end(id), 1);
	EXPECT_EQ(store.get_loop_begin(id), 0);

	store.set_loop_end(id, 50);
	// The begin is held to the last frame, 99 of 100. That passes the end at 50, which is pushed
	// up to begin + 1 = 100.
	store.set_loop_begin(id, 500);
	EXPECT_EQ(store.get_loop_begin(id), 99);
	EXPECT_EQ(store.get_loop_end(id), 100);

	store.set_loop_begin(id, -4);
	EXPECT_EQ(store.get_loop_begin(id), 0);
	store.set_loop_begin(id, 30);
	// The other direction: an end of 10 lies before the begin at 30, so the begin is pulled down
	// to 9.
	store.set_loop_end(id, 10);
	EXPECT_EQ(store.get_loop_end(id), 10);
	EXPECT_EQ(store.get_loop_begin(id), 9);
	store.set_loop_end(id, 1000);
	EXPECT_EQ(store.get_loop_end(id), 100);

	store.set_loop_type(id, AUDIO_SAMPLE_LOOP_PING_PONG);
	EXPECT_EQ(store.get_loop_type(id), AUDIO_SAMPLE_LOOP_PING_PONG);
	EXPECT_EQ(cap.count(), 0u);

	// A new sample in a used slot starts its loop at 0, with no loop, and
	// keeps the loop end and c5 rate of the one before.
	store.set_loop_end(id, 300);
	// The 300 above was cut to the length of 100, so 80 is set as a plain valid end before the
	// slot is reused.
	store.set_loop_end(id, 80);
	store.set_c5_freq(id, 22050);
	store.destroy(id);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 1000), id);
	// Only a sample longer than 300 frames accepts this end. The next one has 10 frames and still
	// reports 300, because create does not fit an old end to the new length. Code that plays a
	// loop has to limit the end itself.
	store.set_loop_end(id, 300);
	store.destroy(id);
	EXPECT_EQ(store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 10), id);
	EXPECT_EQ(store.get_loop_end(id), 300);
	EXPECT_EQ(store.get_loop_begin(id), 0);
	EXPECT_EQ(store.get_loop_type(id), AUDIO_SAMPLE_LOOP_NONE);
	EXPECT_EQ(store.get_c5_freq(id), 22050);
}

TEST(AudioSampleManagerTest, C5FrequencyLimits) {
	AudioSampleManagerSoftware store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 10);
	ErrorCapture cap;
	store.set_c5_freq(id, 44100);
	EXPECT_EQ(store.get_c5_freq(id), 44100);
	// 0xFFFFFE is the highest rate accepted, as the check refuses 0xFFFFFF and above.
	store.set_c5_freq(id, 0xFFFFFE);
	EXPECT_EQ(store.get_c5_freq(id), 0xFFFFFE);
	EXPECT_EQ(cap.count(), 0u);

	store.set_c5_freq(id, 0xFFFFFF);
	EXPECT_EQ(cap.last(), "Condition ' p_freq>=0xFFFFFF ' failed.");
	store.set_c5_freq(id, 0);
	EXPECT_EQ(cap.last(), "Condition ' p_freq<=0 ' failed.");
	store.set_c5_freq(id, -3);
	EXPECT_EQ(cap.last(), "Condition ' p_freq<=0 ' failed.");
	// None of the three refused values replaced the last good rate.
	EXPECT_EQ(store.get_c5_freq(id), 0xFFFFFE);

	// Two separate checks: an id within range but with no sample fails on the active flag, while
	// 256 and -1 fail on the index before a slot is looked at.
	store.set_c5_freq(id + 1, 100);
	EXPECT_EQ(cap.last(), "Condition ' !sd.active ' failed.");
	store.set_c5_freq(256, 100);
	EXPECT_EQ(cap.last(), "Index p_id out of size (MAX_SAMPLES).");
	store.set_c5_freq(-1, 100);
	EXPECT_EQ(cap.last(), "Index p_id out of size (MAX_SAMPLES).");
}

TEST(AudioSampleManagerTest, BadIdsChangeNothing) {
	AudioSampleManagerSoftware store(1 << 20);
	int id = store.create(AUDIO_SAMPLE_FORMAT_PCM8, false, 2);
	unsigned char bytes[2] = { 9, 9 };
	ErrorCapture cap;
	// 256 is the first index past the table, the edge where an off-by-one in the check would show.
	for (int bad : { -1, 256, 1000 }) {
		cap.clear();
		store.store_data(bad, bytes);
		store.destroy(bad);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_id out of size (MAX_SAMPLES).", "Index p_id out of size (MAX_SAMPLES)." })) << bad;
		// Asking check about a bad id gives false, which makes it the way to probe an id of
		// unknown state.
		EXPECT_FALSE(store.check(bad));
	}
	cap.clear();
	store.store_data(id + 1, bytes);
	store.destroy(id + 1);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !sample_data[p_id].active ' failed.", "Condition ' !sample_data[p_id].active ' failed." }));

	// Getters of a free slot, each with its own failure value.
	cap.clear();
	EXPECT_EQ(store.get_loop_end(id + 1), -1);
	EXPECT_EQ(store.get_loop_type(id + 1), AUDIO_SAMPLE_LOOP_NONE);
	EXPECT_EQ(store.get_format(id + 1), AUDIO_SAMPLE_FORMAT_PCM8);
	EXPECT_FALSE(store.is_stereo(id + 1));
	EXPECT_EQ(store.get_data_ptr(id + 1), nullptr);
	// Messages come in the order of the calls above. The last one ends in __null because that is
	// what NULL expands to in GCC and Clang, and the macro prints the expanded text.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !sd.active ' failed. returned: -1",
									  "Condition ' !sd.active ' failed. returned: AUDIO_SAMPLE_LOOP_NONE",
									  "Condition ' !sd.active ' failed. returned: AUDIO_SAMPLE_FORMAT_PCM8",
									  "Condition ' !sd.active ' failed. returned: false",
									  "Condition ' !sample_data[p_id].active ' failed. returned: __null" }));

	store.destroy(id);
	// The whole pool is free again, so destroy returns the guard bytes along with the data.
	EXPECT_EQ(store.get_free_mem(), 1 << 20);
	cap.clear();
	// A second destroy is refused by the active flag and does not free the block twice.
	store.destroy(id);
	EXPECT_EQ(cap.last(), "Condition ' !sample_data[p_id].active ' failed.");
	EXPECT_EQ(store.get_size(id), -1);
}

// Every writer runs under the audio lock, taken again when the caller holds
// it already.
TEST(AudioSampleManagerTest, WritersTakeTheAudioLock) {
	AudioTestServer server;
	AudioSampleManagerSoftware *store = server.get_sample_manager();
	unsigned char bytes[20] = {};
	// The test holds the lock itself from here on, so each lock taken by the store is a nested
	// one.
	server.lock();
	int before = server.lock_calls;
	int id = store->create(AUDIO_SAMPLE_FORMAT_PCM8, false, 20);
	EXPECT_EQ(server.lock_calls, before + 1);
	using Write = std::function<void()>;
	// The order matters: destroy comes last, because the calls before it need a live sample. The
	// lambdas capture by reference and run only in the loop below.
	const Write writers[] = {
		[&] { store->store_data(id, bytes); },
		[&] { store->retrieve_data(id, bytes); },
		[&] { store->set_c5_freq(id, 8000); },
		[&] { store->set_loop_type(id, AUDIO_SAMPLE_LOOP_FORWARD); },
		[&] { store->set_loop_begin(id, 2); },
		[&] { store->set_loop_end(id, 10); },
		[&] { store->destroy(id); },
	};
	for (const Write &w : writers) {
		before = server.lock_calls;
		w();
		// At least one, not exactly one: a writer may lock more than once on its way.
		EXPECT_GE(server.lock_calls, before + 1);
	}
	// Depth 2 is the test's own lock plus one from the store. Back at 1 afterwards, every nested
	// lock has been matched by an unlock.
	EXPECT_GE(server.max_depth, 2);
	EXPECT_EQ(server.depth, 1);
	server.unlock();
	EXPECT_EQ(server.depth, 0);
}

} // namespace
