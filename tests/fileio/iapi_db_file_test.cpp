/*
 * Checks IAPI_DB_File, which keeps one object per file, named by the object's ID and holding its
 * path, type, dependencies, creation parameters and data. Expected and damaged files are built
 * here as plain bytes, then pass through scrambled() on the way to disk and descrambled() on the
 * way back. The fixture owns the store, and open_store() replaces it with one that reads the
 * directory afresh, which separates what is on disk from what a store remembers. Files that must
 * be found by path therefore have to be in place before that call. Failure tests also check that
 * IDs, paths and stored files are unchanged.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "fileio_test_support.h"
#include "iapi_db_test_support.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"

using namespace fileio_test;
using namespace store_test;

namespace {

typedef std::vector<std::string> Lines;

// The bytes a reader with the encrypt flag set sees in a file holding p_raw.
Bytes descrambled(const Bytes &p_raw) {
	// The transformation takes the byte's offset in the file, so p_raw has to start at the file's
	// first byte. A slice from the middle would need its own offset added.
	Bytes out(p_raw.size());
	for (size_t i = 0; i < p_raw.size(); i++) {
		out[i] = FileAccess::unencrypt(p_raw[i], (Uint32)i);
	}
	return out;
}

// The file that such a reader sees as p_plain.
Bytes scrambled(const Bytes &p_plain) {
	// Finds the inverse by trial: at each offset it tries the 256 byte values until one unencrypts
	// to the wanted byte. This relies on unencrypt reaching that byte from some value at that
	// offset; without a match the byte would stay 0.
	Bytes out(p_plain.size());
	for (size_t i = 0; i < p_plain.size(); i++) {
		for (int b = 0; b < 256; b++) {
			if (FileAccess::unencrypt((Uint8)b, (Uint32)i) == p_plain[i]) {
				out[i] = (unsigned char)b;
				break;
			}
		}
	}
	return out;
}

// An object file's plain bytes, with lengths given outright.
Bytes object_file(uint32_t p_path_len, const std::string &p_path_bytes, uint32_t p_type_len, const std::string &p_type_bytes,
		const std::vector<uint32_t> &p_deps, uint32_t p_creation_len, const Bytes &p_creation, const Bytes &p_data) {
	// The path, type and creation lengths are written as given, so a test can make them disagree
	// with the bytes that follow. The dependency count and the data length are taken from the
	// arguments and always match.
	Bytes b;
	put_text(b, "CXID");
	put32(b, p_path_len);
	put_text(b, p_path_bytes);
	put32(b, p_type_len);
	put_text(b, p_type_bytes);
	put32(b, (uint32_t)p_deps.size());
	for (uint32_t d : p_deps) {
		put32(b, d);
	}
	put32(b, p_creation_len);
	b.insert(b.end(), p_creation.begin(), p_creation.end());
	put32(b, (uint32_t)p_data.size());
	b.insert(b.end(), p_data.begin(), p_data.end());
	return b;
}

// sample_item(3, "one")'s two sections as the file store writes them.
Bytes sample_creation_section() {
	// A section is a run of name, type byte and value, closed by an empty name.
	Bytes b;
	put_file_string(b, "size");
	b.push_back(2);
	put32(b, 3);
	put_file_string(b, "");
	return b;
}

Bytes sample_data_section() {
	// Unlike the creation section, this one starts with the type name. The type byte 2 comes
	// before an integer and 4 before a string.
	Bytes b;
	put_file_string(b, "StoreItem");
	put_file_string(b, "size");
	b.push_back(2);
	put32(b, 3);
	put_file_string(b, "name");
	b.push_back(4);
	put_file_string(b, "one");
	put_file_string(b, "local");
	b.push_back(2);
	put32(b, 7);
	put_file_string(b, "");
	return b;
}

Bytes sample_file(const std::string &p_path) {
	// Stored lengths count the closing 0: "/a" has length 3 and "StoreItem" 10. Giving 10 to the
	// std::string constructor takes in the literal's own terminator.
	Bytes creation = sample_creation_section();
	return object_file((uint32_t)p_path.size() + 1, p_path + std::string(1, '\0'), 10, std::string("StoreItem", 10), {}, (uint32_t)creation.size(), creation, sample_data_section());
}

// Puts a fresh directory and a registry under each test. The three hooks it replaces are global to
// the process, so their former values are kept and put back for whatever runs next.
class FileStoreTest : public ::testing::Test {
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	// The directory that open_store() reads. A test may point it elsewhere before that call.
	std::string base;
	IAPI_Persist *persist = nullptr;
	// Owned by the fixture and null until open_store() runs. A pointer taken from an earlier
	// open_store() is dead after the next one.
	IAPI_DB_File *store = nullptr;

	void SetUp() override {
		// The hooks have to be saved before the two set_as_default() calls below replace them.
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		base = dir / "db";
		std::filesystem::create_directory(base);
		persist = memnew(IAPI_Persist);
	}

	void TearDown() override {
		// Tests need not open a store, hence the check. The store is deleted before the registry,
		// the reverse of the order in which they were made.
		if (store) {
			memdelete(store);
		}
		memdelete(persist);
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
		path_translate_func = saved_translate;
	}

	// A store over the directory as it is now.
	IAPI_DB_File *open_store() {
		// The old store goes before the new one is made, so there are not two over one directory
		// at the same time.
		if (store) {
			memdelete(store);
		}
		store = memnew(IAPI_DB_File(str(base)));
		return store;
	}

	std::string at(const std::string &p_name) const { return base + "/" + p_name; }

	// Writes behind the back of an open store: a later read by ID sees the new bytes, but the
	// paths the store knows are not updated.
	void put_object(const std::string &p_name, const Bytes &p_plain) { write_file(at(p_name), scrambled(p_plain)); }

	Lines entries() const {
		Lines names;
		for (const auto &e : std::filesystem::directory_iterator(base)) {
			names.push_back(e.path().filename().string());
		}
		// Directory order is unspecified, so the names are sorted. They sort as text, which puts
		// "10" before "3".
		std::sort(names.begin(), names.end());
		return names;
	}
};

TEST_F(FileStoreTest, SavedFileHasTheLayoutScrambled) {
	open_store();
	ItemRef item = sample_item(3, "one");
	item->own_dependencies = true;
	// Both IDs must appear in the file in this order, after the type and before the creation
	// section.
	item->dependencies = { 3, 9 };
	ErrorCapture cap;
	ASSERT_EQ(store->save(item, "/a"), OK);
	EXPECT_EQ(cap.count(), 0u);
	// The first object in an empty directory gets ID 0, which is why its file is read as "0"
	// below.
	EXPECT_EQ(item->get_ID(), 0);

	Bytes creation = sample_creation_section();
	Bytes expected = object_file(3, std::string("/a", 3), 10, std::string("StoreItem", 10), { 3, 9 }, (uint32_t)creation.size(), creation, sample_data_section());
	Bytes raw = read_file(at("0"));
	EXPECT_EQ(descrambled(raw), expected);
	// Nothing of it is readable as written.
	EXPECT_NE(Bytes(raw.begin(), raw.begin() + 4), Bytes({ 'C', 'X', 'I', 'D' }));
}

TEST_F(FileStoreTest, SavedObjectLoadsBack) {
	open_store();
	ItemRef item = sample_item(3, "one");
	ASSERT_EQ(store->save(item, "/levels/one"), OK);
	const int id = item->get_ID();

	// Round 0 asks the store that did the saving and could answer from memory, while round 1 has
	// just the files to go by.
	for (int round = 0; round < 2; round++) {
		// The second round reads the directory afresh.
		if (round == 1) {
			open_store();
		}
		ErrorCapture cap;
		EXPECT_EQ(store->get_ID("/levels/one"), id);
		EXPECT_EQ(std_str(store->get_path(id)), "/levels/one");
		String type;
		ASSERT_EQ(store->get_type(id, type), OK);
		EXPECT_EQ(std_str(type), "StoreItem");
		Table<String, Variant> params;
		// An entry already in the table must survive: "kept" plus "size" from the file makes the 2
		// entries expected.
		params.set("kept", Variant(1));
		ASSERT_EQ(store->get_creation_params(id, params), OK);
		EXPECT_EQ(params.size(), 2);
		EXPECT_EQ(params["size"].get_int(), 3);

		ItemRef loaded = make_item();
		ASSERT_EQ(store->load(loaded, id), OK);
		EXPECT_EQ(loaded->get_ID(), id);
		Lines paths;
		for (const StoreItem::Prop &p : loaded->props) {
			paths.push_back(std_str(p.path));
		}
		// Serialization's mask: general, database and network, not editing.
		EXPECT_EQ(paths, (Lines{ "size", "name", "local" }));
		EXPECT_EQ(std_str(loaded->get("name").get_string()), "one");
		EXPECT_EQ(loaded->get("local").get_int(), 7);
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST_F(FileStoreTest, FilesMadeOutsideTheStoreLoad) {
	// Placed before the store opens, so construction finds it. The ID 4 comes from the file name
	// and the path from the content.
	put_object("4", sample_file("/outside"));
	open_store();
	EXPECT_EQ(store->get_ID("/outside"), 4);
	ItemRef item = make_item();
	ASSERT_EQ(store->load(item, 4), OK);
	EXPECT_EQ(std_str(item->get("name").get_string()), "one");
}

TEST_F(FileStoreTest, ANewObjectKeepsItsIdSoResavingRewritesItsFile) {
	open_store();
	ItemRef item = sample_item(3, "one");
	ASSERT_EQ(store->save(item, "/x"), OK);
	item->set("name", Variant(String("two")));
	// The first save gave the item ID 0, so this one goes to the same file. A second ID would show
	// up as a file "1" in entries().
	ASSERT_EQ(store->save(item, "/x"), OK);
	EXPECT_EQ(entries(), Lines{ "0" });
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, 0), OK);
	EXPECT_EQ(std_str(loaded->get("name").get_string()), "two");
}

TEST_F(FileStoreTest, PathsWithoutNameAreNamedAfterTheId) {
	open_store();
	ItemRef first = make_item(), second = make_item();
	ASSERT_EQ(store->save(first, "/first"), OK);
	// This is the second object, so its ID is 1 and the path made for it "/object_1".
	ASSERT_EQ(store->save(second, ""), OK);
	EXPECT_EQ(std_str(store->get_path(second->get_ID())), "/object_1");
	EXPECT_EQ(store->get_ID("/object_1"), 1);
	// A stored object keeps the path it has.
	ASSERT_EQ(store->save(first, ""), OK);
	EXPECT_EQ(std_str(store->get_path(first->get_ID())), "/first");
	// A new store still finds the made-up path, so it was written into the file and not just
	// remembered.
	open_store();
	EXPECT_EQ(store->get_ID("/object_1"), 1);
	EXPECT_EQ(store->get_ID("/first"), 0);
}

TEST_F(FileStoreTest, PathsAreComparedExactly) {
	open_store();
	ItemRef a = make_item(), slash_a = make_item();
	// Paths are not normalized: "a" and "/a" are two objects with two IDs, and "a/" matches
	// neither. An unknown path gives -1 and an unknown ID an empty path.
	ASSERT_EQ(store->save(a, "a"), OK);
	ASSERT_EQ(store->save(slash_a, "/a"), OK);
	EXPECT_EQ(store->get_ID("a"), a->get_ID());
	EXPECT_EQ(store->get_ID("/a"), slash_a->get_ID());
	EXPECT_NE(a->get_ID(), slash_a->get_ID());
	EXPECT_EQ(store->get_ID("a/"), -1);
	EXPECT_EQ(std_str(store->get_path(99)), "");
}

TEST_F(FileStoreTest, AnObjectSavedUnderAnotherPathLeavesItsOldOne) {
	open_store();
	ItemRef item = make_item();
	ASSERT_EQ(store->save(item, "/old"), OK);
	// The ID stays the same and only the path changes, so the old path must vanish from memory at
	// once and be absent from the file when a new store reads it.
	ASSERT_EQ(store->save(item, "/new"), OK);
	EXPECT_EQ(store->get_ID("/new"), item->get_ID());
	EXPECT_EQ(store->get_ID("/old"), -1);
	open_store();
	EXPECT_EQ(store->get_ID("/old"), -1);
	EXPECT_EQ(store->get_ID("/new"), item->get_ID());
}

TEST_F(FileStoreTest, NonAsciiPathsComeBackAsTheyWere) {
	// The last two characters are above 255, so a store that kept one byte per character would
	// lose them.
	const String path = String::utf8("/niveaux/été/日本");
	open_store();
	ItemRef item = make_item();
	ASSERT_EQ(store->save(item, path), OK);
	open_store();
	EXPECT_EQ(store->get_ID(path), item->get_ID());
	EXPECT_TRUE(store->get_path(item->get_ID()) == path);
}

TEST_F(FileStoreTest, ConstructionReadsOnlyObjectFiles) {
	put_object("3", sample_file("/three"));
	put_object("10", sample_file("/ten"));
	// Names that are not an ID in its canonical form, and a directory.
	put_object("012", sample_file("/twelve"));
	put_object("12.old", sample_file("/old"));
	put_object("notes", sample_file("/notes"));
	std::filesystem::create_directory(at("5"));
	// Named like object files, but not object files.
	put_object("7", Bytes({ 'N', 'O', 'P', 'E', 1, 0, 0, 0, 0 }));
	Bytes long_path = sample_file("/long");
	// The path length is in bytes 4 to 7, low byte first. Setting the third of them to 1 and the
	// lower two to 0 gives 65536, one more than is accepted.
	long_path[4] = 0;
	long_path[5] = 0;
	long_path[6] = 1; // P = 0x10000
	put_object("8", long_path);
	Bytes unterminated = sample_file("/cut");
	// The path starts at byte 8 and "/cut" has four characters, so byte 12 is its closing 0.
	unterminated[12] = 'x';
	put_object("9", unterminated);

	ErrorCapture cap;
	open_store();
	// The three bad files are met in whatever order the directory lists them, so the reports are
	// sorted before comparing.
	Lines reports = cap.messages();
	std::sort(reports.begin(), reports.end());
	EXPECT_EQ(reports, (Lines{
			"Condition ' String(hdr)!=\"CXID\" ' failed. Continuing..:",
			"Condition ' len==0 || len>0xFFFF ' failed. Continuing..:",
			"Condition ' tmpbuf[len-1]!=0 ' failed. Continuing..:",
	}));
	EXPECT_EQ(store->get_ID("/three"), 3);
	EXPECT_EQ(store->get_ID("/ten"), 10);
	EXPECT_EQ(store->get_ID("/twelve"), -1);
	EXPECT_EQ(store->get_ID("/old"), -1);
	EXPECT_EQ(store->get_ID("/notes"), -1);
	// One past the highest ID, 10. Had "012" or "12.old" been taken for an ID, this would be 13.
	EXPECT_EQ(store->get_new_id(), 11);
}

TEST_F(FileStoreTest, NewIdsFollowTheHighestEntry) {
	struct Case {
		std::vector<std::string> files;
		int next;
	};
	// "-3" is no ID, so counting starts at 0 there. In the last row the file "12" holds three
	// bytes that are no object, yet its name alone pushes the next ID to 13.
	const Case cases[] = {
		{ {}, 0 },
		{ { "3", "10" }, 11 },
		{ { "-3" }, 0 },
		// An entry named like an object file that could not be read is never
		// replaced by a new object.
		{ { "3", "12" }, 13 },
	};
	for (const Case &c : cases) {
		std::filesystem::remove_all(base);
		std::filesystem::create_directory(base);
		for (const std::string &name : c.files) {
			put_object(name, name == "12" ? Bytes({ 'b', 'a', 'd' }) : sample_file("/" + name));
		}
		// Keeps the report about the unreadable "12" out of the test output. It is not checked
		// here.
		ErrorCapture cap;
		open_store();
		ItemRef item = make_item();
		ASSERT_EQ(store->save(item, "/new"), OK);
		EXPECT_EQ(item->get_ID(), c.next) << c.files.size();
	}
}

TEST_F(FileStoreTest, AMissingDirectoryGivesAnEmptyStore) {
	// This directory is not created. Construction reports once and still gives a store that
	// answers lookups, and the save then fails because it has no directory to put a file in.
	base = dir / "absent";
	ErrorCapture cap;
	open_store();
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' err ' failed." });
	EXPECT_EQ(cap.reports()[0].file, "fileio/iapi_db_file.cpp");
	EXPECT_EQ(store->get_ID("/x"), -1);
	cap.clear();
	ItemRef item = make_item();
	EXPECT_EQ(store->save(item, "/x"), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' err ' failed. returned: err" });
	// A failed save must not hand out an ID, or the item would claim a file that does not exist.
	EXPECT_EQ(item->get_ID(), -1);
	EXPECT_EQ(store->get_ID("/x"), -1);
}

TEST_F(FileStoreTest, SetPathAndListingAreUnavailable) {
	open_store();
	ItemRef item = make_item();
	ASSERT_EQ(store->save(item, "/a"), OK);
	ErrorCapture cap;
	EXPECT_EQ(store->set_path(item->get_ID(), "/b"), ERR_UNAVAILABLE);
	List<IAPI_DB::ListingElement> list;
	// One element is there beforehand, to show that the refused listing neither clears the list
	// nor adds to it.
	list.push_back(IAPI_DB::ListingElement());
	EXPECT_EQ(store->get_listing(&list, IAPI_DB::LISTING_PATH, "", false), ERR_UNAVAILABLE);
	EXPECT_EQ(list.size(), 1);
	EXPECT_EQ(cap.messages(), (Lines{ "Method/Function Failed, returning: ERR_UNAVAILABLE", "Method/Function Failed, returning: ERR_UNAVAILABLE" }));
	EXPECT_EQ(store->get_ID("/a"), item->get_ID());
	EXPECT_EQ(store->get_ID("/b"), -1);
}

TEST_F(FileStoreTest, DamagedFilesAreRefusedByTheReaders) {
	// Selects which of the three reading calls a case is put through.
	enum Op {
		TYPE,
		PARAMS,
		LOAD
	};
	Bytes creation = sample_creation_section();
	Bytes data = sample_data_section();
	const uint32_t c_len = (uint32_t)creation.size();
	const std::string path("/p", 3), type("StoreItem", 10);
	Bytes bad_magic = sample_file("/p");
	bad_magic[3] = 'X';
	Bytes bad_variant = creation;
	bad_variant[8] = 0xFE; // the type byte of the value of "size"
	Bytes creation_and_more = creation;
	// Three bytes after the empty name that closes the list. The case counts them in the section's
	// length, so the section is complete but not used up.
	creation_and_more.insert(creation_and_more.end(), 3, 0);
	Bytes cut = sample_file("/p");
	// The data length inside still states the full section, so the reader runs into the end of the
	// file ten bytes early.
	cut.resize(cut.size() - 10);

	struct Case {
		const char *what;
		Bytes file;
		Op op;
		Error result;
		std::string report;
	};
	// The common end of most reports. Rows supply the condition and this closes its quotes.
	const std::string corrupt = " ' failed. returned: ERR_FILE_CORRUPT";
	// Lengths are tried just outside their range: 0 and 65536 for path and type, 65536 for the
	// dependency count, 0 and 2^24 for the creation section. The unterminated type has length 9,
	// so its last byte is "m" where a 0 is required.
	const Case cases[] = {
		{ "magic", bad_magic, TYPE, ERR_FILE_UNRECOGNIZED, "Condition ' String(hdr)!=\"CXID\" ' failed. returned: ERR_FILE_UNRECOGNIZED" },
		{ "magic", bad_magic, LOAD, ERR_FILE_UNRECOGNIZED, "Condition ' String(hdr)!=\"CXID\" ' failed. returned: ERR_FILE_UNRECOGNIZED" },
		{ "P 0", object_file(0, "", 10, type, {}, c_len, creation, data), TYPE, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFF" + corrupt },
		{ "P 65536", object_file(0x10000, path, 10, type, {}, c_len, creation, data), PARAMS, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFF" + corrupt },
		{ "T 0", object_file(3, path, 0, "", {}, c_len, creation, data), LOAD, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFF" + corrupt },
		{ "T 65536", object_file(3, path, 0x10000, type, {}, c_len, creation, data), TYPE, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFF" + corrupt },
		{ "type unterminated", object_file(3, path, 9, "StoreItem", {}, c_len, creation, data), TYPE, ERR_FILE_CORRUPT, "Condition ' tmpbuf[len-1]!=0" + corrupt },
		{ "type cut short", Bytes({ 'C', 'X', 'I', 'D', 3, 0, 0, 0, '/', 'p', 0, 10, 0, 0, 0, 'S', 't' }), TYPE, ERR_FILE_CORRUPT, "Condition ' f->eof_reached()" + corrupt },
		{ "N 65536", object_file(3, path, 10, type, std::vector<uint32_t>(0x10000, 1), c_len, creation, data), LOAD, ERR_FILE_CORRUPT, "Condition ' len>0xFFFF" + corrupt },
		{ "N 65536", object_file(3, path, 10, type, std::vector<uint32_t>(0x10000, 1), c_len, creation, data), PARAMS, ERR_FILE_CORRUPT, "Condition ' len>0xFFFF" + corrupt },
		{ "C 0", object_file(3, path, 10, type, {}, 0, creation, data), LOAD, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFFFF" + corrupt },
		{ "C 2^24", object_file(3, path, 10, type, {}, 0x1000000, creation, data), LOAD, ERR_FILE_CORRUPT, "Condition ' len==0 || len>0xFFFFFF" + corrupt },
		{ "bad value", object_file(3, path, 10, type, {}, c_len, bad_variant, data), PARAMS, ERR_FILE_CORRUPT, "Condition ' err" + corrupt },
		{ "bytes after the list", object_file(3, path, 10, type, {}, c_len + 3, creation_and_more, data), PARAMS, ERR_FILE_CORRUPT, "Condition ' err" + corrupt },
		{ "data cut short", cut, LOAD, ERR_FILE_CORRUPT, "Condition ' err" + corrupt },
	};
	for (const Case &c : cases) {
		put_object("5", c.file);
		ErrorCapture cap;
		open_store();
		// Opening the store reads the file's path and may already report, as with a path length of
		// 0. Clearing leaves only what the call under test says. That call still reaches the file,
		// since it goes by ID.
		cap.clear();
		// A value to recognize afterwards: a failed get_type() must leave its output alone.
		String out_type = "unchanged";
		Table<String, Variant> params;
		ItemRef item = make_item();
		Error err = OK;
		switch (c.op) {
			case TYPE:
				err = store->get_type(5, out_type);
				break;
			case PARAMS:
				err = store->get_creation_params(5, params);
				break;
			case LOAD:
				err = store->load(item, 5);
				break;
		}
		EXPECT_EQ(err, c.result) << c.what;
		EXPECT_EQ(cap.last(), c.report) << c.what;
		EXPECT_EQ(std_str(out_type), "unchanged") << c.what;
		EXPECT_EQ(item->get_ID(), -1) << c.what;
	}

	ErrorCapture cap;
	String out_type;
	EXPECT_EQ(store->get_type(404, out_type), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' err ' failed. returned: err" });
}

namespace {

// The parts of an object file's plain bytes: its head up to the data
// section's length, and that section.
struct FileParts {
	// Stops before the data length, so a test appends its own length and section to it.
	Bytes head;
	Bytes data;
};

uint32_t get32(const Bytes &p_bytes, size_t p_at) {
	// Low byte first. The bytes are widened to unsigned before shifting, so a top byte of 128 or
	// more does not end up in a sign bit. The four bytes from p_at on must exist.
	return (uint32_t)p_bytes[p_at] | (uint32_t)p_bytes[p_at + 1] << 8 | (uint32_t)p_bytes[p_at + 2] << 16 | (uint32_t)p_bytes[p_at + 3] << 24;
}

FileParts parts_of(const Bytes &p_plain) {
	// Starts behind the four-byte tag, and each step skips a length and what it covers. With path
	// "/a", type "StoreItem" and no dependencies, it goes 4, 11, 25, 29 and then past the creation
	// section. Dependencies are counted in IDs of 4 bytes, not in bytes. It trusts the lengths, so
	// it is meant for files the store itself wrote.
	size_t at = 4;
	at += 4 + get32(p_plain, at); // path
	at += 4 + get32(p_plain, at); // type
	at += 4 + 4 * (size_t)get32(p_plain, at); // dependencies
	at += 4 + get32(p_plain, at); // creation section
	FileParts parts;
	parts.head.assign(p_plain.begin(), p_plain.begin() + at);
	parts.data.assign(p_plain.begin() + at + 4, p_plain.end());
	return parts;
}

} // namespace

// A data section cut anywhere (its length saying where the cut is) is
// refused, whatever value it was cut in, and changes nothing.
TEST_F(FileStoreTest, ADataSectionCutShortIsRefusedAndChangesNothing) {
	// Registered for the IAPIData objects that the second case holds as property values.
	persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	open_store();
	IRef<IAPIData> inner(memnew(IAPIData));
	inner->set("a", Variant(1));
	inner->set("b", Variant("two"));
	IRef<IAPIData> named(memnew(IAPIData));
	// An object that has an ID is stored by that ID and not inline, so the two values take the two
	// different forms. No file 999 exists, and the whole file still loads.
	named->set_ID(999);
	ItemRef plain = sample_item(3, "one");
	plain->with("where", Variant(Vector3(1, 2, 3)));
	ItemRef holding = make_item();
	holding->with("inner", Variant(IRef<IAPI>(inner))).with("named", Variant(IRef<IAPI>(named)));

	for (const auto &object : { std::make_pair("plain", plain), std::make_pair("objects inline and by ID", holding) }) {
		ASSERT_EQ(store->save(object.second, "/whole"), OK);
		const std::string name = std::to_string(object.second->get_ID());
		FileParts parts = parts_of(descrambled(read_file(at(name))));
		ASSERT_GT(parts.data.size(), 8u) << object.first;
		// Every cut of the section, and the whole stream with bytes after it
		// in its section: a stray byte, zeros, a second copy.
		std::vector<Bytes> sections;
		// Covers all proper prefixes, from the empty section to one byte short. As the length is
		// written to match, the file itself is complete and the fault has to be noticed while
		// decoding the section.
		for (size_t n = 0; n < parts.data.size(); n++) {
			sections.push_back(Bytes(parts.data.begin(), parts.data.begin() + n));
		}
		for (const Bytes &tail : { Bytes{ 0xFF }, Bytes(3, 0), parts.data }) {
			sections.push_back(parts.data);
			sections.back().insert(sections.back().end(), tail.begin(), tail.end());
		}
		for (const Bytes &section : sections) {
			const size_t n = section.size();
			Bytes file = parts.head;
			put32(file, (uint32_t)n);
			file.insert(file.end(), section.begin(), section.end());
			put_object(name, file);
			const Bytes stored = read_file(at(name));
			ItemRef item = make_item();
			// A property set beforehand: a reader that applied values as it decoded them would
			// change or add to it before noticing the cut.
			item->with("keep", Variant(5));
			ErrorCapture cap;
			EXPECT_EQ(store->load(item, object.second->get_ID()), ERR_FILE_CORRUPT) << object.first << " cut at " << n;
			EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: ERR_FILE_CORRUPT") << object.first << " cut at " << n;
			// True just for the sections with a tail. Their specific report is the last but one,
			// as the general refusal follows it, and the count is asserted first so that the index
			// stays in range.
			if (n > parts.data.size()) {
				// What was wrong with it is said before the refusal.
				ASSERT_GE(cap.count(), 2u) << object.first << " with bytes after it, " << n << " bytes";
				EXPECT_EQ(cap.messages()[cap.count() - 2], "Condition ' left>0 ' failed. returned: ERR_FILE_CORRUPT") << object.first << " with bytes after it, " << n << " bytes";
			}
			EXPECT_EQ(item->get_ID(), -1) << object.first << " cut at " << n;
			ASSERT_EQ(item->props.size(), 1u) << object.first << " cut at " << n;
			EXPECT_EQ(item->get("keep").get_int(), 5) << object.first << " cut at " << n;
			EXPECT_EQ(read_file(at(name)), stored) << object.first << " cut at " << n;
		}
		// Whole, it loads.
		Bytes file = parts.head;
		// The same pieces with the true length load, which shows that the refusals came from the
		// changed sections and not from the way the test rebuilds the file.
		put32(file, (uint32_t)parts.data.size());
		file.insert(file.end(), parts.data.begin(), parts.data.end());
		put_object(name, file);
		ItemRef item = make_item();
		ErrorCapture quiet;
		EXPECT_EQ(store->load(item, object.second->get_ID()), OK) << object.first;
		EXPECT_FALSE(item->props.empty()) << object.first;
	}
}

TEST_F(FileStoreTest, AFailedSaveLeavesTheStoredFileAsItWas) {
	open_store();
	ItemRef item = sample_item(3, "one");
	ASSERT_EQ(store->save(item, "/kept"), OK);
	const Bytes before = read_file(at("0"));

	item->set("name", Variant(String("lost")));
	// Makes the item fail while it is being written out. The save also asks for a new path, so the
	// test sees whether the file or the path changed before the failure was known.
	item->stream_error = ERR_INVALID_DATA;
	ErrorCapture cap;
	EXPECT_EQ(store->save(item, "/moved"), ERR_INVALID_DATA);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' err != OK ' failed. returned: err" });
	EXPECT_EQ(read_file(at("0")), before);
	EXPECT_EQ(store->get_ID("/kept"), 0);
	EXPECT_EQ(store->get_ID("/moved"), -1);

	// An item that was not stored before must come out of the failure without an ID and without a
	// file.
	ItemRef fresh = make_item();
	fresh->stream_error = ERR_INVALID_DATA;
	EXPECT_EQ(store->save(fresh, "/fresh"), ERR_INVALID_DATA);
	EXPECT_EQ(fresh->get_ID(), -1);
	EXPECT_EQ(entries(), Lines{ "0" });
}

// A write that stops short (at a file size limit here: the file layer does
// not report it) or a file that cannot be made fails the save and leaves
// the stored file, and what the store knows of it, as they were; nothing of
// the attempt stays in the directory. Once the way is clear the same save
// goes through.
TEST_F(FileStoreTest, AWriteThatCannotCompleteLeavesTheStoredFile) {
	open_store();
	ItemRef item = sample_item(3, "one");
	ASSERT_EQ(store->save(item, "/kept"), OK);
	const Bytes before = read_file(at("0"));
	// Makes the new file longer than the 4096 bytes allowed in the first case.
	const std::string long_name(8000, 'x');
	item->set("name", Variant(String(long_name.c_str())));

	rlimit saved_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
	void (*saved_handler)(int) = SIG_DFL;
	// spoil() puts an obstacle in the way just before the save and restore() removes it right
	// after.
	struct Case {
		const char *what;
		std::function<void()> spoil;
		std::function<void()> restore;
		Error result;
		Lines reports;
	};
	const Case cases[] = {
		{ "cut short",
				[&]() {
					// Going over the limit raises SIGXFSZ, which by default ends the process.
					// Ignored, it lets the write fail instead, which is what the store has to
					// notice.
					saved_handler = signal(SIGXFSZ, SIG_IGN);
					rlimit small = saved_limit;
					// Lowers the soft limit alone. The hard limit stays, so the old value can be
					// set again without privileges.
					small.rlim_cur = 4096;
					setrlimit(RLIMIT_FSIZE, &small);
				},
				[&]() {
					setrlimit(RLIMIT_FSIZE, &saved_limit);
					signal(SIGXFSZ, saved_handler);
				},
				ERR_FILE_CANT_WRITE, { "Condition ' !same ' failed. returned: ERR_FILE_CANT_WRITE" } },
		{ "no file to write", [&]() { std::filesystem::create_directory(at("0.new")); },
				[&]() { std::filesystem::remove(at("0.new")); }, ERR_FILE_CANT_OPEN,
				{ "Condition ' err ' failed. returned: err" } },
	};
	for (const Case &c : cases) {
		c.spoil();
		ErrorCapture cap;
		const Error err = store->save(item, "/moved");
		// Comes before the checks, so that they run without the limit and entries() does not list
		// the directory "0.new" made by the second case.
		c.restore();
		EXPECT_EQ(err, c.result) << c.what;
		EXPECT_EQ(cap.messages(), c.reports) << c.what;
		EXPECT_EQ(read_file(at("0")), before) << c.what;
		EXPECT_EQ(entries(), Lines{ "0" }) << c.what;
		EXPECT_EQ(store->get_ID("/kept"), 0) << c.what;
		EXPECT_EQ(store->get_ID("/moved"), -1) << c.what;
	}

	// Same item and path as in the failed attempts. It succeeds without a new file, so the
	// failures left nothing behind that blocks a retry.
	ASSERT_EQ(store->save(item, "/moved"), OK);
	EXPECT_EQ(entries(), Lines{ "0" });
	open_store();
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, store->get_ID("/moved")), OK);
	EXPECT_EQ(std_str(loaded->get("name").get_string()), long_name);
}

// Replacing the object at a path through the registry: the new object
// rewrites the stored one's file, which a fresh read of the directory finds
// at the path.
TEST_F(FileStoreTest, ReplaceRewritesTheFileAtThePath) {
	open_store();
	persist->set_db(store);
	ItemRef stored = sample_item(3, "one");
	ASSERT_EQ(store->save(stored, "levels/sample"), OK);
	ItemRef fresh = sample_item(4, "two");
	ASSERT_EQ(persist->replace(fresh, "levels/sample"), OK);
	// The new object takes over the ID of the stored one, which is why there is still a single
	// file.
	EXPECT_EQ(fresh->get_ID(), stored->get_ID());
	EXPECT_EQ(entries(), Lines{ "0" });
	// Detaches the registry first, because open_store() deletes the store it points to.
	persist->set_db(nullptr);
	open_store();
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, store->get_ID("levels/sample")), OK);
	EXPECT_EQ(std_str(loaded->get("name").get_string()), "two");
}

TEST_F(FileStoreTest, WhatTheReadersWouldRefuseIsNotWritten) {
	open_store();
	// The longest path the readers take: 65534 bytes and the 0.
	ItemRef longest = make_item();
	// 65534 bytes and the closing 0 make 65535, which is 0xFFFF and just fits. One byte more gives
	// 65536 and is refused below. The store is opened again to show that the reader accepts the
	// same limit.
	ASSERT_EQ(store->save(longest, String(std::string(65534, 'p').c_str())), OK);
	open_store();
	EXPECT_EQ(store->get_ID(String(std::string(65534, 'p').c_str())), longest->get_ID());

	ItemRef too_long = make_item();
	ErrorCapture cap;
	EXPECT_EQ(store->save(too_long, String(std::string(65535, 'p').c_str())), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' path_len>0xFFFF ' failed. returned: ERR_INVALID_PARAMETER" });
	EXPECT_EQ(too_long->get_ID(), -1);

	cap.clear();
	ItemRef many = make_item();
	many->own_dependencies = true;
	// 65536 dependencies, one more than a reader accepts. The refused save must not leave its path
	// behind either.
	many->dependencies.assign(0x10000, 1);
	EXPECT_EQ(store->save(many, "/many"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' dependencies.size()>0xFFFF ' failed. returned: ERR_INVALID_PARAMETER" });
	EXPECT_EQ(store->get_ID("/many"), -1);
}

TEST_F(FileStoreTest, NewObjectsGoPastIdsGivenElsewhere) {
	open_store();
	ItemRef foreign = make_item();
	// An ID the store did not give out. The object is saved under it, and the store's own
	// numbering moves past it, so the next object gets 6 and not 0.
	foreign->set_ID(5);
	ASSERT_EQ(store->save(foreign, "/foreign"), OK);
	EXPECT_EQ(foreign->get_ID(), 5);
	ItemRef fresh = make_item();
	ASSERT_EQ(store->save(fresh, "/fresh"), OK);
	EXPECT_EQ(fresh->get_ID(), 6);
	EXPECT_EQ(entries(), (Lines{ "5", "6" }));
}

TEST_F(FileStoreTest, IdsRunOutWithoutWrapping) {
	// The largest signed 32-bit number, so there is no next ID. The store gets -1 in place of one
	// and fails the save instead of going on with a negative or reused ID.
	put_object("2147483647", sample_file("/last"));
	open_store();
	ItemRef item = make_item();
	ErrorCapture cap;
	EXPECT_EQ(store->save(item, "/next"), FAILED);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' id == -1 ' failed. returned: FAILED" });
	EXPECT_EQ(item->get_ID(), -1);
}

} // namespace
