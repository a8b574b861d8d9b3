#include <gtest/gtest.h>

#include <vector>

#include "os/file_access.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/error_capture.h"

namespace {

// A file over a byte vector that implements only what the base operations
// build on (get_8 and store_8), so the base's byte order is what is tested.
class VectorFile : public FileAccess {
public:
	std::vector<Uint8> bytes;
	size_t pos = 0;
	int reads = 0;
	int writes = 0;

	Error open(const String &, int) override { return OK; }
	void close() override {}
	bool is_open() const override { return true; }
	void seek(unsigned int p_position) override { pos = p_position; }
	void seek_end(int p_position) override { pos = bytes.size() + p_position; }
	Uint32 get_pos() override { return (Uint32)pos; }
	Uint32 get_len() override { return (Uint32)bytes.size(); }
	bool eof_reached() const override { return pos > bytes.size(); }
	Uint8 get_8() override {
		reads++;
		return pos < bytes.size() ? bytes[pos++] : (pos++, 0);
	}
	Error get_error() const override { return OK; }
	void store_8(Uint8 p_byte) override {
		writes++;
		bytes.push_back(p_byte);
	}
	bool file_exists(const String &) override { return false; }
};

// Clears the file factory for a test and restores it afterwards.
class FactoryCleared {
	FileAccess *(*saved)();

public:
	FactoryCleared() :
			saved(FileAccess::create_func) { FileAccess::create_func = nullptr; }
	~FactoryCleared() { FileAccess::create_func = saved; }
};

// Installs a path translator for a test and restores the previous one.
class TranslatorInstalled {
	PathTranslateFunc saved;

public:
	explicit TranslatorInstalled(PathTranslateFunc p_func) :
			saved(path_translate_func) { path_translate_func = p_func; }
	~TranslatorInstalled() { path_translate_func = saved; }
};

String prefix_translator(const String &p_path) {
	String s = p_path;
	s.replace("res://", "/data/");
	return s;
}

} // namespace

TEST(FileAccess, CreateWithoutDriverReportsAndReturnsNull) {
	FactoryCleared cleared;
	ErrorCapture cap;
	EXPECT_EQ(FileAccess::create(), nullptr);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !create_func ' failed. returned: 0");
	EXPECT_EQ(cap.reports()[0].file, "os/file_access.cpp");
}

TEST(FileAccess, FlagsStartClear) {
	VectorFile f;
	EXPECT_FALSE(f.get_endian_swap());
	EXPECT_FALSE(f.get_encrypt());
	f.set_endian_swap(true);
	f.set_encrypt(true);
	EXPECT_TRUE(f.get_endian_swap());
	EXPECT_TRUE(f.get_encrypt());
}

TEST(FileAccess, ReadsLittleEndianOrSwapped) {
	struct Case {
		bool swap;
		Uint16 v16;
		Uint32 v32;
		Uint64 v64;
	};
	const Case cases[] = {
		{ false, 0x0201, 0x04030201u, 0x0807060504030201ull },
		{ true, 0x0102, 0x01020304u, 0x0102030405060708ull },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.swap ? "swapped" : "plain");
		VectorFile f;
		f.bytes = { 1, 2, 3, 4, 5, 6, 7, 8 };
		f.set_endian_swap(c.swap);
		EXPECT_EQ(f.get_16(), c.v16);
		f.seek(0);
		EXPECT_EQ(f.get_32(), c.v32);
		f.seek(0);
		EXPECT_EQ(f.get_64(), c.v64);
		EXPECT_EQ(f.get_pos(), 8u);
	}
}

TEST(FileAccess, StoresMirrorReads) {
	for (bool swap : { false, true }) {
		SCOPED_TRACE(swap ? "swapped" : "plain");
		VectorFile f;
		f.set_endian_swap(swap);
		f.store_16(0x0102);
		f.store_32(0x01020304u);
		f.store_64(0x0102030405060708ull);
		std::vector<Uint8> expected;
		if (swap) {
			expected = { 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8 };
		} else {
			expected = { 2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1 };
		}
		EXPECT_EQ(f.bytes, expected);
		f.seek(0);
		EXPECT_EQ(f.get_16(), 0x0102);
		EXPECT_EQ(f.get_32(), 0x01020304u);
		EXPECT_EQ(f.get_64(), 0x0102030405060708ull);
	}
}

TEST(FileAccess, BuffersGoByteByByteAndIgnoreNonPositiveLengths) {
	VectorFile f;
	f.bytes = { 9, 8, 7 };
	Uint8 dest[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
	f.get_buffer(dest, 0);
	f.get_buffer(dest, -3);
	EXPECT_EQ(f.get_pos(), 0u);
	EXPECT_EQ(f.reads, 0);
	f.get_buffer(dest, 3);
	EXPECT_EQ(dest[0], 9);
	EXPECT_EQ(dest[2], 7);
	EXPECT_EQ(dest[3], 0xAA);
	EXPECT_EQ(f.reads, 3);

	VectorFile g;
	const Uint8 src[3] = { 1, 2, 3 };
	g.store_buffer(src, 0);
	g.store_buffer(src, -1);
	EXPECT_EQ(g.writes, 0);
	g.store_buffer(src, 3);
	EXPECT_EQ(g.bytes, (std::vector<Uint8>{ 1, 2, 3 }));
}

TEST(FileAccess, UnencryptUsesFifteenEntryTableByPosition) {
	// The table repeats every 15 positions, and XOR undoes itself.
	for (Uint32 p = 0; p < 15; p++) {
		Uint8 key = FileAccess::unencrypt(0, p);
		EXPECT_EQ(FileAccess::unencrypt(0, p + 15), key);
		EXPECT_EQ(FileAccess::unencrypt(0, p + 15 * 1000), key);
		EXPECT_EQ(FileAccess::unencrypt(0x5A, p), (Uint8)(0x5A ^ key));
		EXPECT_EQ(FileAccess::unencrypt(FileAccess::unencrypt(0x33, p), p), 0x33);
	}
}

TEST(FileAccess, FixPathGoesThroughTheInstalledTranslator) {
	VectorFile f;
	{
		TranslatorInstalled none(nullptr);
		EXPECT_TRUE(f.fix_path("res://a/res://b") == "res://a/res://b");
	}
	TranslatorInstalled t(prefix_translator);
	EXPECT_TRUE(f.fix_path("res://a/res://b") == "/data/a//data/b");
	EXPECT_TRUE(f.fix_path("/tmp/x") == "/tmp/x");
}

namespace {

DVector<Uint8> bytes_of(std::initializer_list<int> p_values) {
	DVector<Uint8> v;
	for (int b : p_values) {
		v.push_back((Uint8)b);
	}
	return v;
}

} // namespace

TEST(FileAccessMemory, OpensOnlyArraysForReading) {
	DVector<Uint8> data = bytes_of({ 1, 2, 3 });
	ErrorCapture cap;
	FileAccessMemory f;
	EXPECT_FALSE(f.is_open());
	EXPECT_EQ(f.open("/tmp/anything", FileAccess::READ), ERR_UNAVAILABLE);
	EXPECT_EQ(f.open(data, FileAccess::WRITE), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(f.open(data, FileAccess::READ_WRITE), ERR_FILE_CANT_OPEN);
	EXPECT_FALSE(f.is_open());
	EXPECT_EQ(f.open(data, FileAccess::READ), OK);
	EXPECT_TRUE(f.is_open());
	EXPECT_EQ(f.get_len(), 3u);
	EXPECT_EQ(f.get_pos(), 0u);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(f.file_exists("/"));
}

TEST(FileAccessMemory, ReadsInOrderAndWithEndianSwap) {
	DVector<Uint8> data = bytes_of({ 1, 2, 3, 4, 5, 6, 7, 8 });
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	EXPECT_EQ(f.get_32(), 0x04030201u);
	f.set_endian_swap(true);
	EXPECT_EQ(f.get_32(), 0x05060708u);
	f.seek(0);
	EXPECT_EQ(f.get_64(), 0x0102030405060708ull);
	f.seek(2);
	Uint8 buf[3];
	f.get_buffer(buf, 3);
	EXPECT_EQ(buf[0], 3);
	EXPECT_EQ(buf[2], 5);
	EXPECT_EQ(f.get_pos(), 5u);
	f.get_buffer(buf, 0);
	EXPECT_EQ(f.get_pos(), 5u);
	// The encrypt flag means nothing to a memory file.
	f.set_encrypt(true);
	EXPECT_EQ(f.get_8(), 6);
	EXPECT_FALSE(f.eof_reached());
	EXPECT_EQ(f.get_error(), OK);
}

TEST(FileAccessMemory, ReadsPastTheEndStayInsideTheArray) {
	DVector<Uint8> data = bytes_of({ 9, 8 });
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	f.seek(2);
	EXPECT_EQ(f.get_8(), 0);
	EXPECT_EQ(f.get_pos(), 2u);
	f.seek(1000); // stays in effect
	EXPECT_EQ(f.get_pos(), 1000u);
	EXPECT_EQ(f.get_8(), 0);
	EXPECT_EQ(f.get_32(), 0u);
	EXPECT_EQ(f.get_pos(), 1000u);
	f.seek(1);
	Uint8 buf[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
	f.get_buffer(buf, 4);
	EXPECT_EQ(buf[0], 8);
	EXPECT_EQ(buf[1], 0);
	EXPECT_EQ(buf[3], 0);
	EXPECT_EQ(f.get_pos(), 2u);
	EXPECT_TRUE(f.eof_reached()); // the read came up short
}

// A reader that loops until eof_reached must stop on a memory file as on a
// disk file: the last byte leaves it false, the read after it makes it true,
// and a seek, a reopen or a close clears it.
TEST(FileAccessMemory, EofReachedOnceAReadGoesPastTheEnd) {
	DVector<Uint8> data = bytes_of({ 1, 2, 3 });
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	EXPECT_FALSE(f.eof_reached());
	int count = 0;
	while (true) {
		Uint8 b = f.get_8();
		if (f.eof_reached()) {
			break;
		}
		EXPECT_EQ(b, count + 1);
		ASSERT_LT(++count, 10) << "eof never reached";
	}
	EXPECT_EQ(count, 3);
	f.seek(1);
	EXPECT_FALSE(f.eof_reached());
	Uint8 buf[2];
	f.get_buffer(buf, 2); // exactly the rest
	EXPECT_FALSE(f.eof_reached());
	f.seek_end();
	EXPECT_EQ(f.get_16(), 0u);
	EXPECT_TRUE(f.eof_reached());
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	EXPECT_FALSE(f.eof_reached());
	f.seek(3);
	f.get_8();
	f.close();
	EXPECT_FALSE(f.eof_reached());
}

TEST(FileAccessMemory, SeekEndGoesToTheEndWhateverTheOffset) {
	DVector<Uint8> data;
	EXPECT_EQ(data.resize(10), OK);
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	for (int off : { -4, 0, 7 }) {
		f.seek(3);
		f.seek_end(off);
		EXPECT_EQ(f.get_pos(), 10u) << off;
	}
}

TEST(FileAccessMemory, WritesReportOncePerByte) {
	DVector<Uint8> data = bytes_of({ 1, 2 });
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	ErrorCapture cap;
	f.store_16(0x1234);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Method/Function Failed.", "Method/Function Failed." }));
	EXPECT_EQ(cap.reports()[0].file, "os/file_access.cpp");
	cap.clear();
	f.store_64(1);
	EXPECT_EQ(cap.count(), 8u);
	f.seek(0);
	EXPECT_EQ(f.get_16(), 0x0201);
}

TEST(FileAccessMemory, EmptyArrayOpensWithLengthZero) {
	DVector<Uint8> empty;
	FileAccessMemory f;
	ASSERT_EQ(f.open(empty, FileAccess::READ), OK);
	EXPECT_TRUE(f.is_open());
	EXPECT_EQ(f.get_len(), 0u);
	EXPECT_EQ(f.get_8(), 0);
	EXPECT_EQ(f.get_pos(), 0u);
}

TEST(FileAccessMemory, KeepsArrayLockedWhileOpenAndReleasesOnClose) {
	DVector<Uint8> data = bytes_of({ 1, 2, 3 });
	FileAccessMemory f;
	ASSERT_EQ(f.open(data, FileAccess::READ), OK);
	EXPECT_TRUE(data.is_locked());
	{
		// The owner's element writes are refused while the file reads.
		ErrorCapture cap;
		data.set(0, 7);
		EXPECT_EQ(cap.last(), "Condition ' Memory::is_locked(mem) ' failed.");
	}
	// Reopening on another array first closes the previous one.
	DVector<Uint8> other = bytes_of({ 5 });
	ASSERT_EQ(f.open(other, FileAccess::READ), OK);
	EXPECT_FALSE(data.is_locked());
	EXPECT_EQ(f.get_8(), 5);
	f.close();
	EXPECT_FALSE(f.is_open());
	EXPECT_FALSE(other.is_locked());
	f.close();
	data.set(0, 7);
	EXPECT_EQ(data.get(0), 7);
}

TEST(FileAccessMemory, OutlivesTheCallersArray) {
	FileAccessMemory *f = memnew(FileAccessMemory);
	{
		DVector<Uint8> data = bytes_of({ 4, 5, 6 });
		ASSERT_EQ(f->open(data, FileAccess::READ), OK);
	}
	EXPECT_EQ(f->get_8(), 4);
	EXPECT_EQ(f->get_8(), 5);
	memdelete(f); // closes and releases the shared block
}

TEST(FileAccessMemory, NeverBecomesTheDefaultDriver) {
	FactoryCleared cleared;
	ErrorCapture cap;
	FileAccessMemory::set_as_default();
	EXPECT_EQ(cap.last(), "Method/Function Failed.");
	EXPECT_EQ(FileAccess::create_func, nullptr);
}
