// An HTTP response read by the HTTP client from a server on the loopback
// interface: status line, header lines (Content-Length, Content-Range,
// Content-Type) and body. The first input byte picks the request (plain, or
// a byte range); the rest is what the server sends before closing.
//
// A transfer must end, one way or the other, soon after the server closed
// its side: a client still waiting 3 s later is a fault and stops the run.


#include <cstdio>
#include <thread>

#include "fuzz_support.h"
#include "os/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	int port = fuzz_reply_server_port();
	fuzz_begin();
	if (p_size < 1) {
		return 0;
	}
	int connection = fuzz_reply_server_set((const char *)p_data + 1, p_size - 1);
	HTTPClient client;
	if (client.connect("127.0.0.1", port) != OK) {
		return 0;
	}
	Error err = (p_data[0] & 1) ? client.get("/file.bin", 100, 199, false) : client.get("/file.bin", -1, -1, false);
	if (err != OK) {
		return 0;
	}
	while (client.get_status() != HTTPClient::STATUS_DATA_READY && client.get_status() != HTTPClient::STATUS_ERROR) {
		client.poll();
		if (fuzz_reply_server_closed_long_ago(connection)) {
			fprintf(stderr, "http target: no reply header and no error 3 s after the server closed\n");
			abort();
		}
		std::this_thread::yield();
	}
	bool complete = false;
	if (client.get_status() == HTTPClient::STATUS_DATA_READY) {
		client.get_total_file_size();
		Uint8 body[4096];
		while (true) {
			int got = client.get_data(body, sizeof(body));
			client.get_progress(0.5f, 0.5f);
			if (got < 0) {
				break;
			}
			if (client.data_left() == 0) {
				complete = true;
				break;
			}
			if (fuzz_reply_server_closed_long_ago(connection)) {
				fprintf(stderr, "http target: body still open 3 s after the server closed\n");
				abort();
			}
			if (got == 0) {
				std::this_thread::yield();
			}
		}
	}
	bool loaded = complete && client.get_status() != HTTPClient::STATUS_ERROR;
	client.close();
	fuzz_verdict(loaded);
	return 0;
}
