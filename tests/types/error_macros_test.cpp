/*
 * Each macro runs inside a small helper, because a failed check returns from the enclosing
 * function or skips a round of a loop. ErrorCapture collects the reports, and the tests compare
 * them with what the helpers return. The later tests swap in their own error hook and hand
 * placement new a size to check the object against.
 */
#include <gtest/gtest.h>

#include "support/error_capture.h"
#include "types/error_macros.h"

namespace {

void fail_cond(bool c) {
	ERR_FAIL_COND(c, "c");
}
int fail_cond_v(bool c) {
	ERR_FAIL_COND_V(c, 7, "c", "7");
	return 1;
}
int loop_continue() {
	int done = 0;
	for (int i = 0; i < 3; i++) {
		ERR_CONTINUE(i == 1, "i == 1");
		done++;
	}
	return done;
}
int fail_index(int i) {
	// The valid range is 0 to 3, so 4 and -1 both return -1. The report shows the texts p_idx and
	// size(), not the numbers.
	ERR_FAIL_INDEX_V(i, 4, -1, "p_idx", "size()");
	return i;
}
void fail_plain() {
	ERR_FAIL();
}
int fail_plain_v() {
	ERR_FAIL_V(-3, "-3");
}

struct Fits {
	char bytes[16];
};

} // namespace

TEST(ErrorMacros, ReportForms) {
	ErrorCapture cap;
	fail_cond(false);
	EXPECT_EQ(cap.count(), 0u);
	fail_cond(true);
	EXPECT_EQ(fail_cond_v(true), 7);
	EXPECT_EQ(loop_continue(), 2);
	EXPECT_EQ(fail_index(4), -1);
	EXPECT_EQ(fail_index(-1), -1);
	EXPECT_EQ(fail_index(3), 3);
	fail_plain();
	EXPECT_EQ(fail_plain_v(), -3);
	// One entry for each failed check, in call order: fail_cond(false) and fail_index(3) leave
	// none, and the loop leaves one, for i == 1.
	std::vector<std::string> expected = {
		"Condition ' c ' failed.",
		"Condition ' c ' failed. returned: 7",
		"Condition ' i == 1 ' failed. Continuing..:",
		"Index p_idx out of size (size()).",
		"Index p_idx out of size (size()).",
		"Method/Function Failed.",
		"Method/Function Failed, returning: -3",
	};
	EXPECT_EQ(cap.messages(), expected);
	// Paths are relative to the source root, never absolute.
	EXPECT_EQ(cap.reports()[0].file, "tests/types/error_macros_test.cpp");
}

TEST(ErrorMacros, IndexWithUnsignedAndLargeValues) {
	ErrorCapture cap;
	auto check = [](uint64_t i) -> int {
		ERR_FAIL_INDEX_V(i, 4, -1, "i", "4");
		return 0;
	};
	EXPECT_EQ(check(3), 0);
	EXPECT_EQ(check(UINT64_MAX), -1);
	EXPECT_EQ(cap.count(), 1u);
}

namespace {
struct Sink {
	static std::vector<std::string> seen;
	static void f(const char *file, int line, const char *msg) {
		seen.push_back(std::string(file) + "|" + std::to_string(line) + "|" + msg);
	}
};
std::vector<std::string> Sink::seen;
} // namespace

TEST(ErrorMacros, PrintErrorPassesArgumentsUnchangedAndDropsWithoutSink) {
	// The hook is global, so it is put back before ASSERT_EQ, which can leave the test early.
	PrintErrorFunc prev = print_error_func;
	print_error_func = nullptr;
	print_error("a/b", 3, "dropped"); // nothing installed: no effect
	print_error_func = Sink::f;
	print_error("gui/base/painter", 348, "text\n");
	print_error_func = prev;
	ASSERT_EQ(Sink::seen.size(), 1u);
	EXPECT_EQ(Sink::seen[0], "gui/base/painter|348|text\n");
}

TEST(ErrorMacros, CheckedPlacementNew) {
	ErrorCapture cap;
	alignas(16) char storage[32];
	Fits *ok = new (storage, sizeof(Fits), "d") Fits;
	EXPECT_EQ((void *)ok, (void *)storage);
	EXPECT_EQ(cap.count(), 0u);
	// 15 bytes for a 16-byte object must give null, not a pointer into storage.
	Fits *bad = new (storage, sizeof(Fits) - 1, "d") Fits;
	EXPECT_EQ(bad, nullptr);
	EXPECT_EQ(cap.last(), "Condition ' check < p_size ' failed. returned: failptr");
	Fits *bad2 = new (storage, sizeof(Fits) - 1) Fits;
	EXPECT_EQ(bad2, nullptr);
	EXPECT_EQ(cap.last(), "Condition ' p_bytes > p_alloc_check ' failed. returned: nil");
}
