#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample_manager_sw.h"
#include "audio_bench_samples.h"
#include "drivers/sdl/audio_server_sdl.h"

// 64 voices mixing at 44.1 kHz, as a share of one core: the time that one
// second of audio takes, in per cent of a second (core_%).
//
// BM_MixerDirect mixes straight through AudioMixerSoftware: 16-bit mono and
// stereo, forward and ping-pong loops, a non-unit rate (30011 Hz), volume
// ramps on every chunk or none.
//
// BM_SDLMixerPeer and BM_ServerSDLDisk compare with SDL_mixer 1.2 playing 64
// looping channels of the same samples through the same SDL path (the disk
// driver writing to /dev/null without delay, so that the audio thread mixes
// as fast as it can). SDL_mixer runs as a program of its own (see
// CMakeLists.txt); x_peer is this mixer's time over SDL_mixer's. SDL_mixer
// does not interpolate or ramp.

namespace {

using namespace audio_bench;

struct Variant {
	const char *name;
	bool stereo;
	AudioSampleLoopType loop;
	unsigned int speed;
	bool ramps;
};

const Variant variants[] = {
	{ "mono", false, AUDIO_SAMPLE_LOOP_FORWARD, RATE, false },
	{ "stereo", true, AUDIO_SAMPLE_LOOP_FORWARD, RATE, false },
	{ "mono_pingpong", false, AUDIO_SAMPLE_LOOP_PING_PONG, RATE, false },
	{ "mono_rate30011", false, AUDIO_SAMPLE_LOOP_FORWARD, 30011, false },
	{ "mono_ramps", false, AUDIO_SAMPLE_LOOP_FORWARD, RATE, true },
	{ "stereo_pingpong_rate_ramps", true, AUDIO_SAMPLE_LOOP_PING_PONG, 30011, true },
};

// Changes every voice's volume before each chunk, so that every chunk ramps.
struct Ramper : public SignalTarget {
	AudioMixerSoftware *mixer = nullptr;
	std::vector<int> voices;
	int turn = 0;
	void tick(unsigned int) {
		turn++;
		for (size_t i = 0; i < voices.size(); i++) {
			mixer->voice_set_volume(voices[i], (unsigned char)((turn & 1) ? 200 : 120));
		}
	}
};

void start_voices(AudioSampleManagerSoftware *p_store, AudioMixerSoftware *p_mixer, const Variant &p_variant, std::vector<int> *r_voices) {
	for (int i = 0; i < VOICES; i++) {
		std::vector<int16_t> data = sample_data(i, p_variant.stereo);
		int frames = (int)data.size() / (p_variant.stereo ? 2 : 1);
		int id = p_store->create(AUDIO_SAMPLE_FORMAT_PCM16, p_variant.stereo, frames);
		p_store->store_data(id, data.data());
		p_store->set_c5_freq(id, RATE);
		p_store->set_loop_end(id, frames);
		p_store->set_loop_begin(id, frames / 4);
		p_store->set_loop_type(id, p_variant.loop);
		int v = p_mixer->voice_alloc(id, 0);
		p_mixer->voice_set_speed(v, p_variant.speed);
		p_mixer->voice_set_volume(v, 120);
		p_mixer->voice_set_pan(v, (unsigned char)(i * 4), 128);
		r_voices->push_back(v);
	}
}

void BM_MixerDirect(benchmark::State &state) {
	const Variant &variant = variants[state.range(0)];
	state.SetLabel(variant.name);
	AudioSampleManagerSoftware store(64 << 20);
	AudioMixerSoftware mixer;
	Ramper ramper;
	ramper.mixer = &mixer;
	start_voices(&store, &mixer, variant, &ramper.voices);
	if (variant.ramps) {
		mixer.tick_signal.connect(&ramper, &Ramper::tick);
	}
	std::vector<int> buf(2 * 1024);
	double total = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int done = 0; done < RATE; done += 1024) {
			mixer.mix(buf.data(), 1024);
		}
		double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		state.SetIterationTime(t);
		total += t;
		benchmark::DoNotOptimize(buf.data());
	}
	state.counters["core_%"] = 100.0 * total / (double)state.iterations();
}
BENCHMARK(BM_MixerDirect)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

double peer_seconds[2] = { 0, 0 };

void BM_SDLMixerPeer(benchmark::State &state) {
#ifdef SDL_MIXER_PEER
	bool stereo = state.range(0) == 1;
	state.SetLabel(stereo ? "stereo" : "mono");
	double total = 0;
	for (auto _ : state) {
		std::string cmd = std::string(SDL_MIXER_PEER) + (stereo ? " stereo" : " mono") + " 20";
		FILE *p = popen(cmd.c_str(), "r");
		double t = 0;
		if (!p || std::fscanf(p, "%lf", &t) != 1) {
			state.SkipWithError("the SDL_mixer peer failed");
			if (p) {
				pclose(p);
			}
			return;
		}
		pclose(p);
		state.SetIterationTime(t);
		total += t;
	}
	peer_seconds[stereo ? 1 : 0] = total / (double)state.iterations();
	state.counters["core_%"] = 100.0 * peer_seconds[stereo ? 1 : 0];
#else
	state.SkipWithError("built without SDL_mixer");
#endif
}
BENCHMARK(BM_SDLMixerPeer)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

struct FrameCounter : public SignalTarget {
	std::atomic<long long> frames{ 0 };
	void mix(int *, int p_frames) { frames.fetch_add(p_frames, std::memory_order_relaxed); }
};

void BM_ServerSDLDisk(benchmark::State &state) {
	bool stereo = state.range(0) == 1;
	state.SetLabel(stereo ? "stereo" : "mono");
	setenv("SDL_AUDIODRIVER", "disk", 1);
	setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
	setenv("SDL_DISKAUDIODELAY", "0", 1);
	double total = 0;
	for (auto _ : state) {
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		AudioServer_SDL *server = new AudioServer_SDL(64 << 20);
		FrameCounter counter;
		std::vector<int> voices;
		server->lock();
		Variant variant = variants[stereo ? 1 : 0];
		start_voices(server->get_sample_manager(), server->get_mixer_software(), variant, &voices);
		server->request_output_stream(Method2<int *, int>(&counter, &FrameCounter::mix));
		counter.frames.store(0);
		auto start = std::chrono::steady_clock::now();
		server->unlock();
		const long long target = 20LL * RATE;
		while (counter.frames.load(std::memory_order_relaxed) < target) {
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		double t = elapsed * RATE / (double)counter.frames.load();
		delete server;
		state.SetIterationTime(t);
		total += t;
	}
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	double mine = total / (double)state.iterations();
	state.counters["core_%"] = 100.0 * mine;
	if (peer_seconds[stereo ? 1 : 0] > 0) {
		state.counters["x_peer"] = mine / peer_seconds[stereo ? 1 : 0];
	}
}
BENCHMARK(BM_ServerSDLDisk)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
