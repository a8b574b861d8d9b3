// An HTTP response read by the HTTP client from a server on the loopback
// interface: status line, header lines (Content-Length, Content-Range,
// Content-Type) and body. The first input byte picks the request (plain, or
// a byte range); the rest is what the server sends before closing.
//
// A transfer must end, one way or the other, soon after the server closed
// its side: a client still waiting 3 s later is a fault and stops the run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "os/http_client.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "os/thread.h"

namespace {

typedef std::chrono::steady_clock Clock;

std::mutex response_mutex;
std::string response;
// Connections accepted so far, and when the server closed its side of the
// last one (guarded by response_mutex).
int accepted = 0;
int closed_connection = 0;
Clock::time_point closed_at;
int listen_fd = -1;
int listen_port = 0;

// Waits until p_fd is readable, at most p_ms.
bool readable(int p_fd, int p_ms) {
	struct pollfd p = { p_fd, POLLIN, 0 };
	return ::poll(&p, 1, p_ms) > 0;
}

// One connection: the request header, the response, an orderly close.
void serve(int p_fd, int p_connection) {
	std::string request;
	char buf[4096];
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && readable(p_fd, 2000)) {
		ssize_t n = recv(p_fd, buf, sizeof(buf), 0);
		if (n <= 0) {
			break;
		}
		request.append(buf, n);
	}
	std::string answer;
	{
		std::lock_guard<std::mutex> lock(response_mutex);
		answer = response;
	}
	size_t sent = 0;
	while (sent < answer.size()) {
		ssize_t n = send(p_fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
		if (n <= 0) {
			break;
		}
		sent += n;
	}
	shutdown(p_fd, SHUT_WR);
	{
		std::lock_guard<std::mutex> lock(response_mutex);
		closed_connection = p_connection;
		closed_at = Clock::now();
	}
	// Lets the client read to the end before the socket goes.
	while (readable(p_fd, 1000) && recv(p_fd, buf, sizeof(buf), 0) > 0) {
	}
	close(p_fd);
}

void start_server() {
	listen_fd = socket(AF_INET, SOCK_STREAM, 0);
	int one = 1;
	setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = 0;
	if (bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listen_fd, 16) != 0) {
		fprintf(stderr, "http target: cannot listen on the loopback interface\n");
		abort();
	}
	socklen_t len = sizeof(addr);
	getsockname(listen_fd, (sockaddr *)&addr, &len);
	listen_port = ntohs(addr.sin_port);
	std::thread([] {
		while (true) {
			int fd = accept(listen_fd, nullptr, nullptr);
			if (fd >= 0) {
				int connection;
				{
					std::lock_guard<std::mutex> lock(response_mutex);
					connection = ++accepted;
				}
				serve(fd, connection);
			}
		}
	}).detach();

	// Resolves "127.0.0.1" at once, without a worker thread.
	Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
	Thread::create_func = nullptr;
	memnew(Resolver);
	Thread::create_func = saved;
}

// Whether the server closed its side of connection p_connection more than
// 3 s ago.
bool closed_long_ago(int p_connection) {
	std::lock_guard<std::mutex> lock(response_mutex);
	return closed_connection == p_connection && Clock::now() - closed_at > std::chrono::seconds(3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	if (listen_fd < 0) {
		start_server();
	}
	fuzz_begin();
	if (p_size < 1) {
		return 0;
	}
	int connection;
	{
		std::lock_guard<std::mutex> lock(response_mutex);
		response.assign((const char *)p_data + 1, p_size - 1);
		// Connections are served one after the other, in order.
		connection = accepted + 1;
	}
	HTTPClient client;
	if (client.connect("127.0.0.1", listen_port) != OK) {
		return 0;
	}
	Error err = (p_data[0] & 1) ? client.get("/file.bin", 100, 199, false) : client.get("/file.bin", -1, -1, false);
	if (err != OK) {
		return 0;
	}
	while (client.get_status() != HTTPClient::STATUS_DATA_READY && client.get_status() != HTTPClient::STATUS_ERROR) {
		client.poll();
		if (closed_long_ago(connection)) {
			fprintf(stderr, "http target: no reply header and no error 3 s after the server closed\n");
			abort();
		}
		std::this_thread::yield();
	}
	bool complete = false;
	if (client.get_status() == HTTPClient::STATUS_DATA_READY) {
		client.get_total_file_size();
		Uint8 body[4096];
		while (true) {
			int got = client.get_data(body, sizeof(body));
			client.get_progress(0.5f, 0.5f);
			if (got < 0) {
				break;
			}
			if (client.data_left() == 0) {
				complete = true;
				break;
			}
			if (closed_long_ago(connection)) {
				fprintf(stderr, "http target: body still open 3 s after the server closed\n");
				abort();
			}
			if (got == 0) {
				std::this_thread::yield();
			}
		}
	}
	bool loaded = complete && client.get_status() != HTTPClient::STATUS_ERROR;
	client.close();
	fuzz_verdict(loaded);
	return 0;
}
