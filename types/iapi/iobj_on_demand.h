#ifndef TYPES_IAPI_IOBJ_ON_DEMAND_H
#define TYPES_IAPI_IOBJ_ON_DEMAND_H

#include "types/iapi/iref.h"

// A stored object named by its database ID, loaded the first time it is
// asked for. Copies are plain values: a loaded copy holds one more strong
// reference to the same object.
// A failed load is not retried until another ID is set.
class IObjOnDemand {
	bool loaded;
	int objid;
	IObjRef obj;

public:
	// The ID of the stored object; -1 for none.
	int get_ID() const { return objid; }
	bool is_valid() const { return objid != -1; }
	// Whether a load was tried since the ID was set.
	bool is_loaded() const { return loaded; }
	// Names another object: not loaded, and the held object is let go
	// (it dies when that was its last strong reference).
	void set_ID(int p_id);
	// The object: loaded through the persistence registry on the first call
	// (null when it cannot be loaded), the held one afterwards. An
	// IObjOnDemand without an ID reports and gives null on every call.
	IObjRef get();

	IObjOnDemand() :
			loaded(false), objid(-1) {}
	// Nothing is loaded.
	explicit IObjOnDemand(int p_id) :
			loaded(false), objid(p_id) {}
};

#endif
