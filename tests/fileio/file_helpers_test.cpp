/*
 * Checks the FileHelpers functions that read or write a whole file in one call, comparing their
 * results with bytes written or read directly through the standard library. Text is not symmetric:
 * writing encodes characters as UTF-8, while reading gives one character per byte. Failures are
 * checked twice, by the returned value and by the captured report, since the string reader has no
 * error code to return.
 */
#include <gtest/gtest.h>

#include "fileio/file_helpers.h"
#include "fileio_test_support.h"
#include "os/file_access.h"
#include "support/error_capture.h"

using namespace fileio_test;

namespace {

class FileHelpersTest : public FileTest {};

TEST_F(FileHelpersTest, ReadsOneCharacterPerByte) {
	// The 0 shows that a NUL does not end the text, and c3 a9, one character in UTF-8, must stay
	// two.
	Bytes bytes = { 'a', 0, 0x7f, 0x80, 0xc3, 0xa9, 0xff, '\n' };
	write_file(dir / "bytes", bytes);
	String text = FileHelpers::read_file_to_string(str(dir / "bytes"));
	ASSERT_EQ(text.length(), (int)bytes.size());
	for (size_t i = 0; i < bytes.size(); i++) {
		EXPECT_EQ(text[(int)i], (String::CharType)bytes[i]) << i;
	}
}

TEST_F(FileHelpersTest, Utf8TextComesBackAsItsBytes) {
	// "aé€" as UTF-8 is 61 c3 a9 e2 82 ac.
	String text;
	// Three characters of one, two and three UTF-8 bytes, so 1 + 2 + 3 = 6 characters come back
	// for the 3 written.
	text += (String::CharType)'a';
	text += (String::CharType)0xe9;
	text += (String::CharType)0x20ac;
	ErrorCapture cap;
	EXPECT_EQ(FileHelpers::write_string_to_file(str(dir / "utf8"), text), OK);
	EXPECT_EQ(read_file(dir / "utf8"), (Bytes{ 0x61, 0xc3, 0xa9, 0xe2, 0x82, 0xac }));

	String back = FileHelpers::read_file_to_string(str(dir / "utf8"));
	// Unsigned, so that 0xc3 compares as 195 and not as a negative number.
	const unsigned char want[] = { 0x61, 0xc3, 0xa9, 0xe2, 0x82, 0xac };
	ASSERT_EQ(back.length(), 6);
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(back[i], (String::CharType)want[i]) << i;
	}
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(FileHelpersTest, LargerThanOneReadBlock) {
	Bytes bytes(10000);
	for (size_t i = 0; i < bytes.size(); i++) {
		// 251 is prime, so the pattern does not line up with blocks of a power of two, and a block
		// dropped or read twice changes the bytes. The last one is 9999 % 251 = 210.
		bytes[i] = (unsigned char)(i % 251);
	}
	write_file(dir / "big", bytes);
	String text = FileHelpers::read_file_to_string(str(dir / "big"));
	ASSERT_EQ(text.length(), 10000);
	EXPECT_EQ(text[9999], (String::CharType)(9999 % 251));

	DVector<Uint8> buffer;
	EXPECT_EQ(FileHelpers::read_file_to_buffer(str(dir / "big"), buffer), OK);
	EXPECT_EQ(to_bytes(buffer), bytes);
}

TEST_F(FileHelpersTest, EmptyFiles) {
	write_file(dir / "empty", {});
	EXPECT_TRUE(FileHelpers::read_file_to_string(str(dir / "empty")).empty());

	// Filled beforehand to show that reading an empty file empties the buffer instead of leaving
	// the old 1, 2, 3.
	DVector<Uint8> buffer = to_dvector({ 1, 2, 3 });
	EXPECT_EQ(FileHelpers::read_file_to_buffer(str(dir / "empty"), buffer), OK);
	EXPECT_EQ(buffer.size(), 0);

	ErrorCapture cap;
	EXPECT_EQ(FileHelpers::write_buffer_to_file(str(dir / "made_empty"), DVector<Uint8>()), OK);
	EXPECT_TRUE(file_exists(dir / "made_empty"));
	EXPECT_TRUE(read_file(dir / "made_empty").empty());
	EXPECT_EQ(FileHelpers::write_string_to_file(str(dir / "empty_text"), String()), OK);
	EXPECT_TRUE(file_exists(dir / "empty_text"));
	EXPECT_TRUE(read_file(dir / "empty_text").empty());
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(FileHelpersTest, BufferRoundTripReplacesTheFile) {
	// Longer than the 5 bytes written next, so a file that was overwritten but not shortened would
	// fail the comparison.
	write_file(dir / "data", Bytes(100, 'x'));
	Bytes bytes = { 0, 1, 2, 250, 255 };
	EXPECT_EQ(FileHelpers::write_buffer_to_file(str(dir / "data"), to_dvector(bytes)), OK);
	EXPECT_EQ(read_file(dir / "data"), bytes);
	DVector<Uint8> back;
	EXPECT_EQ(FileHelpers::read_file_to_buffer(str(dir / "data"), back), OK);
	EXPECT_EQ(to_bytes(back), bytes);
}

TEST_F(FileHelpersTest, FileThatDoesNotOpen) {
	// The parent directories are absent as well, so the writers fail too and cannot simply create
	// the file.
	std::string missing = dir / "no/such/file";
	ErrorCapture cap;
	EXPECT_TRUE(FileHelpers::read_file_to_string(str(missing)).empty());
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: \"\"");
	EXPECT_EQ(cap.reports().back().file, "fileio/file_helpers.cpp");

	DVector<Uint8> buffer;
	// Cleared between calls, so that last() cannot return the report of the call before.
	cap.clear();
	EXPECT_EQ(FileHelpers::read_file_to_buffer(str(missing), buffer), FAILED);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: FAILED");
	cap.clear();
	EXPECT_EQ(FileHelpers::write_buffer_to_file(str(missing), to_dvector({ 1 })), FAILED);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: FAILED");
	cap.clear();
	EXPECT_EQ(FileHelpers::write_string_to_file(str(missing), str("x")), FAILED);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: FAILED");
}

TEST_F(FileHelpersTest, NoFileDriver) {
	// The driver hook is global. Results and reports are gathered into locals while it is null,
	// and the checks wait until it is back in place.
	FileAccess *(*saved)() = FileAccess::create_func;
	FileAccess::create_func = nullptr;
	ErrorCapture cap;
	String text = FileHelpers::read_file_to_string(str(dir / "x"));
	std::string read_report = cap.last();
	DVector<Uint8> buffer;
	Error read_err = FileHelpers::read_file_to_buffer(str(dir / "x"), buffer);
	std::string buffer_report = cap.last();
	Error write_err = FileHelpers::write_buffer_to_file(str(dir / "x"), buffer);
	std::string write_report = cap.last();
	Error text_err = FileHelpers::write_string_to_file(str(dir / "x"), str("x"));
	std::string text_report = cap.last();
	FileAccess::create_func = saved;

	EXPECT_TRUE(text.empty());
	EXPECT_EQ(read_report, "Condition ' !fa ' failed. returned: ret");
	EXPECT_EQ(read_err, FAILED);
	EXPECT_EQ(buffer_report, "Condition ' !fa ' failed. returned: FAILED");
	EXPECT_EQ(write_err, FAILED);
	EXPECT_EQ(write_report, "Condition ' !fa ' failed. returned: FAILED");
	EXPECT_EQ(text_err, FAILED);
	EXPECT_EQ(text_report, "Condition ' !fa ' failed. returned: FAILED");
}

} // namespace
