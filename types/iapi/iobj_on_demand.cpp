/*
 * Turns a database ID into a strong reference, caching even a null result.
 */
#include "types/iapi/iobj_on_demand.h"

#include "types/iapi/iapi.h"
#include "types/iapi/iapi_persist.h"

void IObjOnDemand::set_ID(int p_id) {
	objid = p_id;
	loaded = false;
	// Cleared last: dropping the old object may run its predelete, which then sees the new ID.
	obj.clear();
}

IObjRef IObjOnDemand::get() {
	if (loaded) {
		return obj;
	}
	ERR_FAIL_COND_V(objid == -1, IObjRef(), "objid==-1", "IObjRef()");
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	IAPIRef object;
	if (persist) {
		object = persist->load(objid, IAPIRef());
	} else {
		ERR_REPORT_COND("!IAPI_Persist::get_singleton()");
	}
	obj = IObjRef(object);
	// Also after a failed load: it is not tried again.
	loaded = true;
	return obj;
}
