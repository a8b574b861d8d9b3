/*
 * Shares the setup that animation tests need: a scene environment that can open real files, and
 * ways to check saved values and change signals. A test class derives from the fixture and calls
 * register_animation_types itself when it loads or saves those types, since SetUp does not.
 */
#ifndef TESTS_ANIMATION_ANIMATION_TEST_SUPPORT_H
#define TESTS_ANIMATION_ANIMATION_TEST_SUPPORT_H

#include <string>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "drivers/libc/file_access_posix.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "os/file_access.h"
#include "support/scene_env.h"
#include "types/signals/signal_target.h"

namespace animation_test {

using scene_env::text;

// A scene environment with the POSIX file driver (imports open files).
class AnimationEnvTest : public SceneEnvTest {
	// The file factory found in SetUp. It is a static of FileAccess, so without putting it back
	// the POSIX driver would leak into later tests.
	FileAccess *(*saved_file)() = nullptr;

protected:
	void SetUp() override {
		SceneEnvTest::SetUp();
		saved_file = FileAccess::create_func;
		FileAccessPosix::set_as_default();
	}
	void TearDown() override {
		FileAccess::create_func = saved_file;
		SceneEnvTest::TearDown();
	}

	void register_animation_types() {
		persist->register_type("Animation", Animation::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("AnimationSet", AnimationSet::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
	}

	// The value written to the binary form and read back.
	static Variant round_trip(const Variant &p_value) {
		SerializerArray writer;
		writer.add_variant(p_value);
		DVector<Uint8> bytes = writer.get_array();
		// The reader works on the array's own memory, so the lock stays until deserialize has
		// finished.
		bytes.read_lock();
		DeserializerBuffer reader(bytes.read(), bytes.size());
		Variant back;
		back.deserialize(&reader);
		bytes.read_unlock();
		return back;
	}
};

// Counts property_changed_signal emissions.
struct SignalCounter : public SignalTarget {
	int count = 0;
	std::string last = "?";
	void on_changed(const String &p_path) {
		count++;
		last = text(p_path);
	}
};

} // namespace animation_test

#endif
