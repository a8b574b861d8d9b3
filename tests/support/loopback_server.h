#ifndef TESTS_SUPPORT_LOOPBACK_SERVER_H
#define TESTS_SUPPORT_LOOPBACK_SERVER_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/step_bound.h"

// A TCP server on 127.0.0.1 with an ephemeral port, run on its own thread
// for the lifetime of the object. Each accepted connection is handed to the
// handler, which owns it until it returns (the server then closes it).
// Every wait for the client (its connect, its request, its close) lasts as
// long as the client takes, however starved the machine: what the client
// does ends it, never a short bound. Only a client that never acts meets
// the safety bound (step_bound::SAFETY_MS), which fails the test, naming
// the wait. Destroying the server ends every wait of its thread at once.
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
	// Blocks until the handlers are done.
	void wait();

	// Helpers for handlers.
	// Waits until p_cond holds (set by the test's thread), as long as the
	// test takes (step_bound::wait_for_party, p_what naming it); false when
	// the server is being destroyed first or the safety bound passed.
	static bool await(const std::function<bool()> &p_cond, const char *p_what);
	// Reads an HTTP request: the header up to the blank line, then as many
	// body bytes as its Content-Length gives. Empty when the peer closed or
	// failed first.
	static std::string read_request(int p_fd);
	// Reads until the peer closes.
	static std::string read_all(int p_fd);
	// Sends everything; false when the peer went away.
	static bool send_all(int p_fd, const std::string &p_data);
	// Makes the coming close send a reset instead of an orderly shutdown.
	static void abort_connection(int p_fd);
	// The close of a server that answered a request it did not read whole:
	// shuts down the sending side, then reads and drops what the client
	// still sends until it closes. Closing with bytes unread would reset the
	// connection, and a reset can cost the client the answer it has not
	// read yet.
	static void linger_close(int p_fd);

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

// A listener on 127.0.0.1 whose queue of connections is full (it holds the
// one connection it takes and never accepts it): the system drops further
// connects to port() unanswered, as a host that never answers does. port()
// is 0 when it could not be set up.
class FullListener {
public:
	FullListener();
	~FullListener();
	FullListener(const FullListener &) = delete;
	FullListener &operator=(const FullListener &) = delete;

	int port() const { return listen_port; }

private:
	int listen_fd = -1;
	int filler_fd = -1;
	int listen_port = 0;
};

// A listener on 127.0.0.1 whose connections the test takes itself, in its
// own thread, at the point it chooses: between a client's connect and its
// next poll, say, so that the server's side of a connection has happened
// before the client looks, in that order every run. port() is 0 when it
// could not be set up.
class InlineListener {
public:
	InlineListener();
	~InlineListener();
	InlineListener(const InlineListener &) = delete;
	InlineListener &operator=(const InlineListener &) = delete;

	int port() const { return listen_port; }
	// A connection whose handshake is done, -1 when none is waiting; the
	// caller closes it.
	int accept_now();
	// Whether the system still lists the connection from the client's port
	// p_client_port to port() at its client's end: false once the reset
	// that ended it has reached the client. Only that connection counts:
	// another one to a port of the same number, such as one of another
	// test's servers waiting out its close, may be listed for a minute.
	bool client_end_listed(int p_client_port) const;
	// Whether a client on this host is making or has made a connection to
	// port() (its end's handshake sent or done): once it has called
	// connect, the handshake with this listener ends without it doing
	// anything more.
	bool client_connecting() const;
	// Sends p_reply on the connection taken, once it has all reached the
	// client resets it, and waits until the reset has reached the client
	// too; false when a step could not be done in its bound.
	bool answer_and_reset(int p_fd, const std::string &p_reply);
	// The same on the next connection (awaited as long as the client takes
	// to connect, the safety bound aside).
	bool answer_and_reset(const std::string &p_reply);
	// Takes the next connection (awaited as the one above), sends
	// p_bytes on it and waits until all of them have reached the client:
	// they are waiting in the client's socket before its next call, however
	// slowly any thread runs. The connection stays open; the caller closes
	// it. -1 when a step could not be done in its bound.
	int accept_and_send(const std::string &p_bytes);

private:
	int listen_fd = -1;
	int listen_port = 0;
};

// A server that trickles its reply as the test allows: after reading the
// request it sends the first piece, then each further piece once allow()
// has let it go, and keeps the connection open after the last until
// finish() (or the client closes it). The test moves its own clock between
// pieces, so how slowly the reply comes is the test's to say, at no cost in
// real time. Each wait for the test lasts as long as the test takes (the
// safety bound aside).
class Trickle {
public:
	// p_pieces[0] goes at once (may be empty); p_close_after_last closes
	// the connection once the last piece is sent.
	explicit Trickle(std::vector<std::string> p_pieces, bool p_close_after_last = false);

	LoopbackServer::Handler handler();
	// Lets pieces up to p_count (counting the first) go, and waits until
	// they are sent; false when they could not be.
	bool allow(int p_count);
	// Waits until every byte sent so far has reached the client's socket,
	// so that the client's next read finds it; false when that could not be
	// seen in the step bound, or the connection is over.
	bool delivered() const;
	// Ends the handler.
	void finish() { done.store(true); }
	// Bytes of the request read.
	size_t request_size() const { return request_bytes.load(); }
	// Whether the client closed the connection before the reply was over.
	bool closed_by_client() const { return client_closed.load(); }
	int piece_count() const { return (int)pieces.size(); }

	// p_total bytes of filler text in pieces of p_piece bytes.
	static std::vector<std::string> split(const std::string &p_head, size_t p_total, size_t p_piece);

private:
	std::vector<std::string> pieces;
	bool close_after_last;
	std::atomic<int> allowed{ 1 };
	std::atomic<int> sent{ 0 };
	std::atomic<size_t> request_bytes{ 0 };
	std::atomic<bool> client_closed{ false };
	std::atomic<bool> done{ false };
	// The connection while the handler has it, -1 before and after.
	std::atomic<int> connection{ -1 };
};

#endif
