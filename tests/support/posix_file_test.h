#ifndef TESTS_SUPPORT_POSIX_FILE_TEST_H
#define TESTS_SUPPORT_POSIX_FILE_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "support/temp_dir.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "types/dvector.h"

typedef std::vector<unsigned char> Bytes;

inline Bytes bytes_of(const DVector<Uint8> &p_array) {
	Bytes b;
	for (int i = 0; i < p_array.size(); i++) {
		b.push_back(p_array.get(i));
	}
	return b;
}

// The POSIX file driver installed for one test, a fresh directory, and one
// file accessor from the driver; the previous hooks come back afterwards.
class PosixFileTest : public ::testing::Test {
	FileAccess *(*saved_factory)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	FileAccess *fa = nullptr;

	void SetUp() override {
		saved_factory = FileAccess::create_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		fa = FileAccess::create();
		ASSERT_NE(fa, nullptr);
	}
	void TearDown() override {
		if (fa) {
			memdelete(fa);
		}
		FileAccess::create_func = saved_factory;
		path_translate_func = saved_translate;
	}

	String path(const std::string &p_name) const { return String((dir / p_name).c_str()); }
};

#endif
