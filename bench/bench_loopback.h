// For the benchmarks that serve their own replies on 127.0.0.1: a listener
// at a port the system picks, the wait for its next connection, and a peer
// program (curl and the like) timed fetching from it.

#ifndef BENCH_LOOPBACK_H
#define BENCH_LOOPBACK_H

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A listening socket on 127.0.0.1 at a free port, its port in r_port; -1
// (and r_port 0) when the system gives none.
inline int loopback_listen(int &r_port) {
	r_port = 0;
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	if (fd < 0) {
		return -1;
	}
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	if (bind(fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 8) != 0 ||
			getsockname(fd, (sockaddr *)&addr, &len) != 0) {
		::close(fd);
		return -1;
	}
	r_port = ntohs(addr.sin_port);
	return fd;
}

// A connection that came to p_listen_fd within p_wait_ms, or -1, so that a
// serving loop sees its stop flag at least that often.
inline int loopback_accept(int p_listen_fd, int p_wait_ms) {
	struct pollfd pfd = { p_listen_fd, POLLIN, 0 };
	if (::poll(&pfd, 1, p_wait_ms) <= 0) {
		return -1;
	}
	return accept(p_listen_fd, nullptr, nullptr);
}

// curl fetching p_url, printing the transfer's time in seconds and the
// bytes it got.
inline std::string curl_fetch_command(const std::string &p_url) {
	return "curl -s -o /dev/null -w '%{time_total} %{size_download}' " + p_url;
}

// Runs p_command once an iteration: a peer that fetches from the server
// and prints the fetch's time in seconds and the bytes it got. Each
// iteration's time is the peer's own figure (manual time), so that its
// process start is not counted; a peer that fails or gets other than
// p_bytes bytes ends the run ("<p_peer> failed").
inline void time_peer_fetch(benchmark::State &state, const std::string &p_command, unsigned long p_bytes, const char *p_peer) {
	const std::string error = std::string(p_peer) + " failed (is it installed?)";
	for (auto _ : state) {
		FILE *pipe = popen(p_command.c_str(), "r");
		double seconds = 0;
		unsigned long bytes = 0;
		bool ok = pipe && fscanf(pipe, "%lf %lu", &seconds, &bytes) == 2;
		if (pipe) {
			pclose(pipe);
		}
		if (!ok || bytes != p_bytes) {
			state.SkipWithError(error.c_str());
			break;
		}
		state.SetIterationTime(seconds);
	}
}

#endif
