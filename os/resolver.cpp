#include "os/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "os/memory.h"
#include "os/thread.h"

Resolver *Resolver::singleton = nullptr;

namespace {

// How long the worker sleeps between looks at the request counter.
const Uint32 WORKER_SLEEP_USEC = 500000;

// IPv4 lookup of an 8-bit name; the first address, in network byte order.
// Touches no engine state, so the worker thread may call it.
bool resolve_ipv4(const char *p_name, Uint32 &r_address) {
	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *result = nullptr;
	if (getaddrinfo(p_name, nullptr, &hints, &result) != 0 || !result) {
		if (result) {
			freeaddrinfo(result);
		}
		return false;
	}
	bool found = false;
	for (struct addrinfo *a = result; a; a = a->ai_next) {
		if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(struct sockaddr_in)) {
			r_address = ((const struct sockaddr_in *)a->ai_addr)->sin_addr.s_addr;
			found = true;
			break;
		}
	}
	freeaddrinfo(result);
	return found;
}

} // namespace

Resolver *Resolver::get_singleton() {
	return singleton;
}

void Resolver::_clear_slot(int p_id) {
	Query &q = queue[p_id];
	q.status.store(STATUS_NONE, std::memory_order_release);
	q.address = 0;
	q.in_use = 0;
	q.abort.store(0, std::memory_order_release);
	q.hostname[0] = 0;
}

int Resolver::_find_free_slot() {
	for (int i = 0; i < MAX_QUERIES; i++) {
		Query &q = queue[i];
		// An aborted query is free again once the worker is not on it.
		if (!q.in_use || (q.abort.load(std::memory_order_acquire) && q.status.load(std::memory_order_acquire) != STATUS_WAITING)) {
			_clear_slot(i);
			return i;
		}
	}
	return RESOLVER_INVALID_ID;
}

void Resolver::_cache_set(const String &p_name, Uint32 p_address) {
	if (!cache) {
		cache = memnew((Table<String, Uint32>));
		ERR_FAIL_COND(!cache, "!cache");
	}
	cache->set(p_name, p_address);
}

int Resolver::lookup_hostname(String p_name) {
	int id = _find_free_slot();
	ERR_FAIL_COND_V(id == RESOLVER_INVALID_ID, RESOLVER_INVALID_ID, "id == RESOLVER_INVALID_ID", "id");
	Query &q = queue[id];

	if (cache) {
		const Uint32 *cached = cache->getptr(p_name);
		if (cached) {
			q.address = *cached;
			q.in_use = 1;
			q.status.store(STATUS_DONE, std::memory_order_release);
			return id;
		}
	}

	// The slot keeps the name for the worker and for retrieve(), which
	// caches it; a longer name would be cut and cached under the wrong key.
	ERR_FAIL_COND_V(p_name.size() >= HOSTNAME_SIZE_MAX, RESOLVER_INVALID_ID, "p_name.size() >= HOSTNAME_SIZE_MAX", "RESOLVER_INVALID_ID");
	CharString ascii = p_name.ascii();
	strncpy(q.hostname, ascii.get_data(), HOSTNAME_SIZE_MAX);
	q.hostname[HOSTNAME_SIZE_MAX] = 0;

	if (thread) {
		// The name is in place before the status hands the slot over.
		q.status.store(STATUS_WAITING, std::memory_order_release);
		request_count.fetch_add(1, std::memory_order_release);
		q.in_use = 1;
		return id;
	}

	unsigned long address = 0;
	if (lookup_blocking(p_name, address) != OK) {
		_clear_slot(id);
		return RESOLVER_INVALID_ID;
	}
	q.address = (Uint32)address;
	q.in_use = 1;
	q.status.store(STATUS_DONE, std::memory_order_release);
	_cache_set(p_name, (Uint32)address);
	return id;
}

int Resolver::poll(int p_id) {
	ERR_FAIL_INDEX_V(p_id, MAX_QUERIES, STATUS_ERROR, "p_id", "MAX_QUERIES");
	return queue[p_id].status.load(std::memory_order_acquire);
}

unsigned long Resolver::retrieve(int p_id) {
	ERR_FAIL_INDEX_V(p_id, MAX_QUERIES, 0, "p_id", "MAX_QUERIES");
	Query &q = queue[p_id];
	ERR_FAIL_COND_V(!q.in_use || q.status.load(std::memory_order_acquire) != STATUS_DONE, 0, "!queue[p_id].in_use || queue[p_id].status != STATUS_DONE", "0");
	Uint32 address = q.address;
	// An aborted query ends done without an address; that is no answer to
	// remember.
	if (address != 0) {
		_cache_set(String(q.hostname), address);
	}
	_clear_slot(p_id);
	return address;
}

void Resolver::abort(int p_id) {
	ERR_FAIL_INDEX(p_id, MAX_QUERIES, "p_id", "MAX_QUERIES");
	if (!thread) {
		_clear_slot(p_id);
		return;
	}
	if (queue[p_id].in_use) {
		queue[p_id].abort.store(1, std::memory_order_release);
	}
}

Error Resolver::lookup_blocking(String p_name, unsigned long &r_address) {
	CharString ascii = p_name.ascii();
	Uint32 address = 0;
	if (!resolve_ipv4(ascii.get_data(), address)) {
		ERR_PRINT("gethostbyname failed!");
		return FAILED;
	}
	r_address = address;
	return OK;
}

void Resolver::_sleep_step() {
	usleep(WORKER_SLEEP_USEC);
}

void Resolver::_resolve_queue() {
	// The seen count starts as the constructor left it (0), not as the
	// counter reads when this thread gets going: a name queued before that
	// moment would otherwise look already seen and wait for the next one.
	if (exit.load(std::memory_order_acquire)) {
		return;
	}
	while (true) {
		while (worker_request_count == request_count.load(std::memory_order_acquire)) {
			_sleep_step();
			if (exit.load(std::memory_order_acquire)) {
				break;
			}
		}
		worker_request_count = request_count.load(std::memory_order_acquire);
		for (int i = 0; i < MAX_QUERIES; i++) {
			if (exit.load(std::memory_order_acquire)) {
				break;
			}
			Query &q = queue[i];
			if (q.status.load(std::memory_order_acquire) != STATUS_WAITING) {
				continue;
			}
			if (q.abort.load(std::memory_order_acquire)) {
				q.status.store(STATUS_DONE, std::memory_order_release);
				continue;
			}
			// Plain C text: the worker allocates nothing from the engine.
			Uint32 address = 0;
			bool ok = resolve_ipv4(q.hostname, address);
			if (!ok) {
				ERR_PRINT("gethostbyname failed!");
			}
			q.address = address;
			q.status.store(ok ? STATUS_DONE : STATUS_ERROR, std::memory_order_release);
		}
		if (exit.load(std::memory_order_acquire)) {
			return;
		}
	}
}

Resolver::Resolver() :
		thread(nullptr),
		exit(0),
		request_count(0),
		worker_request_count(0),
		cache(nullptr) {
	for (int i = 0; i < MAX_QUERIES; i++) {
		_clear_slot(i);
	}
	singleton = this;
	Thread::Settings settings;
	thread = Thread::create(Method(this, &Resolver::_resolve_queue), settings);
}

Resolver::~Resolver() {
	if (thread) {
		exit.store(1, std::memory_order_release);
		Thread::wait_to_finish(thread);
		memdelete(thread);
		thread = nullptr;
	}
	if (cache) {
		memdelete(cache);
		cache = nullptr;
	}
	if (singleton == this) {
		singleton = nullptr;
	}
}
