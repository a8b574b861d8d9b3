#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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

namespace {

// What a file with a position reads and writes, kept in memory: the driver
// must behave the same whatever its buffer holds.
struct FileModel {
	std::vector<unsigned char> bytes;
	size_t pos = 0;
	bool eof = false;

	std::vector<unsigned char> read(size_t p_count) {
		std::vector<unsigned char> out(p_count, 0);
		size_t got = pos < bytes.size() ? MIN(p_count, bytes.size() - pos) : 0;
		std::copy(bytes.begin() + (long)pos, bytes.begin() + (long)(pos + got), out.begin());
		pos += got;
		if (got < p_count) {
			eof = true;
		}
		return out;
	}
	void write(const std::vector<unsigned char> &p_data) {
		if (bytes.size() < pos + p_data.size()) {
			bytes.resize(pos + p_data.size(), 0); // a gap reads as zeros
		}
		std::copy(p_data.begin(), p_data.end(), bytes.begin() + (long)pos);
		pos += p_data.size();
	}
};

} // namespace

// Reads, writes and seeks in a random order, of lengths around the block
// size, anywhere in a file a few blocks long and past its end: every read,
// position, length and end-of-file flag is the model's, and so is the file
// left behind.
TEST_F(FileAccessPosixTest, BufferedDriverMatchesAPlainFileModel) {
	const int B = FileAccessPosix::BLOCK_SIZE;
	const int lengths[] = { 1, 2, 7, B - 1, B, B + 1, 2 * B + 5 };
	for (unsigned seed : { 1u, 2u, 3u }) {
		SCOPED_TRACE(seed);
		FileModel model;
		model.bytes = bytes_0_to(3 * B + 123);
		TempDir::write(dir / "m", model.bytes);
		FileAccess *f = FileAccess::create();
		ASSERT_EQ(f->open(path("m"), FileAccess::READ_WRITE), OK);
		// READ_WRITE empties the file: the starting bytes go in through the
		// driver itself.
		f->store_buffer(model.bytes.data(), (int)model.bytes.size());
		f->seek(0);
		unsigned x = seed;
		auto next = [&x](unsigned p_n) {
			x = x * 1103515245u + 12345u;
			return (x >> 8) % p_n;
		};
		for (int step = 0; step < 3000; step++) {
			SCOPED_TRACE(step);
			const int len = lengths[next(sizeof(lengths) / sizeof(lengths[0]))];
			switch (next(8)) {
				case 0: {
					size_t to = next((unsigned)model.bytes.size() + 2 * B);
					f->seek((unsigned)to);
					model.pos = to;
					model.eof = false;
				} break;
				case 1: {
					int back = -(int)next((unsigned)B + 10);
					f->seek_end(back);
					if ((long)model.bytes.size() + back >= 0) {
						model.pos = model.bytes.size() + back;
					}
				} break;
				case 2: {
					std::vector<unsigned char> want = model.read(1);
					ASSERT_EQ(f->get_8(), want[0]);
				} break;
				case 3:
				case 4: {
					std::vector<unsigned char> got(len, 0xAA);
					f->get_buffer(got.data(), len);
					ASSERT_EQ(got, model.read(len));
				} break;
				case 5: {
					std::vector<unsigned char> data;
					for (int i = 0; i < len; i++) {
						data.push_back((unsigned char)next(256));
					}
					if (len == 1) {
						f->store_8(data[0]);
					} else {
						f->store_buffer(data.data(), len);
					}
					model.write(data);
				} break;
				case 6:
					ASSERT_EQ(f->get_len(), model.bytes.size());
					model.eof = false;
					break;
				default:
					ASSERT_EQ(f->get_pos(), model.pos);
					break;
			}
			ASSERT_EQ(f->eof_reached(), model.eof);
			ASSERT_EQ(f->get_pos(), model.pos);
		}
		memdelete(f);
		EXPECT_EQ(TempDir::read(dir / "m"), model.bytes);
	}
}

// Reading only: bytes one at a time across every block boundary, a length
// asked for between them, and the read going on where it was.
TEST_F(FileAccessPosixTest, ByteReadsCrossBlocksAndLengthKeepsThePlace) {
	const int B = FileAccessPosix::BLOCK_SIZE;
	std::vector<unsigned char> content = bytes_0_to(2 * B + 3);
	TempDir::write(dir / "r", content);
	ASSERT_EQ(fa->open(path("r"), FileAccess::READ), OK);
	for (size_t i = 0; i < content.size(); i++) {
		ASSERT_EQ(fa->get_8(), content[i]) << i;
		if (i == (size_t)B - 1 || i == (size_t)B + 10) {
			ASSERT_EQ(fa->get_len(), content.size());
		}
		ASSERT_FALSE(fa->eof_reached()) << i;
	}
	EXPECT_EQ(fa->get_8(), 0);
	EXPECT_TRUE(fa->eof_reached());
	// A read that starts in the buffer and ends past it.
	fa->seek((unsigned)B - 2);
	Uint8 four[4];
	fa->get_buffer(four, 4);
	EXPECT_EQ(std::vector<unsigned char>(four, four + 4), std::vector<unsigned char>(content.begin() + B - 2, content.begin() + B + 2));
	EXPECT_FALSE(fa->eof_reached());
	EXPECT_EQ(fa->get_pos(), (Uint32)B + 2);
}

// A file written through one driver and read through another sees every
// byte once the writer is closed, even bytes written after a read.
TEST_F(FileAccessPosixTest, WritesAfterReadsReachTheFile) {
	const int B = FileAccessPosix::BLOCK_SIZE;
	TempDir::write(dir / "w", bytes_0_to(10));
	ASSERT_EQ(fa->open(path("w"), FileAccess::WRITE), OK);
	EXPECT_EQ(fa->get_len(), 0u);
	for (int i = 0; i < B + 5; i++) {
		fa->store_8((Uint8)(i & 0xFF));
	}
	EXPECT_EQ(fa->get_len(), (Uint32)B + 5);
	// A write-only file reads nothing, and that is not the end of it.
	fa->seek(3);
	EXPECT_EQ(fa->get_8(), 0);
	EXPECT_FALSE(fa->eof_reached());
	fa->store_8(0xEE);
	fa->close();
	std::vector<unsigned char> want;
	for (int i = 0; i < B + 5; i++) {
		want.push_back((unsigned char)(i & 0xFF));
	}
	want[3] = 0xEE;
	EXPECT_EQ(TempDir::read(dir / "w"), want);
}
