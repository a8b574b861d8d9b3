#ifndef TESTS_SUPPORT_AUDIO_TEST_SERVER_H
#define TESTS_SUPPORT_AUDIO_TEST_SERVER_H

#include <mutex>

#include "audio/audio_server_sw.h"

// The software audio server without a device: its lock is a recursive mutex
// that counts how deep it is held, and tests run mix passes themselves.
class AudioTestServer : public AudioServerSoftware {
	std::recursive_mutex mutex;

public:
	int depth = 0;
	int max_depth = 0;
	int lock_calls = 0;

	void lock() override {
		mutex.lock();
		depth++;
		lock_calls++;
		if (depth > max_depth) {
			max_depth = depth;
		}
	}
	void unlock() override {
		depth--;
		mutex.unlock();
	}

	// Where the next effect's check comes from.
	void set_fx_check_counter(int p_counter) { fx_check_counter = p_counter; }

	// A mix pass under the lock, as an output driver runs it.
	void mix_locked(int *p_buffer, int p_frames, int p_rate = 44100) {
		lock();
		mix(p_buffer, p_frames, p_rate);
		unlock();
	}

	explicit AudioTestServer(int p_memory = 1 << 20) :
			AudioServerSoftware(p_memory) {}
};

#endif
