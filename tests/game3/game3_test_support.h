#ifndef TESTS_GAME3_GAME3_TEST_SUPPORT_H
#define TESTS_GAME3_GAME3_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game3/map.h"
#include "os/memory.h"
#include "support/gl_context.h"
#include "support/test_renderer.h"

namespace game3_test {

typedef std::vector<std::string> Messages;

inline std::string str(const String &p_text) {
	CharString text = p_text.utf8();
	return std::string(text.get_data(), (size_t)text.length());
}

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

// The registry over the SDL mutex driver and the test renderer over real
// OpenGL resources.
class Game3Test : public GLTest {
protected:
	Renderer *renderer = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		renderer = memnew(TestRenderer);
	}
	void TearDown() override {
		if (renderer) {
			memdelete(renderer);
		}
		GLTest::TearDown();
	}
};

} // namespace game3_test

#endif
