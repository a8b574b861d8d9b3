#ifndef TYPES_IAPI_IOBJ_H
#define TYPES_IAPI_IOBJ_H

#include <cstdint>

#include "types/error_list.h"
#include "types/signals/signal_target.h"

class String;
class Serializer;
class Deserializer;
class IObj;

// The shared reference record of one live object. The count lives here, not
// in the object, and `check` changes whenever the record is handed out or
// taken back, so a weak reference can tell that the object it saw is gone.
struct IObjShared {
	IObj *obj;
	int32_t refcount;
	uint32_t check;
	// While set, every change of `refcount` is made under IObjOwner::lock().
	// Cleared whenever the record is handed out.
	bool thread_safe;
};

// Base of all shared engine objects. An object without a record is plain
// memory its creator owns; once a strong reference took a record, its
// references alone own it.
class IObj : public SignalTarget {
	friend class IRefBase;
	template <class>
	friend class IRef;
	template <class>
	friend class WeakRef;

	IObjShared *ishared;
	// While set, every change of the strong count is reported to
	// ref_watch_hook (script bindings decide from it whether a script
	// instance attached to the object may be collected).
	bool ref_watched;

public:
	static void (*ref_watch_hook)(IObj *p_obj, int32_t p_count);
	void set_ref_watched(bool p_watched) { ref_watched = p_watched; }
	// The number of strong references; 0 without a record.
	int32_t get_strong_count() const;

	// The name of this class, without an object.
	static String get_type_static();
	virtual String get_type() const;
	virtual bool is_type(String p_type) const;
	virtual String persist_as() const;
	virtual Error serialize(Serializer *p_serializer, unsigned int p_usage_mask) const = 0;
	virtual Error deserialize(Deserializer *p_deserializer) = 0;
	// Called once, when the object gets its first strong reference.
	virtual void init() {}
	// Called when the last strong reference goes, before the object is
	// destroyed. It may take a new strong reference to keep the object.
	virtual void predelete() {}
	virtual int get_ID() const = 0;

	IObj() :
			ishared(nullptr), ref_watched(false) {}
	// A copy is a new object: it has no record and no connections.
	IObj(const IObj &p_from) :
			SignalTarget(p_from), ishared(nullptr), ref_watched(false) {}
	IObj &operator=(const IObj &) { return *this; }
	virtual ~IObj() {}
};

// Hands out and takes back the shared reference records. There is one owner
// in the program; it must outlive every reference.
class IObjOwner {
	static IObjOwner *singleton;

public:
	static IObjOwner *get_singleton() { return singleton; }
	// Do nothing while there is no owner.
	static void lock();
	static void unlock();

	virtual void _lock() = 0;
	virtual void _unlock() = 0;
	// A record with `obj` set, `refcount` 0, a new `check` and `thread_safe`
	// clear; null when the owner refuses the object.
	virtual IObjShared *allocate_ishared(IObj *p_iobj) = 0;
	// Takes back a record whose count is 0: `obj` becomes null and `check`
	// changes.
	virtual void deallocate_ishared(IObjShared *p_iobj) = 0;

	IObjOwner();
	virtual ~IObjOwner();
};

#endif
