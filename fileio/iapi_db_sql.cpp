#include "fileio/iapi_db_sql.h"


#include "fileio/serializer_array.h"
#include "fileio/stored_stream_read.h"
#include "types/dvector.h"
#include "types/error_macros.h"

namespace {

String id_text(int p_id) {
	return String::num(p_id);
}

// A value for the inside of a quoted SQL literal.
String esc(const String &p_value) {
	return SQL_Client::escape_string(p_value);
}

// Column p_column of the cursor's row as text; a NULL column is "".
String column_string(SQL_Client *p_client, int p_column) {
	Variant value;
	p_client->cursor_get_column(p_column, value);
	if (value.get_type() == Variant::NIL) {
		return String();
	}
	return value.get_string();
}

// The bytes of a blob column. NULL reads as no bytes; a column that holds
// anything but a blob (a number, text) is not a stream this store wrote.
Error column_bytes(SQL_Client *p_client, int p_column, DVector<Uint8> &r_bytes) {
	Variant value;
	Error err = p_client->cursor_get_column(p_column, value);
	if (err != OK) {
		return err;
	}
	if (value.get_type() == Variant::NIL) {
		r_bytes = DVector<Uint8>();
		return OK;
	}
	ERR_FAIL_COND_V(value.get_type() != Variant::BYTE_ARRAY, ERR_INVALID_DATA, "value.get_type()!=Variant::BYTE_ARRAY", "ERR_INVALID_DATA");
	r_bytes = value.get_byte_array();
	return OK;
}

// The client's literal for the bytes written so far; "" when it cannot make
// one.
String blob_of(SQL_Client *p_client, const DVector<Uint8> &p_bytes) {
	DVector<Uint8> bytes = p_bytes;
	int len = bytes.size();
	if (len == 0) {
		return p_client->make_blob(nullptr, 0);
	}
	DVectorRead<Uint8> guard(bytes);
	return p_client->make_blob(guard.ptr(), guard.size());
}

} // namespace

String IAPI_DB_SQL::validate_path_syntax(String p_path) {
	String path = p_path.strip_edges();
	if (!path.empty()) {
		if (path[0] != '/') {
			path = "/" + path;
		}
		// One trailing "/" goes before doubled ones are merged: "a//"
		// becomes "/a/".
		if (path[path.length() - 1] == '/') {
			path = path.left(path.length() - 1);
		}
	}
	while (path.find("//") != -1) {
		path.replace("//", "/");
	}
	return path;
}

String IAPI_DB_SQL::validate_insert_path(int p_id, String p_path) {
	String path = validate_path_syntax(p_path);
	if (path.empty()) {
		path = "/object_" + id_text(p_id);
	}
	String candidate = path;
	int retry = 0;
	while (true) {
		int holder = get_ID(candidate);
		// A path this object already holds is its own to keep.
		if (holder == -1 || holder == p_id) {
			return candidate;
		}
		ERR_FAIL_COND_V(retry > 10000, String(), "retry>10000", "\"\"");
		retry++;
		candidate = path + "-" + id_text(retry + 1);
	}
}

Error IAPI_DB_SQL::_save_command(const String &p_statement, IRef<IAPI> p_iapi, int p_old_id) {
	return _save_step(sql_client->query(p_statement), p_iapi, p_old_id);
}

Error IAPI_DB_SQL::_save_step(Error p_err, IRef<IAPI> p_iapi, int p_old_id) {
	if (p_err != OK) {
		sql_client->transaction_cancel();
		// Nothing of the save stays: neither its rows nor a new ID.
		iapi_set_objid(p_iapi, p_old_id);
		ERR_REPORT_COND_V("err!=OK", "err");
	}
	return p_err;
}

Error IAPI_DB_SQL::save(IRef<IAPI> p_iapi, String p_path) {
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");
	ERR_FAIL_COND_V(p_iapi.is_null(), ERR_INVALID_PARAMETER, "p_iapi.is_null()", "ERR_INVALID_PARAMETER");

	// The whole save runs in one transaction, its lookups included: the
	// path found free is still free when the row is written, and a database
	// that another connection holds refuses the save before anything ran.
	// From here on every way out either ends the transaction or cancels it,
	// so a failed save leaves the rows as they were.
	Error begin_err = sql_client->transaction_begin();
	if (begin_err != OK) {
		ERR_PRINT("The database refused the transaction: nothing was saved");
		return begin_err;
	}

	const int id = p_iapi->get_ID();
	const bool stored = id != IAPI::OBJ_INVALID_ID;
	if (stored) {
		// An ID that this database does not hold belongs to some other
		// store: refused rather than written as a stray row.
		sql_client->query("SELECT \"id\" FROM \"objects\" WHERE \"id\"='" + id_text(id) + "';");
		if (sql_client->cursor_is_at_end()) {
			sql_client->transaction_cancel();
			ERR_REPORT_COND_V("sql_client->cursor_is_at_end()", "ERR_BUG");
			return ERR_BUG;
		}
		sql_client->cursor_close();
		if (p_path.empty()) {
			p_path = get_path(id);
		}
	}

	// A new object saved without a path is named after the ID that its
	// insert gives it, once that is known.
	const bool name_after_id = !stored && validate_path_syntax(p_path).empty();
	String path;
	if (!name_after_id) {
		path = validate_insert_path(id, p_path);
		if (path.empty()) {
			sql_client->transaction_cancel();
			ERR_REPORT_COND_V("p_path==\"\"", "ERR_BUG");
			return ERR_BUG;
		}
	}

	List<int> dependencies;
	p_iapi->get_dependency_list(&dependencies);
	String type = p_iapi->persist_as();

	if (!p_iapi->is_type(type)) {
		sql_client->transaction_cancel();
		ERR_REPORT_COND_V("!p_iapi->is_type( type )", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}

	SerializerArray stream;
	Error err = p_iapi->serialize_creation_params(&stream);
	if (err != OK) {
		sql_client->transaction_cancel();
		ERR_REPORT_COND_V("err!=OK", "err");
		return err;
	}
	String creation_blob = blob_of(sql_client, stream.get_array());
	stream.clear();
	err = p_iapi->serialize(&stream, IAPI::USAGE_DATABASE);
	if (err != OK) {
		sql_client->transaction_cancel();
		ERR_REPORT_COND_V("err!=OK", "err");
		return err;
	}
	const DVector<Uint8> data = stream.get_array();
	stream.clear();
	if (creation_blob.empty()) {
		sql_client->transaction_cancel();
		ERR_REPORT_COND_V("creation_blob==\"\"", "ERR_OUT_OF_MEMORY");
		return ERR_OUT_OF_MEMORY;
	}

	// The statement's text around the data.
	String head;
	String tail;
	if (stored) {
		head = "UPDATE \"objects\" SET \"path\"='" + esc(path) + "',\"type\"='" + esc(type) + "',\"creation_params\"=" + creation_blob + ",\"data\"=";
		tail = " WHERE \"id\"='" + id_text(id) + "';";
	} else {
		head = "INSERT INTO \"objects\" (\"path\",\"type\",\"creation_params\",\"data\") VALUES('" + esc(path) + "','" + esc(type) + "'," + creation_blob + ",";
		tail = ");";
	}
	creation_blob = String();
	// The data goes beside the statement's text, so a client can bind a
	// level's megabytes rather than spell them out (two characters of four
	// bytes each a byte) and read them back.
	if (data.size() == 0) {
		err = sql_client->query_blob(head, nullptr, 0, tail);
	} else {
		DVectorRead<Uint8> bytes(data);
		err = sql_client->query_blob(head, bytes.ptr(), bytes.size(), tail);
	}
	err = _save_step(err, p_iapi, id);
	if (err != OK) {
		return err;
	}

	int object_id = id;
	if (stored) {
		err = _save_command("delete from dependencies where \"id\"= '" + id_text(id) + "'", p_iapi, id);
		if (err != OK) {
			return err;
		}
	} else {
		// Taken before the dependency rows go in: each of their inserts
		// replaces the client's last insert ID.
		object_id = sql_client->get_last_insert_ID("objects", "ID");
		iapi_set_objid(p_iapi, object_id);

		if (name_after_id) {
			path = validate_insert_path(object_id, String());
			if (path.empty()) {
				sql_client->transaction_cancel();
				iapi_set_objid(p_iapi, id);
				ERR_REPORT_COND_V("p_path==\"\"", "ERR_BUG");
				return ERR_BUG;
			}
			err = _save_command("UPDATE \"objects\" SET \"path\"='" + esc(path) + "' WHERE \"id\"='" + id_text(object_id) + "';", p_iapi, id);
			if (err != OK) {
				return err;
			}
		}
	}

	const String object_id_text = id_text(object_id);
	for (const List<int>::Iterator *e = dependencies.begin(); e; e = e->next()) {
		err = _save_command("insert into \"dependencies\" (\"id\", \"depends_id\") values('" + object_id_text + "', '" + id_text(e->get()) + "')", p_iapi, id);
		if (err != OK) {
			return err;
		}
	}

	err = sql_client->transaction_end();
	if (err != OK) {
		// The client kept nothing of a transaction whose commit failed.
		iapi_set_objid(p_iapi, id);
		ERR_PRINT("The database refused to commit the transaction: nothing was saved");
		return err;
	}
	return OK;
}

Error IAPI_DB_SQL::load(IRef<IAPI> p_iapi, int p_id) {
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");
	ERR_FAIL_COND_V(p_iapi.is_null(), ERR_INVALID_PARAMETER, "p_iapi.is_null()", "ERR_INVALID_PARAMETER");

	Error err = sql_client->query("SELECT \"data\" FROM \"objects\" WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	if (sql_client->cursor_is_at_end()) {
		return ERR_DOES_NOT_EXIST;
	}
	DVector<Uint8> data;
	err = column_bytes(sql_client, 0, data);
	sql_client->cursor_close();
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");

	// A row without data (made outside the store) has no properties to
	// apply, and is read as the empty stream the store would have written:
	// an object whose creation parameters make elements its stream pays for
	// one by one (faces, bones, descriptors) checks them there, and refuses
	// a row that gives none.
	if (data.size() == 0) {
		SerializerArray empty;
		empty.add_string(String());
		empty.add_string(String());
		data = empty.get_array();
	}
	{
		DVectorRead<Uint8> guard(data);
		// A stream that does not read whole (cut short, or with bytes after
		// it) would be taken as the whole object, and the next save would
		// write back something else: it leaves the object as it was.
		err = read_stored_object(StoredStream(guard.ptr(), guard.size()), p_iapi);
		// A stream that does not read back is not the object: it keeps no ID
		// of this database.
		ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	}

	iapi_set_objid(p_iapi, p_id);
	return OK;
}

Error IAPI_DB_SQL::get_type(int p_id, String &r_type) {
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");
	Error err = sql_client->query("SELECT \"type\" FROM \"objects\" WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	if (sql_client->cursor_is_at_end()) {
		return ERR_DOES_NOT_EXIST;
	}
	r_type = column_string(sql_client, 0);
	sql_client->cursor_close();
	return OK;
}

int IAPI_DB_SQL::get_ID(String p_path) {
	ERR_FAIL_COND_V(!sql_client, -1, "!sql_client", "-1");
	String path = validate_path_syntax(p_path);
	Error err = sql_client->query("SELECT \"id\" FROM \"objects\" WHERE \"path\"='" + esc(path) + "';");
	ERR_FAIL_COND_V(err != OK, -1, "err!=OK", "-1");
	if (sql_client->cursor_is_at_end()) {
		return -1;
	}
	Variant value;
	sql_client->cursor_get_column(0, value);
	sql_client->cursor_close();
	return value.get_int();
}

String IAPI_DB_SQL::get_path(int p_id) {
	ERR_FAIL_COND_V(!sql_client, String(), "!sql_client", "\"\"");
	Error err = sql_client->query("SELECT \"path\" FROM \"objects\" WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, String(), "err!=OK", "\"\"");
	if (sql_client->cursor_is_at_end()) {
		return String();
	}
	String path = column_string(sql_client, 0);
	sql_client->cursor_close();
	return path;
}

Error IAPI_DB_SQL::set_path(int p_id, String p_path) {
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");
	String path = validate_path_syntax(p_path);
	// No lookup ever finds an empty path.
	ERR_FAIL_COND_V(path.empty(), ERR_INVALID_PARAMETER, "path==\"\"", "ERR_INVALID_PARAMETER");

	Error err = sql_client->query("SELECT \"id\" FROM \"objects\" WHERE \"path\"='" + esc(path) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	if (!sql_client->cursor_is_at_end()) {
		Variant holder;
		sql_client->cursor_get_column(0, holder);
		sql_client->cursor_close();
		if (holder.get_int() == p_id) {
			return OK;
		}
		// Paths name one object each.
		ERR_FAIL_V(ERR_ALREADY_EXISTS, "ERR_ALREADY_EXISTS");
	}

	err = sql_client->query("SELECT \"id\" FROM \"objects\" WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	if (sql_client->cursor_is_at_end()) {
		return ERR_DOES_NOT_EXIST;
	}
	sql_client->cursor_close();

	err = sql_client->query("UPDATE \"objects\" SET \"path\"='" + esc(path) + "' WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	return OK;
}

Error IAPI_DB_SQL::get_creation_params(int p_id, Table<String, Variant> &r_params) {
	r_params.clear();
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");

	Error err = sql_client->query("SELECT \"creation_params\" FROM \"objects\" WHERE \"id\"='" + id_text(p_id) + "';");
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	if (sql_client->cursor_is_at_end()) {
		return OK;
	}
	DVector<Uint8> params;
	err = column_bytes(sql_client, 0, params);
	sql_client->cursor_close();
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");

	// No bytes: an object without creation parameters.
	int len = params.size();
	if (len == 0) {
		return OK;
	}
	DVectorRead<Uint8> guard(params);
	err = read_stored_creation_params(StoredStream(guard.ptr(), guard.size()), r_params);
	if (err != OK) {
		// Half a parameter list would build a different object.
		r_params.clear();
		ERR_REPORT_COND_V("err!=OK", "err");
	}
	return err;
}

Error IAPI_DB_SQL::get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) {
	ERR_FAIL_COND_V(!p_list, ERR_INVALID_PARAMETER, "!p_list", "ERR_INVALID_PARAMETER");
	p_list->clear();
	ERR_FAIL_COND_V(!sql_client, ERR_UNCONFIGURED, "!sql_client", "ERR_UNCONFIGURED");

	const String select = "SELECT \"id\",\"path\",\"type\" FROM \"objects\" ";
	const String filter = esc(p_filter);
	String statement;
	const char *column = nullptr;
	switch (p_mode) {
		case LISTING_PATH:
			column = "\"path\"";
			break;
		case LISTING_TYPE:
			column = "\"type\"";
			break;
	}
	if (column) {
		if (p_filter.empty()) {
			statement = select + "ORDER BY " + column + ";";
		} else if (p_exact) {
			statement = select + "WHERE " + column + "='" + filter + "' ORDER BY \"path\";";
		} else {
			// "%" and "_" in the filter act as wildcards too.
			statement = select + "WHERE " + column + " LIKE '" + filter + "%' ORDER BY \"path\";";
		}
	}
	// An unknown mode runs the empty statement: no rows.
	Error err = sql_client->query(statement);
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");

	bool row = !sql_client->cursor_is_at_end();
	bool any = row;
	while (row) {
		ListingElement element;
		Variant id;
		sql_client->cursor_get_column(0, id);
		element.id = id.get_int();
		element.path = column_string(sql_client, 1);
		element.type = column_string(sql_client, 2);
		p_list->push_back(element);
		row = sql_client->cursor_next();
	}
	if (any) {
		sql_client->cursor_close();
	}
	return OK;
}

String IAPI_DB_SQL::normalise_path(const String &p_path) {
	return validate_path_syntax(p_path);
}

void IAPI_DB_SQL::begin_lookups() {
	if (sql_client) {
		sql_client->hold_connection();
	}
}

void IAPI_DB_SQL::end_lookups() {
	if (sql_client) {
		sql_client->release_connection();
	}
}

IAPI_DB_SQL::IAPI_DB_SQL(SQL_Client *p_sql_client) :
		sql_client(p_sql_client) {
	ERR_FAIL_COND(!p_sql_client, "!p_sql_client");
}

IAPI_DB_SQL::~IAPI_DB_SQL() {
}
