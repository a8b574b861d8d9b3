// An object row of the SQL object store in an SQLite database: the input
// becomes the row (its type, creation parameter blob and data blob, each
// column of any SQLite type) and its dependency rows, inserted beside one
// object the store saved itself. The object is then loaded through the
// persistence registry, listed, and saved again (which rewrites its
// dependency rows). The database is made once; each input replaces the
// object's rows. The registry holds the engine's own types
// (fuzz_setup_engine_types) beside the test type, so the row's blobs may
// name any creatable engine type inline.
//
// Input: dependency row count (low 3 bits), then per row a kind byte and a
// 32-bit value; a type byte (fuzz_sql_type: the test type, three wrong
// types, or a registered type); a kind byte for each blob column; a 32-bit
// length of the creation parameters; the creation parameters; the data.

#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "fuzz_support.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int FUZZ_ID = 5;

SQL_Client_SQLite *client = nullptr;
IAPI_DB_SQL *store = nullptr;

void make_store() {
	std::string file = fuzz_scratch_dir() + "/objects.db";
	client = memnew(SQL_Client_SQLite(String::utf8(file.c_str())));
	client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);");
	client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);");
	store = memnew(IAPI_DB_SQL(client));
	// The object the store saved itself, referred to by nothing.
	IAPI_Persist *persist = fuzz_setup_persist(store);
	IRef<FuzzThing> saved(memnew(FuzzThing));
	saved->name = "saved";
	persist->save(saved, "/saved");
}

// A column value of the kind the byte picks: the bytes as a blob, as text,
// as an integer, or NULL.
String column_value(uint8_t p_kind, const uint8_t *p_bytes, int p_len) {
	String blob = client->make_blob(p_bytes, p_len);
	switch (p_kind % 4) {
		case 0:
			return blob;
		case 1:
			return "CAST(" + blob + " AS TEXT)";
		case 2:
			return String::num(p_len);
		default:
			return "NULL";
	}
}

String dependency_value(uint8_t p_kind, uint32_t p_value) {
	switch (p_kind % 4) {
		case 0:
			return String::num((int)p_value);
		case 1:
			return "'" + String::num((int)p_value) + "x'";
		case 2:
			return String::num((double)p_value / 7.0);
		default:
			return "NULL";
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_engine_types();
	if (!client) {
		make_store();
	}
	fuzz_begin();
	if (p_size > (1 << 20)) {
		return 0;
	}
	IAPI_Persist *persist = fuzz_setup_persist(store);
	client->query("DELETE FROM objects WHERE id = " + String::num(FUZZ_ID) + ";");
	client->query("DELETE FROM dependencies WHERE id = " + String::num(FUZZ_ID) + ";");
	fuzz_begin();

	FuzzInput in(p_data, p_size);
	int dependency_count = in.u8() % 8;
	for (int i = 0; i < dependency_count; i++) {
		uint8_t kind = in.u8();
		uint32_t value = in.u32();
		client->query("INSERT INTO dependencies (id, depends_id) VALUES (" + String::num(FUZZ_ID) + ", " + dependency_value(kind, value) + ");");
	}
	String type = fuzz_sql_type(in.u8());
	uint8_t creation_kind = in.u8();
	uint8_t data_kind = in.u8();
	uint32_t creation_len = in.u32();
	if (creation_len > in.remaining()) {
		creation_len = (uint32_t)in.remaining();
	}
	const uint8_t *creation = p_data + in.pos;
	in.pos += creation_len;
	const uint8_t *data = p_data + in.pos;
	int data_len = (int)in.remaining();
	Error err = client->query("INSERT INTO objects (id, path, type, creation_params, data) VALUES (" + String::num(FUZZ_ID) +
			", '/fuzz', " + type + ", " + column_value(creation_kind, creation, (int)creation_len) + ", " +
			column_value(data_kind, data, data_len) + ");");
	if (err != OK) {
		return 0;
	}
	fuzz_begin();

	IAPIRef object = persist->load(FUZZ_ID);
	List<IAPI_DB::ListingElement> listing;
	store->get_listing(&listing, IAPI_DB::LISTING_PATH, "/", false);
	bool loaded = !object.is_null();
	int reports = fuzz_report_count();
	if (loaded) {
		// Saving it again replaces its dependency rows.
		persist->save(object, "/fuzz");
	}
	fuzz_verdict(loaded && reports == fuzz_report_count());
	return 0;
}
