/*
 * Connects create() to the driver's factory through one static pointer.
 */
#include "os/mutex.h"

#include "types/error_macros.h"

Mutex *(*Mutex::create_func)() = nullptr;

Mutex *Mutex::create() {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "0");
	return create_func();
}

Mutex::~Mutex() {
}
