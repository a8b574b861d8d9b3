// The level server's replies other than a level download, as a server on
// the loopback interface sends them before closing: the first byte picks
// the request (0 the listing, 1 an upload, 2 the account creation, as the
// sample game makes them), the rest is the reply (status line, header,
// body). The listing's body goes through the game's listing reader, the
// upload's through get_last_upload_id; the account's is the text
// create_user gives back.
//
// A request must end, one way or the other, soon after the server closed
// its side: a client still waiting 3 s later is a fault and stops the run.

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "fuzz_support.h"
#include "game3/map.h"
#include "game3/map_server.h"
#include "os/memory.h"

namespace {

enum Request {
	LISTING,
	UPLOAD,
	ACCOUNT,
	REQUEST_KINDS
};

// Polls a started request to its end, as the game does once a frame.
void poll_to_end(Quillmere::MapServer &r_client, int p_connection) {
	while (r_client.get_status() == Quillmere::MapServer::STATUS_IN_PROGRESS) {
		if (r_client.poll() == ERR_UNAUTHORIZED) {
			break;
		}
		if (fuzz_reply_server_closed_long_ago(p_connection)) {
			fprintf(stderr, "level server requests target: request still open 3 s after the server closed\n");
			abort();
		}
		std::this_thread::yield();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_memory_persist();
	int port = fuzz_reply_server_port();
	if (!Time::get_singleton()) {
		// The account call's own bound (CREATE_USER_TIMEOUT_USEC) is well
		// within the fuzzer's time-out for one input.
		memnew(TimePosix);
	}
	fuzz_begin();
	if (p_size < 1) {
		return 0;
	}
	int kind = p_data[0] % REQUEST_KINDS;
	int connection = fuzz_reply_server_set((const char *)p_data + 1, p_size - 1);
	Quillmere::MapServer client("127.0.0.1", port, "player", "secret");
	bool loaded = false;
	if (kind == ACCOUNT) {
		String reply = client.create_user("player", "secret", "player@localhost", 0);
		loaded = reply.find("OK") == 0;
	} else {
		Error started;
		if (kind == LISTING) {
			started = client.request_listing(Quillmere::MapServer::PLAYLIST_ALL, Quillmere::MapServer::COLUMN_NONE,
					Quillmere::MapServer::COLUMN_NONE, "", true, 20, 0);
		} else {
			IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 3, 4)));
			Table<String, Variant> extra;
			extra.set("name", Variant(String("Level")));
			extra.set("description", Variant(String("uploaded")));
			started = client.request_upload_map(map, extra, 0);
		}
		if (started != OK) {
			return 0;
		}
		// Only the reply is judged: writing a fresh level for the upload
		// reports its empty arrays.
		fuzz_begin();
		poll_to_end(client, connection);
		if (client.get_status() == Quillmere::MapServer::STATUS_READY) {
			if (kind == LISTING) {
				CharString text = client.get_request_response().utf8();
				std::vector<FuzzListedLevel> levels;
				std::string reason;
				loaded = fuzz_parse_listing(text.get_data() ? text.get_data() : "", (size_t)text.length(), levels, reason);
			} else {
				loaded = client.get_last_upload_id() >= 0;
			}
		}
		client.clear();
	}
	fuzz_verdict(loaded && fuzz_report_count() == 0);
	return 0;
}
