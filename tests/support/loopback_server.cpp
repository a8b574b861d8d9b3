#include "loopback_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const int ACCEPT_TIMEOUT_MS = step_bound::MS;

int64_t now_ms() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits for input on the descriptor until the deadline; false on timeout.
bool wait_readable(int p_fd, int64_t p_deadline) {
	int64_t left = p_deadline - now_ms();
	if (left <= 0) {
		return false;
	}
	struct pollfd pfd;
	pfd.fd = p_fd;
	pfd.events = POLLIN;
	pfd.revents = 0;
	return ::poll(&pfd, 1, (int)left) > 0;
}

sockaddr_in loopback_address(int p_port) {
	sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_port = htons((uint16_t)p_port);
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return addr;
}

} // namespace

LoopbackServer::LoopbackServer(Handler p_handler, int p_connections) {
	listen_fd = socket(AF_INET, SOCK_STREAM, 0);
	int one = 1;
	setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	sockaddr_in addr = loopback_address(0);
	if (bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listen_fd, 16) != 0) {
		::close(listen_fd);
		listen_fd = -1;
		return;
	}
	socklen_t len = sizeof(addr);
	getsockname(listen_fd, (sockaddr *)&addr, &len);
	listen_port = ntohs(addr.sin_port);
	thread = std::thread(&LoopbackServer::run, this, p_handler, p_connections);
}

LoopbackServer::~LoopbackServer() {
	stop.store(true);
	wait();
	if (listen_fd >= 0) {
		::close(listen_fd);
	}
}

void LoopbackServer::wait() {
	if (thread.joinable()) {
		thread.join();
	}
}

void LoopbackServer::run(Handler p_handler, int p_connections) {
	for (int i = 0; i < p_connections; i++) {
		int64_t deadline = now_ms() + ACCEPT_TIMEOUT_MS;
		int fd = -1;
		while (fd < 0 && now_ms() < deadline) {
			// Short steps, so that a stop request is seen quickly.
			if (wait_readable(listen_fd, std::min(now_ms() + 50, deadline))) {
				fd = accept(listen_fd, nullptr, nullptr);
			} else if (stop.load()) {
				return;
			}
		}
		if (fd < 0) {
			return;
		}
		accepted_count++;
		p_handler(fd);
		::close(fd);
	}
}

std::string LoopbackServer::read_request(int p_fd, int p_timeout_ms) {
	int64_t deadline = now_ms() + p_timeout_ms;
	std::string data;
	size_t header_end = std::string::npos;
	size_t wanted = 0;
	char chunk[65536];
	while (true) {
		if (header_end == std::string::npos) {
			header_end = data.find("\r\n\r\n");
			if (header_end != std::string::npos) {
				header_end += 4;
				size_t body = 0;
				std::string head = data.substr(0, header_end);
				for (char &c : head) {
					c = (char)tolower((unsigned char)c);
				}
				size_t at = head.find("\r\ncontent-length:");
				if (at != std::string::npos) {
					body = (size_t)strtoull(head.c_str() + at + 17, nullptr, 10);
				}
				wanted = header_end + body;
			}
		}
		if (header_end != std::string::npos && data.size() >= wanted) {
			return data;
		}
		if (!wait_readable(p_fd, deadline)) {
			return std::string();
		}
		ssize_t got = recv(p_fd, chunk, sizeof(chunk), 0);
		if (got <= 0) {
			return std::string();
		}
		data.append(chunk, (size_t)got);
	}
}

std::string LoopbackServer::read_all(int p_fd, int p_timeout_ms) {
	int64_t deadline = now_ms() + p_timeout_ms;
	std::string data;
	char chunk[65536];
	while (wait_readable(p_fd, deadline)) {
		ssize_t got = recv(p_fd, chunk, sizeof(chunk), 0);
		if (got <= 0) {
			break;
		}
		data.append(chunk, (size_t)got);
	}
	return data;
}

bool LoopbackServer::send_all(int p_fd, const std::string &p_data) {
	size_t done = 0;
	while (done < p_data.size()) {
		ssize_t sent = send(p_fd, p_data.data() + done, p_data.size() - done, MSG_NOSIGNAL);
		if (sent < 0) {
			if (errno == EINTR) {
				continue;
			}
			return false;
		}
		done += (size_t)sent;
	}
	return true;
}

void LoopbackServer::abort_connection(int p_fd) {
	struct linger lg;
	lg.l_onoff = 1;
	lg.l_linger = 0;
	setsockopt(p_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
}

int LoopbackServer::closed_port() {
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = loopback_address(0);
	int port = 0;
	if (bind(fd, (sockaddr *)&addr, sizeof(addr)) == 0) {
		socklen_t len = sizeof(addr);
		getsockname(fd, (sockaddr *)&addr, &len);
		port = ntohs(addr.sin_port);
	}
	::close(fd);
	return port;
}
