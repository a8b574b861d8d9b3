#ifndef FILEIO_SQL_CLIENT_H
#define FILEIO_SQL_CLIENT_H

#include "types/typedefs.h"
#include "types/string/ustring.h"
#include "types/variant.h"

// An SQL connection that runs one statement at a time and offers a
// forward-only cursor over the rows of the last row query. Scripts may use
// it and derive clients of their own.
class SQL_Client {
public:
	// Pieces of SQL text that differ between dialects.
	enum CustomString : int {
		CUSTOM_CURRENT_TIMESTAMP = 0,
	};

	// Runs one statement. A row query leaves the cursor on its first row,
	// or at its end when it has none.
	virtual Error query(const String &p_statement) = 0;
	virtual int get_last_insert_ID(const String &p_table, const String &p_column) const = 0;
	// Moves to the next row; true while a row is available.
	virtual bool cursor_next() = 0;
	virtual String cursor_get_column_name(int p_column) = 0;
	virtual Variant::Type cursor_get_column_type(int p_column) = 0;
	virtual Error cursor_get_column(int p_column, Variant &r_value) = 0;
	virtual bool cursor_is_at_end() = 0;
	virtual void cursor_close() = 0;
	virtual String get_custom_string(CustomString p_which) = 0;
	// The SQL literal of a byte string.
	virtual String make_blob(const Uint8 *p_bytes, int p_len) = 0;
	// Statements between begin and end take effect together or, after a
	// cancel, not at all. Pairs may nest. A begin or an end that the
	// database refuses is an error: after a refused begin no transaction is
	// open (statements would take effect one by one), and after a refused
	// end nothing of the transaction was kept.
	virtual Error transaction_begin() = 0;
	virtual Error transaction_end() = 0;
	virtual void transaction_cancel() = 0;

	virtual ~SQL_Client() {}

	// The virtuals below come after those that every client has had from
	// the start, so that their slots keep their places.

	// Runs p_head, the blob literal of p_bytes, then p_tail as one
	// statement: what query(p_head + make_blob(p_bytes, p_len) + p_tail)
	// runs, stores and reports, and by default exactly that. A client may
	// bind the bytes instead of spelling megabytes out as text; a client
	// that watches or changes what query runs overrides this as well.
	virtual Error query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail);
	// Statements between hold_connection and release_connection may share
	// one connection instead of each opening its own; each still takes
	// effect, and is reported, as it would alone. Pairs nest. A client
	// without connections of its own ignores both.
	virtual void hold_connection() {}
	virtual void release_connection() {}

	// A value to be placed between the single quotes of a statement: every
	// single quote is doubled, so the value can only ever end up as text and
	// never end the literal early.
	static String escape_string(const String &p_value);
};

#endif
