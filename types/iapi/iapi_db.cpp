#include "types/iapi/iapi_db.h"

#include "types/iapi/iapi_persist.h"

IAPI_DB::IAPI_DB() :
		singleton_entry(this) {
}

IAPI_DB::~IAPI_DB() {
	// Out of the line first: nothing may reach a half-destroyed database.
	singleton_entry.leave();
	// The registry keeps a plain pointer to its store, which whoever made
	// the store may destroy (a script's delete of what get_db gave): it
	// then has no store, and says so, instead of saving into freed memory.
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (persist && persist->get_db() == this) {
		persist->set_db(nullptr);
	}
}

void IAPI_DB::iapi_set_objid(IRef<IAPI> p_iapi, int p_id) {
	// A null reference reports through its own dereference check.
	IAPI *iapi = p_iapi.ptr();
	if (!iapi) {
		return;
	}
	iapi->set_ID(p_id);
}
