#include "types/iapi/iapi_db.h"

IAPI_DB::IAPI_DB() :
		singleton_entry(this) {
}

IAPI_DB::~IAPI_DB() {
	// Out of the line first: nothing may reach a half-destroyed database.
	singleton_entry.leave();
}

void IAPI_DB::iapi_set_objid(IRef<IAPI> p_iapi, int p_id) {
	// A null reference reports through its own dereference check.
	IAPI *iapi = p_iapi.ptr();
	if (!iapi) {
		return;
	}
	iapi->set_ID(p_id);
}
