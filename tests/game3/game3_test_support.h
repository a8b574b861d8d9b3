#ifndef TESTS_GAME3_GAME3_TEST_SUPPORT_H
#define TESTS_GAME3_GAME3_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "game3/map.h"
#include "lua/lua_test_support.h"
#include "os/memory.h"
#include "support/gl_context.h"
#include "support/gl_recorder.h"
#include "support/test_renderer.h"

namespace game3_test {

typedef std::vector<std::string> Messages;

using lua_test::str;

inline Quillmere::Cell block(int p_theme, int p_orientation = 0, int p_flags = 0, int p_col = 0) {
	Quillmere::Cell c;
	c.floor_theme = (uint16_t)p_theme;
	c.floor_orientation = (uint8_t)p_orientation;
	c.floor_flags = (uint8_t)p_flags;
	c.col = (uint8_t)p_col;
	return c;
}

// Columns of a row in storage order.
inline std::vector<int> columns_of(Quillmere::Row *p_row) {
	std::vector<int> out;
	for (int i = 0; i < p_row->size(); i++) {
		out.push_back(p_row->get(i).col);
	}
	return out;
}

// "res://" names a temporary resource directory for the fixture's life,
// where PNG files are read.
class ResourceDir {
public:
	TempDir dir;

private:
	lua_test::ResourceRoot root{ dir.str() };

public:
	ResourceDir() {
		static ImageLoader_PNG png;
		static bool registered = false;
		if (!registered) {
			ImageLoader::add_image_format_loader(&png);
			registered = true;
		}
	}

	// A 256 by 256 atlas written by ImageMagick.
	bool make_atlas() {
		std::filesystem::create_directories(dir / "textures");
		std::string cmd = "convert -size 256x256 xc:'#336699' png24:'" + (dir / "textures/floor_lod.png") + "'";
		return system(cmd.c_str()) == 0;
	}
};

// Whether this case's suite is one that the program's OpenGL 1.4 pass
// leaves out (ENGINE_GL14_SAME, set for the first pass alone; see
// tests/CMakeLists.txt).
inline bool gl14_pass_leaves_out_this_suite() {
	const char *same = getenv("ENGINE_GL14_SAME");
	if (!same) {
		return false;
	}
	std::string list = std::string(":") + same + ":";
	const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
	return list.find(std::string(":") + info->test_suite_name() + ":") != std::string::npos;
}

// The registry over the SDL mutex driver and the test renderer over real
// OpenGL resources.
class Game3Test : public GLTest {
	// Set while the case must make no GL call that a 1.4 context answers
	// otherwise, because the 1.4 pass leaves its suite out.
	bool level_blind = false;

protected:
	Renderer *renderer = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		renderer = memnew(TestRenderer);
		level_blind = gl14_pass_leaves_out_this_suite();
		if (level_blind) {
			gl_recorder::start();
		}
	}
	void TearDown() override {
		if (level_blind) {
			gl_recorder::stop();
			for (const char *call : { "glBegin", "glDrawElements", "glDrawArrays", "glClear", "glReadPixels", "glCreateShader" }) {
				EXPECT_EQ(gl_recorder::count(call), 0) << call << ": this suite draws, reads pixels or compiles a shader, which "
														   "OpenGL 1.4 may answer otherwise; take it off TEST_GL14_SAME_game3";
			}
		}
		if (renderer) {
			memdelete(renderer);
		}
		GLTest::TearDown();
	}
};

} // namespace game3_test

#endif
