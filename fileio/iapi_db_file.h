#ifndef FILEIO_IAPI_DB_FILE_H
#define FILEIO_IAPI_DB_FILE_H

#include "types/iapi/iapi_db.h"
#include "types/table.h"

class FileAccess;

// The object database kept in a directory, one scrambled file per object,
// named by the object's ID in decimal. The directory is read once, at
// construction, to learn every stored path and ID; an object's file is read
// again whenever its type, creation parameters or data are asked for.
//
// File layout (all integers unsigned 32-bit little-endian; the whole file is
// scrambled by position like every file read with the encrypt flag):
//
//   "CXID"
//   P, path as UTF-8 + one 0 byte        (P counts the 0; 1..65535)
//   T, type name as UTF-8 + one 0 byte   (1..65535)
//   N, N dependency IDs                  (N up to 65535)
//   C, creation parameters               (C bytes, 1..16777215)
//   D, property stream                   (D bytes)
//
// Paths are stored as given and compared exactly: "a" and "/a" are two
// paths.
//
// A save writes the object's file whole under the name "ID.new", reads it
// back and only then renames it over the object's file, so a failed save
// leaves the stored object as it was (the scan skips such names).
class IAPI_DB_File : public IAPI_DB {
	struct IDHasher {
		static Uint32 hash(int p_id) { return (Uint32)p_id * 2654435761u; }
	};

	// Kept untranslated: file and directory access translate it on open.
	String base_dir;
	Table<String, int, TableHahserDefault, 8> path_table;
	Table<int, String, IDHasher, 8> id_table;
	// The highest ID seen or handed out; -1 for a store without files.
	int last_id;

	String _file_of(int p_id) const;
	// Opens the object's file for reading, de-scrambled, and checks its
	// magic; on failure reports and gives no file.
	Error _open_object(int p_id, FileAccess *&r_file);
	// Makes p_file hold exactly the bytes, or leaves it as it was.
	Error _replace_file(const String &p_file, const Uint8 *p_bytes, Uint32 p_length);

public:
	Error save(IRef<IAPI> p_iapi, String p_path) override;
	Error load(IRef<IAPI> p_iapi, int p_id) override;
	Error get_type(int p_id, String &r_type) override;
	int get_ID(String p_path) override;
	String get_path(int p_id) override;
	// Not offered by this store: ERR_UNAVAILABLE.
	Error set_path(int p_id, String p_path) override;
	Error get_creation_params(int p_id, Table<String, Variant> &r_params) override;
	// Not offered by this store: ERR_UNAVAILABLE.
	Error get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) override;

	// The next unused ID, which becomes the last one; -1 once the IDs are
	// exhausted.
	int get_new_id();

	// Reads the directory p_directory (it may start with a virtual prefix).
	explicit IAPI_DB_File(const String &p_directory);
	~IAPI_DB_File() override;
};

#endif
