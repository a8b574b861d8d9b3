// The object stores that IAPI_Persist::load_db makes from the settings.
// Like the registry, they live until the program ends.

#include "fileio/iapi_db_file.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

// The SQL store over an SQLite client on p_file (already translated).
IAPI_DB *IAPI_Persist::_create_sql_db(const String &p_file) {
	SQL_Client_SQLite *client = memnew(SQL_Client_SQLite(p_file));
	ERR_FAIL_COND_V(!client, nullptr, "!client", "__null");
	IAPI_DB_SQL *store = memnew(IAPI_DB_SQL(client));
	if (!store) {
		memdelete(client);
		ERR_FAIL_V(nullptr, "__null");
	}
	return store;
}

// The file store on p_directory (translated by the file layer).
IAPI_DB *IAPI_Persist::_create_file_db(const String &p_directory) {
	IAPI_DB_File *store = memnew(IAPI_DB_File(p_directory));
	ERR_FAIL_COND_V(!store, nullptr, "!store", "__null");
	return store;
}
