/*
 * Times the engine's XM playback and loading beside two other libraries, on modules generated at
 * run time. The first call to modules() writes the songs into a temporary directory, and the
 * benchmarks then share those files until the program exits. The peer benchmarks leave their mean
 * times in globals, which the engine's own benchmarks divide into theirs to get the ratio
 * counters. Google Benchmark runs benchmarks in registration order by default, so the peers must
 * stay above the engine's versions in the file. The render and load benchmarks report manual
 * times, which keep setup and teardown out of the result.
 */
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.h>
#include <unistd.h>
#include <xmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_server_sw.h"
#include "audio/audio_stream_xm.h"
#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "support/test_python.h"
#include "types/iapi/iapi_persist.h"

// The XM player against libxmp and libopenmpt, on modules written by the
// project's writer (tools/xm_writer.py):
// - render: 15, 30 and 60 s of a 32-channel module at 44100 Hz through the
//   mixer with no device, against xmp_play_buffer (linear interpolation) and
//   openmpt_module_read_interleaved_stereo (linear interpolation, no volume
//   ramping). x_libxmp and x_libopenmpt are our time over theirs; the target
//   is below 2 against libxmp.
// - worst_tick_us: the longest single player tick of the 32-channel module.
// - jumps: ticks of a module whose pattern jumps back within itself every
//   few rows (Bxx with Dxx), against the same module without the jumps.
// - load: a module with 8 MB of samples, against xmp_load_module.

namespace {

using Clock = std::chrono::steady_clock;

const int RATE = 44100;

struct Modules {
	std::string dir, render, jumps, plain, big;

	// Turns a JSON description into a module by running the Python writer, and returns the
	// module's path. A failed run aborts, so no benchmark starts on a missing module.
	static std::string write(const std::string &p_dir, const std::string &p_name, const std::string &p_json) {
		std::string desc = p_dir + "/" + p_name + ".json";
		// The inner scope closes the stream, which flushes the JSON to disk before the writer
		// process opens it.
		std::string out = p_dir + "/" + p_name + ".xm";
		{
			std::ofstream f(desc);
			f << p_json;
		}
		std::string cmd = test_python() + " '" ENGINE_SOURCE_DIR "/tools/xm_writer.py' '" + desc + "' '" + out + "'";
		if (std::system(cmd.c_str()) != 0) {
			abort();
		}
		return out;
	}

	// Builds the JSON array of instruments, each with one looped 16-bit tone. The loop is as long
	// as the sample, so notes keep sounding and their voices keep costing mixing time. Pan and
	// period vary with the index: instrument 0 gets pan 32 and period 16, instrument 7 gets pan 74
	// and period 23.
	static std::string instruments(int p_count, int p_frames) {
		std::string out = "[";
		for (int i = 0; i < p_count; i++) {
			out += std::string(i ? "," : "") + R"({"samples":[{"bits":16,"loop":1,"loop_length":)" + std::to_string(p_frames) +
					R"(,"volume":48,"pan":)" + std::to_string(32 + 6 * i) + R"(,"tone":{"frames":)" + std::to_string(p_frames) +
					R"(,"period":)" + std::to_string(16 + i) + "}}]}";
		}
		return out + "]";
	}

	// 32 channels, a note on every channel every 4 rows with slides,
	// vibrato and volume-column commands in between.
	static std::string render_song() {
		std::string patterns;
		for (int p = 0; p < 4; p++) {
			std::string cells;
			for (int r = 0; r < 64; r++) {
				for (int c = 0; c < 32; c++) {
					// A cell is row, channel, note, instrument, volume column, effect, parameter.
					// Taking (r + c) % 4 staggers the notes, so a quarter of the channels start
					// one on any given row. In pattern 0, row 1, channel 3 gets note 37 + (21 + 1
					// + 0) % 36 = 59 with instrument 4. The instrument number stays within 1 to 8,
					// matching the eight that are written below.
					std::string pos = std::to_string(r) + "," + std::to_string(c);
					if ((r + c) % 4 == 0) {
						cells += "[" + pos + "," + std::to_string(37 + (c * 7 + r + p) % 36) + "," + std::to_string(1 + c % 8) + ",0,0,0],";
					} else if ((r + c) % 4 == 1) {
						cells += "[" + pos + ",0,0,0,4,68],";
					} else if ((r + c) % 4 == 2) {
						cells += "[" + pos + ",0,0,98,10,2],";
					}
				}
			}
			// Every cell ends with a comma, and JSON allows none after the last one.
			cells.pop_back();
			patterns += std::string(p ? "," : "") + R"({"rows":64,"cells":[)" + cells + "]}";
		}
		return R"({"channels":32,"orders":[0,1,2,3],"patterns":[)" + patterns + R"(],"instruments":)" + instruments(8, 4096) + "}";
	}

	// One pattern of 64 rows; with jumps, its last row jumps back to row 56
	// for ever, so that every 8 rows the pattern is decoded again from its
	// start.
	static std::string jump_song(bool p_jumps) {
		std::string cells;
		for (int r = 0; r < 64; r++) {
			for (int c = 0; c < 8; c++) {
				cells += "[" + std::to_string(r) + "," + std::to_string(c) + "," + std::to_string(40 + (r + c) % 30) + ",1,0,0,0],";
			}
			// Effects 11 and 13 are Bxx and Dxx. They sit on channels 8 and 9, which carry no
			// notes, and both variants declare 10 channels, so the two modules differ in these two
			// cells alone.
			if (p_jumps && r == 63) {
				cells += "[63,8,0,0,0,11,0],[63,9,0,0,0,13,56],";
			}
		}
		cells.pop_back();
		// Speed 1 makes each row last a single tick, so row decoding weighs as much as it can in
		// the tick time.
		return R"({"channels":10,"speed":1,"orders":[0],"patterns":[{"rows":64,"cells":[)" + cells + R"(]}],"instruments":)" +
				instruments(1, 1024) + "}";
	}

	Modules() {
		char tmpl[] = "/tmp/quillmere-bench-xm-XXXXXX";
		// mkdtemp fills in the template in place and returns a pointer to it, so the path is
		// copied into dir before this local array goes away.
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		render = write(dir, "render", render_song());
		jumps = write(dir, "jumps", jump_song(true));
		plain = write(dir, "plain", jump_song(false));
		// 16 instruments of 262144 16-bit frames: 8 MB.
		big = write(dir, "big", R"({"channels":4,"orders":[0],"patterns":[{"rows":1}],"instruments":)" + instruments(16, 262144) + "}");
	}
	~Modules() {
		std::string cmd = "rm -rf '" + dir + "'";
		if (std::system(cmd.c_str()) != 0) {
			fprintf(stderr, "cannot remove %s\n", dir.c_str());
		}
	}
};

// Built on first use and only once, whichever benchmark asks first. The static's destructor
// removes the directory at normal exit.
Modules &modules() {
	static Modules m;
	return m;
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<unsigned char> read_file(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The benchmarks call the mixer and the player from one thread, so locking is reduced to nothing
// and adds no cost to the timings.
class BenchServer : public AudioServerSoftware {
public:
	void lock() override {}
	void unlock() override {}
	explicit BenchServer(int p_memory) :
			AudioServerSoftware(p_memory) {}
};

// The minimum a stream needs around it here. Members are built in declaration order, so persist
// exists before the server's constructor runs; on the way out persist is deleted first, then the
// server is destroyed.
struct Engine {
	IAPI_Persist *persist;
	BenchServer server;
	explicit Engine(int p_memory) :
			persist(memnew(IAPI_Persist)), server(p_memory) {
		FileAccessPosix::set_as_default();
	}
	~Engine() { memdelete(persist); }
};

// The peers' times by seconds rendered.
std::map<int, double> libxmp_render, libopenmpt_render;
// Mean seconds per load, where 0 means not measured, for instance when a filter left that
// benchmark out.
double libxmp_load = 0;

void BM_XM_RenderLibxmp(benchmark::State &state) {
	const int seconds = (int)state.range(0);
	std::vector<unsigned char> bytes = read_file(modules().render);
	std::vector<int16_t> buf(2 * 1024);
	double total = 0;
	for (auto _ : state) {
		xmp_context ctx = xmp_create_context();
		xmp_load_module_from_memory(ctx, bytes.data(), (long)bytes.size());
		auto start = Clock::now();
		xmp_start_player(ctx, RATE, 0);
		// libxmp accepts this setting only once the player has started, so it must follow
		// xmp_start_player.
		xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
		// Rounds up to whole blocks: 15 s is 661500 frames, which takes 646 blocks of 1024, or
		// 661504 frames. The other two render benchmarks use the same loop, so all three do equal
		// work.
		for (int done = 0; done < seconds * RATE; done += 1024) {
			// The size is in bytes: 2048 samples of 2 bytes make 1024 stereo frames. The final 0
			// turns off loop checking, so the song may wrap round.
			xmp_play_buffer(ctx, buf.data(), (int)(buf.size() * 2), 0);
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		xmp_end_player(ctx);
		xmp_release_module(ctx);
		xmp_free_context(ctx);
		state.SetIterationTime(t);
		total += t;
	}
	libxmp_render[seconds] = total / (double)state.iterations();
}
BENCHMARK(BM_XM_RenderLibxmp)->Arg(15)->Arg(30)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XM_RenderLibopenmpt(benchmark::State &state) {
	const int seconds = (int)state.range(0);
	std::vector<unsigned char> bytes = read_file(modules().render);
	std::vector<int16_t> buf(2 * 1024);
	double total = 0;
	for (auto _ : state) {
		openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
				nullptr, nullptr);
		// -1 repeats for ever, so the song cannot end before the requested seconds are rendered.
		openmpt_module_set_repeat_count(mod, -1);
		openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
		openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
		auto start = Clock::now();
		for (int done = 0; done < seconds * RATE; done += 1024) {
			openmpt_module_read_interleaved_stereo(mod, RATE, 1024, buf.data());
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		openmpt_module_destroy(mod);
		state.SetIterationTime(t);
		total += t;
	}
	libopenmpt_render[seconds] = total / (double)state.iterations();
}
BENCHMARK(BM_XM_RenderLibopenmpt)->Arg(15)->Arg(30)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XM_Render(benchmark::State &state) {
	const int seconds = (int)state.range(0);
	Engine engine(4 << 20);
	std::vector<int> buf(2 * 1024);
	String path = String::utf8(modules().render.c_str());
	double total = 0;
	for (auto _ : state) {
		AudioStreamXM *stream = memnew(AudioStreamXM);
		stream->load_song(path);
		auto start = Clock::now();
		// The stream must be playing before the first mix, or the mixer would have no song to
		// render. Loading stays outside the clock, as it does for the peers.
		stream->play();
		for (int done = 0; done < seconds * RATE; done += 1024) {
			engine.server.mix(buf.data(), 1024, RATE);
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		memdelete(stream);
		state.SetIterationTime(t);
		total += t;
	}
	double mine = total / (double)state.iterations();
	// Indexing with [] creates a 0 entry if the peer did not run for this length, and the counter
	// is then left out. As an example, 30 ms here against 20 ms for libxmp gives 1.5.
	if (libxmp_render[seconds] > 0) {
		state.counters["x_libxmp"] = mine / libxmp_render[seconds];
	}
	if (libopenmpt_render[seconds] > 0) {
		state.counters["x_libopenmpt"] = mine / libopenmpt_render[seconds];
	}
}
BENCHMARK(BM_XM_Render)->Arg(15)->Arg(30)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ticks alone, voices set up but not mixed: the longest one.
void BM_XM_WorstTick(benchmark::State &state) {
	Engine engine(4 << 20);
	String path = String::utf8(modules().render.c_str());
	// Kept across iterations, so the result is the maximum over 3 runs of 3000 ticks, not a mean.
	double worst = 0;
	for (auto _ : state) {
		AudioStreamXM *stream = memnew(AudioStreamXM);
		stream->load_song(path);
		stream->play();
		for (int i = 0; i < 3000; i++) {
			auto start = Clock::now();
			// Passing exactly the time left until the next tick makes each call advance the player
			// by one tick.
			stream->mixer_tick_callback(stream->get_time_to_next_tick());
			double t = std::chrono::duration<double>(Clock::now() - start).count();
			worst = std::max(worst, t);
		}
		memdelete(stream);
	}
	state.counters["worst_tick_us"] = worst * 1e6;
}
BENCHMARK(BM_XM_WorstTick)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading and starting happen once, outside the timed loop, and the song plays on from one
// iteration to the next.
void jump_ticks(benchmark::State &state, const std::string &p_file) {
	Engine engine(4 << 20);
	String path = String::utf8(p_file.c_str());
	AudioStreamXM *stream = memnew(AudioStreamXM);
	stream->load_song(path);
	stream->play();
	const int ticks = 20000;
	for (auto _ : state) {
		for (int i = 0; i < ticks; i++) {
			stream->mixer_tick_callback(stream->get_time_to_next_tick());
		}
	}
	memdelete(stream);
	// Counts ticks as items, so the report shows ticks per second and the two variants compare
	// directly.
	state.SetItemsProcessed(state.iterations() * ticks);
}

void BM_XM_TicksWithJumps(benchmark::State &state) {
	jump_ticks(state, modules().jumps);
}
BENCHMARK(BM_XM_TicksWithJumps)->Unit(benchmark::kMillisecond);

void BM_XM_TicksWithoutJumps(benchmark::State &state) {
	jump_ticks(state, modules().plain);
}
BENCHMARK(BM_XM_TicksWithoutJumps)->Unit(benchmark::kMillisecond);

void BM_XM_LoadLibxmp(benchmark::State &state) {
	double total = 0;
	for (auto _ : state) {
		xmp_context ctx = xmp_create_context();
		auto start = Clock::now();
		// Loads by path, so reading the file is part of the time, as it is in load_song below. On
		// failure the early return leaves libxmp_load as it was.
		if (xmp_load_module(ctx, (char *)modules().big.c_str()) != 0) {
			state.SkipWithError("libxmp cannot load the module");
			xmp_free_context(ctx);
			return;
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		xmp_release_module(ctx);
		xmp_free_context(ctx);
		state.SetIterationTime(t);
		total += t;
	}
	libxmp_load = total / (double)state.iterations();
}
BENCHMARK(BM_XM_LoadLibxmp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XM_Load(benchmark::State &state) {
	// 12 << 20 is 12582912, more than the 8388608 bytes of sample data in the big module.
	Engine engine(12 << 20);
	String path = String::utf8(modules().big.c_str());
	AudioStreamXM *stream = memnew(AudioStreamXM);
	double total = 0;
	for (auto _ : state) {
		auto start = Clock::now();
		if (stream->load_song(path) != OK) {
			state.SkipWithError("the module does not load");
			// Leaves the loop instead of returning, so that the stream is still deleted below.
			break;
		}
		double t = std::chrono::duration<double>(Clock::now() - start).count();
		// Runs after the clock is read, so emptying the stream for the next load is not counted.
		stream->clear_song();
		state.SetIterationTime(t);
		total += t;
	}
	memdelete(stream);
	if (libxmp_load > 0) {
		state.counters["x_libxmp"] = total / (double)state.iterations() / libxmp_load;
	}
}
BENCHMARK(BM_XM_Load)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
