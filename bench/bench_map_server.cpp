// Level-server client and local cache:
// - a 5 MB level download from the loopback stand-in level server polled
//   to STATUS_READY once a millisecond, against curl fetching the same path
//   from the same server in the same run (target: within 2x);
// - the local listing over 500 cache files, each holding a 1 MB level and a
//   200 KB screenshot, with the bytes read through a counting file driver,
//   against plain read() of the same file heads (target: under 100 ms, bytes
//   within 2x). The cache size can be lowered with QUILLMERE_BENCH_CACHE_MB
//   (the megabytes of level per file) where disk space is short;
// - level downloads of 15, 30 and 60 MB (and a 70 MB one, past the 64 MB
//   bound, without a length), with and without Content-Length, polled once a
//   millisecond as the game polls once a frame: the processor time of the
//   costliest single poll (target: under 50 ms; its time on the clock, which
//   also holds whatever else the machine runs, is a counter) and of the
//   whole download, which grows linearly with the size;
// - a reply made text (get_request_response) at the largest text reply
//   (MAX_REPLY_SIZE, a request_get of bytes without a 0 byte) and at the
//   largest reply a poll takes (a MAX_BODY_SIZE download): its processor
//   time, and the peak memory it takes over the resident size before it;
// - one reply sent at once in three shapes, a header at its size limit
//   (HEADER_SIZE_MAX), a level at its size limit (MAX_BODY_SIZE) and both,
//   polled once a millisecond: the processor time of the costliest poll
//   (target: under 50 ms; its time on the clock is a counter), with curl
//   fetching the header at its limit from the same server as the peer;
// - the account call (create_user, bound 5 s) against a server that sends
//   its header after 4.8 s and then 1 MB at once, or then a body that keeps
//   coming: the call's time on the clock (target: the bound and one read,
//   under 5.1 s), with what it ended in as a counter.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench_loopback.h"
#include "bench_process.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "game3/map_server.h"
#include "game3/variant_file.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

using namespace Quillmere;

namespace {

const int BODY_BYTES = 5 * 1000 * 1000;
const int CACHE_FILES = 500;

// Counts the bytes read through every file it opens.
std::atomic<long long> bytes_read(0);

class CountingFileAccess : public FileAccessPosix {
public:
	Uint8 get_8() override {
		bytes_read++;
		return FileAccessPosix::get_8();
	}
	void get_buffer(Uint8 *p_dest, int p_length) override {
		bytes_read += p_length;
		FileAccessPosix::get_buffer(p_dest, p_length);
	}
	static FileAccess *create_counting() { return memnew(CountingFileAccess); }
};

struct Env {
	IAPI_Persist *persist = nullptr;
	IRef<GlobalVars> settings;
	pid_t server = -1;
	int server_stdin = -1;
	int port = 0;
	int map_id = -1;
	// A reply of MAX_REPLY_SIZE bytes, none of them 0 (a text reply).
	int text_id = -1;
	std::string dir;

	Env() {
		Mutex_SDL::set_as_default();
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		TcpClientPosix::set_as_default();
		persist = new IAPI_Persist;
		memnew(TimePosix);
		Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
		Thread::create_func = nullptr;
		memnew(Resolver);
		Thread::create_func = saved;
		dir = (std::filesystem::temp_directory_path() / ("quillmere-bench-" + std::to_string(getpid()))).string();
		std::filesystem::create_directories(dir + "/local");
		std::filesystem::create_directories(dir + "/log");
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(dir.c_str())));
		settings->set("http_base_path", Variant(String("/srv")));
		start_server();
		// The 5 MB body is stored as an uploaded level, so that both sides
		// fetch it as a level download (other replies stop at 1 MB).
		map_id = upload_body(BODY_BYTES, false);
		text_id = upload_body(MapServer::MAX_REPLY_SIZE, true);
	}

	// Stores p_bytes bytes on the stand-in as an uploaded level; its
	// number, or -1.
	int upload_body(int p_bytes, bool p_text) {
		std::string body_file = dir + "/body";
		{
			std::ofstream out(body_file, std::ios::binary);
			for (int i = 0; i < p_bytes; i++) {
				out.put(p_text ? (char)(1 + i % 255) : (char)((i * 7) & 0xFF));
			}
		}
		std::string cmd = "curl -s -F data=@" + body_file + " http://127.0.0.1:" + std::to_string(port) + "/srv/upload_map.php";
		FILE *reply = popen(cmd.c_str(), "r");
		if (!reply) {
			return -1;
		}
		int id = -1;
		if (fscanf(reply, "OK %d", &id) != 1) {
			id = -1;
		}
		pclose(reply);
		return id;
	}

	// The stand-in writes its port to a file; its standard input is a pipe
	// whose end stops it.
	void start_server() {
		// The source tree is built in; the environment may point elsewhere.
		const char *root = getenv("ENGINE_SOURCE_DIR");
		std::string script = std::string(root ? root : ENGINE_SOURCE_DIR) + "/tests/game3/data/level_server.py";
		std::string port_file = dir + "/port";
		int in_pipe[2];
		if (pipe(in_pipe) != 0) {
			return;
		}
		server = fork();
		if (server == 0) {
			dup2(in_pipe[0], 0);
			int out = open(port_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			close(in_pipe[1]);
			execlp("python3", "python3", script.c_str(), (dir + "/log").c_str(), (char *)nullptr);
			_exit(127);
		}
		close(in_pipe[0]);
		server_stdin = in_pipe[1];
		for (int i = 0; i < 500 && port == 0; i++) {
			std::ifstream in(port_file);
			in >> port;
			if (port == 0) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		}
	}

	~Env() {
		if (server > 0) {
			close(server_stdin);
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

std::string map_path(const Env &p_env) {
	return "/get_map.php?mid=" + std::to_string(p_env.map_id);
}

void BM_MapServer_Download5MB(benchmark::State &state) {
	Env &e = env();
	MapServer client("127.0.0.1", e.port);
	if (e.map_id < 0) {
		state.SkipWithError("the level could not be stored on the stand-in server");
		return;
	}
	for (auto _ : state) {
		client.request_map(e.map_id);
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS) {
			client.poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		if (client.get_status() != MapServer::STATUS_READY) {
			state.SkipWithError("download failed");
			break;
		}
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)BODY_BYTES);
}

void BM_Curl_Download5MB(benchmark::State &state) {
	Env &e = env();
	if (e.map_id < 0) {
		state.SkipWithError("the level could not be stored on the stand-in server");
		return;
	}
	std::string cmd = "curl -s -f -o /dev/null http://127.0.0.1:" + std::to_string(e.port) + "/srv" + map_path(e);
	for (auto _ : state) {
		if (system(cmd.c_str()) != 0) {
			state.SkipWithError("curl failed");
			break;
		}
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)BODY_BYTES);
}

// One level download polled to its end, a poll a millisecond.
struct DownloadRun {
	// The poll that took the most processor time, and the most time on the
	// clock (which also counts the other processes the machine runs).
	double costliest_poll_cpu_s = 0;
	double costliest_poll_wall_s = 0;
	double cpu_s = 0;
	int polls = 0;
	int status = MapServer::STATUS_NONE;
	int size = -1;
};

double thread_cpu_s() {
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The stand-in serves p_bytes with or without Content-Length; the base path
// carries the size, the level request its own path after it.
DownloadRun download(Env &p_env, int p_bytes, bool p_with_length) {
	String base = String(p_with_length ? "/srv/big?n=" : "/srv/bignolength?n=") + String::num(p_bytes) + "&";
	p_env.settings->set("http_base_path", Variant(base));
	DownloadRun run;
	// Every download starts without memory the allocator kept from the one
	// before, as the game's first download does: its pages are new.
	malloc_trim(0);
	MapServer client("127.0.0.1", p_env.port);
	double cpu_start = thread_cpu_s();
	if (client.request_map(1) == OK) {
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS) {
			auto start = std::chrono::steady_clock::now();
			double cpu = thread_cpu_s();
			client.poll();
			std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
			run.costliest_poll_cpu_s = std::max(run.costliest_poll_cpu_s, thread_cpu_s() - cpu);
			run.costliest_poll_wall_s = std::max(run.costliest_poll_wall_s, took.count());
			run.polls++;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}
	run.cpu_s = thread_cpu_s() - cpu_start;
	run.status = client.get_status();
	run.size = client.get_status() == MapServer::STATUS_READY ? client.get_request_response_vector().size() : -1;
	p_env.settings->set("http_base_path", Variant(String("/srv")));
	return run;
}

// Arguments: 1 with Content-Length, 0 without; the size in MB. The time is
// the processor time of the download's costliest poll (manual time), or of
// the whole download.
void download_case(benchmark::State &state, bool p_whole) {
	Env &e = env();
	bool with_length = state.range(0) != 0;
	int bytes = (int)state.range(1) * 1000 * 1000;
	bool refused = bytes > MapServer::MAX_BODY_SIZE;
	DownloadRun worst;
	for (auto _ : state) {
		DownloadRun run = download(e, bytes, with_length);
		int want = refused ? MapServer::STATUS_ERROR : MapServer::STATUS_READY;
		if (run.status != want || (!refused && run.size != bytes)) {
			state.SkipWithError("the download did not end as it should");
			break;
		}
		state.SetIterationTime(p_whole ? run.cpu_s : run.costliest_poll_cpu_s);
		worst.costliest_poll_cpu_s = std::max(worst.costliest_poll_cpu_s, run.costliest_poll_cpu_s);
		worst.costliest_poll_wall_s = std::max(worst.costliest_poll_wall_s, run.costliest_poll_wall_s);
		worst.cpu_s = std::max(worst.cpu_s, run.cpu_s);
		worst.polls = std::max(worst.polls, run.polls);
	}
	// The worst of the iterations.
	state.counters["costliest_poll_cpu_ms"] = worst.costliest_poll_cpu_s * 1e3;
	state.counters["costliest_poll_wall_ms"] = worst.costliest_poll_wall_s * 1e3;
	state.counters["cpu_ms"] = worst.cpu_s * 1e3;
	state.counters["polls"] = worst.polls;
	if (!refused) {
		state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
	}
}

void BM_MapServer_DownloadWorstPoll(benchmark::State &state) {
	download_case(state, false);
}

void BM_MapServer_DownloadCPU(benchmark::State &state) {
	download_case(state, true);
}

// The cache directory, filled once.
void fill_cache() {
	static bool filled = false;
	if (filled) {
		return;
	}
	filled = true;
	// Written by a child process: the memory of the large values it makes
	// and frees never burdens the measured process.
	pid_t child = fork();
	if (child != 0) {
		waitpid(child, nullptr, 0);
		return;
	}
	const char *mb = getenv("QUILLMERE_BENCH_CACHE_MB");
	int level_bytes = (mb ? atoi(mb) : 1) * 1024 * 1024;
	int image_bytes = level_bytes / 5;
	for (int i = 0; i < CACHE_FILES; i++) {
		VariantFile vf;
		vf.set("id", Variant(i));
		vf.set("name", Variant(String("Level ") + String::num(i)));
		vf.set("designer", Variant(String("bench")));
		vf.set("rating", Variant(3));
		vf.set("map", Variant(Variant::BYTE_ARRAY, level_bytes));
		vf.set("image", Variant(Variant::BYTE_ARRAY, image_bytes));
		vf.save(String("res://local/map_") + String::num(i));
	}
	_exit(0);
}

void BM_MapServer_LocalListing500(benchmark::State &state) {
	env();
	fill_cache();
	FileAccess *(*saved)() = FileAccess::create_func;
	FileAccess::create_func = CountingFileAccess::create_counting;
	MapServer client("127.0.0.1");
	long long total = 0;
	for (auto _ : state) {
		bytes_read = 0;
		String listing = client.get_local_listing();
		benchmark::DoNotOptimize(listing.length());
		total = bytes_read;
	}
	FileAccess::create_func = saved;
	state.counters["bytes_read"] = (double)total;
}

// The peer: read() of each file's head and its short values (everything
// before the level bytes).
void BM_PlainRead_CacheHeads500(benchmark::State &state) {
	Env &e = env();
	fill_cache();
	long long total = 0;
	std::vector<char> buf(4096);
	for (auto _ : state) {
		total = 0;
		for (int i = 0; i < CACHE_FILES; i++) {
			std::string path = e.dir + "/local/map_" + std::to_string(i);
			int fd = ::open(path.c_str(), O_RDONLY);
			ssize_t n = ::read(fd, buf.data(), 256);
			total += n > 0 ? n : 0;
			::close(fd);
		}
	}
	state.counters["bytes_read"] = (double)total;
}


// The reply made text. Argument 0: a text reply of MAX_REPLY_SIZE bytes
// (request_get); 1: a download of MAX_BODY_SIZE bytes. The time is the
// processor time of get_request_response alone (manual time); the reply is
// fetched before it, once per iteration, as the text is made once per reply.
void BM_MapServer_ReplyText(benchmark::State &state) {
	Env &e = env();
	bool download = state.range(0) != 0;
	int bytes = download ? (int)MapServer::MAX_BODY_SIZE : (int)MapServer::MAX_REPLY_SIZE;
	if (!download && e.text_id < 0) {
		state.SkipWithError("the text could not be stored on the stand-in server");
		return;
	}
	double peak_mb = 0;
	int chars = 0;
	for (auto _ : state) {
		MapServer client("127.0.0.1", e.port);
		if (download) {
			e.settings->set("http_base_path", Variant(String("/srv/big?n=") + String::num(bytes) + "&"));
			client.request_map(1);
		} else {
			client.request_get(String("/get_map.php?mid=") + String::num(e.text_id));
		}
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS) {
			client.poll();
		}
		e.settings->set("http_base_path", Variant(String("/srv")));
		if (client.get_status() != MapServer::STATUS_READY || client.get_request_response_vector().size() != bytes) {
			state.SkipWithError("the reply did not arrive whole");
			break;
		}
		malloc_trim(0);
		process_reset_peak();
		long rss = process_status_kb("VmRSS");
		double cpu = thread_cpu_s();
		String text = client.get_request_response();
		double took = thread_cpu_s() - cpu;
		peak_mb = std::max(peak_mb, (process_status_kb("VmHWM") - rss) / 1024.0);
		chars = text.length();
		state.SetIterationTime(took);
	}
	state.counters["peak_mb"] = peak_mb;
	state.counters["chars"] = chars;
	state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// What the shaped server answers each request with: after a pause, the
// head and then body_bytes bytes at once; with trickle, 1 KB more every
// millisecond after that until the client goes.
struct ReplyShape {
	int pause_ms = 0;
	std::string head;
	size_t body_bytes = 0;
	bool trickle = false;
};

// A server on 127.0.0.1 that answers one connection at a time with the
// shape set last, then holds the connection until the client closes it (or
// 60 s have passed).
class ShapedServer {
	int listen_fd = -1;
	int server_port = 0;
	std::atomic<bool> stop{ false };
	std::thread thread;
	std::mutex lock;
	ReplyShape shape;
	std::string body;

	static bool send_all(int p_fd, const char *p_data, size_t p_size) {
		size_t done = 0;
		while (done < p_size) {
			ssize_t sent = send(p_fd, p_data + done, p_size - done, MSG_NOSIGNAL);
			if (sent <= 0) {
				return false;
			}
			done += (size_t)sent;
		}
		return true;
	}

	// Whether the client has closed (or reset) the connection.
	static bool client_gone(int p_fd, int p_wait_ms) {
		struct pollfd pfd = { p_fd, POLLIN, 0 };
		if (::poll(&pfd, 1, p_wait_ms) <= 0) {
			return false;
		}
		char buf[4096];
		return recv(p_fd, buf, sizeof(buf), MSG_DONTWAIT) <= 0;
	}

	void serve(int p_fd) {
		std::string request;
		char buf[4096];
		while (request.find("\r\n\r\n") == std::string::npos) {
			ssize_t got = recv(p_fd, buf, sizeof(buf), 0);
			if (got <= 0) {
				return;
			}
			request.append(buf, (size_t)got);
		}
		ReplyShape now;
		{
			std::lock_guard<std::mutex> hold(lock);
			now = shape;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(now.pause_ms));
		if (!send_all(p_fd, now.head.data(), now.head.size()) || !send_all(p_fd, body.data(), std::min(now.body_bytes, body.size()))) {
			return;
		}
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!stop.load() && std::chrono::steady_clock::now() < until) {
			if (now.trickle) {
				if (!send_all(p_fd, body.data(), 1024)) {
					return;
				}
				if (client_gone(p_fd, 1)) {
					return;
				}
			} else if (client_gone(p_fd, 50)) {
				return;
			}
		}
	}

	void run() {
		while (!stop.load()) {
			int fd = loopback_accept(listen_fd, 50);
			if (fd < 0) {
				continue;
			}
			serve(fd);
			::close(fd);
		}
	}

public:
	ShapedServer() :
			body((size_t)MapServer::MAX_BODY_SIZE, 0) {
		for (size_t i = 0; i < body.size(); i++) {
			body[i] = (char)(1 + i * 7 % 251);
		}
		listen_fd = loopback_listen(server_port);
		thread = std::thread(&ShapedServer::run, this);
	}
	~ShapedServer() {
		stop.store(true);
		thread.join();
		::close(listen_fd);
	}
	int port() const { return server_port; }
	void set(const ReplyShape &p_shape) {
		std::lock_guard<std::mutex> hold(lock);
		shape = p_shape;
	}
};

ShapedServer &shaped_server() {
	static ShapedServer instance;
	return instance;
}

// A reply header of exactly p_size bytes, its closing blank line counted,
// giving a body of p_length bytes.
std::string reply_header(size_t p_size, size_t p_length) {
	std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p_length) + "\r\nX-Filler: ";
	const std::string end = "\r\n\r\n";
	return head + std::string(p_size - head.size() - end.size(), 'f') + end;
}

// Argument 0: a header at its size limit and a short reply (request_get);
// 1: a level at its size limit; 2: both.
ReplyShape reply_shape(int p_which) {
	const size_t header = p_which == 1 ? 100 : (size_t)HTTPClient::HEADER_SIZE_MAX;
	const size_t body = p_which == 0 ? 2 : (size_t)MapServer::MAX_BODY_SIZE;
	ReplyShape shape;
	shape.head = reply_header(header, body);
	shape.body_bytes = body;
	return shape;
}

// The reply sent at once, polled once a millisecond to its end. The time is
// the processor time of the costliest poll (manual time).
void BM_MapServer_ReplyShapeWorstPoll(benchmark::State &state) {
	Env &e = env();
	ShapedServer &srv = shaped_server();
	const int which = (int)state.range(0);
	const ReplyShape shape = reply_shape(which);
	srv.set(shape);
	double worst_cpu = 0, worst_wall = 0;
	int polls = 0;
	for (auto _ : state) {
		malloc_trim(0);
		MapServer client("127.0.0.1", srv.port());
		e.settings->set("http_base_path", Variant(String("")));
		if ((which == 0 ? client.request_get("/reply") : client.request_map(1)) != OK) {
			state.SkipWithError("the request could not be made");
			break;
		}
		double cpu_worst = 0, wall_worst = 0;
		polls = 0;
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS) {
			auto start = std::chrono::steady_clock::now();
			double cpu = thread_cpu_s();
			client.poll();
			std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
			cpu_worst = std::max(cpu_worst, thread_cpu_s() - cpu);
			wall_worst = std::max(wall_worst, took.count());
			polls++;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		e.settings->set("http_base_path", Variant(String("/srv")));
		if (client.get_status() != MapServer::STATUS_READY || client.get_request_response_vector().size() != (int)shape.body_bytes) {
			state.SkipWithError("the reply did not arrive whole");
			break;
		}
		state.SetIterationTime(cpu_worst);
		worst_cpu = std::max(worst_cpu, cpu_worst);
		worst_wall = std::max(worst_wall, wall_worst);
	}
	state.counters["costliest_poll_cpu_ms"] = worst_cpu * 1e3;
	state.counters["costliest_poll_wall_ms"] = worst_wall * 1e3;
	state.counters["polls"] = polls;
}

// The peer: curl fetching the header at its size limit and its short reply
// from the same server; curl's own time for the transfer.
void BM_Curl_HeaderAtItsLimit(benchmark::State &state) {
	ShapedServer &srv = shaped_server();
	srv.set(reply_shape(0));
	time_peer_fetch(state, curl_fetch_command("http://127.0.0.1:" + std::to_string(srv.port()) + "/reply"), 2, "curl");
}

// The account call against a server that sends its header 0.2 s before the
// call's bound and then, argument 0, a reply of MAX_REPLY_SIZE bytes at once,
// or, 1, a body that keeps coming (1 KB a millisecond, never whole). The
// time is the call's on the clock (manual time); "text" is 1 when the call
// gave the reply's text, 0 when it gave ERR_TIMEOUT.
void BM_MapServer_AccountCallLateServer(benchmark::State &state) {
	Env &e = env();
	ShapedServer &srv = shaped_server();
	const bool keeps_coming = state.range(0) != 0;
	ReplyShape shape;
	// The answer starts just before the call's bound.
	shape.pause_ms = (int)(MapServer::CREATE_USER_TIMEOUT_USEC / 1000) - 200;
	shape.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((int)MapServer::MAX_REPLY_SIZE) + "\r\n\r\n";
	shape.body_bytes = keeps_coming ? 1024 : (size_t)MapServer::MAX_REPLY_SIZE;
	shape.trickle = keeps_coming;
	srv.set(shape);
	double worst = 0;
	double text = -1;
	for (auto _ : state) {
		MapServer client("127.0.0.1", srv.port());
		e.settings->set("http_base_path", Variant(String("")));
		auto start = std::chrono::steady_clock::now();
		String result = client.create_user("ann", "p", "e", 1);
		std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
		e.settings->set("http_base_path", Variant(String("/srv")));
		const bool whole = result.length() == MapServer::MAX_REPLY_SIZE;
		if (!whole && result != "ERR_TIMEOUT") {
			state.SkipWithError("the call gave neither the reply nor ERR_TIMEOUT");
			break;
		}
		text = whole ? 1 : 0;
		state.SetIterationTime(took.count());
		worst = std::max(worst, took.count());
	}
	state.counters["worst_s"] = worst;
	state.counters["past_bound_ms"] = std::max(0.0, worst - (double)MapServer::CREATE_USER_TIMEOUT_USEC * 1e-6) * 1e3;
	state.counters["text"] = text;
}

} // namespace

BENCHMARK(BM_MapServer_Download5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl_Download5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapServer_DownloadWorstPoll)
		->Args({ 0, 15 })
		->Args({ 0, 30 })
		->Args({ 0, 60 })
		->Args({ 0, 70 })
		->Args({ 1, 15 })
		->Args({ 1, 30 })
		->Args({ 1, 60 })
		->Iterations(3)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServer_DownloadCPU)
		->Args({ 0, 15 })
		->Args({ 0, 30 })
		->Args({ 0, 60 })
		->Args({ 1, 15 })
		->Args({ 1, 30 })
		->Args({ 1, 60 })
		->Iterations(3)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServer_LocalListing500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead_CacheHeads500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapServer_ReplyText)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServer_ReplyShapeWorstPoll)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl_HeaderAtItsLimit)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapServer_AccountCallLateServer)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
