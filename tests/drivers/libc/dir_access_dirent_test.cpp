/*
 * Runs the dirent directory driver against a real temporary directory: moving, listing, existence
 * checks, creating, renaming, removing, copying and free space. The fixture swaps the global
 * driver hooks, makes one directory object per test and puts the hooks back afterwards. The object
 * keeps a current directory of its own, apart from the process's, and relative names are resolved
 * against it. change_dir(), make_dir() and list_dir_begin() return a true value on failure, so
 * success reads as EXPECT_FALSE; rename(), remove() and copy() return error codes instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "support/temp_dir.h"

namespace {

std::string process_cwd() {
	char buf[4096];
	return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

// Resolves symbolic links, because the driver reports resolved paths and the temporary directory
// may itself be reached through a link. Gives an empty string when the path cannot be resolved.
std::string real(const std::string &p_path) {
	char buf[PATH_MAX];
	return realpath(p_path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string str(const String &p_s) {
	// The bytes belong to a temporary, which lives just long enough for the returned std::string
	// to copy them.
	return p_s.utf8().get_data();
}

String S(const std::string &p_s) {
	return String(p_s.c_str());
}

// Installs the POSIX file and directory drivers for one test, in a fresh
// directory, and restores the previous hooks afterwards. Every test also
// checks that the process's working directory is left as it was.
class DirAccessDirentTest : public ::testing::Test {
	DirAccess *(*saved_dir)() = nullptr;
	FileAccess *(*saved_file)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;
	std::string cwd_before;

protected:
	TempDir dir;
	std::string root; // the directory's real path
	DirAccess *da = nullptr;

	void SetUp() override {
		// The hooks must be saved before the set_as_default() calls replace them, or TearDown
		// would put the test's drivers back instead of the previous ones.
		saved_dir = DirAccess::instance_func;
		saved_file = FileAccess::create_func;
		saved_translate = path_translate_func;
		DirAccessDirent::set_as_default();
		FileAccessPosix::set_as_default();
		cwd_before = process_cwd();
		root = real(dir.str());
		da = DirAccess::create();
		ASSERT_NE(da, nullptr);
	}
	void TearDown() override {
		// TearDown also runs when the assertion in SetUp fails, and da is null then.
		if (da) {
			memdelete(da);
		}
		// Checked after the object is destroyed, so its destructor is covered too.
		EXPECT_EQ(process_cwd(), cwd_before);
		DirAccess::instance_func = saved_dir;
		FileAccess::create_func = saved_file;
		path_translate_func = saved_translate;
	}

	// Runs one complete listing from the start and maps each name to its directory flag. The map
	// makes comparisons independent of the order in which the file system returns entries, which
	// is unspecified. An empty name marks the end.
	std::map<std::string, bool> list() {
		std::map<std::string, bool> entries;
		EXPECT_FALSE(da->list_dir_begin());
		for (;;) {
			bool is_dir = false;
			String name = da->get_next(&is_dir);
			if (name.empty()) {
				break;
			}
			entries[str(name)] = is_dir;
		}
		return entries;
	}
};

// Global because res_translator() receives nothing but the path. A test sets it before installing
// the translator.
std::string g_res_dir;
String res_translator(const String &p_path) {
	String s = p_path;
	s.replace("res://", S(g_res_dir + "/"));
	return s;
}

} // namespace

// Does not use the fixture, so it has to save and restore the hook itself.
TEST(DirAccessFactory, WithoutDriverReportsAndReturnsNull) {
	DirAccess *(*saved)() = DirAccess::instance_func;
	DirAccess::instance_func = nullptr;
	ErrorCapture cap;
	EXPECT_EQ(DirAccess::create(), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' !instance_func ' failed. returned: 0");
	EXPECT_EQ(cap.reports()[0].file, "os/dir_access.cpp");
	DirAccess::instance_func = saved;
}

TEST_F(DirAccessDirentTest, StartsAtTheAbsoluteWorkingDirectory) {
	EXPECT_NE(dynamic_cast<DirAccessDirent *>(da), nullptr);
	std::string cur = str(da->get_current_dir());
	EXPECT_EQ(cur, process_cwd());
	ASSERT_FALSE(cur.empty());
	EXPECT_EQ(cur[0], '/');
	// Only the root directory may end in a slash; tests append "/sub" to such paths when
	// comparing.
	EXPECT_TRUE(cur == "/" || cur.back() != '/');
	EXPECT_EQ(da->get_drive_count(), 0);
	EXPECT_TRUE(da->get_drive(0).empty());
	EXPECT_TRUE(da->get_drive(-1).empty());
}

TEST_F(DirAccessDirentTest, ChangeDirRelativeToOwnDirectory) {
	mkdir((dir / "sub").c_str(), 0755);
	mkdir((dir / "sub/deeper").c_str(), 0755);
	// Given as the unresolved path but expected back as root, its resolved form.
	EXPECT_FALSE(da->change_dir(S(dir.str())));
	EXPECT_EQ(str(da->get_current_dir()), root);
	EXPECT_FALSE(da->change_dir("sub"));
	EXPECT_EQ(str(da->get_current_dir()), root + "/sub");
	EXPECT_FALSE(da->change_dir("deeper/"));
	EXPECT_EQ(str(da->get_current_dir()), root + "/sub/deeper");
	// Two steps up from sub/deeper lead back to root; the dots are resolved, not appended to the
	// stored path.
	EXPECT_FALSE(da->change_dir(".."));
	EXPECT_FALSE(da->change_dir(".."));
	EXPECT_EQ(str(da->get_current_dir()), root);
	// A missing directory fails and changes nothing.
	EXPECT_TRUE(da->change_dir("missing"));
	EXPECT_TRUE(da->change_dir(S(dir / "missing")));
	EXPECT_EQ(str(da->get_current_dir()), root);
	// A file is not a directory.
	TempDir::write(dir / "file", { 1 });
	EXPECT_TRUE(da->change_dir("file"));
	EXPECT_EQ(str(da->get_current_dir()), root);
}

TEST_F(DirAccessDirentTest, ChangeDirTranslatesVirtualPaths) {
	mkdir((dir / "sub").c_str(), 0755);
	g_res_dir = dir.str();
	path_translate_func = res_translator;
	EXPECT_FALSE(da->change_dir("res://sub"));
	EXPECT_EQ(str(da->get_current_dir()), root + "/sub");
}

TEST_F(DirAccessDirentTest, RelativePathsFailOnceOwnDirectoryIsGone) {
	mkdir((dir / "gone").c_str(), 0755);
	ASSERT_FALSE(da->change_dir(S(dir / "gone")));
	rmdir((dir / "gone").c_str());
	// Not silently taken from the process's working directory instead.
	EXPECT_TRUE(da->change_dir("."));
	// Resolved against the process's directory, this would succeed and leave a stray "x" there.
	EXPECT_TRUE(da->make_dir("x"));
	EXPECT_TRUE(da->list_dir_begin());
	// After a failed begin there is no listing to read, and get_next() must answer with an empty
	// name.
	EXPECT_TRUE(da->get_next().empty());
	// Absolute paths still work.
	EXPECT_FALSE(da->change_dir(S(dir.str())));
	EXPECT_EQ(str(da->get_current_dir()), root);
}

TEST_F(DirAccessDirentTest, ListingGivesEveryEntryThenEmptyForever) {
	TempDir::write(dir / "a.txt", { 1 });
	mkdir((dir / "d").c_str(), 0755);
	ASSERT_FALSE(da->change_dir(S(dir.str())));
	std::map<std::string, bool> expected = { { ".", true }, { "..", true }, { "a.txt", false }, { "d", true } };
	EXPECT_EQ(list(), expected);
	// list() has already read up to the end, so this call goes past it.
	EXPECT_TRUE(da->get_next().empty());
	bool flag = true;
	EXPECT_TRUE(da->get_next(&flag).empty());
	EXPECT_TRUE(flag); // untouched once the listing is over

	// A null pointer gives the names alone.
	ASSERT_FALSE(da->list_dir_begin());
	int count = 0;
	while (!da->get_next(nullptr).empty()) {
		count++;
	}
	EXPECT_EQ(count, 4);

	// An ended listing gives nothing; a new one starts over.
	ASSERT_FALSE(da->list_dir_begin());
	EXPECT_FALSE(da->get_next().empty());
	// Ends the listing with entries still unread; the next get_next() must not continue with them.
	da->list_dir_end();
	EXPECT_TRUE(da->get_next().empty());
	EXPECT_EQ(list().size(), 4u);
}

TEST_F(DirAccessDirentTest, LinksCountAsWhatTheyPointTo) {
	TempDir::write(dir / "a.txt", { 1 });
	mkdir((dir / "d").c_str(), 0755);
	ASSERT_EQ(symlink("d", (dir / "to_dir").c_str()), 0);
	ASSERT_EQ(symlink("a.txt", (dir / "to_file").c_str()), 0);
	// The target does not exist, so the entry is still listed but cannot count as a directory.
	ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
	ASSERT_FALSE(da->change_dir(S(dir.str())));
	std::map<std::string, bool> expected = { { ".", true }, { "..", true }, { "a.txt", false }, { "d", true },
		{ "to_dir", true }, { "to_file", false }, { "dangling", false } };
	EXPECT_EQ(list(), expected);
}

TEST_F(DirAccessDirentTest, ListingDecodesNames) {
	// UTF-8 names become their characters; other bytes one character each.
	TempDir::write(dir / "\xC3\xA9", { 1 });
	// 0xE9 would begin a three-byte UTF-8 sequence, but 'x' cannot continue one, so the name is
	// not valid UTF-8. The file system has to accept such names.
	TempDir::write(dir / "\xE9x", { 1 });
	ASSERT_FALSE(da->change_dir(S(dir.str())));
	ASSERT_FALSE(da->list_dir_begin());
	bool saw_utf8 = false, saw_bytes = false;
	for (String n = da->get_next(); !n.empty(); n = da->get_next()) {
		// The bytes C3 A9 decode to one character: 3 * 64 + 41 = 233.
		if (n.length() == 1 && n[0] == 233) {
			saw_utf8 = true;
		}
		// Here the byte 0xE9 is kept as a signed char: 233 - 256 = -23.
		if (n.length() == 2 && n[0] == -23 && n[1] == 'x') {
			saw_bytes = true;
		}
	}
	EXPECT_TRUE(saw_utf8);
	EXPECT_TRUE(saw_bytes);
}

TEST_F(DirAccessDirentTest, FileExists) {
	TempDir::write(dir / "f", { 1 });
	mkdir((dir / "d").c_str(), 0755);
	EXPECT_TRUE(da->file_exists(S(dir / "f")));
	EXPECT_FALSE(da->file_exists(S(dir / "d")));
	EXPECT_FALSE(da->file_exists(S(dir / "missing")));
	EXPECT_TRUE(da->file_exists("/dev/null")); // a device counts as a file
	g_res_dir = dir.str();
	path_translate_func = res_translator;
	EXPECT_TRUE(da->file_exists("res://f"));
}

// A relative name means the entry in the directory the object was moved to,
// never one in the process's working directory (which may hold a file of the
// same name that must stay untouched).
TEST_F(DirAccessDirentTest, FileExistsRenameRemoveRelativeToOwnDirectory) {
	mkdir((dir / "cwd").c_str(), 0755);
	mkdir((dir / "own").c_str(), 0755);
	TempDir::write(dir / "cwd/f", { 1 });
	TempDir::write(dir / "own/f", { 2 });
	// Restores the working directory in its destructor, so this happens even when an ASSERT leaves
	// the test early. It runs before TearDown, whose check of the working directory would fail
	// otherwise. The saved path is taken at declaration, which must therefore come before the
	// chdir() below.
	struct CwdBack {
		std::string saved = process_cwd();
		~CwdBack() { EXPECT_EQ(chdir(saved.c_str()), 0); }
	} back;
	ASSERT_EQ(chdir((dir / "cwd").c_str()), 0);
	ASSERT_FALSE(da->change_dir(S(dir / "own")));

	EXPECT_TRUE(da->file_exists("f"));
	EXPECT_FALSE(da->file_exists("g"));
	// Both names are relative, so the source and the target must each be resolved against the
	// object's directory.
	EXPECT_EQ(da->rename("f", "g"), OK);
	EXPECT_TRUE(da->file_exists("g"));
	EXPECT_EQ(da->remove("g"), OK);
	EXPECT_FALSE(da->file_exists("g"));
	EXPECT_EQ(da->remove("g"), FAILED);
	ASSERT_FALSE(da->change_dir(".."));
	EXPECT_TRUE(da->file_exists("cwd/f"));
	EXPECT_FALSE(da->file_exists("f"));

	struct stat st;
	// Asks the system directly by full path, independent of how the driver resolves names.
	EXPECT_EQ(stat((dir / "cwd/f").c_str(), &st), 0); // untouched
	EXPECT_NE(stat((dir / "own/g").c_str(), &st), 0);
}

TEST_F(DirAccessDirentTest, MakeDirRelativeToOwnDirectory) {
	ASSERT_FALSE(da->change_dir(S(dir.str())));
	EXPECT_TRUE(da->make_dir("a/b")); // parents are not created
	EXPECT_FALSE(da->make_dir("a"));
	EXPECT_TRUE(da->make_dir("a")); // already there
	EXPECT_FALSE(da->make_dir("a/b"));
	struct stat st;
	ASSERT_EQ(stat((dir / "a/b").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	// umask() can only be read by setting it, so it is set to 0 and put back at once.
	mode_t mask = umask(0);
	umask(mask);
	// The driver asks for mode 0775 and the system takes away the umask bits: with a umask of 022
	// the result is 0755.
	EXPECT_EQ(st.st_mode & 0777, 0775u & ~mask);
}

TEST_F(DirAccessDirentTest, RenameAndRemove) {
	TempDir::write(dir / "f", { 1 });
	mkdir((dir / "empty").c_str(), 0755);
	mkdir((dir / "full").c_str(), 0755);
	TempDir::write(dir / "full/x", { 1 });

	EXPECT_EQ(da->rename(S(dir / "f"), S(dir / "g")), OK);
	EXPECT_FALSE(da->file_exists(S(dir / "f")));
	EXPECT_TRUE(da->file_exists(S(dir / "g")));
	// The source was moved away above, so there is nothing left to rename.
	EXPECT_EQ(da->rename(S(dir / "f"), S(dir / "h")), FAILED);

	EXPECT_EQ(da->remove(S(dir / "missing")), FAILED);
	EXPECT_EQ(da->remove(S(dir / "g")), OK);
	EXPECT_FALSE(da->file_exists(S(dir / "g")));
	// remove() takes empty directories as well as files; one with entries is refused below.
	EXPECT_EQ(da->remove(S(dir / "empty")), OK);
	struct stat st;
	EXPECT_NE(stat((dir / "empty").c_str(), &st), 0);
	EXPECT_EQ(da->remove(S(dir / "full")), FAILED);
}

TEST_F(DirAccessDirentTest, CopyReplacesContent) {
	std::vector<unsigned char> content;
	for (int i = 0; i < 3000; i++) {
		// The cast wraps at 256, so i = 20 gives 260 - 256 = 4. All byte values occur, zero
		// included.
		content.push_back((unsigned char)(i * 13));
	}
	TempDir::write(dir / "src", content);
	// If the old content were not dropped, 2000 of its bytes would remain after the 3000 copied
	// ones.
	TempDir::write(dir / "dst", std::vector<unsigned char>(5000, 9)); // longer than the source
	TempDir::write(dir / "empty", {});
	ErrorCapture cap;
	EXPECT_EQ(da->copy(S(dir / "src"), S(dir / "dst")), OK);
	EXPECT_EQ(TempDir::read(dir / "dst"), content);
	EXPECT_EQ(da->copy(S(dir / "empty"), S(dir / "dst")), OK);
	EXPECT_TRUE(TempDir::read(dir / "dst").empty());
	// Reaching the end of the source, even of an empty one, must not be reported as an error.
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(DirAccessDirentTest, CopyFailures) {
	TempDir::write(dir / "src", { 1, 2 });
	{
		ErrorCapture cap;
		EXPECT_EQ(da->copy(S(dir / "missing"), S(dir / "dst")), ERR_FILE_CANT_OPEN);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' err ' failed. returned: err" });
		EXPECT_EQ(cap.reports()[0].file, "os/dir_access.cpp");
		// A source that cannot be opened must not leave an empty destination behind.
		EXPECT_FALSE(da->file_exists(S(dir / "dst")));
	}
	{
		ErrorCapture cap;
		// The source opens this time; the destination fails because its parent directory does not
		// exist.
		EXPECT_EQ(da->copy(S(dir / "src"), S(dir / "nodir/dst")), ERR_FILE_CANT_OPEN);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' err ' failed. returned: err" });
	}
	{
		FileAccess *(*saved)() = FileAccess::create_func;
		FileAccess::create_func = nullptr;
		ErrorCapture cap;
		EXPECT_EQ(da->copy(S(dir / "src"), S(dir / "dst")), ERR_UNCONFIGURED);
		// Put back before the last check, since the hook is shared by the whole process.
		FileAccess::create_func = saved;
		EXPECT_EQ(cap.last(), "Condition ' !fsrc ' failed. returned: ERR_UNCONFIGURED");
	}
}

TEST_F(DirAccessDirentTest, SpaceLeftIs64Bit) {
	// Checked at compile time, because a positive value alone would say nothing about the width of
	// the type.
	static_assert(std::is_same<decltype(da->get_space_left()), Sint64>::value, "64-bit space");
	ASSERT_FALSE(da->change_dir(S(dir.str())));
	EXPECT_GT(da->get_space_left(), 0);
}
