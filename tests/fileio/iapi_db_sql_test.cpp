/*
 * Checks an object store that keeps each object as one row of an SQLite table, with its
 * dependencies as rows of a second one. A test saves or loads through the store, then compares the
 * outcome with what the sqlite3 command-line tool reads from the same file, with the statements
 * sent, or with the error reports captured. The fixture stacks three objects, client, store and
 * type registry, each built on the one before and destroyed in reverse. Refused operations are
 * checked on both sides: the tables must dump the same text as before, and the object in memory
 * must keep its ID.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fileio/iapi_data.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/serializer_array.h"
#include "fileio/sql_client_sqlite.h"
#include "fileio_test_support.h"
#include "iapi_db_test_support.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"

using namespace fileio_test;
using namespace store_test;

namespace {

// Expected lists with several entries are written as (Lines{ ... }) in parentheses, because the
// preprocessor would otherwise split the macro's argument at the commas inside the braces.
typedef std::vector<std::string> Lines;

// The id of objects is SQLite's own row ID, so a new row gets one more than the highest present.
// The id of dependencies is a plain column naming the object that depends, so it may repeat, and
// those rows have a separate hidden rowid.
const char *const SCHEMA =
		"CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);"
		"CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);";

// The client the store talks through, noting every statement it is given
// and counting the connections it opens.
class RecordingClient : public SQL_Client_SQLite {
public:
	Lines statements;
	// LookupsBetweenBeginAndEndShareOneConnection sets this back to 0 after its own saves, so that
	// it counts from a known point.
	int opens = 0;

	int _open(sqlite3 **r_db) override {
		opens++;
		return SQL_Client_SQLite::_open(r_db);
	}

	explicit RecordingClient(const String &p_path) :
			SQL_Client_SQLite(p_path) {}

	// Runs just before the transaction's end, when set.
	std::function<void()> before_end;

	// The statement is noted before it runs, so one that the database refuses is in the list as
	// well.
	Error query(const String &p_statement) override {
		statements.push_back(std_str(p_statement));
		return SQL_Client_SQLite::query(p_statement);
	}
	// A save's data, too, comes as the statement's text.
	Error query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail) override {
		// Calls the base class and not SQL_Client_SQLite, whose own version binds the bytes beside
		// the statement. The base one spells them as an x'...' literal and passes the full text to
		// query above, which is how a save's INSERT or UPDATE gets into the statements list.
		return SQL_Client::query_blob(p_head, p_bytes, p_len, p_tail);
	}
	// The hook runs while the transaction is still open and its statements have already been
	// executed. That is the moment at which another connection can take a lock that makes just the
	// commit fail.
	Error transaction_end() override {
		if (before_end) {
			before_end();
		}
		return SQL_Client_SQLite::transaction_end();
	}
};

class SQLStoreTest : public ::testing::Test {
protected:
	TempDir dir;
	std::string file;
	RecordingClient *client = nullptr;
	IAPI_DB_SQL *store = nullptr;
	IAPI_Persist *persist = nullptr;

	// If the tool is absent the skip returns before anything is built. The three pointers then
	// stay null, and TearDown, which googletest still runs, has to check each of them.
	void SetUp() override {
		if (!have_tool("sqlite3")) {
			GTEST_SKIP() << "sqlite3 is not installed (scripts/setup.sh)";
		}
		file = dir / "objects.db";
		// The tables are made from outside because the store creates none itself.
		shell(SCHEMA);
		client = memnew(RecordingClient(str(file)));
		store = memnew(IAPI_DB_SQL(client));
		persist = memnew(IAPI_Persist(store));
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	}

	// Reverse order of construction: the registry uses the store and the store uses the client, so
	// each must go before what it points to.
	void TearDown() override {
		if (persist) {
			memdelete(persist);
		}
		if (store) {
			memdelete(store);
		}
		if (client) {
			memdelete(client);
		}
	}

	// Runs SQL through the sqlite3 shell; its standard output.
	std::string shell(const std::string &p_sql) {
		// The SQL goes through a file rather than the command line, so quotes inside it never meet
		// the system shell. The tool is a separate process with its own connection and therefore
		// sees only committed rows; a save left in an open transaction would not show up in its
		// output.
		write_file(dir / "shell.sql", Bytes(p_sql.begin(), p_sql.end()));
		return run_output("sqlite3 -batch '" + file + "' < '" + (dir / "shell.sql") + "'");
	}

	// Everything the two tables hold, for before-and-after comparisons.
	std::string dump() {
		// Blobs are printed as hex because they hold zero bytes that plain output would cut or
		// garble. The rowid is included so that two dependency rows with the same id and
		// depends_id can still be told apart, and so that their order of insertion is part of the
		// comparison.
		return shell("SELECT id, path, type, hex(creation_params), hex(data) FROM objects ORDER BY id;"
					 "SELECT '--';"
					 "SELECT rowid, id, depends_id FROM dependencies ORDER BY rowid;");
	}

	// Saves a new item and gives its ID.
	int save_new(ItemRef p_item, const String &p_path) {
		// EXPECT and not ASSERT, since googletest's fatal assertions return without a value and so
		// cannot be used in a function that returns one. After a failed save the caller gets the
		// ID the item already had, -1 for a new one.
		EXPECT_EQ(store->save(p_item, p_path), OK) << std_str(p_path);
		return p_item->get_ID();
	}
};

// The item of sample_item(3, "one") in the store's two blobs.
Bytes sample_creation_blob() {
	// An entry is its name, one byte that goes with the kind of value, and the value: here 2
	// before the 32-bit number 3, and in the data blob 4 before a string. Unlike the data blob,
	// this one does not start with the type's name.
	Bytes b;
	put_mem_string(b, "size");
	b.push_back(2);
	put32(b, 3);
	put_mem_string(b, "");
	return b;
}

Bytes sample_data_blob() {
	Bytes b;
	put_mem_string(b, "StoreItem");
	put_mem_string(b, "name");
	b.push_back(4);
	put_mem_string(b, "one");
	put_mem_string(b, "");
	return b;
}

// Pins the exact text and order of the SQL, so a change to either shows here first. Transactions
// are begun and ended without going through query, so neither step appears in the lists.
TEST_F(SQLStoreTest, StatementsHaveTheirFixedTexts) {
	ItemRef item = sample_item(3, "one");
	// With own_dependencies set, the item's dependencies list is what gets stored. Without it the
	// IDs are gathered from the objects its properties refer to, as
	// DependenciesComeFromTheReferencedStoredObjects shows.
	item->own_dependencies = true;
	item->dependencies = { 3, 9 };
	const std::string creation = "x'" + hex_of(sample_creation_blob()) + "'";
	const std::string data = "x'" + hex_of(sample_data_blob()) + "'";

	ASSERT_EQ(store->save(item, "levels/one"), OK);
	ASSERT_EQ(item->get_ID(), 1);
	// A new item has no ID to check, so the first statement already asks whether the path is
	// taken. There is no delete from dependencies either, as a row that did not exist has none to
	// clear.
	EXPECT_EQ(client->statements, (Lines{
			"SELECT \"id\" FROM \"objects\" WHERE \"path\"='/levels/one';",
			"INSERT INTO \"objects\" (\"path\",\"type\",\"creation_params\",\"data\") VALUES('/levels/one','StoreItem'," + creation + "," + data + ");",
			"insert into \"dependencies\" (\"id\", \"depends_id\") values('1', '3')",
			"insert into \"dependencies\" (\"id\", \"depends_id\") values('1', '9')",
	}));

	client->statements.clear();
	item->dependencies = { 4 };
	ASSERT_EQ(store->save(item, "levels/one"), OK);
	// The item now carries ID 1, so the save first makes sure that row exists, and then looks up
	// the path, which the item itself holds and may keep. Old dependency rows are deleted before
	// the new ones go in; without the delete, 3 and 9 would remain beside 4.
	EXPECT_EQ(client->statements, (Lines{
			"SELECT \"id\" FROM \"objects\" WHERE \"id\"='1';",
			"SELECT \"id\" FROM \"objects\" WHERE \"path\"='/levels/one';",
			"UPDATE \"objects\" SET \"path\"='/levels/one',\"type\"='StoreItem',\"creation_params\"=" + creation + ",\"data\"=" + data + " WHERE \"id\"='1';",
			"delete from dependencies where \"id\"= '1'",
			"insert into \"dependencies\" (\"id\", \"depends_id\") values('1', '4')",
	}));

	// One call and the single statement it may send. No row has ID 5 and nothing is stored at
	// these paths, so the calls find nothing; their results are ignored because just the SQL
	// matters here.
	struct Case {
		std::function<void()> call;
		std::string statement;
	};
	String type;
	Table<String, Variant> params;
	List<IAPI_DB::ListingElement> listing;
	const std::string listing_head = "SELECT \"id\",\"path\",\"type\" FROM \"objects\" ";
	// In the listing cases, exact chooses between = and LIKE with a trailing %. A listing by type
	// is ordered by type when unfiltered, but by path once a type filter is given.
	const Case cases[] = {
		{ [&] { store->get_path(5); }, "SELECT \"path\" FROM \"objects\" WHERE \"id\"='5';" },
		{ [&] { store->get_type(5, type); }, "SELECT \"type\" FROM \"objects\" WHERE \"id\"='5';" },
		{ [&] { store->get_ID("a/b/"); }, "SELECT \"id\" FROM \"objects\" WHERE \"path\"='/a/b';" },
		{ [&] { store->get_creation_params(5, params); }, "SELECT \"creation_params\" FROM \"objects\" WHERE \"id\"='5';" },
		{ [&] { store->load(make_item(), 5); }, "SELECT \"data\" FROM \"objects\" WHERE \"id\"='5';" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_PATH, "", false); }, listing_head + "ORDER BY \"path\";" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_PATH, "/a", true); }, listing_head + "WHERE \"path\"='/a' ORDER BY \"path\";" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_PATH, "/a", false); }, listing_head + "WHERE \"path\" LIKE '/a%' ORDER BY \"path\";" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_TYPE, "", true); }, listing_head + "ORDER BY \"type\";" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_TYPE, "T", true); }, listing_head + "WHERE \"type\"='T' ORDER BY \"path\";" },
		{ [&] { store->get_listing(&listing, IAPI_DB::LISTING_TYPE, "T", false); }, listing_head + "WHERE \"type\" LIKE 'T%' ORDER BY \"path\";" },
	};
	for (const Case &c : cases) {
		client->statements.clear();
		c.call();
		EXPECT_EQ(client->statements, Lines{ c.statement });
	}

	client->statements.clear();
	EXPECT_EQ(store->set_path(1, "/levels/two"), OK);
	// The order decides which error wins: a path held by another object is found before a missing
	// ID is. The UPDATE runs once both lookups have passed, and it touches the path column alone.
	EXPECT_EQ(client->statements, (Lines{
			"SELECT \"id\" FROM \"objects\" WHERE \"path\"='/levels/two';",
			"SELECT \"id\" FROM \"objects\" WHERE \"id\"='1';",
			"UPDATE \"objects\" SET \"path\"='/levels/two' WHERE \"id\"='1';",
	}));
}

TEST_F(SQLStoreTest, SavedRowsReadBackWithPlainSql) {
	ItemRef item = sample_item(3, "one");
	ASSERT_EQ(store->save(item, "levels/one"), OK);
	// SQLite's hex() prints capital letters, so hex_of has to do the same for this comparison to
	// hold.
	EXPECT_EQ(shell("SELECT id, path, type, hex(creation_params), hex(data) FROM objects;"),
			"1|/levels/one|StoreItem|" + hex_of(sample_creation_blob()) + "|" + hex_of(sample_data_blob()) + "\n");
}

TEST_F(SQLStoreTest, PathsAreNormalisedWhenSaved) {
	struct Case {
		const char *given;
		const char *stored;
	};
	// One trailing slash is dropped before doubled ones are merged: "a//" loses its last slash,
	// becomes "a/", gains the leading one and stays "/a/". Merging first would have given "/a".
	// The five results differ from each other, which matters because a repeated path would be
	// stored with a numbered suffix.
	const Case cases[] = {
		{ "a/b/", "/a/b" },
		{ "  c/d  ", "/c/d" },
		{ "//", "/" },
		{ "a//", "/a/" },
		{ "/e//f///g", "/e/f/g" },
	};
	for (const Case &c : cases) {
		int id = save_new(make_item(), c.given);
		EXPECT_EQ(shell("SELECT path FROM objects WHERE id=" + std::to_string(id) + ";"), std::string(c.stored) + "\n") << c.given;
		// Lookup puts its argument through the same rule as saving, so the raw spelling finds the
		// row.
		EXPECT_EQ(store->get_ID(c.given), id) << c.given;
		EXPECT_EQ(std_str(store->get_path(id)), c.stored);
		// The rule is the store's answer to what a path is.
		EXPECT_EQ(std_str(store->normalise_path(c.given)), c.stored) << c.given;
	}
}

// The three spellings normalise to /levels/one, so the second and third saves collide with the
// first. Numbering starts at 2, the unnumbered path counting as the first.
TEST_F(SQLStoreTest, ATakenPathGetsTheFirstFreeNumberedSuffix) {
	ItemRef first = make_item(), second = make_item(), third = make_item();
	save_new(first, "levels/one");
	save_new(second, "/levels/one/");
	save_new(third, " levels//one");
	EXPECT_EQ(shell("SELECT path FROM objects ORDER BY id;"), "/levels/one\n/levels/one-2\n/levels/one-3\n");

	// A stored object keeps its path: given again, or not given at all.
	ASSERT_EQ(store->save(second, ""), OK);
	ASSERT_EQ(store->save(third, "/levels/one-3"), OK);
	EXPECT_EQ(shell("SELECT path FROM objects ORDER BY id;"), "/levels/one\n/levels/one-2\n/levels/one-3\n");

	// A freed number is taken again.
	shell("DELETE FROM objects WHERE path='/levels/one-2';");
	// The search starts again from 2 on each save and takes the first gap, so with -3 still in use
	// the new object gets -2.
	EXPECT_EQ(std_str(store->get_path(save_new(make_item(), "levels/one"))), "/levels/one-2");
}

TEST_F(SQLStoreTest, NoFreePathAfterTenThousandTriesRefusesTheSave) {
	// Fills /p and then /p-2 to /p-10002, which is 10001 numbered rows, so that no try within the
	// limit of the search finds a free path.
	shell("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<10002) "
		  "INSERT INTO objects (path, type) SELECT '/p-' || i, 'T' FROM n;"
		  "INSERT INTO objects (path, type) VALUES ('/p', 'T');");
	const std::string before = dump();
	ItemRef item = make_item();
	// One connection for the ten thousand lookups.
	client->transaction_begin();
	ErrorCapture cap;
	EXPECT_EQ(store->save(item, "/p"), ERR_BUG);
	client->transaction_end();
	// Two reports for one failure: the search for a path gives up with an empty string, and the
	// save that asked for it turns that into ERR_BUG before any row is written.
	EXPECT_EQ(cap.messages(), (Lines{ "Condition ' retry>10000 ' failed. returned: \"\"", "Condition ' p_path==\"\" ' failed. returned: ERR_BUG" }));
	EXPECT_EQ(item->get_ID(), -1);
	EXPECT_EQ(dump(), before);
}

TEST_F(SQLStoreTest, ObjectsSavedWithoutPathAreNamedAfterTheirId) {
	// This object itself gets ID 1, but its path is the name that the next one, with ID 2, would
	// be given. That default name is then treated as a taken path and becomes /object_2-2, while
	// the object with ID 3 finds its name free.
	save_new(make_item(), "/object_2");
	ItemRef a = make_item(), b = make_item();
	int ida = save_new(a, "");
	// Blanks around a single slash normalise to nothing, so this counts as a save without a path.
	int idb = save_new(b, "  /  ");
	EXPECT_EQ(ida, 2);
	EXPECT_EQ(std_str(store->get_path(ida)), "/object_2-2");
	EXPECT_EQ(std_str(store->get_path(idb)), "/object_3");
	EXPECT_EQ(store->get_ID("/object_3"), idb);
}

// The ID has to be read straight after the object's INSERT, since each later insert replaces the
// connection's last row ID. With 50 dependency rows present, the three added here get row IDs 51
// to 53, so reading too late would give the object 53 and not 1.
TEST_F(SQLStoreTest, NewObjectTakesTheObjectRowIdBeforeItsDependencyRows) {
	// Dependency rows get row IDs of their own, far from the objects' ones.
	shell("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
		  "INSERT INTO dependencies (id, depends_id) SELECT 1000, i FROM n;");
	ItemRef item = make_item();
	item->own_dependencies = true;
	// The repeated 3 is stored twice: dependency rows are not merged.
	item->dependencies = { 3, 3, 9 };
	ASSERT_EQ(store->save(item, "/x"), OK);
	EXPECT_EQ(shell("SELECT id FROM objects WHERE path='/x';"), std::to_string(item->get_ID()) + "\n");
	EXPECT_EQ(item->get_ID(), 1);
	EXPECT_EQ(client->get_last_insert_ID("objects", "ID"), 53);
	EXPECT_EQ(shell("SELECT id, depends_id FROM dependencies WHERE id<>1000 ORDER BY rowid;"), "1|3\n1|3\n1|9\n");
}

TEST_F(SQLStoreTest, ResavingRewritesOnlyThatObjectsDependencyRows) {
	ItemRef a = make_item(), b = make_item();
	a->own_dependencies = b->own_dependencies = true;
	a->dependencies = { 3, 9 };
	b->dependencies = { 5 };
	save_new(a, "/a");
	save_new(b, "/b");
	a->dependencies = { 4 };
	ASSERT_EQ(store->save(a, "/a"), OK);
	EXPECT_EQ(shell("SELECT id, depends_id FROM dependencies ORDER BY id, depends_id;"), "1|4\n2|5\n");
	// An empty list still runs the delete, so the object's last row goes and nothing replaces it.
	// Without that, a dependency once stored could not be removed.
	a->dependencies = {};
	ASSERT_EQ(store->save(a, "/a"), OK);
	EXPECT_EQ(shell("SELECT id, depends_id FROM dependencies ORDER BY id;"), "2|5\n");
}

TEST_F(SQLStoreTest, DependenciesComeFromTheReferencedStoredObjects) {
	ItemRef target = make_item();
	save_new(target, "/target");
	ItemRef unstored = make_item();
	// This object has no ID that a row could name, so the search goes through it to the stored
	// object inside.
	unstored->with("inner", Variant(IObjRef(target)));
	ItemRef holder = make_item();
	// The target has ID 1 and the holder ID 2. Both properties lead to the same target and each
	// yields a row, so 2|1 appears twice; the second is followed although it is marked for editing
	// only.
	holder->with("direct", Variant(IObjRef(target)))
			.with("via", Variant(IObjRef(unstored)), IAPI::USAGE_EDITING);
	ASSERT_EQ(store->save(holder, "/holder"), OK);
	EXPECT_EQ(shell("SELECT id, depends_id FROM dependencies;"), "2|1\n2|1\n");
}

TEST_F(SQLStoreTest, SavingAnIdThisDatabaseDoesNotHoldIsRefused) {
	ItemRef item = make_item();
	// A set ID makes the save look for an existing row. Finding none it stops, rather than
	// inserting under that ID or giving the object a new one.
	item->set_ID(42);
	const std::string before = dump();
	ErrorCapture cap;
	EXPECT_EQ(store->save(item, "/x"), ERR_BUG);
	EXPECT_EQ(cap.messages(), Lines{ "Condition ' sql_client->cursor_is_at_end() ' failed. returned: ERR_BUG" });
	EXPECT_EQ(cap.reports()[0].file, "fileio/iapi_db_sql.cpp");
	EXPECT_EQ(item->get_ID(), 42);
	EXPECT_EQ(dump(), before);
}

// Asking for something absent is a normal answer and reports nothing, as the count at the end
// checks. The calls differ in how they say so: get_type and load return an error, get_ID gives -1,
// get_path an empty string, and get_creation_params succeeds with an empty table.
TEST_F(SQLStoreTest, MissingIdsAndPaths) {
	save_new(make_item(), "/present");
	ErrorCapture cap;
	String type = "unchanged";
	EXPECT_EQ(store->get_type(99, type), ERR_DOES_NOT_EXIST);
	// Pins the number behind the name, so a value added or removed ahead of it in the enumeration
	// shows up here.
	EXPECT_EQ(ERR_DOES_NOT_EXIST, 27);
	EXPECT_EQ(std_str(type), "unchanged");
	ItemRef item = make_item();
	EXPECT_EQ(store->load(item, 99), ERR_DOES_NOT_EXIST);
	EXPECT_EQ(item->get_ID(), -1);
	Table<String, Variant> params;
	// A leftover entry must not survive the call, even when there is no row to read; otherwise a
	// caller that reuses its table would take old parameters for this object's.
	params.set("stale", Variant(1));
	EXPECT_EQ(store->get_creation_params(99, params), OK);
	EXPECT_EQ(params.size(), 0);
	EXPECT_EQ(store->get_ID("/absent"), -1);
	EXPECT_EQ(std_str(store->get_path(99)), "");
	EXPECT_EQ(cap.count(), 0u);
}

// The client reports a failed query first and the store method then reports its own return. For
// get_ID and get_path the returned value is the same as for a missing row, so the reports are what
// tells the two apart.
TEST_F(SQLStoreTest, QueriesOnADatabaseWithoutTablesFail) {
	shell("DROP TABLE objects; DROP TABLE dependencies;");
	const std::string failed = "Condition ' rc!=0 ' failed. returned: ERROR_QUERY_FAILED";
	ErrorCapture cap;
	EXPECT_EQ(store->get_ID("/a"), -1);
	EXPECT_EQ(cap.messages(), (Lines{ failed, "Condition ' err!=OK ' failed. returned: -1" }));
	cap.clear();
	EXPECT_EQ(std_str(store->get_path(1)), "");
	EXPECT_EQ(cap.messages(), (Lines{ failed, "Condition ' err!=OK ' failed. returned: \"\"" }));
	cap.clear();
	String type;
	EXPECT_EQ(store->get_type(1, type), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Lines{ failed, "Condition ' err!=OK ' failed. returned: err" }));
	cap.clear();
	List<IAPI_DB::ListingElement> list;
	// The list starts with one element to show that it is emptied even if the query then fails.
	list.push_back(IAPI_DB::ListingElement());
	EXPECT_EQ(store->get_listing(&list, IAPI_DB::LISTING_PATH, "", false), ERROR_QUERY_FAILED);
	EXPECT_EQ(list.size(), 0);
	cap.clear();
	ItemRef item = make_item();
	EXPECT_EQ(store->save(item, "/a"), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.last(), "Condition ' err!=OK ' failed. returned: err");
	EXPECT_EQ(item->get_ID(), -1);
}

// The program makes no table; a save into a database that lacks one fails
// with SQLite's own report naming it, and keeps nothing.
TEST_F(SQLStoreTest, ASaveWithoutATableNamesTheMissingOne) {
	struct Case {
		const char *drop;
		const char *missing;
	};
	// In the second case the INSERT into objects has already succeeded when the dependency row
	// fails. The row count after the loop shows that it was rolled back, and the item's ID shows
	// that it was not handed out.
	const Case cases[] = {
		{ "DROP TABLE objects; DROP TABLE dependencies;", "no such table: objects" },
		{ "DROP TABLE dependencies;", "no such table: dependencies" },
	};
	for (const Case &c : cases) {
		shell(std::string("DROP TABLE IF EXISTS objects; DROP TABLE IF EXISTS dependencies;") + SCHEMA);
		shell(c.drop);
		ItemRef item = make_item();
		item->own_dependencies = true;
		// At least one dependency is needed: a new object without any sends no statement to the
		// dependencies table, and the second case would then save without trouble.
		item->dependencies = { 3 };
		ErrorCapture cap;
		EXPECT_EQ(store->save(item, "/a"), ERROR_QUERY_FAILED) << c.drop;
		Lines messages = cap.messages();
		EXPECT_NE(std::find(messages.begin(), messages.end(), c.missing), messages.end()) << c.drop;
		EXPECT_EQ(cap.last(), "Condition ' err!=OK ' failed. returned: err") << c.drop;
		EXPECT_EQ(item->get_ID(), -1) << c.drop;
	}
	// Nothing was kept of the refused save.
	EXPECT_EQ(shell("SELECT count(*) FROM objects;"), "0\n");
}

TEST_F(SQLStoreTest, SavedObjectLoadsBackWithItsDatabaseProperties) {
	ItemRef item = sample_item(3, "one");
	DVector<int> numbers;
	numbers.push_back(1);
	numbers.push_back(-2);
	Variant number_array;
	number_array.set_int_array(numbers);
	// The usage is a set of flags, and carrying the database flag is enough for a property to be
	// stored; "ratio" has the general flag as well and still travels.
	item->with("numbers", number_array, IAPI::USAGE_DATABASE)
			.with("ratio", Variant(0.25), IAPI::USAGE_DATABASE | IAPI::USAGE_GENERAL);
	int id = save_new(item, "/item");

	String type;
	ASSERT_EQ(store->get_type(id, type), OK);
	EXPECT_EQ(std_str(type), "StoreItem");
	Table<String, Variant> params;
	ASSERT_EQ(store->get_creation_params(id, params), OK);
	EXPECT_EQ(params.size(), 1);
	EXPECT_EQ(params["size"].get_int(), 3);

	// Starts with no properties, so whatever the item holds after the load came from the stored
	// blob.
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, id), OK);
	EXPECT_EQ(loaded->get_ID(), id);
	// Only the properties for the database travel: not the creation
	// parameter, not the general or the editing ones.
	std::vector<std::string> paths;
	for (const StoreItem::Prop &p : loaded->props) {
		paths.push_back(std_str(p.path));
	}
	EXPECT_EQ(paths, (Lines{ "name", "numbers", "ratio" }));
	EXPECT_EQ(std_str(loaded->get("name").get_string()), "one");
	EXPECT_EQ(loaded->get("numbers").get_int_array().get(1), -2);
	EXPECT_EQ(loaded->get("ratio").get_real(), 0.25);
}

// Rows written by other tools count as the store's own, as long as the path is in normalised form
// and the blobs follow the layout built by the two helpers above.
TEST_F(SQLStoreTest, RowsInsertedWithPlainSqlLoad) {
	shell("INSERT INTO objects (id, path, type, creation_params, data) VALUES (7, '/made/outside', 'StoreItem', X'" +
			hex_of(sample_creation_blob()) + "', X'" + hex_of(sample_data_blob()) + "');"
			"INSERT INTO objects (id, path, type) VALUES (8, '/bare', 'StoreItem');");
	EXPECT_EQ(store->get_ID("made/outside/"), 7);
	String type;
	ASSERT_EQ(store->get_type(7, type), OK);
	EXPECT_EQ(std_str(type), "StoreItem");
	Table<String, Variant> params;
	ASSERT_EQ(store->get_creation_params(7, params), OK);
	EXPECT_EQ(params["size"].get_int(), 3);
	ItemRef item = make_item();
	ASSERT_EQ(store->load(item, 7), OK);
	EXPECT_EQ(item->get_ID(), 7);
	EXPECT_EQ(std_str(item->get("name").get_string()), "one");

	// A row without blobs: no creation parameters, no properties.
	ErrorCapture cap;
	params.set("stale", Variant(1));
	EXPECT_EQ(store->get_creation_params(8, params), OK);
	EXPECT_EQ(params.size(), 0);
	ItemRef bare = make_item();
	// A NULL blob means an object without stored properties and loads as one. It is not treated
	// like a blob that was cut short, which is refused.
	EXPECT_EQ(store->load(bare, 8), OK);
	EXPECT_EQ(bare->get_ID(), 8);
	EXPECT_TRUE(bare->props.empty());
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLStoreTest, ABrokenDataBlobIsAnErrorNotALoad) {
	shell("INSERT INTO objects (id, path, type, data) VALUES (4, '/broken', 'StoreItem', X'0A00000053746F72654974656D00050000006E616D6500FE');");
	ItemRef item = make_item();
	ErrorCapture cap;
	EXPECT_EQ(store->load(item, 4), ERR_FILE_CORRUPT);
	// The ID is assigned after the stream has been read, so a refused load leaves the item looking
	// unsaved, and a later save cannot overwrite row 4 with half an object.
	EXPECT_EQ(item->get_ID(), -1);
	EXPECT_TRUE(item->props.empty());
	EXPECT_EQ(cap.last(), "Condition ' err!=OK ' failed. returned: err");
}

namespace {

// A stored object of the store's test type with one entry, "keep", that no
// stored stream holds: what a refused load must leave as it was.
ItemRef kept_item() {
	ItemRef item = make_item();
	item->with("keep", Variant(5));
	return item;
}

} // namespace

// A blob cut anywhere reads as far as the cut, and what was read would be
// taken as the whole object: the next save would write it back without
// what was cut. Each is refused, and changes nothing.
TEST_F(SQLStoreTest, ABlobCutShortIsRefusedAndChangesNothing) {
	IRef<IAPIData> stored(memnew(IAPIData));
	stored->set("a", Variant(1));
	ASSERT_EQ(store->save(IRef<IAPI>(stored), "/stored"), OK);
	IRef<IAPIData> inner(memnew(IAPIData));
	inner->set("a", Variant(1));
	inner->set("b", Variant("two"));
	IRef<IAPIData> missing(memnew(IAPIData));
	// Given an ID by hand and not saved. The stream that refers to it must still count as whole: a
	// reference that leads nowhere is different from a stream that was cut.
	missing->set_ID(999);
	DVector<String> words;
	words.push_back("x");
	words.push_back("yz");
	Variant word_array;
	word_array.set_string_array(words);

	ItemRef plain = sample_item(3, "one");
	plain->with("numbers", word_array, IAPI::USAGE_DATABASE).with("where", Variant(Vector3(1, 2, 3)), IAPI::USAGE_DATABASE);
	ItemRef holding = make_item();
	holding->with("inner", Variant(IRef<IAPI>(inner)), IAPI::USAGE_DATABASE);
	ItemRef naming = make_item();
	naming->with("stored", Variant(IRef<IAPI>(stored)), IAPI::USAGE_DATABASE).with("missing", Variant(IRef<IAPI>(missing)), IAPI::USAGE_DATABASE);

	struct Cut {
		std::string what;
		int id;
		int length;
		// Bytes after the whole stream rather than a cut of it.
		bool after;
	};
	std::vector<Cut> cuts;
	std::vector<int> whole;
	// What may follow a whole stream: a stray byte, zeros, a second copy.
	auto tails = [](const Bytes &p_stream) {
		// Braces and parentheses differ here: Bytes{ 0xFF } is one byte of that value, while
		// Bytes(3, 0) is three zero bytes.
		return std::vector<Bytes>{ Bytes{ 0xFF }, Bytes(3, 0), p_stream };
	};
	// One transaction around the many inserts below; otherwise SQLite would commit each one
	// separately, which is far slower.
	client->transaction_begin();
	// Starts well above the ID of the object already stored, so the explicit IDs do not clash with
	// it.
	int next_id = 100;
	for (const auto &object : { std::make_pair("plain", plain), std::make_pair("an inline object", holding), std::make_pair("stored objects by ID", naming) }) {
		SerializerArray out;
		ASSERT_EQ(object.second->serialize(&out, IAPI::USAGE_DATABASE), OK);
		Bytes data = to_bytes(out.get_array());
		ASSERT_GT(data.size(), 8u);
		// The whole blob loads; every cut of it (none: a row without data)
		// is refused, and so is the whole blob with anything after it.
		std::vector<Bytes> blobs;
		// The last step, n equal to the size, gives the whole stream. A stream of 40 bytes, for
		// example, makes 39 cuts and one whole blob here, and the tails then add blobs of 41, 43
		// and 80 bytes.
		for (size_t n = 1; n <= data.size(); n++) {
			blobs.push_back(Bytes(data.begin(), data.begin() + n));
		}
		for (const auto &tail : tails(data)) {
			blobs.push_back(data);
			blobs.back().insert(blobs.back().end(), tail.begin(), tail.end());
		}
		for (const Bytes &blob : blobs) {
			int id = next_id++;
			ASSERT_EQ(client->query("INSERT INTO objects (id, path, type, data) VALUES (" + String::num(id) + ", '/cut" + String::num(id) +
									"', 'StoreItem', X'" + String(hex_of(blob).c_str()) + "');"),
					OK);
			// Length alone sorts the rows: equal to the stream means it must load, shorter means
			// cut, longer means bytes after it.
			if (blob.size() == data.size()) {
				whole.push_back(id);
			} else {
				const bool after = blob.size() > data.size();
				cuts.push_back(Cut{ std::string(object.first) + (after ? " with bytes after it" : ""), id, (int)blob.size(), after });
			}
		}
	}
	// The creation parameters cut short, or with bytes after them.
	SerializerArray params_out;
	ASSERT_EQ(plain->serialize_creation_params(&params_out), OK);
	Bytes params = to_bytes(params_out.get_array());
	std::vector<Bytes> params_blobs;
	// Stops one short of the full length, because the whole parameter stream is already read back
	// in other tests.
	for (size_t n = 1; n < params.size(); n++) {
		params_blobs.push_back(Bytes(params.begin(), params.begin() + n));
	}
	for (const auto &tail : tails(params)) {
		params_blobs.push_back(params);
		params_blobs.back().insert(params_blobs.back().end(), tail.begin(), tail.end());
	}
	std::vector<int> cut_params;
	for (const Bytes &blob : params_blobs) {
		int id = next_id++;
		ASSERT_EQ(client->query("INSERT INTO objects (id, path, type, creation_params) VALUES (" + String::num(id) + ", '/params" + String::num(id) +
								"', 'StoreItem', X'" + String(hex_of(blob).c_str()) + "');"),
				OK);
		cut_params.push_back(id);
	}
	ASSERT_EQ(client->transaction_end(), OK);
	// Taken after the commit, since the separate tool cannot see the inserts before it.
	const std::string rows = dump();

	for (int id : whole) {
		ItemRef item = make_item();
		// Keeps reports raised during these loads off the output; what counts is that the load
		// returns OK.
		ErrorCapture quiet;
		EXPECT_EQ(store->load(item, id), OK) << id;
		EXPECT_EQ(item->get_ID(), id);
		EXPECT_FALSE(item->props.empty()) << id;
	}
	for (const Cut &c : cuts) {
		const std::string row = c.what + (c.after ? ", " + std::to_string(c.length) + " bytes" : " cut at " + std::to_string(c.length));
		// The entry "keep" is in none of the blobs. A load that cleared the item, or filled it
		// while reading, before noticing the damage would lose it or add others beside it.
		ItemRef item = kept_item();
		ErrorCapture cap;
		EXPECT_EQ(store->load(item, c.id), ERR_FILE_CORRUPT) << row;
		EXPECT_EQ(item->get_ID(), -1) << row;
		ASSERT_EQ(item->props.size(), 1u) << row;
		EXPECT_EQ(item->get("keep").get_int(), 5) << row;
		EXPECT_EQ(cap.last(), "Condition ' err!=OK ' failed. returned: err") << row;
		if (c.after) {
			// What was wrong with it is said before the refusal.
			ASSERT_GE(cap.count(), 2u) << row;
			// The message before the last comes from the check that no bytes are left once the
			// stream has ended; the last is the load passing the error on.
			EXPECT_EQ(cap.messages()[cap.count() - 2], "Condition ' left>0 ' failed. returned: ERR_FILE_CORRUPT") << row;
		}
	}
	for (int id : cut_params) {
		Table<String, Variant> read;
		read.set("stale", Variant(1));
		ErrorCapture cap;
		EXPECT_EQ(store->get_creation_params(id, read), ERR_FILE_CORRUPT) << id;
		// Unlike a refused load, which leaves the item as it was, refused parameters leave the
		// caller's table empty.
		EXPECT_EQ(read.size(), 0) << id;
	}
	// Nothing was written back.
	EXPECT_EQ(dump(), rows);
}

TEST_F(SQLStoreTest, QuotesInValuesStayInsideTheirLiterals) {
	// Without escaping, the first quote would end the SQL literal and the rest would run as
	// statements. The text has no doubled or trailing slash and no outer blanks, so normalising
	// leaves it as it is and it can be compared directly.
	const char *path = "/it's'); DROP TABLE objects; --";
	ItemRef item = make_item();
	item->persist_name = "Odd'Type";
	item->own_dependencies = true;
	item->dependencies = { 5 };
	int id = save_new(item, path);
	ASSERT_NE(id, -1);
	EXPECT_EQ(std_str(store->get_path(id)), path);
	EXPECT_EQ(store->get_ID(path), id);
	String type;
	ASSERT_EQ(store->get_type(id, type), OK);
	EXPECT_EQ(std_str(type), "Odd'Type");
	EXPECT_EQ(shell("SELECT count(*) FROM objects; SELECT count(*) FROM dependencies;"), "1\n1\n");

	// Resaving goes through the UPDATE with the same values.
	ASSERT_EQ(store->save(item, path), OK);
	EXPECT_EQ(shell("SELECT id, path, type FROM objects;"), std::to_string(id) + "|" + path + "|Odd'Type\n");

	List<IAPI_DB::ListingElement> list;
	EXPECT_EQ(store->get_listing(&list, IAPI_DB::LISTING_PATH, "/it's", false), OK);
	ASSERT_EQ(list.size(), 1);
	EXPECT_EQ(list.begin()->get().id, id);
	// Were this filter to break out of its literal, the condition would be true for each row and
	// the object would be listed. The empty result also shows that the element from the previous
	// listing was cleared.
	EXPECT_EQ(store->get_listing(&list, IAPI_DB::LISTING_TYPE, "x' OR '1'='1", true), OK);
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(store->set_path(id, "/a'b"), OK);
	EXPECT_EQ(std_str(store->get_path(id)), "/a'b");
}

TEST_F(SQLStoreTest, NonAsciiPathsComeBackAsTheyWere) {
	const String path = String::utf8("/niveaux/été/日本");
	int id = save_new(make_item(), path);
	EXPECT_EQ(store->get_ID(path), id);
	EXPECT_TRUE(store->get_path(store->get_ID(path)) == path);
	// Compares the stored bytes themselves, as a round trip through the store alone would also
	// pass if both directions used the same wrong encoding.
	EXPECT_EQ(shell("SELECT hex(path) FROM objects;"), hex_of(Bytes({ '/', 'n', 'i', 'v', 'e', 'a', 'u', 'x', '/', 0xC3, 0xA9, 't', 0xC3, 0xA9, '/', 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC })) + "\n");
	List<IAPI_DB::ListingElement> list;
	ASSERT_EQ(store->get_listing(&list, IAPI_DB::LISTING_PATH, "", false), OK);
	ASSERT_EQ(list.size(), 1);
	EXPECT_TRUE(list.begin()->get().path == path);
}

TEST_F(SQLStoreTest, ListingsFilterAndSort) {
	shell("INSERT INTO objects (id, path, type) VALUES (1, '/levels/one', 'B'), (2, '/Levels/two', 'A'), (3, '/other', 'C'), (4, '/lev_x', 'A');");
	struct Case {
		IAPI_DB::ListingMode mode;
		const char *filter;
		bool exact;
		const char *rows;
	};
	// LIKE ignores the case of ASCII letters, so "/lev" also finds /Levels/two, and a _ in the
	// filter stands for one character of its own, so "/o_her" finds /other. Sorting is by byte
	// value: the capital L comes before l, and _ comes before e, which puts /lev_x ahead of
	// /levels/one.
	const Case cases[] = {
		{ IAPI_DB::LISTING_PATH, "", false, "2 /Levels/two A;4 /lev_x A;1 /levels/one B;3 /other C;" },
		{ IAPI_DB::LISTING_PATH, "/lev", false, "2 /Levels/two A;4 /lev_x A;1 /levels/one B;" },
		{ IAPI_DB::LISTING_PATH, "/o_her", false, "3 /other C;" },
		{ IAPI_DB::LISTING_PATH, "/other", true, "3 /other C;" },
		{ IAPI_DB::LISTING_PATH, "/lev", true, "" },
		{ IAPI_DB::LISTING_TYPE, "", true, "2 /Levels/two A;4 /lev_x A;1 /levels/one B;3 /other C;" },
		{ IAPI_DB::LISTING_TYPE, "A", true, "2 /Levels/two A;4 /lev_x A;" },
		{ IAPI_DB::LISTING_TYPE, "b", false, "1 /levels/one B;" },
	};
	for (const Case &c : cases) {
		List<IAPI_DB::ListingElement> list;
		list.push_back(IAPI_DB::ListingElement());
		ErrorCapture cap;
		EXPECT_EQ(store->get_listing(&list, c.mode, c.filter, c.exact), OK);
		std::string rows;
		// The iterator is a pointer that becomes null after the last element, so an empty list
		// skips the loop at once.
		for (const List<IAPI_DB::ListingElement>::Iterator *e = list.begin(); e; e = e->next()) {
			rows += std::to_string(e->get().id) + " " + std_str(e->get().path) + " " + std_str(e->get().type) + ";";
		}
		EXPECT_EQ(rows, c.rows) << c.mode << " " << c.filter << " " << c.exact;
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST_F(SQLStoreTest, SetPathMovesAnObjectToAFreePathOnly) {
	int a = save_new(make_item(), "/a");
	int b = save_new(make_item(), "/b");
	ErrorCapture cap;
	// Normalises to the path the object already has. The lookup finds a holder, but it is this
	// same object, so it is not a conflict.
	EXPECT_EQ(store->set_path(a, "a/"), OK);
	EXPECT_EQ(store->set_path(a, "/c"), OK);
	EXPECT_EQ(store->get_ID("/c"), a);
	EXPECT_EQ(store->get_ID("/a"), -1);
	EXPECT_EQ(cap.count(), 0u);

	EXPECT_EQ(store->set_path(a, "/b"), ERR_ALREADY_EXISTS);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: ERR_ALREADY_EXISTS");
	EXPECT_EQ(store->get_ID("/b"), b);
	EXPECT_EQ(std_str(store->get_path(a)), "/c");

	EXPECT_EQ(store->set_path(77, "/d"), ERR_DOES_NOT_EXIST);
	EXPECT_EQ(store->get_ID("/d"), -1);
	// Normalises to nothing. A save would choose a name from the ID in that case, but a move has
	// no such fallback and is refused.
	EXPECT_EQ(store->set_path(a, " / "), ERR_INVALID_PARAMETER);
	EXPECT_EQ(std_str(store->get_path(a)), "/c");
}

// A save that fails after some of its statements ran leaves both tables as
// they were, and leaves no transaction open behind it.
TEST_F(SQLStoreTest, AFailedSaveChangesNothing) {
	// Refuses a dependency row for 666 alone, so in the list 4, 666, 5 the first row is already in
	// when the second fails. The rollback therefore has real work to undo.
	shell("CREATE TRIGGER refuse BEFORE INSERT ON dependencies WHEN NEW.depends_id = 666 "
		  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
	ItemRef stored = sample_item(3, "one");
	stored->own_dependencies = true;
	stored->dependencies = { 3, 9 };
	int id = save_new(stored, "/stored");
	const std::string before = dump();

	struct Case {
		const char *what;
		std::function<void(StoreItem &)> spoil;
		Error result;
		Lines reports;
	};
	const Case cases[] = {
		{ "type mismatch", [](StoreItem &p_item) { p_item.persist_name = "Other"; p_item.honest = false; }, ERR_INVALID_PARAMETER,
				{ "Condition ' !p_iapi->is_type( type ) ' failed. returned: ERR_INVALID_PARAMETER" } },
		{ "refused dependency", [](StoreItem &p_item) { p_item.dependencies = { 4, 666, 5 }; }, ERROR_QUERY_FAILED,
				{ "refused", "Condition ' rc!=0 ' failed. returned: ERROR_QUERY_FAILED", "Condition ' err!=OK ' failed. returned: err" } },
		{ "property stream", [](StoreItem &p_item) { p_item.stream_error = ERR_INVALID_DATA; }, ERR_INVALID_DATA,
				{ "Condition ' err!=OK ' failed. returned: err" } },
	};
	for (const Case &c : cases) {
		// Both ways through a save are tried, the UPDATE of an existing row and the INSERT of a
		// new one. In the first, a change of path to /moved must be undone as well.
		for (bool is_new : { false, true }) {
			ItemRef item = sample_item(4, "changed");
			item->own_dependencies = true;
			item->dependencies = { 8 };
			if (!is_new) {
				item->set_ID(id);
			}
			c.spoil(*item.ptr());
			ErrorCapture cap;
			EXPECT_EQ(store->save(item, is_new ? "/new" : "/moved"), c.result) << c.what;
			EXPECT_EQ(cap.messages(), c.reports) << c.what;
			EXPECT_EQ(item->get_ID(), is_new ? -1 : id) << c.what;
			EXPECT_EQ(dump(), before) << c.what << (is_new ? " (new)" : " (stored)");
		}
	}

	// The store still commits what it saves.
	ItemRef next = make_item();
	// Had a failed save left its transaction open, this one would be nested in it and its row
	// would not be visible to the separate tool.
	ASSERT_EQ(store->save(next, "/next"), OK);
	EXPECT_EQ(shell("SELECT path FROM objects ORDER BY id;"), "/stored\n/next\n");
}

// A save whose transaction the database refuses, at its begin (another
// connection holds BEGIN EXCLUSIVE) or at its commit (a reader holds its
// lock), fails with a report, keeps nothing and leaves the object's ID as it
// was; once the lock is gone the same save succeeds.
TEST_F(SQLStoreTest, ASaveInARefusedTransactionChangesNothing) {
	ItemRef stored = sample_item(3, "one");
	stored->own_dependencies = true;
	stored->dependencies = { 3, 9 };
	const int id = save_new(stored, "/stored");
	const std::string before = dump();

	sqlite3 *other = nullptr;
	ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
	sqlite3_stmt *reader = nullptr;
	// Prepared once and stepped later. A select that has been stepped to a row but not reset keeps
	// its read lock on the database.
	ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT id FROM objects", -1, &reader, nullptr), SQLITE_OK);
	struct Case {
		const char *what;
		std::function<void()> hold;
		const char *report;
		bool statements_ran;
	};
	// The exclusive lock stops the save before its first statement. The reader is started from the
	// hook instead, after the statements have run: SQLite lets it read beside a pending writer,
	// but the commit then cannot get the exclusive access it needs.
	const Case cases[] = {
		{ "begin", [&]() { ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK); },
				"The database refused the transaction: nothing was saved", false },
		{ "commit", [&]() { client->before_end = [&]() { sqlite3_step(reader); }; },
				"The database refused to commit the transaction: nothing was saved", true },
	};
	std::vector<ItemRef> items;
	for (const Case &c : cases) {
		// Emptied for each case, so after the loop it holds the stored and the new item of the
		// commit case, the ones whose statements had run and were undone.
		items.clear();
		for (bool is_new : { false, true }) {
			ItemRef item = sample_item(4, "changed");
			item->own_dependencies = true;
			item->dependencies = { 8 };
			if (!is_new) {
				item->set_ID(id);
			}
			c.hold();
			client->statements.clear();
			ErrorCapture cap;
			EXPECT_EQ(store->save(item, is_new ? "/new" : "/moved"), ERROR_QUERY_FAILED) << c.what << is_new;
			EXPECT_EQ(cap.messages(), (Lines{ "database is locked", "Condition ' rc!=0 ' failed.", c.report })) << c.what << is_new;
			// Tells the two failures apart: a refused begin sends no statement, while a refused
			// commit comes after they were sent.
			EXPECT_EQ(client->statements.empty(), !c.statements_ran) << c.what << is_new;
			EXPECT_EQ(item->get_ID(), is_new ? -1 : id) << c.what << is_new;
			items.push_back(item);

			client->before_end = nullptr;
			sqlite3_reset(reader);
			// Autocommit is off only while a transaction is open, which is so in the begin case.
			// The lock must be released before the dump below, as the sqlite3 tool could not read
			// past it.
			if (!sqlite3_get_autocommit(other)) {
				sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
			}
			EXPECT_EQ(dump(), before) << c.what << is_new;
		}
	}
	sqlite3_finalize(reader);
	sqlite3_close(other);

	ErrorCapture cap;
	ASSERT_EQ(store->save(items[0], "/moved"), OK);
	ASSERT_EQ(store->save(items[1], "/new"), OK);
	EXPECT_EQ(cap.count(), 0u);
	// The refused inserts used up no ID: the new row takes the one right after the stored
	// object's.
	EXPECT_EQ(items[1]->get_ID(), id + 1);
	EXPECT_EQ(shell("SELECT id, path FROM objects ORDER BY id;"
					"SELECT id, depends_id FROM dependencies ORDER BY rowid;"),
			std::to_string(id) + "|/moved\n" + std::to_string(id + 1) + "|/new\n" + std::to_string(id) + "|8\n" +
					std::to_string(id + 1) + "|8\n");
}

// Replacing the object at a path rewrites that row in place: one row, with
// the path and the ID that loads and the objects depending on it know, holds
// the new object's data and dependencies (a plain save of the new object
// would have gone to "-2" beside it).
TEST_F(SQLStoreTest, ReplaceRewritesTheRowAtThePath) {
	ItemRef stored = sample_item(3, "one");
	stored->own_dependencies = true;
	stored->dependencies = { 3, 9 };
	const int id = save_new(stored, "/levels/sample");
	ItemRef user = make_item();
	user->own_dependencies = true;
	// Points at the row that is about to be replaced. This link holds only if the row keeps its
	// ID, which the expected "2|1" below checks.
	user->dependencies = { id };
	save_new(user, "/user");

	ItemRef fresh = sample_item(4, "two");
	fresh->own_dependencies = true;
	fresh->dependencies = { 8 };
	ErrorCapture cap;
	ASSERT_EQ(persist->replace(fresh, "levels/sample"), OK);
	EXPECT_EQ(cap.count(), 0u);
	// The new object takes over the ID of the row, so its later saves go to that row too.
	EXPECT_EQ(fresh->get_ID(), id);
	EXPECT_EQ(shell("SELECT id, path FROM objects ORDER BY id;"
					"SELECT id, depends_id FROM dependencies ORDER BY id, depends_id;"),
			"1|/levels/sample\n2|/user\n1|8\n2|1\n");
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, store->get_ID("levels/sample")), OK);
	EXPECT_EQ(std_str(loaded->get("name").get_string()), "two");
	Table<String, Variant> params;
	ASSERT_EQ(store->get_creation_params(id, params), OK);
	EXPECT_EQ(params["size"].get_int(), 4);
}

// A replace whose save fails, before its statements run or after some of
// them did, leaves both tables as they were and the object with its own ID:
// a new object's, or one stored at another path.
TEST_F(SQLStoreTest, AFailedReplaceKeepsTheStoredRow) {
	ItemRef stored = sample_item(3, "one");
	stored->own_dependencies = true;
	stored->dependencies = { 3, 9 };
	const int id = save_new(stored, "/levels/sample");
	ItemRef elsewhere = sample_item(5, "elsewhere");
	const int elsewhere_id = save_new(elsewhere, "/elsewhere");

	struct Case {
		const char *what;
		const char *trigger;
	};
	// The first trigger fails the row's own UPDATE. The second lets the UPDATE through and fails
	// at the dependency row after it, so the changed row has to be rolled back too.
	const Case cases[] = {
		{ "refused row update", "CREATE TRIGGER refuse BEFORE UPDATE ON objects BEGIN SELECT RAISE(ABORT, 'refused'); END;" },
		{ "refused dependency row", "CREATE TRIGGER refuse BEFORE INSERT ON dependencies BEGIN SELECT RAISE(ABORT, 'refused'); END;" },
	};
	for (const Case &c : cases) {
		shell(c.trigger);
		const std::string before = dump();
		for (ItemRef item : { sample_item(4, "two"), elsewhere }) {
			// -1 for the new item and the row's own ID for the one stored at /elsewhere. The
			// replace works under the ID found at the target path, so on failure it has to put
			// this one back.
			const int own = item->get_ID();
			item->own_dependencies = true;
			item->dependencies = { 8 };
			ErrorCapture cap;
			EXPECT_EQ(persist->replace(item, "/levels/sample"), ERROR_QUERY_FAILED) << c.what;
			ASSERT_GT(cap.count(), 0u) << c.what;
			EXPECT_EQ(cap.messages().front(), "refused") << c.what;
			EXPECT_EQ(cap.last(), "Condition ' err!=OK ' failed. returned: err") << c.what;
			// The replace reports last, after the client and the store have reported the same
			// failure from their own files.
			EXPECT_EQ(cap.reports().back().file, "types/iapi/iapi_persist.cpp") << c.what;
			EXPECT_EQ(item->get_ID(), own) << c.what;
			EXPECT_EQ(dump(), before) << c.what;
		}
		// Both triggers share one name, so the first must be dropped before the second can be
		// created.
		shell("DROP TRIGGER refuse;");
	}
	EXPECT_EQ(elsewhere->get_ID(), elsewhere_id);
	EXPECT_EQ(store->get_ID("/levels/sample"), id);
	ItemRef loaded = make_item();
	ASSERT_EQ(store->load(loaded, id), OK);
	EXPECT_EQ(std_str(loaded->get("name").get_string()), "one");
}

// A save opens and ends a transaction of its own, but inside an open one its end commits nothing;
// the outermost call decides. The row is visible to the store at once, yet cancelling the outer
// transaction removes it.
TEST_F(SQLStoreTest, SavesNestInsideACallersTransaction) {
	client->transaction_begin();
	ItemRef a = make_item();
	save_new(a, "/a");
	EXPECT_EQ(store->get_ID("/a"), a->get_ID());
	client->transaction_cancel();
	EXPECT_EQ(shell("SELECT count(*) FROM objects;"), "0\n");

	client->transaction_begin();
	ItemRef b = make_item();
	save_new(b, "/b");
	client->transaction_end();
	EXPECT_EQ(shell("SELECT path FROM objects;"), "/b\n");
}

TEST_F(SQLStoreTest, IAPIDataEntriesSurviveSaveAndLoad) {
	IRef<IAPIData> data(memnew(IAPIData));
	data->set("a", Variant(1));
	data->set("b", Variant(String("two")));
	ASSERT_EQ(store->save(data, "/data"), OK);
	int id = data->get_ID();
	ASSERT_NE(id, -1);

	IRef<IAPIData> loaded(memnew(IAPIData));
	ASSERT_EQ(store->load(loaded, id), OK);
	EXPECT_EQ(loaded->get("a").get_int(), 1);
	EXPECT_EQ(std_str(loaded->get("b").get_string()), "two");
	List<IAPI::PropertyInfo> props;
	loaded->get_property_list(&props);
	EXPECT_EQ(props.size(), 2);

	// Through the registry: not a singleton, so each load is a new object.
	IAPIRef first = persist->load(id);
	IAPIRef second = persist->load(id);
	ASSERT_FALSE(first.is_null());
	ASSERT_FALSE(second.is_null());
	EXPECT_TRUE(first != second);
	EXPECT_EQ(std_str(first->get("b").get_string()), "two");
}

// Saves run their statements compiled inside their transactions; the
// database they leave reads back through a new client and store, which go
// on saving where the old ones stopped.
TEST_F(SQLStoreTest, AReopenedStoreReadsAndGoesOnSaving) {
	std::vector<int> ids;
	{
		for (int i = 0; i < 5; i++) {
			IRef<IAPIData> data(memnew(IAPIData));
			data->set("n", Variant(i));
			data->set("s", Variant(String("it's ") + String::num(i)));
			ASSERT_EQ(store->save(data, "/data/" + String::num(i)), OK);
			ids.push_back(data->get_ID());
		}
		// Saved again: the same rows change.
		IRef<IAPIData> again(memnew(IAPIData));
		// Loading gives the object the ID of its row, so the save below updates that row and, as
		// no path is given, leaves it at /data/1.
		ASSERT_EQ(store->load(again, ids[1]), OK);
		again->set("n", Variant(10));
		ASSERT_EQ(store->save(again, ""), OK);
	}
	const std::string saved = dump();

	// Destroys the old three in the order TearDown uses. The members are then refilled, so
	// TearDown later frees the new ones, and the type is registered again because the registry
	// belongs to the IAPI_Persist object.
	memdelete(persist);
	memdelete(store);
	memdelete(client);
	client = memnew(RecordingClient(str(file)));
	store = memnew(IAPI_DB_SQL(client));
	persist = memnew(IAPI_Persist(store));
	persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");

	ErrorCapture cap;
	for (int i = 0; i < 5; i++) {
		IRef<IAPIData> loaded(memnew(IAPIData));
		ASSERT_EQ(store->load(loaded, ids[i]), OK);
		EXPECT_EQ(loaded->get("n").get_int(), i == 1 ? 10 : i);
		EXPECT_EQ(std_str(loaded->get("s").get_string()), "it's " + std::to_string(i));
		EXPECT_EQ(store->get_ID("/data/" + String::num(i)), ids[i]);
	}
	EXPECT_EQ(dump(), saved);
	IRef<IAPIData> more(memnew(IAPIData));
	ASSERT_EQ(store->save(more, "/data/1"), OK);
	// The new store picks up both counters from the tables alone: the next ID follows the highest
	// stored one, and the taken /data/1 leads to /data/1-2.
	EXPECT_EQ(more->get_ID(), ids[4] + 1);
	EXPECT_EQ(std_str(store->get_path(more->get_ID())), "/data/1-2");
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLStoreTest, LookupsBetweenBeginAndEndShareOneConnection) {
	int a = save_new(make_item(), "/a");
	int b = save_new(sample_item(3, "one"), "/b");
	client->opens = 0;
	// Begun twice on purpose of the count: the connection must survive the first end_lookups and
	// close with the second. The lookup between the two ends still finds one opening, and the one
	// after the second has to open again.
	store->begin_lookups();
	store->begin_lookups();
	EXPECT_EQ(store->get_ID(" //a/ "), a);
	EXPECT_EQ(store->get_ID("/b"), b);
	EXPECT_EQ(store->get_ID("/c"), -1);
	EXPECT_EQ(std_str(store->get_path(b)), "/b");
	ItemRef item = make_item();
	EXPECT_EQ(store->load(item, b), OK);
	EXPECT_EQ(item->get_ID(), b);
	// A save inside is its own transaction on the same connection.
	int c = save_new(make_item(), "/c");
	store->end_lookups();
	EXPECT_EQ(store->get_ID("/c"), c);
	EXPECT_EQ(client->opens, 1);
	store->end_lookups();
	EXPECT_EQ(shell("SELECT path FROM objects WHERE id=" + std::to_string(c) + ";"), "/c\n");
	EXPECT_EQ(store->get_ID("/a"), a);
	EXPECT_EQ(client->opens, 2);
}

TEST_F(SQLStoreTest, TheNewestDatabaseIsTheCurrentOne) {
	EXPECT_EQ(IAPI_DB::get_singleton(), store);
	SQL_Client_SQLite other_client(str(dir / "other.db"));
	{
		// Becomes the current database on construction and, when the block ends, hands the role
		// back to the one before it. The client is declared outside the block because the store
		// uses it until then.
		IAPI_DB_SQL other(&other_client);
		EXPECT_EQ(IAPI_DB::get_singleton(), &other);
	}
	EXPECT_EQ(IAPI_DB::get_singleton(), store);
}

} // namespace

// The SQLite client itself is given a save's data beside its statement and
// binds it: what it stores, and how a save it refuses fails, are what the
// statement's text gives a client that watches query (the recording one).
TEST_F(SQLStoreTest, TheDataBoundBesideTheStatementIsWhatItsTextStores) {
	// Limited to the path /refused, so the ordinary saves in the first part pass and the last part
	// can fail exactly at the statement that carries the data.
	shell("CREATE TRIGGER refuse BEFORE UPDATE ON objects WHEN NEW.path = '/refused' "
		  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
	SQL_Client_SQLite *plain = memnew(SQL_Client_SQLite(str(file)));
	IAPI_DB_SQL *bound = memnew(IAPI_DB_SQL(plain));
	std::string name;
	// Alternates d' with a two-byte UTF-8 character, so both quoting and encoding are exercised.
	// That gives 100000 pieces of 2 bytes, 200000 bytes in all.
	for (int i = 0; i < 100000; i++) {
		name += i % 2 ? "\xc3\xa9" : "d'";
	}
	// Each store's object, saved new, then stored again with its data changed.
	const char *const names[] = { "one", name.c_str(), "" };
	// Index 0 is the fixture's store, which sends data as text through the recording client; index
	// 1 binds it. The same index picks the path, the item and the measured size in the loops
	// below.
	IAPI_DB_SQL *stores[] = { store, bound };
	const char *const paths[] = { "/text", "/bound" };
	std::vector<ItemRef> items;
	for (int i = 0; i < 2; i++) {
		ItemRef item = sample_item(3, names[0]);
		item->own_dependencies = true;
		item->dependencies = { 3, 9 };
		ASSERT_EQ(stores[i]->save(item, paths[i]), OK);
		items.push_back(item);
	}
	EXPECT_EQ(items[1]->get_ID(), items[0]->get_ID() + 1);
	const std::string rows = "SELECT type, hex(creation_params), hex(data) FROM objects WHERE path = ";
	for (const char *n : names) {
		size_t largest[2] = {};
		for (int i = 0; i < 2; i++) {
			items[i]->props[1].value = Variant(String::utf8(n));
			// Created after the new value is in place, so it measures the save alone. Where
			// watching is not available the size stays 0, and the check below skips the
			// comparison.
			LargestAllocation watch;
			ASSERT_EQ(stores[i]->save(items[i], paths[i]), OK) << n;
			largest[i] = watch.available() ? watch.bytes() : 0;
		}
		const std::string text = shell(rows + "'/text';");
		EXPECT_FALSE(text.empty());
		EXPECT_EQ(shell(rows + "'/bound';"), text) << std::string(n).substr(0, 8);
		// Compares pointers, not text, to pick out the long name; this works because name is not
		// changed after its pointer was put in the array.
		if (n == name.c_str() && largest[0] > 0) {
			// The text's blob takes two characters of four bytes a byte;
			// bound, the data's bytes are copied whole (the stream written
			// grows by doubling) and never spelled out.
			EXPECT_GE(largest[0], name.size() * 8);
			EXPECT_LT(largest[1], name.size() * 4);
		}
	}
	// Each resave deletes an object's two rows and adds them again at the end. The first item is
	// saved before the second in each round, so its rows still come first.
	EXPECT_EQ(shell("SELECT id, depends_id FROM dependencies ORDER BY rowid;"),
			std::to_string(items[0]->get_ID()) + "|3\n" + std::to_string(items[0]->get_ID()) + "|9\n" + std::to_string(items[1]->get_ID()) + "|3\n" +
					std::to_string(items[1]->get_ID()) + "|9\n");

	// Refused at the data's statement: the same reports, nothing kept, the
	// ID as it was.
	const std::string before = dump();
	Lines reports[2];
	for (int i = 0; i < 2; i++) {
		ErrorCapture cap;
		// Both items already have rows, so the save is an UPDATE that moves the path to /refused,
		// the change the trigger looks for.
		EXPECT_EQ(stores[i]->save(items[i], "/refused"), ERROR_QUERY_FAILED) << i;
		reports[i] = cap.messages();
		EXPECT_EQ(dump(), before) << i;
	}
	EXPECT_EQ(reports[1], reports[0]);
	EXPECT_EQ(reports[0], (Lines{ "refused", "Condition ' rc!=0 ' failed. returned: ERROR_QUERY_FAILED", "Condition ' err!=OK ' failed. returned: err" }));
	EXPECT_EQ(items[1]->get_ID(), items[0]->get_ID() + 1);

	// The second store goes before the client it uses, and both before TearDown destroys the
	// fixture's own.
	memdelete(bound);
	memdelete(plain);
}
