#ifndef TESTS_TYPES_IAPI_TEST_OWNER_H
#define TESTS_TYPES_IAPI_TEST_OWNER_H

#include <cstring>

#include "types/error_macros.h"
#include "types/iapi/iobj.h"
#include "types/string/ustring.h"

// Stands in for the persistence registry as the record owner: a fixed table
// of 32768 records, handed out only to objects that are "IAPI", scanning
// from the record handed out last, with `check` going up by one on every
// hand-out and every return.
class TestOwner : public IObjOwner {
public:
	enum {
		MAX_IAPIREFS = 32768
	};

	IObjShared iapi_refs[MAX_IAPIREFS];
	int last_allocated;
	int locks;
	int unlocks;

	void _lock() override { locks++; }
	void _unlock() override { unlocks++; }

	IObjShared *allocate_ishared(IObj *p_iobj) override {
		ERR_FAIL_COND_V(!p_iobj->is_type("IAPI"), nullptr, "!p_iobj->is_type(\"IAPI\")", "__null");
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
			return &r;
		}
		ERR_PRINT("No more iapi slots left.");
		return nullptr;
	}

	void deallocate_ishared(IObjShared *p_iobj) override {
		ERR_FAIL_COND(p_iobj < &iapi_refs[0] || p_iobj > &iapi_refs[MAX_IAPIREFS - 1],
				"p_iobj<&iapi_refs[0] || p_iobj>&iapi_refs[MAX_IAPIREFS-1]");
		ERR_FAIL_COND(p_iobj->refcount != 0, "p_iobj->refcount != 0");
		p_iobj->check++;
		p_iobj->obj = nullptr;
	}

	int index_of(const IObjShared *p_record) const { return (int)(p_record - iapi_refs); }

	TestOwner() :
			last_allocated(0), locks(0), unlocks(0) {
		memset((void *)iapi_refs, 0, sizeof(iapi_refs));
	}
};

#endif
