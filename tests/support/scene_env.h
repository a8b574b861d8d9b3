#ifndef TESTS_SUPPORT_SCENE_ENV_H
#define TESTS_SUPPORT_SCENE_ENV_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/mutex.h"
#include "physics/broad_phase.h"
#include "types/iapi/iapi_persist.h"
#include "types/string/ustring.h"

// What a scene needs of start-up: an object registry (the owner of the
// reference records, over the SDL mutex driver, without database) and the
// broad phase and the clock that start-up installs. The previous drivers come back
// afterwards.
class SceneEnvTest : public ::testing::Test {
	Mutex *(*saved_mutex)() = nullptr;
	BroadPhase *(*saved_broad_phase)() = nullptr;
	class Time *own_time = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;

	void SetUp() override;
	void TearDown() override;
};

namespace scene_env {
std::string text(const String &p_string);
}

#endif
