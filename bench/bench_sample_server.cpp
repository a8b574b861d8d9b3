// The sample level server (tools/level_server.py) under the game's client:
// one upload of a level with its name and description and one listing
// request, each polled to STATUS_READY as the game does once a frame (here
// as fast as it answers), against Python's urllib making the same POST and
// GET to the same server in the same run (target: within 2x). The peer runs
// as a process of its own and reports its mean round trip.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "game3/map.h"
#include "game3/map_server.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

using namespace Quillmere;

namespace {

const char *USER = "bench";
const char *PASSWORD = "secret";

struct Env {
	IAPI_Persist *persist = nullptr;
	IRef<GlobalVars> settings;
	pid_t server = -1;
	int port = 0;
	std::string dir;
	std::string source;

	Env() {
		Mutex_SDL::set_as_default();
		TcpClientPosix::set_as_default();
		persist = new IAPI_Persist;
		memnew(TimePosix);
		Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
		Thread::create_func = nullptr;
		memnew(Resolver);
		Thread::create_func = saved;
		// The source tree is built in; the environment may point elsewhere.
		const char *root = getenv("ENGINE_SOURCE_DIR");
		source = root ? root : ENGINE_SOURCE_DIR;
		dir = (std::filesystem::temp_directory_path() / ("quillmere-sample-bench-" + std::to_string(getpid()))).string();
		std::filesystem::create_directories(dir + "/storage");
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("http_base_path", Variant(String("")));
		start_server();
	}

	// The server names its address on its first output line.
	void start_server() {
		std::string log = dir + "/server.log";
		server = fork();
		if (server == 0) {
			int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(out, 2);
			std::string script = source + "/tools/level_server.py";
			std::string storage = dir + "/storage";
			execlp("python3", "python3", script.c_str(), "--port", "0", "--storage", storage.c_str(), (char *)nullptr);
			_exit(127);
		}
		const std::string address = "127.0.0.1:";
		for (int i = 0; i < 1000 && port == 0; i++) {
			std::ifstream in(log);
			std::stringstream text;
			text << in.rdbuf();
			std::string s = text.str();
			size_t at = s.find(address);
			if (at != std::string::npos) {
				port = atoi(s.c_str() + at + address.size());
			}
			if (port == 0) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		}
	}

	~Env() {
		if (server > 0) {
			kill(server, SIGTERM);
			waitpid(server, nullptr, 0);
		}
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}
};

Env &env() {
	static Env e;
	return e;
}

bool finish(MapServer &p_client) {
	while (p_client.get_status() == MapServer::STATUS_IN_PROGRESS) {
		if (p_client.poll() == ERR_UNAUTHORIZED) {
			return false;
		}
	}
	return p_client.get_status() == MapServer::STATUS_READY;
}

// A level of the sample's size: 3 floors of 12 by 12 cells.
IRef<Map> sample_sized_level() {
	IRef<Map> map(memnew(Map));
	map->set_map_size(3, 12, 12);
	return map;
}

int uploaded_level = -1;
// Seconds per upload-and-list round trip through the game's client, for the
// peer's ratio.
double client_round_trip = 0;

void BM_MapServer_UploadAndList(benchmark::State &state) {
	Env &e = env();
	if (e.port == 0) {
		state.SkipWithError("no level server");
		return;
	}
	MapServer client("127.0.0.1", e.port, USER, PASSWORD);
	static bool account = false;
	if (!account) {
		client.create_user(USER, PASSWORD, "bench@localhost", 0);
		account = true;
	}
	IRef<Map> map = sample_sized_level();
	Table<String, Variant> extra;
	extra.set("name", Variant(String("Bench level")));
	extra.set("description", Variant(String("round trip")));
	double total = 0;
	int trips = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		if (client.request_upload_map(map, extra, 0) != OK || !finish(client)) {
			state.SkipWithError("upload failed");
			break;
		}
		uploaded_level = client.get_last_upload_id();
		if (client.request_listing(MapServer::PLAYLIST_ALL, MapServer::COLUMN_NONE, MapServer::COLUMN_NONE, "", true, 20, 0) != OK ||
				!finish(client)) {
			state.SkipWithError("listing failed");
			break;
		}
		total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		trips++;
	}
	if (trips > 0) {
		client_round_trip = total / trips;
	}
}

void BM_Urllib_UploadAndList(benchmark::State &state) {
	Env &e = env();
	if (e.port == 0 || uploaded_level < 0) {
		state.SkipWithError("no level server or no level uploaded");
		return;
	}
	const int count = 50;
	std::string cmd = "python3 " + e.source + "/bench/peers/urllib_upload_list.py " + std::to_string(e.port) + " " + USER + " " +
			PASSWORD + " " + std::to_string(uploaded_level) + " " + std::to_string(count);
	for (auto _ : state) {
		FILE *peer = popen(cmd.c_str(), "r");
		double seconds = -1;
		if (!peer || fscanf(peer, "%lf", &seconds) != 1 || pclose(peer) != 0 || seconds <= 0) {
			state.SkipWithError("peer failed");
			break;
		}
		state.SetIterationTime(seconds);
		if (client_round_trip > 0) {
			// The game's client against urllib, per round trip.
			state.counters["client_x_urllib"] = client_round_trip / seconds;
		}
	}
}

} // namespace

BENCHMARK(BM_MapServer_UploadAndList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Urllib_UploadAndList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
