#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "os/debug_output.h"
#include "os/udp_connection.h"
#include "support/error_capture.h"

TEST(UDPConnection, NoDriverExists) {
	ErrorCapture cap;
	EXPECT_FALSE(UDPConnection::can_create());
	EXPECT_EQ(UDPConnection::create(), nullptr);
	EXPECT_EQ(cap.messages(), std::vector<std::string>({ "Condition ' !create_func ' failed. returned: 0" }));
	EXPECT_EQ(cap.reports()[0].file, "os/udp_connection.cpp");
}

TEST(UdpPrintf, WithoutAUdpDriverPrintsToStandardOutput) {
	ErrorCapture cap;
	for (int round = 0; round < 2; round++) {
		fflush(stdout);
		testing::internal::CaptureStdout();
		int res = udp_printf("%s=%d;%5.2f|", "level", 42, 1.5);
		fflush(stdout);
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(out, "level=42; 1.50|");
		EXPECT_EQ(res, (int)out.size());
	}
	fflush(stdout);
	testing::internal::CaptureStdout();
	EXPECT_EQ(udp_printf("%s", ""), 0);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(cap.count(), 0u);
}

TEST(LdFputs, StandardOutputIsGatheredIntoLines) {
	// Start from position 0 whatever ran before.
	if (_ld_fputs_offset() != 0) {
		ld_fputs("\n", stdout);
	}
	ASSERT_EQ(_ld_fputs_offset(), 0);

	fflush(stdout);
	testing::internal::CaptureStdout();
	// 300 characters without a line feed: the first 255 fill the buffer and
	// are closed with a 0, the 256th starts again at position 0.
	std::string text;
	for (int i = 0; i < 300; i++) {
		text += (char)('A' + i % 26);
	}
	EXPECT_EQ(ld_fputs(text.c_str(), stdout), 300);
	const char *buf = _ld_fputs_buffer();
	EXPECT_EQ(buf[255], 0);
	EXPECT_EQ(std::string(buf + 45, 210), text.substr(45, 210));
	EXPECT_EQ(std::string(buf, 45), text.substr(255, 45));
	EXPECT_EQ(_ld_fputs_offset(), 45);

	// A line feed closes the line right behind it.
	EXPECT_EQ(ld_fputs("ab\ncd", stdout), 5);
	EXPECT_EQ(std::string(buf + 45, 4), std::string("ab\n") + '\0');
	EXPECT_EQ(_ld_fputs_offset(), 2);
	EXPECT_EQ(std::string(buf, 2), "cd");
	EXPECT_EQ(ld_fputs("", stdout), 0);
	fflush(stdout);
	// Nothing of it reaches the stream.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LdFputs, OtherStreamsGetTheText) {
	FILE *file = tmpfile();
	ASSERT_NE(file, nullptr);
	int before = _ld_fputs_offset();
	EXPECT_GE(ld_fputs("hello\n", file), 0);
	EXPECT_EQ(_ld_fputs_offset(), before);
	rewind(file);
	char line[16] = { 0 };
	ASSERT_NE(fgets(line, sizeof(line), file), nullptr);
	EXPECT_STREQ(line, "hello\n");
	fclose(file);
}
