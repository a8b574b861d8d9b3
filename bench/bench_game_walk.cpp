#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The sample game, run as it ships (the optimised executable on a copy of
// the built data directory) with bench/game/walk.lua as its main script:
// the time from starting the program to the game's "ready" line (its first
// frame drawn), and the mean and 99th-percentile frame times over a 10 s
// scripted walk, taken from the moments the game prints a line after each
// frame. The peer is the same executable with the level left empty (the
// same window, GUI, character and music), so the level's own cost shows as
// the ratio. Run under a display (xvfb-run with llvmpipe in practice); the
// game's data must be built first (the game_content target).

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
	bool ok = false;
	double startup_ms = 0;
	double mean_ms = 0;
	double p99_ms = 0;
	size_t frames = 0;
	size_t cells = 0; // the cells the character entered: the walk moved
};

// A temporary copy of the game's data directory with the walk as main.lua.
fs::path make_data_dir() {
	char tmpl[] = "/tmp/bench_game_walk.XXXXXX";
	if (!mkdtemp(tmpl)) {
		return {};
	}
	fs::path dir = fs::path(tmpl) / "game";
	std::error_code ec;
	fs::copy(GAME_DATA_DIR, dir, fs::copy_options::recursive, ec);
	if (ec || !fs::exists(dir / "sqlite.db")) {
		fprintf(stderr, "bench_game_walk: %s has no object database (build the game_content target)\n", GAME_DATA_DIR);
		fs::remove_all(tmpl);
		return {};
	}
	fs::copy_file(WALK_SCRIPT, dir / "main.lua", fs::copy_options::overwrite_existing, ec);
	if (ec) {
		fs::remove_all(tmpl);
		return {};
	}
	return dir;
}

Run play(bool p_empty) {
	Run run;
	fs::path dir = make_data_dir();
	if (dir.empty()) {
		return run;
	}
	int out[2];
	if (pipe(out) != 0) {
		fs::remove_all(dir.parent_path());
		return run;
	}
	Clock::time_point start = Clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		setenv("SDL_AUDIODRIVER", "dummy", 0);
		std::string data = dir.string();
		if (p_empty) {
			execl(GAME_EXECUTABLE, GAME_EXECUTABLE, data.c_str(), "--empty", (char *)nullptr);
		} else {
			execl(GAME_EXECUTABLE, GAME_EXECUTABLE, data.c_str(), (char *)nullptr);
		}
		_exit(127);
	}
	close(out[1]);
	FILE *f = fdopen(out[0], "r");
	std::vector<Clock::time_point> frames;
	bool ready = false;
	std::string said; // the game's other lines, shown when it fails
	char *line = nullptr;
	size_t cap = 0;
	while (f && getline(&line, &cap, f) > 0) {
		Clock::time_point now = Clock::now();
		std::string l(line);
		if (!ready && l == "ready\n") {
			ready = true;
			run.startup_ms = std::chrono::duration<double, std::milli>(now - start).count();
		} else if (l == "frame\n") {
			frames.push_back(now);
		} else if (l.compare(0, 5, "cell ") == 0) {
			run.cells++;
		} else if (said.size() < 4000) {
			said += l;
		}
	}
	free(line);
	if (f) {
		fclose(f);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	fs::remove_all(dir.parent_path());
	if (!ready || frames.size() < 3 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "bench_game_walk: the game did not finish its walk (status %d, %zu frames); it said:\n%s", status, frames.size(), said.c_str());
		return run;
	}
	std::vector<double> ms;
	for (size_t i = 1; i < frames.size(); i++) {
		ms.push_back(std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count());
	}
	double sum = 0;
	for (double m : ms) {
		sum += m;
	}
	run.mean_ms = sum / ms.size();
	std::sort(ms.begin(), ms.end());
	run.p99_ms = ms[std::min(ms.size() - 1, (size_t)(0.99 * ms.size()))];
	run.frames = frames.size();
	run.ok = true;
	return run;
}

// The empty scene's runs so far: the level's runs are compared with their
// mean.
Run empty_sum;
int empty_runs = 0;

void report(benchmark::State &state, const Run &p_run) {
	state.counters["startup_ms"] = p_run.startup_ms;
	state.counters["frame_mean_ms"] = p_run.mean_ms;
	state.counters["frame_p99_ms"] = p_run.p99_ms;
	state.counters["frames"] = (double)p_run.frames;
	state.counters["cells"] = (double)p_run.cells;
}

// Arg 0: the empty scene (run first); 1: the sample level, with its ratios
// to the mean of the empty scene's runs in the same process. About 11 s a
// run.
void BM_GameWalk(benchmark::State &state) {
	bool level = state.range(0) != 0;
	Run run;
	int retries = 0;
	for (auto _ : state) {
		// A run that dies at start-up now and then on a busy machine (its
		// display shared with others) is tried again, and counted.
		run = play(!level);
		while (!run.ok && retries < 2) {
			retries++;
			run = play(!level);
		}
		if (!run.ok) {
			state.SkipWithError("the game did not run");
			return;
		}
		state.SetIterationTime(run.mean_ms / 1000.0);
	}
	report(state, run);
	state.counters["retries"] = retries;
	if (!level) {
		empty_sum.startup_ms += run.startup_ms;
		empty_sum.mean_ms += run.mean_ms;
		empty_sum.p99_ms += run.p99_ms;
		empty_runs++;
		state.SetLabel("empty scene");
	} else {
		state.SetLabel("sample level");
		if (empty_runs > 0) {
			state.counters["startup_x_empty"] = run.startup_ms * empty_runs / empty_sum.startup_ms;
			state.counters["mean_x_empty"] = run.mean_ms * empty_runs / empty_sum.mean_ms;
			state.counters["p99_x_empty"] = run.p99_ms * empty_runs / empty_sum.p99_ms;
		}
	}
}

} // namespace

BENCHMARK(BM_GameWalk)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
