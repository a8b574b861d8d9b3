#ifndef TYPES_IAPI_IAPI_PERSIST_H
#define TYPES_IAPI_IAPI_PERSIST_H

#include "types/iapi/iapi.h"
#include "types/iapi/iobj.h"
#include "types/list.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

class IAPI_DB;
class Mutex;

// The persistence registry, one for the whole program. It owns the shared
// reference records of every referenced object, keeps the registry of
// creatable types with their factories, loads stored objects by ID or path
// from the current object database (sharing one live object per ID for
// singleton types), and saves through that database.
//
// It is created before the first object reference and must outlive every
// reference.
class IAPI_Persist : public IObjOwner {
public:
	enum {
		MAX_IAPIREFS = 32768
	};

	// Creates an object of p_type from its creation parameters:
	// the classes' _iapi_default_instance_func.
	typedef IAPIRef (*InstanceFunc)(const String &p_type, const Table<String, Variant> &p_creation_params);

	struct TypeInfo {
		// Groups types for get_suppliers; the engine registers with "".
		String supplier;
		// Loads of one ID share one live object.
		bool singleton;
		IAPI::MethodInfo creation_params;
		InstanceFunc factory;

		TypeInfo() :
				singleton(false), factory(nullptr) {}
	};

private:
	static IAPI_Persist *singleton;

	// Recursive; null when no mutex driver is installed (nothing is locked).
	Mutex *mutex;
	IObjShared iapi_refs[MAX_IAPIREFS];
	Table<String, TypeInfo> type_info_table;
	// "Type:ID" of the live objects of singleton types. Holds their records,
	// not references: an entry goes when its record is taken back.
	Table<String, IObjShared *> singleton_cache;
	// The key each record stands under in singleton_cache, empty for a
	// record that stands under none. An object's end finds its entry here
	// rather than by asking the object its type and ID: those are virtual
	// (a script may answer them, and end or free the object meanwhile).
	// Kept by record index for the few records that stand in the cache, not
	// as an array beside every record: that would add a string per record
	// to every registry.
	struct RecordHasher {
		static Uint32 hash(int p_index) { return (Uint32)p_index * 2654435761u; }
	};
	Table<int, String, RecordHasher> cache_keys;
	IAPI_DB *db;
	// Where the record scan starts: the record handed out last.
	int last_allocated;
	// The records handed out and not taken back.
	int records_used;

	static String _cache_key(const String &p_type, int p_id);
	// The two stores that load_db can make, with the tagged new; null (with a
	// report) when the store cannot be made. Defined beside the stores.
	static IAPI_DB *_create_sql_db(const String &p_file);
	static IAPI_DB *_create_file_db(const String &p_directory);

public:
	static IAPI_Persist *get_singleton() { return singleton; }

	IAPI_DB *get_db() const { return db; }
	void set_db(IAPI_DB *p_db) { db = p_db; }
	// Creates the database that the settings name ("iapi_db_type") and makes
	// it current; any other value changes nothing.
	void load_db();

	// A second registration of a type is refused; the first stays.
	void register_type(String p_type, InstanceFunc p_factory, bool p_singleton, const IAPI::MethodInfo &p_creation_params, String p_supplier);
	// A new object of a registered type; nothing is loaded and it has no ID.
	IAPIRef instance_type(String p_type, const Table<String, Variant> &p_params);
	bool has_type(const String &p_type);
	IAPI::MethodInfo get_creation_param_hints(String p_type);
	// Every registered type name, sorted ascending.
	void get_registered_types(List<String> *p_list);
	// The types whose name or supplier is p_supplier.
	void get_suppliers(String p_supplier, List<String> *p_list);

	// The object stored under the ID. With an instance, that instance is
	// filled (it must be of the stored type); without one, an object is
	// created from the stored type and creation parameters, or, for a
	// singleton type, the live object of that ID is given.
	IAPIRef load(int p_id, IAPIRef p_instance = IAPIRef());
	IAPIRef load(String p_path, IAPIRef p_instance = IAPIRef());
	Error save(IAPIRef p_object, String p_path);
	// Stores the object at the path in place of the object stored there: it
	// takes that object's ID, so loads by the path or the ID, and the stored
	// objects that depend on it, find this one, and no second object appears
	// beside it. At a path that no object holds it is a plain save. Refused
	// with nothing changed (the object keeps its own ID) when the path is
	// empty, the stored object is of another type, or the save fails.
	Error replace(IAPIRef p_object, String p_path);

	// One read of stored data, from its outermost value to its end. A
	// stored object that the read names by ID is loaded once, at its first
	// reference, and every later reference of the read shares it: a value
	// that names one object a million times makes one object, not a
	// million. An ID that could not be loaded is remembered too, so that
	// its later references cost no further lookup. Scopes nest, the inner
	// joining the outermost: the value reader opens one for every value, a
	// load by ID or path one for the object's parameters and data, a store
	// one for each object it reads, so the objects those loads name are
	// shared across the whole read. The read's loads share what the
	// database opens for them (IAPI_DB::begin_lookups). What the read
	// loaded is held until its outermost scope ends, and let go then.
	class ReadScope {
	public:
		ReadScope();
		~ReadScope();
		ReadScope(const ReadScope &) = delete;
		ReadScope &operator=(const ReadScope &) = delete;
	};
	enum ReferenceState {
		// Not looked up in this read yet: load_reference loads it.
		REFERENCE_NEW,
		// Loaded earlier in this read: r_object holds it.
		REFERENCE_LOADED,
		// Found earlier in this read not to load (remember_missing): it is
		// read as a null reference without another lookup.
		REFERENCE_MISSING,
		// Its load is still running further out (the reference closes a
		// cycle): it is read as a null reference, reported once a read.
		REFERENCE_CUT
	};
	// What a reference to p_id finds in the current read.
	ReferenceState find_reference(int p_id, IAPIRef &r_object);
	// Loads p_id for a reference of the current read, as load(p_id) does,
	// and keeps it for the read's later references; null (with the load's
	// report) when it cannot be loaded.
	IAPIRef load_reference(int p_id);
	// Keeps for the rest of the current read that p_id cannot be loaded.
	// A load that failed because something ran out under it is not
	// remembered: it says nothing of the object.
	void remember_missing(int p_id);

	// The record owner.
	void _lock() override;
	void _unlock() override;
	// The object records in use, of MAX_IAPIREFS: one per live object.
	int get_records_used() const { return records_used; }
	IObjShared *allocate_ishared(IObj *p_iobj) override;
	void deallocate_ishared(IObjShared *p_iobj) override;

	explicit IAPI_Persist(IAPI_DB *p_db = nullptr);
	~IAPI_Persist() override;
};

#endif
