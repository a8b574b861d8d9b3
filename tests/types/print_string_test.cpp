#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_capture.h"
#include "types/print_string.h"
#include "types/typedefs.h"

namespace {

std::vector<std::string> g_lines;

void capture_line(String p_string) {
	g_lines.push_back(p_string.utf8().get_data());
}

// Installs a print sink for one test and puts the previous one back.
class PrintLineTest : public ::testing::Test {
protected:
	PrintLineFunc previous = nullptr;
	void SetUp() override {
		previous = _print_func;
		g_lines.clear();
	}
	void TearDown() override {
		_print_func = previous;
		g_lines.clear();
	}
};

} // namespace

TEST_F(PrintLineTest, ForwardsToTheSink) {
	_print_func = capture_line;
	print_line("first");
	print_line(String::utf8("caf\xC3\xA9"));
	EXPECT_EQ(g_lines, std::vector<std::string>({ "first", "caf\xC3\xA9" }));
}

TEST_F(PrintLineTest, WithoutASinkNothingHappens) {
	_print_func = nullptr;
	String text("dropped");
	print_line(text);
	EXPECT_TRUE(g_lines.empty());
	EXPECT_TRUE(text == "dropped");
}

TEST(GuiPrintError, ReportsThroughPrintError) {
	ErrorCapture cap;
	GUI::__print_error("gui/base/painter", 348, "Invalid Font");
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "GUI: gui/base/painter:348 - Invalid Font");
	// Reported from the toolkit's reporter, named like every other source
	// file in a report, at its fixed line.
	EXPECT_EQ(cap.reports()[0].file, "types/typedefs.cpp");
	EXPECT_EQ(cap.reports()[0].line, 26);

	// 8-bit text passes through unchanged; negative lines keep their sign.
	GUI::__print_error("gui/x\xE9", -2, "");
	EXPECT_EQ(cap.last(), "GUI: gui/x\xE9:-2 - ");
}
