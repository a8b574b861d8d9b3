#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "drivers/libc/tcp_client_posix.h"
#include "drivers/sdl/thread_sdl.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "support/connect_looks.h"
#include "support/cpu_time.h"
#include "support/error_capture.h"
#include "support/loopback_server.h"
#include "support/step_bound.h"

namespace {

const char *const ALREADY_CONNECTED = "Trying to connect when already connected!\n";
const char *const NOT_CONNECTED = "Trying to poll when not connected!\n";
const char *const CONNECT_FAILED = "Connection to remote host failed!";

using step_bound::wait_until;

// The resolver's worker, held at its start until let go: a name queried
// meanwhile stays waiting for as long as a test needs, however the machine
// schedules the threads (a worker that ran at once could answer before the
// client's first poll).
class HeldWorker : public SignalTarget {
	typedef Thread *(*CreateFunc)(const Method &, const Thread::Settings &);

	static HeldWorker *current;
	CreateFunc real_create;
	Method routine;
	std::promise<void> gate;
	std::shared_future<void> go;
	bool released = false;

	void run() {
		go.wait();
		routine.call();
	}

	static Thread *create(const Method &p_routine, const Thread::Settings &p_settings) {
		current->routine = p_routine;
		return current->real_create(Method(current, &HeldWorker::run), p_settings);
	}

public:
	HeldWorker() :
			go(gate.get_future().share()) {}
	~HeldWorker() { release(); }

	// Makes p_make's threads (made through p_create) held ones.
	template <class F>
	void make(CreateFunc p_create, F p_make) {
		current = this;
		real_create = p_create;
		CreateFunc saved = Thread::create_func;
		Thread::create_func = &HeldWorker::create;
		p_make();
		Thread::create_func = saved;
	}

	void release() {
		if (!released) {
			released = true;
			gate.set_value();
		}
	}
};

HeldWorker *HeldWorker::current = nullptr;

// Every test talks to 127.0.0.1 only; the resolver's worker looks up nothing
// but that address, so it never reports from its thread.
class TcpClientPosixTest : public testing::Test {
protected:
	Resolver *resolver = nullptr;
	TcpClientPosix *client = nullptr;
	HeldWorker held;

	enum Worker {
		NO_WORKER,
		WORKER,
		HELD_WORKER, // runs once held.release() is called
	};

	void start(Worker p_worker) {
		Thread_SDL::set_as_default();
		TcpClientPosix::set_as_default();
		Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
		if (p_worker == NO_WORKER) {
			Thread::create_func = nullptr;
		}
		if (p_worker == HELD_WORKER) {
			held.make(saved, [this]() { resolver = memnew(Resolver); });
		} else {
			resolver = memnew(Resolver);
		}
		Thread::create_func = saved;
		client = static_cast<TcpClientPosix *>(TCP_Client::create());
	}

	void TearDown() override {
		if (client) {
			memdelete(client);
		}
		// The resolver waits for its worker, which must be running.
		held.release();
		if (resolver) {
			memdelete(resolver);
		}
	}

	// On a connection made and then reset, with nothing reported yet: the
	// reads give p_reply whole, then end in the loss, reported once; it
	// was made, however soon it was lost, and is said to be after it ends.
	void expect_reply_then_loss(const std::string &p_reply, const ErrorCapture &p_cap) {
		EXPECT_FALSE(client->was_lost());
		std::string got;
		Uint8 buf[64];
		int n = 0;
		while ((n = client->read(buf, sizeof(buf), false)) > 0) {
			got.append((const char *)buf, (size_t)n);
		}
		EXPECT_EQ(got, p_reply);
		EXPECT_EQ(n, -1);
		EXPECT_TRUE(client->was_lost());
		EXPECT_FALSE(client->is_connected());
		EXPECT_EQ(client->poll_data(), FAILED);
		EXPECT_EQ(p_cap.messages(), std::vector<std::string>({ "Error reading" }));
		client->disconnect();
		EXPECT_TRUE(client->was_made());
	}

	// Polls until the connection is made or fails.
	bool poll_until_connected() {
		return wait_until([&]() { return client->poll_data() != OK || client->get_state() == TcpClientPosix::STATE_CONNECTED; }) &&
				client->get_state() == TcpClientPosix::STATE_CONNECTED;
	}
};

} // namespace

TEST(TcpClient, CreateNeedsADriver) {
	TCP_Client *(*saved)() = TCP_Client::create_func;
	TCP_Client::create_func = nullptr;
	{
		ErrorCapture cap;
		EXPECT_EQ(TCP_Client::create(), nullptr);
		EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Condition ' !create_func ' failed. returned: 0" }));
		EXPECT_EQ(cap.reports()[0].file, "os/tcp_client.cpp");
	}
	TcpClientPosix::set_as_default();
	TCP_Client *client = TCP_Client::create();
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(static_cast<TcpClientPosix *>(client)->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_FALSE(client->is_connected());
	memdelete(client);
	TCP_Client::create_func = saved;
}

TEST_F(TcpClientPosixTest, ConversationThroughEveryState) {
	LoopbackServer server([](int p_fd) {
		std::string got;
		char c;
		while (got.size() < 4 && recv(p_fd, &c, 1, 0) == 1) {
			got += c;
		}
		if (got == "ping") {
			LoopbackServer::send_all(p_fd, "pong");
		}
	});
	start(HELD_WORKER);
	ErrorCapture cap;

	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	// The worker has not answered yet: a connection under way.
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_RESOLVING);
	EXPECT_TRUE(client->is_connected());
	Uint8 ping[] = { 'p', 'i', 'n', 'g' };
	Uint8 buf[64];
	EXPECT_EQ(client->send_data(ping, 4, true), 0);
	EXPECT_EQ(client->read(buf, 4, true), 0);
	EXPECT_EQ(client->connect_to_host("127.0.0.1", server.port()), FAILED);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ ALREADY_CONNECTED }));
	EXPECT_EQ(cap.reports()[0].file, "drivers/libc/tcp_client_posix.cpp");

	held.release();
	ASSERT_TRUE(poll_until_connected());
	EXPECT_TRUE(client->is_connected());
	EXPECT_NE(client->get_local_port(), 0);
	EXPECT_NE(client->get_local_port(), server.port());
	// Nothing sent yet by the server.
	EXPECT_EQ(client->read(buf, sizeof(buf), false), 0);

	EXPECT_EQ(client->send_data(ping, 4, true), 4);
	// The server answers and closes: the answer comes back whole and the
	// client ends idle.
	EXPECT_EQ(client->read(buf, sizeof(buf), true), 4);
	EXPECT_EQ(std::string((const char *)buf, 4), "pong");
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_FALSE(client->is_connected());
	EXPECT_EQ(client->read(buf, sizeof(buf), false), -1);
	EXPECT_EQ(client->send_data(ping, 4, false), -1);
	EXPECT_EQ(client->poll_data(), FAILED);
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(TcpClientPosixTest, KnownNameConnectsWithoutWaiting) {
	LoopbackServer server([](int p_fd) { LoopbackServer::read_all(p_fd); }, 2);
	start(WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());
	client->disconnect();
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);

	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	EXPECT_TRUE(client->get_state() == TcpClientPosix::STATE_CONNECTING || client->get_state() == TcpClientPosix::STATE_CONNECTED);
	ASSERT_TRUE(poll_until_connected());
	client->disconnect();
}

TEST_F(TcpClientPosixTest, RefusedConnectionFails) {
	start(NO_WORKER);
	ErrorCapture cap;
	int port = LoopbackServer::closed_port();
	Error err = client->connect_to_host("127.0.0.1", port);
	if (err == OK) {
		ASSERT_TRUE(wait_until([&]() { return client->poll_data() != OK; }));
	}
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_FALSE(client->is_connected());
	// No server took it.
	EXPECT_FALSE(client->was_made());
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ CONNECT_FAILED }));
	EXPECT_EQ(client->poll_data(), FAILED);
}

TEST_F(TcpClientPosixTest, RefusedNameIsTheErrorState) {
	start(NO_WORKER);
	ErrorCapture cap;
	EXPECT_EQ(client->connect_to_host("no..such.host", 80), FAILED);
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_ERROR);
	EXPECT_FALSE(client->is_connected());
	Uint8 buf[4] = { 0 };
	EXPECT_EQ(client->poll_data(), FAILED);
	EXPECT_EQ(client->send_data(buf, 4, false), -1);
	EXPECT_EQ(client->read(buf, 4, false), -1);
	EXPECT_EQ(client->get_local_port(), 0);
	client->disconnect();
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "gethostbyname failed!" }));
}

TEST_F(TcpClientPosixTest, DisconnectWhileResolvingGivesTheQueryUp) {
	start(HELD_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", LoopbackServer::closed_port()), OK);
	ASSERT_EQ(client->get_state(), TcpClientPosix::STATE_RESOLVING);
	client->disconnect();
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_FALSE(client->is_connected());
	// The slot comes free for the next lookup once the worker passed it.
	held.release();
	ASSERT_TRUE(wait_until([&]() { return resolver->poll(0) == Resolver::STATUS_DONE; }));
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), 0);
}

// A peer that closed (orderly or with a reset) makes sends fail. After an
// orderly close the failing send is EPIPE, which raises SIGPIPE, ending the
// process, unless the send asks for no signal.
class TcpClientPosixClosedPeer : public TcpClientPosixTest, public testing::WithParamInterface<bool> {};

TEST_P(TcpClientPosixClosedPeer, SendFailsWithoutASignal) {
	const bool reset = GetParam();
	// The peer closes only once the client saw the connection: a reset
	// that came first would be met by the connect, not by the send.
	std::promise<void> seen;
	std::shared_future<void> seen_by_client = seen.get_future().share();
	LoopbackServer server([reset, seen_by_client](int p_fd) {
		seen_by_client.wait_for(std::chrono::milliseconds(step_bound::MS));
		if (reset) {
			LoopbackServer::abort_connection(p_fd);
		}
	});
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	const bool connected = poll_until_connected();
	seen.set_value();
	ASSERT_TRUE(connected);
	server.wait();

	ErrorCapture cap;
	std::string chunk(1024, 'x');
	int res = 0;
	// The sends go on until one meets the end, however late the peer's
	// close or its answer to the bytes it refused arrives.
	EXPECT_TRUE(wait_until([&]() {
		res = client->send_data((Uint8 *)chunk.data(), (int)chunk.size(), true);
		return res == -1;
	}));
	EXPECT_EQ(res, -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Server disconnected!\n" }));
	// The connection is lost: sends and polls fail, but what the peer sent
	// before the end could still be read (here nothing), until a read finds
	// the end; the reads after it fail.
	EXPECT_TRUE(client->was_lost());
	EXPECT_FALSE(client->is_connected());
	Uint8 buf[4];
	EXPECT_EQ(client->send_data(buf, 4, true), -1);
	EXPECT_EQ(client->poll_data(), FAILED);
	EXPECT_LE(client->read(buf, 4, false), 0);
	EXPECT_EQ(client->read(buf, 4, false), -1);
	EXPECT_FALSE(client->is_connected());
	EXPECT_TRUE(client->was_lost());
	const std::vector<std::string> reports = cap.messages();
	EXPECT_EQ(reports.front(), "Server disconnected!\n");
	EXPECT_EQ(std::count(reports.begin(), reports.end(), std::string(NOT_CONNECTED)), 0);
}

// What the peer sent before the connection ended is read first, however it
// ended; then a reset (an error) tells itself from an orderly close: the
// read that finds a reset gives -1 and the connection is lost, the one that
// finds a close gives 0 and it is not. Either way the reads after fail and
// the next connect starts afresh.
TEST_P(TcpClientPosixClosedPeer, ReadsHandOverWhatCameBeforeTheEnd) {
	const bool reset = GetParam();
	LoopbackServer server([reset](int p_fd) {
		LoopbackServer::send_all(p_fd, "hello");
		// Every byte has arrived before the end comes.
		wait_until([&]() {
			int unacknowledged = 0;
			return ioctl(p_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
		});
		if (reset) {
			LoopbackServer::abort_connection(p_fd);
		}
	});
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());
	server.wait();
	ErrorCapture cap;
	Uint8 buf[16];
	EXPECT_EQ(client->read(buf, sizeof(buf), false), 5);
	EXPECT_EQ(std::string((const char *)buf, 5), "hello");
	EXPECT_FALSE(client->was_lost());
	EXPECT_EQ(client->read(buf, sizeof(buf), false), reset ? -1 : 0);
	EXPECT_EQ(client->was_lost(), reset);
	EXPECT_FALSE(client->is_connected());
	EXPECT_EQ(client->read(buf, sizeof(buf), false), -1);
	EXPECT_EQ(client->poll_data(), FAILED);
	EXPECT_EQ(client->was_lost(), reset);
	EXPECT_TRUE(client->was_made());
	EXPECT_EQ(cap.messages(), reset ? std::vector<std::string>({ "Error reading" }) : std::vector<std::string>());
	client->connect_to_host("127.0.0.1", LoopbackServer::closed_port());
	EXPECT_FALSE(client->was_lost());
	EXPECT_FALSE(client->was_made());
}

INSTANTIATE_TEST_SUITE_P(OrderlyAndReset, TcpClientPosixClosedPeer, testing::Bool());

// A connection the server took, answered and reset before the client's
// first poll saw its connect complete was made, then lost: it is no failed
// connect. The poll finds it connected, what the server sent is read, and
// the reads then end in the loss, with or without an answer before it.
TEST_F(TcpClientPosixTest, AResetBeforeTheConnectIsSeenIsALostConnection) {
	const char *const replies[] = { "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nBusy", "HTTP/1.1 503 Busy\r\n\r\n", "" };
	for (const char *reply : replies) {
		SCOPED_TRACE(reply);
		InlineListener server;
		ASSERT_NE(server.port(), 0);
		if (!client) {
			start(NO_WORKER);
		}
		ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTING);
		ASSERT_TRUE(server.answer_and_reset(reply));
		ErrorCapture cap;
		EXPECT_EQ(client->poll_data(), OK);
		EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTED);
		expect_reply_then_loss(reply, cap);
	}
	// A send on such a connection fails as on any lost one, and leaves what
	// came to be read.
	InlineListener server;
	const std::string reply = "HTTP/1.1 503 Busy\r\n\r\n";
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(server.answer_and_reset(reply));
	ErrorCapture cap;
	EXPECT_EQ(client->poll_data(), OK);
	Uint8 request[] = "GET / HTTP/1.1\r\n\r\n";
	EXPECT_EQ(client->send_data(request, (int)sizeof(request) - 1, false), -1);
	EXPECT_TRUE(client->was_lost());
	Uint8 buf[64];
	EXPECT_EQ(client->read(buf, sizeof(buf), false), (int)reply.size());
	EXPECT_EQ(client->read(buf, sizeof(buf), false), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Server disconnected!\n", "Error reading" }));
}

// A poll of a connect under way looks at the socket twice: whether its
// handshake is over, then the socket's error. A server that takes the
// connection, answers and resets it between the two looks, or just after
// the second, made the connection and then lost it: the poll finds it
// connected, never a failed connect; what the server sent is read, and the
// reads then end in the loss as after any reset. The server plays its part
// in the client's own thread, after the look each case names, so the
// order is the same every run.
TEST_F(TcpClientPosixTest, AResetBetweenTheLooksAtTheConnectIsALostConnection) {
	const std::string reply = "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nBusy";
	start(NO_WORKER);
	for (const int after_look : { 1, 2 }) {
		SCOPED_TRACE("reset after look " + std::to_string(after_look));
		InlineListener server;
		ASSERT_NE(server.port(), 0);
		ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTING);
		// The server has the connection, so its handshake is over before
		// the first look.
		int fd = -1;
		ASSERT_TRUE(wait_until([&]() { return (fd = server.accept_now()) >= 0; }));
		bool answered = false;
		ErrorCapture cap;
		{
			ConnectLooksHook hook([&](int p_look) {
				if (p_look == after_look) {
					answered = server.answer_and_reset(fd, reply);
				}
			});
			EXPECT_EQ(client->poll_data(), OK);
		}
		if (!answered) {
			::close(fd);
		}
		EXPECT_TRUE(answered);
		EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTED);
		expect_reply_then_loss(reply, cap);
	}
}

// The stand-in's reset waits for its own connection only. A connection to
// a port of the same number whose client closed first stays listed while
// it waits out its close (a minute), as one of another test's servers may
// be; the stand-in used to wait for it too and give up.
TEST_F(TcpClientPosixTest, TheStandInsResetWaitsOnlyForItsOwnConnection) {
	InlineListener server;
	ASSERT_NE(server.port(), 0);
	const int earlier = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(earlier, 0);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons((uint16_t)server.port());
	ASSERT_EQ(::connect(earlier, (sockaddr *)&addr, sizeof(addr)), 0);
	int taken = -1;
	ASSERT_TRUE(wait_until([&]() { return (taken = server.accept_now()) >= 0; }));
	::close(earlier);
	::close(taken);
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(server.answer_and_reset("HTTP/1.1 503 Busy\r\n\r\n"));
	EXPECT_EQ(client->poll_data(), OK);
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTED);
}

TEST_F(TcpClientPosixTest, BlockingSendAndReadMoveEveryByte) {
	const size_t size = 4 * 1024 * 1024;
	std::string payload(size, 0);
	for (size_t i = 0; i < size; i++) {
		payload[i] = (char)((i * 7) ^ (i >> 9));
	}
	std::string received;
	LoopbackServer server([&](int p_fd) {
		std::string got;
		char chunk[65536];
		while (got.size() < size) {
			ssize_t n = recv(p_fd, chunk, sizeof(chunk), 0);
			if (n <= 0) {
				break;
			}
			got.append(chunk, (size_t)n);
		}
		received = got;
		LoopbackServer::send_all(p_fd, got);
	});
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());
	EXPECT_EQ(client->send_data((Uint8 *)payload.data(), 0, true), 0);
	EXPECT_EQ(client->send_data((Uint8 *)payload.data(), (int)size, true), (int)size);

	std::string echo(size, 0);
	EXPECT_EQ(client->read((Uint8 *)&echo[0], 0, true), 0);
	EXPECT_EQ(client->read((Uint8 *)&echo[0], (int)size, true), (int)size);
	server.wait();
	EXPECT_TRUE(received == payload);
	EXPECT_TRUE(echo == payload);
}

// Blocking calls wait on the socket instead of spinning: a read of data that
// a peer sends in pieces, and a send to a peer that reads slowly, cost next
// to no processor time. The peer's pauses begin once the call they hold is
// under way (the test lets each go after it took its start time), so each
// call waits for them however slowly the threads run.
TEST_F(TcpClientPosixTest, BlockingCallsWaitOnTheSocket) {
	const size_t piece = 16 * 1024;
	std::string payload(4 * piece, 0);
	for (size_t i = 0; i < payload.size(); i++) {
		payload[i] = (char)(i * 31);
	}
	// Far more than the socket buffers hold (both are kept small): the
	// client's send has to wait until the peer starts reading.
	const size_t upload_size = 512 * 1024;
	std::string uploaded;
	std::atomic<bool> reading{ false };
	std::atomic<bool> sending{ false };
	LoopbackServer server([&](int p_fd) {
		int window = 65536;
		setsockopt(p_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
		if (!LoopbackServer::await([&]() { return reading.load(); }, "the client to read")) {
			return;
		}
		for (size_t i = 0; i < 4; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(60));
			LoopbackServer::send_all(p_fd, payload.substr(i * piece, piece));
		}
		if (!LoopbackServer::await([&]() { return sending.load(); }, "the client to send")) {
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(800));
		char chunk[65536];
		while (uploaded.size() < upload_size) {
			ssize_t n = recv(p_fd, chunk, sizeof(chunk), 0);
			if (n <= 0) {
				break;
			}
			uploaded.append(chunk, (size_t)n);
		}
	});
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());

	// The client's own socket, found by its local port, gets a small send
	// buffer, so that the bytes moved while waiting stay few. All is made
	// ready before the calls, so that little happens between the steps the
	// peer waits for.
	int client_fd = -1;
	for (int fd = 0; fd < 1024 && client_fd == -1; fd++) {
		struct sockaddr_in local;
		socklen_t len = sizeof(local);
		if (getsockname(fd, (struct sockaddr *)&local, &len) == 0 && local.sin_family == AF_INET &&
				ntohs(local.sin_port) == client->get_local_port()) {
			client_fd = fd;
		}
	}
	ASSERT_NE(client_fd, -1);
	int send_buffer = 16384;
	ASSERT_EQ(setsockopt(client_fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer)), 0);
	std::string upload(upload_size, 0);
	for (size_t i = 0; i < upload_size; i++) {
		upload[i] = (char)(i ^ (i >> 11));
	}

	double cpu_start = thread_cpu_seconds();
	auto wall_start = std::chrono::steady_clock::now();
	reading.store(true);
	std::string got(payload.size(), 0);
	EXPECT_EQ(client->read((Uint8 *)&got[0], (int)got.size(), true), (int)got.size());
	double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
	double cpu = thread_cpu_seconds() - cpu_start;
	EXPECT_TRUE(got == payload);
	EXPECT_GE(wall, 0.24);
	EXPECT_LT(cpu, 0.05 * wall) << "read: processor " << cpu << " s of " << wall << " s";

	cpu_start = thread_cpu_seconds();
	wall_start = std::chrono::steady_clock::now();
	sending.store(true);
	EXPECT_EQ(client->send_data((Uint8 *)upload.data(), (int)upload.size(), true), (int)upload.size());
	wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
	cpu = thread_cpu_seconds() - cpu_start;
	server.wait();
	EXPECT_TRUE(uploaded == upload);
	EXPECT_GE(wall, 0.8);
	EXPECT_LT(cpu, 0.05 * wall) << "send: processor " << cpu << " s of " << wall << " s";
}

// With a limit set, a blocking read from a peer that sends nothing, and a
// blocking send to a peer that reads nothing, return what they moved once
// no byte has moved for the limit; the connection stays usable.
TEST_F(TcpClientPosixTest, BlockingCallsGiveASilentPeerUpAtTheLimit) {
	// Far more than the socket buffers hold: the send stops once they are
	// full and nothing drains them. Made before the peer starts waiting,
	// which a starved machine takes long over.
	std::string upload(64 * 1024 * 1024, 'u');
	std::atomic<bool> go{ false };
	std::string received;
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::await([&]() { return go.load(); }, "the client's calls to give up");
		LoopbackServer::send_all(p_fd, "late");
		received = LoopbackServer::read_all(p_fd);
	});
	start(NO_WORKER);
	client->set_blocking_limit_usec(150000);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());

	Uint8 buf[8];
	EXPECT_EQ(client->read(buf, sizeof(buf), true), 0);
	int sent = client->send_data((Uint8 *)upload.data(), (int)upload.size(), true);
	EXPECT_GT(sent, 0);
	EXPECT_LT(sent, (int)upload.size());
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTED);

	go.store(true);
	int got = 0;
	ASSERT_TRUE(wait_until([&]() {
		int n = client->read(buf + got, 4 - got, false);
		got += n > 0 ? n : 0;
		return got == 4;
	}));
	EXPECT_EQ(std::string((const char *)buf, 4), "late");
	client->disconnect();
	server.wait();
	EXPECT_EQ(received.size(), (size_t)sent);
}

// A read that does not wait takes what is waiting, in one go, and leaves a
// close behind it to the next read: the read that brings the peer's last
// bytes never also ends the connection, so its caller still finds it open;
// the close then shows as a read of 0 that ends it, and -1 after.
TEST_F(TcpClientPosixTest, AReadThatDoesNotWaitLeavesTheCloseToTheNext) {
	const std::string reply(100000, 'r');
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		LoopbackServer::send_all(p_fd, reply);
	});
	start(NO_WORKER);
	ASSERT_EQ(client->connect_to_host("127.0.0.1", server.port()), OK);
	ASSERT_TRUE(poll_until_connected());
	const char request[] = "GET / HTTP/1.1\r\n\r\n";
	ASSERT_EQ(client->send_data((Uint8 *)request, (int)strlen(request), true), (int)strlen(request));
	// The reply is whole on the socket and the server has closed.
	server.wait();
	std::string got(reply.size() + 16, 0);
	size_t have = 0;
	ASSERT_TRUE(wait_until([&]() {
		const int n = client->read((Uint8 *)&got[have], (int)(got.size() - have), false);
		EXPECT_GE(n, 0);
		have += n > 0 ? (size_t)n : 0;
		// Every read that brought bytes left the connection open.
		EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_CONNECTED);
		return have == reply.size();
	}));
	EXPECT_TRUE(got.compare(0, reply.size(), reply) == 0);
	EXPECT_EQ(client->read((Uint8 *)&got[0], 16, false), 0);
	EXPECT_EQ(client->get_state(), TcpClientPosix::STATE_IDLE);
	EXPECT_EQ(client->read((Uint8 *)&got[0], 16, false), -1);
}
