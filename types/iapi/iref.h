#ifndef TYPES_IAPI_IREF_H
#define TYPES_IAPI_IREF_H

#include <type_traits>

#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iobj.h"

template <class T>
class WeakRef;

// Base of the strong and weak handles.
class IRefBase {
protected:
	static void _watch(IObjShared *p_shared, int32_t p_count) {
		IObj *obj = p_shared->obj;
		if (unlikely(obj && obj->ref_watched && p_count > 0 && IObj::ref_watch_hook)) {
			IObj::ref_watch_hook(obj, p_count);
		}
	}

	static void _increment(IObjShared *p_shared) {
		int32_t count;
		if (unlikely(p_shared->thread_safe)) {
			IObjOwner::lock();
			count = ++p_shared->refcount;
			IObjOwner::unlock();
		} else {
			count = ++p_shared->refcount;
		}
		_watch(p_shared, count);
	}

	// The count after taking one away.
	static int32_t _decrement(IObjShared *p_shared) {
		int32_t count;
		if (unlikely(p_shared->thread_safe)) {
			IObjOwner::lock();
			count = --p_shared->refcount;
			IObjOwner::unlock();
		} else {
			count = --p_shared->refcount;
		}
		_watch(p_shared, count);
		return count;
	}

	static IObjShared *_object_record(const IObj *p_obj) { return p_obj->ishared; }

	// Gives up one strong reference to p_shared: the last one runs the
	// object's predelete and destroys it.
	static void _release(IObjShared *p_shared);
	// First strong reference to p_obj, or one more when it has a record.
	static IObjShared *_reference(IObj *p_obj);

public:
	virtual IObjShared *get_ishared() const = 0;
	virtual ~IRefBase() {}

	// Through the owner singleton; null with a report when there is none.
	static IObjShared *allocate_ishared(IObj *p_obj);
	// Through the owner singleton; afterwards the object has no record.
	static void deallocate_ishared(IObjShared *p_shared);
};

// Strong reference: keeps its object alive. The object is destroyed with
// the last one.
template <class T>
class IRef : public IRefBase {
	IObjShared *shared;

	// Whether the record's object may be held as a T.
	template <class U>
	static bool _fits(const IObjShared *p_shared) {
		if (!p_shared->obj) {
			return false;
		}
		if constexpr (std::is_base_of<T, U>::value) {
			return true;
		} else {
			return dynamic_cast<T *>(p_shared->obj) != nullptr;
		}
	}

	// Holds p_shared (already counted) in place of the current record.
	void _hold(IObjShared *p_shared) {
		IObjShared *old = shared;
		shared = p_shared;
		if (old) {
			_release(old);
		}
	}

public:
	IObjShared *get_ishared() const override { return shared; }

	IRef() :
			shared(nullptr) {}

	// Also how code makes a reference to `this`.
	IRef(T *p_obj) :
			shared(nullptr) {
		if (p_obj) {
			shared = _reference(p_obj);
		}
	}

	IRef(const IRef &p_from) :
			shared(p_from.shared) {
		if (shared) {
			_increment(shared);
		}
	}

	// Checked conversion: holds the object only when it is a T.
	template <class U>
	IRef(const IRef<U> &p_from) :
			shared(nullptr) {
		IObjShared *s = p_from.get_ishared();
		if (!s) {
			return;
		}
		if (!_fits<U>(s)) {
			ERR_PRINT("Invalid Type Assignment (safe cast failed)");
			return;
		}
		shared = s;
		_increment(s);
	}

	// The object while it lives, else null.
	IRef(const WeakRef<T> &p_weak) :
			shared(p_weak.get_ishared()) {
		if (shared) {
			_increment(shared);
		}
	}

	IRef &operator=(const IRef &p_from) {
		if (p_from.shared == shared) {
			return *this;
		}
		// Count the new object before letting the old one go: destroying
		// the old one may drop other references to the new one.
		if (p_from.shared) {
			_increment(p_from.shared);
		}
		_hold(p_from.shared);
		return *this;
	}

	// A failed type check reports and keeps the reference held before.
	template <class U>
	IRef &operator=(const IRef<U> &p_from) {
		IObjShared *s = p_from.get_ishared();
		if (!s) {
			clear();
			return *this;
		}
		if (!_fits<U>(s)) {
			ERR_PRINT("Invalid Type Assignment (safe cast failed)");
			return *this;
		}
		if (s == shared) {
			return *this;
		}
		_increment(s);
		_hold(s);
		return *this;
	}

	~IRef() {
		clear();
	}

	void clear() {
		_hold(nullptr);
	}

	bool is_null() const { return shared == nullptr; }

	// For `if (ref)`.
	operator const void *() const { return shared ? (const void *)this : nullptr; }

	T *ptr() const {
		ERR_FAIL_COND_V(!shared, nullptr, "!shared", "__null");
		return static_cast<T *>(shared->obj);
	}

	T *operator->() const {
		ERR_FAIL_COND_V(!shared, nullptr, "!shared", "__null");
		return static_cast<T *>(shared->obj);
	}

	// Same object (two null references are the same).
	template <class U>
	bool operator==(const IRef<U> &p_other) const { return shared == p_other.get_ishared(); }
	template <class U>
	bool operator!=(const IRef<U> &p_other) const { return shared != p_other.get_ishared(); }
};

typedef IRef<IObj> IObjRef;

// Weak reference: observes an object without keeping it. Valid exactly while
// the record still carries the check value it saw, so it never needs to be
// told that the object died, and the record can be reused at once.
template <class T>
class WeakRef : public IRefBase {
	IObjShared *shared;
	uint32_t check;

	void _take(IObjShared *p_shared) {
		shared = p_shared;
		check = p_shared ? p_shared->check : 0;
	}

public:
	IObjShared *get_ishared() const override {
		return (shared && shared->check == check) ? shared : nullptr;
	}

	WeakRef() :
			shared(nullptr), check(0) {}
	WeakRef(T *p_obj) :
			shared(nullptr), check(0) {
		_take(p_obj ? _object_record(p_obj) : nullptr);
	}
	WeakRef(const IRef<T> &p_ref) :
			shared(nullptr), check(0) {
		_take(p_ref.get_ishared());
	}

	WeakRef &operator=(T *p_obj) {
		_take(p_obj ? _object_record(p_obj) : nullptr);
		return *this;
	}
	WeakRef &operator=(const IRef<T> &p_ref) {
		_take(p_ref.get_ishared());
		return *this;
	}

	void clear() { _take(nullptr); }

	bool is_null() const { return get_ishared() == nullptr; }
	operator const void *() const { return get_ishared() ? (const void *)this : nullptr; }

	// The object while it lives, else null.
	T *ptr() const {
		IObjShared *s = get_ishared();
		return s ? static_cast<T *>(s->obj) : nullptr;
	}
};

#endif
