#include "types/iapi/iref.h"

IObjShared *IRefBase::allocate_ishared(IObj *p_obj) {
	ERR_FAIL_COND_V(IObjOwner::get_singleton() == nullptr, nullptr, "IObjOwner::get_singleton()==__null", "__null");
	return IObjOwner::get_singleton()->allocate_ishared(p_obj);
}

void IRefBase::deallocate_ishared(IObjShared *p_shared) {
	ERR_FAIL_COND(IObjOwner::get_singleton() == nullptr, "IObjOwner::get_singleton()==__null");
	IObj *obj = p_shared->obj;
	IObjOwner::get_singleton()->deallocate_ishared(p_shared);
	if (obj) {
		obj->ishared = nullptr;
	}
}

IObjShared *IRefBase::_reference(IObj *p_obj) {
	IObjShared *s = p_obj->ishared;
	if (s) {
		_increment(s);
		return s;
	}
	s = allocate_ishared(p_obj);
	if (!s) {
		// The object stays its creator's: neither initialised nor destroyed.
		ERR_PRINT("Can't register object!");
		return nullptr;
	}
	s->refcount = 1;
	if (!p_obj->ishared) {
		p_obj->ishared = s;
	}
	p_obj->init();
	return s;
}

void IRefBase::_release(IObjShared *p_shared) {
	if (_decrement(p_shared) > 0) {
		return;
	}
	IObj *obj = p_shared->obj;
	if (!obj) {
		return;
	}
	// predelete runs with the record still held once, so that references it
	// takes and drops again (to itself, in a signal argument...) do not start
	// a second release; whatever it keeps beyond that keeps the object.
	_increment(p_shared);
	obj->predelete();
	if (_decrement(p_shared) > 0) {
		return;
	}
	deallocate_ishared(p_shared);
	memdelete(obj);
}
