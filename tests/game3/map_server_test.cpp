#include "level_content_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "fileio/serializer_array.h"
#include "game3/map_server.h"
#include "lua/lua_manager.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/held_clock.h"
#include "support/loopback_server.h"
#include "support/proc_state.h"
#include "support/resolver_at_once.h"
#include "support/scripted_connection.h"
#include "support/step_bound.h"
#include "support/test_python.h"
#include "support/test_time.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

using step_bound::wait_until;

// Byte i of the stand-in's large bodies: a block out of place shows.
Uint8 large_body_byte(int p_i) {
	int r = p_i >> 8;
	return (Uint8)((7 * p_i + 13 * r + 29 * (r >> 8) + 41 * (r >> 16)) & 0xFF);
}

// Whether the reply holds a large body's bytes, compared 256 at a time:
// the 256 bytes from a multiple of 256 on are one of 256 rows, the one
// their first byte names.
bool holds_large_body(const DVector<Uint8> &p_body) {
	static Uint8 rows[256][256];
	for (int s = 0; s < 256; s++) {
		for (int j = 0; j < 256; j++) {
			rows[s][j] = (Uint8)((7 * j + s) & 0xFF);
		}
	}
	DVectorRead<Uint8> in(p_body);
	const Uint8 *bytes = in.ptr();
	for (int at = 0; at < in.size(); at += 256) {
		const Uint8 *row = rows[large_body_byte(at)];
		if (memcmp(bytes + at, row, (size_t)std::min(256, in.size() - at)) != 0) {
			return false;
		}
	}
	return true;
}

// Makes a blocking account call to a server that answers it. The call's
// bound is held on the test's clock, which holds still while the server
// takes its time, so however slowly a loaded machine lets the server answer,
// the bound cannot pass first; should no answer come within ten step bounds
// (a connect, a request and an answer, each a step on a starved machine),
// the clock moves past the call's bound and the call ends.
String answered(const std::function<String()> &p_call) {
	HeldClock clock;
	ClockMover mover(clock, []() { return false; }, MapServer::create_user_timeout_usec + 1, HELD_CALL_MS);
	return p_call();
}

// The multipart boundary of the fixed wire form.
const std::string FIXED_BOUNDARY = "----------JiXKTNfWAMfhIrWkg5CGJP";

// The boundary an upload request's header names ("" without one).
std::string multipart_boundary(const std::string &p_request) {
	const std::string key = "Content-Type: multipart/form-data; boundary=";
	const size_t at = p_request.find(key);
	if (at == std::string::npos) {
		return std::string();
	}
	const size_t end = p_request.find("\r\n", at);
	return p_request.substr(at + key.size(), end - at - key.size());
}

// A reply header of exactly p_size bytes, its closing blank line counted,
// with a Content-Length of p_length (none when negative).
std::string reply_header(size_t p_size, long long p_length) {
	std::string head = "HTTP/1.1 200 OK\r\n";
	if (p_length >= 0) {
		head += "Content-Length: " + std::to_string(p_length) + "\r\n";
	}
	head += "X-Filler: ";
	const std::string end = "\r\n\r\n";
	return head + std::string(p_size - head.size() - end.size(), 'f') + end;
}

// A Python server program run as a child process, its output written to
// p_output: the first line of it names its port (the number after the
// marker, or the line's start when the marker is empty). It stops when its
// standard input closes or on SIGTERM.
class ServerProcess {
	pid_t pid = -1;
	int to_child = -1;

public:
	int port = 0;

	bool start(const std::vector<std::string> &p_args, const std::string &p_output, const std::string &p_port_after = std::string()) {
		int in_pipe[2];
		if (pipe(in_pipe) != 0) {
			return false;
		}
		const int output = open(p_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (output < 0) {
			return false;
		}
		const std::string python = test_python();
		std::vector<char *> argv;
		argv.push_back((char *)python.c_str());
		for (const std::string &arg : p_args) {
			argv.push_back((char *)arg.c_str());
		}
		argv.push_back(nullptr);
		pid = fork();
		if (pid == 0) {
			dup2(in_pipe[0], 0);
			dup2(output, 1);
			close(in_pipe[1]);
			execvp(python.c_str(), argv.data());
			_exit(127);
		}
		close(in_pipe[0]);
		close(output);
		to_child = in_pipe[1];
		// The port, once the child has printed it; a child that ended
		// first ends the wait. An interpreter's start is the slowest step
		// of a test on a loaded machine, so its bound is ten steps.
		std::string line;
		wait_until(
				[&]() {
					line = read_bytes(p_output);
					if (line.find('\n') != std::string::npos) {
						return true;
					}
					if (waitpid(pid, nullptr, WNOHANG) == pid) {
						pid = -1;
						return true;
					}
					return false;
				},
				10 * step_bound::MS);
		const size_t at = p_port_after.empty() ? 0 : line.find(p_port_after);
		port = at == std::string::npos ? 0 : atoi(line.c_str() + at + p_port_after.size());
		return port > 0;
	}

	// Killed outright only when it has not ended within the step bound: a
	// server that a loaded machine lets end slowly still ends its own way.
	void stop() {
		if (pid <= 0) {
			return;
		}
		close(to_child);
		kill(pid, SIGTERM);
		if (!wait_until([&]() { return waitpid(pid, nullptr, WNOHANG) == pid; })) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		pid = -1;
	}

	~ServerProcess() { stop(); }
};

std::string source_path(const std::string &p_relative) {
	const char *root = getenv("ENGINE_SOURCE_DIR");
	return std::string(root ? root : ".") + "/" + p_relative;
}

// The stand-in level server, started for the fixture's life: it logs every
// raw request.
class StandInServer : public ServerProcess {
public:
	std::string log_dir;

	bool start(const std::string &p_log_dir) {
		log_dir = p_log_dir;
		return ServerProcess::start({ source_path("tests/game3/data/level_server.py"), log_dir }, log_dir + "/output");
	}

	// The raw bytes of request n (from 1).
	std::string request(int p_n) const { return read_bytes(log_dir + "/req_" + std::to_string(p_n)); }
	int request_count() const {
		int n = 0;
		while (std::filesystem::exists(log_dir + "/req_" + std::to_string(n + 1))) {
			n++;
		}
		return n;
	}
};

class MapServerTest : public LevelContentTest {
protected:
	StandInServer server;
	Resolver *resolver = nullptr;
	Time *time = nullptr;
	IRef<GlobalVars> settings;

	void SetUp() override {
		LevelContentTest::SetUp();
		resolver = resolver_at_once();
		if (!Time::get_singleton()) {
			time = memnew(TimePosix);
		}
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(res->dir.str().c_str())));
		settings->set("http_base_path", Variant(String("/srv")));
		std::filesystem::create_directories(res->dir / "log");
		std::filesystem::create_directories(res->dir / "local");
		ASSERT_TRUE(server.start(res->dir / "log"));
	}
	void TearDown() override {
		server.stop();
		settings = IRef<GlobalVars>();
		if (time) {
			memdelete(time);
		}
		memdelete(resolver);
		LevelContentTest::TearDown();
	}

	// Polls until the request is no longer under way.
	static Error finish(MapServer &p_client) {
		Error last = OK;
		wait_until([&]() {
			last = p_client.poll();
			return p_client.get_status() != MapServer::STATUS_IN_PROGRESS || last == ERR_UNAUTHORIZED;
		});
		return last;
	}

	std::string text_of(MapServer &p_client) { return lua_test::str(p_client.get_request_response()); }
};

} // namespace

TEST_F(MapServerTest, GetBytesAndPaths) {
	MapServer client("127.0.0.1", server.port, "user", "secret");
	ASSERT_EQ(client.request_get("/private"), OK);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_IN_PROGRESS);
	EXPECT_EQ(finish(client), OK);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	EXPECT_EQ(text_of(client), "welcome");
	EXPECT_EQ(server.request(1), "GET /srv/private HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");

	ASSERT_EQ(client.request_listing(MapServer::PLAYLIST_NEW, MapServer::COLUMN_RATING, MapServer::COLUMN_AUTHOR, "a b", true, 20, 3), OK);
	finish(client);
	EXPECT_EQ(text_of(client), "sort=2&filter_col=3&filter=a%20b&desc=1&page_size=20&page=3&playlist=2");
	settings->set("quil_version", Variant(String("1.2")));
	ASSERT_EQ(client.request_login("/login.php"), OK);
	finish(client);
	EXPECT_EQ(text_of(client), "ver=1.2");
	EXPECT_EQ(client.request_map(999), OK);
	EXPECT_EQ(server.request_count(), 3);
	EXPECT_EQ(finish(client), FAILED);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
	EXPECT_EQ(server.request(4).rfind("GET /srv/get_map.php?mid=999 HTTP/1.1\r\n", 0), 0u);

	// No user: no authorization; characters above 127 go out as "?".
	MapServer anonymous("127.0.0.1", server.port);
	ASSERT_EQ(anonymous.request_get(String::utf8("/reply?text=\xc3\xa9")), OK);
	finish(anonymous);
	EXPECT_EQ(server.request(5), "GET /srv/reply?text=? HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

	// Control characters in a path or filter are refused, nothing sent; a
	// refused request still abandons the one before, whose reply is gone.
	ErrorCapture cap;
	ASSERT_EQ(anonymous.get_status(), MapServer::STATUS_READY);
	EXPECT_EQ(anonymous.request_get("/a\nb"), FAILED);
	EXPECT_EQ(anonymous.get_status(), MapServer::STATUS_NONE);
	EXPECT_EQ(anonymous.get_request_response(), String());
	EXPECT_EQ(cap.last(), "Condition ' status != STATUS_READY ' failed. returned: String()");
	struct Refusal {
		const char *what;
		std::function<Error()> call;
		const char *reason;
	};
	const Refusal refusals[] = {
		{ "get", [&]() { return anonymous.request_get("/a\nb"); }, "the path holds a control character" },
		{ "login", [&]() { return anonymous.request_login("/login\r.php"); }, "the path holds a control character" },
		{ "listing", [&]() { return anonymous.request_listing(MapServer::PLAYLIST_ALL, MapServer::COLUMN_NONE, MapServer::COLUMN_NONE, "x\r\nHost: evil", false, 1, 0); },
				"the filter holds a control character" },
	};
	for (const Refusal &r : refusals) {
		ASSERT_EQ(anonymous.request_get("/reply?text=earlier"), OK) << r.what;
		finish(anonymous);
		ASSERT_EQ(anonymous.get_status(), MapServer::STATUS_READY) << r.what;
		EXPECT_EQ(r.call(), FAILED) << r.what;
		EXPECT_EQ(anonymous.get_status(), MapServer::STATUS_NONE) << r.what;
		EXPECT_EQ(anonymous.get_request_size(), -1) << r.what;
		// The reason stays until the next request, or clear.
		EXPECT_EQ(lua_test::str(anonymous.get_failure_reason()), r.reason) << r.what;
		anonymous.clear();
		EXPECT_EQ(lua_test::str(anonymous.get_failure_reason()), "") << r.what;
	}
	EXPECT_EQ(cap.last(), "Condition ' !url_text(p_filter) ' failed. returned: FAILED");
	EXPECT_EQ(server.request_count(), 8);
}

TEST_F(MapServerTest, PollStatesAndReplyFraming) {
	MapServer client("127.0.0.1", server.port, "nobody", "wrong");
	EXPECT_EQ(client.get_progress(), 0.0f);
	EXPECT_EQ(client.get_request_size(), -1);
	ErrorCapture cap;
	EXPECT_EQ(client.get_request_response(), String());
	EXPECT_EQ(cap.last(), "Condition ' status != STATUS_READY ' failed. returned: String()");
	EXPECT_EQ(client.get_last_upload_id(), -1);
	EXPECT_EQ(client.load_map_response(fresh_level()), FAILED);
	Table<String, Variant> entry;
	entry.set("id", Variant(3));
	EXPECT_EQ(client.store_local_map_response(entry), FAILED);
	EXPECT_EQ(cap.last(), "Condition ' status != STATUS_READY ' failed. returned: FAILED");

	// 401 keeps the request in progress.
	ASSERT_EQ(client.request_get("/private"), OK);
	EXPECT_EQ(finish(client), ERR_UNAUTHORIZED);
	EXPECT_EQ(client.poll(), ERR_UNAUTHORIZED);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_IN_PROGRESS);
	client.clear();
	EXPECT_EQ(client.get_status(), MapServer::STATUS_NONE);

	struct Case {
		const char *path;
		int status;
		const char *body;
	} cases[] = {
		{ "/status404", MapServer::STATUS_ERROR, nullptr },
		{ "/empty", MapServer::STATUS_READY, "" },
		{ "/short", MapServer::STATUS_ERROR, nullptr },
		{ "/oversized", MapServer::STATUS_ERROR, nullptr },
		{ "/negative", MapServer::STATUS_ERROR, nullptr },
		{ "/nolength", MapServer::STATUS_READY, "read to the close" },
		{ "/chunked", MapServer::STATUS_ERROR, nullptr },
		{ "/badheader", MapServer::STATUS_ERROR, nullptr },
		{ "/nothttp", MapServer::STATUS_ERROR, nullptr },
		{ "/slow", MapServer::STATUS_READY, nullptr },
	};
	for (const Case &k : cases) {
		ASSERT_EQ(client.request_get(k.path), OK) << k.path;
		finish(client);
		EXPECT_EQ(client.get_status(), k.status) << k.path;
		if (k.body) {
			EXPECT_EQ(text_of(client), k.body) << k.path;
		}
	}
	EXPECT_EQ(text_of(client), std::string(100, ' ').replace(0, 100, [] {
		std::string s;
		for (int i = 0; i < 10; i++) {
			s += "0123456789";
		}
		return s;
	}()));

	// A large body spans reads and polls; progress rises over a slow one,
	// whose every 25 bytes come once the client's progress shows those
	// before, however slowly a loaded machine lets it poll.
	ASSERT_EQ(client.request_get("/big?n=5000"), OK);
	finish(client);
	DVector<Uint8> body = client.get_request_response_vector();
	ASSERT_EQ(body.size(), 5000);
	EXPECT_EQ(body.get(4999), large_body_byte(4999));
	EXPECT_EQ(client.get_request_size(), 5000);
	{
		Trickle slow(Trickle::split("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 100, 25));
		LoopbackServer stand_in(slow.handler());
		MapServer slow_client("127.0.0.1", stand_in.port());
		ASSERT_EQ(slow_client.request_get("/slow"), OK);
		float last = 0;
		bool rose = false, half = false;
		// Pieces let go: the header first, then a share of the body each.
		int allowed = 1;
		wait_until([&]() {
			slow_client.poll();
			float p = slow_client.get_progress();
			half = half || p == 0.5f;
			rose = rose || (p > 0.5f && p < 1.0f && p >= last);
			last = p;
			if (allowed < slow.piece_count() && p >= 0.5f + 0.125f * (float)(allowed - 1) - 1e-4f) {
				slow.allow(++allowed);
			}
			return slow_client.get_status() != MapServer::STATUS_IN_PROGRESS;
		});
		EXPECT_EQ(slow_client.get_status(), MapServer::STATUS_READY);
		EXPECT_TRUE(half);
		EXPECT_TRUE(rose);
		slow.finish();
	}

	// A refused port.
	MapServer nowhere("127.0.0.1", 1);
	if (nowhere.request_get("/x") == OK) {
		finish(nowhere);
		EXPECT_EQ(nowhere.get_status(), MapServer::STATUS_ERROR);
	}
	// A new request abandons the old: replies never mix.
	ASSERT_EQ(client.request_get("/slow"), OK);
	client.poll();
	ASSERT_EQ(client.request_get("/reply?text=second"), OK);
	finish(client);
	EXPECT_EQ(text_of(client), "second");
}

TEST_F(MapServerTest, UploadIdsAndCreateUser) {
	MapServer client("127.0.0.1", server.port);
	struct Case {
		const char *text;
		int id;
	} cases[] = { { "OK%2042%0D%0A", 42 }, { "OK%2042", 42 }, { "OK", 0 }, { "ERROR", -1 }, { "%20OK%201", -1 } };
	for (const Case &k : cases) {
		ASSERT_EQ(client.request_get(String("/reply?text=") + k.text), OK);
		finish(client);
		EXPECT_EQ(client.get_last_upload_id(), k.id) << k.text;
	}

	String made = answered([&]() { return client.create_user("ann", "a b", "x@y", 3); });
	EXPECT_EQ(lua_test::str(made), "CREATED user=ann&pass=%61%20%62&email=%78%40%79&avatar=3");
	std::string req = server.request(server.request_count());
	EXPECT_EQ(req.find("Authorization"), std::string::npos);
	int before = server.request_count();
	EXPECT_EQ(lua_test::str(client.create_user("ann", "", "x@y", 3)), "ERROR");
	EXPECT_EQ(lua_test::str(client.create_user("a\tb", "p", "x@y", 3)), "ERROR");
	EXPECT_EQ(server.request_count(), before);

	ErrorCapture cap;
	MapServer nowhere("127.0.0.1", 1);
	String refused = nowhere.create_user("ann", "p", "e", 1);
	EXPECT_EQ(refused.length(), 0);

	// A silent server: the call gives up after the bound, saying the server
	// did not answer. The clock is the test's own and passes the bound only
	// once the server has the request.
	{
		HeldClock clock;
		settings->set("http_base_path", Variant(String("/srv/silent?")));
		const int seen = server.request_count();
		String silent;
		{
			ClockMover mover(clock, [&]() { return server.request_count() > seen; }, MapServer::create_user_timeout_usec + 1);
			silent = client.create_user("ann", "p", "e", 1);
		}
		EXPECT_EQ(lua_test::str(silent), "ERR_TIMEOUT");
	}
	settings->set("http_base_path", Variant(String("/srv/empty?")));
	cap.clear();
	EXPECT_EQ(answered([&]() { return client.create_user("ann", "p", "e", 1); }).length(), 0);
	EXPECT_EQ(cap.last(), "Condition ' size <= 0 ' failed. returned: String(). Account call failed: the account reply is empty");
	settings->set("http_base_path", Variant(String("/srv/status401?")));
	EXPECT_EQ(lua_test::str(answered([&]() { return client.create_user("ann", "p", "e", 1); })), "ERR_UNAUTHORIZED");
}

// An empty account answer says why, so that a server that answered with
// nothing usable is not taken for one that cannot be reached.
TEST_F(MapServerTest, AnEmptyAccountAnswerSaysWhy) {
	const int bound = MapServer::MAX_REPLY_SIZE;
	struct Case {
		int port; // 0: the stand-in's
		std::string base;
		std::string why;
	} cases[] = {
		{ 1, "", "cannot reach the level server at 127.0.0.1:1" },
		{ 0, "/srv/empty?", "the account reply is empty" },
		{ 0, "/srv/status404?", "the server answered status 404" },
		{ 0, "/srv/reply?text=OK%00&", "the reply holds a 0 byte, so it is no text" },
		{ 0, "/srv/big?n=" + std::to_string(bound + 1) + "&",
				"the reply is " + std::to_string(bound + 1) + " bytes, past the reply bound of " + std::to_string(bound) },
	};
	for (const Case &k : cases) {
		MapServer client("127.0.0.1", k.port ? k.port : server.port);
		// A failed request before it leaves a reason of its own, which the
		// account call must not pass off as its own.
		settings->set("http_base_path", Variant(String("/srv")));
		ASSERT_EQ(client.request_get("/status404"), OK);
		finish(client);
		settings->set("http_base_path", Variant(String(k.base.c_str())));
		ErrorCapture cap;
		EXPECT_EQ(answered([&]() { return client.create_user("ann", "p", "e", 1); }).length(), 0) << k.base;
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), k.why) << k.base;
	}
}

TEST_F(MapServerTest, RepliesOtherThanALevelAreBounded) {
	MapServer client("127.0.0.1", server.port);
	const int bound = MapServer::MAX_REPLY_SIZE;
	ASSERT_EQ(client.request_get(String("/big?n=") + String::num(bound)), OK);
	finish(client);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	EXPECT_EQ(client.get_request_size(), bound);

	// Past the bound by its length: refused before the body is read, and
	// never made into text.
	ErrorCapture cap;
	ASSERT_EQ(client.request_get(String("/big?n=") + String::num(bound + 1)), OK);
	EXPECT_EQ(finish(client), FAILED);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
	EXPECT_EQ(cap.messages().front(), "Reply body over the size limit");
	EXPECT_EQ(client.get_request_response(), String());

	// Without a length: ended once the bytes pass the bound.
	cap.clear();
	ASSERT_EQ(client.request_get(String("/bignolength?n=") + String::num(4 * bound)), OK);
	EXPECT_EQ(finish(client), FAILED);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
	EXPECT_EQ(cap.messages().front(), "Reply body over the size limit");

	// A level download keeps its own bound.
	ASSERT_EQ(client.request_map(7777), OK);
	finish(client);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	EXPECT_EQ(client.get_request_response_vector().size(), 2 * 1024 * 1024);

	// So does an account reply.
	cap.clear();
	settings->set("http_base_path", Variant(String("/srv/big?n=") + String::num(bound + 1) + "&"));
	EXPECT_EQ(answered([&]() { return client.create_user("ann", "p", "e", 1); }).length(), 0);
	EXPECT_EQ(cap.last(),
			"Condition ' size > MAX_REPLY_SIZE ' failed. returned: String(). Account call failed: the reply is 1048577 bytes, past the "
			"reply bound of 1048576");
}

TEST_F(MapServerTest, UrlencodeAndUserInfo) {
	EXPECT_EQ(lua_test::str(urlencode("a b")), "%61%20%62");
	EXPECT_EQ(lua_test::str(urlencode("\t")), "%9");
	EXPECT_EQ(lua_test::str(urlencode("\\")), "\\%5c");
	String wide = String::utf8("\xe2\x82\xac");
	EXPECT_EQ(urlencode(wide).length(), 0);
	MapServer client("127.0.0.1");
	std::vector<String> texts = { String(), String("short"), String("longer than ten characters"), String::utf8("ctl\x01\x02") };
	String with_zero = String("abcd");
	for (const String &t : texts) {
		String scrambled = client.set_user_info(t);
		EXPECT_EQ(client.get_user_info(scrambled), t);
	}
	// A text that scrambles to a code 0 keeps it.
	String key_hit = client.get_user_info(String("q"));
	EXPECT_EQ(client.set_user_info(key_hit), String("q"));
}

TEST_F(MapServerTest, UploadDownloadCacheListingAndBack) {
	MapServer client("127.0.0.1", server.port, "user", "secret");
	IRef<Map> map = demo_level();
	SerializerArray expected_bytes;
	map->serialize(&expected_bytes, Map::FILE_USAGE_FLAGS);
	Table<String, Variant> extra;
	extra.set("description", Variant(String("a demo")));
	extra.set("name", Variant(String("Demo")));
	extra.set("data", Variant(String("replaced")));
	ASSERT_EQ(client.request_upload_map(map, extra, 0), OK);
	finish(client);
	ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
	int id = client.get_last_upload_id();
	EXPECT_EQ(id, 42);
	std::string upload = server.request(1);
	size_t cl = upload.find("Content-Length: ");
	size_t body_at = upload.find("\r\n\r\n") + 4;
	ASSERT_NE(cl, std::string::npos);
	EXPECT_EQ((size_t)atoi(upload.c_str() + cl + 16), upload.size() - body_at);
	EXPECT_NE(upload.find("name=\"data\"; filename=\"data\"\r\nContent-Type: application/octet-stream"), std::string::npos);
	// No part holds the fixed boundary: the body is separated by it.
	EXPECT_EQ(multipart_boundary(upload), FIXED_BOUNDARY);
	EXPECT_EQ(upload.substr(body_at, FIXED_BOUNDARY.size() + 4), "--" + FIXED_BOUNDARY + "\r\n");
	EXPECT_EQ(upload.substr(upload.size() - FIXED_BOUNDARY.size() - 4), "--" + FIXED_BOUNDARY + "--");

	// No level: refused, and the refusal abandons the earlier upload, whose
	// id is no longer read.
	ErrorCapture cap;
	EXPECT_EQ(client.request_upload_map(IRef<Map>(), extra, 0), FAILED);
	EXPECT_EQ(cap.last(), "Condition ' p_map.is_null() ' failed. returned: FAILED");
	EXPECT_EQ(lua_test::str(client.get_failure_reason()), "there is no level to upload");
	EXPECT_EQ(client.get_status(), MapServer::STATUS_NONE);
	EXPECT_EQ(client.get_last_upload_id(), -1);
	EXPECT_EQ(cap.last(), "Condition ' status != STATUS_READY ' failed. returned: -1");
	ASSERT_EQ(client.request_upload_map(map, extra, 0), OK);
	EXPECT_EQ(lua_test::str(client.get_failure_reason()), "");
	finish(client);
	ASSERT_EQ(client.get_last_upload_id(), id + 1);
	cap.clear();

	ASSERT_EQ(client.request_map(id), OK);
	finish(client);
	ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
	DVector<Uint8> got = client.get_request_response_vector();
	const DVector<Uint8> &want = expected_bytes.get_array();
	ASSERT_EQ(got.size(), want.size());
	bool same = true;
	for (int i = 0; i < got.size(); i++) {
		same = same && got.get(i) == want.get(i);
	}
	EXPECT_TRUE(same);

	IRef<Map> downloaded = fresh_level();
	ASSERT_EQ(client.load_map_response(downloaded), OK);
	EXPECT_EQ(stream_of(downloaded), stream_of(map));

	// Into the cache, found in the listing, loaded back; without memory for
	// the copy of the reply nothing is stored (never an empty level).
	Table<String, Variant> entry;
	entry.set("id", Variant(id));
	entry.set("name", Variant(String("Demo")));
	{
		ErrorCapture no_memory;
		FailingPools pools;
		pools.refuse_growth_nth = 1;
		EXPECT_EQ(client.store_local_map_response(entry), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(pools.refused(), 1);
		EXPECT_EQ(no_memory.last(), "Condition ' copy.resize(response_data.size()) != OK ' failed. returned: ERR_OUT_OF_MEMORY");
		EXPECT_EQ(no_memory.reports().back().file, "game3/map_server.cpp");
	}
	EXPECT_FALSE(std::filesystem::exists(res->dir / "local/map_42"));
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	ASSERT_EQ(client.store_local_map_response(entry), OK);
	EXPECT_TRUE(std::filesystem::exists(res->dir / "local/map_42"));
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	std::string listing = lua_test::str(client.get_local_listing());
	ASSERT_EQ(lua_test::run(L, "listing = (function() " + listing + " end)()"), "");
	EXPECT_EQ(lua_test::eval(L, "listing[1].id"), "42");
	EXPECT_EQ(lua_test::eval(L, "listing[1].name"), "Demo");
	lua_close(L);
	IRef<Map> cached = fresh_level();
	ASSERT_EQ(client.load_local_map(id, cached), OK);
	EXPECT_EQ(stream_of(cached), stream_of(map));
	// A new variant file has no file to read unread values from.
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !file ' failed." }));
}

namespace {

// The bytes of a reply as a string.
std::string bytes_of(const DVector<Uint8> &p_bytes) {
	DVectorRead<Uint8> in(p_bytes);
	return in.size() ? std::string((const char *)in.ptr(), (size_t)in.size()) : std::string();
}

// "<key>": "<text>" as Python's JSON writer writes an ASCII text.
std::string json_pair(const std::string &p_key, const std::string &p_text) {
	std::string out = "\"" + p_key + "\": \"";
	for (char c : p_text) {
		if (c == '\r') {
			out += "\\r";
		} else if (c == '\n') {
			out += "\\n";
		} else if (c == '"' || c == '\\') {
			out += '\\';
			out += c;
		} else {
			out += c;
		}
	}
	return out + "\"";
}

} // namespace

// A level whose name or description holds the delimiter line of the fixed
// boundary (as a text may: a plain level downloaded, shown and saved holds
// it) is uploaded all the same: the body is separated by the fixed boundary
// with a drawn suffix that no part holds, and the sample level server takes
// the level and both texts whole. The stand-in's log shows the wire form.
TEST_F(MapServerTest, AnUploadWhoseTextsHoldTheBoundaryLineArrivesWhole) {
	ServerProcess sample;
	const std::string storage = res->dir / "sample";
	ASSERT_TRUE(sample.start({ source_path("tools/level_server.py"), "--port", "0", "--storage", storage, "--base", "/srv" }, res->dir / "sample_output",
			"127.0.0.1:"));
	MapServer account("127.0.0.1", sample.port);
	ASSERT_EQ(lua_test::str(answered([&]() { return account.create_user("ann", "pw", "ann@localhost", 0); })), "OK");

	IRef<Map> map = demo_level();
	SerializerArray level;
	ASSERT_EQ(map->serialize(&level, Map::FILE_USAGE_FLAGS), OK);
	const std::string level_bytes = bytes_of(level.get_array());
	const std::string line = "\r\n--" + FIXED_BOUNDARY;
	struct Case {
		const char *what;
		std::string name;
		std::string description;
	} cases[] = {
		{ "in the description", "Plain", "a" + line + "b" },
		{ "in the name", "a" + line + "b", "plain" },
		{ "at the start of a text", line.substr(2) + "\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nforged", "d" },
		{ "the closing delimiter in both", "x" + line + "--\r\n", line + "--" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		Table<String, Variant> extra;
		extra.set("name", Variant(String(k.name.c_str())));
		extra.set("description", Variant(String(k.description.c_str())));

		// The sample server keeps the level and the texts whole.
		MapServer client("127.0.0.1", sample.port, "ann", "pw");
		ASSERT_EQ(client.request_upload_map(map, extra, 0), OK);
		EXPECT_EQ(finish(client), OK);
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY) << lua_test::str(client.get_failure_reason());
		const int id = client.get_last_upload_id();
		ASSERT_GT(id, 0) << text_of(client);
		ASSERT_EQ(client.request_map(id), OK);
		EXPECT_EQ(finish(client), OK);
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
		EXPECT_TRUE(bytes_of(client.get_request_response_vector()) == level_bytes);
		const std::string index = read_bytes(storage + "/index.json");
		const std::string record = "{\"id\": " + std::to_string(id) + ", " + json_pair("name", k.name) + ", " + json_pair("description", k.description);
		EXPECT_NE(index.find(record), std::string::npos) << record << "\n" << index;

		// On the wire: the fixed boundary and 16 drawn letters or digits,
		// which no part holds; one delimiter a part and the closing one.
		const int seen = server.request_count();
		MapServer stand_in("127.0.0.1", server.port, "user", "secret");
		ASSERT_EQ(stand_in.request_upload_map(map, extra, 0), OK);
		finish(stand_in);
		ASSERT_EQ(stand_in.get_status(), MapServer::STATUS_READY);
		ASSERT_EQ(server.request_count(), seen + 1);
		const std::string request = server.request(seen + 1);
		const std::string boundary = multipart_boundary(request);
		ASSERT_EQ(boundary.size(), FIXED_BOUNDARY.size() + 16) << boundary;
		EXPECT_EQ(boundary.substr(0, FIXED_BOUNDARY.size()), FIXED_BOUNDARY);
		EXPECT_TRUE(std::all_of(boundary.begin() + FIXED_BOUNDARY.size(), boundary.end(), [](char c) { return isalnum((unsigned char)c) != 0; }))
				<< boundary;
		const std::string body = request.substr(request.find("\r\n\r\n") + 4);
		size_t delimiters = 0;
		for (size_t at = body.find("--" + boundary); at != std::string::npos; at = body.find("--" + boundary, at + 1)) {
			EXPECT_TRUE(at == 0 || body.compare(at - 2, 2, "\r\n") == 0) << at;
			delimiters++;
		}
		EXPECT_EQ(delimiters, 4u);
		EXPECT_EQ(body.substr(body.size() - boundary.size() - 4), "--" + boundary + "--");
		// The stand-in took the level whole too.
		ASSERT_EQ(stand_in.request_map(stand_in.get_last_upload_id()), OK);
		finish(stand_in);
		EXPECT_TRUE(bytes_of(stand_in.get_request_response_vector()) == level_bytes);
	}
	sample.stop();
}

// An upload past the sample level server's 8 MiB bound: the server answers
// 400 after the header, while the game is still sending, and reads and drops
// the rest before it closes, so the answer reaches the game. The failure
// names the server's status: once the upload is out, or, should the server
// end the connection first, as it was being sent.
TEST_F(MapServerTest, AnUploadPastTheSampleServersBoundSaysItsStatus) {
	ServerProcess sample;
	ASSERT_TRUE(sample.start({ source_path("tools/level_server.py"), "--port", "0", "--base", "/srv" }, res->dir / "sample_output", "127.0.0.1:"));
	MapServer account("127.0.0.1", sample.port);
	ASSERT_EQ(lua_test::str(answered([&]() { return account.create_user("ann", "pw", "ann@localhost", 0); })), "OK");
	Table<String, Variant> extra;
	extra.set("name", Variant(String("Big")));
	extra.set("description", Variant(String(std::string(12 * 1024 * 1024, 'd').c_str())));
	MapServer client("127.0.0.1", sample.port, "ann", "pw");
	ErrorCapture cap;
	ASSERT_EQ(client.request_upload_map(demo_level(), extra, 0), OK);
	EXPECT_EQ(finish(client), FAILED);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
	EXPECT_EQ(lua_test::str(client.get_failure_reason()), "the server answered status 400");
	EXPECT_EQ(client.get_request_size(), -1);
}

// A reply the script takes as text holds no 0 byte: the text would lose it
// and say something else than the server sent. A listing, login or upload
// reply holding one fails in the poll that completes it, as any failed
// request does (nothing of it readable, no size, the reason kept), and an
// account reply gives ""; any other reply keeps its bytes.
TEST_F(MapServerTest, RepliesHoldingAZeroByteAreNoText) {
	MapServer client("127.0.0.1", server.port, "user", "secret");
	IRef<Map> map = demo_level();
	Table<String, Variant> extra;
	extra.set("name", Variant(String("Demo")));
	struct Request {
		const char *what;
		std::function<Error()> start;
	} text_requests[] = {
		{ "listing", [&]() { return client.request_listing(MapServer::PLAYLIST_ALL, MapServer::COLUMN_NONE, MapServer::COLUMN_NONE, "", false, 20, 0); } },
		{ "login", [&]() { return client.request_login("/login.php"); } },
		{ "upload", [&]() { return client.request_upload_map(map, extra, 0); } },
	};
	for (const Request &r : text_requests) {
		// The same reply without the 0 byte is text.
		settings->set("http_base_path", Variant(String("/srv/reply?text=OK%207%01&")));
		ASSERT_EQ(r.start(), OK) << r.what;
		EXPECT_EQ(finish(client), OK) << r.what;
		EXPECT_EQ(client.get_status(), MapServer::STATUS_READY) << r.what;
		EXPECT_EQ(text_of(client), "OK 7\x01") << r.what;
		EXPECT_EQ(client.get_last_upload_id(), 7) << r.what;

		settings->set("http_base_path", Variant(String("/srv/reply?text=OK%207%00&")));
		ASSERT_EQ(r.start(), OK) << r.what;
		ErrorCapture cap;
		EXPECT_EQ(finish(client), FAILED) << r.what;
		EXPECT_EQ(cap.messages(), (Messages{ "Reply that must be text holds a 0 byte" })) << r.what;
		EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR) << r.what;
		EXPECT_EQ(client.get_request_size(), -1) << r.what;
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), "the reply holds a 0 byte, so it is no text") << r.what;
		EXPECT_EQ(client.get_request_response(), String()) << r.what;
		EXPECT_EQ(cap.last(), "Condition ' status != STATUS_READY ' failed. returned: String()") << r.what;
		EXPECT_EQ(client.get_request_response_vector().size(), 0) << r.what;
		EXPECT_EQ(client.get_last_upload_id(), -1) << r.what;
	}

	// Any other request's reply is bytes: it keeps them.
	settings->set("http_base_path", Variant(String("/srv/reply?text=a%00b&")));
	ASSERT_EQ(client.request_get("/x"), OK);
	finish(client);
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	DVector<Uint8> body = client.get_request_response_vector();
	ASSERT_EQ(body.size(), 3);
	EXPECT_EQ(body.get(1), 0);
	ErrorCapture cap;

	// The account reply.
	cap.clear();
	settings->set("http_base_path", Variant(String("/srv/reply?text=OK%00&")));
	EXPECT_EQ(answered([&]() { return client.create_user("ann", "p", "e", 1); }), String());
	EXPECT_EQ(cap.last(),
			"Condition ' memchr(body, 0, size) != nullptr ' failed. returned: String(). Account call failed: the reply holds a 0 byte, "
			"so it is no text");
	settings->set("http_base_path", Variant(String("/srv/reply?text=OK%01&")));
	EXPECT_EQ(lua_test::str(answered([&]() { return client.create_user("ann", "p", "e", 1); })), "OK\x01");
}

namespace {

// A level download of the stand-in's large body, with or without
// Content-Length: the base path carries the route, the level request its
// own path after it.
void serve_download_from(GlobalVars *p_settings, int p_bytes, bool p_with_length, bool p_stall = false) {
	String route = p_with_length ? "/srv/big?n=" : "/srv/bignolength?n=";
	p_settings->set("http_base_path", Variant(route + String::num(p_bytes) + (p_stall ? "&stall=1&" : "&")));
}

} // namespace

namespace {

// The base path of a stand-in reply holding p_bytes as they are. The route
// percent-decodes its text twice (the second time as UTF-8) and sends each
// code as one byte: a byte from 0x80 goes as the UTF-8 form of its code, the
// percent sign as itself encoded twice.
String reply_route(const std::string &p_bytes) {
	std::string query;
	char hex[16];
	for (unsigned char b : p_bytes) {
		if (b == '%') {
			query += "%2525";
		} else if (b < 0x80) {
			snprintf(hex, sizeof(hex), "%%%02X", b);
			query += hex;
		} else {
			snprintf(hex, sizeof(hex), "%%%02X%%%02X", 0xC0 | (b >> 6), 0x80 | (b & 0x3F));
			query += hex;
		}
	}
	return String(("/srv/reply?text=" + query + "&").c_str());
}

// The text a reply of p_bytes gives: one character per byte, its value as
// the code, 0 bytes left out.
std::wstring text_of_bytes(const std::string &p_bytes) {
	std::wstring text;
	for (unsigned char b : p_bytes) {
		if (b != 0) {
			text += (wchar_t)b;
		}
	}
	return text;
}

std::wstring wide(const String &p_text) {
	return std::wstring(p_text.c_str(), (size_t)p_text.length());
}

} // namespace

// A reply's text holds one character per byte, the byte's value as its
// code (no UTF-8 decoding), 0 bytes left out, whatever the bytes are and
// however the body arrived; asked again, it is the same text.
TEST_F(MapServerTest, AReplyTextHasOneCharacterPerByte) {
	MapServer client("127.0.0.1", server.port);
	std::string every_byte;
	for (int b = 0; b < 256; b++) {
		every_byte.push_back((char)b);
	}
	const struct {
		const char *name;
		std::string bytes;
	} cases[] = {
		{ "empty", "" },
		{ "plain text", "OK 12\r\n" },
		{ "a 0 byte alone", std::string("\0", 1) },
		{ "0 bytes inside and at the end", std::string("a\0\0b\0", 5) },
		{ "every byte value", every_byte },
		{ "UTF-8 of one character", "caf\xc3\xa9" },
		{ "bytes that are no UTF-8", "\xff\xfe\x80\xc3" },
		{ "an encoded surrogate", "\xed\xa0\x80" },
		{ "percent signs and a plus", "%41+%" },
	};
	for (const auto &k : cases) {
		settings->set("http_base_path", Variant(reply_route(k.bytes)));
		ASSERT_EQ(client.request_get("/x"), OK) << k.name;
		EXPECT_EQ(finish(client), OK) << k.name;
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY) << k.name;
		DVector<Uint8> body = client.get_request_response_vector();
		ASSERT_EQ(body.size(), (int)k.bytes.size()) << k.name;
		for (int i = 0; i < body.size(); i++) {
			ASSERT_EQ(body.get(i), (Uint8)k.bytes[(size_t)i]) << k.name << " at " << i;
		}
		EXPECT_TRUE(wide(client.get_request_response()) == text_of_bytes(k.bytes)) << k.name;
		EXPECT_TRUE(wide(client.get_request_response()) == text_of_bytes(k.bytes)) << k.name;
	}
	// Large bodies, over several polls, with and without a length: every
	// byte value, 0 included, in its place.
	const int size = MapServer::POLL_READ_BYTES + 5000;
	std::string large;
	for (int i = 0; i < size; i++) {
		large.push_back((char)large_body_byte(i));
	}
	for (bool with_length : { true, false }) {
		serve_download_from(settings.ptr(), size, with_length);
		ASSERT_EQ(client.request_map(1), OK) << with_length;
		EXPECT_EQ(finish(client), OK) << with_length;
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY) << with_length;
		EXPECT_TRUE(wide(client.get_request_response()) == text_of_bytes(large)) << with_length;
	}
	// A text there is no memory for is the empty text, with a report, never
	// a part of the reply; asked again with memory, it comes whole.
	ASSERT_EQ(client.request_map(1), OK);
	finish(client);
	ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
	{
		// Four bytes a character: the text's block is past this.
		FailingPools pool;
		pool.refuse_above = (size_t)size;
		ErrorCapture cap;
		EXPECT_EQ(client.get_request_response(), String());
		EXPECT_EQ(cap.last(), "Condition ' !mem ' failed. returned: ERR_OUT_OF_MEMORY");
		EXPECT_EQ(pool.refused(), 1);
	}
	EXPECT_TRUE(wide(client.get_request_response()) == text_of_bytes(large));
}

// Each poll reads at most its share of a body, however much is waiting, so
// a large body arrives over many polls; with or without a length. Without
// one, the body's block doubles on the way (64 KB to 2 MB) and the body
// ends while the 1 MB block it outgrew is still being copied, a share a
// poll: every byte is checked in its place.
TEST_F(MapServerTest, LargeBodiesArriveOverBoundedPolls) {
	const int bound = MapServer::POLL_READ_BYTES;
	const int size = 5 * bound + 321;
	for (bool with_length : { false, true }) {
		SCOPED_TRACE(with_length ? "with length" : "without length");
		serve_download_from(settings.ptr(), size, with_length);
		MapServer client("127.0.0.1", server.port);
		ASSERT_EQ(client.request_map(1), OK);
		// The body read so far: the count while it runs to the close, the
		// progress (half for the request, half for the body) with a length.
		auto read_so_far = [&]() -> long long {
			if (client.get_status() == MapServer::STATUS_READY) {
				return client.get_request_response_vector().size();
			}
			if (with_length) {
				return std::llround(((double)client.get_progress() - 0.5) * 2.0 * size);
			}
			return std::max(0, client.get_request_size());
		};
		long long before = 0, largest = 0;
		int advancing = 0;
		step_bound::Clock step;
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS && !step.expired(10 * step_bound::MS)) {
			// More than a poll's share waits on the socket by the next poll.
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			ASSERT_EQ(client.poll(), OK);
			long long now = read_so_far();
			largest = std::max(largest, now - before);
			advancing += now > before;
			before = now;
		}
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
		DVector<Uint8> body = client.get_request_response_vector();
		EXPECT_EQ(body.size(), size);
		EXPECT_TRUE(holds_large_body(body));
		// The progress is a float: a few bytes of rounding.
		EXPECT_LE(largest, bound + 4);
		EXPECT_GE(advancing, 6);
	}
}

// A reply may reach its bound exactly; without a length, one byte more ends
// it with an error as soon as that byte arrives (the stand-in then holds the
// connection open). A length past the bound is refused before the body
// (RepliesOtherThanALevelAreBounded).
TEST_F(MapServerTest, RepliesEndAtTheirBoundWithOrWithoutALength) {
	struct Case {
		bool download;
		bool with_length;
		int past;
		int status;
	} cases[] = {
		{ false, false, 0, MapServer::STATUS_READY },
		{ false, false, 1, MapServer::STATUS_ERROR },
		{ true, false, 0, MapServer::STATUS_READY },
		{ true, false, 1, MapServer::STATUS_ERROR },
		{ true, true, 0, MapServer::STATUS_READY },
	};
	for (const Case &k : cases) {
		const int bound = k.download ? MapServer::MAX_BODY_SIZE : MapServer::MAX_REPLY_SIZE;
		SCOPED_TRACE(std::string(k.download ? "download" : "other reply") + (k.with_length ? ", length" : ", no length") + ", past by " +
				std::to_string(k.past));
		MapServer client("127.0.0.1", server.port);
		ErrorCapture cap;
		if (k.download) {
			serve_download_from(settings.ptr(), bound + k.past, k.with_length, k.past > 0);
			ASSERT_EQ(client.request_map(1), OK);
		} else {
			settings->set("http_base_path", Variant(String("/srv")));
			String route = k.with_length ? "/big?n=" : "/bignolength?n=";
			ASSERT_EQ(client.request_get(route + String::num(bound + k.past) + (k.past > 0 ? "&stall=1" : "")), OK);
		}
		// The stand-in holds a stalled connection until the client closes
		// it, so the bound only says how long a broken client takes to
		// fail: a level at the download bound is the longest step here.
		step_bound::Clock step;
		int last_size = 0;
		Error last = OK;
		while (client.get_status() == MapServer::STATUS_IN_PROGRESS && !step.expired(10 * step_bound::MS)) {
			last_size = std::max(last_size, client.get_request_size());
			last = client.poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		ASSERT_EQ(client.get_status(), k.status);
		if (k.status == MapServer::STATUS_READY) {
			EXPECT_EQ(last, OK);
			DVector<Uint8> body = client.get_request_response_vector();
			EXPECT_EQ(body.size(), bound);
			EXPECT_TRUE(holds_large_body(body));
			EXPECT_EQ(cap.count(), 0u);
			continue;
		}
		EXPECT_EQ(last, FAILED);
		EXPECT_EQ(cap.messages(), (Messages{ "Reply body over the size limit" }));
		EXPECT_EQ(client.get_request_size(), -1);
		EXPECT_EQ(lua_test::str(client.get_failure_reason()),
				"the reply is more than " + std::to_string(bound) + " bytes, past the " + (k.download ? "download" : "reply") + " bound of " +
						std::to_string(bound));
		if (!k.with_length) {
			// Ended in the poll that passed the bound: the one before had
			// less than a poll's share left to read.
			EXPECT_GT(last_size, bound - MapServer::POLL_READ_BYTES);
		}
	}
}

namespace {

// Reads a request's header, up to its blank line, and none of its body.
void read_header_only(int p_fd) {
	std::string got;
	step_bound::Clock clock;
	while (got.size() < 4 || got.compare(got.size() - 4, 4, "\r\n\r\n") != 0) {
		struct pollfd pfd = { p_fd, POLLIN, 0 };
		if (clock.expired() || ::poll(&pfd, 1, 100) < 0) {
			return;
		}
		char c = 0;
		if ((pfd.revents & POLLIN) == 0) {
			continue;
		}
		if (recv(p_fd, &c, 1, 0) != 1) {
			return;
		}
		got += c;
	}
}

// Waits until the peer has acknowledged every byte sent on p_fd: they have
// all arrived, and a reset that follows drops none of them.
void wait_acknowledged(int p_fd) {
	wait_until([&]() {
		int unacknowledged = 0;
		return ioctl(p_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
	});
}

// The port p_fd's socket is bound to on its own end (p_own) or its peer's;
// 0 when it has none.
int socket_port(int p_fd, bool p_own) {
	sockaddr_in addr{};
	socklen_t len = sizeof(addr);
	const int got = p_own ? getsockname(p_fd, (sockaddr *)&addr, &len) : getpeername(p_fd, (sockaddr *)&addr, &len);
	return got == 0 && addr.sin_family == AF_INET ? ntohs(addr.sin_port) : 0;
}

// Waits until the client at the other end of the stand-in's connection
// p_fd, which lives in this process, has read every byte the stand-in sent
// (or has closed its end): what comes next, the stand-in's close, then
// reaches the client in a read of its own, however slowly a loaded machine
// lets the client poll.
void wait_client_read(int p_fd) {
	wait_acknowledged(p_fd);
	const int own = socket_port(p_fd, true);
	const int client = socket_port(p_fd, false);
	wait_until([&]() {
		// The client's end: the socket of this process bound to the port
		// the stand-in's peer has, whose peer is the stand-in. Looked for
		// anew each time, since the client may close it and its number may
		// go to another socket.
		bool found = false;
		int unread = 0;
		for (const auto &entry : open_descriptors()) {
			const int fd = entry.first;
			if (fd != p_fd && socket_port(fd, true) == client && socket_port(fd, false) == own) {
				found = ioctl(fd, FIONREAD, &unread) == 0;
				break;
			}
		}
		return !found || unread == 0;
	});
}

} // namespace

// A failed request says what failed, in words for the player, and shows no
// size and nothing of its reply: a reply cut short, one whose length is past
// its bound (the download's or another reply's, also a length past what the
// client counts), a status other than 200, a transfer encoding, a text reply
// holding a 0 byte, a header the client refuses, a connection lost before a
// body without length ended, an upload whose connection the server ended
// while it was being sent, no reply the client can read, and a server that
// cannot be reached; clear forgets the reason. Real sockets: a stand-in per
// case. Each reply that ends in a close comes twice: closed at once (the
// close is seen in the poll that reads the last bytes) and closed after a
// pause (in a poll of its own); the words are the same.
TEST_F(MapServerTest, AFailedRequestSaysWhatFailed) {
	const std::string ok_head = "HTTP/1.1 200 OK\r\nContent-Length: ";
	const std::string gib = std::to_string(1024LL * 1024 * 1024);
	const std::string mib80 = std::to_string(80LL * 1024 * 1024);
	const std::string bound = std::to_string((long long)MapServer::MAX_BODY_SIZE);
	const std::string reply_bound = std::to_string((long long)MapServer::MAX_REPLY_SIZE);
	const std::string past_bound = " bytes, past the download bound of " + bound;
	const std::string refused_upload = "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request";
	const std::string no_length = "HTTP/1.1 200 OK\r\n\r\n";
	enum Kind { DOWNLOAD, LISTING, UPLOAD };
	enum End {
		// The stand-in closes once the reply is sent.
		CLOSE,
		// It closes after a pause, once the client has read the reply.
		CLOSE_LATER,
		// It resets the connection once the reply has arrived.
		RESET,
		// It stops sending and reads what still comes until the client
		// closes (the close of a server that refuses a request it has not
		// read whole).
		LINGER,
	};
	struct Case {
		const char *name;
		Kind kind;
		// Sent after the request (an upload's header only) is read; then
		// the connection closes.
		std::string reply;
		std::string reason;
		const char *report;
		bool reset = false;
		bool linger = false;
		// The other sentence that is just as true, where the stand-in closes
		// with the upload unread: the reset that close sends may reach the
		// client before it has read the answer.
		std::string or_reason = std::string();
	} cases[] = {
		{ "a level cut short", DOWNLOAD, ok_head + "2000\r\n\r\n" + std::string(1000, 'x'), "the reply was cut short after 1000 of 2000 bytes",
				"Error reading data" },
		{ "a header and no body byte", DOWNLOAD, ok_head + "2000\r\n\r\n", "the reply was cut short after 0 of 2000 bytes", "Error reading data" },
		{ "100 bytes of a level", DOWNLOAD, ok_head + "5000\r\n\r\n" + std::string(100, 'x'), "the reply was cut short after 100 of 5000 bytes",
				"Error reading data" },
		{ "200,000 of 201,000 bytes", DOWNLOAD, ok_head + "201000\r\n\r\n" + std::string(200000, 'x'),
				"the reply was cut short after 200000 of 201000 bytes", "Error reading data" },
		{ "a level of 80 MiB", DOWNLOAD, ok_head + mib80 + "\r\n\r\n" + std::string(1000, 'x'),
				"the reply is " + mib80 + " bytes, past the download bound of " + bound, "Reply body over the size limit" },
		{ "a level of 1 GiB", DOWNLOAD, ok_head + gib + "\r\n\r\n", "the reply is " + gib + " bytes, past the download bound of " + bound,
				"Reply body over the size limit" },
		{ "a length of 2^31", DOWNLOAD, ok_head + "2147483648\r\n\r\n" + std::string(100, 'x'), "the reply names a length of 2147483648" + past_bound,
				"Invalid Content-Length in response header" },
		{ "a length of 2^32 + 1", DOWNLOAD, ok_head + "4294967297\r\n\r\nx", "the reply names a length of 4294967297" + past_bound,
				"Invalid Content-Length in response header" },
		{ "a length of 20 digits", DOWNLOAD, ok_head + "00018446744073709551617\r\n\r\n", "the reply names a length of 18446744073709551617" + past_bound,
				"Invalid Content-Length in response header" },
		{ "a length of 30 digits", DOWNLOAD, ok_head + std::string(30, '9') + "\r\n\r\n",
				"the reply names a length of more than 20 digits, past the download bound of " + bound, "Invalid Content-Length in response header" },
		{ "a length of -1", DOWNLOAD, ok_head + "-1\r\n\r\n" + std::string(100, 'x'), "the reply names a length the client cannot read: \"-1\"",
				"Invalid Content-Length in response header" },
		{ "a length of letters", LISTING, ok_head + "12 apples and \x01 pears, and more\r\n\r\n",
				"the reply names a length the client cannot read: \"12 apples and ? pear...\"", "Invalid Content-Length in response header" },
		{ "a listing past its bound", LISTING, ok_head + std::to_string(MapServer::MAX_REPLY_SIZE + 1) + "\r\n\r\n",
				"the reply is " + std::to_string(MapServer::MAX_REPLY_SIZE + 1) + " bytes, past the reply bound of " + reply_bound,
				"Reply body over the size limit" },
		{ "a listing's length past what the client counts", LISTING, ok_head + "4294967297\r\n\r\n",
				"the reply names a length of 4294967297 bytes, past the reply bound of " + reply_bound, "Invalid Content-Length in response header" },
		{ "status 404", DOWNLOAD, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found", "the server answered status 404", nullptr },
		{ "status 503", LISTING, "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", "the server answered status 503", nullptr },
		{ "a transfer encoding", DOWNLOAD, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
				"the reply comes in a transfer encoding, which the client does not read", "Reply with a transfer encoding" },
		{ "a listing holding a 0 byte", LISTING, ok_head + "5\r\n\r\n" + std::string("1\tA\0b", 5), "the reply holds a 0 byte, so it is no text",
				"Reply that must be text holds a 0 byte" },
		{ "no HTTP reply", DOWNLOAD, "HELLO THERE\r\n\r\n", "the reply is not HTTP", nullptr },
		{ "a status that is no number", DOWNLOAD, "HTTP/1.1 2xx OK\r\nContent-Length: 0\r\n\r\n", "the reply is not HTTP", nullptr },
		{ "a header line without a colon", DOWNLOAD, "HTTP/1.1 200 OK\r\nContent-Length 5\r\n\r\nhello",
				"the reply header holds a line that is no header field", nullptr },
		{ "a header holding a 0 byte", DOWNLOAD, std::string("HTTP/1.1 200 OK\r\nX-A: ") + '\0' + "\r\n\r\n", "the reply header holds a 0 byte", nullptr },
		{ "a header past its size limit", DOWNLOAD, reply_header(HTTPClient::HEADER_SIZE_MAX + 1, 5) + "hello",
				"the reply header is longer than " + std::to_string((int)HTTPClient::HEADER_SIZE_MAX) + " bytes", "Response header too long" },
		{ "a range the client cannot read", DOWNLOAD,
				"HTTP/1.1 200 OK\r\nContent-Range: bytes 0-1/99999999999\r\nContent-Length: 2\r\n\r\nab",
				"the reply names a range the client cannot read", "Invalid Content-Range in response header" },
		{ "a level without length reset half way", DOWNLOAD, no_length + std::string(123, 'x'),
				"the connection was lost after 123 bytes of the reply", "Error reading", true },
		{ "a level reset half way", DOWNLOAD, ok_head + "247\r\n\r\n" + std::string(123, 'x'), "the reply was cut short after 123 of 247 bytes",
				"Error reading", true },
		{ "an upload refused while it is sent", UPLOAD, refused_upload, "the server answered status 400", nullptr, false, false,
				"the connection ended while the upload was being sent" },
		{ "an upload refused and drained while it is sent", UPLOAD, refused_upload, "the server answered status 400", nullptr, false, true },
		{ "an upload ended while it is sent", UPLOAD, "", "the connection ended while the upload was being sent", nullptr },
		{ "closed before a reply", DOWNLOAD, "", "the connection ended before a reply header the client can read", nullptr },
	};
	// An upload larger than the stand-in's receive buffer and the client's
	// send buffer together: the stand-in answers while it is being sent.
	IRef<Map> map = demo_level();
	Table<String, Variant> extra;
	extra.set("name", Variant(String("Big")));
	extra.set("description", Variant(String(std::string(12 * 1024 * 1024, 'd').c_str())));
	for (const Case &k : cases) {
		const std::vector<End> ends = k.reset ? std::vector<End>{ RESET } : k.linger ? std::vector<End>{ LINGER } : std::vector<End>{ CLOSE, CLOSE_LATER };
		for (End end : ends) {
			SCOPED_TRACE(std::string(k.name) + (end == CLOSE ? ", closed at once" : end == CLOSE_LATER ? ", closed later" : ""));
			LoopbackServer stand_in([&](int p_fd) {
				if (k.kind == UPLOAD) {
					read_header_only(p_fd);
				} else {
					LoopbackServer::read_request(p_fd);
				}
				LoopbackServer::send_all(p_fd, k.reply);
				if (end == CLOSE_LATER) {
					// Once the client has read what came.
					wait_client_read(p_fd);
				}
				if (end == RESET) {
					wait_acknowledged(p_fd);
					LoopbackServer::abort_connection(p_fd);
				}
				if (end == LINGER) {
					LoopbackServer::linger_close(p_fd);
				}
			});
			MapServer client("127.0.0.1", stand_in.port());
			ErrorCapture cap;
			Error started = FAILED;
			switch (k.kind) {
				case DOWNLOAD:
					started = client.request_map(5);
					break;
				case LISTING:
					started = client.request_listing(MapServer::PLAYLIST_ALL, MapServer::COLUMN_NONE, MapServer::COLUMN_NONE, "", true, 20, 0);
					break;
				case UPLOAD:
					started = client.request_upload_map(map, extra, 0);
					break;
			}
			ASSERT_EQ(started, OK);
			EXPECT_EQ(finish(client), FAILED);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			const std::string reason = lua_test::str(client.get_failure_reason());
			if (k.or_reason.empty() || reason != k.or_reason) {
				EXPECT_EQ(reason, k.reason);
			}
			EXPECT_EQ(client.get_request_size(), -1);
			EXPECT_EQ(client.get_progress(), 0.0f);
			if (k.report) {
				const Messages reports = cap.messages();
				EXPECT_NE(std::find(reports.begin(), reports.end(), k.report), reports.end()) << cap.last();
			}
			stand_in.wait();
			client.clear();
			EXPECT_EQ(lua_test::str(client.get_failure_reason()), "");
		}
	}
	// A server that cannot be reached.
	const int closed = LoopbackServer::closed_port();
	MapServer nowhere("127.0.0.1", closed);
	ErrorCapture cap;
	if (nowhere.request_map(5) == OK) {
		EXPECT_EQ(finish(nowhere), FAILED);
		EXPECT_EQ(lua_test::str(nowhere.get_failure_reason()), "cannot reach the level server at 127.0.0.1:" + std::to_string(closed));
		EXPECT_EQ(nowhere.get_request_size(), -1);
	} else {
		EXPECT_EQ(lua_test::str(nowhere.get_failure_reason()), "the client cannot connect to 127.0.0.1:" + std::to_string(closed));
	}
}

// A reply that came whole is whole, however its connection then ends: a
// level with its length followed by the server's reset (every byte arrived
// before it), and a level without length followed by the server's close.
TEST_F(MapServerTest, AWholeReplyIsReadyWhateverEndsItsConnection) {
	const std::string level(247, 'L');
	struct Case {
		const char *name;
		std::string reply;
		bool reset;
	} cases[] = {
		{ "with its length, then a reset", "HTTP/1.1 200 OK\r\nContent-Length: 247\r\n\r\n" + level, true },
		{ "without length, then the close", "HTTP/1.1 200 OK\r\n\r\n" + level, false },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		LoopbackServer stand_in([&](int p_fd) {
			LoopbackServer::read_request(p_fd);
			LoopbackServer::send_all(p_fd, k.reply);
			if (k.reset) {
				wait_acknowledged(p_fd);
				LoopbackServer::abort_connection(p_fd);
			}
		});
		MapServer client("127.0.0.1", stand_in.port());
		ASSERT_EQ(client.request_map(5), OK);
		// The request goes out; the reply, and what ends its connection,
		// have come before the client reads.
		ASSERT_TRUE(wait_until([&]() {
			client.poll();
			return client.get_progress() >= 0.5f || client.get_status() != MapServer::STATUS_IN_PROGRESS;
		}));
		stand_in.wait();
		EXPECT_EQ(finish(client), OK);
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY) << lua_test::str(client.get_failure_reason());
		EXPECT_EQ(client.get_request_size(), 247);
		EXPECT_TRUE(bytes_of(client.get_request_response_vector()) == level);
	}
}

// A body whose block cannot grow ends its request with an error, and
// nothing of it stays readable; the next request is unaffected.
TEST_F(MapServerTest, AFailedGrowthEndsTheRequest) {
	const int size = 1024 * 1024;
	for (bool with_length : { false, true }) {
		SCOPED_TRACE(with_length ? "with length" : "without length");
		serve_download_from(settings.ptr(), size, with_length);
		MapServer client("127.0.0.1", server.port);
		{
			// Without a length, the blocks of 64 KB and 128 KB come, the
			// next does not; with one, the body's block does not.
			FailingPools pool;
			pool.refuse_above = size / 4;
			ErrorCapture cap;
			ASSERT_EQ(client.request_map(1), OK);
			EXPECT_EQ(finish(client), FAILED);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			EXPECT_GT(cap.count(), 0u);
			EXPECT_EQ(client.get_request_size(), -1);
			EXPECT_EQ(client.get_request_response_vector().size(), 0);
		}
		ASSERT_EQ(client.request_map(1), OK);
		finish(client);
		ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
		EXPECT_EQ(client.get_request_response_vector().size(), size);
	}
}

// A reply without a length that follows one abandoned before its end is
// framed by its own header alone: it ends cleanly at the close, and its
// progress, with no length to measure the body by, stays at the request's
// half instead of reading the earlier reply's length.
TEST_F(MapServerTest, ABodyToTheCloseAfterAnAbandonedOne) {
	MapServer client("127.0.0.1", server.port);
	ASSERT_EQ(client.request_get("/slow"), OK);
	// Its header is in, its body not.
	ASSERT_TRUE(wait_until([&]() {
		client.poll();
		return client.get_request_size() == 100;
	}));
	ErrorCapture cap;
	// Longer than a poll reads: its progress is seen between polls.
	const int size = 4 * MapServer::POLL_READ_BYTES;
	ASSERT_EQ(client.request_get(String("/bignolength?n=") + String::num(size)), OK);
	float highest = 0;
	wait_until([&]() {
		client.poll();
		highest = std::max(highest, client.get_progress());
		return client.get_status() != MapServer::STATUS_IN_PROGRESS;
	});
	EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
	EXPECT_EQ(client.get_request_response_vector().size(), size);
	EXPECT_EQ(highest, 0.5f);
	EXPECT_EQ(cap.count(), 0u) << (cap.count() ? cap.last() : "");
}

// A request whose server stops sending ends once nothing has moved for the
// no-progress bound: the poll gives ERR_TIMEOUT, nothing of the reply stays
// readable (a body read to the close is not taken as whole), and the next
// request goes through. The clock is the test's own.
TEST_F(MapServerTest, AStalledRequestEndsAndTheNextGoesThrough) {
	const Uint64 bound = 1000000;
	struct Case {
		const char *name;
		std::string sent;
		// What the client shows once it has read all that was sent.
		std::function<bool(MapServer &)> all_read;
	} cases[] = {
		{ "silent", "", [](MapServer &c) { return c.get_progress() == 0.5f; } },
		{ "half a body of known length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
				[](MapServer &c) { return std::fabs(c.get_progress() - 0.55f) < 1e-4f; } },
		{ "a body read to the close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1000, 'x'),
				[](MapServer &c) { return c.get_request_size() == 1000; } },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::atomic<int> connections{ 0 };
		// The first connection stalls until the client gives it up, the
		// second is answered.
		LoopbackServer stalling(
				[&](int p_fd) {
					LoopbackServer::read_request(p_fd);
					if (connections.fetch_add(1) > 0) {
						LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext");
						return;
					}
					LoopbackServer::send_all(p_fd, k.sent);
					LoopbackServer::read_all(p_fd);
				},
				2);
		TestTime clock;
		MapServer client("127.0.0.1", stalling.port());
		client.set_idle_timeout_usec(bound);
		ErrorCapture cap;
		ASSERT_EQ(client.request_get("/any"), OK);
		ASSERT_TRUE(wait_until([&]() {
			EXPECT_EQ(client.poll(), OK);
			return k.all_read(client);
		}));
		clock.advance(bound);
		EXPECT_EQ(client.poll(), OK);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_IN_PROGRESS);
		clock.advance(1);
		EXPECT_EQ(client.poll(), ERR_TIMEOUT);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
		EXPECT_EQ(cap.messages(), (Messages{ "No byte from or to the server within the time limit" }));
		EXPECT_EQ(client.get_request_size(), -1);
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), "the level server stopped answering or was too slow");

		ASSERT_EQ(client.request_get("/any"), OK);
		finish(client);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
		EXPECT_EQ(text_of(client), "next");
		stalling.wait();
	}
}

// A level that comes a few bytes at a time, each share a little inside the
// bound after the one before, arrives whole however long it takes in all.
TEST_F(MapServerTest, ASlowButSteadyDownloadIsNeverCut) {
	const Uint64 bound = 1000000;
	const std::string body = "0123456789";
	std::atomic<int> allowed{ 0 };
	LoopbackServer dripping([&](int p_fd) {
		LoopbackServer::read_request(p_fd);
		LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
		for (size_t i = 0; i < body.size(); i += 2) {
			if (!LoopbackServer::await([&]() { return allowed.load() > (int)i; }, "the test to let the next share go")) {
				return;
			}
			LoopbackServer::send_all(p_fd, body.substr(i, 2));
		}
	});
	TestTime clock;
	MapServer client("127.0.0.1", dripping.port());
	client.set_idle_timeout_usec(bound);
	ErrorCapture cap;
	ASSERT_EQ(client.request_map(3), OK);
	ASSERT_TRUE(wait_until([&]() {
		EXPECT_EQ(client.poll(), OK);
		return client.get_request_size() == (int)body.size();
	}));
	for (size_t i = 0; i < body.size(); i += 2) {
		clock.advance(bound * 3 / 4);
		allowed.store((int)i + 1);
		const float share = 0.5f + 0.5f * (float)(i + 2) / (float)body.size();
		ASSERT_TRUE(wait_until([&]() {
			EXPECT_EQ(client.poll(), OK);
			return client.get_status() != MapServer::STATUS_IN_PROGRESS || std::fabs(client.get_progress() - share) < 1e-4f;
		})) << i;
		if (i + 2 < body.size()) {
			ASSERT_EQ(client.get_status(), MapServer::STATUS_IN_PROGRESS) << i;
		}
	}
	ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
	DVector<Uint8> got = client.get_request_response_vector();
	ASSERT_EQ(got.size(), (int)body.size());
	EXPECT_EQ(std::string((const char *)DVectorRead<Uint8>(got).ptr(), body.size()), body);
	EXPECT_EQ(cap.count(), 0u);
	dripping.wait();
}

namespace {

// A stand-in whose first connection is the trickle's and whose second is
// answered at once.
LoopbackServer::Handler trickle_then_answer(Trickle &p_trickle, std::atomic<int> &r_connections) {
	return [&p_trickle, &r_connections](int p_fd) {
		if (r_connections.fetch_add(1) == 0) {
			p_trickle.handler()(p_fd);
			return;
		}
		LoopbackServer::read_request(p_fd);
		LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext");
	};
}

} // namespace

// No request holds the client for ever: a header that trickles in past its
// deadline, and a level that comes slower than the minimum rate, end the
// request with ERR_TIMEOUT as soon as they are late (never before), each
// piece coming well inside the no-progress bound; a level that comes at the
// rate arrives whole, however long it takes. Either way the next request
// goes through. The clock is the test's own.
TEST_F(MapServerTest, ARequestIsHeldToItsDeadlines) {
	const Uint64 bound = 1000000;
	const Uint32 rate = 100;
	const size_t total = 400;
	const size_t piece = 25;
	const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
	HTTPClient::Deadlines deadlines;
	deadlines.header_usec = 4 * bound;
	deadlines.min_bytes_per_sec = rate;
	deadlines.body_grace_usec = bound;
	struct Case {
		const char *name;
		std::vector<std::string> pieces;
		bool header;
		Uint64 step;
		bool whole;
	} cases[] = {
		{ "a header a byte at a time", Trickle::split("", 200, 1), true, bound / 2, false },
		{ "a level at half the rate", Trickle::split(head, total, piece), false, 2 * piece * 1000000ULL / rate, false },
		{ "a level at the rate", Trickle::split(head, total, piece), false, piece * 1000000ULL / rate, true },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Trickle trickle(k.pieces, true);
		std::atomic<int> connections{ 0 };
		LoopbackServer stand_in(trickle_then_answer(trickle, connections), 2);
		TestTime clock;
		MapServer client("127.0.0.1", stand_in.port());
		client.set_idle_timeout_usec(bound);
		client.set_deadlines(deadlines);
		ErrorCapture cap;
		ASSERT_EQ(client.request_map(3), OK);
		// The request is sent, and a level's header is in.
		ASSERT_TRUE(wait_until([&]() {
			EXPECT_EQ(client.poll(), OK);
			return trickle.request_size() > 0 && (k.header || client.get_request_size() == (int)total);
		}));
		const Uint64 header_allowance = deadlines.header_usec + trickle.request_size() * 1000000ULL / rate;
		Uint64 elapsed = 0;
		size_t received = 0;
		bool cut = false;
		for (int p = 1; p < trickle.piece_count(); p++) {
			clock.advance(k.step);
			elapsed += k.step;
			// The next piece is not sent yet.
			const bool late = k.header ? elapsed > header_allowance : elapsed > deadlines.body_grace_usec + received * 1000000ULL / rate;
			const Error err = client.poll();
			if (late) {
				EXPECT_EQ(err, ERR_TIMEOUT) << elapsed;
				cut = true;
				break;
			}
			ASSERT_EQ(err, OK) << elapsed;
			ASSERT_TRUE(trickle.allow(p + 1));
			if (k.header) {
				for (int i = 0; i < 20; i++) {
					ASSERT_EQ(client.poll(), OK);
				}
				continue;
			}
			received += k.pieces[(size_t)p].size();
			const float share = 0.5f + 0.5f * (float)received / (float)total;
			ASSERT_TRUE(wait_until([&]() {
				EXPECT_EQ(client.poll(), OK);
				return client.get_status() != MapServer::STATUS_IN_PROGRESS || std::fabs(client.get_progress() - share) < 1e-4f;
			})) << elapsed;
		}
		if (k.whole) {
			EXPECT_FALSE(cut);
			EXPECT_GT(elapsed, 3 * deadlines.body_grace_usec);
			ASSERT_EQ(client.get_status(), MapServer::STATUS_READY);
			DVector<Uint8> got = client.get_request_response_vector();
			ASSERT_EQ(got.size(), (int)total);
			EXPECT_EQ(std::string((const char *)DVectorRead<Uint8>(got).ptr(), total), Trickle::split("", total, total)[1]);
			EXPECT_EQ(cap.count(), 0u);
		} else {
			EXPECT_TRUE(cut);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
			EXPECT_EQ(client.get_request_size(), -1);
			EXPECT_EQ(lua_test::str(client.get_failure_reason()), "the level server stopped answering or was too slow");
			EXPECT_EQ(cap.messages(), (Messages{ k.header ? "No reply header from the server within the time limit" : "Reply body slower than the minimum rate" }));
			// The connection is closed, not left to the server.
			EXPECT_TRUE(wait_until([&]() { return trickle.closed_by_client(); }));
		}
		trickle.finish();

		ASSERT_EQ(client.request_get("/any"), OK);
		finish(client);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
		EXPECT_EQ(text_of(client), "next");
		stand_in.wait();
	}
}

// A new request abandons the one under way at once, whatever state its
// reply is in: the old connection is closed (the server sees it go), and
// only the new reply is read.
TEST_F(MapServerTest, ANewRequestAbandonsTheOneUnderWay) {
	const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
	struct Case {
		const char *name;
		std::vector<std::string> first;
	} cases[] = {
		{ "before the header", { "" } },
		{ "half a header", { "HTTP/1.1 200 OK\r\nContent-Le" } },
		{ "half a level", { head + std::string(50, 'x') } },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Trickle trickle(k.first);
		std::atomic<int> connections{ 0 };
		LoopbackServer stand_in(trickle_then_answer(trickle, connections), 2);
		MapServer client("127.0.0.1", stand_in.port());
		ErrorCapture cap;
		ASSERT_EQ(client.request_map(3), OK);
		ASSERT_TRUE(wait_until([&]() {
			EXPECT_EQ(client.poll(), OK);
			return trickle.request_size() > 0 && client.get_progress() >= (k.first[0].size() > head.size() ? 0.7f : 0.5f);
		}));
		ASSERT_EQ(client.request_get("/any"), OK);
		EXPECT_TRUE(wait_until([&]() { return trickle.closed_by_client(); }));
		finish(client);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_READY);
		EXPECT_EQ(text_of(client), "next");
		EXPECT_EQ(cap.count(), 0u);
		trickle.finish();
		stand_in.wait();
	}
}

// The account call holds the frame for its bound at most. When it runs out
// after the server took the connection (it never answered, or stopped
// halfway), the call says the server did not answer; a server that cannot
// be reached (the port refuses, or the connect is never answered) gives "".
// The clock is the test's own: it passes the bound only once the stand-in
// has sent what it sends, so the verdict is the state the call ended in.
TEST_F(MapServerTest, TheAccountCallTellsASilentServerFromAnUnreachableOne) {
	FullListener full;
	ASSERT_NE(full.port(), 0);
	struct Case {
		const char *name;
		std::vector<std::string> reply; // empty: no stand-in
		int port;
		const char *result;
		int call;
	} cases[] = {
		{ "accepted, never answered", { "" }, 0, "ERR_TIMEOUT", MapServer::ACCOUNT_CALL_NO_ANSWER },
		{ "half a header", { "HTTP/1.1 200 OK\r\nContent-Le" }, 0, "ERR_TIMEOUT", MapServer::ACCOUNT_CALL_NO_ANSWER },
		{ "half a reply", { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nOK" }, 0, "ERR_TIMEOUT", MapServer::ACCOUNT_CALL_NO_ANSWER },
		{ "refused", {}, LoopbackServer::closed_port(), "", MapServer::ACCOUNT_CALL_UNREACHED },
		{ "connect never answered", {}, full.port(), "", MapServer::ACCOUNT_CALL_NO_ANSWER },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Trickle trickle(k.reply);
		std::unique_ptr<LoopbackServer> stand_in;
		int port = k.port;
		if (!k.reply.empty()) {
			stand_in.reset(new LoopbackServer(trickle.handler()));
			port = stand_in->port();
		}
		HeldClock clock;
		MapServer client("127.0.0.1", port);
		ErrorCapture cap;
		String result;
		{
			// Nothing can reach a server that cannot be reached: its clock
			// moves at once.
			ClockMover mover(clock, [&]() { return k.reply.empty() || (trickle.request_size() > 0 && trickle.allow(1)); },
					MapServer::create_user_timeout_usec + 1);
			result = client.create_user("ann", "p", "e", 1);
		}
		EXPECT_EQ(lua_test::str(result), k.result);
		EXPECT_EQ(client.get_account_call(), k.call);
		trickle.finish();
	}
}

// An account call that ends with no byte gone either way says its kind in
// one set of words, whichever call made it: a connect refused cannot reach
// the server (UNREACHED); a connect never answered (the server's queue is
// full) passed its bound with no answer (NO_ANSWER). The blocking call
// reports the same words. The clock is the test's own: for the silent
// server it moves at once, as nothing can come; for the refusal it holds
// still, as the refusal alone must end the call.
TEST_F(MapServerTest, AnAccountCallWithNoByteEitherWayWordsItsKind) {
	FullListener full;
	ASSERT_NE(full.port(), 0);
	const Uint64 idle = 2 * MapServer::ACCOUNT_CALL_QUICK_USEC;
	struct Case {
		const char *name;
		int port;
		bool silent;
		int call;
		const char *words;
	} cases[] = {
		{ "refused", LoopbackServer::closed_port(), false, MapServer::ACCOUNT_CALL_UNREACHED, "cannot reach the level server at 127.0.0.1:" },
		{ "connect never answered", full.port(), true, MapServer::ACCOUNT_CALL_NO_ANSWER, "no answer from the level server at 127.0.0.1:" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		const std::string words = k.words + std::to_string(k.port);
		HeldClock clock;
		MapServer client("127.0.0.1", k.port);
		client.set_idle_timeout_usec(idle);
		ErrorCapture cap;
		{
			ClockMover mover(clock, [&]() { return k.silent; }, MapServer::create_user_timeout_usec + 1, HELD_CALL_MS);
			EXPECT_EQ(lua_test::str(client.create_user("ann", "p", "e", 1)), "");
		}
		EXPECT_EQ(client.get_account_call(), k.call);
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), words);
		EXPECT_EQ(cap.last(), "Condition ' client.get_http_status() != 401 ' failed. returned: String(). Account call failed: " + words);

		{
			ClockMover mover(clock, [&]() { return k.silent; }, idle + 1, HELD_CALL_MS);
			ASSERT_EQ(client.request_create_user("ann", "p", "e", 1), OK);
			EXPECT_EQ(finish(client), k.silent ? ERR_TIMEOUT : FAILED);
		}
		EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
		EXPECT_EQ(client.get_account_call(), k.call);
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), words);
		client.clear();
	}
}

// What the account call came to tells a caller whether asking again costs a
// wait and may reach a server that has not seen the account: a connection
// refused, or closed or reset before any byte of an answer, quickly, may be
// asked again; an answer, whatever it holds, may not; nor may a call that
// held the caller, even without an answer. The clock is the test's own and
// moves only where a case says so.
TEST_F(MapServerTest, TheAccountCallSaysWhatItCameTo) {
	HeldClock clock;
	const std::string ended = "the connection ended before a reply header the client can read";
	struct Case {
		const char *name;
		// The stand-in's part once it has read the request; null: none
		// listens on the port.
		std::function<void(int)> serve;
		const char *result;
		std::string reason;
		int call;
	} cases[] = {
		{ "an account", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"); }, "OK", "",
				MapServer::ACCOUNT_CALL_ANSWERED },
		{ "status 500", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"); }, "",
				"the server answered status 500", MapServer::ACCOUNT_CALL_SERVER_ERROR },
		{ "half a header, then a close", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 200"); }, "", ended,
				MapServer::ACCOUNT_CALL_ENDED },
		{ "closed before any byte", [](int) {}, "", ended, MapServer::ACCOUNT_CALL_ENDED },
		{ "reset before any byte", [](int p_fd) { LoopbackServer::abort_connection(p_fd); }, "", ended, MapServer::ACCOUNT_CALL_ENDED },
		{ "closed before any byte, after a wait", [&](int) { clock.advance(MapServer::ACCOUNT_CALL_QUICK_USEC + 1); }, "", ended,
				MapServer::ACCOUNT_CALL_NO_ANSWER },
		{ "refused", nullptr, "", "cannot reach the level server at 127.0.0.1:", MapServer::ACCOUNT_CALL_UNREACHED },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::unique_ptr<LoopbackServer> stand_in;
		int port = LoopbackServer::closed_port();
		if (k.serve) {
			stand_in.reset(new LoopbackServer([&](int p_fd) {
				LoopbackServer::read_request(p_fd);
				k.serve(p_fd);
			}));
			port = stand_in->port();
		}
		MapServer client("127.0.0.1", port);
		ErrorCapture cap;
		EXPECT_EQ(lua_test::str(client.create_user("ann", "p", "e", 1)), k.result);
		EXPECT_EQ(client.get_account_call(), k.call);
		if (!k.reason.empty()) {
			const std::string reason = lua_test::str(client.get_failure_reason());
			EXPECT_EQ(reason.substr(0, k.reason.size()), k.reason);
		}
		if (stand_in) {
			stand_in->wait();
		}
	}
	// A call that sends no request.
	MapServer client("127.0.0.1", 1);
	EXPECT_EQ(lua_test::str(client.create_user("ann", "", "e", 1)), "ERROR");
	EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_NONE);
}

// The polled account request sends what create_user sends (no
// Authorization line, whatever the client's own credentials), ends as any
// polled request does, and then says what it came to as create_user does:
// the server's answer, whatever it holds, is ANSWERED; a connection refused
// is UNREACHED; one closed or reset before a whole reply header is ENDED,
// or NO_ANSWER once it ended only after the quick bound; a server that
// says nothing passes the request's bound, NO_ANSWER. No poll waits on the
// server. The clock is the test's own and moves only where a case says so.
TEST_F(MapServerTest, ThePolledAccountRequestSaysWhatItCameTo) {
	HeldClock clock;
	const std::string ended = "the connection ended before a reply header the client can read";
	const Uint64 idle = 2 * MapServer::ACCOUNT_CALL_QUICK_USEC;
	struct Case {
		const char *name;
		// The stand-in's part once it has read the request; null: none
		// listens on the port.
		std::function<void(int)> serve;
		Error last;
		int status;
		const char *text;
		std::string reason;
		int call;
	} cases[] = {
		{ "an account", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"); }, OK,
				MapServer::STATUS_READY, "OK", "", MapServer::ACCOUNT_CALL_ANSWERED },
		{ "a refusal", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nERROR"); }, OK,
				MapServer::STATUS_READY, "ERROR", "", MapServer::ACCOUNT_CALL_ANSWERED },
		{ "status 401",
				[](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"); },
				ERR_UNAUTHORIZED, MapServer::STATUS_IN_PROGRESS, "", "", MapServer::ACCOUNT_CALL_ANSWERED },
		{ "status 500", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"); }, FAILED,
				MapServer::STATUS_ERROR, "", "the server answered status 500", MapServer::ACCOUNT_CALL_SERVER_ERROR },
		{ "half a status line, then a close", [](int p_fd) { LoopbackServer::send_all(p_fd, "HTTP/1.1 2"); }, FAILED,
				MapServer::STATUS_ERROR, "", ended, MapServer::ACCOUNT_CALL_ENDED },
		{ "closed before any byte", [](int) {}, FAILED, MapServer::STATUS_ERROR, "", ended, MapServer::ACCOUNT_CALL_ENDED },
		{ "reset before any byte", [](int p_fd) { LoopbackServer::abort_connection(p_fd); }, FAILED, MapServer::STATUS_ERROR, "",
				ended, MapServer::ACCOUNT_CALL_ENDED },
		{ "closed before any byte, after a wait", [&](int) { clock.advance(MapServer::ACCOUNT_CALL_QUICK_USEC + 1); }, FAILED,
				MapServer::STATUS_ERROR, "", ended, MapServer::ACCOUNT_CALL_NO_ANSWER },
		// The connection stays open until the request has passed its bound.
		{ "silent",
				[&](int p_fd) {
					// The clock moves on until the client gives up: a single
					// move made before the client noted its request sent would
					// leave it waiting for ever.
					ClockMover mover(clock, []() { return true; }, idle + 1);
					LoopbackServer::read_all(p_fd);
				},
				ERR_TIMEOUT, MapServer::STATUS_ERROR, "", "the level server stopped answering or was too slow",
				MapServer::ACCOUNT_CALL_NO_ANSWER },
		{ "refused", nullptr, FAILED, MapServer::STATUS_ERROR, "", "cannot reach the level server at 127.0.0.1:",
				MapServer::ACCOUNT_CALL_UNREACHED },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::unique_ptr<LoopbackServer> stand_in;
		std::string request;
		int port = LoopbackServer::closed_port();
		if (k.serve) {
			stand_in.reset(new LoopbackServer([&](int p_fd) {
				request = LoopbackServer::read_request(p_fd);
				k.serve(p_fd);
			}));
			port = stand_in->port();
		}
		MapServer client("127.0.0.1", port, "ann", "secret");
		client.set_idle_timeout_usec(idle);
		ErrorCapture cap;
		ASSERT_EQ(client.request_create_user("ann", "a b", "x@y", 3), OK);
		EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_NONE);
		EXPECT_EQ(finish(client), k.last);
		EXPECT_EQ(client.get_status(), k.status);
		EXPECT_EQ(client.get_account_call(), k.call);
		if (k.status == MapServer::STATUS_READY) {
			EXPECT_EQ(text_of(client), k.text);
		}
		const std::string reason = lua_test::str(client.get_failure_reason());
		EXPECT_EQ(reason.substr(0, k.reason.size()), k.reason);
		client.clear();
		if (stand_in) {
			stand_in->wait();
			EXPECT_EQ(request.substr(0, request.find("\r\n")),
					"GET /srv/create_user.php?user=ann&pass=%61%20%62&email=%78%40%79&avatar=3 HTTP/1.1");
			EXPECT_EQ(request.find("Authorization"), std::string::npos);
		}
	}
}

// A request the client refuses to make (here a base path holding a space)
// sends nothing: the account call is NONE and its reason says the request
// could not be made, never that the server cannot be reached; texts that
// cannot go into the request refuse the polled one before anything else.
TEST_F(MapServerTest, AnAccountRequestTheClientCannotMakeSaysSo) {
	const std::string unsent = "the request could not be made";
	settings->set("http_base_path", Variant(String("/a b")));
	MapServer client("127.0.0.1", server.port);
	ErrorCapture cap;
	const int before = server.request_count();
	EXPECT_EQ(client.create_user("ann", "p", "e", 1).length(), 0);
	EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_NONE);
	EXPECT_EQ(lua_test::str(client.get_failure_reason()).substr(0, unsent.size()), unsent);
	EXPECT_EQ(client.request_create_user("ann", "p", "e", 1), FAILED);
	EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_NONE);
	EXPECT_EQ(lua_test::str(client.get_failure_reason()).substr(0, unsent.size()), unsent);
	settings->set("http_base_path", Variant(String("/srv")));
	EXPECT_EQ(client.request_create_user("ann", "", "e", 1), FAILED);
	EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_NONE);
	EXPECT_EQ(lua_test::str(client.get_failure_reason()), "the account's name, password or e-mail cannot go into a request");
	EXPECT_EQ(client.request_create_user("a\tb", "p", "e", 1), FAILED);
	EXPECT_EQ(server.request_count(), before);
}

// A connection whose first send finds nothing can go yet, as while the
// first name lookup of a run is still under way, and which takes its time
// there (the test's clock moves past the quick bound); then it takes the
// request, and the peer ends it without a byte.
class SlowFirstSend : public ScriptedConnection {
	bool waited = false;
	bool sent_any = false;

public:
	static TestTime *clock;
	static TCP_Client *create() {
		SlowFirstSend *connection = memnew(SlowFirstSend);
		connection->close_peer();
		return connection;
	}
	int send_data(Uint8 *p_data, int p_length, bool p_wait) override {
		if (!waited) {
			waited = true;
			clock->advance(MapServer::ACCOUNT_CALL_QUICK_USEC + 100000);
			return 0;
		}
		sent_any = true;
		return ScriptedConnection::send_data(p_data, p_length, p_wait);
	}
	// Nothing can be read either before the connection is made.
	int read(Uint8 *p_dest, int p_length, bool p_wait) override {
		return waited && sent_any ? ScriptedConnection::read(p_dest, p_length, p_wait) : 0;
	}
};
TestTime *SlowFirstSend::clock = nullptr;

// The quick end counts from the request going out, not from the call's
// start: a connection ended at once after a slow first lookup is ENDED,
// for the blocking call and the polled request alike.
TEST_F(MapServerTest, TheQuickEndCountsFromTheRequestGoingOut) {
	TestTime clock;
	SlowFirstSend::clock = &clock;
	TCP_Client *(*saved)() = TCP_Client::create_func;
	TCP_Client::create_func = &SlowFirstSend::create;
	{
		MapServer client("127.0.0.1", 80);
		ErrorCapture cap;
		const Uint64 start = clock.ticks;
		EXPECT_EQ(client.create_user("ann", "p", "e", 1).length(), 0);
		EXPECT_GT(clock.ticks - start, MapServer::ACCOUNT_CALL_QUICK_USEC);
		EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ENDED);
		const Uint64 polled_start = clock.ticks;
		ASSERT_EQ(client.request_create_user("ann", "p", "e", 1), OK);
		for (int i = 0; i < 100 && client.get_status() == MapServer::STATUS_IN_PROGRESS; i++) {
			client.poll();
		}
		EXPECT_EQ(client.get_status(), MapServer::STATUS_ERROR);
		EXPECT_GT(clock.ticks - polled_start, MapServer::ACCOUNT_CALL_QUICK_USEC);
		EXPECT_EQ(client.get_account_call(), MapServer::ACCOUNT_CALL_ENDED);
	}
	TCP_Client::create_func = saved;
}

// The account call looks at its bound between every two steps (a poll, a
// read of the body) and reads the body in blocks: whatever the server
// sends, the call ends at most one read past its bound. Here every read
// that brings bytes takes READ_COST on the test's clock, and the server
// answers just before the bound: a short reply is read whole in time, and
// a reply of 1 MB sent at once (of which the call reads a block or two), a
// body or a header that keeps coming, or half a reply and then silence,
// end the call with "ERR_TIMEOUT" one read past the bound at most, the
// server still sending. The connection is the test's own.
TEST_F(MapServerTest, TheAccountCallKeepsItsBoundWhateverTheServerSends) {
	const Uint64 bound = MapServer::create_user_timeout_usec;
	const Uint64 READ_COST = 100000;
	// The call's rest between two polls that found nothing.
	const Uint64 REST = 1000;
	const Uint64 answer_at = bound - 2 * READ_COST;
	const std::string big(MapServer::MAX_REPLY_SIZE, 'a');
	auto head = [](size_t p_length) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p_length) + "\r\n\r\n"; };
	struct Case {
		const char *name;
		// What arrives once the clock has reached answer_at, and what more
		// arrives with every read after it.
		std::string first;
		std::string then;
		const char *result;
	} cases[] = {
		{ "a short reply", head(7) + "CREATED", "", "CREATED" },
		{ "1 MB at once", head(big.size()) + big, "", "ERR_TIMEOUT" },
		{ "a body that keeps coming", head(big.size()), "x", "ERR_TIMEOUT" },
		{ "a header that keeps coming", "HTTP/1.1 200 OK\r\n", "X-A: b\r\n", "ERR_TIMEOUT" },
		{ "half a reply, then silence", head(10) + "OK", "", "ERR_TIMEOUT" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		TestTime clock;
		const Uint64 start = clock.ticks;
		ScriptedConnection *conn = nullptr;
		bool answered = false;
		size_t left_unread = 0;
		ScriptedConnection::Install scripted(
				[&](ScriptedConnection &p_conn) {
					conn = &p_conn;
					if (answered) {
						p_conn.arrive(k.then);
					} else if (clock.ticks - start >= answer_at) {
						p_conn.arrive(k.first);
						answered = true;
					}
				},
				[&](int p_got) {
					left_unread = conn->waiting_bytes();
					if (p_got > 0) {
						clock.advance(READ_COST);
					}
				});
		MapServer client("127.0.0.1", 80);
		const String result = client.create_user("ann", "p", "e", 1);
		EXPECT_EQ(lua_test::str(result), k.result);
		EXPECT_TRUE(answered);
		const Uint64 took = clock.ticks - start;
		if (std::string(k.result) == "ERR_TIMEOUT") {
			// One read past the bound at most, and the rest before it.
			EXPECT_GT(took, bound);
			EXPECT_LE(took, bound + READ_COST + REST);
		} else {
			EXPECT_LE(took, bound);
		}
		if (k.first.size() > big.size()) {
			// Most of the megabyte was never read.
			EXPECT_GT(left_unread, big.size() / 2);
		}
	}
}

// However much is waiting, one poll reads at most a header at its size
// limit (and the one byte that would pass it) and POLL_READ_BYTES of the
// body: a header and body sent at once arrive over bounded polls, whole.
// The connection is the test's own, so everything is waiting from the
// first poll on.
TEST_F(MapServerTest, OnePollReadsABoundedShareOfWhatIsWaiting) {
	const size_t limit = HTTPClient::HEADER_SIZE_MAX;
	const long long poll_share = MapServer::POLL_READ_BYTES;
	const long long per_poll = (long long)limit + 1 + poll_share;
	struct Case {
		const char *name;
		bool download;
		size_t header_size;
		bool with_length;
		int body_size;
		int status;
	} cases[] = {
		{ "a header at its size limit, a short reply", false, limit, true, 2, MapServer::STATUS_READY },
		{ "a header and a reply, each at its size limit", false, limit, true, MapServer::MAX_REPLY_SIZE, MapServer::STATUS_READY },
		{ "a level of three shares and a bit", true, 200, true, 3 * MapServer::POLL_READ_BYTES + 5, MapServer::STATUS_READY },
		{ "a header at its size limit, a level to the close", true, limit, false, 2 * MapServer::POLL_READ_BYTES, MapServer::STATUS_READY },
		{ "a header one byte past its size limit", false, limit + 1, true, 2, MapServer::STATUS_ERROR },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		ScriptedConnection::Install scripted;
		MapServer client("127.0.0.1", 80);
		ScriptedConnection *conn = ScriptedConnection::current();
		ASSERT_NE(conn, nullptr);
		ErrorCapture cap;
		ASSERT_EQ(k.download ? client.request_map(1) : client.request_get("/any"), OK);
		std::string body((size_t)k.body_size, 0);
		for (size_t i = 0; i < body.size(); i++) {
			body[i] = (char)(1 + i * 7 % 251);
		}
		conn->arrive(reply_header(k.header_size, k.with_length ? k.body_size : -1) + body);
		conn->close_peer();
		long long largest = 0;
		for (int polls = 0; polls < 1000 && client.get_status() == MapServer::STATUS_IN_PROGRESS; polls++) {
			const long long before = conn->bytes_read;
			client.poll();
			largest = std::max(largest, conn->bytes_read - before);
		}
		EXPECT_LE(largest, per_poll);
		ASSERT_EQ(client.get_status(), k.status);
		if (k.status != MapServer::STATUS_READY) {
			EXPECT_EQ(cap.messages(), (Messages{ "Response header too long" }));
			continue;
		}
		DVector<Uint8> got = client.get_request_response_vector();
		ASSERT_EQ(got.size(), k.body_size);
		EXPECT_TRUE(std::string((const char *)DVectorRead<Uint8>(got).ptr(), body.size()) == body);
		EXPECT_EQ(cap.count(), 0u);
	}
}

// The reply's size is known from the poll in which its header comes in,
// whether the body came with the header or comes later, and holds until the
// request ends; a body that runs to the close counts the bytes read. A
// length of 0 is ready in the header's poll, and a length past the reply's
// bound is refused there, never shown. The connection is the test's own:
// each step lets bytes arrive, polls once and reads the size.
TEST_F(MapServerTest, TheReplySizeIsKnownFromTheHeadersPoll) {
	const int IN = MapServer::STATUS_IN_PROGRESS, READY = MapServer::STATUS_READY, ERROR = MapServer::STATUS_ERROR;
	const std::string body(3200, 'b');
	auto head = [](long long p_length) {
		return std::string("HTTP/1.1 200 OK\r\n") + (p_length < 0 ? "" : "Content-Length: " + std::to_string(p_length) + "\r\n") + "\r\n";
	};
	struct Step {
		std::string arrives;
		int size;
		int status;
	};
	struct Case {
		const char *name;
		// The first poll sends the request; the reply is read from the second.
		std::vector<Step> steps;
		// Then the peer closes; every poll to the request's end, and the
		// end, show this size.
		int final_size;
		int final_status;
	} cases[] = {
		{ "header and body together", { { head(3200) + body, -1, IN }, { "", 3200, IN } }, 3200, READY },
		{ "header, then the body apart",
				{ { head(3200), -1, IN }, { "", 3200, IN }, { "", 3200, IN }, { body.substr(0, 1600), 3200, IN }, { body.substr(1600), 3200, READY } },
				3200, READY },
		{ "a header split, then the body", { { "", -1, IN }, { head(3200).substr(0, 20), -1, IN }, { head(3200).substr(20), 3200, IN }, { body, 3200, READY } },
				3200, READY },
		{ "a length of 0", { { head(0), -1, IN }, { "", 0, READY } }, 0, READY },
		{ "a body to the close", { { head(-1), -1, IN }, { "", 0, IN }, { body.substr(0, 1000), 1000, IN }, { body.substr(1000), 3200, IN } }, 3200, READY },
		{ "a length past the bound", { { head(MapServer::MAX_REPLY_SIZE + 1LL), -1, IN }, { "", -1, ERROR } }, -1, ERROR },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		ScriptedConnection::Install scripted;
		MapServer client("127.0.0.1", 80);
		ScriptedConnection *conn = ScriptedConnection::current();
		ASSERT_NE(conn, nullptr);
		ErrorCapture cap;
		ASSERT_EQ(client.request_get("/any"), OK);
		EXPECT_EQ(client.get_request_size(), -1);
		for (size_t i = 0; i < k.steps.size(); i++) {
			SCOPED_TRACE("poll " + std::to_string(i + 1));
			conn->arrive(k.steps[i].arrives);
			client.poll();
			EXPECT_EQ(client.get_request_size(), k.steps[i].size);
			EXPECT_EQ(client.get_status(), k.steps[i].status);
		}
		conn->close_peer();
		for (int polls = 0; polls < 10 && client.get_status() == IN; polls++) {
			client.poll();
			EXPECT_EQ(client.get_request_size(), k.final_size);
		}
		EXPECT_EQ(client.get_status(), k.final_status);
		EXPECT_EQ(client.get_request_size(), k.final_size);
		if (k.final_status == READY) {
			EXPECT_EQ(client.get_request_response_vector().size(), k.final_size);
			EXPECT_EQ(cap.count(), 0u);
		} else {
			EXPECT_EQ(cap.messages(), (Messages{ "Reply body over the size limit" }));
		}
	}
}

// A long text is escaped whole, character for character: every code from 0
// to 255 over and over (the backslash doubled, 0 as "%" alone, no leading
// zeros), then one code past 255 at its end, which empties it.
TEST_F(MapServerTest, UrlencodeEscapesALongTextWhole) {
	const int LENGTH = 70000;
	std::vector<String::CharType> codes((size_t)LENGTH + 2, (String::CharType)'x');
	codes[(size_t)LENGTH + 1] = 0;
	String text(codes.data(), LENGTH + 1);
	std::string expected;
	for (int i = 0; i < LENGTH; i++) {
		const int code = i % 256;
		text[i] = (String::CharType)code;
		if (code == '\\') {
			expected += '\\';
		}
		expected += '%';
		if (code != 0) {
			char digits[4];
			snprintf(digits, sizeof(digits), "%x", code);
			expected += digits;
		}
	}
	text[LENGTH] = (String::CharType)'e';
	const String encoded = urlencode(text);
	ASSERT_EQ(encoded.length(), (int)expected.size() + 3);
	EXPECT_EQ(lua_test::str(encoded), expected + "%65");
	text[LENGTH] = (String::CharType)256;
	EXPECT_EQ(urlencode(text).length(), 0);
}

// Each way the blocking account call fails is reported with the condition
// of the step that failed, then why in the words get_failure_reason gives.
TEST_F(MapServerTest, EachFailedAccountCallReportsItsCondition) {
	const std::string bound = std::to_string((int)MapServer::MAX_REPLY_SIZE);
	const int closed = LoopbackServer::closed_port();
	struct Case {
		std::string host;
		int port; // 0: the stand-in's
		std::string base;
		std::string condition;
		std::string why;
	} cases[] = {
		{ "", 0, "/srv", "client.connect(host, port) != 0", "cannot reach the level server at :" + std::to_string(server.port) },
		{ "127.0.0.1", closed, "/srv", "client.get_http_status() != 401", "cannot reach the level server at 127.0.0.1:" + std::to_string(closed) },
		{ "127.0.0.1", 0, "/srv/status404?", "client.get_http_status() != 401", "the server answered status 404" },
		{ "127.0.0.1", 0, "/srv/nothttp?", "client.get_http_status() != 401", "the reply is not HTTP" },
		{ "127.0.0.1", 0, "/srv/empty?", "size <= 0", "the account reply is empty" },
		{ "127.0.0.1", 0, "/srv/short?", "client.get_data(chr, 1) == -1", "the reply was cut short after 10 of 100 bytes" },
		{ "127.0.0.1", 0, "/srv/big?n=" + std::to_string(MapServer::MAX_REPLY_SIZE + 1) + "&", "size > MAX_REPLY_SIZE",
				"the reply is " + std::to_string(MapServer::MAX_REPLY_SIZE + 1) + " bytes, past the reply bound of " + bound },
		{ "127.0.0.1", 0, "/srv/reply?text=OK%00&", "memchr(body, 0, size) != nullptr", "the reply holds a 0 byte, so it is no text" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.base + " on " + k.host);
		MapServer client(String(k.host.c_str()), k.port ? k.port : server.port);
		settings->set("http_base_path", Variant(String(k.base.c_str())));
		ErrorCapture cap;
		EXPECT_EQ(answered([&]() { return client.create_user("ann", "p", "e", 1); }), String());
		EXPECT_EQ(lua_test::str(client.get_failure_reason()), k.why);
		EXPECT_EQ(cap.last(), "Condition ' " + k.condition + " ' failed. returned: String(). Account call failed: " + k.why);
	}
}
