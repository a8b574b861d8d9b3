#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/libc/tcp_client_posix.h"
#include "drivers/sdl/thread_sdl.h"
#include "os/http_client.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "support/cpu_time.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/loopback_server.h"
#include "support/resolver_at_once.h"
#include "support/scripted_connection.h"
#include "support/step_bound.h"
#include "support/test_python.h"
#include "support/test_time.h"
#include "types/variant.h"

namespace {

const char *const NOT_READY = "Condition ' connection.status != STATUS_DATA_READY ' failed. returned: -1";
const char *const NOT_CONNECTED = "Error: not connected (or already sent a request)";

using step_bound::wait_until;

std::string text_of(const String &p_text) {
	const CharString bytes = p_text.ascii();
	return std::string(bytes.get_data() ? bytes.get_data() : "", (size_t)bytes.length());
}

// A server that reads one request, keeps its bytes and sends the canned
// response.
LoopbackServer::Handler answer(const std::string &p_response, std::string *r_request = nullptr) {
	return [p_response, r_request](int p_fd) {
		std::string request = LoopbackServer::read_request(p_fd);
		if (r_request) {
			*r_request = request;
		}
		LoopbackServer::send_all(p_fd, p_response);
	};
}

// The tests resolve "127.0.0.1" only, through a resolver without worker
// (answers at once), over the POSIX TCP driver.
class HTTPClientTest : public testing::Test {
protected:
	Resolver *resolver = nullptr;

	void SetUp() override {
		resolver = resolver_at_once();
	}
	void TearDown() override { memdelete(resolver); }

	// Polls until the header is accepted or the transfer failed.
	static bool poll_reply(HTTPClient &p_client) {
		return wait_until([&]() {
			p_client.poll();
			return p_client.get_status() == HTTPClient::STATUS_DATA_READY || p_client.get_status() == HTTPClient::STATUS_ERROR;
		});
	}

	// Reads the body until nothing is expected or the connection ends.
	static std::string read_body(HTTPClient &p_client) {
		std::string body;
		std::vector<Uint8> buf(65536);
		wait_until([&]() {
			int got = p_client.get_data(buf.data(), (int)buf.size());
			if (got > 0) {
				body.append((const char *)buf.data(), (size_t)got);
			}
			return got < 0 || p_client.data_left() <= 0;
		});
		return body;
	}
};

struct GetCase {
	const char *user;
	const char *password;
	int from;
	int to;
	const char *request;
};

} // namespace

TEST_F(HTTPClientTest, GetRequestBytes) {
	const GetCase cases[] = {
		{ "", "", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
		{ "user", "pass", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n" },
		{ "", "secret", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
		{ "ab", "c", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic YWI6Yw==\r\n\r\n" },
		{ "abc", "d", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic YWJjOmQ=\r\n\r\n" },
		{ "Aladdin", "open sesame", -1, -1, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n" },
		{ "", "", 10, 20, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=10-20\r\nConnection: close\r\n\r\n" },
		{ "u", "p", 0, 99, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-99\r\nConnection: close\r\nAuthorization: Basic dTpw\r\n\r\n" },
		{ "", "", 10, 10, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
		{ "", "", -1, 20, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
	};
	for (const GetCase &c : cases) {
		std::string request;
		LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", &request));
		HTTPClient client(c.user, c.password);
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED);
		ASSERT_EQ(client.get("/a", c.from, c.to, false), OK);
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_SENDING);
		ASSERT_TRUE(poll_reply(client));
		server.wait();
		EXPECT_EQ(request, c.request) << c.user << " " << c.from << " " << c.to;
	}
}

TEST_F(HTTPClientTest, CredentialsCanBeReplaced) {
	std::string request;
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\n\r\n", &request));
	HTTPClient client("old", "x");
	client.set_username_password("user", "pass");
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	server.wait();
	EXPECT_NE(request.find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos) << request;
}

struct ResponseCase {
	const char *name;
	const char *response;
	int status;
	int http_status;
	int total; // -1: not asked (error status)
	int left;
	const char *body;
	const char *report; // "" for none
	// Why the client refused the header, and the value it refused.
	int failure = HTTPClient::FAILURE_NONE;
	const char *refused = "";
};

TEST_F(HTTPClientTest, ResponseHeaders) {
	const ResponseCase cases[] = {
		{ "200", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", HTTPClient::STATUS_DATA_READY, 200, 5, 5, "hello", "" },
		{ "206", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-20/1000\r\nContent-Length: 11\r\n\r\n0123456789A", HTTPClient::STATUS_DATA_READY, 206, 1000, 11, "0123456789A", "" },
		{ "206 of unknown size", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-20/*\r\nContent-Length: 11\r\n\r\n0123456789A", HTTPClient::STATUS_DATA_READY, 206, 0, 11, "0123456789A", "" },
		{ "names in capitals", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 3\r\nX-Other: a:b\r\n\r\nabc", HTTPClient::STATUS_DATA_READY, 200, 3, 3, "abc", "" },
		{ "no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:3\r\n\r\nabc", HTTPClient::STATUS_DATA_READY, 200, 3, 3, "abc", "" },
		{ "no headers", "HTTP/1.1 200 OK\r\n\r\n", HTTPClient::STATUS_DATA_READY, 200, 0, 0, "", "" },
		{ "404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", HTTPClient::STATUS_ERROR, 404, -1, 0, "", "" },
		{ "401", "HTTP/1.1 401 Unauthorized\r\n\r\n", HTTPClient::STATUS_ERROR, 401, -1, 0, "", "" },
		{ "not HTTP", "HTTX/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", HTTPClient::STATUS_ERROR, 0, -1, 0, "", "", HTTPClient::FAILURE_NOT_HTTP },
		{ "a status of letters", "HTTP/1.1 2OO OK\r\nContent-Length: 3\r\n\r\nabc", HTTPClient::STATUS_ERROR, 0, -1, 0, "", "", HTTPClient::FAILURE_NOT_HTTP },
		{ "a status line cut short", "HTTP/1.1 20\r\n\r\n", HTTPClient::STATUS_ERROR, 0, -1, 0, "", "", HTTPClient::FAILURE_NOT_HTTP },
		{ "line without colon", "HTTP/1.1 200 OK\r\nContent-Length 3\r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "", "", HTTPClient::FAILURE_HEADER_LINE },
		{ "bad length", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "", "Invalid Content-Length in response header",
				HTTPClient::FAILURE_LENGTH_UNREADABLE, "3x" },
		{ "negative length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "", "Invalid Content-Length in response header",
				HTTPClient::FAILURE_LENGTH_UNREADABLE, "-3" },
		{ "length overflow", "HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "", "Invalid Content-Length in response header",
				HTTPClient::FAILURE_LENGTH_TOO_LARGE, "4294967299" },
		{ "a length of 2^31", "HTTP/1.1 200 OK\r\nContent-Length:  2147483648 \r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "", "Invalid Content-Length in response header",
				HTTPClient::FAILURE_LENGTH_TOO_LARGE, "2147483648" },
		{ "a length of 2^31 - 1", "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n", HTTPClient::STATUS_DATA_READY, 200, 2147483647, 2147483647, "", "" },
		{ "a length of 2^64 + 1", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\nabc", HTTPClient::STATUS_ERROR, 200, -1, 0, "",
				"Invalid Content-Length in response header", HTTPClient::FAILURE_LENGTH_TOO_LARGE, "18446744073709551617" },
		{ "bad range total", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/99999999999\r\nContent-Length: 2\r\n\r\nab", HTTPClient::STATUS_ERROR, 206, -1, 0, "", "Invalid Content-Range in response header",
				HTTPClient::FAILURE_RANGE_UNREADABLE },
	};
	for (const ResponseCase &c : cases) {
		SCOPED_TRACE(c.name);
		LoopbackServer server(answer(c.response));
		HTTPClient client;
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		ASSERT_TRUE(poll_reply(client));
		EXPECT_EQ(client.get_status(), c.status);
		EXPECT_EQ(client.get_http_status(), c.http_status);
		EXPECT_EQ(client.data_left(), c.left);
		EXPECT_EQ(client.get_failure(), c.failure);
		EXPECT_EQ(text_of(client.get_refused_value()), c.refused);
		if (c.total >= 0) {
			EXPECT_EQ(client.get_total_file_size(), c.total);
			if (c.left < 1024) {
				EXPECT_EQ(read_body(client), c.body);
			}
		}
		std::vector<std::string> expected;
		if (c.report[0]) {
			expected.push_back(c.report);
		}
		EXPECT_EQ(cap.messages(), expected);
	}
}

TEST_F(HTTPClientTest, OutsideDataReadySizeAndDataAreRefused) {
	HTTPClient client;
	ErrorCapture cap;
	Uint8 buf[8];
	EXPECT_EQ(client.get_total_file_size(), -1);
	EXPECT_EQ(client.get_data(buf, 8), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ NOT_READY, NOT_READY }));
	EXPECT_EQ(cap.reports()[0].file, "os/http_client.cpp");
}

TEST_F(HTTPClientTest, GetNeedsAFreshConnection) {
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
	HTTPClient client;
	ErrorCapture cap;
	EXPECT_EQ(client.get("/a", -1, -1, false), FAILED);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ NOT_CONNECTED }));
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/a", -1, -1, false), OK);
	EXPECT_EQ(client.get("/a", -1, -1, false), FAILED);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ NOT_CONNECTED, NOT_CONNECTED }));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_SENDING);
}

TEST_F(HTTPClientTest, PathsAndHostsCannotCarryHeaderLines) {
	std::string request;
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\n\r\n", &request));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ErrorCapture cap;
	for (const char *path : { "/a\r\nX-Injected: 1", "/a b", "/a\nb", "/a\tb", "/\x01" }) {
		EXPECT_EQ(client.get(path, -1, -1, false), FAILED) << path;
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED);
	}
	EXPECT_EQ(cap.count(), 5u);
	EXPECT_EQ(cap.last(), "Request path or host holds a space or control character");
	// Nothing was sent: the next request is the first the server sees.
	ASSERT_EQ(client.get("/ok", -1, -1, true), OK);
	server.wait();
	EXPECT_EQ(request, "GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST_F(HTTPClientTest, BlockingGetReturnsWithTheHeaderRead) {
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	EXPECT_EQ(read_body(client), "body");
	EXPECT_EQ(client.data_left(), 0);
}

// A blocking GET waits on the socket: a response that comes in eight pieces
// 100 ms apart (the header with the first) costs the client next to no
// processor time, and its bytes arrive whole.
TEST_F(HTTPClientTest, BlockingGetWaitsOnTheSocket) {
	std::string body(64 * 1024, 0);
	for (size_t i = 0; i < body.size(); i++) {
		body[i] = (char)((i * 13) ^ (i >> 8));
	}
	const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		const size_t piece = body.size() / 8;
		for (size_t i = 0; i < 8; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			if (!LoopbackServer::send_all(p_fd, (i == 0 ? head : std::string()) + body.substr(i * piece, piece))) {
				return;
			}
		}
	});

	HTTPClient client;
	const double cpu_start = thread_cpu_seconds();
	const auto wall_start = std::chrono::steady_clock::now();
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	std::string got;
	std::vector<Uint8> buf(body.size() + 100);
	int n = 1;
	while (client.data_left() > 0 && n > 0) {
		n = client.get_data(buf.data(), (int)buf.size(), true);
		if (n > 0) {
			got.append((const char *)buf.data(), (size_t)n);
		}
	}
	const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
	const double cpu = thread_cpu_seconds() - cpu_start;
	server.wait();

	EXPECT_GE(wall, 0.75);
	EXPECT_LT(cpu, 0.05 * wall) << "processor " << cpu << " s of " << wall << " s";
	EXPECT_EQ(client.data_left(), 0);
	EXPECT_EQ(got.size(), body.size());
	EXPECT_TRUE(got == body);
}

// Blocking, get_data waits for what is still expected and no more; without
// a known length it reads until the server closes.
TEST_F(HTTPClientTest, BlockingBodyReadsStopAtTheEnd) {
	for (bool with_length : { true, false }) {
		const std::string head = with_length ? "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" : "HTTP/1.1 200 OK\r\n\r\n";
		std::atomic<bool> done{ false };
		LoopbackServer server([&](int p_fd) {
			LoopbackServer::read_request(p_fd);
			LoopbackServer::send_all(p_fd, head + "hello");
			// Kept open: only the length tells the client that the body is
			// complete.
			while (with_length && !done.load()) {
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
		});
		HTTPClient client;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, true), OK);
		Uint8 buf[64];
		EXPECT_EQ(client.get_data(buf, sizeof(buf), true), 5) << with_length;
		EXPECT_EQ(std::string((const char *)buf, 5), "hello");
		if (!with_length) {
			EXPECT_EQ(client.get_data(buf, sizeof(buf), true), -1);
		}
		done.store(true);
		server.wait();
	}
}

TEST_F(HTTPClientTest, ClosedPortEndsInError) {
	for (bool blocking : { false, true }) {
		HTTPClient client;
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", LoopbackServer::closed_port()), OK);
		if (blocking) {
			EXPECT_EQ(client.get("/", -1, -1, true), FAILED);
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Connection to remote host failed!", "poll_data failed", "Error recieving headers" }));
		} else {
			ASSERT_EQ(client.get("/", -1, -1, false), OK);
			ASSERT_TRUE(poll_reply(client));
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Connection to remote host failed!", "poll_data failed" }));
		}
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
		EXPECT_EQ(client.get_http_status(), 0);
	}
}

TEST_F(HTTPClientTest, EndlessHeaderIsCut) {
	std::atomic<bool> done{ false };
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
		if (!LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\n")) {
			return;
		}
		// Far beyond the limit, until the client gives up.
		for (int i = 0; i < 5000 && !done.load(); i++) {
			if (!LoopbackServer::send_all(p_fd, line)) {
				break;
			}
		}
	});
	HTTPClient client;
	ErrorCapture cap;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Response header too long" }));
	// The error is final: more polls read nothing more.
	client.poll();
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_EQ(cap.count(), 1u);
	done.store(true);
	client.close();
}

TEST_F(HTTPClientTest, BodyCutShortIsAnError) {
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	ErrorCapture cap;
	EXPECT_EQ(read_body(client), "only ten..");
	EXPECT_EQ(client.data_left(), 90);
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Error reading data" }));
}

TEST_F(HTTPClientTest, CompleteBodyThenCloseIsNoError) {
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	ErrorCapture cap;
	EXPECT_EQ(read_body(client), "abc");
	server.wait();
	Uint8 buf[16];
	// The server has closed after the last byte.
	EXPECT_TRUE(wait_until([&]() { return client.get_data(buf, sizeof(buf)) == -1; }));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	EXPECT_EQ(client.data_left(), 0);
	EXPECT_EQ(cap.count(), 0u);
}

// A reset is no close: a body without Content-Length ends with the
// server's orderly close only, and one its connection lost (reset with
// SO_LINGER 0) fails, with the bytes that came before the reset read; a
// body whose Content-Length has come whole is whole whatever then ends its
// connection. Every byte has arrived before the end, and the end before
// the client reads: the read that hands over the last bytes meets it.
TEST_F(HTTPClientTest, AResetIsNoClose) {
	const std::string half(123, 'h');
	const std::string whole(247, 'w');
	struct Case {
		const char *name;
		std::string reply;
		bool reset;
		std::string body;
		int status;
		int failure;
		const char *report;
	} cases[] = {
		{ "no length, reset half way", "HTTP/1.1 200 OK\r\n\r\n" + half, true, half, HTTPClient::STATUS_ERROR, HTTPClient::FAILURE_LOST,
				"Error reading data" },
		{ "no length, closed", "HTTP/1.1 200 OK\r\n\r\n" + whole, false, whole, HTTPClient::STATUS_DATA_READY, HTTPClient::FAILURE_NONE, nullptr },
		{ "no length, reset after every byte", "HTTP/1.1 200 OK\r\n\r\n" + whole, true, whole, HTTPClient::STATUS_ERROR, HTTPClient::FAILURE_LOST,
				"Error reading data" },
		{ "a length, reset half way", "HTTP/1.1 200 OK\r\nContent-Length: 247\r\n\r\n" + half, true, half, HTTPClient::STATUS_ERROR,
				HTTPClient::FAILURE_LOST, "Error reading data" },
		{ "a length, reset after every byte", "HTTP/1.1 200 OK\r\nContent-Length: 247\r\n\r\n" + whole, true, whole,
				HTTPClient::STATUS_DATA_READY, HTTPClient::FAILURE_NONE, nullptr },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		LoopbackServer server([&](int p_fd) {
			LoopbackServer::read_request(p_fd);
			LoopbackServer::send_all(p_fd, k.reply);
			wait_until([&]() {
				int unacknowledged = 0;
				return ioctl(p_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
			});
			if (k.reset) {
				LoopbackServer::abort_connection(p_fd);
			}
		});
		HTTPClient client;
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		ASSERT_TRUE(wait_until([&]() {
			client.poll();
			return client.get_status() != HTTPClient::STATUS_SENDING;
		}));
		server.wait();
		ASSERT_TRUE(poll_reply(client));
		ASSERT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
		// Reads asking for more than the body, until the connection is gone.
		std::string body;
		Uint8 buf[4096];
		ASSERT_TRUE(wait_until([&]() {
			const int got = client.get_data(buf, sizeof(buf));
			if (got > 0) {
				body.append((const char *)buf, (size_t)got);
			}
			return got < 0;
		}));
		EXPECT_EQ(body, k.body);
		EXPECT_EQ(client.get_status(), k.status);
		EXPECT_EQ(client.get_failure(), k.failure);
		const std::vector<std::string> reports = cap.messages();
		if (k.report) {
			EXPECT_NE(std::find(reports.begin(), reports.end(), k.report), reports.end()) << cap.last();
		} else {
			EXPECT_EQ(std::find(reports.begin(), reports.end(), "Error reading data"), reports.end());
		}
	}
}

TEST_F(HTTPClientTest, ProgressFollowsTheTransfer) {
	std::atomic<bool> go{ false };
	std::atomic<bool> got_request{ false };
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		got_request.store(true);
		LoopbackServer::await([&]() { return go.load(); }, "the test to let the reply go");
		LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
	});
	HTTPClient client;
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.0f);
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.0f);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	// Queued, nothing sent yet.
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.0f);
	ASSERT_TRUE(wait_until([&]() {
		client.poll();
		return got_request.load() && client.get_status() == HTTPClient::STATUS_WAITING_REPLY;
	}));
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.3f);
	go.store(true);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.3f);
	Uint8 buf[5];
	ASSERT_TRUE(wait_until([&]() { return client.get_data(buf, 5) == 5; }));
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 0.3f + 0.7f * 0.5f);
	ASSERT_TRUE(wait_until([&]() { return client.get_data(buf, 5) == 5; }));
	EXPECT_FLOAT_EQ(client.get_progress(0.3f, 0.7f), 1.0f);
}

TEST_F(HTTPClientTest, CloseResetsAndTheNextRequestReadsOnlyItsOwnHeader) {
	int served = 0;
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		if (served++ == 0) {
			LoopbackServer::send_all(p_fd, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n");
		} else {
			LoopbackServer::send_all(p_fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/50\r\nContent-Length: 3\r\n\r\nxyz");
		}
	}, 2);
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_EQ(client.get_http_status(), 404);

	client.close();
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_NONE);
	EXPECT_EQ(client.get_http_status(), 0);
	EXPECT_FLOAT_EQ(client.get_progress(1, 1), 0.0f);

	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", 0, 2, false), OK);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	EXPECT_EQ(client.get_http_status(), 206);
	EXPECT_EQ(client.get_total_file_size(), 50);
	EXPECT_EQ(client.data_left(), 3);
	EXPECT_EQ(read_body(client), "xyz");
}

TEST_F(HTTPClientTest, LargeBodyArrivesWhole) {
	std::string body(3 * 1024 * 1024 + 17, 0);
	for (size_t i = 0; i < body.size(); i++) {
		body[i] = (char)(i % 253);
	}
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	EXPECT_EQ(client.get_total_file_size(), (int)body.size());
	std::string got = read_body(client);
	EXPECT_EQ(got.size(), body.size());
	EXPECT_TRUE(got == body);
}

namespace {

const std::string BOUNDARY = "----------JiXKTNfWAMfhIrWkg5CGJP";

// The test server script, started on an ephemeral port that it prints.
class PythonServer {
	FILE *pipe = nullptr;
	int server_port = 0;

public:
	explicit PythonServer(int p_requests) {
		const char *root = getenv("ENGINE_SOURCE_DIR");
		std::string command = test_python() + " " + std::string(root ? root : ".") + "/tests/os/data/http_test_server.py " + std::to_string(p_requests);
		pipe = popen(command.c_str(), "r");
		if (pipe && fscanf(pipe, "%d", &server_port) != 1) {
			server_port = 0;
		}
	}
	~PythonServer() {
		if (pipe) {
			pclose(pipe);
		}
	}
	int port() const { return server_port; }
};

Variant byte_array(const std::string &p_bytes) {
	Variant v(Variant::BYTE_ARRAY, (int)p_bytes.size());
	for (size_t i = 0; i < p_bytes.size(); i++) {
		v.array_set_byte((int)i, (Uint8)p_bytes[i]);
	}
	return v;
}

std::string hex(const std::string &p_bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string res;
	for (unsigned char c : p_bytes) {
		res += digits[c >> 4];
		res += digits[c & 15];
	}
	return res;
}

} // namespace

TEST_F(HTTPClientTest, PostTextFieldBytes) {
	for (bool with_user : { false, true }) {
		std::string request;
		LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", &request));
		HTTPClient client(with_user ? "user" : "", "pass");
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		Table<String, Variant> fields;
		fields.set("a", "1");
		ASSERT_EQ(client.post("/up", fields), 0);
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_SENDING);
		ASSERT_TRUE(poll_reply(client));
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
		server.wait();

		std::string body = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + BOUNDARY + "--";
		std::string expected = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
		if (with_user) {
			expected += "Authorization: Basic dXNlcjpwYXNz\r\n";
		}
		expected += "Content-Type: multipart/form-data; boundary=" + BOUNDARY + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
		// The server read the header and Content-Length bytes: nothing is
		// left over (the closing delimiter's CR LF is not sent).
		EXPECT_EQ(request, expected);
	}
}

TEST_F(HTTPClientTest, PostFileFieldBytes) {
	std::string request;
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\n\r\n", &request));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	Table<String, Variant> fields;
	const std::string data("\x00\r\n--\xff", 6);
	fields.set("f", byte_array(data));
	ASSERT_EQ(client.post("/up", fields), 0);
	ASSERT_TRUE(poll_reply(client));
	server.wait();
	std::string body = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + BOUNDARY + "--";
	size_t split = request.find("\r\n\r\n");
	ASSERT_NE(split, std::string::npos);
	EXPECT_EQ(request.substr(split + 4), body);
	EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
}

TEST_F(HTTPClientTest, PostActionChoosesHostAndPath) {
	struct ActionCase {
		const char *action;
		const char *start;
	};
	const ActionCase cases[] = {
		{ "http://levels.example:8080/upload_map.php", "POST /upload_map.php HTTP/1.1\r\nHost: levels.example:8080\r\n" },
		{ "http://levels.example/a/b.php?x=1", "POST /a/b.php?x=1 HTTP/1.1\r\nHost: levels.example\r\n" },
		{ "http://levels.example/a//b", "POST /a HTTP/1.1\r\nHost: levels.example\r\n" },
		{ "http://levels.example", "POST / HTTP/1.1\r\nHost: levels.example\r\n" },
		{ "upload.php", "POST /given HTTP/1.1\r\nHost: 127.0.0.1\r\n" },
	};
	for (const ActionCase &c : cases) {
		std::string request;
		LoopbackServer server(answer("HTTP/1.1 200 OK\r\n\r\n", &request));
		HTTPClient client;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		Table<String, Variant> fields;
		fields.set("action", c.action);
		ASSERT_EQ(client.post("/given", fields), 0);
		ASSERT_TRUE(poll_reply(client));
		server.wait();
		EXPECT_EQ(request.substr(0, strlen(c.start)), c.start) << c.action;
		// The action is sent as a field as well.
		EXPECT_NE(request.find("name=\"action\"\r\n\r\n" + std::string(c.action) + "\r\n"), std::string::npos) << c.action;
	}
}

TEST_F(HTTPClientTest, PostRefusesHeaderInjection) {
	HTTPClient client;
	LoopbackServer server([](int) {});
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ErrorCapture cap;
	Table<String, Variant> quoted;
	quoted.set("a\"; filename=\"x", "1");
	EXPECT_EQ(client.post("/up", quoted), (int)FAILED);
	Table<String, Variant> broken;
	broken.set("a\r\nX: 1", "1");
	EXPECT_EQ(client.post("/up", broken), (int)FAILED);
	Table<String, Variant> action;
	action.set("action", "http://host/a\r\nX-Injected: 1");
	EXPECT_EQ(client.post("/up", action), (int)FAILED);
	Table<String, Variant> plain;
	EXPECT_EQ(client.post("/a b", plain), (int)FAILED);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Form field name holds a quote or control character",
									  "Form field name holds a quote or control character",
									  "Request path or host holds a space or control character",
									  "Request path or host holds a space or control character" }));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED);
}

TEST_F(HTTPClientTest, MultipartPostParsedByARealServer) {
	PythonServer server(1);
	ASSERT_NE(server.port(), 0);
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);

	std::string data;
	for (int i = 0; i < 1024; i++) {
		data += (char)(i % 256);
	}
	data += "\r\n--" + BOUNDARY + "x\r\n";
	std::string action = "http://127.0.0.1:" + std::to_string(server.port()) + "/upload.php";
	Table<String, Variant> fields;
	fields.set("title", "Level one");
	fields.set("count", 42);
	fields.set("data", byte_array(data));
	fields.set("action", action.c_str());
	ASSERT_EQ(client.post("/ignored", fields), 0);
	ASSERT_TRUE(poll_reply(client));
	ASSERT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	std::string reply = read_body(client);

	std::vector<std::string> lines;
	size_t pos = 0;
	while (pos < reply.size()) {
		size_t end = reply.find('\n', pos);
		if (end == std::string::npos) {
			end = reply.size();
		}
		lines.push_back(reply.substr(pos, end - pos));
		pos = end + 1;
	}
	ASSERT_EQ(lines.size(), 5u) << reply;
	const std::string &summary = lines[0];
	EXPECT_EQ(summary.find("path=/upload.php host=127.0.0.1:" + std::to_string(server.port()) + " "), 0u) << summary;
	EXPECT_NE(summary.find(" extra=0 defects=0"), std::string::npos) << summary;
	size_t length_at = summary.find("length=");
	size_t received_at = summary.find("received=");
	ASSERT_NE(length_at, std::string::npos);
	EXPECT_EQ(atoi(summary.c_str() + length_at + 7), atoi(summary.c_str() + received_at + 9));

	std::vector<std::string> parts(lines.begin() + 1, lines.end());
	std::sort(parts.begin(), parts.end());
	std::vector<std::string> expected = {
		"action|-|text/plain|" + hex(action),
		"count|-|text/plain|" + hex("42"),
		"data|data|application/octet-stream|" + hex(data),
		"title|-|text/plain|" + hex("Level one"),
	};
	EXPECT_EQ(parts, expected);
}

TEST_F(HTTPClientTest, GetFromARealServer) {
	PythonServer server(2);
	ASSERT_NE(server.port(), 0);
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/bytes/100000", -1, -1, true), OK);
	EXPECT_EQ(client.get_total_file_size(), 100000);
	std::string body = read_body(client);
	ASSERT_EQ(body.size(), 100000u);
	bool same = true;
	for (size_t i = 0; i < body.size(); i++) {
		same = same && (unsigned char)body[i] == (i * 7) % 251;
	}
	EXPECT_TRUE(same);
	client.close();

	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ErrorCapture cap;
	EXPECT_EQ(client.get("/missing", -1, -1, true), FAILED);
	EXPECT_EQ(client.get_http_status(), 404);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Error recieving headers" }));
}

// Memory refused at each block a post grows its request through: the post
// queues nothing and the client stays connected; the post that meets no
// refusal sends the same bytes as one made with memory to spare.
TEST_F(HTTPClientTest, PostWithoutMemoryForTheRequestQueuesNothing) {
	Table<String, Variant> fields;
	fields.set("a", "1");
	fields.set("f", byte_array(std::string("\x00\r\n", 3)));
	const char *const reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

	std::string reference;
	{
		LoopbackServer server(answer(reply, &reference));
		HTTPClient client;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.post("/up", fields), 0);
		ASSERT_TRUE(poll_reply(client));
		server.wait();
	}
	ASSERT_FALSE(reference.empty());

	std::string request;
	LoopbackServer server(answer(reply, &request));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	int refused_posts = 0;
	for (int nth = 1; nth < 20; nth++) {
		ErrorCapture cap;
		int result = 0;
		int refused = 0;
		{
			FailingPools pools;
			pools.refuse_growth_nth = nth;
			result = client.post("/up", fields);
			refused = pools.refused();
		}
		if (refused == 0) {
			ASSERT_EQ(result, 0);
			break;
		}
		refused_posts++;
		EXPECT_EQ(result, -1) << nth;
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED) << nth;
		EXPECT_EQ(client.get_progress(1, 1), 0.0f) << nth;
		ASSERT_GE(cap.count(), 1u) << nth;
		EXPECT_EQ(cap.reports().back().file, "os/http_client.cpp") << nth;
	}
	// The head, each field and the closing delimiter.
	EXPECT_EQ(refused_posts, 4);
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_SENDING);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	server.wait();
	EXPECT_EQ(request, reference);
}

TEST_F(HTTPClientTest, GetWithoutMemoryForTheRequestSendsNothing) {
	std::string request;
	LoopbackServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", &request));
	HTTPClient client;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	{
		ErrorCapture cap;
		FailingPools pools;
		pools.refuse_growth_nth = 1;
		EXPECT_EQ(client.get("/a", -1, -1, false), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(pools.refused(), 1);
		EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
	}
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED);
	ASSERT_EQ(client.get("/a", -1, -1, false), OK);
	ASSERT_TRUE(poll_reply(client));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
	server.wait();
	EXPECT_EQ(request, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// A reply header whose text cannot grow is refused: read with a piece
// missing, it could say anything.
TEST_F(HTTPClientTest, HeaderThatCannotBeHeldIsAnError) {
	// The text of its 3,060 characters needs a block of 16 KiB.
	std::string reply = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(3000, 'a') + "\r\nContent-Length: 2\r\n\r\nok";
	for (bool short_of_memory : { false, true }) {
		LoopbackServer server(answer(reply));
		HTTPClient client;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		ErrorCapture cap;
		FailingPools pools;
		pools.refuse_above = short_of_memory ? 12000 : SIZE_MAX;
		ASSERT_TRUE(poll_reply(client));
		if (!short_of_memory) {
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
			EXPECT_EQ(client.data_left(), 2);
			EXPECT_EQ(pools.refused(), 0);
			continue;
		}
		EXPECT_EQ(pools.refused(), 1);
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
		EXPECT_EQ(cap.last(), "Condition ' r_header.length() != p_count ' failed. returned: false");
		client.poll();
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	}
}

namespace {

const char *const IDLE_REPORT = "No byte from or to the server within the time limit";
const Uint64 BOUND = 1000000;

// A server that sends p_bytes after reading the request and then stays
// silent, the connection open, until p_done.
LoopbackServer::Handler stall_after(const std::string &p_bytes, const std::atomic<bool> &p_done, std::atomic<bool> *r_sent) {
	return [p_bytes, &p_done, r_sent](int p_fd) {
		LoopbackServer::read_request(p_fd);
		if (!p_bytes.empty()) {
			LoopbackServer::send_all(p_fd, p_bytes);
		}
		r_sent->store(true);
		LoopbackServer::await([&]() { return p_done.load(); }, "the test to end the stall");
	};
}

} // namespace

// A request whose server stops moving bytes ends once nothing has moved for
// the bound: before it, the request goes on; past it, STATUS_ERROR with
// a report, also for a body read to the close, whose end would otherwise
// look like a complete body. The clock is the test's own.
TEST_F(HTTPClientTest, AStalledRequestEndsAfterTheNoProgressBound) {
	struct Case {
		const char *name;
		std::string sent;
		// Body bytes the client reads before the server falls silent.
		int body_bytes;
	} cases[] = {
		{ "silent", "", -1 },
		{ "half a body of known length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", 5 },
		{ "half a body read to the close", "HTTP/1.1 200 OK\r\n\r\n01234", 5 },
	};
	for (const Case &c : cases) {
		TestTime clock;
		std::atomic<bool> done{ false };
		std::atomic<bool> sent{ false };
		LoopbackServer server(stall_after(c.sent, done, &sent));
		HTTPClient client;
		client.set_idle_timeout_usec(BOUND);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		// With the clock standing still, every byte the server sends is read.
		Uint8 buf[64];
		int got = 0;
		if (c.body_bytes < 0) {
			ASSERT_TRUE(wait_until([&]() {
				client.poll();
				return client.get_status() == HTTPClient::STATUS_WAITING_REPLY && sent.load();
			})) << c.name;
			clock.advance(BOUND);
			client.poll();
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_WAITING_REPLY) << c.name;
			clock.advance(1);
			client.poll();
		} else {
			ASSERT_TRUE(poll_reply(client)) << c.name;
			ASSERT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY) << c.name;
			ASSERT_TRUE(wait_until([&]() {
				int n = client.get_data(buf + got, sizeof(buf) - got);
				got += n > 0 ? n : 0;
				return got == c.body_bytes;
			})) << c.name;
			clock.advance(BOUND);
			EXPECT_EQ(client.get_data(buf, sizeof(buf)), 0) << c.name;
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY) << c.name;
			clock.advance(1);
			EXPECT_EQ(client.get_data(buf, sizeof(buf)), -1) << c.name;
		}
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR) << c.name;
		EXPECT_TRUE(client.has_timed_out()) << c.name;
		EXPECT_EQ(cap.messages(), std::vector<std::string>({ IDLE_REPORT })) << c.name;
		EXPECT_EQ(std::string((const char *)buf, (size_t)std::max(got, 0)), std::string("01234", (size_t)std::max(got, 0))) << c.name;
		client.close();
		EXPECT_FALSE(client.has_timed_out()) << c.name;
		done.store(true);
	}
}

// Half a header and then silence: the bytes that came reset the wait, and
// the request still ends once the server has been silent for the bound.
TEST_F(HTTPClientTest, AHeaderThatStopsHalfwayEnds) {
	TestTime clock;
	std::atomic<bool> done{ false };
	std::atomic<bool> sent{ false };
	LoopbackServer server(stall_after("HTTP/1.1 200 OK\r\nContent-Le", done, &sent));
	HTTPClient client;
	client.set_idle_timeout_usec(BOUND);
	ErrorCapture cap;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	ASSERT_TRUE(wait_until([&]() {
		client.poll();
		if (sent.load()) {
			clock.advance(BOUND / 2);
		}
		return client.get_status() != HTTPClient::STATUS_SENDING && client.get_status() != HTTPClient::STATUS_WAITING_REPLY;
	}));
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_TRUE(client.has_timed_out());
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ IDLE_REPORT }));
	done.store(true);
}

// A body that comes a byte at a time, each a little inside the bound after
// the one before, arrives whole however long it takes in all.
TEST_F(HTTPClientTest, ASlowButSteadyBodyIsNeverCut) {
	const std::string body = "steady";
	std::atomic<int> allowed{ 0 };
	LoopbackServer server([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
		for (size_t i = 0; i < body.size(); i++) {
			if (!LoopbackServer::await([&]() { return allowed.load() > (int)i; }, "the test to let the next byte go")) {
				return;
			}
			LoopbackServer::send_all(p_fd, body.substr(i, 1));
		}
	});
	TestTime clock;
	HTTPClient client;
	client.set_idle_timeout_usec(BOUND);
	ErrorCapture cap;
	ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	ASSERT_TRUE(poll_reply(client));
	std::string got;
	for (size_t i = 0; i < body.size(); i++) {
		clock.advance(BOUND * 3 / 4);
		allowed.store((int)i + 1);
		Uint8 byte = 0;
		ASSERT_TRUE(wait_until([&]() { return client.get_data(&byte, 1) != 0; })) << i;
		ASSERT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY) << i;
		got += (char)byte;
	}
	EXPECT_EQ(got, body);
	EXPECT_EQ(client.data_left(), 0);
	EXPECT_FALSE(client.has_timed_out());
	EXPECT_EQ(cap.count(), 0u);
	server.wait();
}

// A host that never answers the connect (its queue of connections is full,
// so its system drops the client's SYN): the request ends as one whose
// server is silent, without a byte sent.
TEST_F(HTTPClientTest, AConnectNeverAnsweredEnds) {
	FullListener full;
	ASSERT_NE(full.port(), 0);

	TestTime clock;
	HTTPClient client;
	client.set_idle_timeout_usec(BOUND);
	ErrorCapture cap;
	ASSERT_EQ(client.connect("127.0.0.1", full.port()), OK);
	ASSERT_EQ(client.get("/", -1, -1, false), OK);
	for (int i = 0; i < 20; i++) {
		client.poll();
	}
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_SENDING);
	EXPECT_EQ(client.get_progress(1, 1), 0.0f);
	clock.advance(BOUND + 1);
	client.poll();
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_TRUE(client.has_timed_out());
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ IDLE_REPORT }));
	client.close();
}

namespace {

// Closes a descriptor the test took, however the test ends.
struct ClosedAtEnd {
	int fd;
	~ClosedAtEnd() {
		if (fd >= 0) {
			::close(fd);
		}
	}
};

double seconds_since(std::chrono::steady_clock::time_point p_start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

// The most a blocking call held to a bound of a fraction of a second may
// take on a loaded machine: it only tells a call that ends from one that
// does not.
const double ENDS_WITHIN_SEC = 20.0;

} // namespace

// The blocking calls end on the same bound (on the system's clock here,
// which the socket's own wait follows): a blocking get from a silent server
// fails, and a blocking read of a body that stopped gives what came and
// then -1; neither before the bound. The server's bytes are in the client's
// socket before the call begins, so that only its silence is timed.
TEST_F(HTTPClientTest, BlockingCallsEndAfterTheNoProgressBound) {
	const Uint64 bound = 200000;
	const double bound_sec = (double)bound / 1e6;
	{
		SCOPED_TRACE("silent");
		InlineListener listener;
		ASSERT_NE(listener.port(), 0);
		HTTPClient client;
		client.set_idle_timeout_usec(bound);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", listener.port()), OK);
		const ClosedAtEnd server{ listener.accept_and_send("") };
		ASSERT_GE(server.fd, 0);
		const auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(client.get("/", -1, -1, true), FAILED);
		const double waited = seconds_since(start);
		EXPECT_GE(waited, bound_sec);
		EXPECT_LT(waited, ENDS_WITHIN_SEC);
		EXPECT_TRUE(client.has_timed_out());
		EXPECT_EQ(cap.messages(), std::vector<std::string>({ IDLE_REPORT, "Error recieving headers" }));
	}
	SCOPED_TRACE("half a body");
	InlineListener listener;
	ASSERT_NE(listener.port(), 0);
	HTTPClient client;
	client.set_idle_timeout_usec(bound);
	ErrorCapture cap;
	ASSERT_EQ(client.connect("127.0.0.1", listener.port()), OK);
	const ClosedAtEnd server{ listener.accept_and_send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234") };
	ASSERT_GE(server.fd, 0);
	ASSERT_EQ(client.get("/", -1, -1, true), OK);
	Uint8 buf[16];
	int got = 0;
	int n = 0;
	const auto start = std::chrono::steady_clock::now();
	while ((n = client.get_data(buf + got, (int)sizeof(buf) - got, true)) > 0) {
		got += n;
	}
	const double waited = seconds_since(start);
	EXPECT_EQ(got, 5);
	EXPECT_EQ(std::string((const char *)buf, (size_t)std::max(got, 0)), "01234");
	EXPECT_EQ(n, -1);
	EXPECT_GE(waited, bound_sec);
	EXPECT_LT(waited, ENDS_WITHIN_SEC);
	EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
	EXPECT_TRUE(client.has_timed_out());
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ IDLE_REPORT }));
}

// Memory refused for any block above a size, for every size up to the one
// that lets the request through: a request whose text could not grow (a
// header line, a part's head) is refused with a report and nothing is
// queued; the first that goes through sends the same bytes as one made
// with memory to spare.
TEST_F(HTTPClientTest, ARequestWhoseTextCannotGrowIsRefused) {
	Table<String, Variant> fields;
	fields.set("name", "level");
	fields.set("data", byte_array(std::string("\x01\x02\x03", 3)));
	const char *const reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	for (bool post : { true, false }) {
		auto request = [&](HTTPClient &p_client) {
			return post ? (p_client.post("/up", fields) == 0 ? OK : FAILED) : p_client.get("/a/long/path/to/get", 100, 199, false);
		};
		std::string reference;
		{
			LoopbackServer server(answer(reply, &reference));
			HTTPClient client("user", "a password");
			ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
			ASSERT_EQ(request(client), OK);
			ASSERT_TRUE(poll_reply(client));
			server.wait();
		}
		ASSERT_FALSE(reference.empty());

		std::string sent;
		LoopbackServer server(answer(reply, &sent));
		HTTPClient client("user", "a password");
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		int text_refusals = 0;
		bool through = false;
		for (size_t above = 0; above < 65536 && !through; above += 8) {
			ErrorCapture cap;
			Error result;
			int refused = 0;
			{
				FailingPools pools;
				pools.refuse_above = above;
				result = request(client);
				refused = pools.refused();
			}
			if (result == OK) {
				through = true;
				break;
			}
			ASSERT_GE(refused, 1) << post << " " << above;
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_CONNECTED) << post << " " << above;
			ASSERT_GE(cap.count(), 1u) << post << " " << above;
			EXPECT_EQ(cap.reports().back().file, "os/http_client.cpp") << post << " " << above;
			for (const ErrorCapture::Report &r : cap.reports()) {
				text_refusals += r.file == "types/string/ustring.cpp" ? 1 : 0;
			}
		}
		ASSERT_TRUE(through) << post;
		EXPECT_GT(text_refusals, 0) << post;
		ASSERT_TRUE(poll_reply(client));
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
		server.wait();
		EXPECT_EQ(sent, reference) << post;
	}
}

namespace {

const char *const HEADER_LATE_REPORT = "No reply header from the server within the time limit";
const char *const BODY_SLOW_REPORT = "Reply body slower than the minimum rate";

} // namespace

// A header that comes a byte at a time, each well inside the no-progress
// bound, ends the request once the header's deadline has passed: the
// fixed time, plus for a request with a rate asked the time its own bytes
// take at that rate (an upload's level is sent before the reply can come).
TEST_F(HTTPClientTest, AHeaderTricklingPastItsDeadlineEnds) {
	const Uint64 header_usec = 4 * BOUND;
	Table<String, Variant> upload;
	upload.set("data", byte_array(std::string(20000, 'x')));
	struct Case {
		const char *name;
		bool post;
		Uint32 rate;
	} cases[] = {
		{ "get, no rate", false, 0 },
		{ "get at a rate", false, 100 },
		{ "post at a rate", true, 10000 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Trickle trickle(Trickle::split("", 200, 1), false);
		// The pieces are the bytes of a header that never ends.
		LoopbackServer server(trickle.handler());
		TestTime clock;
		HTTPClient client;
		client.set_idle_timeout_usec(BOUND);
		HTTPClient::Deadlines deadlines;
		deadlines.header_usec = header_usec;
		deadlines.min_bytes_per_sec = c.rate;
		client.set_deadlines(deadlines);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		if (c.post) {
			ASSERT_EQ(client.post("/up", upload), 0);
		} else {
			ASSERT_EQ(client.get("/", -1, -1, false), OK);
		}
		ASSERT_TRUE(wait_until([&]() {
			client.poll();
			return client.get_status() == HTTPClient::STATUS_WAITING_REPLY && trickle.request_size() > 0;
		}));
		const Uint64 allowance = header_usec + (c.rate ? trickle.request_size() * 1000000ULL / c.rate : 0);
		const Uint64 step = BOUND / 2;
		Uint64 elapsed = 0;
		int piece = 1;
		while (elapsed + step <= allowance) {
			clock.advance(step);
			elapsed += step;
			// The piece waits in the client's socket: the next poll reads it.
			ASSERT_TRUE(trickle.allow(++piece));
			ASSERT_TRUE(trickle.delivered());
			client.poll();
			ASSERT_EQ(client.get_status(), HTTPClient::STATUS_WAITING_REPLY) << elapsed;
		}
		clock.advance(allowance - elapsed);
		client.poll();
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_WAITING_REPLY);
		EXPECT_EQ(cap.count(), 0u);
		clock.advance(1);
		client.poll();
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
		EXPECT_TRUE(client.has_timed_out());
		EXPECT_EQ(cap.messages(), std::vector<std::string>({ HEADER_LATE_REPORT }));
		// The request is over: more bytes change nothing.
		ASSERT_TRUE(trickle.allow(++piece));
		ASSERT_TRUE(trickle.delivered());
		client.poll();
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
		client.close();
		EXPECT_FALSE(client.has_timed_out());
		trickle.finish();
	}
}

// From the grace on, a body must keep up with the minimum rate: one that
// comes at the rate arrives whole however long it takes in all (many times
// the grace), one that falls behind it ends as soon as it is behind, with
// or without a length. Each piece comes well inside the no-progress bound.
TEST_F(HTTPClientTest, ABodyIsHeldToTheMinimumRate) {
	const Uint32 rate = 100;
	const Uint64 grace = BOUND;
	const size_t piece = 25;
	const size_t total = 400;
	struct Case {
		const char *name;
		bool length;
		// Real time per piece, as a share of the time the rate gives it.
		Uint64 step;
		bool whole;
	} cases[] = {
		{ "at the rate, with a length", true, piece * 1000000ULL / rate, true },
		{ "at the rate, to the close", false, piece * 1000000ULL / rate, true },
		{ "at half the rate, with a length", true, 2 * piece * 1000000ULL / rate, false },
		{ "at half the rate, to the close", false, 2 * piece * 1000000ULL / rate, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string head = c.length ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n" : "HTTP/1.1 200 OK\r\n\r\n";
		Trickle trickle(Trickle::split(head, total, piece), true);
		LoopbackServer server(trickle.handler());
		TestTime clock;
		HTTPClient client;
		client.set_idle_timeout_usec(BOUND);
		HTTPClient::Deadlines deadlines;
		deadlines.header_usec = BOUND;
		deadlines.min_bytes_per_sec = rate;
		deadlines.body_grace_usec = grace;
		client.set_deadlines(deadlines);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		ASSERT_TRUE(poll_reply(client));
		ASSERT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
		std::string body;
		Uint8 buf[64];
		Uint64 elapsed = 0;
		bool cut = false;
		for (int p = 1; p < trickle.piece_count() && !cut; p++) {
			clock.advance(c.step);
			elapsed += c.step;
			// The piece is not sent yet: what came must keep up with the rate.
			const bool behind = elapsed > grace + body.size() * 1000000ULL / rate;
			int got = client.get_data(buf, sizeof(buf));
			if (behind) {
				EXPECT_EQ(got, -1) << elapsed;
				cut = true;
				break;
			}
			ASSERT_EQ(got, 0) << elapsed;
			ASSERT_TRUE(trickle.allow(p + 1));
			const size_t want = std::min(total, (size_t)p * piece);
			ASSERT_TRUE(wait_until([&]() {
				int n = client.get_data(buf, sizeof(buf));
				body.append((const char *)buf, (size_t)std::max(n, 0));
				return body.size() >= want || n < 0;
			})) << elapsed;
			ASSERT_EQ(body.size(), want);
		}
		if (c.whole) {
			EXPECT_FALSE(cut);
			EXPECT_GT(elapsed, 3 * grace);
			if (!c.length) {
				// The close ends the body.
				EXPECT_TRUE(wait_until([&]() { return client.get_data(buf, sizeof(buf)) < 0; }));
			}
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
			EXPECT_EQ(body, Trickle::split("", total, total)[1]);
			EXPECT_EQ(cap.count(), 0u);
		} else {
			EXPECT_TRUE(cut);
			EXPECT_LT(body.size(), total);
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
			EXPECT_TRUE(client.has_timed_out());
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ BODY_SLOW_REPORT }));
		}
		trickle.finish();
	}
}

namespace {

// A server's side of a connection that sends a byte every 20 ms or more,
// until the connection ends or the object goes.
class ByteEvery20Ms {
	int fd;
	std::atomic<bool> stop{ false };
	std::thread thread;

public:
	explicit ByteEvery20Ms(int p_fd) :
			fd(p_fd),
			thread([this]() {
				while (!stop.load() && LoopbackServer::send_all(fd, "a")) {
					std::this_thread::sleep_for(std::chrono::milliseconds(20));
				}
			}) {}
	~ByteEvery20Ms() {
		stop.store(true);
		thread.join();
	}
};

} // namespace

// The blocking calls are held to the deadlines too: a server sending a byte
// every 20 ms, well inside the no-progress bound, can hold neither a
// blocking get past the header's deadline nor a blocking read below the
// rate. Over the test's own connection each read brings a byte and moves
// the test's clock 20 ms on, so the call must end on the first round past
// the deadline and not before it. Over a socket, on the system's clock, the
// server's first bytes wait in the client's socket before the call and a
// byte follows every 20 ms or more: however slowly they come, the call ends
// not before the deadline, within seconds. The bound that is not under test
// is far away, so that a slow run cannot meet it first.
TEST_F(HTTPClientTest, BlockingCallsEndAtTheirDeadlines) {
	const Uint64 step = 20000;
	const Uint64 far = 60000000;
	const std::string filler_head = "HTTP/1.1 200 OK\r\nX-Filler: ";
	const std::string body_head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
	struct Case {
		const char *name;
		const std::string &head;
		const char *report;
		bool scripted;
	} cases[] = {
		{ "header, the test's clock", filler_head, HEADER_LATE_REPORT, true },
		{ "body, the test's clock", body_head, BODY_SLOW_REPORT, true },
		{ "header, a socket", filler_head, HEADER_LATE_REPORT, false },
		{ "body, a socket", body_head, BODY_SLOW_REPORT, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const bool header = c.report == HEADER_LATE_REPORT;
		HTTPClient::Deadlines deadlines;
		deadlines.header_usec = header ? 300000 : far;
		deadlines.min_bytes_per_sec = 1000;
		deadlines.body_grace_usec = 300000;
		// The test's clock and connection while they exist (the scripted
		// rows).
		std::unique_ptr<TestTime> clock;
		std::unique_ptr<ScriptedConnection::Install> scripted;
		if (c.scripted) {
			clock.reset(new TestTime);
			TestTime *ticking = clock.get();
			const std::string head = c.head;
			scripted.reset(new ScriptedConnection::Install([ticking, head](ScriptedConnection &p_conn) {
				p_conn.arrive(p_conn.bytes_read == 0 && p_conn.waiting_bytes() == 0 ? head : "a");
				ticking->advance(step);
			}));
		}
		InlineListener listener;
		HTTPClient client;
		client.set_idle_timeout_usec(far);
		client.set_deadlines(deadlines);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", c.scripted ? 80 : listener.port()), OK);
		ClosedAtEnd server{ -1 };
		std::unique_ptr<ByteEvery20Ms> trickle;
		if (!c.scripted) {
			ASSERT_NE(listener.port(), 0);
			server.fd = listener.accept_and_send(c.head);
			ASSERT_GE(server.fd, 0);
			trickle.reset(new ByteEvery20Ms(server.fd));
		}
		ScriptedConnection *conn = c.scripted ? ScriptedConnection::current() : nullptr;
		const auto start = std::chrono::steady_clock::now();
		Uint64 clock_start = clock ? clock->ticks : 0;
		Uint64 allowance = 0;
		if (header) {
			EXPECT_EQ(client.get("/", -1, -1, true), FAILED);
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ HEADER_LATE_REPORT, "Error recieving headers" }));
			allowance = deadlines.header_usec;
			if (conn) {
				// The request's own bytes at the rate are part of it.
				allowance += conn->sent.size() * 1000000ULL / deadlines.min_bytes_per_sec;
			}
		} else {
			ASSERT_EQ(client.get("/", -1, -1, true), OK);
			// The body's time counts from its header.
			clock_start = clock ? clock->ticks : 0;
			Uint8 buf[4096];
			int n = 0;
			while ((n = client.get_data(buf, (int)sizeof(buf), true)) > 0) {
			}
			EXPECT_EQ(n, -1);
			EXPECT_GT(client.data_left(), 0);
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ BODY_SLOW_REPORT }));
			allowance = deadlines.body_grace_usec;
			if (conn) {
				// Every body byte read buys the time the rate gives it.
				allowance += (Uint64)(conn->bytes_read - (long long)c.head.size()) * 1000000ULL / deadlines.min_bytes_per_sec;
			}
		}
		const double waited = seconds_since(start);
		EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
		EXPECT_TRUE(client.has_timed_out());
		if (clock) {
			// A round reads twice: past the deadline by less than two steps.
			const Uint64 elapsed = clock->ticks - clock_start;
			EXPECT_GT(elapsed, allowance);
			EXPECT_LE(elapsed, allowance + 2 * step);
		} else {
			// At 50 bytes a second the old calls waited for minutes, or for
			// ever.
			EXPECT_GE(waited, (double)allowance / 1e6);
			EXPECT_LT(waited, ENDS_WITHIN_SEC);
		}
		client.close();
	}
}

namespace {

// A reply header of exactly p_size bytes, its closing blank line counted,
// giving a body of p_body_length bytes.
std::string header_of_size(size_t p_size, size_t p_body_length) {
	std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p_body_length) + "\r\nX-Filler: ";
	const std::string end = "\r\n\r\n";
	return head + std::string(p_size - head.size() - end.size(), 'f') + end;
}

// What the client hands over of the body: get_data of what is still
// expected until nothing more is, the connection is gone or nothing more
// is waiting.
std::string take_body(HTTPClient &p_client) {
	std::string body;
	Uint8 buf[256];
	while (p_client.data_left() > 0) {
		const int got = p_client.get_data(buf, std::min((int)sizeof(buf), p_client.data_left()));
		if (got <= 0) {
			break;
		}
		body.append((const char *)buf, (size_t)got);
	}
	return body;
}

} // namespace

// The reply is read in blocks of what is waiting, wherever the pieces it
// comes in end: a header split across reads (also inside its closing blank
// line), its end inside a block with body bytes after it (handed over by
// get_data before the connection is read again), a header at its size limit
// and one byte past it. Each poll makes one read, of at most the header's
// limit and one byte: a header sent at once costs one read, not one a byte.
// The connection is the test's own, so which bytes a read finds is the
// test's to say.
TEST_F(HTTPClientTest, AReplyIsReadInBlocksWhereverItsPiecesEnd) {
	const int limit = HTTPClient::HEADER_SIZE_MAX;
	const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
	const std::string at_limit = header_of_size((size_t)limit, 2);
	const std::string past_limit = header_of_size((size_t)limit + 1, 2);
	const size_t end = head.size();
	const std::string zero_body("a\0b", 3);
	const int WAITING = HTTPClient::STATUS_WAITING_REPLY;
	const int READY = HTTPClient::STATUS_DATA_READY;
	const int FAILS = HTTPClient::STATUS_ERROR;
	const char *const TOO_LONG = "Response header too long";
	struct Case {
		const char *name;
		// Each piece arrives, then the client polls once.
		std::vector<std::string> pieces;
		// The peer closes after the last piece.
		bool close;
		// The status after each poll.
		std::vector<int> statuses;
		std::string body;
		// The whole body came in the block that ended the header.
		bool body_with_header;
		const char *report; // "" for none
	} cases[] = {
		{ "header and body in one block", { head + "hello" }, false, { READY }, "hello", true, "" },
		{ "header and body in one block, then the close", { head + "hello" }, true, { READY }, "hello", true, "" },
		{ "split before the closing blank line", { head.substr(0, end - 4), head.substr(end - 4) + "hello" }, false, { WAITING, READY }, "hello", true, "" },
		{ "split after its first CR", { head.substr(0, end - 3), head.substr(end - 3) + "hello" }, false, { WAITING, READY }, "hello", true, "" },
		{ "split inside it", { head.substr(0, end - 2), head.substr(end - 2) + "hello" }, false, { WAITING, READY }, "hello", true, "" },
		{ "split before its last LF", { head.substr(0, end - 1), head.substr(end - 1) + "hello" }, false, { WAITING, READY }, "hello", true, "" },
		{ "split a byte at a time", { head.substr(0, end - 3), "\n", "\r", "\n", "hel" }, false, { WAITING, WAITING, WAITING, READY, READY }, "hel",
				false, "" },
		{ "the header's end at a block's end, the body later", { head, "hel", "lo" }, false, { READY, READY, READY }, "hello", false, "" },
		{ "part of the body with the header, the rest later", { head + "hel", "lo" }, false, { READY, READY }, "hello", false, "" },
		{ "a 0 byte in the body", { "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + zero_body }, false, { READY }, zero_body, true, "" },
		{ "a 0 byte in the header", { std::string("HTTP/1.1 200 OK\r\nX-A: \0\r\n\r\n", 27) }, false, { FAILS }, "", false, "" },
		// A read takes the header's limit and one byte: the body's first
		// byte comes with the header, the second with a read of its own.
		{ "at its size limit, with the body, at once", { at_limit + "ok" }, false, { READY }, "ok", false, "" },
		{ "at its size limit, in two blocks", { at_limit.substr(0, 40000), at_limit.substr(40000) + "ok" }, false, { WAITING, READY }, "ok", false, "" },
		{ "one byte past its size limit, at once", { past_limit + "ok" }, false, { FAILS }, "", false, TOO_LONG },
		{ "its size limit without its end, then one byte more", { past_limit.substr(0, (size_t)limit), past_limit.substr((size_t)limit) }, false,
				{ WAITING, FAILS }, "", false, TOO_LONG },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(c.pieces.size(), c.statuses.size());
		ScriptedConnection::Install scripted;
		HTTPClient client;
		ScriptedConnection *conn = ScriptedConnection::current();
		ASSERT_NE(conn, nullptr);
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", 80), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		client.poll();
		ASSERT_EQ(client.get_status(), WAITING);
		for (size_t i = 0; i < c.pieces.size(); i++) {
			conn->arrive(c.pieces[i]);
			if (c.close && i + 1 == c.pieces.size()) {
				conn->close_peer();
			}
			const int reads = conn->reads;
			client.poll();
			EXPECT_EQ(client.get_status(), c.statuses[i]) << i;
			// One read a poll at most, and never more than the header may
			// hold and one byte.
			EXPECT_LE(conn->reads - reads, 1) << i;
			EXPECT_LE(conn->largest_ask, limit + 1) << i;
		}
		if (c.statuses.back() == READY) {
			const int reads = conn->reads;
			EXPECT_EQ(take_body(client), c.body);
			if (c.body_with_header) {
				// Handed over without a read of the connection.
				EXPECT_EQ(conn->reads, reads);
			}
			if (c.close) {
				// The close after a whole body is its normal end.
				Uint8 buf[8];
				int got = 0;
				for (int i = 0; i < 3 && got != -1; i++) {
					got = client.get_data(buf, sizeof(buf));
				}
				EXPECT_EQ(got, -1);
				EXPECT_EQ(client.get_status(), READY);
			}
		}
		std::vector<std::string> expected;
		if (c.report[0]) {
			expected.push_back(c.report);
		}
		EXPECT_EQ(cap.messages(), expected);
	}
}

// Over a real connection a header at its size limit sent at once with its
// body is read whole, and one a byte longer is refused.
TEST_F(HTTPClientTest, AHeaderAtItsSizeLimitIsReadAndOneByteMoreIsRefused) {
	const size_t limit = HTTPClient::HEADER_SIZE_MAX;
	for (size_t size : { limit, limit + 1 }) {
		SCOPED_TRACE(size);
		LoopbackServer server(answer(header_of_size(size, 2) + "ok"));
		HTTPClient client;
		ErrorCapture cap;
		ASSERT_EQ(client.connect("127.0.0.1", server.port()), OK);
		ASSERT_EQ(client.get("/", -1, -1, false), OK);
		ASSERT_TRUE(poll_reply(client));
		if (size == limit) {
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_DATA_READY);
			EXPECT_EQ(read_body(client), "ok");
			EXPECT_EQ(cap.count(), 0u);
		} else {
			EXPECT_EQ(client.get_status(), HTTPClient::STATUS_ERROR);
			EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Response header too long" }));
		}
		client.close();
	}
}

namespace {

// A stand-in server that answers a request it has not read whole: it reads
// the request's header (or, for a request line that does not end, the
// first 64 KiB of it), sends p_reply, and then neither reads nor closes
// until the test says the client is gone, or closes at once
// (p_close_at_once). With p_second, p_reply goes out in two pieces: the
// second once the test lets it.
struct EarlyAnswer {
	std::string reply;
	std::string second;
	bool close_at_once = false;
	std::atomic<bool> let_second{ false };
	std::atomic<bool> client_gone{ false };

	LoopbackServer::Handler handler() {
		return [this](int p_fd) {
			std::string head;
			char chunk[4096];
			while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
				const ssize_t got = recv(p_fd, chunk, sizeof(chunk), 0);
				if (got <= 0) {
					return;
				}
				head.append(chunk, (size_t)got);
			}
			LoopbackServer::send_all(p_fd, reply);
			if (close_at_once) {
				return;
			}
			if (!second.empty() && LoopbackServer::await([&]() { return let_second.load() || client_gone.load(); }, "the test to let the second piece go")) {
				LoopbackServer::send_all(p_fd, second);
			}
			LoopbackServer::await([&]() { return client_gone.load(); }, "the test to say the client is gone");
		};
	}
};

} // namespace

// A server may answer a request it has not read whole (a refusal from the
// header alone) and then read nothing more. Its buffers and the client's
// fill, so the request can never go out whole: only reading while sending
// sees the answer. The request ends with it as soon as its header is in,
// whatever the status, polled or blocking, with no wait of the client's
// bounds; a connection that ends before a whole header is a send that
// ended.
TEST_F(HTTPClientTest, AnAnswerWhileTheRequestIsSentEndsIt) {
	// Past the client's send buffer and the stand-in's receive buffer
	// together (at most 4 MiB and some hundred KiB here); a request line
	// costs the client more to make than an upload's body, so it is only
	// as long as it must be.
	const size_t big = 8 * 1024 * 1024;
	const size_t long_line = 6 * 1024 * 1024;
	const std::string refused = "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n\r\nBad Request";
	const std::string too_long = "HTTP/1.1 414 Request-URI Too Long\r\nContent-Length: 0\r\n\r\n";
	enum Request { UPLOAD, LONG_GET, LONG_GET_BLOCKING };
	struct Case {
		const char *name;
		Request request;
		std::string reply;
		std::string second;
		bool close_at_once;
		int status;
		int http_status;
		int failure;
		std::string body;
	} cases[] = {
		{ "an upload refused", UPLOAD, refused, "", false, HTTPClient::STATUS_ERROR, 400, HTTPClient::FAILURE_NONE, "" },
		{ "a request line too long", LONG_GET, too_long, "", false, HTTPClient::STATUS_ERROR, 414, HTTPClient::FAILURE_NONE, "" },
		{ "a request line too long, blocking", LONG_GET_BLOCKING, too_long, "", false, HTTPClient::STATUS_ERROR, 414, HTTPClient::FAILURE_NONE, "" },
		{ "a header in two pieces", UPLOAD, "HTTP/1.1 400 Bad", " Request\r\nContent-Length: 0\r\n\r\n", false, HTTPClient::STATUS_ERROR, 400,
				HTTPClient::FAILURE_NONE, "" },
		{ "an answer with its body", UPLOAD, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK 1", "", false, HTTPClient::STATUS_DATA_READY, 200,
				HTTPClient::FAILURE_NONE, "OK 1" },
		{ "half a header, then the end", UPLOAD, "HTTP/1.1 40", "", true, HTTPClient::STATUS_ERROR, 0, HTTPClient::FAILURE_SEND_ENDED, "" },
	};
	Table<String, Variant> upload;
	{
		DVector<Uint8> bytes;
		ASSERT_EQ(bytes.resize((int)big), OK);
		{
			DVectorWrite<Uint8> w(bytes);
			memset(w.ptr(), 'd', big);
		}
		Variant data;
		data.set_byte_array(bytes);
		upload.set("data", data);
	}
	const String long_path = String(("/" + std::string(long_line, 'p')).c_str());
	for (Case &k : cases) {
		SCOPED_TRACE(k.name);
		EarlyAnswer stand_in_answer;
		stand_in_answer.reply = k.reply;
		stand_in_answer.second = k.second;
		stand_in_answer.close_at_once = k.close_at_once;
		LoopbackServer stand_in(stand_in_answer.handler());
		HTTPClient client;
		ASSERT_EQ(client.connect("127.0.0.1", stand_in.port()), OK);
		ErrorCapture cap;
		if (k.request == LONG_GET_BLOCKING) {
			EXPECT_EQ(client.get(long_path, -1, -1, true), k.status == HTTPClient::STATUS_DATA_READY ? OK : FAILED);
		} else {
			ASSERT_EQ(k.request == UPLOAD ? (Error)client.post("/upload", upload) : client.get(long_path, -1, -1, false), OK);
			ASSERT_TRUE(wait_until([&]() {
				client.poll();
				if (!k.second.empty() && client.has_received() && client.get_status() == HTTPClient::STATUS_SENDING) {
					// Half a header ends nothing: the client sends on.
					stand_in_answer.let_second.store(true);
				}
				return client.get_status() != HTTPClient::STATUS_SENDING;
			}));
		}
		EXPECT_EQ(client.get_status(), k.status);
		EXPECT_EQ(client.get_http_status(), k.http_status);
		EXPECT_EQ(client.get_failure(), k.failure);
		EXPECT_FALSE(client.has_timed_out());
		EXPECT_TRUE(client.has_sent());
		EXPECT_TRUE(client.has_received());
		if (k.status == HTTPClient::STATUS_DATA_READY) {
			EXPECT_EQ(read_body(client), k.body);
		}
		if (!k.second.empty()) {
			EXPECT_TRUE(stand_in_answer.let_second.load());
		}
		client.close();
		stand_in_answer.client_gone.store(true);
		stand_in.wait();
	}
}
