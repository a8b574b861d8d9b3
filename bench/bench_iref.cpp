/*
 * Times copying and releasing an IRef against the same work on a std::shared_ptr, ten million
 * pairs an iteration, with a small static owner supplying the IRef records.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "os/memory.h"
#include "types/iapi/iref.h"

namespace {

// A minimal record owner: enough records for the benchmark's few objects.
class BenchOwner : public IObjOwner {
	IObjShared records[16] = {};

public:
	void _lock() override {}
	void _unlock() override {}
	IObjShared *allocate_ishared(IObj *p_iobj) override {
		for (IObjShared &r : records) {
			// A null obj marks a free record; with all 16 held, the search ends in nullptr.
			if (!r.obj) {
				r.check++;
				r.refcount = 0;
				r.thread_safe = false;
				r.obj = p_iobj;
				return &r;
			}
		}
		return nullptr;
	}
	void deallocate_ishared(IObjShared *p_iobj) override {
		// Raised here and on allocation, so check tells a record's holders apart: 1 while first
		// held, 2 once freed, 3 when held again.
		p_iobj->check++;
		p_iobj->obj = nullptr;
	}
};

class Payload : public IObj {
public:
	int value = 0;
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
};

BenchOwner &owner() {
	static BenchOwner o;
	return o;
}

const int64_t COPIES = 10000000;

void BM_IRefCopyRelease(benchmark::State &state) {
	// Constructs the static owner before the first IRef is made.
	owner();
	IRef<Payload> root(memnew(Payload));
	for (auto _ : state) {
		for (int64_t i = 0; i < COPIES; i++) {
			IRef<Payload> copy(root);
			benchmark::DoNotOptimize(copy.get_ishared());
		}
	}
	state.SetItemsProcessed(state.iterations() * COPIES);
}
BENCHMARK(BM_IRefCopyRelease)->Unit(benchmark::kMillisecond);

// The peer: std::shared_ptr, whose counts are atomic.
void BM_SharedPtrCopyRelease(benchmark::State &state) {
	std::shared_ptr<int> root = std::make_shared<int>(0);
	for (auto _ : state) {
		for (int64_t i = 0; i < COPIES; i++) {
			// Destroyed at the end of each pass, so the count swings between 1 and 2.
			std::shared_ptr<int> copy(root);
			benchmark::DoNotOptimize(copy.get());
		}
	}
	state.SetItemsProcessed(state.iterations() * COPIES);
}
BENCHMARK(BM_SharedPtrCopyRelease)->Unit(benchmark::kMillisecond);

} // namespace
