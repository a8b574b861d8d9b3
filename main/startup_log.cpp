#include "main/startup_log.h"

namespace {
// Fixed room: start-up makes a handful of such calls. Plain storage, so
// the log works before any memory pool exists.
const int MAX_STEPS = 64;
const char *steps[MAX_STEPS];
int step_count = 0;
} // namespace

namespace StartupLog {

void (*observer)(const char *p_step) = nullptr;

void record(const char *p_step) {
	if (step_count < MAX_STEPS) {
		steps[step_count++] = p_step;
	}
	if (observer) {
		observer(p_step);
	}
}

int count() {
	return step_count;
}

const char *get(int p_index) {
	return p_index >= 0 && p_index < step_count ? steps[p_index] : nullptr;
}

void clear() {
	step_count = 0;
}

} // namespace StartupLog
