/*
 * Checks that load_db() chooses an object store by the settings and installs it: "sqlite" opens a
 * database file, "local" uses a directory, and another value leaves the current store in place.
 * The settings point at a temporary directory, so relative names resolve there. The first two
 * cases then save an object through the registry, look at the disk directly and load the object
 * back.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "support/temp_dir.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "fileio/iapi_db_sql.h"
#include "os/dir_access.h"
#include "os/path_translate.h"
#include "persist_test_support.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace persist_test;

namespace {

// The stores that load_db makes are never destroyed by the program; the
// SQL store's client stays out of reach of the tests, so its allocation is
// not counted as a leak.
struct ProgramLifetime {
#if defined(__SANITIZE_ADDRESS__)
	// Exempts allocations made while it is alive, so its scope is kept as small as the call that
	// needs it.
	__lsan::ScopedDisabler disabler;
#endif
};

// Joins columns with a space and ends each row with a semicolon, so two rows of two columns read
// "1 a;2 b;". A query that cannot be prepared gives an empty string, the same as one without rows.
std::string sql_rows(const std::string &p_file, const char *p_query) {
	sqlite3 *db = nullptr;
	std::string out;
	if (sqlite3_open(p_file.c_str(), &db) != SQLITE_OK) {
		// SQLite usually returns a handle even when opening fails, and it has to be closed all the
		// same.
		sqlite3_close(db);
		return "cannot open";
	}
	sqlite3_stmt *st = nullptr;
	if (sqlite3_prepare_v2(db, p_query, -1, &st, nullptr) == SQLITE_OK) {
		while (sqlite3_step(st) == SQLITE_ROW) {
			for (int c = 0; c < sqlite3_column_count(st); c++) {
				const unsigned char *t = sqlite3_column_text(st, c);
				out += (c ? " " : "") + std::string(t ? (const char *)t : "NULL");
			}
			out += ";";
		}
	}
	// Must precede the close, which refuses while a statement is open. A null statement from a
	// failed prepare is accepted.
	sqlite3_finalize(st);
	sqlite3_close(db);
	return out;
}

bool sql_exec(const std::string &p_file, const char *p_sql) {
	sqlite3 *db = nullptr;
	bool ok = sqlite3_open(p_file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, p_sql, nullptr, nullptr, nullptr) == SQLITE_OK;
	sqlite3_close(db);
	return ok;
}

} // namespace

// The registry as start-up leaves it before load_db: no database yet, the
// settings store with its defaults, the POSIX file drivers, IAPIData
// registered.
class LoadDbTest : public PersistTest {
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	std::unique_ptr<GlobalVars> settings;

	void SetUp() override {
		PersistTest::SetUp();
		// The file hooks are shared by the whole program, so they are saved before the drivers
		// replace them and put back in TearDown.
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		saved_translate = path_translate_func;
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		persist->set_db(nullptr);
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo("IAPIData"), "");
		settings.reset(new GlobalVars);
		settings->set("path/resources", Variant(String(dir.str().c_str())));
	}
	void TearDown() override {
		// Fetched before the registry lets go of it, since load_db() hands out no other pointer.
		// Detaching first keeps the registry from pointing to a freed store.
		IAPI_DB *made = persist->get_db();
		persist->set_db(nullptr);
		if (made) {
			memdelete(made);
		}
		settings.reset();
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
		path_translate_func = saved_translate;
		PersistTest::TearDown();
	}

	static IRef<IAPIData> sample() {
		IRef<IAPIData> d(memnew(IAPIData));
		d->set("a", Variant(1));
		d->set("b", Variant("two"));
		return d;
	}
};

TEST_F(LoadDbTest, SqliteStoreOnTheResourceFile) {
	std::string file = dir / "objects.db";
	ASSERT_TRUE(sql_exec(file,
			"CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);"
			"CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);"));
	// "sqlite" is the default type.
	EXPECT_EQ(text(settings->get("iapi_db_type").get_string()), "sqlite");
	settings->set("sqlite_db_file", Variant("objects.db"));
	{
		ProgramLifetime lifetime;
		persist->load_db();
	}
	IAPI_DB_SQL *store = dynamic_cast<IAPI_DB_SQL *>(persist->get_db());
	ASSERT_NE(store, nullptr);
	EXPECT_EQ(IAPI_DB::get_singleton(), store);

	// Entries a and b survive a save and a load by ID, which makes a new
	// object every time.
	IRef<IAPIData> d = sample();
	ASSERT_EQ(persist->save(d, "/data/one"), OK);
	int id = d->get_ID();
	ASSERT_NE(id, -1);
	// Read through a separate connection, so the row must really have reached the file. For ID 1
	// the text is "1 /data/one IAPIData;".
	EXPECT_EQ(sql_rows(file, "SELECT id, path, type FROM objects"), std::to_string(id) + " /data/one IAPIData;");
	IRef<IAPIData> first = persist->load(id);
	IRef<IAPIData> second = persist->load(String("/data/one"));
	ASSERT_FALSE(first.is_null());
	ASSERT_FALSE(second.is_null());
	EXPECT_NE(first.ptr(), second.ptr());
	EXPECT_EQ(first->get_ID(), id);
	EXPECT_EQ(first->get("a").get_int(), 1);
	EXPECT_EQ(text(first->get("b").get_string()), "two");
}

TEST_F(LoadDbTest, LocalStoreOnTheResourceDirectory) {
	std::filesystem::create_directory(dir / "objects");
	settings->set("iapi_db_type", Variant("local"));
	settings->set("local_db_path", Variant("objects"));
	persist->load_db();
	IAPI_DB_File *store = dynamic_cast<IAPI_DB_File *>(persist->get_db());
	ASSERT_NE(store, nullptr);
	EXPECT_EQ(IAPI_DB::get_singleton(), store);

	IRef<IAPIData> d = sample();
	ASSERT_EQ(persist->save(d, "/kept"), OK);
	int id = d->get_ID();
	// The store keeps the object in a file named by its ID.
	EXPECT_TRUE(std::filesystem::exists(dir / ("objects/" + std::to_string(id))));
	IRef<IAPIData> back = persist->load(id);
	ASSERT_FALSE(back.is_null());
	EXPECT_EQ(back->get("a").get_int(), 1);
	EXPECT_EQ(text(back->get("b").get_string()), "two");
}

TEST_F(LoadDbTest, AnotherTypeChangesNothing) {
	// A stack object that stands for a store already installed.
	MemoryDB other;
	persist->set_db(&other);
	settings->set("iapi_db_type", Variant("postgres"));
	ErrorCapture cap;
	persist->load_db();
	EXPECT_EQ(persist->get_db(), &other);
	EXPECT_EQ(IAPI_DB::get_singleton(), &other);
	EXPECT_EQ(cap.count(), 0u);
	// Needed before TearDown, which deletes whatever store it finds and must not be handed a stack
	// object.
	persist->set_db(nullptr);
}
