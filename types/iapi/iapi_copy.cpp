// Copying an object through its stored form, without a stream: the rules of
// writing objects inline and reading them back (variant_binary.cpp), applied
// from object to object.

#include "types/iapi/iapi_copy.h"

#include <algorithm>
#include <vector>

#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

namespace {

// Objects held inside objects are copied at most this deep, as the variant
// reader reads inline records at most this deep.
const int MAX_COPY_DEPTH = 64;

// One copy's progress: the objects being copied (open), and the count of
// requests the pools had refused when it began, so that it stops as soon
// as one is refused under it.
struct CopyState {
	std::vector<const IAPI *> open;
	uint32_t refused_at;

	bool ran_out() const { return Memory::get_refused_requests() != refused_at; }
};

Variant copy_value(const Variant &p_value, CopyState &r_state, int p_depth);

// p_source's properties of p_usage, set on p_into in the order they are
// written. Objects they hold are handled by copy_value.
void copy_properties(const IAPIRef &p_source, const IAPIRef &p_into, uint32_t p_usage, CopyState &r_state, int p_depth) {
	r_state.open.push_back(p_source.ptr());
	List<IAPI::PropertyInfo> properties;
	p_source->get_property_list(&properties);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		// Nothing more is set once memory ran out: the copy is let go.
		if (r_state.ran_out()) {
			break;
		}
		const IAPI::PropertyInfo &info = e->get();
		if (info.path.length() == 0 || !(info.usage_flags & p_usage)) {
			continue;
		}
		p_into->set(info.path, copy_value(p_source->get(info.path), r_state, p_depth));
	}
	r_state.open.pop_back();
}

// A value as reading back its written form gives it: see copy_stored_form.
Variant copy_value(const Variant &p_value, CopyState &r_state, int p_depth) {
	if (p_value.get_type() == Variant::VARIANT_ARRAY) {
		int n = p_value.size();
		Variant out(Variant::VARIANT_ARRAY, n);
		for (int i = 0; i < n && !r_state.ran_out(); i++) {
			out.array_set(i, copy_value(p_value.array_get(i), r_state, p_depth));
		}
		return out;
	}
	if (p_value.get_type() != Variant::IOBJ) {
		return p_value;
	}
	IAPIRef object = p_value.get_IOBJ();
	if (object.is_null() || object->get_ID() != IAPI::OBJ_INVALID_ID) {
		return p_value;
	}
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	bool open = std::find(r_state.open.begin(), r_state.open.end(), object.ptr()) != r_state.open.end();
	if (!persist || open || p_depth >= MAX_COPY_DEPTH) {
		return Variant(IAPIRef());
	}
	Table<String, Variant> params;
	List<IAPI::PropertyInfo> properties;
	object->get_property_list(&properties);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		if (e->get().usage_flags & IAPI::USAGE_CREATION_PARAM) {
			params.set(e->get().path, copy_value(object->get(e->get().path), r_state, p_depth + 1));
		}
	}
	IAPIRef copy = persist->instance_type(object->persist_as(), params);
	if (copy.is_null()) {
		return Variant(IAPIRef());
	}
	copy_properties(object, copy, IAPI::USAGE_SERIALIZE, r_state, p_depth + 1);
	return Variant(copy);
}

} // namespace

Error copy_stored_form(const IAPIRef &p_source, const IAPIRef &p_into, uint32_t p_usage) {
	ERR_FAIL_COND_V(p_source.is_null(), ERR_INVALID_PARAMETER, "p_source.is_null()", "ERR_INVALID_PARAMETER");
	ERR_FAIL_COND_V(p_into.is_null(), ERR_INVALID_PARAMETER, "p_into.is_null()", "ERR_INVALID_PARAMETER");
	CopyState state;
	state.refused_at = Memory::get_refused_requests();
	copy_properties(p_source, p_into, p_usage, state, 0);
	if (state.ran_out()) {
		ERR_PRINT("Copy stopped: memory or the object records ran out, so the copy is incomplete.");
		return ERR_OUT_OF_MEMORY;
	}
	return OK;
}
