// The peer of the mixer benchmark, a program of its own: SDL_mixer 1.2
// mixing 64 looping channels of the benchmark's samples through SDL's audio
// path (the disk driver writing as fast as it can). Prints the seconds of
// wall time that p_seconds of audio took.
//
// usage: sdl_mixer_peer <mono|stereo> <seconds of audio>

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio_bench_samples.h"

namespace {

std::atomic<long long> frames_mixed{ 0 };

void count_frames(void *, Uint8 *, int p_len) {
	frames_mixed.fetch_add(p_len / 4, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 3) {
		std::fprintf(stderr, "usage: sdl_mixer_peer <mono|stereo> <seconds>\n");
		return 2;
	}
	bool stereo = std::strcmp(argv[1], "stereo") == 0;
	double seconds = std::atof(argv[2]);
	setenv("SDL_AUDIODRIVER", "disk", 1);
	setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
	setenv("SDL_DISKAUDIODELAY", "0", 1);
	if (SDL_Init(SDL_INIT_AUDIO) < 0 || Mix_OpenAudio(audio_bench::RATE, AUDIO_S16LSB, 2, 1024) < 0) {
		std::fprintf(stderr, "cannot open audio\n");
		return 1;
	}
	Mix_AllocateChannels(audio_bench::VOICES);
	std::vector<Mix_Chunk *> chunks;
	SDL_LockAudio();
	for (int i = 0; i < audio_bench::VOICES; i++) {
		std::vector<uint8_t> wav = audio_bench::wav_bytes(audio_bench::sample_data(i, stereo), stereo);
		Mix_Chunk *c = Mix_LoadWAV_RW(SDL_RWFromMem(wav.data(), (int)wav.size()), 1);
		if (!c) {
			std::fprintf(stderr, "cannot load a chunk\n");
			return 1;
		}
		chunks.push_back(c);
		Mix_PlayChannel(i, c, -1);
		Mix_Volume(i, 100);
	}
	Mix_SetPostMix(count_frames, nullptr);
	frames_mixed.store(0);
	auto start = std::chrono::steady_clock::now();
	SDL_UnlockAudio();
	long long target = (long long)(seconds * audio_bench::RATE);
	while (frames_mixed.load(std::memory_order_relaxed) < target) {
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	double per_second = elapsed * audio_bench::RATE / (double)frames_mixed.load();
	Mix_CloseAudio();
	for (Mix_Chunk *c : chunks) {
		Mix_FreeChunk(c);
	}
	std::printf("%.9f\n", per_second);
	return 0;
}
