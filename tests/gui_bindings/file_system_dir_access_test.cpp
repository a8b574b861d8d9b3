/*
 * Runs the GUI's FileSystem interface over the dirent directory driver, inside a temporary
 * directory holding one file and one subdirectory. The fixture installs both factories, makes an
 * object through the GUI one and moves it to that directory; the tests then compare its answers
 * with paths built from root. Calls that change or open something return true on failure, while
 * file_exists returns true when the file is there. The last test runs without the fixture and
 * without a driver.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "gui_bindings/file_system_dir_access.h"
#include "os/dir_access.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/temp_dir.h"

namespace {

// Resolves symbolic links, so that a temporary directory reached through a link still compares
// equal to the reported current directory. Gives an empty string if the path can't be resolved.
std::string real(const std::string &p_path) {
	char buf[PATH_MAX];
	return realpath(p_path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

struct FileSystemDirAccessTest : ::testing::Test {
	DirAccess *(*saved_dir)() = nullptr;
	GUI::FileSystem *(*saved_fs)() = nullptr;
	TempDir dir;
	std::string root;
	GUI::FileSystem *fs = nullptr;

	String at(const std::string &p_name) const { return String::utf8((root + "/" + p_name).c_str()); }

	// The directory driver has to be installed before the FileSystem object is made, since its
	// constructor already needs one. The old factories are saved first for TearDown to put back.
	void SetUp() override {
		saved_dir = DirAccess::instance_func;
		saved_fs = GUI::FileSystem::instance_func;
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
		root = real(dir.str());
		TempDir::write(dir / "f.txt", { 'x' });
		ASSERT_EQ(mkdir((dir / "a").c_str(), 0775), 0);
		fs = GUI::FileSystem::instance_func();
		ASSERT_NE(fs, nullptr);
		ASSERT_FALSE(fs->change_dir(String::utf8(root.c_str())));
	}
	void TearDown() override {
		memdelete(fs);
		DirAccess::instance_func = saved_dir;
		GUI::FileSystem::instance_func = saved_fs;
	}
};

TEST_F(FileSystemDirAccessTest, AbsolutePaths) {
	// A directory that can't be entered gives the current one as the answer.
	EXPECT_EQ(str(fs->get_abs_dir_path("missing")), root);
	EXPECT_EQ(str(fs->get_current_dir()), root);
	EXPECT_EQ(str(fs->get_abs_dir_path("a")), root + "/a");
	// The file part need not exist: no b.txt was made in a.
	EXPECT_EQ(str(fs->get_abs_file_path("a/b.txt")), root + "/a/b.txt");
	EXPECT_EQ(str(fs->get_abs_file_path("a/")), root + "/a/");
	EXPECT_EQ(str(fs->get_abs_file_path("b.txt")), root + "/b.txt");
	// Looking up paths inside a must not leave the object there.
	EXPECT_EQ(str(fs->get_current_dir()), root);
}

TEST_F(FileSystemDirAccessTest, ListingEndsWithEmptyNames) {
	ASSERT_FALSE(fs->list_dir_begin());
	int entries = 0;
	bool saw_dir = false;
	// An empty name ends the listing, and asking again still gives an empty name. The directory
	// flag is optional, so the later calls omit it.
	for (String name = fs->get_next(&saw_dir); !name.empty(); name = fs->get_next()) {
		entries++;
	}
	EXPECT_EQ(entries, 4); // ".", "..", "a", "f.txt"
	EXPECT_TRUE(fs->get_next().empty());
	EXPECT_EQ(fs->get_drive_count(), 0);
	EXPECT_TRUE(fs->file_exists(at("f.txt")));
	EXPECT_FALSE(fs->make_dir(at("made")));
	// The directory exists by now, so making it again fails.
	EXPECT_TRUE(fs->make_dir(at("made")));
}

TEST_F(FileSystemDirAccessTest, EachObjectHasItsOwnDirectoryAndRenameRemoveForward) {
	// Made before the change of directory, so a current directory shared between the objects would
	// show up here.
	GUI::FileSystem *other = GUI::FileSystem::instance_func();
	ASSERT_FALSE(fs->change_dir("a"));
	EXPECT_NE(str(other->get_current_dir()), root + "/a");
	memdelete(other);
	EXPECT_FALSE(fs->change_dir(".."));
	EXPECT_FALSE(fs->rename(at("f.txt"), at("g.txt")));
	EXPECT_TRUE(fs->file_exists(at("g.txt")));
	EXPECT_FALSE(fs->file_exists(at("f.txt")));
	EXPECT_TRUE(fs->rename(at("none"), at("x")));
	EXPECT_FALSE(fs->remove(at("g.txt")));
	EXPECT_FALSE(fs->file_exists(at("g.txt")));
	EXPECT_TRUE(fs->remove(at("g.txt")));
}

TEST(FileSystemDirAccessNoDriver, FailsSafely) {
	DirAccess *(*saved)() = DirAccess::instance_func;
	// With no factory the constructor reports the failed condition and the object stays usable:
	// actions return true for failure, names come back empty, and file_exists denies even "/".
	DirAccess::instance_func = nullptr;
	ErrorCapture cap;
	FileSystem_DirAccess fs;
	ASSERT_GE(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !dir_access ' failed.");
	EXPECT_TRUE(fs.list_dir_begin());
	EXPECT_TRUE(fs.get_next().empty());
	EXPECT_TRUE(fs.change_dir("/"));
	EXPECT_TRUE(fs.get_current_dir().empty());
	EXPECT_TRUE(fs.make_dir("x"));
	EXPECT_FALSE(fs.file_exists("/"));
	EXPECT_TRUE(fs.rename("a", "b"));
	EXPECT_TRUE(fs.remove("a"));
	EXPECT_EQ(fs.get_drive_count(), 0);
	DirAccess::instance_func = saved;
}

} // namespace
