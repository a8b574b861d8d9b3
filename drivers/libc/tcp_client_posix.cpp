#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/memory.h"
#include "os/resolver.h"

namespace {

// A blocking send or read waits on the socket in slices of this length
// rather than spinning on it; a slice ends early as soon as the socket is
// ready (or has failed, which the next call then reports).
const int WAIT_SLICE_MS = 100;

void wait_for_socket(int p_fd, short p_events, int p_slice_ms = WAIT_SLICE_MS) {
	struct pollfd pfd;
	pfd.fd = p_fd;
	pfd.events = p_events;
	pfd.revents = 0;
	::poll(&pfd, 1, p_slice_ms);
}

// The wait of a blocking send or read: the time since the last byte moved
// is held to the client's limit (0: none).
class BlockingWait {
	Uint64 limit_usec;
	Uint64 last_usec;

public:
	explicit BlockingWait(Uint64 p_limit_usec) :
			limit_usec(p_limit_usec),
			last_usec(p_limit_usec ? TimePosix::monotonic_usec() : 0) {}

	void moved() {
		if (limit_usec) {
			last_usec = TimePosix::monotonic_usec();
		}
	}

	// Waits for the socket at most one slice; false when the limit has
	// passed without a byte, and the call must return what it has.
	bool wait(int p_fd, short p_events) {
		int slice_ms = WAIT_SLICE_MS;
		if (limit_usec) {
			Uint64 idle = TimePosix::monotonic_usec() - last_usec;
			if (idle >= limit_usec) {
				return false;
			}
			Uint64 left_ms = (limit_usec - idle + 999) / 1000;
			if (left_ms < (Uint64)slice_ms) {
				slice_ms = (int)left_ms;
			}
		}
		wait_for_socket(p_fd, p_events, slice_ms);
		return true;
	}
};

} // namespace

TcpClientPosix::ConnectLooks TcpClientPosix::connect_looks = { &::poll, &::getsockopt };

TCP_Client *TcpClientPosix::_create() {
	return memnew(TcpClientPosix);
}

void TcpClientPosix::set_as_default() {
	create_func = &TcpClientPosix::_create;
}

bool TcpClientPosix::is_connected() {
	switch (state) {
		case STATE_RESOLVING:
		case STATE_CONNECTING:
			return true;
		case STATE_CONNECTED:
			return sockfd != -1 && !lost;
		default:
			return false;
	}
}

int TcpClientPosix::get_local_port() {
	if (sockfd == -1) {
		return 0;
	}
	struct sockaddr_in local;
	socklen_t len = sizeof(local);
	memset(&local, 0, sizeof(local));
	if (getsockname(sockfd, (struct sockaddr *)&local, &len) != 0) {
		return 0;
	}
	return ntohs(local.sin_port);
}

void TcpClientPosix::disconnect() {
	if (sockfd != -1) {
		::close(sockfd);
		sockfd = -1;
	}
	if (resolver_id != RESOLVER_INVALID_ID && state == STATE_RESOLVING && Resolver::get_singleton()) {
		Resolver::get_singleton()->abort(resolver_id);
	}
	state = STATE_IDLE;
	resolver_id = RESOLVER_INVALID_ID;
}

Error TcpClientPosix::connect_to_host(String p_host, int p_port) {
	printf("Connecting to host %s:%d\n", p_host.ascii().get_data(), p_port);
	if (is_connected()) {
		ERR_PRINT("Trying to connect when already connected!\n");
		return FAILED;
	}
	if (sockfd != -1) {
		// A lost connection's socket, kept for what was left to read.
		::close(sockfd);
	}
	state = STATE_RESOLVING;
	sockfd = -1;
	lost = false;
	made = false;
	reset_taken = false;
	Resolver *resolver = Resolver::get_singleton();
	resolver_id = resolver ? resolver->lookup_hostname(p_host) : RESOLVER_INVALID_ID;
	if (resolver_id == RESOLVER_INVALID_ID) {
		state = STATE_ERROR;
		return FAILED;
	}
	port = p_port;
	// The answer may already be known (cache): then this first poll starts
	// the connect.
	if (poll_data() != OK) {
		return FAILED;
	}
	return OK;
}

void TcpClientPosix::_start_socket(unsigned long p_address) {
	if (p_address == 0) {
		disconnect();
		return;
	}
	sockfd = socket(AF_INET, SOCK_STREAM, 0);
	if (sockfd == -1) {
		ERR_PRINT("Socket creation failed!");
		disconnect();
		return;
	}
	fcntl(sockfd, F_SETFL, O_NONBLOCK);
	memset(&their_addr, 0, sizeof(their_addr));
	their_addr.sin_family = AF_INET;
	their_addr.sin_port = htons((uint16_t)port);
	their_addr.sin_addr.s_addr = (in_addr_t)p_address;
	errno = 0;
	int res = ::connect(sockfd, (struct sockaddr *)&their_addr, sizeof(their_addr));
	if (res == 0 || errno == EINPROGRESS) {
		printf("TCP Client Posix Connected!\n");
		state = res == 0 ? STATE_CONNECTED : STATE_CONNECTING;
		made = res == 0;
		return;
	}
	ERR_PRINT("Connection to remote host failed!");
	disconnect();
}

Error TcpClientPosix::poll_data() {
	switch (state) {
		case STATE_RESOLVING: {
			Resolver *resolver = Resolver::get_singleton();
			int status = resolver ? resolver->poll(resolver_id) : Resolver::STATUS_ERROR;
			if (status == Resolver::STATUS_ERROR) {
				disconnect();
				return FAILED;
			}
			if (status == Resolver::STATUS_DONE) {
				unsigned long address = resolver->retrieve(resolver_id);
				resolver_id = RESOLVER_INVALID_ID;
				_start_socket(address);
				// A name without an address leaves nothing to connect to.
				return state == STATE_IDLE ? FAILED : OK;
			}
			return OK;
		}
		case STATE_CONNECTING: {
			// The socket shows nothing while its handshake is under way;
			// once it shows anything, the handshake is over and the
			// socket's error tells how it went. Only looks: a second
			// connect() on a connection the server has already reset ends
			// it on this side too, which drops what the server sent before
			// the reset (Linux), and the answer would be lost.
			struct pollfd pfd;
			pfd.fd = sockfd;
			pfd.events = POLLIN | POLLOUT;
			pfd.revents = 0;
			const int shown = connect_looks.poll(&pfd, 1, 0);
			if (shown == 0 || (shown < 0 && (errno == EINTR || errno == ENOMEM))) {
				return OK;
			}
			int pending = 0;
			socklen_t len = sizeof(pending);
			if (shown < 0 || connect_looks.getsockopt(sockfd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
				ERR_PRINT("Connection to remote host failed!");
				disconnect();
				return FAILED;
			}
			if (pending == 0) {
				state = STATE_CONNECTED;
				made = true;
				return OK;
			}
			if (pending == ECONNRESET || pending == EPIPE) {
				// Not a failed connect: the connection was made and then
				// lost before this poll saw it complete (a server that
				// answered at once and reset). What it sent is still to be
				// read; the reads then end in the loss, which taking the
				// pending error here has cleared from the socket.
				state = STATE_CONNECTED;
				made = true;
				reset_taken = true;
				return OK;
			}
			// Refused, timed out, unreachable.
			ERR_PRINT("Connection to remote host failed!");
			disconnect();
			return FAILED;
		}
		case STATE_CONNECTED:
			if (sockfd == -1) {
				ERR_PRINT("Trying to poll when not connected!\n");
				return FAILED;
			}
			// A lost connection was reported by the send that met it.
			return lost ? FAILED : OK;
		default:
			return FAILED;
	}
}

void TcpClientPosix::_wait_connect(bool p_blocking) {
	// Nothing moves before the connect completes, which the next poll_data
	// notices; a blocking caller that loops on poll_data and this call waits
	// for it on the socket meanwhile instead of spinning.
	if (p_blocking && sockfd != -1) {
		wait_for_socket(sockfd, POLLOUT);
	}
}

bool TcpClientPosix::wait_ready(bool p_to_send) {
	if (sockfd == -1 || (state != STATE_CONNECTING && state != STATE_CONNECTED)) {
		return false;
	}
	short events = POLLIN;
	if (p_to_send || state == STATE_CONNECTING) {
		events |= POLLOUT;
	}
	wait_for_socket(sockfd, events);
	return true;
}

int TcpClientPosix::send_data(Uint8 *p_data, int p_length, bool p_blocking) {
	switch (state) {
		case STATE_RESOLVING:
			return 0;
		case STATE_CONNECTING:
			_wait_connect(p_blocking);
			return 0;
		case STATE_CONNECTED:
			if (sockfd == -1 || lost) {
				return -1;
			}
			break;
		default:
			return -1;
	}
	errno = 0;
	if (p_length <= 0) {
		return 0;
	}
	int total = 0;
	BlockingWait waiting(blocking_limit_usec);
	while (total < p_length) {
		ssize_t sent = ::send(sockfd, p_data + total, (size_t)(p_length - total), MSG_NOSIGNAL);
		if (sent >= 0) {
			total += (int)sent;
			if (!p_blocking) {
				return total;
			}
			waiting.moved();
			continue;
		}
		if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
			if (!p_blocking) {
				return total;
			}
			if (errno != EINTR && !waiting.wait(sockfd, POLLOUT)) {
				return total;
			}
			errno = 0;
			continue;
		}
		// The socket stays open for reading: what the peer sent before the
		// connection ended (a server's refusal of a request it did not read
		// whole) is still waiting, and the reads end as the connection did.
		lost = true;
		ERR_PRINT("Server disconnected!\n");
		return -1;
	}
	return p_length;
}

int TcpClientPosix::read(Uint8 *p_dest, int p_length, bool p_blocking) {
	switch (state) {
		case STATE_RESOLVING:
			return 0;
		case STATE_CONNECTING:
			_wait_connect(p_blocking);
			return 0;
		case STATE_CONNECTED:
			if (sockfd == -1) {
				ERR_PRINT("Trying to poll when not connected!\n");
				return -1;
			}
			break;
		default:
			return -1;
	}
	if (p_length <= 0) {
		return 0;
	}
	int total = 0;
	BlockingWait waiting(blocking_limit_usec);
	while (total < p_length) {
		ssize_t got = ::recv(sockfd, p_dest + total, (size_t)(p_length - total), MSG_NOSIGNAL);
		if (got > 0) {
			total += (int)got;
			if (!p_blocking) {
				// What was waiting is in. A close behind it shows in the
				// next read: a read that brings bytes never also ends the
				// connection, so its caller still finds it open.
				return total;
			}
			waiting.moved();
			continue;
		}
		if (got == 0 && !reset_taken) {
			// The peer closed: what came before it is still handed over.
			disconnect();
			return total;
		}
		if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
			if (!p_blocking) {
				return total;
			}
			if (errno != EINTR && !waiting.wait(sockfd, POLLIN)) {
				return total;
			}
			continue;
		}
		// A reset or a network failure (also one taken at the connect, which
		// recv shows as an end), which is no end of the stream: what came
		// before it is handed over, and the reads after it fail.
		ERR_PRINT("Error reading");
		lost = true;
		disconnect();
		return total > 0 ? total : -1;
	}
	return total;
}

TcpClientPosix::TcpClientPosix() :
		sockfd(-1),
		port(0),
		resolver_id(RESOLVER_INVALID_ID),
		state(STATE_IDLE),
		lost(false),
		made(false),
		reset_taken(false) {
	memset(&their_addr, 0, sizeof(their_addr));
}

TcpClientPosix::~TcpClientPosix() {
	disconnect();
}
