/*
 * Holds the process-wide hooks that OverrideWatch objects consult.
 */
#include "os/override_watch.h"

std::atomic<OverrideWatch::MarkFunc> OverrideWatch::mark_func(nullptr);
std::atomic<OverrideWatch::FailedFunc> OverrideWatch::failed_func(nullptr);

void OverrideWatch::set_hooks(MarkFunc p_mark, FailedFunc p_failed) {
	// Release pairs with the acquire loads in mark() and failed().
	mark_func.store(p_mark, std::memory_order_release);
	failed_func.store(p_failed, std::memory_order_release);
}
