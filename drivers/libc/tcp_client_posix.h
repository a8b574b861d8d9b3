#ifndef DRIVERS_LIBC_TCP_CLIENT_POSIX_H
#define DRIVERS_LIBC_TCP_CLIENT_POSIX_H

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "os/tcp_client.h"

// TCP client over non-blocking BSD sockets (IPv4); host names go through the
// asynchronous Resolver.
class TcpClientPosix : public TCP_Client {
public:
	enum State {
		STATE_IDLE = 0,
		STATE_RESOLVING = 1,
		STATE_CONNECTING = 2,
		STATE_CONNECTED = 3,
		STATE_ERROR = 4
	};

private:
	int sockfd;
	struct sockaddr_in their_addr;
	int port;
	int resolver_id;
	int state;
	// The connection ended in an error (was_lost).
	bool lost;
	// The connect was seen to complete (was_made).
	bool made;
	// The connection was reset before its connect was seen to complete: the
	// reset was taken from the socket then, and the reads end in it once
	// what came before it is read.
	bool reset_taken;

	static TCP_Client *_create();
	// Opens the socket and starts the connect to the resolved address.
	void _start_socket(unsigned long p_address);
	// While connecting: a blocking call waits (one slice at most) for the
	// connect to complete or fail; either way it then returns 0.
	void _wait_connect(bool p_blocking);

public:
	Error connect_to_host(String p_host, int p_port) override;
	int send_data(Uint8 *p_data, int p_length, bool p_blocking = true) override;
	Error poll_data() override;
	int read(Uint8 *p_dest, int p_length, bool p_blocking = true) override;
	void disconnect() override;
	bool is_connected() override;
	int get_local_port() override;
	bool was_lost() const override { return lost; }
	bool was_made() const override { return made; }
	bool wait_ready(bool p_to_send) override;

	// The connection state (State); for inspection.
	int get_state() const { return state; }

	// The calls by which a poll looks at a connect under way. A test seam:
	// a test may put its own in their place (calling the saved ones) to act
	// between two looks, in the client's own thread, and puts the saved ones
	// back after. Nothing else sets them; they are the system's calls.
	struct ConnectLooks {
		int (*poll)(struct pollfd *p_fds, nfds_t p_count, int p_timeout_ms);
		int (*getsockopt)(int p_fd, int p_level, int p_name, void *r_value, socklen_t *r_length);
	};
	static ConnectLooks connect_looks;

	static void set_as_default();

	TcpClientPosix();
	~TcpClientPosix() override;
};

#endif
