#ifndef TESTS_LUA_SCENE_API_SCENE_SCRIPT_CASE_H
#define TESTS_LUA_SCENE_API_SCENE_SCRIPT_CASE_H

#include <memory>

#include "../prelude_harness.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "physics/broad_phase_basic.h"
#include "types/iapi/iapi_persist.h"

namespace prelude_test {

// What scene objects need of start-up: the owner of the reference records
// (the object registry, without database), the mutex and broad phase
// drivers and the clock. The Lua state closes before they go.
class SceneScriptCase : public ScriptCase {
	Mutex *(*saved_mutex)() = nullptr;
	BroadPhase *(*saved_broad_phase)() = nullptr;
	Time *own_time = nullptr;
	std::unique_ptr<IAPI_Persist> persist;

protected:
	void SetUp() override {
		saved_mutex = Mutex::create_func;
		saved_broad_phase = BroadPhase::create_func;
		Mutex_SDL::set_as_default();
		BroadPhaseBasic::set_as_default();
		persist.reset(new IAPI_Persist);
		if (!Time::get_singleton()) {
			own_time = memnew(TimePosix);
		}
		ScriptCase::SetUp();
	}

	void TearDown() override {
		ScriptCase::TearDown();
		L = nullptr;
		if (own_time) {
			memdelete(own_time);
			own_time = nullptr;
		}
		persist.reset();
		BroadPhase::create_func = saved_broad_phase;
		Mutex::create_func = saved_mutex;
	}
};

} // namespace prelude_test

#endif
