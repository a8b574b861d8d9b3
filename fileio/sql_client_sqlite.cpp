#include "fileio/sql_client_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/memory.h"
#include "os/path_translate.h"
#include "types/dvector.h"

namespace {

const char hextable[] = "0123456789ABCDEF";

// Whether a statement text (edge blanks already removed) begins with p_word
// in any letter case. Only the text's first characters are compared: a
// statement may be long (blobs travel as text).
bool begins_with_word(const String &p_stripped, const char *p_word) {
	int len = (int)strlen(p_word);
	return p_stripped.length() >= len && p_stripped.substr(0, len).findn(p_word) == 0;
}

// The start of a statement past its leading blanks (as strip_edges takes
// them), enough for begins_with_word: a statement holding a blob is long,
// and only its first word is looked at.
String statement_head(const String &p_statement) {
	const int HEAD = 16;
	int n = p_statement.length();
	const String::CharType *c = p_statement.c_str();
	int from = 0;
	while (from < n && c[from] >= 0 && c[from] <= 32) {
		from++;
	}
	return p_statement.substr(from, n - from < HEAD ? n - from : HEAD);
}

// The most shapes a connection keeps compiled; past it they are all
// dropped and compiled anew as they come.
const size_t MAX_CACHED_STATEMENTS = 32;

bool is_word_byte(unsigned char p_c) {
	return (p_c >= '0' && p_c <= '9') || (p_c >= 'a' && p_c <= 'z') || (p_c >= 'A' && p_c <= 'Z') || p_c == '_' || p_c >= 0x80;
}

// A value taken out of a statement: its bytes in the scratch buffer.
struct TakenValue {
	bool blob;
	size_t offset;
	size_t length;
};

// Splits a statement into its shape, the text with every quoted text value
// ('...') and blob literal (x'...') replaced by a "?", and those values in
// order. False for text that could not be split safely: a comment (a quote
// inside it is no value), a parameter of its own, an unterminated quote or
// a malformed blob; such text runs as it is.
bool split_statement(const char *p_sql, std::string &r_shape, std::string &r_bytes, std::vector<TakenValue> &r_values) {
	r_shape.clear();
	r_bytes.clear();
	r_values.clear();
	const unsigned char *s = (const unsigned char *)p_sql;
	// Whether the previous byte continues a word: x'...' is a blob only at
	// the start of a token.
	bool after_word = false;
	while (*s) {
		const unsigned char c = *s;
		const bool blob = (c == 'x' || c == 'X') && s[1] == '\'' && !after_word;
		if (c == '\'' || blob) {
			TakenValue value = { blob, r_bytes.size(), 0 };
			const unsigned char *p = s + (blob ? 2 : 1);
			if (blob) {
				while (*p != '\'') {
					int high = String::hex_digit_value((unsigned char)p[0]);
					int low = high < 0 ? -1 : String::hex_digit_value((unsigned char)p[1]);
					if (low < 0) {
						return false;
					}
					r_bytes.push_back((char)((high << 4) | low));
					p += 2;
				}
			} else {
				while (true) {
					if (!*p) {
						return false;
					}
					if (*p == '\'') {
						if (p[1] != '\'') {
							break;
						}
						p++;
					}
					r_bytes.push_back((char)*p);
					p++;
				}
			}
			p++;
			value.length = r_bytes.size() - value.offset;
			r_values.push_back(value);
			r_shape.push_back('?');
			// "?" followed by digits would be a numbered parameter.
			if (is_word_byte(*p)) {
				r_shape.push_back(' ');
			}
			s = p;
			after_word = false;
			continue;
		}
		if (c == '"' || c == '`' || c == '[') {
			// A quoted name is copied whole, quotes inside it included.
			const unsigned char close = c == '[' ? ']' : c;
			r_shape.push_back((char)c);
			const unsigned char *p = s + 1;
			while (true) {
				if (!*p) {
					return false;
				}
				r_shape.push_back((char)*p);
				if (*p == close) {
					if (close == ']' || p[1] != close) {
						break;
					}
					p++;
					r_shape.push_back((char)*p);
				}
				p++;
			}
			s = p + 1;
			after_word = false;
			continue;
		}
		if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
			return false;
		}
		if ((c == '-' && s[1] == '-') || (c == '/' && s[1] == '*')) {
			return false;
		}
		r_shape.push_back((char)c);
		after_word = is_word_byte(c);
		s++;
	}
	return true;
}

} // namespace

// The compiled statements of the held connection, by shape. A shape whose
// statement is null did not compile as a statement with parameters and
// runs as text.
struct SQL_Client_SQLite::StatementCache {
	struct Entry {
		std::string shape;
		sqlite3_stmt *statement;
	};
	std::vector<Entry> entries;
	// Scratch space of the statement being split.
	std::string shape;
	std::string bytes;
	std::vector<TakenValue> values;
};

void SQL_Client_SQLite::_finalize() {
	if (statement) {
		if (statement_cached) {
			// Kept for the next statement of its shape.
			sqlite3_reset(statement);
		} else {
			sqlite3_finalize(statement);
		}
		statement = nullptr;
	}
	statement_cached = false;
}

void SQL_Client_SQLite::_clear_cache() {
	if (statement_cached) {
		_finalize();
	}
	if (!cache) {
		return;
	}
	for (StatementCache::Entry &e : cache->entries) {
		sqlite3_finalize(e.statement);
	}
	cache->entries.clear();
}

sqlite3_stmt *SQL_Client_SQLite::_cached_statement(const char *p_sql, int p_blob_value, const Uint8 *p_blob, int p_blob_len) {
	if (!cache) {
		cache = memnew(StatementCache);
		if (!cache) {
			// Without the cache the statement runs as text.
			return nullptr;
		}
	}
	StatementCache &c = *cache;
	if (!split_statement(p_sql, c.shape, c.bytes, c.values)) {
		return nullptr;
	}
	if (p_blob_value >= 0 && ((size_t)p_blob_value >= c.values.size() || !c.values[p_blob_value].blob || c.values[p_blob_value].length != 1)) {
		return nullptr;
	}
	sqlite3_stmt *compiled = nullptr;
	bool found = false;
	for (const StatementCache::Entry &e : c.entries) {
		if (e.shape == c.shape) {
			compiled = e.statement;
			found = true;
			break;
		}
	}
	if (!found) {
		if (c.entries.size() >= MAX_CACHED_STATEMENTS) {
			_clear_cache();
		}
		const char *tail = nullptr;
		if (sqlite3_prepare_v2(db, c.shape.c_str(), (int)c.shape.size() + 1, &compiled, &tail) != SQLITE_OK) {
			sqlite3_finalize(compiled);
			compiled = nullptr;
		}
		bool usable = compiled != nullptr && sqlite3_bind_parameter_count(compiled) == (int)c.values.size();
		// One statement only: the text of several runs as text.
		for (const char *t = tail; usable && t && *t; t++) {
			usable = (unsigned char)*t <= 32 || *t == ';';
		}
		// A value among the result columns would name its column "?".
		for (int i = 0; usable && i < sqlite3_column_count(compiled); i++) {
			const char *name = sqlite3_column_name(compiled, i);
			usable = name && !strchr(name, '?');
		}
		if (!usable) {
			sqlite3_finalize(compiled);
			compiled = nullptr;
		}
		c.entries.push_back({ c.shape, compiled });
	}
	if (!compiled) {
		return nullptr;
	}
	for (size_t i = 0; i < c.values.size(); i++) {
		const TakenValue &v = c.values[i];
		const char *bytes = c.bytes.data() + v.offset;
		int rc;
		if ((int)i == p_blob_value) {
			rc = sqlite3_bind_blob(compiled, (int)i + 1, p_blob, p_blob_len, SQLITE_TRANSIENT);
		} else if (v.blob) {
			// x'' is an empty blob, not NULL.
			rc = v.length == 0 ? sqlite3_bind_zeroblob(compiled, (int)i + 1, 0) : sqlite3_bind_blob(compiled, (int)i + 1, bytes, (int)v.length, SQLITE_TRANSIENT);
		} else {
			rc = sqlite3_bind_text(compiled, (int)i + 1, v.length == 0 ? "" : bytes, (int)v.length, SQLITE_TRANSIENT);
		}
		if (rc != SQLITE_OK) {
			sqlite3_reset(compiled);
			return nullptr;
		}
	}
	return compiled;
}

void SQL_Client_SQLite::_close_db() {
	// Compiled statements hold the connection open.
	_clear_cache();
	if (db) {
		sqlite3_close(db);
		db = nullptr;
	}
	rows_ended = false;
}

void SQL_Client_SQLite::_release_db() {
	if (!_is_held()) {
		_close_db();
	}
}

int SQL_Client_SQLite::_connect() {
	if (hold_depth > 0 && db) {
		return SQLITE_OK;
	}
	_close_db();
	int rc = _open(&db);
	if (rc != SQLITE_OK && hold_depth > 0) {
		// A handle that failed to open is no connection to keep.
		_close_db();
	}
	return rc;
}

// Column text is UTF-8 as the statements wrote it; text that is not valid
// UTF-8 (written by other programs) still arrives, one character per byte.
String SQL_Client_SQLite::_decode_text(const char *p_text) {
	String res;
	if (!p_text) {
		return res;
	}
	if (res.parse_utf8(p_text)) {
		res = String(p_text);
	}
	return res;
}

int SQL_Client_SQLite::_step(sqlite3_stmt *p_statement) {
	return sqlite3_step(p_statement);
}

void SQL_Client_SQLite::_sleep(int p_msec) {
	sqlite3_sleep(p_msec);
}

int SQL_Client_SQLite::_open(sqlite3 **r_db) {
	return sqlite3_open(path.utf8().get_data(), r_db);
}

Error SQL_Client_SQLite::query(const String &p_statement) {
	ERR_FAIL_COND_V(closed, ERR_UNAVAILABLE, "closed", "ERR_UNAVAILABLE");
	_finalize();
	if (transaction_depth == 0) {
		// Outside a transaction and a hold every statement gets a
		// connection of its own (a handle whose opening failed is closed
		// here too).
		int rc = _connect();
		ERR_FAIL_COND_V(rc != 0, ERR_CANT_OPEN, "rc!=0", "ERR_CANT_OPEN");
	} else {
		// SQLite may roll a transaction back by itself after a failure; what
		// runs afterwards would take effect on its own, outside it.
		ERR_FAIL_COND_V(sqlite3_get_autocommit(db), ERROR_QUERY_FAILED, "sqlite3_get_autocommit(db)", "ERROR_QUERY_FAILED");
	}
	rows_ended = false;
	step_error = 0;

	String stripped = statement_head(p_statement);
	CharString sql = p_statement.utf8();
	const char *sql_text = sql.get_data();
	const bool row_query = begins_with_word(stripped, "select");
	const bool insert = !row_query && begins_with_word(stripped, "insert");

	if (_is_held() && (row_query || insert || begins_with_word(stripped, "update") || begins_with_word(stripped, "delete"))) {
		sqlite3_stmt *compiled = _cached_statement(sql_text);
		if (compiled && !row_query) {
			return _run_command(compiled, insert);
		}
		if (compiled) {
			statement = compiled;
			statement_cached = true;
			return _start_rows();
		}
	}

	if (!row_query) {
		// A command run as text may change the schema: the compiled
		// statements are dropped first (none may be running then either).
		_clear_cache();
		char *errmsg = nullptr;
		int rc = sqlite3_exec(db, sql_text, nullptr, nullptr, &errmsg);
		if (rc != 0) {
			ERR_PRINT(errmsg ? errmsg : sqlite3_errmsg(db));
			sqlite3_free(errmsg);
			_release_db();
			ERR_FAIL_COND_V(rc != 0, ERROR_QUERY_FAILED, "rc!=0", "ERROR_QUERY_FAILED");
		}
		if (insert) {
			last_insert_ID = (int)sqlite3_last_insert_rowid(db);
		}
		_release_db();
		return OK;
	}

	int rc = sqlite3_prepare_v2(db, sql_text, -1, &statement, nullptr);
	if (rc != 0) {
		_finalize();
		_release_db();
		ERR_FAIL_COND_V(rc != 0, ERROR_QUERY_FAILED, "rc!=0", "ERROR_QUERY_FAILED");
	}
	return _start_rows();
}

Error SQL_Client_SQLite::_run_command(sqlite3_stmt *p_compiled, bool p_insert) {
	// As the text would run: rows are dropped, a failure reported with
	// SQLite's message.
	int rc;
	do {
		rc = sqlite3_step(p_compiled);
	} while (rc == SQLITE_ROW);
	if (rc != SQLITE_DONE) {
		ERR_PRINT(sqlite3_errmsg(db));
		sqlite3_reset(p_compiled);
		ERR_FAIL_COND_V(rc != 0, ERROR_QUERY_FAILED, "rc!=0", "ERROR_QUERY_FAILED");
	}
	sqlite3_reset(p_compiled);
	if (p_insert) {
		last_insert_ID = (int)sqlite3_last_insert_rowid(db);
	}
	return OK;
}

Error SQL_Client_SQLite::query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail) {
	if (script_answers) {
		// Binding the bytes would go round the script's query and make_blob.
		return SQL_Client::query_blob(p_head, p_bytes, p_len, p_tail);
	}
	const String stripped = statement_head(p_head);
	const bool insert = begins_with_word(stripped, "insert");
	ERR_FAIL_COND_V(closed, ERR_UNAVAILABLE, "closed", "ERR_UNAVAILABLE");
	const bool compiled_here = transaction_depth > 0 && p_len > 0 && p_bytes && (insert || begins_with_word(stripped, "update"));
	if (compiled_here) {
		// What query does before it runs a statement inside a transaction.
		_finalize();
		ERR_FAIL_COND_V(sqlite3_get_autocommit(db), ERROR_QUERY_FAILED, "sqlite3_get_autocommit(db)", "ERROR_QUERY_FAILED");
		rows_ended = false;
		step_error = 0;
		// The statement with a blob of one byte in the place of p_bytes: a
		// blob literal of any length is one parameter, so it has the
		// statement's shape and the statement's other values, and the blob
		// is the value after the head's own.
		const CharString head_text = p_head.utf8();
		const CharString tail_text = p_tail.utf8();
		const std::string head = head_text.get_data() ? head_text.get_data() : "";
		const std::string tail = tail_text.get_data() ? tail_text.get_data() : "";
		std::string shape;
		std::string bytes;
		std::vector<TakenValue> values;
		if (split_statement(head.c_str(), shape, bytes, values)) {
			const std::string sql = head + "x'00'" + tail;
			sqlite3_stmt *compiled = _cached_statement(sql.c_str(), (int)values.size(), p_bytes, p_len);
			if (compiled) {
				return _run_command(compiled, insert);
			}
		}
	}
	return SQL_Client::query_blob(p_head, p_bytes, p_len, p_tail);
}

Error SQL_Client_SQLite::_start_rows() {
	bool has_row = cursor_next();
	int rc = step_error;
	if (!has_row && rc == 0 && statement) {
		// The database stayed busy through every attempt: no row was read,
		// so the query did not run.
		rc = SQLITE_BUSY;
		_finalize();
		_release_db();
	}
	ERR_FAIL_COND_V(rc != 0, ERROR_QUERY_FAILED, "rc!=0", "ERROR_QUERY_FAILED");
	return OK;
}

int SQL_Client_SQLite::get_last_insert_ID(const String &p_table, const String &p_column) const {
	(void)p_table;
	(void)p_column;
	return last_insert_ID;
}

bool SQL_Client_SQLite::cursor_next() {
	ERR_FAIL_COND_V(!_has_db(), false, "!db", "false");
	if (!statement) {
		return false;
	}

	int max_attempts = 20;
	int rc = SQLITE_BUSY;
	while (max_attempts > 0) {
		rc = _step(statement);
		if (rc != SQLITE_BUSY) {
			break;
		}
		_sleep(1);
		max_attempts--;
	}
	ERR_FAIL_COND_V(max_attempts == 0, false, "max_attempts==0", "false");

	if (rc == SQLITE_ROW) {
		return true;
	}
	if (rc != SQLITE_DONE) {
		// A failed step holds no row: the cursor ends here.
		ERR_PRINT(sqlite3_errmsg(db));
		step_error = rc;
	}
	_finalize();
	if (!_is_held()) {
		_close_db();
		rows_ended = true;
	}
	return false;
}

String SQL_Client_SQLite::cursor_get_column_name(int p_column) {
	ERR_FAIL_COND_V(!statement, String(), "!statement", "\"\"");
	ERR_FAIL_INDEX_V(p_column, sqlite3_column_count(statement), String(), "p_column", "sqlite3_column_count(statement)");
	return _decode_text(sqlite3_column_name(statement, p_column));
}

Variant::Type SQL_Client_SQLite::cursor_get_column_type(int p_column) {
	ERR_FAIL_COND_V(!statement, Variant::NIL, "!statement", "Variant::NIL");
	ERR_FAIL_INDEX_V(p_column, sqlite3_column_count(statement), Variant::NIL, "p_column", "sqlite3_column_count(statement)");
	switch (sqlite3_column_type(statement, p_column)) {
		case SQLITE_INTEGER:
			return Variant::INT;
		case SQLITE_FLOAT:
			return Variant::REAL;
		case SQLITE_TEXT:
			return Variant::STRING;
		case SQLITE_BLOB:
			return Variant::BYTE_ARRAY;
		default:
			return Variant::NIL;
	}
}

Error SQL_Client_SQLite::cursor_get_column(int p_column, Variant &r_value) {
	r_value = Variant();
	ERR_FAIL_COND_V(!_has_db(), ERR_UNCONFIGURED, "!db", "ERR_UNCONFIGURED");
	ERR_FAIL_COND_V(!statement, ERR_UNCONFIGURED, "!statement", "ERR_UNCONFIGURED");
	ERR_FAIL_INDEX_V(p_column, sqlite3_column_count(statement), ERR_INVALID_PARAMETER, "p_column", "sqlite3_column_count(statement)");

	switch (sqlite3_column_type(statement, p_column)) {
		case SQLITE_INTEGER:
			r_value = Variant(sqlite3_column_int(statement, p_column));
			break;
		case SQLITE_FLOAT:
			r_value = Variant(sqlite3_column_double(statement, p_column));
			break;
		case SQLITE_TEXT:
			r_value = Variant(_decode_text((const char *)sqlite3_column_text(statement, p_column)));
			break;
		case SQLITE_BLOB: {
			const void *bytes = sqlite3_column_blob(statement, p_column);
			int len = sqlite3_column_bytes(statement, p_column);
			// A variant holds no empty byte array: an empty blob reads as NIL.
			if (len <= 0 || !bytes) {
				break;
			}
			DVector<Uint8> array;
			ERR_FAIL_COND_V(array.resize(len) != OK, ERR_OUT_OF_MEMORY, "array.resize(len) != OK", "ERR_OUT_OF_MEMORY");
			Uint8 *dst = nullptr;
			{
				DVectorWrite<Uint8> guard(array);
				dst = guard.ptr();
				if (dst) {
					memcpy(dst, bytes, (size_t)len);
				}
			}
			ERR_FAIL_COND_V(!dst, ERR_OUT_OF_MEMORY, "!dst", "ERR_OUT_OF_MEMORY");
			r_value.set_byte_array(array);
		} break;
		default:
			break;
	}
	return OK;
}

bool SQL_Client_SQLite::cursor_is_at_end() {
	return statement == nullptr;
}

void SQL_Client_SQLite::cursor_close() {
	ERR_FAIL_COND(!_has_db(), "!db");
	_finalize();
}

String SQL_Client_SQLite::get_custom_string(CustomString p_which) {
	switch (p_which) {
		case CUSTOM_CURRENT_TIMESTAMP:
			return "current_timestamp";
	}
	return String();
}

String SQL_Client_SQLite::make_blob(const Uint8 *p_bytes, int p_len) {
	ERR_FAIL_COND_V(p_len < 0, String(), "p_len<0", "String()");
	ERR_FAIL_COND_V(p_len > 0 && !p_bytes, String(), "p_len>0 && !p_bytes", "String()");
	ERR_FAIL_COND_V(p_len > (INT32_MAX - 4) / 2, String(), "p_len>(INT32_MAX-4)/2", "String()");

	size_t size = (size_t)p_len * 2 + 4;
	char *text = (char *)Memory::alloc_static(size, "SQL_Client_SQLite::make_blob()");
	ERR_FAIL_COND_V(!text, String(), "!text", "String()");
	char *out = text;
	*out++ = 'x';
	*out++ = '\'';
	for (int i = 0; i < p_len; i++) {
		*out++ = hextable[p_bytes[i] >> 4];
		*out++ = hextable[p_bytes[i] & 0xF];
	}
	*out++ = '\'';
	*out = 0;
	String res(text);
	Memory::free_static(text);
	return res;
}

bool SQL_Client_SQLite::_exec_held(const char *p_sql, bool p_wait_busy) {
	int attempts = 20;
	while (true) {
		char *errmsg = nullptr;
		int rc = sqlite3_exec(db, p_sql, nullptr, nullptr, &errmsg);
		if (rc == 0) {
			return true;
		}
		if (p_wait_busy && (rc & 0xFF) == SQLITE_BUSY) {
			_sleep(1);
			if (--attempts > 0) {
				sqlite3_free(errmsg);
				continue;
			}
		}
		ERR_PRINT(errmsg ? errmsg : sqlite3_errmsg(db));
		sqlite3_free(errmsg);
		ERR_REPORT_COND("rc!=0");
		return false;
	}
}

Error SQL_Client_SQLite::transaction_begin() {
	ERR_FAIL_COND_V(closed, ERR_UNAVAILABLE, "closed", "ERR_UNAVAILABLE");
	if (transaction_depth > 0) {
		char sql[48];
		snprintf(sql, sizeof(sql), "SAVEPOINT \"transaction_%d\";", transaction_depth + 1);
		if (!_exec_held(sql)) {
			return ERROR_QUERY_FAILED;
		}
		transaction_depth++;
		return OK;
	}

	// The transaction's connection replaces whatever the last query left,
	// unless a hold keeps it.
	_finalize();
	int rc = _connect();
	if (rc != 0) {
		ERR_REPORT_COND("rc!=0");
		return ERR_CANT_OPEN;
	}
	// The write lock is taken at once: a database that another connection
	// holds refuses the transaction here, before any of its statements ran,
	// instead of at its first write or at the commit.
	if (!_exec_held("BEGIN IMMEDIATE;", true)) {
		_release_db();
		return ERROR_QUERY_FAILED;
	}
	transaction_depth = 1;
	return OK;
}

Error SQL_Client_SQLite::transaction_end() {
	if (transaction_depth == 0) {
		ERR_REPORT_COND("transaction_depth==0");
		return ERR_BUG;
	}
	if (transaction_depth > 1) {
		char sql[56];
		snprintf(sql, sizeof(sql), "RELEASE SAVEPOINT \"transaction_%d\";", transaction_depth);
		bool released = _exec_held(sql);
		transaction_depth--;
		return released ? OK : ERROR_QUERY_FAILED;
	}

	_finalize();
	Error result = OK;
	if (!_exec_held("COMMIT;", true)) {
		result = ERROR_QUERY_FAILED;
		if (!sqlite3_get_autocommit(db)) {
			// Still open after a refused commit: nothing of it is kept.
			_exec_held("ROLLBACK;");
		}
	}
	transaction_depth = 0;
	_release_db();
	return result;
}

void SQL_Client_SQLite::transaction_cancel() {
	ERR_FAIL_COND(transaction_depth == 0, "transaction_depth==0");
	// SQLite rolls a transaction back by itself after some failures; there
	// is nothing left to undo then.
	bool active = !sqlite3_get_autocommit(db);
	if (transaction_depth > 1) {
		if (active) {
			char sql[112];
			snprintf(sql, sizeof(sql), "ROLLBACK TO SAVEPOINT \"transaction_%d\"; RELEASE SAVEPOINT \"transaction_%d\";", transaction_depth, transaction_depth);
			_exec_held(sql);
		}
		transaction_depth--;
		return;
	}

	_finalize();
	if (active) {
		_exec_held("ROLLBACK;");
	}
	transaction_depth = 0;
	_release_db();
}

void SQL_Client_SQLite::hold_connection() {
	hold_depth++;
}

void SQL_Client_SQLite::release_connection() {
	ERR_FAIL_COND(hold_depth == 0, "hold_depth==0");
	hold_depth--;
	// A cursor still on its rows keeps the connection until they end, as
	// a statement's own connection would.
	if (_is_held() || statement || !db) {
		return;
	}
	_close_db();
	// Closed as a row query's end closes it: the cursor stays ended.
	rows_ended = true;
}

void SQL_Client_SQLite::close() {
	closed = true;
	transaction_depth = 0;
	hold_depth = 0;
	// An unfinished transaction goes with its connection: SQLite rolls it
	// back.
	_finalize();
	_close_db();
}

bool SQL_Client_SQLite::test(const String &p_path) {
	sqlite3 *handle = nullptr;
	int rc = sqlite3_open(p_path.utf8().get_data(), &handle);
	// A handle comes back even when opening fails; it is released either way.
	sqlite3_close(handle);
	return rc == 0;
}

SQL_Client_SQLite::SQL_Client_SQLite(const String &p_path) :
		statement(nullptr),
		statement_cached(false),
		cache(nullptr),
		last_insert_ID(-1),
		db(nullptr),
		rows_ended(false),
		path(path_translate(p_path)),
		transaction_depth(0),
		hold_depth(0),
		step_error(0) {
}

SQL_Client_SQLite::~SQL_Client_SQLite() {
	close();
	if (cache) {
		memdelete(cache);
	}
}
