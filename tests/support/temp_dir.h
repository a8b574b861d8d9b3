/*
 * Gives a test a private directory for the lifetime of one object, with helpers that write and
 * read whole binary files.
 */
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh directory made with mkdtemp, removed with its content afterwards.
class TempDir {
	std::string path;

public:
	TempDir() {
		std::string tmpl = (std::filesystem::temp_directory_path() / "quillmere-XXXXXX").string();
		std::vector<char> buf(tmpl.begin(), tmpl.end());
		// mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy of the
		// template.
		buf.push_back(0);
		char *made = mkdtemp(buf.data());
		EXPECT_NE(made, nullptr);
		// Canonical, so paths compare equal to what the engine resolves.
		path = made ? std::filesystem::canonical(made).string() : "";
	}
	~TempDir() {
		std::error_code ec;
		// Owner rights are added back first, since a test may have taken them from the directory
		// and so blocked its removal. Errors go to ec because a destructor must not throw.
		std::filesystem::permissions(path, std::filesystem::perms::owner_all,
				std::filesystem::perm_options::add, ec);
		std::filesystem::remove_all(path, ec);
	}
	// A copy would delete the directory while the other object still uses it.
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	const std::string &str() const { return path; }
	std::string operator/(const std::string &p_name) const { return path + "/" + p_name; }

	static void write(const std::string &p_file, const std::vector<unsigned char> &p_bytes) {
		std::ofstream out(p_file, std::ios::binary);
		out.write((const char *)p_bytes.data(), (std::streamsize)p_bytes.size());
	}
	static std::vector<unsigned char> read(const std::string &p_file) {
		std::ifstream in(p_file, std::ios::binary);
		return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}
};

#endif
