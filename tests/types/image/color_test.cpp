/*
 * Checks Color's defaults, its packing into 32 bits and its byte order in memory. The packed
 * integer puts alpha highest, while memory holds r, g, b, a, so the two layouts must not be mixed
 * up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "types/image/color.h"

namespace {

void expect_rgba(const Color &c, int r, int g, int b, int a) {
	EXPECT_EQ(c.r, r);
	EXPECT_EQ(c.g, g);
	EXPECT_EQ(c.b, b);
	EXPECT_EQ(c.a, a);
}

} // namespace

TEST(Color, DefaultIsOpaqueBlack) {
	Color c;
	expect_rgba(c, 0, 0, 0, 255);
	EXPECT_EQ(c.to_32(), 4278190080u);
	expect_rgba(Color(1, 2, 3), 1, 2, 3, 255);
	expect_rgba(Color(1, 2, 3, 4), 1, 2, 3, 4);
}

TEST(Color, Packing) {
	Color c(9, 9, 9, 9);
	// 2164199456 is 0x80FF1020: alpha 128, red 255, green 16, blue 32.
	c.from_32(2164199456u);
	expect_rgba(c, 255, 16, 32, 128);
	EXPECT_EQ(c.to_32(), 2164199456u);

	// a in the top byte, then r, g, b: every channel lands in its own byte.
	EXPECT_EQ(Color(0x12, 0x34, 0x56, 0x78).to_32(), 0x78123456u);
	EXPECT_EQ(Color(255, 255, 255, 255).to_32(), 0xFFFFFFFFu);
	c.from_32(0);
	expect_rgba(c, 0, 0, 0, 0);
}

TEST(Color, MemoryLayoutIsRGBA) {
	Color c(10, 20, 30, 40);
	unsigned char bytes[4];
	memcpy(bytes, &c, 4);
	EXPECT_EQ(bytes[0], 10);
	EXPECT_EQ(bytes[1], 20);
	EXPECT_EQ(bytes[2], 30);
	EXPECT_EQ(bytes[3], 40);
}
