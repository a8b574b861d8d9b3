#ifndef TESTS_SUPPORT_SCRIPTED_CONNECTION_H
#define TESTS_SUPPORT_SCRIPTED_CONNECTION_H

#include <cstring>
#include <functional>
#include <string>

#include "os/memory.h"
#include "os/tcp_client.h"

// A connection without a socket: what the peer sends is what the test has
// let arrive, so the test says which bytes a read finds waiting and sees
// every read the client makes. Hooks called before and after every read
// let the test have bytes arrive, or its clock move, as the client goes on,
// in the client's own thread. It connects at once, takes every byte sent,
// and, once the test closes it, ends as a closed socket does: the bytes
// still waiting are read first, then one read gives 0 and the connection
// is gone (poll_data fails, reads give -1).
class ScriptedConnection : public TCP_Client {
public:
	typedef std::function<void(ScriptedConnection &)> BeforeRead;
	typedef std::function<void(int p_got)> AfterRead;

	// What the client sent.
	std::string sent;
	// Calls of read, those that handed over bytes, and the bytes handed.
	int reads = 0;
	int reads_with_bytes = 0;
	long long bytes_read = 0;
	// The most one read asked for.
	int largest_ask = 0;
	BeforeRead before_read;
	AfterRead after_read;

	// While it exists every TCP_Client created is a ScriptedConnection with
	// the hooks given.
	class Install {
		TCP_Client *(*saved)();

	public:
		explicit Install(BeforeRead p_before_read = BeforeRead(), AfterRead p_after_read = AfterRead()) :
				saved(TCP_Client::create_func) {
			TCP_Client::create_func = &ScriptedConnection::_create;
			made() = Made{ nullptr, p_before_read, p_after_read };
		}
		~Install() {
			TCP_Client::create_func = saved;
			made() = Made();
		}
	};

	// The connection created last (null before).
	static ScriptedConnection *current() { return made().last; }

	// The peer sends p_bytes.
	void arrive(const std::string &p_bytes) {
		if (waiting_from > 0 && waiting_from == waiting.size()) {
			waiting.clear();
			waiting_from = 0;
		}
		waiting += p_bytes;
	}
	// The peer closes its side after what it sent.
	void close_peer() { peer_closed = true; }
	size_t waiting_bytes() const { return waiting.size() - waiting_from; }

	Error connect_to_host(String, int) override {
		connected = true;
		connect_made = true;
		return OK;
	}
	bool was_made() const override { return connect_made; }
	int send_data(Uint8 *p_data, int p_length, bool) override {
		if (gone || !connected) {
			return -1;
		}
		sent.append((const char *)p_data, (size_t)p_length);
		return p_length;
	}
	Error poll_data() override { return connected && !gone ? OK : FAILED; }
	int read(Uint8 *p_dest, int p_length, bool) override {
		if (before_read) {
			before_read(*this);
		}
		const int got = _read(p_dest, p_length);
		if (after_read) {
			after_read(got);
		}
		return got;
	}
	void disconnect() override { connected = false; }
	bool is_connected() override { return connected && !gone; }
	int get_local_port() override { return 0; }

private:
	struct Made {
		ScriptedConnection *last;
		BeforeRead before_read;
		AfterRead after_read;
	};

	// What has arrived; the bytes before waiting_from have been read.
	std::string waiting;
	size_t waiting_from = 0;
	bool peer_closed = false;
	bool gone = false;
	bool connected = false;
	// A connect was made; it connects at once.
	bool connect_made = false;

	static Made &made() {
		static Made instance{ nullptr, BeforeRead(), AfterRead() };
		return instance;
	}
	static TCP_Client *_create() {
		ScriptedConnection *connection = memnew(ScriptedConnection);
		connection->before_read = made().before_read;
		connection->after_read = made().after_read;
		made().last = connection;
		return connection;
	}

	int _read(Uint8 *p_dest, int p_length) {
		reads++;
		if (p_length > largest_ask) {
			largest_ask = p_length;
		}
		if (gone || !connected) {
			return -1;
		}
		const size_t left = waiting_bytes();
		if (left == 0) {
			if (peer_closed) {
				gone = true;
			}
			return 0;
		}
		const int count = p_length < (int)left ? p_length : (int)left;
		if (count <= 0) {
			return 0;
		}
		memcpy(p_dest, waiting.data() + waiting_from, (size_t)count);
		waiting_from += (size_t)count;
		reads_with_bytes++;
		bytes_read += count;
		return count;
	}
};

#endif
