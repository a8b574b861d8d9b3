#ifndef TESTS_FILEIO_FILEIO_TEST_SUPPORT_H
#define TESTS_FILEIO_FILEIO_TEST_SUPPORT_H

#include "support/temp_dir.h"
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "types/dvector.h"
#include "types/string/ustring.h"

namespace fileio_test {

typedef std::vector<unsigned char> Bytes;

using TempDir = ::TempDir;

inline void write_file(const std::string &p_file, const Bytes &p_bytes) {
	std::ofstream out(p_file, std::ios::binary);
	out.write((const char *)p_bytes.data(), (std::streamsize)p_bytes.size());
}

inline Bytes read_file(const std::string &p_file) {
	std::ifstream in(p_file, std::ios::binary);
	return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string &p_file) {
	return std::filesystem::exists(p_file);
}

// Whether a command-line tool is on the PATH.
inline bool have_tool(const std::string &p_name) {
	std::string cmd = "command -v " + p_name + " >/dev/null 2>&1";
	return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string &p_cmd) {
	int status = std::system(p_cmd.c_str());
	return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Standard output of a shell command.
inline std::string run_output(const std::string &p_cmd) {
	std::string out;
	FILE *p = popen(p_cmd.c_str(), "r");
	if (!p) {
		return out;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
		out.append(buf, n);
	}
	pclose(p);
	return out;
}

#define REQUIRE_TOOL(m_name)                                                   \
	do {                                                                       \
		if (!fileio_test::have_tool(m_name)) {                                 \
			GTEST_SKIP() << m_name << " is not installed (scripts/setup.sh)"; \
		}                                                                      \
	} while (0)

// Reproducible bytes without visible pattern.
inline Bytes noise_bytes(size_t p_count, unsigned p_seed) {
	Bytes b(p_count);
	unsigned x = p_seed * 2654435761u + 12345u;
	for (size_t i = 0; i < p_count; i++) {
		x = x * 1103515245u + 12345u;
		b[i] = (unsigned char)(x >> 16);
	}
	return b;
}

inline String str(const std::string &p_text) {
	return String(p_text.c_str());
}

inline std::string std_str(const String &p_text) {
	return p_text.utf8().get_data();
}

inline DVector<uint8_t> to_dvector(const Bytes &p_bytes) {
	DVector<uint8_t> v;
	EXPECT_EQ(v.resize((int)p_bytes.size()), OK);
	if (!p_bytes.empty()) {
		v.write_lock();
		memcpy(v.write(), p_bytes.data(), p_bytes.size());
		v.write_unlock();
	}
	return v;
}

inline Bytes to_bytes(const DVector<uint8_t> &p_vector) {
	Bytes out((size_t)p_vector.size());
	if (!out.empty()) {
		p_vector.read_lock();
		memcpy(out.data(), p_vector.read(), out.size());
		p_vector.read_unlock();
	}
	return out;
}

// Runs p_body in a child process and expects it to pass. The loader
// registries only ever grow, so tests that register loaders run where their
// registrations cannot reach the other tests. Failed checks in the child are
// printed as they happen; the parent sees them through the exit status.
template <class F>
void in_child(F p_body) {
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if (pid == 0) {
		p_body();
		fflush(stdout);
		fflush(stderr);
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks in the child process failed (see above)";
}

// Tests read and write real files through the POSIX driver.
class FileTest : public ::testing::Test {
protected:
	TempDir dir;

	void SetUp() override { FileAccessPosix::set_as_default(); }
};

} // namespace fileio_test

#endif
