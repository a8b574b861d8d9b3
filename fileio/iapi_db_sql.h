#ifndef FILEIO_IAPI_DB_SQL_H
#define FILEIO_IAPI_DB_SQL_H

#include "fileio/sql_client.h"
#include "types/iapi/iapi_db.h"

// The object database kept in two SQL tables, reached through an SQL client:
//
//   "objects"      ("id" integer row key, "path" text, "type" text,
//                   "creation_params" blob, "data" blob)
//   "dependencies" ("id", "depends_id"), one row per dependency
//
// The tables must exist before use. Paths are kept normalised ("/a/b": one
// leading "/", no trailing one, no doubled ones) and unique: a save under a
// path that another object holds gets the path with "-2", "-3"... appended.
// Every value placed in a statement has its single quotes doubled, so no
// path, type or filter can change what a statement does. A save runs in a
// transaction of the client and either takes effect whole or not at all.
class IAPI_DB_SQL : public IAPI_DB {
	// Not owned.
	SQL_Client *sql_client;

	String validate_path_syntax(String p_path);
	// The normalised path under which the object with p_id may be saved:
	// p_path itself unless another object holds it, otherwise the first free
	// "p_path-N". An empty path is named after the ID. "" when no free path
	// is found.
	String validate_insert_path(int p_id, String p_path);

	// Runs a command inside the save's transaction; on failure cancels the
	// transaction and gives back the object's previous ID.
	Error _save_command(const String &p_statement, IRef<IAPI> p_iapi, int p_old_id);
	// What a step of the save that ended in p_err leaves: on failure the
	// transaction cancelled and the object's previous ID.
	Error _save_step(Error p_err, IRef<IAPI> p_iapi, int p_old_id);

public:
	Error save(IRef<IAPI> p_iapi, String p_path) override;
	Error load(IRef<IAPI> p_iapi, int p_id) override;
	Error get_type(int p_id, String &r_type) override;
	int get_ID(String p_path) override;
	String get_path(int p_id) override;
	// Moves a stored object to a path that no other object holds.
	Error set_path(int p_id, String p_path) override;
	Error get_creation_params(int p_id, Table<String, Variant> &r_params) override;
	Error get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) override;
	// The normalised form of the paths above.
	String normalise_path(const String &p_path) override;
	// The client keeps one connection from the first begin to the last end.
	void begin_lookups() override;
	void end_lookups() override;

	// The client must outlive the store; the store never destroys it.
	explicit IAPI_DB_SQL(SQL_Client *p_sql_client);
	~IAPI_DB_SQL() override;
};

#endif
