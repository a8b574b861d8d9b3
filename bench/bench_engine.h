// The engine services the scene and level benchmarks need, made once per
// program: the mutex driver, the persistence registry and the clock (node
// setters book performance areas, which read it).

#ifndef BENCH_ENGINE_H
#define BENCH_ENGINE_H

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

inline void bench_engine() {
	static bool made = false;
	if (!made) {
		made = true;
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
	}
}

#endif
