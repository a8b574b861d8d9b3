/*
 * Runs the SQLite client against a real database file in a temporary directory and compares its
 * results, its error reports and its open connections with what is expected. Tables are mostly set
 * up and read back through the sqlite3 command-line shell, a separate process that sees just what
 * has been committed. Counting this process's descriptors on the file shows when the client takes
 * a connection and when it lets it go. Busy databases come either from a client subclass that
 * answers steps itself or from a second raw connection holding a real lock. Tests that use the
 * shell require the tool before anything else.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/sql_client_sqlite.h"
#include "fileio_test_support.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "support/proc_state.h"

using namespace fileio_test;

namespace {

// Lists of this type stand in parentheses inside the EXPECT macros, because the preprocessor would
// otherwise split the braces at their commas.
typedef std::vector<std::string> Msgs;

// The text quotes the condition that failed, so rewording that condition in the client means
// changing the expected strings here as well.
const char *const QUERY_FAILED = "Condition ' rc!=0 ' failed. returned: ERROR_QUERY_FAILED";
// Reported once the attempts at a busy step have counted down to zero. The query or cursor call
// that asked for the step then decides what its own caller gets.
const char *const BUSY_REPORT = "Condition ' max_attempts==0 ' failed. returned: false";
// The three column accessors give this same text, so one refused index asked of all three gives it
// three times.
const char *const INDEX_REPORT = "Index p_column out of size (sqlite3_column_count(statement)).";

// A client whose steps and sleeps the test can watch and drive: it can
// answer a number of steps with SQLITE_BUSY before the real ones, and run a
// hook before each step and after each sleep. It counts the connections it
// opens.
class DrivenClient : public SQL_Client_SQLite {
public:
	// Steps still to be answered as busy; each such step takes one off, and at zero the real steps
	// resume.
	int fake_busy = 0;
	// Counted before the real open is tried, so an open that fails is counted too.
	int opens = 0;
	// One entry for each wait, in milliseconds. Comparing with a whole vector checks the number of
	// attempts and the length of each wait together.
	std::vector<int> sleeps;
	// Runs on retried steps too, so a hook must bear being called many times for one row.
	std::function<void()> before_step;
	std::function<void(int)> after_sleep; // gets the number of sleeps so far

	explicit DrivenClient(const String &p_path) :
			SQL_Client_SQLite(p_path) {}

protected:
	// The order matters: the hook comes first, even for a step that is then answered as busy, and
	// the real step comes last.
	int _step(sqlite3_stmt *p_statement) override {
		if (before_step) {
			before_step();
		}
		if (fake_busy > 0) {
			fake_busy--;
			// The statement itself is not touched, so it keeps its place. With fake_busy at 2, two
			// steps come back busy and the third reads the row the first would have read.
			return SQLITE_BUSY;
		}
		return SQL_Client_SQLite::_step(p_statement);
	}
	int _open(sqlite3 **r_db) override {
		opens++;
		return SQL_Client_SQLite::_open(r_db);
	}
	void _sleep(int p_msec) override {
		// Noted before the real wait, so the hook below already finds this sleep in the list.
		sleeps.push_back(p_msec);
		SQL_Client_SQLite::_sleep(p_msec);
		if (after_sleep) {
			// The first sleep passes 1. The hook runs before the next attempt, so a lock it drops
			// at count n is gone for attempt n + 1.
			after_sleep((int)sleeps.size());
		}
	}
};

// A second connection to the same file that can hold an exclusive lock.
class Locker {
	// Owned by this object from the constructor to the destructor.
	sqlite3 *db = nullptr;
	// Tells whether the exclusive transaction is open, which makes both lock and unlock harmless
	// to repeat. A hook that locks before each step depends on that, since a BEGIN inside a
	// transaction is an error.
	bool locked = false;

public:
	// EXPECT is used since the ASSERT macros return from the function, which a constructor does
	// not allow.
	explicit Locker(const std::string &p_file) { EXPECT_EQ(sqlite3_open(p_file.c_str(), &db), SQLITE_OK); }
	~Locker() {
		// The transaction has to end before the handle is closed.
		unlock();
		sqlite3_close(db);
	}
	void lock() {
		if (!locked) {
			// EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first read
			// or write. If it fails, the ASSERT leaves just this method; the test goes on with
			// locked still false.
			ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
			locked = true;
		}
	}
	void unlock() {
		if (locked) {
			// Nothing was written in the transaction, so the commit has no effect but to drop the
			// lock.
			sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
			locked = false;
		}
	}
};

// The framework builds a new fixture for each test, so none sees the tables of another.
class SQLClientTest : public ::testing::Test {
protected:
	TempDir dir;
	std::string file;

	void SetUp() override {
		// Only the path is made here. The file does not exist until the shell or a client opens
		// it, and some tests depend on its absence.
		file = dir / "test.db";
	}

	// Runs SQL through the sqlite3 shell; its standard output.
	std::string shell(const std::string &p_sql) {
		// The SQL goes through a file and not the command line, so its quotes, semicolons and
		// dashes need no escaping for the system shell.
		write_file(dir / "shell.sql", Bytes(p_sql.begin(), p_sql.end()));
		return run_output("sqlite3 -batch '" + file + "' < '" + (dir / "shell.sql") + "'");
	}

	// Open descriptors of this process on the database file.
	int open_handles() {
		std::error_code ec;
		// Made canonical so that a symbolic link on the way to the temporary directory does not
		// spoil the comparison. The overload with an error code does not throw when the file is
		// absent.
		std::filesystem::path target = std::filesystem::canonical(file, ec);
		int count = 0;
		for (const auto &e : open_descriptors()) {
			// The comparison adds 0 or 1. SQLite's journal has a file name of its own and is not
			// counted.
			count += std::filesystem::path(e.second) == target;
		}
		return count;
	}

	String column(SQL_Client &p_client, int p_column) {
		Variant v;
		// ASSERT cannot be used in a function that returns a value, so a failed read marks the
		// test as failed and carries on with whatever the variant holds.
		EXPECT_EQ(p_client.cursor_get_column(p_column, v), OK);
		return v.get_string();
	}

	int int_column(SQL_Client &p_client, int p_column) {
		Variant v;
		EXPECT_EQ(p_client.cursor_get_column(p_column, v), OK);
		return v.get_int();
	}
};

TEST_F(SQLClientTest, RowQueriesAndCommandsAreToldApartByTheirFirstWord) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a');");
	struct Case {
		const char *statement;
		bool cursor_on_row;
	};
	// The cases run in this order on one table, and the contents checked at the end are the sum of
	// the three commands.
	const Case cases[] = {
		{ "SELECT name FROM t", true },
		{ "Select name FROM t", true },
		{ "  \t\n select name FROM t", true },
		{ "sElEcT name FROM t;  ", true },
		{ "UPDATE t SET name='b' WHERE id=1", false },
		{ "delete from t where id=99", false },
		{ "  insert into t (name) values ('c')", false },
	};
	SQL_Client_SQLite client(str(file));
	for (const Case &c : cases) {
		ErrorCapture cap;
		EXPECT_EQ(client.query(c.statement), OK) << c.statement;
		// A command leaves no cursor, which reads the same as a cursor at its end.
		EXPECT_EQ(client.cursor_is_at_end(), !c.cursor_on_row) << c.statement;
		// Counted before the close below, because closing a client that has no connection is
		// itself reported.
		EXPECT_EQ(cap.count(), 0u) << c.statement;
		client.cursor_close();
	}
	// The update changed row 1 to b, the delete matched nothing, and the insert was given the next
	// free id, 2.
	EXPECT_EQ(shell("SELECT id, name FROM t ORDER BY id;"), "1|b\n2|c\n");
}

TEST_F(SQLClientTest, RowsAreWalkedInOrderAndTheConnectionClosesAtTheirEnd) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
		  "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	ASSERT_EQ(client.query("SELECT id, name FROM t ORDER BY id DESC"), OK);
	// While the cursor stands on a row the client needs its connection, so one descriptor is open.
	EXPECT_EQ(open_handles(), 1);
	std::vector<std::string> rows;
	while (!client.cursor_is_at_end()) {
		// Number and name are joined without a separator: id 3 with 'three' gives "3three".
		rows.push_back(std::to_string(int_column(client, 0)) + std_str(column(client, 1)));
		client.cursor_next();
	}
	EXPECT_EQ(rows, (Msgs{ "3three", "2two", "1one" }));
	// The step that found no further row let the connection go; no cursor_close was needed.
	EXPECT_EQ(open_handles(), 0);
	// At the end the cursor stays ended, quietly.
	EXPECT_FALSE(client.cursor_next());
	// Closing a cursor that has run to its end is quiet, unlike a close before the first query.
	client.cursor_close();
	EXPECT_EQ(cap.count(), 0u);

	// A command holds no connection once it has run either.
	EXPECT_EQ(client.query("UPDATE t SET name='x'"), OK);
	EXPECT_EQ(open_handles(), 0);
}

TEST_F(SQLClientTest, RowQueryWithoutRowsIsAtItsEnd) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	// An empty result is a success, not an error; only the end flag tells the caller that there is
	// no row.
	EXPECT_EQ(client.query("SELECT id FROM t"), OK);
	EXPECT_TRUE(client.cursor_is_at_end());
	EXPECT_FALSE(client.cursor_next());
	client.cursor_close();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(open_handles(), 0);

	// Starts as a number, so that NIL afterwards proves the refused call cleared it.
	Variant v = 5;
	// The report names the missing statement here, where a client that has run no query reports
	// its missing connection.
	EXPECT_EQ(client.cursor_get_column(0, v), ERR_UNCONFIGURED);
	EXPECT_EQ(v.get_type(), Variant::NIL);
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' !statement ' failed. returned: ERR_UNCONFIGURED" }));
}

TEST_F(SQLClientTest, CursorCallsBeforeAnyQueryAreRefused) {
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	// The calls are made in the order of the messages below. The sixth, cursor_is_at_end, adds
	// none, since asking for the end is allowed at any time.
	client.cursor_close();
	EXPECT_FALSE(client.cursor_next());
	Variant v = 5;
	EXPECT_EQ(client.cursor_get_column(0, v), ERR_UNCONFIGURED);
	EXPECT_EQ(v.get_type(), Variant::NIL);
	EXPECT_EQ(client.cursor_get_column_type(0), Variant::NIL);
	EXPECT_EQ(client.cursor_get_column_name(0), String());
	EXPECT_TRUE(client.cursor_is_at_end());
	EXPECT_EQ(cap.messages(), (Msgs{
									  "Condition ' !db ' failed.",
									  "Condition ' !db ' failed. returned: false",
									  "Condition ' !db ' failed. returned: ERR_UNCONFIGURED",
									  "Condition ' !statement ' failed. returned: Variant::NIL",
									  "Condition ' !statement ' failed. returned: \"\"",
							  }));
	EXPECT_EQ(cap.reports()[0].file, "fileio/sql_client_sqlite.cpp");
	EXPECT_FALSE(file_exists(file)); // nothing was opened
}

TEST_F(SQLClientTest, ColumnsConvertByTheirStoredType) {
	REQUIRE_TOOL("sqlite3");
	// The columns are declared without types, so SQLite converts nothing and each value keeps the
	// kind of its literal.
	shell("CREATE TABLE t (i, r, s, b, n, big);"
		  "INSERT INTO t VALUES (-42, 2.5, 'text', x'00FF10', NULL, 4294967301);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	ASSERT_EQ(client.query("SELECT i, r, s, b, n, big AS \"the big one\" FROM t"), OK);

	// Types and names follow the order of the SELECT list; the last name comes from the alias and
	// not from the column.
	const Variant::Type types[] = { Variant::INT, Variant::REAL, Variant::STRING, Variant::BYTE_ARRAY, Variant::NIL, Variant::INT };
	const char *names[] = { "i", "r", "s", "b", "n", "the big one" };
	for (int c = 0; c < 6; c++) {
		EXPECT_EQ(client.cursor_get_column_type(c), types[c]) << c;
		EXPECT_EQ(std_str(client.cursor_get_column_name(c)), names[c]) << c;
		Variant v;
		EXPECT_EQ(client.cursor_get_column(c, v), OK);
		// The type announced by the cursor and the type of the variant that is read must agree,
		// for NULL as well.
		EXPECT_EQ(v.get_type(), types[c]) << c;
	}
	Variant v;
	client.cursor_get_column(0, v);
	EXPECT_EQ(v.get_int(), -42);
	client.cursor_get_column(1, v);
	EXPECT_EQ(v.get_real(), 2.5);
	client.cursor_get_column(2, v);
	EXPECT_EQ(v.get_string(), String("text"));
	client.cursor_get_column(3, v);
	EXPECT_EQ(to_bytes(v.get_byte_array()), (Bytes{ 0x00, 0xFF, 0x10 }));
	client.cursor_get_column(5, v);
	EXPECT_EQ(v.get_int(), 5); // 32 bits of 2^32 + 5
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, ColumnIndexOutsideTheRowIsRefused) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2);");
	SQL_Client_SQLite client(str(file));
	ASSERT_EQ(client.query("SELECT a, b FROM t"), OK);
	// The row has columns 0 and 1, so 2 is the first index past its end and -1 the first before
	// its start.
	for (int column : { 2, -1 }) {
		ErrorCapture cap;
		Variant v = 7;
		EXPECT_EQ(client.cursor_get_column(column, v), ERR_INVALID_PARAMETER);
		EXPECT_EQ(v.get_type(), Variant::NIL);
		EXPECT_EQ(client.cursor_get_column_type(column), Variant::NIL);
		EXPECT_EQ(client.cursor_get_column_name(column), String());
		// Each of the three accessors reports once. The second round works on the same row, so a
		// refused index does not disturb the cursor.
		EXPECT_EQ(cap.messages(), (Msgs{ INDEX_REPORT, INDEX_REPORT, INDEX_REPORT })) << column;
	}
}

TEST_F(SQLClientTest, MakeBlobWritesUppercaseHex) {
	SQL_Client_SQLite client(str(file));
	const Uint8 bytes[] = { 0x00, 0xAB, 0x10 };
	// Each byte gives two digits, leading zero included, so three bytes become six digits between
	// the quotes.
	EXPECT_EQ(std_str(client.make_blob(bytes, 3)), "x'00AB10'");
	EXPECT_EQ(std_str(client.make_blob(bytes, 0)), "x''");
	// A null pointer is accepted as long as the length is zero, and gives the same empty blob as a
	// real pointer with no bytes.
	EXPECT_EQ(std_str(client.make_blob(nullptr, 0)), "x''");

	ErrorCapture cap;
	// The refusal gives an empty string, which is not a blob literal and so differs from the x''
	// of an empty blob.
	EXPECT_EQ(client.make_blob(bytes, -1), String());
	EXPECT_EQ(client.make_blob(nullptr, 2), String());
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' p_len<0 ' failed. returned: String()",
									  "Condition ' p_len>0 && !p_bytes ' failed. returned: String()" }));
}

TEST_F(SQLClientTest, BlobsRoundTripThroughTheDatabase) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB);");
	Bytes all(256);
	// Each byte value occurs once, among them zero, the quote character and those above 127, which
	// a text path could damage.
	for (int i = 0; i < 256; i++) {
		all[i] = (unsigned char)i;
	}
	// A longer value: 5000 bytes take 10003 characters as a literal, two digits a byte plus the x
	// and two quotes.
	Bytes noise = noise_bytes(5000, 3);
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	for (const Bytes &b : { all, noise }) {
		String sql = String("INSERT INTO t (data) VALUES (") + client.make_blob(b.data(), (int)b.size()) + ")";
		ASSERT_EQ(client.query(sql), OK);
	}
	ASSERT_EQ(client.query(String("INSERT INTO t (data) VALUES (") + client.make_blob(nullptr, 0) + ")"), OK);
	EXPECT_EQ(shell("SELECT length(data), typeof(data) FROM t ORDER BY id;"), "256|blob\n5000|blob\n0|blob\n");
	// SQL counts from 1, so byte 251 has the value 250, which is FA, and the last six bytes run
	// from FA to FF.
	EXPECT_EQ(shell("SELECT hex(substr(data, 251)) FROM t WHERE id=1;"), "FAFBFCFDFEFF\n");

	ASSERT_EQ(client.query("SELECT data FROM t ORDER BY id"), OK);
	for (const Bytes &b : { all, noise }) {
		Variant v;
		ASSERT_EQ(client.cursor_get_column(0, v), OK);
		EXPECT_EQ(to_bytes(v.get_byte_array()), b);
		// After two rounds the cursor stands on the third row, the empty blob, which the checks
		// below read.
		client.cursor_next();
	}
	// A variant holds no empty byte array: the empty blob reads as NIL.
	EXPECT_EQ(client.cursor_get_column_type(0), Variant::BYTE_ARRAY);
	// Set to a number first, so that the NIL found later must have been written by the call, which
	// still returns OK.
	Variant v = 1;
	EXPECT_EQ(client.cursor_get_column(0, v), OK);
	EXPECT_EQ(v.get_type(), Variant::NIL);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, LastInsertIdFollowsInsertsOnly) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);");
	SQL_Client_SQLite client(str(file));
	// The value before any insert by this client; the SELECT that follows leaves it as it is.
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), -1);
	ASSERT_EQ(client.query("SELECT id FROM t"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), -1);

	ASSERT_EQ(client.query("INSERT INTO t (id, name) VALUES (41, 'a')"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 41);
	// The leading space and the lower case must not hide that this is an insert. With no id given,
	// SQLite takes the largest one plus 1, so 42.
	ASSERT_EQ(client.query(" insert into t (name) values ('b')"), OK);
	// Table and column names make no difference to the answer: empty ones give the same id.
	EXPECT_EQ(client.get_last_insert_ID("", ""), 42);

	// Statements that are no inserts leave it alone, rows or no rows.
	ASSERT_EQ(client.query("UPDATE t SET name='c'"), OK);
	ASSERT_EQ(client.query("SELECT id FROM t"), OK);
	ASSERT_EQ(client.query("DELETE FROM t WHERE id=41"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 42);

	// Row IDs are cut to 32 bits.
	ASSERT_EQ(client.query("INSERT INTO t (id, name) VALUES (4294967303, 'd')"), OK);
	// 4294967303 is 2^32 + 7, so 7 is left.
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 7);

	// A failed insert keeps the last one.
	ErrorCapture cap;
	// Row 42 still exists, as only 41 was deleted, so the primary key clashes.
	EXPECT_EQ(client.query("INSERT INTO t (id, name) VALUES (42, 'dup')"), ERROR_QUERY_FAILED);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 7);
}

TEST_F(SQLClientTest, FailedStatementsAreReported) {
	REQUIRE_TOOL("sqlite3");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));

	// The database file is made on first use; its tables are not.
	EXPECT_EQ(client.query("UPDATE missing SET a=1"), ERROR_QUERY_FAILED);
	// A command gives two reports: SQLite's own text first, then the condition with the value
	// returned.
	EXPECT_EQ(cap.messages(), (Msgs{ "no such table: missing", QUERY_FAILED }));
	EXPECT_TRUE(file_exists(file));
	EXPECT_EQ(open_handles(), 0);

	// A row query that does not compile reports the condition only.
	cap.clear();
	EXPECT_EQ(client.query("SELECT a FROM missing"), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Msgs{ QUERY_FAILED }));
	EXPECT_TRUE(client.cursor_is_at_end());
	EXPECT_EQ(open_handles(), 0);

	// Both leave the client without a connection.
	cap.clear();
	client.cursor_close();
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' !db ' failed." }));
}

TEST_F(SQLClientTest, UnopenableFileIsReported) {
	// SQLite creates a missing database file but not missing directories, so this path cannot be
	// opened.
	std::string missing = dir / "no/such/dir/test.db";
	ErrorCapture cap;
	SQL_Client_SQLite client(str(missing));
	EXPECT_EQ(client.query("SELECT 1"), ERR_CANT_OPEN);
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' rc!=0 ' failed. returned: ERR_CANT_OPEN" }));
	EXPECT_TRUE(client.cursor_is_at_end());
	// The failed handle is still the client's connection.
	cap.clear();
	client.cursor_close();
	EXPECT_FALSE(client.cursor_next());
	EXPECT_EQ(cap.count(), 0u);

	EXPECT_FALSE(SQL_Client_SQLite::test(str(missing)));
	// Nothing in this test has created that database before, so a true answer does not need an
	// existing file.
	EXPECT_TRUE(SQL_Client_SQLite::test(str(file)));
}

TEST_F(SQLClientTest, PathIsTranslatedOnce) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (a); INSERT INTO t VALUES (9);");
	// The lambda below captures nothing, so it reads the directory from a static, which it may
	// name without a capture.
	static std::string base;
	// Assigned apart from the declaration, since a static is initialised only once and a repeated
	// run of the test in the same process would keep the first directory.
	base = dir.str();
	PathTranslateFunc previous = path_translate_func;
	path_translate_func = [](const String &p_path) {
		String p = p_path;
		p.replace("res://", String(base.c_str()) + "/");
		return p;
	};
	SQL_Client_SQLite client("res://test.db");
	// Restored before the query, so the client has to work with the path it translated in its
	// constructor. It also comes before the first ASSERT, which could leave the test with the hook
	// still in place.
	path_translate_func = previous;

	ASSERT_EQ(client.query("SELECT a FROM t"), OK);
	EXPECT_EQ(int_column(client, 0), 9);
}

TEST_F(SQLClientTest, StepErrorsEndTheCursor) {
	REQUIRE_TOOL("sqlite3");
	// abs() of the smallest 64-bit integer fails while stepping, not while
	// compiling.
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER);"
		  "INSERT INTO t VALUES (1, 5), (2, -9223372036854775807 - 1);");
	SQL_Client_SQLite client(str(file));

	{
		// The failing row comes second: the first one is read, then the
		// cursor ends with the error.
		ErrorCapture cap;
		// The query takes the first step itself. OK therefore means that row 1 has been read, and
		// the error in row 2 waits for the next step.
		ASSERT_EQ(client.query("SELECT abs(v) FROM t ORDER BY id"), OK);
		EXPECT_EQ(int_column(client, 0), 5);
		EXPECT_FALSE(client.cursor_next());
		EXPECT_TRUE(client.cursor_is_at_end());
		// A cursor that fails on the way gives SQLite's text alone; the condition is added only
		// when the query call itself fails, as in the next block.
		EXPECT_EQ(cap.messages(), (Msgs{ "integer overflow" }));
		EXPECT_EQ(open_handles(), 0);
		cap.clear();
		client.cursor_close();
		EXPECT_EQ(cap.count(), 0u);
	}
	{
		// On the first row the query itself fails.
		ErrorCapture cap;
		EXPECT_EQ(client.query("SELECT abs(v) FROM t ORDER BY id DESC"), ERROR_QUERY_FAILED);
		EXPECT_TRUE(client.cursor_is_at_end());
		EXPECT_EQ(cap.messages(), (Msgs{ "integer overflow", QUERY_FAILED }));
		EXPECT_EQ(open_handles(), 0);
	}
}

TEST_F(SQLClientTest, BusyStepsAreRetriedTwentyTimes) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3);");
	DrivenClient client(str(file));
	ASSERT_EQ(client.query("SELECT id FROM t ORDER BY id"), OK);
	// The first row was read inside the query at the first attempt, so nothing has slept yet.
	EXPECT_TRUE(client.sleeps.empty());

	{
		ErrorCapture cap;
		// Nineteen busy answers are one fewer than the limit: the client sleeps 19 times for 1 ms
		// and the twentieth attempt reads row 2.
		client.fake_busy = 19;
		EXPECT_TRUE(client.cursor_next());
		EXPECT_EQ(client.sleeps, std::vector<int>(19, 1));
		EXPECT_EQ(int_column(client, 0), 2);
		EXPECT_EQ(cap.count(), 0u);
	}
	{
		ErrorCapture cap;
		client.sleeps.clear();
		// Now the twentieth attempt is busy as well. A full 20 are made after the 19 before, so
		// the count starts anew for each cursor_next.
		client.fake_busy = 20;
		EXPECT_FALSE(client.cursor_next());
		// There are as many sleeps as attempts, so the client also waits after the last one before
		// it gives up.
		EXPECT_EQ(client.sleeps, std::vector<int>(20, 1));
		EXPECT_EQ(cap.messages(), (Msgs{ BUSY_REPORT }));
		// The cursor stays open and the next try goes on from there.
		EXPECT_FALSE(client.cursor_is_at_end());
		// The busy answers are used up and the statement never moved, so this step reads row 3 and
		// skips nothing.
		EXPECT_TRUE(client.cursor_next());
		EXPECT_EQ(int_column(client, 0), 3);
		EXPECT_FALSE(client.cursor_next());
		// Still the one report from above: the ordinary end of the rows adds none.
		EXPECT_EQ(cap.count(), 1u);
	}
}

// Another connection holding an exclusive lock makes SQLite itself answer
// busy; the lock is taken after the statement compiled (compiling reads the
// schema, which the lock would refuse).
TEST_F(SQLClientTest, LockedDatabaseIsWaitedFor) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (7);");
	Locker other(file);
	DrivenClient client(str(file));
	// Called before each attempt, but only the first call takes the lock, as the locker remembers
	// that it has it.
	client.before_step = [&]() { other.lock(); };
	client.after_sleep = [&](int p_count) {
		// The nineteenth sleep follows the nineteenth refused attempt, so the lock goes just in
		// time for the last one.
		if (p_count == 19) {
			// Without this the hook would take the lock again before the twentieth attempt. It is
			// cleared from the sleep hook, so no function object is replaced while it runs.
			client.before_step = nullptr;
			other.unlock();
		}
	};

	ErrorCapture cap;
	ASSERT_EQ(client.query("SELECT id FROM t"), OK);
	EXPECT_EQ(client.sleeps, std::vector<int>(19, 1));
	EXPECT_EQ(int_column(client, 0), 7);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, LockedDatabaseGivesUpAfterTwentyAttempts) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (7);");
	Locker other(file);
	DrivenClient client(str(file));
	client.before_step = [&]() { other.lock(); };

	ErrorCapture cap;
	// Nothing was read, so the query did not run.
	EXPECT_EQ(client.query("SELECT id FROM t"), ERROR_QUERY_FAILED);
	// The lock is never dropped, so all 20 attempts are used; the nineteen of the test above were
	// just enough.
	EXPECT_EQ(client.sleeps, std::vector<int>(20, 1));
	EXPECT_EQ(cap.messages(), (Msgs{ BUSY_REPORT, QUERY_FAILED }));
	EXPECT_TRUE(client.cursor_is_at_end());

	// Commands are not retried.
	cap.clear();
	EXPECT_EQ(client.query("INSERT INTO t VALUES (8)"), ERROR_QUERY_FAILED);
	// The other connection still has its lock from the query above. A refused command brings
	// SQLite's own message, where the refused cursor brought the busy report.
	EXPECT_EQ(cap.messages(), (Msgs{ "database is locked", QUERY_FAILED }));
	other.unlock();
	// Row 8 is absent: the refused insert is not kept and run later.
	EXPECT_EQ(shell("SELECT id FROM t;"), "7\n");
	// Only the other connection's own handle is left. (SQLite keeps a closed
	// connection's descriptor until other connections of the process drop
	// their locks on the file.)
	EXPECT_EQ(open_handles(), 1);
}

TEST_F(SQLClientTest, TextIsUtf8BothWays) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	// "/levels/Grüße €" with ü, ß and € as wide characters.
	String text = "/levels/Gr";
	// Added by character code, so the test does not depend on how a narrow literal with such
	// letters would be read.
	text += (String::CharType)0xFC;
	text += (String::CharType)0xDF;
	text += "e ";
	text += (String::CharType)0x20AC;

	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	ASSERT_EQ(client.query(String("INSERT INTO t (id, s) VALUES (1, '") + text + "')"), OK);
	// 0xFC becomes C3BC, 0xDF becomes C39F and 0x20AC becomes E282AC, so 15 characters are stored
	// as 19 bytes.
	EXPECT_EQ(shell("SELECT hex(s) FROM t;"), "2F6C6576656C732F4772C3BCC39F6520E282AC\n");

	// The value is found only if the text of a query is encoded in the same way as the text that
	// was stored.
	ASSERT_EQ(client.query(String("SELECT s FROM t WHERE s='") + text + "'"), OK);
	ASSERT_FALSE(client.cursor_is_at_end());
	EXPECT_EQ(column(client, 0), text);
	client.cursor_close();

	// Text that is not UTF-8 arrives one character per byte, and goes back
	// as the same bytes.
	shell("INSERT INTO t (id, s) VALUES (2, CAST(x'41FF42C328' AS TEXT));");
	ASSERT_EQ(client.query("SELECT s FROM t WHERE id=2"), OK);
	String raw = column(client, 0);
	// FF never occurs in UTF-8, and C3 needs a continuation byte, which 28 is not. The literal is
	// split because B is a hex digit and would otherwise become part of the \xFF escape.
	EXPECT_EQ(raw, String("A\xFF" "B\xC3("));
	ASSERT_EQ(client.query(String("UPDATE t SET s='") + raw + "' WHERE id=2"), OK);
	// Encoding the character 0xFF as UTF-8 would give C3BF; the bytes must come back as they were
	// instead.
	EXPECT_EQ(shell("SELECT hex(s) FROM t WHERE id=2;"), "41FF42C328\n");
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, EscapedValuesStayValues) {
	REQUIRE_TOOL("sqlite3");
	struct Case {
		const char *value;
		const char *escaped;
	};
	// Only the single quote changes, by being doubled. The last two cases would end the literal
	// early and add a statement of their own if it were left alone.
	const Case cases[] = {
		{ "", "" },
		{ "plain", "plain" },
		{ "it's", "it''s" },
		{ "''", "''''" },
		{ "x'); DROP TABLE t; --", "x''); DROP TABLE t; --" },
		{ "'; DELETE FROM t WHERE '1'='1", "''; DELETE FROM t WHERE ''1''=''1" },
	};
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	SQL_Client_SQLite client(str(file));
	ErrorCapture cap;
	// Follows the ids that SQLite gives out, 1 to 6 in the order of the cases.
	int id = 0;
	for (const Case &c : cases) {
		String escaped = SQL_Client::escape_string(c.value);
		EXPECT_EQ(std_str(escaped), c.escaped);
		ASSERT_EQ(client.query(String("INSERT INTO t (s) VALUES ('") + escaped + "')"), OK) << c.value;
		id++;
		ASSERT_EQ(client.query(String("SELECT id FROM t WHERE s='") + escaped + "'"), OK);
		ASSERT_FALSE(client.cursor_is_at_end()) << c.value;
		// Finding the row by the escaped text, under the id just given, shows that it was stored
		// as one value.
		EXPECT_EQ(int_column(client, 0), id) << c.value;
		client.cursor_close();
	}
	// All six rows are there, so the DROP and DELETE inside the values were stored and not run.
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "6\n");
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, CustomStrings) {
	SQL_Client_SQLite client(str(file));
	EXPECT_EQ(std_str(client.get_custom_string(SQL_Client::CUSTOM_CURRENT_TIMESTAMP)), "current_timestamp");
	// The cast passes a number that has no custom string, and the answer is an empty string
	// without a failure.
	EXPECT_EQ(client.get_custom_string((SQL_Client::CustomString)5), String());
}

TEST_F(SQLClientTest, TransactionCommitsOrCancelsEverything) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));

	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('a')"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 1);
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('b')"), OK);
	// One connection is held from begin to end, and what it wrote is seen
	// inside the transaction only.
	EXPECT_EQ(open_handles(), 1);
	ASSERT_EQ(client.query("SELECT count(*) FROM t"), OK);
	// The client reads through the connection that wrote the rows, so it sees both before they are
	// committed.
	EXPECT_EQ(int_column(client, 0), 2);
	EXPECT_FALSE(client.cursor_next());
	// The shell has a connection of its own and can still read while the transaction is open, but
	// finds none of its rows.
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n");
	client.transaction_cancel();
	EXPECT_EQ(open_handles(), 0);
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n");

	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('c')"), OK);
	// Changes a row inserted in the same transaction, so the commit has to carry both steps in
	// their order.
	ASSERT_EQ(client.query("UPDATE t SET s='d' WHERE s='c'"), OK);
	client.transaction_end();
	EXPECT_EQ(open_handles(), 0);
	EXPECT_EQ(shell("SELECT s FROM t;"), "d\n");
	EXPECT_EQ(cap.count(), 0u);

	// Each statement has its connection again afterwards.
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('e')"), OK);
	EXPECT_EQ(open_handles(), 0);
	// The row d from the committed transaction and the new e; the cancelled a and b are not among
	// them.
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "2\n");
}

TEST_F(SQLClientTest, FailedStatementInsideATransactionKeepsIt) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('a')"), OK);
	EXPECT_EQ(client.query("INSERT INTO missing VALUES (1)"), ERROR_QUERY_FAILED);
	EXPECT_EQ(client.query("SELECT x FROM missing"), ERROR_QUERY_FAILED);
	// Three messages for two failures: the command gives SQLite's text and the condition, the row
	// query the condition only.
	EXPECT_EQ(cap.messages(), (Msgs{ "no such table: missing", QUERY_FAILED, QUERY_FAILED }));
	// The failures did not cost the client its connection, which carries the open transaction.
	EXPECT_EQ(open_handles(), 1);
	client.transaction_cancel();
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n");

	cap.clear();
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('a')"), OK);
	EXPECT_EQ(client.query("INSERT INTO missing VALUES (1)"), ERROR_QUERY_FAILED);
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('b')"), OK);
	client.transaction_end();
	// The same failure in the middle, now followed by a commit: both the insert before it and the
	// one after it are kept.
	EXPECT_EQ(shell("SELECT s FROM t ORDER BY id;"), "a\nb\n");
	EXPECT_EQ(cap.messages(), (Msgs{ "no such table: missing", QUERY_FAILED }));
}

// Inside a transaction statements run compiled once per shape, with their
// quoted values bound: what they store must be what their text stores when
// it runs as text, outside one.
TEST_F(SQLClientTest, StatementsInATransactionStoreWhatTheirTextSays) {
	REQUIRE_TOOL("sqlite3");
	// Columns without a type keep each value's own kind.
	const char *const schema = "DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, a, b);";
	String accented = String("Gr") + (String::CharType)0xFC + (String::CharType)0xDF + "e " + (String::CharType)0x20AC;
	// The list mixes texts that are easily mistaken when values are lifted out of them: doubled
	// quotes, empty values, digits as text, placeholder signs inside quotes, an expression, two
	// statements in one text, a comment with an unpaired quote and quoted names.
	const String statements[] = {
		"INSERT INTO t (a, b) VALUES ('it''s', x'00FF10')",
		"INSERT INTO t (a, b) VALUES ('', x'')",
		"INSERT INTO t (a, b) VALUES ('5', 'x''y')",
		" insert into t (a, b) values ('" + accented + "', X'ab')",
		"INSERT INTO t (a, b) VALUES ('?', ':name')",
		"INSERT INTO t (a, b) VALUES ('x' || 'y', 7)",
		"INSERT INTO t (a, b) VALUES ('one', 'two'); INSERT INTO t (a, b) VALUES ('three', 'four')",
		"INSERT INTO t (a, b) VALUES ('c', 'd') -- a comment's quote",
		"INSERT INTO \"t\" (\"a\", [b]) VALUES ('e', 'f')",
		"UPDATE t SET b='upd' WHERE a='5'",
		"DELETE FROM t WHERE a='one'",
		"INSERT INTO t (a, b) VALUES ('last', x'0102')",
	};
	// typeof and quote tell apart what a plain SELECT prints alike, such as the text '5' and the
	// number 5, or an empty text and an empty blob.
	const char *const contents = "SELECT id, typeof(a), quote(a), typeof(b), quote(b) FROM t ORDER BY id;";

	shell(schema);
	// The first pass runs outside a transaction and gives the reference, both for the stored rows
	// and for the insert ids.
	SQL_Client_SQLite client(str(file));
	std::vector<int> ids;
	for (const String &st : statements) {
		ASSERT_EQ(client.query(st), OK) << std_str(st);
		ids.push_back(client.get_last_insert_ID("t", "id"));
	}
	const std::string as_text = shell(contents);
	// Binding a null pointer as a blob would store NULL, so the reference is checked to contain a
	// real empty blob.
	EXPECT_NE(as_text.find("|blob|X''\n"), std::string::npos) << as_text;

	// In one transaction, twice over: the second time every shape is met
	// again.
	shell(schema);
	ErrorCapture cap;
	client.transaction_begin();
	for (int round = 0; round < 2; round++) {
		for (size_t i = 0; i < sizeof(statements) / sizeof(statements[0]); i++) {
			ASSERT_EQ(client.query(statements[i]), OK) << std_str(statements[i]);
			// Ids are compared in the first round only. The table is not emptied between the
			// rounds, so the second gives out higher ones.
			if (round == 0) {
				EXPECT_EQ(client.get_last_insert_ID("t", "id"), ids[i]) << std_str(statements[i]);
			}
		}
	}
	EXPECT_EQ(client.transaction_end(), OK);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(open_handles(), 0);
	// The same values, each row stored twice.
	const std::string twice = shell("SELECT typeof(a), quote(a), typeof(b), quote(b) FROM t ORDER BY id;");
	std::string once;
	std::istringstream lines(as_text);
	for (std::string line; std::getline(lines, line);) {
		// Cuts the id and its bar from each line, since the second copy of a row has another id:
		// "1|text|..." becomes "text|...".
		once += line.substr(line.find('|') + 1) + "\n";
	}
	EXPECT_EQ(twice, once + once);
}

TEST_F(SQLClientTest, RowQueriesInATransactionReadTheirOwnValues) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
		  "INSERT INTO t VALUES (1, 'one', x'01'), (2, 'two', x'0202'), (3, 'it''s', NULL);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	client.transaction_begin();
	struct Case {
		const char *statement;
		const char *column_names; // joined by ","
		const char *rows; // columns joined by "|", rows by ";"
	};
	// The first three differ only in their quoted value. If the value of an earlier run stayed
	// bound, the second would answer two and the third would find a row. LIKE ignores case for
	// ASCII letters, so 'T%' matches two.
	const Case cases[] = {
		{ "SELECT \"name\" FROM \"t\" WHERE \"id\"='2';", "name", "two" },
		{ "SELECT \"name\" FROM \"t\" WHERE \"id\"='1';", "name", "one" },
		{ "SELECT \"name\" FROM \"t\" WHERE \"id\"='9';", "name", "" },
		{ "SELECT id FROM t WHERE name='it''s'", "id", "3" },
		{ "SELECT id FROM t WHERE name LIKE 'T%' OR name LIKE 'i%' ORDER BY id", "id", "2;3" },
		{ "SELECT id FROM t WHERE data=x'0202'", "id", "2" },
		// A value among the result columns names its column.
		{ "SELECT 'lit', name FROM t WHERE id='1'", "'lit',name", "lit|one" },
		{ "SELECT 'lit', name FROM t WHERE id='2'", "'lit',name", "lit|two" },
	};
	// In the second round each shape is met again after others have run in between.
	for (int round = 0; round < 2; round++) {
		for (const Case &c : cases) {
			ASSERT_EQ(client.query(c.statement), OK) << c.statement;
			// One more than the number of commas: "'lit',name" has one comma and so two columns.
			const int columns = (int)std::count(c.column_names, c.column_names + strlen(c.column_names), ',') + 1;
			std::string names;
			std::string rows;
			// Names are read only while the cursor stands on a row; a query without rows leaves
			// them empty, and they are not compared below.
			for (int i = 0; i < columns && !client.cursor_is_at_end(); i++) {
				names += (i ? "," : "") + std_str(client.cursor_get_column_name(i));
			}
			for (bool first = true; !client.cursor_is_at_end(); first = false) {
				rows += first ? "" : ";";
				for (int i = 0; i < columns; i++) {
					rows += (i ? "|" : "") + std_str(column(client, i));
				}
				client.cursor_next();
			}
			if (*c.rows) {
				EXPECT_EQ(names, c.column_names) << c.statement;
			}
			EXPECT_EQ(rows, c.rows) << c.statement;
		}
	}
	EXPECT_EQ(cap.count(), 0u);
	// A cursor left open is closed by the next query of its shape.
	ASSERT_EQ(client.query("SELECT id FROM t WHERE name LIKE '%' ORDER BY id"), OK);
	EXPECT_EQ(int_column(client, 0), 1);
	ASSERT_EQ(client.query("SELECT id FROM t WHERE name LIKE 't%' ORDER BY id"), OK);
	EXPECT_EQ(int_column(client, 0), 2);
	client.transaction_end();
	EXPECT_EQ(open_handles(), 0);
}

// Failures of statements run compiled read as those of their text, and a
// change of the tables inside the transaction is seen by the statements
// that follow it.
TEST_F(SQLClientTest, FailuresInATransactionAreReportedAsBefore) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	client.transaction_begin();
	// The quoted '1' becomes the integer 1, because the column is an INTEGER, so the next insert
	// is a duplicate.
	ASSERT_EQ(client.query("INSERT INTO t (id, s) VALUES ('1', 'a')"), OK);
	EXPECT_EQ(client.query("INSERT INTO t (id, s) VALUES ('1', 'b')"), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Msgs{ "UNIQUE constraint failed: t.id", QUERY_FAILED }));
	// The transaction goes on.
	cap.clear();
	ASSERT_EQ(client.query("INSERT INTO t (id, s) VALUES ('2', 'c')"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 2);

	// Another column: the statements of the old table must not run on.
	ASSERT_EQ(client.query("ALTER TABLE t RENAME TO old"), OK);
	// This shape ran three times before the rename, so a compiled statement that was still used
	// blindly could write into the wrong table.
	EXPECT_EQ(client.query("INSERT INTO t (id, s) VALUES ('3', 'd')"), ERROR_QUERY_FAILED);
	EXPECT_EQ(client.query("SELECT s FROM t WHERE id='1'"), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Msgs{ "no such table: t", QUERY_FAILED, QUERY_FAILED }));
	cap.clear();
	ASSERT_EQ(client.query("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT, extra TEXT DEFAULT 'x')"), OK);
	ASSERT_EQ(client.query("INSERT INTO t (id, s) VALUES ('3', 'd')"), OK);
	ASSERT_EQ(client.query("SELECT * FROM t WHERE id='3'"), OK);
	// Column 2 exists only in the new table, so its default shows that the statement was compiled
	// for that one.
	EXPECT_EQ(std_str(column(client, 2)), "x");
	ASSERT_EQ(client.query("SELECT s FROM old WHERE id='2'"), OK);
	// The rename took the earlier rows along, and the new table of the same name does not hide
	// them.
	EXPECT_EQ(std_str(column(client, 0)), "c");
	EXPECT_EQ(client.transaction_end(), OK);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(open_handles(), 0);
	// The output of the two SELECTs follows one another: two rows of the old table, then one of
	// the new.
	EXPECT_EQ(shell("SELECT id, s FROM old; SELECT id, s, extra FROM t;"), "1|a\n2|c\n3|d|x\n");
}

// Many shapes in one transaction: the compiled statements are bounded and
// every statement still runs.
TEST_F(SQLClientTest, ManyShapesInOneTransaction) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	SQL_Client_SQLite client(str(file));
	ErrorCapture cap;
	client.transaction_begin();
	// Each round adds two new shapes, one insert and one select, so 400 of them pass through the
	// transaction.
	for (int i = 1; i <= 200; i++) {
		// The unquoted number is part of the shape.
		ASSERT_EQ(client.query(String("INSERT INTO t (id, s) VALUES (") + String::num(i) + ", 'v')"), OK);
		ASSERT_EQ(client.query(String("SELECT s FROM t WHERE id=") + String::num(i)), OK);
		EXPECT_EQ(std_str(column(client, 0)), "v");
	}
	client.transaction_end();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(open_handles(), 0);
	// The sum of 1 to 200 is 200 * 201 / 2 = 20100, so each insert took effect exactly once.
	EXPECT_EQ(shell("SELECT count(*), sum(id) FROM t;"), "200|20100\n");
}

TEST_F(SQLClientTest, NestedTransactionsCancelOnlyTheirOwnPart) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));

	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('a')"), OK);
	// An inner level is a savepoint on the same connection; a second SQLite transaction could not
	// be opened there.
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('b')"), OK);
	// Takes back b only; a belongs to the outer level and stays.
	client.transaction_cancel();
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('c')"), OK);
	client.transaction_end();
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n"); // still uncommitted
	// Only the end of the outermost level commits, and it writes a and c together.
	client.transaction_end();
	EXPECT_EQ(shell("SELECT s FROM t ORDER BY id;"), "a\nc\n");

	// The outer cancel takes the inner parts with it.
	client.transaction_begin();
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t (s) VALUES ('d')"), OK);
	// The inner end just hands d to the outer level, so the cancel that follows can still undo it.
	client.transaction_end();
	client.transaction_cancel();
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "2\n");
	EXPECT_EQ(open_handles(), 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SQLClientTest, UnmatchedTransactionEndsAreReported) {
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	// No begin came first, so the depth is 0. The second call gives the same report as the first,
	// which shows that a refused end does not count below zero.
	client.transaction_end();
	client.transaction_cancel();
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' transaction_depth==0 ' failed.", "Condition ' transaction_depth==0 ' failed." }));
}

// A transaction that ended under the client (here a ROLLBACK run as a
// query) must not let later statements take effect one by one.
TEST_F(SQLClientTest, StatementsAfterALostTransactionAreRefused) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY);");
	SQL_Client_SQLite client(str(file));
	ErrorCapture cap;
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t VALUES (1)"), OK);
	// SQLite's transaction ends here, while the client still counts itself one level deep.
	ASSERT_EQ(client.query("ROLLBACK"), OK);
	// Outside a transaction SQLite is back in autocommit mode. Without the check, row 2 would be
	// stored at once, although the caller still expects to be able to cancel it.
	EXPECT_EQ(client.query("INSERT INTO t VALUES (2)"), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' sqlite3_get_autocommit(db) ' failed. returned: ERROR_QUERY_FAILED" }));
	cap.clear();
	client.transaction_cancel(); // nothing left to roll back: quiet
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n");

	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t VALUES (3)"), OK);
	ASSERT_EQ(client.query("ROLLBACK"), OK);
	// The same loss seen by a commit: unlike the quiet cancel above it is reported, because the
	// caller's work was not stored.
	client.transaction_end();
	EXPECT_EQ(cap.messages(), (Msgs{ "cannot commit - no transaction is active", "Condition ' rc!=0 ' failed." }));
	// The connection is let go even though the commit failed.
	EXPECT_EQ(open_handles(), 0);
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "0\n");
}

TEST_F(SQLClientTest, TransactionOnAnUnopenableFile) {
	ErrorCapture cap;
	SQL_Client_SQLite client(str(dir / "no/such/dir/test.db"));
	// The failed begin leaves the depth at 0. The insert therefore tries the file on its own and
	// fails, and the end finds no transaction, which gives the three reports below in that order.
	client.transaction_begin();
	EXPECT_EQ(client.query("INSERT INTO t VALUES (1)"), ERR_CANT_OPEN);
	client.transaction_end();
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' rc!=0 ' failed.",
									  "Condition ' rc!=0 ' failed. returned: ERR_CANT_OPEN",
									  "Condition ' transaction_depth==0 ' failed." }));
}

TEST_F(SQLClientTest, RefusedCommitKeepsNothing) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);");
	ErrorCapture cap;
	SQL_Client_SQLite client(str(file));
	client.transaction_begin();
	ASSERT_EQ(client.query("INSERT INTO t VALUES (2)"), OK);
	// A reader's lock keeps the commit from writing.
	sqlite3 *reader = nullptr;
	ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
	sqlite3_stmt *st = nullptr;
	ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT id FROM t", -1, &st, nullptr), SQLITE_OK);
	// One step without a finish leaves the reader on its row, and so with its shared lock, until
	// the statement is finalized.
	sqlite3_step(st);
	client.transaction_end();
	// The statement goes before its connection, as sqlite3_close refuses a handle that still has
	// statements.
	sqlite3_finalize(st);
	sqlite3_close(reader);
	EXPECT_EQ(cap.messages(), (Msgs{ "database is locked", "Condition ' rc!=0 ' failed." }));
	// A refused commit ends the transaction all the same: the connection is closed and row 2 is
	// gone with it.
	EXPECT_EQ(open_handles(), 0);
	EXPECT_EQ(shell("SELECT id FROM t;"), "1\n");
}

// A database held by another connection refuses the transaction at its
// begin (after the same busy waits as the cursor), so that no statement
// runs outside it; the begin says so.
TEST_F(SQLClientTest, TransactionRefusedByAHeldDatabaseIsAnError) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);");
	Locker other(file);
	other.lock();
	DrivenClient client(str(file));
	ErrorCapture cap;
	EXPECT_EQ(client.transaction_begin(), ERROR_QUERY_FAILED);
	EXPECT_EQ(client.sleeps, std::vector<int>(20, 1));
	EXPECT_EQ(cap.messages(), (Msgs{ "database is locked", "Condition ' rc!=0 ' failed." }));

	// No transaction is open, so its end is refused too.
	cap.clear();
	// The refused begin did not raise the depth, so a caller that ignores its error is told again
	// here.
	EXPECT_EQ(client.transaction_end(), ERR_BUG);
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' transaction_depth==0 ' failed." }));

	// A lock that goes while the begin waits is waited out.
	cap.clear();
	// Needed for the hook below, which is given the size of this list. With the 20 old entries
	// left in, it would start at 21 and never see 5.
	client.sleeps.clear();
	client.after_sleep = [&](int p_count) {
		if (p_count == 5) {
			other.unlock();
		}
	};
	ASSERT_EQ(client.transaction_begin(), OK);
	// Five refused attempts, each followed by a sleep; the sixth gets through.
	EXPECT_EQ(client.sleeps, std::vector<int>(5, 1));
	ASSERT_EQ(client.query("INSERT INTO t VALUES (2)"), OK);
	EXPECT_EQ(client.transaction_end(), OK);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(shell("SELECT id FROM t;"), "1\n2\n");
}

TEST_F(SQLClientTest, RefusedTransactionEndsAreErrors) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);");
	DrivenClient client(str(file));
	ErrorCapture cap;
	ASSERT_EQ(client.transaction_begin(), OK);
	ASSERT_EQ(client.query("INSERT INTO t VALUES (2)"), OK);
	// A reader's lock keeps the commit from writing through every attempt.
	sqlite3 *reader = nullptr;
	ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
	sqlite3_stmt *st = nullptr;
	ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT id FROM t", -1, &st, nullptr), SQLITE_OK);
	sqlite3_step(st);
	EXPECT_EQ(client.transaction_end(), ERROR_QUERY_FAILED);
	sqlite3_finalize(st);
	sqlite3_close(reader);
	// The commit is tried as often as a cursor's step, 20 times with a wait after each.
	EXPECT_EQ(client.sleeps, std::vector<int>(20, 1));
	EXPECT_EQ(cap.messages(), (Msgs{ "database is locked", "Condition ' rc!=0 ' failed." }));
	EXPECT_EQ(shell("SELECT id FROM t;"), "1\n");

	// A nested transaction lost under the client: its release and the
	// outer commit both fail.
	cap.clear();
	ASSERT_EQ(client.transaction_begin(), OK);
	ASSERT_EQ(client.transaction_begin(), OK);
	ASSERT_EQ(client.query("INSERT INTO t VALUES (3)"), OK);
	// Ends the SQLite transaction and removes its savepoint with it, while the client still counts
	// two levels.
	ASSERT_EQ(client.query("ROLLBACK"), OK);
	// This end fails on the savepoint but still takes one level off, which is why the next one
	// reaches the outer commit and fails there with another message.
	EXPECT_EQ(client.transaction_end(), ERROR_QUERY_FAILED);
	EXPECT_EQ(client.transaction_end(), ERROR_QUERY_FAILED);
	EXPECT_EQ(cap.messages(), (Msgs{ "no such savepoint: transaction_2", "Condition ' rc!=0 ' failed.",
									  "cannot commit - no transaction is active", "Condition ' rc!=0 ' failed." }));
	EXPECT_EQ(shell("SELECT id FROM t;"), "1\n");
	EXPECT_EQ(open_handles(), 0);
}

TEST_F(SQLClientTest, AHeldConnectionServesEveryStatementUntilReleased) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b');");
	ErrorCapture cap;
	DrivenClient client(str(file));
	client.hold_connection();
	// Holds are counted, so this second one needs a release of its own further down.
	client.hold_connection();
	for (int id : { 1, 2, 1 }) {
		ASSERT_EQ(client.query("SELECT name FROM t WHERE id='" + String::num(id) + "'"), OK);
		EXPECT_EQ(std_str(column(client, 0)), id == 1 ? "a" : "b");
		client.cursor_close();
		// Closing the cursor would end a connection that is not held; here it stays open for the
		// next statement.
		EXPECT_EQ(open_handles(), 1);
	}
	// Each command takes effect at once, as alone; a transaction takes the
	// held connection and leaves it held.
	ASSERT_EQ(client.query("INSERT INTO t (name) VALUES ('c')"), OK);
	EXPECT_EQ(client.get_last_insert_ID("t", "id"), 3);
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "3\n");
	ASSERT_EQ(client.transaction_begin(), OK);
	ASSERT_EQ(client.query("DELETE FROM t WHERE id='1'"), OK);
	ASSERT_EQ(client.transaction_end(), OK);
	ASSERT_EQ(client.transaction_begin(), OK);
	ASSERT_EQ(client.query("DELETE FROM t WHERE id='2'"), OK);
	// Row 2 comes back, while the delete of row 1 was committed by the transaction before.
	client.transaction_cancel();
	ASSERT_EQ(client.query("SELECT id FROM t ORDER BY id"), OK);
	std::vector<int> ids;
	// cursor_next returns whether there is another row, so only the first row needs the question
	// about the end.
	for (bool row = !client.cursor_is_at_end(); row; row = client.cursor_next()) {
		ids.push_back(int_column(client, 0));
	}
	EXPECT_EQ(ids, (std::vector<int>{ 2, 3 }));
	EXPECT_EQ(open_handles(), 1);
	// Queries, commands and both transactions shared the one connection.
	EXPECT_EQ(client.opens, 1);

	// The inner release keeps it; the outer one lets it go.
	client.release_connection();
	EXPECT_EQ(open_handles(), 1);
	client.release_connection();
	EXPECT_EQ(open_handles(), 0);
	// Quiet although the connection is gone, since the last cursor had already run to its end.
	client.cursor_close();
	EXPECT_EQ(cap.count(), 0u) << cap.last();

	// Afterwards every statement has a connection of its own again.
	ASSERT_EQ(client.query("UPDATE t SET name='d'"), OK);
	ASSERT_EQ(client.query("UPDATE t SET name='e'"), OK);
	// The held connection was one open, and each of the two updates adds one.
	EXPECT_EQ(client.opens, 3);
	EXPECT_EQ(open_handles(), 0);

	// A cursor still on its rows at the release keeps the connection until
	// they end.
	client.hold_connection();
	ASSERT_EQ(client.query("SELECT id FROM t ORDER BY id"), OK);
	client.release_connection();
	EXPECT_EQ(open_handles(), 1);
	EXPECT_EQ(int_column(client, 0), 2);
	// The step to row 3 keeps the connection; the next one finds no row and closes it.
	EXPECT_TRUE(client.cursor_next());
	EXPECT_FALSE(client.cursor_next());
	EXPECT_EQ(open_handles(), 0);

	// One release more than there were holds: it is reported and changes nothing.
	client.release_connection();
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' hold_depth==0 ' failed." }));
}

TEST_F(SQLClientTest, AHeldConnectionThatCannotOpenIsNotKept) {
	ErrorCapture cap;
	DrivenClient client(str(dir / "no/such/dir/x.db"));
	client.hold_connection();
	EXPECT_EQ(client.query("SELECT 1"), ERR_CANT_OPEN);
	// The hold applies to a connection that works. Keeping the failed handle would shut the client
	// out even if the file became available later.
	EXPECT_EQ(client.query("SELECT 1"), ERR_CANT_OPEN);
	// Each statement tried the file again.
	EXPECT_EQ(client.opens, 2);
	// This pairs with the hold above and adds no message, although there was never a connection to
	// let go.
	client.release_connection();
	EXPECT_EQ(cap.messages(), (Msgs{ "Condition ' rc!=0 ' failed. returned: ERR_CANT_OPEN", "Condition ' rc!=0 ' failed. returned: ERR_CANT_OPEN" }));
}

TEST_F(SQLClientTest, DestructorReleasesTheConnection) {
	REQUIRE_TOOL("sqlite3");
	shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
	{
		SQL_Client_SQLite client(str(file));
		ASSERT_EQ(client.query("SELECT id FROM t"), OK);
		// The client goes out of scope while its cursor is still on a row, so the destructor has
		// to end the statement as well as the connection.
		EXPECT_EQ(open_handles(), 1);
	}
	EXPECT_EQ(open_handles(), 0);
	{
		// An unfinished transaction is rolled back.
		SQL_Client_SQLite client(str(file));
		client.transaction_begin();
		ASSERT_EQ(client.query("DELETE FROM t"), OK);
	}
	EXPECT_EQ(open_handles(), 0);
	// The delete was never committed, so both rows are still there.
	EXPECT_EQ(shell("SELECT count(*) FROM t;"), "2\n");
}

// close ends the client's use of its file at once, whatever it was doing:
// its lock is gone for another client's write, an open transaction is
// rolled back, and the client refuses any later statement rather than
// open the file again.
TEST_F(SQLClientTest, CloseLetsTheFileGoAndRefusesLaterStatements) {
	REQUIRE_TOOL("sqlite3");
	const struct {
		const char *name;
		// Brings the client into the state named beside it. An ASSERT that fails in one of these
		// returns from the lambda only, and the loop goes on.
		std::function<void(SQL_Client_SQLite &)> busy;
	} shapes[] = {
		{ "on a cursor's rows", [](SQL_Client_SQLite &c) {
			 ASSERT_EQ(c.query("SELECT id FROM t"), OK);
			 ASSERT_FALSE(c.cursor_is_at_end());
		 } },
		{ "in a transaction", [](SQL_Client_SQLite &c) {
			 ASSERT_EQ(c.transaction_begin(), OK);
			 ASSERT_EQ(c.query("INSERT INTO t VALUES (10)"), OK);
		 } },
		{ "in a nested transaction", [](SQL_Client_SQLite &c) {
			 ASSERT_EQ(c.transaction_begin(), OK);
			 ASSERT_EQ(c.transaction_begin(), OK);
			 ASSERT_EQ(c.query("INSERT INTO t VALUES (10)"), OK);
		 } },
		{ "holding its connection", [](SQL_Client_SQLite &c) {
			 c.hold_connection();
			 ASSERT_EQ(c.query("SELECT id FROM t"), OK);
		 } },
	};
	for (const auto &shape : shapes) {
		// Adds the name of the state to each failure message of this round.
		SCOPED_TRACE(shape.name);
		// Each round starts from a new file, so rows left by the round before do not enter the
		// counts.
		std::filesystem::remove(file);
		shell("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
		SQL_Client_SQLite client(str(file));
		shape.busy(client);
		client.close();
		EXPECT_EQ(open_handles(), 0);
		SQL_Client_SQLite other(str(file));
		// Another client can write only if the closed one has dropped its lock.
		EXPECT_EQ(other.query("INSERT INTO t VALUES (7)"), OK);
		// Row 10, inserted in the two transaction states, is missing: close rolled it back and did
		// not commit it.
		EXPECT_EQ(shell("SELECT group_concat(id) FROM t;"), "1,2,7\n");
		ErrorCapture cap;
		EXPECT_EQ(client.query("INSERT INTO t VALUES (8)"), ERR_UNAVAILABLE);
		EXPECT_EQ(client.transaction_begin(), ERR_UNAVAILABLE);
		// The call that takes raw bytes is refused in the same way as the plain query and the
		// begin.
		EXPECT_EQ(client.query_blob("INSERT INTO t VALUES (", nullptr, 0, ")"), ERR_UNAVAILABLE);
		EXPECT_TRUE(client.cursor_is_at_end());
		EXPECT_EQ(open_handles(), 0);
		// Still rows 1, 2 and 7, so none of the refused calls reached the file.
		EXPECT_EQ(shell("SELECT count(*) FROM t;"), "3\n");
	}
}

} // namespace
