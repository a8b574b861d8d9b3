#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/sdl/thread_sdl.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "support/error_capture.h"
#include "support/step_bound.h"

namespace {

const char *const SLOTS_FULL = "Condition ' id == RESOLVER_INVALID_ID ' failed. returned: id";
const char *const NAME_TOO_LONG = "Condition ' p_name.size() >= HOSTNAME_SIZE_MAX ' failed. returned: RESOLVER_INVALID_ID";
const char *const BAD_ID = "Index p_id out of size (MAX_QUERIES).";
const char *const NOT_DONE = "Condition ' !queue[p_id].in_use || queue[p_id].status != STATUS_DONE ' failed. returned: 0";
const char *const LOOKUP_FAILED = "gethostbyname failed!";

// Names that the C library refuses without asking any name server (an empty
// label, a label longer than 63 characters), so failing lookups never leave
// the machine.
const char *const UNKNOWN_NAME = "no..such.host";

unsigned long loopback() {
	return (unsigned long)inet_addr("127.0.0.1");
}

// A resolver with or without its worker thread.
Resolver *make_resolver(bool p_worker) {
	Thread_SDL::set_as_default();
	Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
	if (!p_worker) {
		Thread::create_func = nullptr;
	}
	Resolver *resolver = memnew(Resolver);
	Thread::create_func = saved;
	return resolver;
}

using step_bound::wait_until;

// The worker reports from its own thread, so these tests collect reports
// under a lock. It is installed before the worker starts and removed after
// it ended.
class LockedCapture {
	static std::mutex mutex;
	static std::vector<std::string> list;
	PrintErrorFunc previous;

	static void sink(const char *, int, const char *p_message) {
		std::lock_guard<std::mutex> lock(mutex);
		list.push_back(p_message);
	}

public:
	LockedCapture() {
		previous = print_error_func;
		clear();
		print_error_func = sink;
	}
	~LockedCapture() { print_error_func = previous; }

	std::vector<std::string> messages() {
		std::lock_guard<std::mutex> lock(mutex);
		return list;
	}
	bool has(const std::string &p_message) {
		for (const std::string &m : messages()) {
			if (m == p_message) {
				return true;
			}
		}
		return false;
	}
	void clear() {
		std::lock_guard<std::mutex> lock(mutex);
		list.clear();
	}
};

std::mutex LockedCapture::mutex;
std::vector<std::string> LockedCapture::list;

class ResolverNoWorker : public testing::Test {
protected:
	Resolver *resolver = nullptr;
	void SetUp() override { resolver = make_resolver(false); }
	void TearDown() override { memdelete(resolver); }
};

class ResolverWorker : public testing::Test {
protected:
	LockedCapture *cap = nullptr;
	Resolver *resolver = nullptr;
	void SetUp() override {
		cap = new LockedCapture;
		resolver = make_resolver(true);
	}
	void TearDown() override {
		memdelete(resolver);
		delete cap;
	}
	bool wait_status(int p_id, int p_status) {
		return wait_until([&]() { return resolver->poll(p_id) == p_status; });
	}
};

} // namespace

TEST_F(ResolverNoWorker, ResolvesAtOnceAndFreesTheSlotOnRetrieve) {
	ErrorCapture cap;
	EXPECT_EQ(Resolver::get_singleton(), resolver);
	int id = resolver->lookup_hostname("127.0.0.1");
	ASSERT_EQ(id, 0);
	EXPECT_EQ(resolver->poll(id), Resolver::STATUS_DONE);
	EXPECT_EQ(resolver->retrieve(id), loopback());
	EXPECT_EQ(resolver->poll(id), Resolver::STATUS_NONE);
	// Freed: retrieving it again is refused.
	EXPECT_EQ(resolver->retrieve(id), 0ul);
	EXPECT_EQ(cap.last(), NOT_DONE);
	EXPECT_EQ(cap.reports()[0].file, "os/resolver.cpp");

	id = resolver->lookup_hostname("localhost");
	ASSERT_EQ(id, 0);
	EXPECT_EQ(resolver->retrieve(id), loopback());
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(ResolverNoWorker, UnknownNameIsRefusedAndLeavesTheSlotFree) {
	ErrorCapture cap;
	EXPECT_EQ(resolver->lookup_hostname(UNKNOWN_NAME), RESOLVER_INVALID_ID);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ LOOKUP_FAILED }));
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), 0);
}

TEST_F(ResolverNoWorker, AbortFreesTheSlotAtOnce) {
	int id = resolver->lookup_hostname("127.0.0.1");
	ASSERT_EQ(id, 0);
	resolver->abort(id);
	EXPECT_EQ(resolver->poll(id), Resolver::STATUS_NONE);
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), 0);
}

TEST_F(ResolverNoWorker, IdsOutsideTheTableAreReported) {
	ErrorCapture cap;
	for (int id : { -1, (int)Resolver::MAX_QUERIES, 1000 }) {
		cap.clear();
		EXPECT_EQ(resolver->poll(id), Resolver::STATUS_ERROR);
		EXPECT_EQ(resolver->retrieve(id), 0ul);
		resolver->abort(id);
		EXPECT_EQ(cap.messages(), std::vector<std::string>({ BAD_ID, BAD_ID, BAD_ID })) << id;
	}
}

TEST_F(ResolverNoWorker, LookupBlocking) {
	ErrorCapture cap;
	unsigned long address = 0;
	EXPECT_EQ(resolver->lookup_blocking("127.0.0.1", address), OK);
	EXPECT_EQ(address, loopback());
	address = 0;
	EXPECT_EQ(resolver->lookup_blocking("localhost", address), OK);
	EXPECT_EQ(address, loopback());
	EXPECT_EQ(cap.count(), 0u);

	address = 77;
	EXPECT_EQ(resolver->lookup_blocking(UNKNOWN_NAME, address), FAILED);
	EXPECT_EQ(address, 77ul);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ LOOKUP_FAILED }));
}

TEST(Resolver, SingletonGoesWithTheResolver) {
	Resolver *resolver = make_resolver(false);
	EXPECT_EQ(Resolver::get_singleton(), resolver);
	memdelete(resolver);
	EXPECT_EQ(Resolver::get_singleton(), nullptr);
}

TEST_F(ResolverWorker, WorkerResolvesAndTheAnswerIsCached) {
	int id = resolver->lookup_hostname("localhost");
	ASSERT_GE(id, 0);
	// Still queued: a retrieve is refused and the query keeps running.
	if (resolver->poll(id) == Resolver::STATUS_WAITING) {
		EXPECT_EQ(resolver->retrieve(id), 0ul);
		EXPECT_TRUE(cap->has(NOT_DONE));
	}
	ASSERT_TRUE(wait_status(id, Resolver::STATUS_DONE));
	EXPECT_EQ(resolver->retrieve(id), loopback());

	// Known now: done at once, with no work for the worker.
	int again = resolver->lookup_hostname("localhost");
	ASSERT_GE(again, 0);
	EXPECT_EQ(resolver->poll(again), Resolver::STATUS_DONE);
	EXPECT_EQ(resolver->retrieve(again), loopback());
}

TEST_F(ResolverWorker, UnknownNameEndsInErrorAndIsNotCached) {
	int id = resolver->lookup_hostname(UNKNOWN_NAME);
	ASSERT_GE(id, 0);
	ASSERT_TRUE(wait_status(id, Resolver::STATUS_ERROR));
	EXPECT_EQ(cap->messages(), std::vector<std::string>({ LOOKUP_FAILED }));
	// A slot in error stays taken until its owner aborts it. The failure
	// is not cached: the second query is looked up again, which reports
	// again (however soon the worker gets to it).
	int second = resolver->lookup_hostname(UNKNOWN_NAME);
	EXPECT_NE(second, id);
	ASSERT_TRUE(wait_status(second, Resolver::STATUS_ERROR));
	EXPECT_EQ(cap->messages(), std::vector<std::string>({ LOOKUP_FAILED, LOOKUP_FAILED }));
	resolver->abort(id);
	resolver->abort(second);
}

TEST_F(ResolverWorker, ThirtyThirdPendingLookupIsRefused) {
	std::vector<int> ids;
	for (int i = 0; i < Resolver::MAX_QUERIES; i++) {
		ids.push_back(resolver->lookup_hostname("127.0.0.1"));
		EXPECT_EQ(ids.back(), i);
	}
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), RESOLVER_INVALID_ID);
	EXPECT_EQ(cap->messages(), std::vector<std::string>({ SLOTS_FULL }));

	for (int id : ids) {
		resolver->abort(id);
	}
	// Given up: the slots come free once the worker is off them.
	ASSERT_TRUE(wait_until([&]() {
		for (int id : ids) {
			if (resolver->poll(id) == Resolver::STATUS_WAITING) {
				return false;
			}
		}
		return true;
	}));
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), 0);
}

TEST_F(ResolverWorker, NameLengthLimit) {
	// Labels longer than 63 characters: refused locally if ever looked up.
	std::string longest(255, 'n');
	int id = resolver->lookup_hostname(longest.c_str());
	EXPECT_GE(id, 0);
	EXPECT_FALSE(cap->has(NAME_TOO_LONG));
	std::string too_long(256, 'n');
	EXPECT_EQ(resolver->lookup_hostname(too_long.c_str()), RESOLVER_INVALID_ID);
	EXPECT_TRUE(cap->has(NAME_TOO_LONG));
	resolver->abort(id);
}

TEST_F(ResolverWorker, AbortedQueryIsNeverLookedUpAndItsSlotIsReused) {
	int id = resolver->lookup_hostname(UNKNOWN_NAME);
	ASSERT_GE(id, 0);
	resolver->abort(id);
	// The worker passes it without a lookup: done, with no address.
	ASSERT_TRUE(wait_status(id, Resolver::STATUS_DONE));
	EXPECT_FALSE(cap->has(LOOKUP_FAILED));
	EXPECT_EQ(resolver->lookup_hostname("127.0.0.1"), id);
}

TEST(ResolverLifetime, DestructionWhileTheWorkerSleepsIsQuick) {
	Resolver *resolver = make_resolver(true);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	auto start = std::chrono::steady_clock::now();
	memdelete(resolver);
	auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	// One sleep step of the worker (half a second) and the time a starved
	// machine takes to run both threads again (up to half a minute seen),
	// not the wait for a lookup or for ever.
	EXPECT_LT(ms, 2 * step_bound::MS);
}
