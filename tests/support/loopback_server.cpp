#include "loopback_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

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

// The stop flag of the server whose handler runs on this thread (null on
// any other thread): the waits of the handlers' helpers end when it is set.
thread_local const std::atomic<bool> *serving_stop = nullptr;

bool server_stopping() {
	return serving_stop && serving_stop->load();
}

// How a wait for the peer ended.
enum class PeerWait {
	READABLE,
	STOPPING,
	OUT_OF_TIME,
};

// Waits for input on the descriptor for as long as the peer takes to send
// or close (step_bound::SAFETY_MS at most), in short slices, so that a
// server being destroyed (its test ended early) is seen at once. What the
// peer does is what ends the wait, never a short bound that would pass
// first on a starved machine.
PeerWait wait_for_peer(int p_fd) {
	const int64_t deadline = now_ms() + step_bound::SAFETY_MS;
	while (!server_stopping()) {
		if (now_ms() >= deadline) {
			return PeerWait::OUT_OF_TIME;
		}
		if (wait_readable(p_fd, std::min(now_ms() + 50, deadline))) {
			return PeerWait::READABLE;
		}
	}
	return PeerWait::STOPPING;
}

// Fails the test when a wait for the peer ran out: the peer never did what
// p_what says.
bool peer_acted(PeerWait p_wait, const char *p_what) {
	if (p_wait == PeerWait::OUT_OF_TIME) {
		ADD_FAILURE() << "the loopback server's peer did not " << p_what << " within " << step_bound::SAFETY_MS / 1000
					  << " s";
	}
	return p_wait == PeerWait::READABLE;
}

// Waits until every byte sent on the descriptor has been acknowledged by
// its peer's system, that is, lies in the peer's socket.
bool all_acknowledged(int p_fd) {
	return step_bound::wait_until([&]() {
		int unacknowledged = 0;
		return ioctl(p_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
	});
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
	serving_stop = &stop;
	for (int i = 0; i < p_connections; i++) {
		// The client connects when the test's thread gets there, however
		// long a starved machine takes; the destructor ends the wait.
		const PeerWait waited = wait_for_peer(listen_fd);
		if (!peer_acted(waited, "connect")) {
			return;
		}
		const int fd = accept(listen_fd, nullptr, nullptr);
		if (fd < 0) {
			ADD_FAILURE() << "the loopback server could not accept a connection: " << strerror(errno);
			return;
		}
		accepted_count++;
		p_handler(fd);
		::close(fd);
	}
}

bool LoopbackServer::await(const std::function<bool()> &p_cond, const char *p_what) {
	return step_bound::wait_for_party([&]() { return server_stopping() || p_cond(); }, p_what) && !server_stopping();
}

std::string LoopbackServer::read_request(int p_fd) {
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
		if (!peer_acted(wait_for_peer(p_fd), "send the whole request or close")) {
			return std::string();
		}
		ssize_t got = recv(p_fd, chunk, sizeof(chunk), 0);
		if (got <= 0) {
			return std::string();
		}
		data.append(chunk, (size_t)got);
	}
}

std::string LoopbackServer::read_all(int p_fd) {
	std::string data;
	char chunk[65536];
	while (peer_acted(wait_for_peer(p_fd), "close")) {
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

void LoopbackServer::linger_close(int p_fd) {
	shutdown(p_fd, SHUT_WR);
	char chunk[65536];
	while (peer_acted(wait_for_peer(p_fd), "close")) {
		if (recv(p_fd, chunk, sizeof(chunk), 0) <= 0) {
			break;
		}
	}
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

FullListener::FullListener() {
	listen_fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = loopback_address(0);
	socklen_t len = sizeof(addr);
	if (listen_fd < 0 || bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listen_fd, 0) != 0 ||
			getsockname(listen_fd, (sockaddr *)&addr, &len) != 0) {
		return;
	}
	filler_fd = socket(AF_INET, SOCK_STREAM, 0);
	if (filler_fd >= 0 && connect(filler_fd, (sockaddr *)&addr, sizeof(addr)) == 0) {
		listen_port = ntohs(addr.sin_port);
	}
}

FullListener::~FullListener() {
	if (filler_fd >= 0) {
		::close(filler_fd);
	}
	if (listen_fd >= 0) {
		::close(listen_fd);
	}
}

InlineListener::InlineListener() {
	listen_fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = loopback_address(0);
	socklen_t len = sizeof(addr);
	if (listen_fd < 0 || bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listen_fd, 16) != 0 ||
			getsockname(listen_fd, (sockaddr *)&addr, &len) != 0) {
		return;
	}
	// A take never waits; the connection taken blocks as usual.
	fcntl(listen_fd, F_SETFL, O_NONBLOCK);
	listen_port = ntohs(addr.sin_port);
}

InlineListener::~InlineListener() {
	if (listen_fd >= 0) {
		::close(listen_fd);
	}
}

int InlineListener::accept_now() {
	if (listen_port == 0) {
		return -1;
	}
	return accept(listen_fd, nullptr, nullptr);
}

// Whether the system's table of IPv4 TCP connections lists one for which
// p_match(local port, remote port, state) holds.
static bool tcp_table_lists(const std::function<bool(int, int, unsigned)> &p_match) {
	// Lines of "sl local rem st ...", addresses as hex "address:port".
	FILE *table = fopen("/proc/net/tcp", "r");
	if (!table) {
		return false;
	}
	char line[512];
	bool listed = false;
	while (!listed && fgets(line, sizeof(line), table)) {
		unsigned local_port = 0;
		unsigned remote_port = 0;
		unsigned state = 0;
		if (sscanf(line, " %*d: %*x:%x %*x:%x %x", &local_port, &remote_port, &state) == 3) {
			listed = p_match((int)local_port, (int)remote_port, state);
		}
	}
	fclose(table);
	return listed;
}

bool InlineListener::client_end_listed(int p_client_port) const {
	return tcp_table_lists([&](int p_local, int p_remote, unsigned) { return p_local == p_client_port && p_remote == listen_port; });
}

bool InlineListener::client_connecting() const {
	// SYN_SENT (2) or ESTABLISHED (1) at the client's end.
	return tcp_table_lists([&](int, int p_remote, unsigned p_state) { return p_remote == listen_port && (p_state == 0x01 || p_state == 0x02); });
}

bool InlineListener::answer_and_reset(const std::string &p_reply) {
	int fd = -1;
	return step_bound::wait_for_party([&]() { return (fd = accept_now()) >= 0; }, "a client to connect") &&
		   answer_and_reset(fd, p_reply);
}

bool InlineListener::answer_and_reset(int p_fd, const std::string &p_reply) {
	sockaddr_in peer{};
	socklen_t peer_len = sizeof(peer);
	if (getpeername(p_fd, (sockaddr *)&peer, &peer_len) != 0) {
		::close(p_fd);
		return false;
	}
	const int client_port = ntohs(peer.sin_port);
	// Every byte of the reply has reached the client before the reset: a
	// reset drops what it finds unsent.
	const bool sent = LoopbackServer::send_all(p_fd, p_reply) && all_acknowledged(p_fd);
	LoopbackServer::abort_connection(p_fd);
	::close(p_fd);
	return sent && step_bound::wait_until([&]() { return !client_end_listed(client_port); });
}

int InlineListener::accept_and_send(const std::string &p_bytes) {
	int fd = -1;
	if (!step_bound::wait_for_party([&]() { return (fd = accept_now()) >= 0; }, "a client to connect")) {
		return -1;
	}
	if (!LoopbackServer::send_all(fd, p_bytes) || !all_acknowledged(fd)) {
		::close(fd);
		return -1;
	}
	return fd;
}

Trickle::Trickle(std::vector<std::string> p_pieces, bool p_close_after_last) :
		pieces(std::move(p_pieces)),
		close_after_last(p_close_after_last) {}

LoopbackServer::Handler Trickle::handler() {
	return [this](int p_fd) {
		struct Held {
			std::atomic<int> &connection;
			~Held() { connection.store(-1); }
		} held{ connection };
		connection.store(p_fd);
		request_bytes.store(LoopbackServer::read_request(p_fd).size());
		// Each wait for the test to let the next piece go, or to finish,
		// lasts as long as the test takes over it: however slowly a starved
		// machine runs the test's thread, the connection is not ended
		// under it. Only a test that never acts meets the safety bound.
		int64_t deadline = now_ms() + step_bound::SAFETY_MS;
		int seen_allowed = allowed.load();
		int next = 0;
		while (!done.load() && !server_stopping()) {
			if (allowed.load() != seen_allowed) {
				seen_allowed = allowed.load();
				deadline = now_ms() + step_bound::SAFETY_MS;
			}
			if (now_ms() >= deadline) {
				ADD_FAILURE() << "the test neither let a piece of the trickled reply go nor finished it within "
							  << step_bound::SAFETY_MS / 1000 << " s";
				return;
			}
			if (next < allowed.load() && next < (int)pieces.size()) {
				if (!LoopbackServer::send_all(p_fd, pieces[(size_t)next])) {
					client_closed.store(true);
					return;
				}
				sent.store(++next);
				deadline = now_ms() + step_bound::SAFETY_MS;
				if (next == (int)pieces.size() && close_after_last) {
					return;
				}
				continue;
			}
			// Between pieces: a close by the client shows as the end of its
			// stream.
			if (wait_readable(p_fd, now_ms() + 5)) {
				char byte;
				if (recv(p_fd, &byte, 1, 0) <= 0) {
					client_closed.store(true);
					return;
				}
			}
		}
	};
}

bool Trickle::allow(int p_count) {
	allowed.store(p_count);
	step_bound::wait_for_party([&]() { return sent.load() >= p_count || client_closed.load(); },
			"the trickling server to send the pieces let go");
	return sent.load() >= p_count;
}

bool Trickle::delivered() const {
	const int fd = connection.load();
	return fd >= 0 && all_acknowledged(fd);
}

std::vector<std::string> Trickle::split(const std::string &p_head, size_t p_total, size_t p_piece) {
	std::vector<std::string> out;
	out.push_back(p_head);
	for (size_t at = 0; at < p_total; at += p_piece) {
		std::string piece;
		for (size_t i = at; i < std::min(p_total, at + p_piece); i++) {
			piece += (char)('a' + i % 26);
		}
		out.push_back(piece);
	}
	return out;
}
