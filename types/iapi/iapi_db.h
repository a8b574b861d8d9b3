#ifndef TYPES_IAPI_IAPI_DB_H
#define TYPES_IAPI_IAPI_DB_H

#include "types/iapi/iapi.h"
#include "types/list.h"
#include "types/singleton_stack.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// The object database: keeps reflective objects under integer IDs, each with
// a path, a type name, its creation parameters, its property data and the
// IDs of the objects it depends on. The persistence registry holds the
// current one and creates, loads and saves objects through it; other code
// reaches the current one through get_singleton to turn IDs into paths and
// back.
//
// The newest live database is the current one. When it is destroyed, the
// one constructed before it (if any) becomes current again, so the pointer
// get_singleton gives never refers to a destroyed database, and neither does
// the persistence registry's: a registry whose store is destroyed has none.
class IAPI_DB {
	SingletonStack<IAPI_DB>::Entry singleton_entry;

public:
	// One row of a listing.
	struct ListingElement {
		int id;
		String path;
		// The stored type name.
		String type;

		ListingElement() :
				id(-1) {}
	};

	enum ListingMode {
		// Filter and sort by path.
		LISTING_PATH = 0,
		// Filter by type.
		LISTING_TYPE = 1
	};

	// Stores the object with its type, creation parameters, data and
	// dependencies. An object with ID -1 becomes a new record under an ID
	// the store chooses; an object with an ID replaces its stored record.
	virtual Error save(IRef<IAPI> p_iapi, String p_path) = 0;
	// Fills an existing instance from the data stored under the ID, then
	// gives it that ID. The caller made the instance from the stored type and
	// creation parameters.
	virtual Error load(IRef<IAPI> p_iapi, int p_id) = 0;
	virtual Error get_type(int p_id, String &r_type) = 0;
	// -1 when no object is stored under the path.
	virtual int get_ID(String p_path) = 0;
	// "" when no object is stored under the ID.
	virtual String get_path(int p_id) = 0;
	virtual Error set_path(int p_id, String p_path) = 0;
	virtual Error get_creation_params(int p_id, Table<String, Variant> &r_params) = 0;
	virtual Error get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) = 0;
	// The path as the store compares it in get_ID, by the store's own path
	// rule: texts that name one stored object give one path. A store that
	// compares paths as given answers p_path.
	virtual String normalise_path(const String &p_path) { return p_path; }
	// Lookups and loads between begin_lookups and end_lookups may share
	// what the store opens for them (the SQL store: one connection); each
	// answers as it would alone. Pairs nest.
	virtual void begin_lookups() {}
	virtual void end_lookups() {}

	// The current database; null when none exists.
	static IAPI_DB *get_singleton() { return SingletonStack<IAPI_DB>::get(); }

	// The new database becomes the current one.
	IAPI_DB();
	virtual ~IAPI_DB();

protected:
	// Gives the object its database ID; only databases may. A null
	// reference is reported and nothing is set.
	static void iapi_set_objid(IRef<IAPI> p_iapi, int p_id);
};

#endif
