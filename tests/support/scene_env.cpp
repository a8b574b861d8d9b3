/*
 * Installs the drivers a scene needs before each test, then builds the registry, and takes
 * everything down in reverse order.
 */
#include "support/scene_env.h"

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "physics/broad_phase_basic.h"
#include "types/string/ustring.h"

void SceneEnvTest::SetUp() {
	saved_mutex = Mutex::create_func;
	saved_broad_phase = BroadPhase::create_func;
	Mutex_SDL::set_as_default();
	BroadPhaseBasic::set_as_default();
	persist.reset(new IAPI_Persist);
	// The performance areas read the clock.
	if (!Time::get_singleton()) {
		// own_time stays null when a clock already exists, so TearDown deletes only one made here.
		own_time = memnew(TimePosix);
	}
}

void SceneEnvTest::TearDown() {
	if (own_time) {
		memdelete(own_time);
		own_time = nullptr;
	}
	persist.reset();
	BroadPhase::create_func = saved_broad_phase;
	Mutex::create_func = saved_mutex;
}

namespace scene_env {
std::string text(const String &p_string) {
	// The bytes are copied before the temporary made by utf8() dies.
	return p_string.utf8().get_data();
}
} // namespace scene_env
