#include "types/iapi/iobj_on_demand.h"

void IObjOnDemand::set_ID(int p_id) {
	objid = p_id;
	loaded = false;
	obj.clear();
}
