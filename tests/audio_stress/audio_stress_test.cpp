// The main thread against the audio thread, as they meet in a running game:
// effect commands and sample changes against mix passes, and Ogg decoding
// against the stream's mixing. Run under ThreadSanitizer as well, which
// checks that every shared field is handed over properly.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample_manager_sw.h"
#include "audio/audio_stream_ogg_vorbis.h"
#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/audio_test_server.h"
#include "support/temp_dir.h"

namespace {

// Reports are only counted: the threads make many on purpose (full ring,
// no free slot).
std::atomic<int> reports{ 0 };
void count_report(const char *, int, const char *) {
	reports.fetch_add(1, std::memory_order_relaxed);
}

class SinkScope {
	PrintErrorFunc saved;

public:
	SinkScope() :
			saved(print_error_func) {
		print_error_func = count_report;
	}
	~SinkScope() { print_error_func = saved; }
};

// The server as the two threads share it. A device's thread asks for a pass
// only every few milliseconds, so the main thread finds the lock free in
// time; the thread here asks again at once, and a mutex owes no one a turn.
// Under a slow checker the main thread then waited minutes for each sample
// it replaced. So a pass lets a thread already waiting for the lock go
// first: the main thread's turn comes whatever the scheduler does.
class StressServer : public AudioTestServer {
	std::atomic<int> waiting{ 0 };

public:
	using AudioTestServer::AudioTestServer;

	void lock() override {
		waiting.fetch_add(1, std::memory_order_acq_rel);
		AudioTestServer::lock();
		waiting.fetch_sub(1, std::memory_order_acq_rel);
	}

	void mix_pass(int *p_buffer, int p_frames) {
		while (waiting.load(std::memory_order_acquire) > 0) {
			std::this_thread::yield();
		}
		mix_locked(p_buffer, p_frames);
	}
};

// The audio thread: mix passes under the lock until told to stop.
class AudioThread {
	StressServer &server;
	std::atomic<bool> quit{ false };
	std::atomic<int> passes{ 0 };
	std::thread thread;

public:
	explicit AudioThread(StressServer &p_server) :
			server(p_server), thread([this] { run(); }) {}
	void run() {
		std::vector<int> buf(2 * 512);
		while (!quit.load(std::memory_order_acquire)) {
			server.mix_pass(buf.data(), 512);
			passes.fetch_add(1, std::memory_order_relaxed);
			std::this_thread::yield();
		}
	}
	int get_passes() const { return passes.load(std::memory_order_relaxed); }
	void stop() {
		quit.store(true, std::memory_order_release);
		if (thread.joinable()) {
			thread.join();
		}
	}
	~AudioThread() { stop(); }
};

int make_sample(AudioSampleManagerSoftware *p_store, int p_frames, AudioSampleLoopType p_loop) {
	std::vector<int16_t> data((size_t)p_frames);
	for (int i = 0; i < p_frames; i++) {
		data[(size_t)i] = (int16_t)((i * 37) % 20000 - 10000);
	}
	int id = p_store->create(AUDIO_SAMPLE_FORMAT_PCM16, false, p_frames);
	if (id < 0) {
		return id;
	}
	p_store->store_data(id, data.data());
	p_store->set_c5_freq(id, 22050 + p_frames % 30000);
	p_store->set_loop_end(id, p_frames);
	p_store->set_loop_begin(id, p_frames / 3);
	p_store->set_loop_type(id, p_loop);
	return id;
}

TEST(AudioStress, EffectsAgainstTheMixingThread) {
	SinkScope sink;
	StressServer server(1 << 22);
	AudioSampleManagerSoftware *store = server.get_sample_manager();
	std::vector<int> samples;
	for (int i = 0; i < 8; i++) {
		samples.push_back(make_sample(store, 500 + 300 * i, (AudioSampleLoopType)(i % 3)));
	}
	AudioThread audio(server);

	const int COMMANDS = 1000000;
	std::vector<int> live;
	int played = 0;
	uint32_t seed = 7;
	AudioServer::FxParams params;
	for (int n = 0; n < COMMANDS; n++) {
		seed = seed * 1664525u + 1013904223u;
		uint32_t r = seed >> 8;
		switch (r % 8) {
			case 0:
			case 1:
			case 2: {
				int id = server.play_fx(samples[r % samples.size()], &params);
				if (id >= 0) {
					played++;
					live.push_back(id);
				}
			} break;
			case 3:
			case 4:
				if (!live.empty()) {
					params.volume = (float)(r % 100) / 80.0f;
					params.pan = (float)(r % 7) / 6.0f;
					params.rate_shift = 0.5f + (float)(r % 5) / 2.0f;
					server.change_fx(live[r % live.size()], &params);
				}
				break;
			case 5:
				if (!live.empty()) {
					size_t k = r % live.size();
					server.stop_fx(live[k]);
					live.erase(live.begin() + (long)k);
				}
				break;
			case 6:
				if (!live.empty()) {
					AudioServer::FxParams out;
					int id = live[r % live.size()];
					if (server.is_fx_active(id)) {
						server.get_fx_params(id, &out);
					}
				}
				break;
			default:
				// Replace a sample now and then: the new block may move the
				// others while the audio thread would read them.
				if (r % 512 == 7) {
					size_t k = r % samples.size();
					server.lock();
					store->destroy(samples[k]);
					samples[k] = make_sample(store, 400 + (int)(r % 3000), (AudioSampleLoopType)(r % 3));
					server.unlock();
					ASSERT_GE(samples[k], 0);
				}
				break;
		}
		if (live.size() > 64) {
			live.erase(live.begin(), live.begin() + 32);
		}
		// Let the audio thread in, as a frame's worth of other work would.
		if (n % 256 == 0) {
			std::this_thread::yield();
		}
	}
	audio.stop();
	EXPECT_GT(played, 1000);
	EXPECT_GT(audio.get_passes(), 0);
	// The ring drains completely once the audio thread runs alone.
	std::vector<int> buf(2 * 256);
	server.mix_locked(buf.data(), 256);
	int id = server.play_fx(samples[0]);
	EXPECT_GE(id, 0);
	EXPECT_TRUE(server.is_fx_active(id));
}

TEST(AudioStress, OggPollAgainstMixing) {
	SinkScope sink;
	FileAccess *(*saved_file)() = FileAccess::create_func;
	PathTranslateFunc saved_translate = path_translate_func;
	path_translate_func = nullptr;
	FileAccessPosix::set_as_default();
	TempDir dir;
	std::string wav = dir / "noise.wav";
	std::string ogg = dir / "noise.ogg";
	ASSERT_EQ(std::system(("sox -q -n -r 44100 -b 16 -c 2 -e signed-integer '" + wav + "' synth 0.5 pinknoise vol 0.3 && oggenc -Q -q 2 -o '" + ogg +
								  "' '" + wav + "'")
								  .c_str()),
			0);

	{
		StressServer server(1 << 20);
		AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
		stream->set("file", String::utf8(ogg.c_str()));
		stream->play();
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
		AudioThread audio(server);
		// Mostly decoding as frames come; now and then a pause, or a stop
		// and a fresh start (which loads under the lock).
		for (int i = 0; i < 20000 && stream->get_repeats() < 10; i++) {
			stream->poll(0.0f);
			if (i % 997 == 500) {
				stream->pause();
				stream->play();
			}
			if (i % 3001 == 1500) {
				stream->stop();
				stream->play();
			}
			std::this_thread::yield();
		}
		EXPECT_EQ(stream->get_status(), AudioStream::PLAY);
		audio.stop();
		EXPECT_GT(audio.get_passes(), 0);
		memdelete(stream);
	}
	FileAccess::create_func = saved_file;
	path_translate_func = saved_translate;
}

} // namespace
