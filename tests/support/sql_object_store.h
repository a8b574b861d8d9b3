#ifndef TESTS_SUPPORT_SQL_OBJECT_STORE_H
#define TESTS_SUPPORT_SQL_OBJECT_STORE_H

#include <gtest/gtest.h>

#include <string>

#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "os/memory.h"

// An object database in a fresh SQLite file, with the two tables the store
// needs, for the lifetime of the object.
class SqlObjectStore {
public:
	SQL_Client_SQLite *client;
	IAPI_DB_SQL *store;

	explicit SqlObjectStore(const std::string &p_file) {
		client = memnew(SQL_Client_SQLite(String::utf8(p_file.c_str())));
		EXPECT_EQ(client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)"), OK);
		EXPECT_EQ(client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)"), OK);
		store = memnew(IAPI_DB_SQL(client));
	}
	~SqlObjectStore() {
		memdelete(store);
		memdelete(client);
	}
	SqlObjectStore(const SqlObjectStore &) = delete;
	SqlObjectStore &operator=(const SqlObjectStore &) = delete;
};

#endif
