#include "types/iapi/iapi_persist.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "os/memory.h"
#include "os/mutex.h"
#include "types/error_macros.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_db.h"

IAPI_Persist *IAPI_Persist::singleton = nullptr;

namespace {
// Holds the registry's lock for a scope; the mutex is recursive, so nested
// loads on the same thread take it again.
class Locked {
	IAPI_Persist *persist;

public:
	explicit Locked(IAPI_Persist *p_persist) :
			persist(p_persist) { persist->_lock(); }
	~Locked() { persist->_unlock(); }
	Locked(const Locked &) = delete;
	Locked &operator=(const Locked &) = delete;
};

// The stored objects being loaded on this thread, innermost first. Reading
// an object's data loads what it refers to; a reference back to an object
// whose load is still running (itself, or one further out) would load it
// again without end.
struct LoadingID {
	int id;
	const LoadingID *outer;
};
thread_local const LoadingID *innermost_load = nullptr;

class LoadScope {
	LoadingID entry;

public:
	explicit LoadScope(int p_id) :
			entry{ p_id, innermost_load } { innermost_load = &entry; }
	~LoadScope() { innermost_load = entry.outer; }
	LoadScope(const LoadScope &) = delete;
	LoadScope &operator=(const LoadScope &) = delete;

	static bool is_loading(int p_id) {
		for (const LoadingID *e = innermost_load; e; e = e->outer) {
			if (e->id == p_id) {
				return true;
			}
		}
		return false;
	}
};

// A set of IDs in sorted runs whose lengths are distinct powers of two, as
// the bits of a binary counter: an ID added merges the runs it carries
// into, so that a million IDs take 4 bytes each and what finding one costs
// (a binary search of each run) does not depend on how the IDs of a stream
// hash.
class IdSet {
	std::vector<std::vector<int> > runs;

public:
	bool has(int p_id) const {
		for (const std::vector<int> &run : runs) {
			if (std::binary_search(run.begin(), run.end(), p_id)) {
				return true;
			}
		}
		return false;
	}
	// p_id must not be in the set.
	void add(int p_id) {
		std::vector<int> carry(1, p_id);
		for (std::vector<int> &run : runs) {
			if (run.empty()) {
				run.swap(carry);
				return;
			}
			std::vector<int> merged;
			merged.reserve(run.size() + carry.size());
			std::merge(run.begin(), run.end(), carry.begin(), carry.end(), std::back_inserter(merged));
			std::vector<int>().swap(run);
			carry.swap(merged);
		}
		runs.push_back(std::vector<int>());
		runs.back().swap(carry);
	}
	void clear() { std::vector<std::vector<int> >().swap(runs); }
};

// The read open on this thread (IAPI_Persist::ReadScope): how deep its
// scopes nest, the objects its references loaded, by ID (sorted: what
// finding an ID costs does not depend on how the IDs of a stream hash), the
// IDs that could not be loaded, the cycles it has reported, and the
// database whose lookups it holds open.
struct OpenRead {
	int depth = 0;
	std::map<int, IAPIRef> loaded;
	IdSet missing;
	std::set<int> cut_reported;
	IAPI_DB *held_db = nullptr;
};
thread_local OpenRead open_read;

const char *const CYCLE_CUT = "Cyclic reference between stored objects: loaded as a null reference.";

struct StringLess {
	bool operator()(const String &p_a, const String &p_b) const { return p_a < p_b; }
};
} // namespace

String IAPI_Persist::_cache_key(const String &p_type, int p_id) {
	return p_type + ":" + String::num(p_id);
}

// --- Record owner ---

void IAPI_Persist::_lock() {
	if (mutex) {
		mutex->lock();
	}
}

void IAPI_Persist::_unlock() {
	if (mutex) {
		mutex->unlock();
	}
}

IObjShared *IAPI_Persist::allocate_ishared(IObj *p_iobj) {
	ERR_FAIL_COND_V(!p_iobj->is_type("IAPI"), nullptr, "!p_iobj->is_type(\"IAPI\")", "__null");
	// From the record handed out last, wrapping around.
	for (int i = 0; i < MAX_IAPIREFS; i++) {
		int idx = (last_allocated + i) % MAX_IAPIREFS;
		IObjShared &r = iapi_refs[idx];
		if (r.obj) {
			continue;
		}
		r.check++;
		r.refcount = 0;
		r.thread_safe = false;
		r.obj = p_iobj;
		last_allocated = idx;
		records_used++;
		return &r;
	}
	ERR_PRINT("No more iapi slots left.");
	Memory::count_refused_request();
	return nullptr;
}

void IAPI_Persist::deallocate_ishared(IObjShared *p_iobj) {
	ERR_FAIL_COND(p_iobj < &iapi_refs[0] || p_iobj > &iapi_refs[MAX_IAPIREFS - 1], "p_iobj<&iapi_refs[0] || p_iobj>&iapi_refs[MAX_IAPIREFS-1]");
	ERR_FAIL_COND(p_iobj->refcount != 0, "p_iobj->refcount != 0");
	// Nothing of the object is asked here: its end reads what was noted
	// when it entered the cache, so that no script runs while its record
	// is taken back.
	int index = (int)(p_iobj - iapi_refs);
	String *noted = cache_keys.getptr(index);
	if (noted) {
		String key = *noted;
		cache_keys.erase(index);
		// Only the object the cache holds leaves it: another object with the
		// same type and ID (an instance that a load filled) must not take
		// the live singleton's entry with it.
		IObjShared **cached = singleton_cache.getptr(key);
		if (cached && *cached == p_iobj) {
			singleton_cache.erase(key);
		}
	}
	if (p_iobj->obj) {
		records_used--;
	}
	p_iobj->check++;
	p_iobj->obj = nullptr;
}

// --- Database ---

void IAPI_Persist::load_db() {
	GlobalVars *settings = GlobalVars::get_singleton();
	ERR_FAIL_COND(!settings, "!GlobalVars::get_singleton()");
	String db_type = settings->get("iapi_db_type").get_string();
	IAPI_DB *created = nullptr;
	if (db_type == "sqlite") {
		String file = settings->translate_path("res://" + settings->get("sqlite_db_file").get_string());
		created = _create_sql_db(file);
	} else if (db_type == "local") {
		// The file layer expands the prefix when it opens the directory.
		created = _create_file_db("res://" + settings->get("local_db_path").get_string());
	} else {
		return;
	}
	if (created) {
		db = created;
	}
}

// --- Types ---

void IAPI_Persist::register_type(String p_type, InstanceFunc p_factory, bool p_singleton, const IAPI::MethodInfo &p_creation_params, String p_supplier) {
	Locked lock(this);
	ERR_FAIL_COND(type_info_table.has(p_type), "type_info_table.has(p_type)");
	TypeInfo &info = type_info_table[p_type];
	info.supplier = p_supplier;
	info.singleton = p_singleton;
	info.creation_params = p_creation_params;
	info.factory = p_factory;
}

IAPIRef IAPI_Persist::instance_type(String p_type, const Table<String, Variant> &p_params) {
	Locked lock(this);
	ERR_FAIL_COND_V(!type_info_table.has(p_type), IAPIRef(), "!type_info_table.has(p_type)", "IAPIRef()");
	const TypeInfo &info = type_info_table.get(p_type);
	ERR_FAIL_COND_V(!info.factory, IAPIRef(), "!info.factory", "IAPIRef()");
	return info.factory(p_type, p_params);
}

bool IAPI_Persist::has_type(const String &p_type) {
	Locked lock(this);
	return type_info_table.has(p_type);
}

IAPI::MethodInfo IAPI_Persist::get_creation_param_hints(String p_type) {
	Locked lock(this);
	ERR_FAIL_COND_V(!type_info_table.has(p_type), IAPI::MethodInfo(""), "!type_info_table.has(p_type)", "IAPI::MethodInfo()");
	return type_info_table.get(p_type).creation_params;
}

void IAPI_Persist::get_registered_types(List<String> *p_list) {
	p_list->clear();
	for (const String *k = type_info_table.next(nullptr); k; k = type_info_table.next(k)) {
		p_list->push_back(*k);
	}
	p_list->sort(StringLess());
}

void IAPI_Persist::get_suppliers(String p_supplier, List<String> *p_list) {
	p_list->clear();
	for (const String *k = type_info_table.next(nullptr); k; k = type_info_table.next(k)) {
		if (*k == p_supplier || type_info_table.get(*k).supplier == p_supplier) {
			p_list->push_back(*k);
		}
	}
}

// --- Reads ---

IAPI_Persist::ReadScope::ReadScope() {
	open_read.depth++;
}

IAPI_Persist::ReadScope::~ReadScope() {
	if (--open_read.depth > 0) {
		return;
	}
	if (open_read.held_db) {
		IAPI_DB *held = open_read.held_db;
		open_read.held_db = nullptr;
		// A database the read replaced is left alone: it may be gone.
		IAPI_Persist *persist = IAPI_Persist::get_singleton();
		if (persist && persist->get_db() == held) {
			held->end_lookups();
		}
	}
	open_read.missing.clear();
	if (open_read.loaded.empty() && open_read.cut_reported.empty()) {
		return;
	}
	// Taken out before they go: letting an object go may run code that
	// reads again, which opens a read of its own.
	std::map<int, IAPIRef> done;
	done.swap(open_read.loaded);
	open_read.cut_reported.clear();
}

IAPI_Persist::ReferenceState IAPI_Persist::find_reference(int p_id, IAPIRef &r_object) {
	r_object = IAPIRef();
	std::map<int, IAPIRef>::const_iterator it = open_read.loaded.find(p_id);
	if (it != open_read.loaded.end()) {
		r_object = it->second;
		return REFERENCE_LOADED;
	}
	if (open_read.missing.has(p_id)) {
		return REFERENCE_MISSING;
	}
	if (LoadScope::is_loading(p_id)) {
		// As when writing a cycle between unstored objects: the reference
		// that closes the cycle is cut. Once a read is enough to tell.
		if (open_read.cut_reported.insert(p_id).second) {
			ERR_PRINT(CYCLE_CUT);
		}
		return REFERENCE_CUT;
	}
	return REFERENCE_NEW;
}

IAPIRef IAPI_Persist::load_reference(int p_id) {
	ReadScope read;
	if (!open_read.held_db && db) {
		// A value may name thousands of objects: each lookup would open
		// the database anew.
		db->begin_lookups();
		open_read.held_db = db;
	}
	IAPIRef object = load(p_id);
	if (!object.is_null()) {
		open_read.loaded[p_id] = object;
	}
	return object;
}

void IAPI_Persist::remember_missing(int p_id) {
	if (open_read.depth > 0 && !open_read.missing.has(p_id)) {
		open_read.missing.add(p_id);
	}
}

// --- Loading and saving ---

IAPIRef IAPI_Persist::load(int p_id, IAPIRef p_instance) {
	IAPIRef res;
	ERR_FAIL_COND_V(!db, res, "!db", "IAPIRef()");
	Locked lock(this);
	if (LoadScope::is_loading(p_id)) {
		ERR_PRINT(CYCLE_CUT);
		return res;
	}
	LoadScope loading(p_id);
	// The object's parameters and data are one read: what they name by ID
	// is loaded once.
	ReadScope read;

	String type;
	Error err = db->get_type(p_id, type);
	ERR_FAIL_COND_V(err != OK, res, "err!=OK", "res");
	ERR_FAIL_COND_V(!type_info_table.has(type), res, "!type_info_table.has(type)", "res");
	const TypeInfo &info = type_info_table.get(type);

	bool created = false;
	String cache_key;
	if (!p_instance.is_null()) {
		ERR_FAIL_COND_V(!p_instance->is_type(type), IAPIRef(), "!p_instance->is_type(type)", "IAPIRef()");
		res = p_instance;
	} else {
		if (info.singleton) {
			cache_key = _cache_key(type, p_id);
			IObjShared **cached = singleton_cache.getptr(cache_key);
			if (cached && (*cached)->obj) {
				return IAPIRef(dynamic_cast<IAPI *>((*cached)->obj));
			}
		}
		Table<String, Variant> params;
		err = db->get_creation_params(p_id, params);
		ERR_FAIL_COND_V(err != OK, res, "err!=OK", "res");
		ERR_FAIL_COND_V(!info.factory, IAPIRef(), "!info.factory", "IAPIRef()");
		res = info.factory(type, params);
		ERR_FAIL_COND_V(res.is_null(), IAPIRef(), "res.is_null()", "IAPIRef()");
		created = true;
	}

	// Reading the data may load the objects it refers to, entering here
	// again on this thread under the same (recursive) lock.
	err = db->load(res, p_id);
	ERR_FAIL_COND_V(err != OK, IAPIRef(), "err!=OK", "IAPIRef()");

	if (created && info.singleton) {
		ERR_FAIL_COND_V(singleton_cache.has(cache_key), IAPIRef(), "singleton_cache.has(cache_str)", "IAPIRef()");
		IObjShared *record = res.get_ishared();
		ERR_FAIL_COND_V(record < &iapi_refs[0] || record > &iapi_refs[MAX_IAPIREFS - 1], res, "record not this registry's", "res");
		singleton_cache.set(cache_key, record);
		cache_keys.set((int)(record - iapi_refs), cache_key);
	}
	return res;
}

IAPIRef IAPI_Persist::load(String p_path, IAPIRef p_instance) {
	ERR_FAIL_COND_V(!db, IAPIRef(), "!db", "IAPIRef()");
	Locked lock(this);
	int id = db->get_ID(p_path);
	return load(id, p_instance);
}

Error IAPI_Persist::save(IAPIRef p_object, String p_path) {
	ERR_FAIL_COND_V(!db, ERR_UNCONFIGURED, "!db", "ERR_UNCONFIGURED");
	return db->save(p_object, p_path);
}

Error IAPI_Persist::replace(IAPIRef p_object, String p_path) {
	ERR_FAIL_COND_V(!db, ERR_UNCONFIGURED, "!db", "ERR_UNCONFIGURED");
	ERR_FAIL_COND_V(p_object.is_null(), ERR_INVALID_PARAMETER, "p_object.is_null()", "ERR_INVALID_PARAMETER");
	// An empty path names no stored object: a save under it makes a new one.
	ERR_FAIL_COND_V(p_path.empty(), ERR_INVALID_PARAMETER, "p_path.empty()", "ERR_INVALID_PARAMETER");
	Locked lock(this);
	const int own_id = p_object->get_ID();
	const int holder = db->get_ID(p_path);
	if (holder == -1 || holder == own_id) {
		return db->save(p_object, p_path);
	}

	String stored_type;
	Error err = db->get_type(holder, stored_type);
	ERR_FAIL_COND_V(err != OK, err, "err!=OK", "err");
	// What loads the path, or depends on the stored object, expects its type.
	ERR_FAIL_COND_V(stored_type != p_object->persist_as(), ERR_ALREADY_EXISTS, "stored_type!=p_object->persist_as()", "ERR_ALREADY_EXISTS");

	// Saved under the stored object's ID, the object rewrites that record
	// (path, type, data and dependencies) in one save of the database.
	p_object->set_ID(holder);
	err = db->save(p_object, p_path);
	if (err != OK) {
		p_object->set_ID(own_id);
		ERR_REPORT_COND_V("err!=OK", "err");
	}
	return err;
}

// --- Lifetime ---

IAPI_Persist::IAPI_Persist(IAPI_DB *p_db) :
		mutex(nullptr), db(nullptr), last_allocated(0), records_used(0) {
	// The records are plain data; a refused second registry keeps them
	// cleared too, so that its destructor finds nothing alive.
	memset((void *)iapi_refs, 0, sizeof(iapi_refs));

	mutex = Mutex::create();
	if (!mutex) {
		print_error("./os/thread_safe", 32, "THREAD_SAFE defined, but no default mutex type");
	}

	ERR_FAIL_COND(IAPI_Persist::singleton && IAPI_Persist::singleton != this, "IAPI_Persist::singleton && IAPI_Persist::singleton!=this");

	db = p_db;
	singleton = this;
}

IAPI_Persist::~IAPI_Persist() {
	int alive = 0;
	for (int i = 0; i < MAX_IAPIREFS; i++) {
		IObj *obj = iapi_refs[i].obj;
		if (!obj) {
			continue;
		}
		String text = "IAPIRef still alive: " + obj->get_type() + ":" + String::num(obj->get_ID()) + "\n";
		ERR_PRINT(text.ascii().get_data());
		alive++;
	}
	if (alive) {
		ERR_PRINT("*CRITICAL* IAPI_Persist uninitialized before all IAPIRefs were destroyed! *CRITICAL*");
	}
	singleton_cache.clear();
	cache_keys.clear();
	type_info_table.clear();
	if (mutex) {
		memdelete(mutex);
		mutex = nullptr;
	}
	if (singleton == this) {
		singleton = nullptr;
	}
}
