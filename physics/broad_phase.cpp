/*
 * Builds through the stored factory, which must be installed before create() runs.
 */
#include "physics/broad_phase.h"

BroadPhase *(*BroadPhase::create_func)() = nullptr;

BroadPhase *BroadPhase::create() {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "__null");
	return create_func();
}
