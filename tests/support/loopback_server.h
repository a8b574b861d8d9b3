#ifndef TESTS_SUPPORT_LOOPBACK_SERVER_H
#define TESTS_SUPPORT_LOOPBACK_SERVER_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/step_bound.h"

// A TCP server on 127.0.0.1 with an ephemeral port, run on its own thread
// for the lifetime of the object. Each accepted connection is handed to the
// handler, which owns it until it returns (the server then closes it).
// Every wait is bounded, so a client that never comes cannot hang a test;
// each connection's wait, and each read, by the step bound of
// support/step_bound.h unless the caller gives its own.
class LoopbackServer {
public:
	typedef std::function<void(int p_fd)> Handler;

	// Serves up to p_connections connections, one after the other.
	explicit LoopbackServer(Handler p_handler, int p_connections = 1);
	~LoopbackServer();
	LoopbackServer(const LoopbackServer &) = delete;
	LoopbackServer &operator=(const LoopbackServer &) = delete;

	int port() const { return listen_port; }
	// Connections accepted so far.
	int accepted() const { return accepted_count.load(); }
	// Blocks until the handlers are done or the bounded wait ran out.
	void wait();

	// Helpers for handlers.
	// Reads an HTTP request: the header up to the blank line, then as many
	// body bytes as its Content-Length gives. Empty on timeout or error.
	static std::string read_request(int p_fd, int p_timeout_ms = step_bound::MS);
	// Reads until the peer closes (or the time runs out).
	static std::string read_all(int p_fd, int p_timeout_ms = step_bound::MS);
	// Sends everything; false when the peer went away.
	static bool send_all(int p_fd, const std::string &p_data);
	// Makes the coming close send a reset instead of an orderly shutdown.
	static void abort_connection(int p_fd);

	// A port on 127.0.0.1 that was just bound and released, so that nothing
	// listens on it.
	static int closed_port();

private:
	int listen_fd = -1;
	int listen_port = 0;
	std::atomic<int> accepted_count{ 0 };
	std::atomic<bool> stop{ false };
	std::thread thread;

	void run(Handler p_handler, int p_connections);
};

#endif
