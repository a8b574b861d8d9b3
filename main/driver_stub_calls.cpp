#include "main/driver_stub_calls.h"

namespace {
// Fixed room: start-up makes a handful of such calls. Plain storage, so
// recording works before any memory pool exists.
const int MAX_CALLS = 64;
const char *calls[MAX_CALLS];
int call_count = 0;
} // namespace

namespace DriverStubCalls {

void (*observer)(const char *p_call) = nullptr;

void record(const char *p_call) {
	if (call_count < MAX_CALLS) {
		calls[call_count++] = p_call;
	}
	if (observer) {
		observer(p_call);
	}
}

int count() {
	return call_count;
}

const char *get(int p_index) {
	return p_index >= 0 && p_index < call_count ? calls[p_index] : nullptr;
}

void clear() {
	call_count = 0;
}

} // namespace DriverStubCalls
