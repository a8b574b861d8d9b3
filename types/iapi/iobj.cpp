#include "types/iapi/iobj.h"

#include "types/error_macros.h"
#include "types/string/ustring.h"

String IObj::get_type_static() {
	return "IObj";
}

String IObj::get_type() const {
	return "IObj";
}

bool IObj::is_type(String p_type) const {
	return p_type == "IObj";
}

String IObj::persist_as() const {
	return get_type();
}

void (*IObj::ref_watch_hook)(IObj *, int32_t) = nullptr;

int32_t IObj::get_strong_count() const {
	return ishared ? ishared->refcount : 0;
}

IObjOwner *IObjOwner::singleton = nullptr;

void IObjOwner::lock() {
	if (singleton) {
		singleton->_lock();
	}
}

void IObjOwner::unlock() {
	if (singleton) {
		singleton->_unlock();
	}
}

IObjOwner::IObjOwner() {
	ERR_FAIL_COND(singleton && singleton != this, "singleton && singleton!=this");
	singleton = this;
}

IObjOwner::~IObjOwner() {
	// Only the owner in charge lets go of the post; a refused second owner
	// must not leave the program without one.
	if (singleton == this) {
		singleton = nullptr;
	}
}
