// The object stores that IAPI_Persist::load_db makes from the settings.

#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"

// The SQL store over an SQLite client on p_file (already translated).
IAPI_DB *IAPI_Persist::_create_sql_db(const String &p_file) {
	(void)p_file;
	ERR_FAIL_V(nullptr, "__null");
}

// The file store on p_directory (translated by the file layer).
IAPI_DB *IAPI_Persist::_create_file_db(const String &p_directory) {
	(void)p_directory;
	ERR_FAIL_V(nullptr, "__null");
}
