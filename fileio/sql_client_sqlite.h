#ifndef FILEIO_SQL_CLIENT_SQLITE_H
#define FILEIO_SQL_CLIENT_SQLITE_H

#include "fileio/sql_client.h"

struct sqlite3;
struct sqlite3_stmt;

// SQL client over an SQLite 3 database file. The file is opened for every
// query and closed again when a command has run or a row query's rows are
// exhausted, so no connection outlives a statement; the exceptions are a
// transaction, which holds one connection from its begin to its end, and
// hold_connection, which keeps one open (each statement outside a
// transaction still its own) until the matching release_connection.
//
// On a held connection (in a transaction or by hold_connection) the row
// queries and the insert, update and delete commands are compiled once per
// shape: the quoted text and blob values of a statement are taken out as
// parameters, the rest of its text names a statement compiled on the held
// connection, and a later statement of the same shape resets that one and
// binds its own values. What runs, what it stores and what is reported stay
// those of the statement's text. The compiled statements go with the
// connection.
class SQL_Client_SQLite : public SQL_Client {
	struct StatementCache;

	sqlite3_stmt *statement;
	// Whether the cursor's statement belongs to the cache: its end resets
	// it instead of finalizing it.
	bool statement_cached;
	StatementCache *cache;
	int last_insert_ID;
	// The connection. A row query whose rows ran out closes it but leaves
	// rows_ended set: that still counts as the client's connection until
	// the next query replaces it.
	sqlite3 *db;
	bool rows_ended;
	String path;

	// Open transactions: the outermost one is BEGIN ... COMMIT, the ones
	// inside it are savepoints. While above 0, the connection is held.
	int transaction_depth;
	// Open hold_connection calls: while above 0 the connection stays open
	// between statements.
	int hold_depth;
	// The SQLite result of a step that failed, 0 otherwise.
	int step_error;
	// Whether a script may answer query and make_blob (_script_overrides).
	bool script_answers = false;
	// Set by close: every later statement and transaction is refused.
	bool closed = false;

	bool _has_db() const { return db != nullptr || rows_ended; }
	bool _is_held() const { return transaction_depth > 0 || hold_depth > 0; }
	// Opens the connection unless a hold keeps one open; SQLite's result.
	int _connect();
	void _finalize();
	// Finalizes every compiled statement of the connection.
	void _clear_cache();
	// The compiled statement of p_sql's shape with p_sql's values bound, or
	// null when the statement is not one to run that way (the caller then
	// runs its text as it is). With p_blob_value set, p_sql's value of that
	// place must be a blob of one byte, and p_blob's bytes are bound there
	// instead.
	sqlite3_stmt *_cached_statement(const char *p_sql, int p_blob_value = -1, const Uint8 *p_blob = nullptr, int p_blob_len = 0);
	// Steps a compiled command to its end and resets it, as its text would
	// run; an insert notes its row's ID.
	Error _run_command(sqlite3_stmt *p_compiled, bool p_insert);
	// Steps a row query's statement (in statement) onto its first row.
	Error _start_rows();
	// Closes the connection unless a transaction or a hold keeps it.
	void _release_db();
	// Closes the connection whatever holds it.
	void _close_db();
	// Runs a transaction statement on the held connection; false (reported)
	// when SQLite refuses it. With p_wait_busy a busy database is waited
	// out as the cursor does (20 attempts, 1 ms apart) before giving up.
	bool _exec_held(const char *p_sql, bool p_wait_busy = false);
	static String _decode_text(const char *p_text);

protected:
	// The calls through which the cursor steps and waits out a busy
	// database; tests override them to count and to provoke contention.
	virtual int _step(sqlite3_stmt *p_statement);
	virtual void _sleep(int p_msec);
	// Opens the file; every connection the client makes is opened here.
	virtual int _open(sqlite3 **r_db);

public:
	virtual Error query(const String &p_statement) override;
	virtual int get_last_insert_ID(const String &p_table, const String &p_column) const override;
	virtual bool cursor_next() override;
	virtual String cursor_get_column_name(int p_column) override;
	virtual Variant::Type cursor_get_column_type(int p_column) override;
	virtual Error cursor_get_column(int p_column, Variant &r_value) override;
	virtual bool cursor_is_at_end() override;
	virtual void cursor_close() override;
	virtual String get_custom_string(CustomString p_which) override;
	virtual String make_blob(const Uint8 *p_bytes, int p_len) override;
	virtual Error transaction_begin() override;
	virtual Error transaction_end() override;
	virtual void transaction_cancel() override;
	virtual void hold_connection() override;
	virtual void release_connection() override;

	// An insert or update inside a transaction runs compiled, and its blob
	// is bound from p_bytes as the text's would be, without spelling its
	// megabytes out as text and reading them back; any other statement runs
	// as the text. A client whose query or make_blob a script may answer
	// (_script_overrides) always runs the text, through both, so the script
	// sees and decides every statement.
	virtual Error query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail) override;

	// Ends the client's use of its file now, as its destruction would: the
	// cursor, an open transaction (rolled back) and the connection go, and
	// every later statement or transaction is refused (ERR_UNAVAILABLE). A
	// script's delete closes the client so, though its memory is freed
	// only at the next safe point: the lock is gone for the script's next
	// line. Not virtual: a script-derived client's engine part closes too.
	void close();

	// A script's overrides may answer this client's virtual operations
	// (the script API calls it when it makes a client a script derives).
	void _script_overrides() { script_answers = true; }

	// Whether SQLite can open the file at p_path (not translated).
	static bool test(const String &p_path);

	// p_path may start with a virtual prefix ("res://"); it is translated
	// once, here. Nothing is opened yet.
	SQL_Client_SQLite(const String &p_path);
	virtual ~SQL_Client_SQLite();
};

#endif
