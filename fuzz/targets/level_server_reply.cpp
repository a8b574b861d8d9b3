// A level-server reply to a level download: status line, header and body
// as a server on the loopback interface sends them before closing, polled
// by the level-server client to completion and, when ready, loaded into a
// level made as the game makes one for a download (the default size, an
// item parent) as the downloaded level stream.
//
// The object store holds the level targets' content pack
// (fuzz_setup_level_pack): a reply's themes and item types resolve, so the
// level's cells are unpacked and its items placed, not refused at their
// first name.
//
// A request must end, one way or the other, soon after the server closed
// its side: a client still waiting 3 s later is a fault and stops the run.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "game3/map_server.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_memory_persist());
	int port = fuzz_reply_server_port();
	fuzz_begin();
	int connection = fuzz_reply_server_set((const char *)p_data, p_size);
	Quillmere::MapServer client("127.0.0.1", port);
	if (client.request_map(1) != OK) {
		return 0;
	}
	while (client.get_status() == Quillmere::MapServer::STATUS_IN_PROGRESS) {
		if (client.poll() == ERR_UNAUTHORIZED) {
			break;
		}
		if (fuzz_reply_server_closed_long_ago(connection)) {
			fprintf(stderr, "level server reply target: request still open 3 s after the server closed\n");
			abort();
		}
		std::this_thread::yield();
	}
	bool loaded = false;
	if (client.get_status() == Quillmere::MapServer::STATUS_READY) {
		client.get_request_response();
		IRef<Quillmere::Map> map(memnew(Quillmere::Map));
		map->set_item_parent(IRef<Node>(memnew(DummyNode)));
		loaded = client.load_map_response(map) == OK && fuzz_report_count() == 0;
	}
	client.clear();
	fuzz_verdict(loaded);
	return 0;
}
