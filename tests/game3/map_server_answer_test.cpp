#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "drivers/libc/tcp_client_posix.h"
#include "game3/map_server.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "support/connect_looks.h"
#include "support/error_capture.h"
#include "support/held_clock.h"
#include "support/loopback_server.h"
#include "support/resolver_at_once.h"
#include "support/step_bound.h"
#include "support/test_time.h"

// What the level-server client says of a server's answer that comes
// before the client is done with its side of the connection: while it still
// sends its request, or before its first poll has seen the connect
// complete.

using namespace Quillmere;

namespace {

using step_bound::wait_until;

std::string str(const String &p_text) {
	const CharString bytes = p_text.utf8();
	return std::string(bytes.get_data() ? bytes.get_data() : "");
}

class MapServerAnswerTest : public testing::Test {
protected:
	Resolver *resolver = nullptr;
	HookedClock *clock = nullptr;

	void SetUp() override {
		resolver = resolver_at_once();
		// Without a settings store the requests go to the server's root.
		clock = memnew(HookedClock);
	}
	void TearDown() override {
		memdelete(clock);
		memdelete(resolver);
	}

	// Plays p_play on p_server's connection once, at the first reading of
	// the client's clock after it has called connect: in the client's own
	// thread, so before the client goes on with its request.
	void play_on_connect(InlineListener &p_server, std::function<void(int)> p_play) {
		auto played = std::make_shared<bool>(false);
		clock->hook = [&p_server, p_play, played]() {
			if (*played || !p_server.client_connecting()) {
				return;
			}
			*played = true;
			int fd = -1;
			if (wait_until([&]() { return (fd = p_server.accept_now()) >= 0; })) {
				p_play(fd);
			}
		};
	}

	// Polls once a step, as a frame does, until the request is no longer
	// under way.
	static Error finish(MapServer &p_client) {
		Error last = OK;
		wait_until([&]() {
			last = p_client.poll();
			return p_client.get_status() != MapServer::STATUS_IN_PROGRESS;
		});
		return last;
	}
};

const char *const ANSWERS[] = {
	"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nBusy",
	"HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\nBusy",
};
const int RUNS = 20;

} // namespace

// A server that answers at once and resets the connection, all before the
// client's first poll has seen its connect complete, made the connection
// and then lost it: a polled request says the server's status every time,
// never that the server cannot be reached.
TEST_F(MapServerAnswerTest, AnAnswerAndAResetBeforeTheFirstPollSayTheStatus) {
	for (const char *answer : ANSWERS) {
		for (int run = 0; run < RUNS; run++) {
			SCOPED_TRACE(std::string(answer) + ", run " + std::to_string(run));
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			const bool listing = run % 2 == 1;
			ASSERT_EQ(listing ? client.request_listing(MapServer::PLAYLIST_ALL, MapServer::COLUMN_NONE, MapServer::COLUMN_NONE, "", false, 20, 0)
							  : client.request_get("/x"),
					OK);
			ASSERT_TRUE(server.answer_and_reset(answer));
			EXPECT_EQ(finish(client), FAILED);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			EXPECT_EQ(str(client.get_failure_reason()), "the server answered status 503");
		}
	}
}

// The same for the account call: the server answered, so the call is
// answered (with a server error, which says nothing of the account), with
// the server's status for why it gave no account.
TEST_F(MapServerAnswerTest, AnAccountCallAnsweredAndResetAtOnceIsAnswered) {
	for (const char *answer : ANSWERS) {
		for (int run = 0; run < RUNS; run++) {
			SCOPED_TRACE(std::string(answer) + ", run " + std::to_string(run));
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			// The server's side happens at the first reading of the clock
			// after the connect, which is before the call's first poll: the
			// call reads the clock as it makes its request.
			bool answered = false;
			play_on_connect(server, [&](int p_fd) { answered = server.answer_and_reset(p_fd, answer); });
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			clock->restart();
			EXPECT_EQ(client.create_user("ann", "pw", "ann@localhost", 0), String());
			clock->hook = nullptr;
			EXPECT_TRUE(answered);
			EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_SERVER_ERROR);
			EXPECT_EQ(str(client.get_failure_reason()), "the server answered status 503");
		}
	}
}

// The same when the server answers and resets between the client's two
// looks at its connect under way (whether the handshake is over, then the
// socket's error), for both account calls: the server's part is played
// after the first look, in the client's own thread, so it falls there
// every run. The call was answered (a server error), with the server's
// status, never that the server cannot be reached.
TEST_F(MapServerAnswerTest, AnAccountCallAnsweredAndResetBetweenTheConnectsLooksIsAnswered) {
	for (const bool polled : { false, true }) {
		for (const char *answer : ANSWERS) {
			SCOPED_TRACE(std::string(polled ? "polled, " : "held, ") + answer);
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			bool answered = false;
			ConnectLooksHook hook([&](int p_look) {
				int fd = -1;
				if (p_look == 1 && wait_until([&]() { return (fd = server.accept_now()) >= 0; })) {
					answered = server.answer_and_reset(fd, answer);
				}
			});
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			clock->restart();
			if (polled) {
				ASSERT_EQ(client.request_create_user("ann", "pw", "ann@localhost", 0), OK);
				EXPECT_EQ(finish(client), FAILED);
				EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			} else {
				EXPECT_EQ(client.create_user("ann", "pw", "ann@localhost", 0), String());
			}
			EXPECT_TRUE(answered);
			EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_SERVER_ERROR);
			EXPECT_EQ(str(client.get_failure_reason()), "the server answered status 503");
		}
	}
}

// An account name of 70,000 characters makes a request line past what a
// server reads of one: it answers 414 from the first 64 KiB, then holds the
// connection, or closes it at once with the rest unread (a reset). Either
// way the call has the server's answer.
TEST_F(MapServerAnswerTest, AnAccountNameTooLongForTheServerSaysItsStatus) {
	for (const bool close_at_once : { false, true }) {
		SCOPED_TRACE(close_at_once ? "closed at once" : "held open");
		std::atomic<bool> client_done{ false };
		std::atomic<size_t> read_of_line{ 0 };
		LoopbackServer server([&](int p_fd) {
			std::string line;
			char chunk[4096];
			while (line.size() <= 65536 && line.find("\r\n") == std::string::npos) {
				const ssize_t got = recv(p_fd, chunk, sizeof(chunk), 0);
				if (got <= 0) {
					return;
				}
				line.append(chunk, (size_t)got);
			}
			read_of_line.store(line.size());
			LoopbackServer::send_all(p_fd, "HTTP/1.1 414 Request-URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
			if (!close_at_once) {
				LoopbackServer::await([&]() { return client_done.load(); }, "the client's call to end");
			}
		});
		MapServer client("127.0.0.1", server.port());
		ErrorCapture cap;
		clock->restart();
		EXPECT_EQ(client.create_user(String(std::string(70000, 'n').c_str()), "pw", "ann@localhost", 0), String());
		client_done.store(true);
		server.wait();
		EXPECT_GT(read_of_line.load(), 65536u);
		EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ANSWERED);
		EXPECT_EQ(str(client.get_failure_reason()), "the server answered status 414");
	}
}

namespace {

// Part of a reply: a server that says this much and resets.
const char *const PARTS[] = { "H", "HTTP/" };
const int PART_RUNS = 5;

} // namespace

// A server that sends part of a reply as it takes the connection and
// resets it at once, before the client has sent a byte of its request, was
// reached: the account call ended before a reply header (ENDED), never
// that the server cannot be reached. The stand-in plays its part at the
// first reading of the client's clock once the client has called connect,
// in the client's own thread, so it has happened before the client's first
// send every run; it checks that no byte of the request had come.
TEST_F(MapServerAnswerTest, APartOfAnAnswerThenAResetBeforeTheRequestReachedTheServer) {
	const std::string ended = "the connection ended before a reply header the client can read";
	for (const char *part : PARTS) {
		for (int run = 0; run < PART_RUNS; run++) {
			SCOPED_TRACE(std::string(part) + ", run " + std::to_string(run));
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			bool answered = false;
			bool request_came_first = false;
			play_on_connect(server, [&](int p_fd) {
				char byte = 0;
				request_came_first = recv(p_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
				answered = server.answer_and_reset(p_fd, part);
			});
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			EXPECT_EQ(client.create_user("ann", "pw", "ann@localhost", 0), String());
			clock->hook = nullptr;
			ASSERT_TRUE(answered);
			EXPECT_FALSE(request_came_first);
			EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ENDED);
			EXPECT_EQ(str(client.get_failure_reason()), ended);
		}
	}
	// The polled request sends nothing before its first poll, which comes
	// once the stand-in has played its part.
	for (const char *part : PARTS) {
		for (int run = 0; run < PART_RUNS; run++) {
			SCOPED_TRACE(std::string("polled, ") + part + ", run " + std::to_string(run));
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			ASSERT_EQ(client.request_create_user("ann", "pw", "ann@localhost", 0), OK);
			int fd = -1;
			ASSERT_TRUE(wait_until([&]() { return (fd = server.accept_now()) >= 0; }));
			char byte = 0;
			EXPECT_LE(recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0);
			ASSERT_TRUE(server.answer_and_reset(fd, part));
			EXPECT_EQ(finish(client), FAILED);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ENDED);
			EXPECT_EQ(str(client.get_failure_reason()), ended);
		}
	}
}

namespace {

// Where a server that takes the connection and resets it, without reading
// a byte, has its reset land among the client's steps.
enum ResetAt {
	// Before the client's first look at its connect under way.
	RESET_BEFORE_THE_LOOKS,
	// After the look at whether the handshake is over, before the look at
	// the socket's error.
	RESET_BETWEEN_THE_LOOKS,
	// After the looks found the connection made, before the first send.
	RESET_BEFORE_THE_SEND,
	// After the request reached the server's socket, before the client's
	// first read.
	RESET_AFTER_THE_SEND,
};

} // namespace

// A server that takes the connection and resets it before it has read a
// byte of the request made the connection and then ended it: the account
// call ended (ENDED), never "cannot reach the level server", wherever the
// reset lands among the client's steps, for the blocking call and the
// polled request alike. The stand-in takes the connection at the first
// reading of the client's clock after its connect (before its first
// look), and resets it (SO_LINGER 0) in the client's own thread where each
// case says, then waits until the reset has reached the client's end; so
// every run takes the same path.
TEST_F(MapServerAnswerTest, AConnectionResetBeforeTheServerReadTheRequestEndedTheCall) {
	const std::string while_sent = "the connection ended while the request was being sent";
	const std::string before_header = "the connection ended before a reply header the client can read";
	struct Case {
		const char *name;
		ResetAt at;
		// The look after which the reset is played; 0: none.
		int after_look;
		std::string reason;
	} cases[] = {
		{ "before the looks", RESET_BEFORE_THE_LOOKS, 0, while_sent },
		{ "between the looks", RESET_BETWEEN_THE_LOOKS, 1, while_sent },
		{ "before the send", RESET_BEFORE_THE_SEND, 2, while_sent },
		{ "after the send", RESET_AFTER_THE_SEND, 0, before_header },
	};
	for (const bool polled : { false, true }) {
		for (const Case &k : cases) {
			SCOPED_TRACE(std::string(polled ? "polled, " : "held, ") + k.name);
			InlineListener server;
			ASSERT_NE(server.port(), 0);
			int fd = -1;
			bool reset = false;
			bool request_came = false;
			auto reset_now = [&]() {
				if (reset || fd < 0) {
					return;
				}
				char byte = 0;
				request_came = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
				reset = server.answer_and_reset(fd, "");
				fd = -1;
			};
			clock->hook = [&]() {
				if (fd < 0 && !reset) {
					if (server.client_connecting() && wait_until([&]() { return (fd = server.accept_now()) >= 0; }) &&
							k.at == RESET_BEFORE_THE_LOOKS) {
						reset_now();
					}
					return;
				}
				char byte = 0;
				if (k.at == RESET_AFTER_THE_SEND && fd >= 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
					reset_now();
				}
			};
			ConnectLooksHook hook([&](int p_look) {
				if (p_look == k.after_look) {
					reset_now();
				}
			});
			MapServer client("127.0.0.1", server.port());
			ErrorCapture cap;
			clock->restart();
			if (polled) {
				ASSERT_EQ(client.request_create_user("ann", "pw", "ann@localhost", 0), OK);
				EXPECT_EQ(finish(client), FAILED);
				EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			} else {
				EXPECT_EQ(client.create_user("ann", "pw", "ann@localhost", 0), String());
			}
			clock->hook = nullptr;
			if (fd >= 0) {
				::close(fd);
			}
			ASSERT_TRUE(reset);
			EXPECT_EQ(request_came, k.at == RESET_AFTER_THE_SEND);
			EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ENDED);
			EXPECT_EQ(str(client.get_failure_reason()), k.reason);
		}
	}
}
