#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "support/posix_file_test.h"
#include "support/temp_dir.h"

namespace {

const char *REPORT_FILE = "drivers/libc/file_access_posix.cpp";

// The POSIX file driver for one test, in a fresh directory.
class FileAccessPosixTest : public PosixFileTest {};

std::vector<unsigned char> bytes_0_to(int p_count) {
	std::vector<unsigned char> v;
	for (int i = 0; i < p_count; i++) {
		v.push_back((unsigned char)(i * 7 + 1));
	}
	return v;
}

// "res://" stands for the directory of the running test.
std::string g_res_dir;
String res_translator(const String &p_path) {
	String s = p_path;
	s.replace("res://", String((g_res_dir + "/").c_str()));
	return s;
}

} // namespace

TEST_F(FileAccessPosixTest, CreateGivesClosedPosixFile) {
	EXPECT_NE(dynamic_cast<FileAccessPosix *>(fa), nullptr);
	EXPECT_FALSE(fa->is_open());
	EXPECT_EQ(fa->get_error(), OK);
	EXPECT_FALSE(fa->eof_reached());
}

TEST_F(FileAccessPosixTest, OpenResults) {
	TempDir::write(dir / "exists", { 1, 2, 3 });
	mkdir((dir / "sub").c_str(), 0755);
	struct Case {
		std::string name;
		int mode;
		Error result;
	};
	const Case cases[] = {
		{ "sub", FileAccess::READ, ERR_FILE_CANT_OPEN },
		{ "sub", FileAccess::WRITE, ERR_FILE_CANT_OPEN },
		{ "missing", FileAccess::READ, ERR_FILE_CANT_OPEN },
		{ "exists", 0, ERR_INVALID_PARAMETER },
		{ "exists", 4, ERR_INVALID_PARAMETER },
		{ "exists", FileAccess::READ, OK },
		{ "created", FileAccess::WRITE, OK },
		{ "nodir/created", FileAccess::WRITE, ERR_FILE_CANT_OPEN },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name + " mode " + std::to_string(c.mode));
		ErrorCapture cap;
		FileAccess *f = FileAccess::create();
		EXPECT_EQ(f->open(path(c.name), c.mode), c.result);
		EXPECT_EQ(f->is_open(), c.result == OK);
		EXPECT_EQ(cap.count(), 0u);
		memdelete(f);
	}
	EXPECT_EQ((int)ERR_FILE_CANT_OPEN, 12);
	struct stat st;
	EXPECT_EQ(stat((dir / "created").c_str(), &st), 0);
}

TEST_F(FileAccessPosixTest, FailedOpenIsStoredAsError) {
	ASSERT_EQ(fa->open(path("missing"), FileAccess::READ), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(fa->get_error(), ERR_FILE_CANT_OPEN);
}

TEST_F(FileAccessPosixTest, SecondOpenIsRefusedAndFirstStreamStays) {
	TempDir::write(dir / "a", { 10, 20 });
	TempDir::write(dir / "b", { 30 });
	ASSERT_EQ(fa->open(path("a"), FileAccess::READ), OK);
	ErrorCapture cap;
	EXPECT_EQ(fa->open(path("b"), FileAccess::READ), ERR_ALREADY_IN_USE);
	// Refused before the mode is looked at.
	EXPECT_EQ(fa->open(path("b"), 4), ERR_ALREADY_IN_USE);
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.last(), "Condition ' f ' failed. returned: ERR_ALREADY_IN_USE");
	EXPECT_EQ(cap.reports()[0].file, REPORT_FILE);
	EXPECT_EQ(fa->get_8(), 10);
	EXPECT_EQ(fa->get_8(), 20);
	fa->close();
	EXPECT_EQ(fa->open(path("b"), FileAccess::READ), OK);
	EXPECT_EQ(fa->get_8(), 30);
}

TEST_F(FileAccessPosixTest, ReadWriteEmptiesExistingFileAndReadsBack) {
	TempDir::write(dir / "f", { 1, 2, 3, 4, 5 });
	ASSERT_EQ(fa->open(path("f"), FileAccess::READ_WRITE), OK);
	EXPECT_EQ(fa->get_len(), 0u);
	fa->store_32(0x0A0B0C0Du);
	fa->seek(1);
	EXPECT_EQ(fa->get_8(), 0x0C);
	fa->store_8(0xEE); // a write straight after a read
	fa->seek(0);
	EXPECT_EQ(fa->get_32(), 0x0AEE0C0Du);
	fa->close();
	EXPECT_EQ(TempDir::read(dir / "f"), (std::vector<unsigned char>{ 0x0D, 0x0C, 0xEE, 0x0A }));
}

TEST_F(FileAccessPosixTest, EndOfFileAfterTheLastByteAndClearedByGetLen) {
	TempDir::write(dir / "f", { 7, 8, 9 });
	ASSERT_EQ(fa->open(path("f"), FileAccess::READ), OK);
	fa->seek(2);
	EXPECT_EQ(fa->get_8(), 9);
	EXPECT_FALSE(fa->eof_reached());
	EXPECT_EQ(fa->get_8(), 0);
	EXPECT_TRUE(fa->eof_reached());
	EXPECT_EQ(fa->get_error(), ERR_FILE_EOF);
	EXPECT_EQ(fa->get_len(), 3u);
	EXPECT_FALSE(fa->eof_reached());
	EXPECT_EQ(fa->get_error(), OK);
	// The error survives close; a successful open resets it.
	EXPECT_EQ(fa->get_8(), 0);
	fa->close();
	EXPECT_TRUE(fa->eof_reached());
	ASSERT_EQ(fa->open(path("f"), FileAccess::READ), OK);
	EXPECT_FALSE(fa->eof_reached());
}

TEST_F(FileAccessPosixTest, PositionsAndLength) {
	TempDir::write(dir / "f", bytes_0_to(100));
	ASSERT_EQ(fa->open(path("f"), FileAccess::READ), OK);
	fa->seek(40);
	EXPECT_EQ(fa->get_len(), 100u);
	EXPECT_EQ(fa->get_pos(), 40u); // get_len leaves the position
	fa->seek_end(-4);
	EXPECT_EQ(fa->get_pos(), 96u);
	EXPECT_EQ(fa->get_8(), bytes_0_to(100)[96]);
	fa->seek_end();
	EXPECT_EQ(fa->get_pos(), 100u);
	EXPECT_FALSE(fa->eof_reached());
}

TEST_F(FileAccessPosixTest, BufferReadsAndShortReadAtTheEnd) {
	std::vector<unsigned char> content = bytes_0_to(10);
	TempDir::write(dir / "f", content);
	ASSERT_EQ(fa->open(path("f"), FileAccess::READ), OK);
	Uint8 buf[16];
	fa->get_buffer(buf, 0);
	EXPECT_EQ(fa->get_pos(), 0u);
	fa->get_buffer(buf, 6);
	EXPECT_EQ(std::vector<unsigned char>(buf, buf + 6), std::vector<unsigned char>(content.begin(), content.begin() + 6));
	EXPECT_FALSE(fa->eof_reached());
	memset(buf, 0xAA, sizeof(buf));
	fa->get_buffer(buf, 8);
	EXPECT_TRUE(fa->eof_reached());
	EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), std::vector<unsigned char>(content.begin() + 6, content.end()));
	for (int i = 4; i < 8; i++) {
		EXPECT_EQ(buf[i], 0) << i;
	}
	EXPECT_EQ(buf[8], 0xAA);
}

TEST_F(FileAccessPosixTest, WritesStoreBytesInOrderAndSwapped) {
	ASSERT_EQ(fa->open(path("f"), FileAccess::WRITE), OK);
	const Uint8 src[3] = { 0xA1, 0xA2, 0xA3 };
	fa->store_buffer(src, 3);
	fa->store_16(0x0102);
	fa->set_endian_swap(true);
	fa->store_16(0x0102);
	fa->store_64(0x1112131415161718ull);
	memdelete(fa); // destruction closes and flushes
	fa = nullptr;
	EXPECT_EQ(TempDir::read(dir / "f"), (std::vector<unsigned char>{ 0xA1, 0xA2, 0xA3, 0x02, 0x01, 0x01, 0x02,
												 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18 }));
}

TEST_F(FileAccessPosixTest, ScrambledReadDependsOnlyOnPosition) {
	std::vector<unsigned char> plain = bytes_0_to(1000);
	std::vector<unsigned char> scrambled;
	for (size_t i = 0; i < plain.size(); i++) {
		// XOR with the table: scrambling and de-scrambling are the same step.
		scrambled.push_back(FileAccess::unencrypt(plain[i], (Uint32)i));
	}
	ASSERT_NE(scrambled, plain);
	TempDir::write(dir / "s", scrambled);
	fa->set_encrypt(true);
	ASSERT_EQ(fa->open(path("s"), FileAccess::READ), OK);

	for (size_t i = 0; i < plain.size(); i++) {
		ASSERT_EQ(fa->get_8(), plain[i]) << i;
	}
	// Entry 0 serves byte 15 again, whatever the order of reads and seeks.
	fa->seek(15);
	EXPECT_EQ(fa->get_8(), plain[15]);
	EXPECT_EQ(scrambled[15] ^ plain[15], scrambled[0] ^ plain[0]);
	fa->seek(3);
	EXPECT_EQ(fa->get_8(), plain[3]);
	// Buffers of any length from any position, past the end too.
	for (int start : { 0, 7, 14, 500 }) {
		SCOPED_TRACE(start);
		fa->seek(start);
		std::vector<Uint8> buf(600, 0xAA);
		fa->get_buffer(buf.data(), 600);
		size_t got = MIN((size_t)600, plain.size() - start);
		EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + got),
				std::vector<unsigned char>(plain.begin() + start, plain.begin() + start + got));
		EXPECT_EQ(std::vector<Uint8>(buf.begin() + got, buf.end()), std::vector<Uint8>(600 - got, 0));
	}
	fa->seek(20);
	Uint32 expected = plain[20] | (plain[21] << 8) | (plain[22] << 16) | ((Uint32)plain[23] << 24);
	EXPECT_EQ(fa->get_32(), expected);
	// Writing never scrambles.
	fa->close();
	ASSERT_EQ(fa->open(path("w"), FileAccess::WRITE), OK);
	fa->store_8(0x42);
	fa->close();
	EXPECT_EQ(TempDir::read(dir / "w"), std::vector<unsigned char>{ 0x42 });
}

TEST_F(FileAccessPosixTest, ClosedFileOperationsReport) {
	ErrorCapture cap;
	fa->seek(3);
	fa->seek_end(0);
	EXPECT_EQ(fa->get_pos(), 0u);
	fa->store_8(1);
	EXPECT_EQ(fa->get_8(), 0);
	std::vector<std::string> expected(5, "Condition ' !f ' failed.");
	EXPECT_EQ(cap.messages(), expected);
	cap.clear();
	EXPECT_EQ(fa->get_len(), 0u);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !f ' failed. returned: 0" });
	for (const auto &r : cap.reports()) {
		EXPECT_EQ(r.file, REPORT_FILE);
	}
	cap.clear();
	Uint8 buf[2];
	fa->get_buffer(buf, 2);
	fa->store_buffer(buf, 2);
	EXPECT_EQ(cap.count(), 4u); // once per byte, as the byte operations do
	fa->close(); // closing a closed file does nothing
	EXPECT_FALSE(fa->is_open());
}

TEST_F(FileAccessPosixTest, FileExistsTestsTheTranslatedPath) {
	TempDir::write(dir / "a.txt", { 1 });
	g_res_dir = dir.str();
	path_translate_func = res_translator;
	EXPECT_TRUE(fa->file_exists("res://a.txt"));
	EXPECT_FALSE(fa->file_exists("res://b.txt"));
	EXPECT_FALSE(fa->file_exists(path("b.txt")));
	EXPECT_TRUE(fa->file_exists(path("a.txt")));
	// Opening goes through the same translation.
	ASSERT_EQ(fa->open("res://a.txt", FileAccess::READ), OK);
	// The object's own stream is not involved.
	EXPECT_TRUE(fa->file_exists("res://a.txt"));
	EXPECT_EQ(fa->get_8(), 1);
}
