#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "drivers/libc/tcp_client_posix.h"
#include "os/http_client.h"
#include "os/memory.h"
#include "os/resolver.h"

// HTTP GET of a 10 MB body from a server on 127.0.0.1 started here: the
// engine's client against curl and Python's urllib fetching the same body
// from the same server. Every figure is the time of the fetch alone
// (manual time; the peers' process start is not counted).
//
// And a reply whose header is at its size limit (HEADER_SIZE_MAX bytes)
// sent at once with a short body, polled to its end: the fetch's time and
// its costliest poll, with the reads of the connection it took as a
// counter, against curl fetching the same reply.

namespace {

const size_t BODY_SIZE = 10 * 1024 * 1024;

// Serves the body to every connection until stopped.
class BodyServer {
	int listen_fd = -1;
	int server_port = 0;
	std::atomic<bool> stop{ false };
	std::thread thread;
	std::string response;

	void run() {
		while (!stop.load()) {
			int fd = loopback_accept(listen_fd, 50);
			if (fd < 0) {
				continue;
			}
			// The request ends with the blank line.
			std::string request;
			char buf[4096];
			while (request.find("\r\n\r\n") == std::string::npos) {
				ssize_t got = recv(fd, buf, sizeof(buf), 0);
				if (got <= 0) {
					break;
				}
				request.append(buf, (size_t)got);
			}
			size_t done = 0;
			while (done < response.size()) {
				ssize_t sent = send(fd, response.data() + done, response.size() - done, MSG_NOSIGNAL);
				if (sent <= 0) {
					break;
				}
				done += (size_t)sent;
			}
			::close(fd);
		}
	}

public:
	explicit BodyServer(const std::string &p_response) :
			response(p_response) {
		listen_fd = loopback_listen(server_port);
		thread = std::thread(&BodyServer::run, this);
	}
	~BodyServer() {
		stop.store(true);
		thread.join();
		::close(listen_fd);
	}
	int port() const { return server_port; }
	std::string url() const { return "http://127.0.0.1:" + std::to_string(server_port) + "/body"; }
};

BodyServer &server() {
	static BodyServer instance([]() {
		std::string body(BODY_SIZE, 0);
		for (size_t i = 0; i < BODY_SIZE; i++) {
			body[i] = (char)(i * 7 % 251);
		}
		return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(BODY_SIZE) +
				"\r\nConnection: close\r\n\r\n" + body;
	}());
	return instance;
}

// The reply whose header is HEADER_SIZE_MAX bytes, its closing blank line
// counted, and whose body is "ok".
BodyServer &header_server() {
	static BodyServer instance([]() {
		std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Filler: ";
		const std::string end = "\r\n\r\n";
		return head + std::string((size_t)HTTPClient::HEADER_SIZE_MAX - head.size() - end.size(), 'f') + end + "ok";
	}());
	return instance;
}

// The TCP driver's client, counting the reads that brought bytes.
class CountingClient : public TCP_Client {
	TcpClientPosix inner;

public:
	static long long reads;
	static TCP_Client *create() { return memnew(CountingClient); }

	Error connect_to_host(String p_host, int p_port) override { return inner.connect_to_host(p_host, p_port); }
	int send_data(Uint8 *p_data, int p_length, bool p_blocking) override { return inner.send_data(p_data, p_length, p_blocking); }
	Error poll_data() override { return inner.poll_data(); }
	int read(Uint8 *p_dest, int p_length, bool p_blocking) override {
		int got = inner.read(p_dest, p_length, p_blocking);
		reads += got > 0;
		return got;
	}
	void disconnect() override { inner.disconnect(); }
	bool is_connected() override { return inner.is_connected(); }
	int get_local_port() override { return inner.get_local_port(); }
	bool wait_ready(bool p_to_send) override { return inner.wait_ready(p_to_send); }
};
long long CountingClient::reads = 0;

// The TCP driver and a resolver without a worker (no thread driver is
// installed here), as the client needs them.
void setup_engine() {
	static bool done = false;
	if (!done) {
		TcpClientPosix::set_as_default();
		memnew(Resolver);
		done = true;
	}
}

double seconds_since(std::chrono::steady_clock::time_point p_start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

void BM_HTTPClient_Get10MB(benchmark::State &state) {
	setup_engine();
	BodyServer &srv = server();
	std::vector<Uint8> buf(256 * 1024);
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		HTTPClient client;
		if (client.connect("127.0.0.1", srv.port()) != OK || client.get("/body", -1, -1, true) != OK) {
			state.SkipWithError("request failed");
			break;
		}
		size_t total = 0;
		while (client.data_left() > 0) {
			int got = client.get_data(buf.data(), (int)buf.size());
			if (got < 0) {
				break;
			}
			total += (size_t)got;
		}
		client.close();
		state.SetIterationTime(seconds_since(start));
		if (total != BODY_SIZE) {
			state.SkipWithError("short body");
			break;
		}
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BODY_SIZE);
}
BENCHMARK(BM_HTTPClient_Get10MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs a peer that prints the fetch time in seconds and the byte count.
void run_peer(benchmark::State &state, const std::string &p_command) {
	server();
	time_peer_fetch(state, p_command, BODY_SIZE, "peer");
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BODY_SIZE);
}

void BM_Curl_Get10MB(benchmark::State &state) {
	run_peer(state, curl_fetch_command(server().url()));
}
BENCHMARK(BM_Curl_Get10MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PythonUrllib_Get10MB(benchmark::State &state) {
	run_peer(state, "python3 -c \"import sys, time, urllib.request\n"
					"t = time.perf_counter()\n"
					"d = urllib.request.urlopen(sys.argv[1]).read()\n"
					"print(time.perf_counter() - t, len(d))\" " +
					server().url());
}
BENCHMARK(BM_PythonUrllib_Get10MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_HTTPClient_HeaderAtItsLimit(benchmark::State &state) {
	setup_engine();
	BodyServer &srv = header_server();
	TCP_Client *(*saved)() = TCP_Client::create_func;
	TCP_Client::create_func = &CountingClient::create;
	double worst_poll = 0;
	long long reads = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		CountingClient::reads = 0;
		HTTPClient client;
		if (client.connect("127.0.0.1", srv.port()) != OK || client.get("/header", -1, -1, false) != OK) {
			state.SkipWithError("request failed");
			break;
		}
		while (client.get_status() != HTTPClient::STATUS_DATA_READY && client.get_status() != HTTPClient::STATUS_ERROR) {
			auto poll_start = std::chrono::steady_clock::now();
			client.poll();
			worst_poll = std::max(worst_poll, seconds_since(poll_start));
		}
		Uint8 body[16];
		int got = 0;
		while (client.get_status() == HTTPClient::STATUS_DATA_READY && client.data_left() > 0) {
			int n = client.get_data(body + got, (int)sizeof(body) - got);
			if (n < 0) {
				break;
			}
			got += n;
		}
		client.close();
		state.SetIterationTime(seconds_since(start));
		reads = std::max(reads, CountingClient::reads);
		if (got != 2) {
			state.SkipWithError("the reply did not arrive whole");
			break;
		}
	}
	TCP_Client::create_func = saved;
	state.counters["costliest_poll_ms"] = worst_poll * 1e3;
	state.counters["reads"] = (double)reads;
}
BENCHMARK(BM_HTTPClient_HeaderAtItsLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Curl_HeaderAtItsLimit(benchmark::State &state) {
	time_peer_fetch(state, curl_fetch_command(header_server().url()), 2, "curl");
}
BENCHMARK(BM_Curl_HeaderAtItsLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
