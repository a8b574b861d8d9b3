#ifndef OS_RESOLVER_H
#define OS_RESOLVER_H

#include <atomic>

#include "types/signals/signal_target.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/typedefs.h"

class Thread;

#define RESOLVER_INVALID_ID -1

// Turns host names into IPv4 addresses without blocking the main thread: a
// caller queues a name, polls the query on later frames and retrieves the
// address. A worker thread does the lookups; every retrieved address is
// cached. One instance exists; it registers itself in its constructor.
//
// Threads: the worker and one caller thread share the query table. A
// waiting slot belongs to the worker, every other slot to the caller; the
// status field hands a slot over (release on write, acquire on read), so the
// name is written before the status becomes waiting and the address before
// it becomes done or error.
class Resolver : public SignalTarget {
public:
	enum {
		MAX_QUERIES = 32,
		HOSTNAME_SIZE_MAX = 256
	};

	enum Status {
		STATUS_NONE = 0,
		STATUS_WAITING = 1,
		STATUS_DONE = 2,
		STATUS_ERROR = 3
	};

private:
	struct Query {
		std::atomic<Sint32> status;
		Uint32 address; // network byte order
		Uint8 in_use;
		std::atomic<Uint8> abort;
		char hostname[HOSTNAME_SIZE_MAX + 2];

		Query() :
				status(STATUS_NONE), address(0), in_use(0), abort(0) {
			hostname[0] = 0;
		}
	};

	static Resolver *singleton;

	Query queue[MAX_QUERIES];
	Thread *thread;
	std::atomic<Uint8> exit;
	std::atomic<Uint32> request_count;
	Uint32 worker_request_count; // the worker's own copy
	Table<String, Uint32> *cache;

	void _clear_slot(int p_id);
	int _find_free_slot();
	void _cache_set(const String &p_name, Uint32 p_address);
	// The worker thread's routine.
	void _resolve_queue();
	// Sleeps in steps until a name is queued or the resolver is destroyed.
	void _sleep_step();

public:
	static Resolver *get_singleton();

	// A query ID (slot 0 to 31), or RESOLVER_INVALID_ID.
	int lookup_hostname(String p_name);
	// The status of the query: STATUS_NONE to STATUS_ERROR.
	int poll(int p_id);
	// The address of a done query (0 on failure); frees the slot.
	unsigned long retrieve(int p_id);
	// Gives the query up; a slot the worker is on is freed once it passed.
	void abort(int p_id);
	// Resolves at once on the calling thread; the cache is not used.
	Error lookup_blocking(String p_name, unsigned long &r_address);

	Resolver();
	~Resolver();
};

#endif
