/*
 * Installs the libc sinks for errors and printed lines, then sends one of each and expects both
 * stdout and stderr to stay empty.
 */
#include <gtest/gtest.h>

#include "drivers/libc/print_error_libc.h"
#include "types/error_macros.h"
#include "types/print_string.h"

TEST(PrintErrorLibc, InstalledSinksPrintNothing) {
	PrintErrorFunc previous_error = print_error_func;
	PrintLineFunc previous_print = _print_func;

	set_print_error_libc();
	EXPECT_EQ(print_error_func, &print_error_libc);
	EXPECT_EQ(_print_func, &print_string_libc);

	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	print_error("types/x", 1, "a report");
	print_line("a line");
	std::string out = testing::internal::GetCapturedStdout();
	std::string err = testing::internal::GetCapturedStderr();

	// Both hooks are globals that outlive this test, so without this later tests would run with
	// the silent sinks.
	print_error_func = previous_error;
	_print_func = previous_print;
	EXPECT_EQ(out, "");
	EXPECT_EQ(err, "");
}
