#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/debug_output.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "os/udp_connection.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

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

namespace {

// A datagram driver that keeps what is sent and hands back two queued
// datagrams, so the channel's send and drain steps can be seen.
struct RecordingUDP : public UDPConnection {
	static std::vector<std::string> sent;
	static std::vector<Address> peers;
	static int pending;

	Error listen(int) override { return OK; }
	int send(const Address &p_peer, const Uint8 *p_data, int p_length) override {
		sent.push_back(std::string((const char *)p_data, p_length));
		peers.push_back(p_peer);
		return p_length;
	}
	bool has_pending() override { return pending > 0; }
	int get_pending_size() override { return pending > 0 ? 4 : 0; }
	int peek(Uint8 *, int, Address &) override { return -1; }
	void pop() override { pending--; }
	void close() override {}
	bool is_open() const override { return true; }
};
std::vector<std::string> RecordingUDP::sent;
std::vector<UDPConnection::Address> RecordingUDP::peers;
int RecordingUDP::pending = 0;

UDPConnection *create_recording_udp() {
	return memnew(RecordingUDP);
}

} // namespace

// Runs last in this file: the channel keeps its connection and resolved peer
// for the life of the process.
TEST(UdpPrintf, SendsToThePeerNamedInTheSettings) {
	UDPConnection *(*saved_udp)() = UDPConnection::create_func;
	Thread *(*saved_thread)(const Method &, const Thread::Settings &) = Thread::create_func;
	Thread::create_func = nullptr; // the blocking lookup needs no worker
	Resolver *resolver = memnew(Resolver);
	GlobalVars *settings = memnew(GlobalVars);
	UDPConnection::create_func = create_recording_udp;

	// No host set yet: the message goes to standard output, and the lookup
	// is tried again on the next message.
	fflush(stdout);
	testing::internal::CaptureStdout();
	EXPECT_EQ(udp_printf("a%d", 1), 2);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "a1");
	EXPECT_TRUE(RecordingUDP::sent.empty());

	settings->set("udp_printf_host", "127.0.0.1");
	settings->set("udp_printf_port", 4455);
	RecordingUDP::pending = 2;
	EXPECT_EQ(udp_printf("level=%d", 42), 8);
	EXPECT_EQ(udp_printf("x"), 1);
	ASSERT_EQ(RecordingUDP::sent.size(), 2u);
	EXPECT_EQ(RecordingUDP::sent[0], "0: level=42");
	EXPECT_EQ(RecordingUDP::sent[1], "1: x");
	EXPECT_EQ(RecordingUDP::peers[0].host, (Uint32)inet_addr("127.0.0.1"));
	EXPECT_EQ(RecordingUDP::peers[0].port, 4455);
	// Incoming datagrams are drained and dropped.
	EXPECT_EQ(RecordingUDP::pending, 0);

	memdelete(settings);
	memdelete(resolver);
	UDPConnection::create_func = saved_udp;
	Thread::create_func = saved_thread;
}
