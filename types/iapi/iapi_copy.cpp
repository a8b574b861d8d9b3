// Copying an object through its stored form, without a stream: the rules of
// writing objects inline and reading them back (variant_binary.cpp), applied
// from object to object.

#include "types/iapi/iapi_copy.h"

#include <algorithm>
#include <vector>

#include "types/iapi/iapi_persist.h"

namespace {

// Objects held inside objects are copied at most this deep, as the variant
// reader reads inline records at most this deep.
const int MAX_COPY_DEPTH = 64;

Variant copy_value(const Variant &p_value, std::vector<const IAPI *> &r_open, int p_depth);

// p_source's properties of p_usage, set on p_into in the order they are
// written. Objects they hold are handled by copy_value.
void copy_properties(const IAPIRef &p_source, const IAPIRef &p_into, uint32_t p_usage, std::vector<const IAPI *> &r_open, int p_depth) {
	r_open.push_back(p_source.ptr());
	List<IAPI::PropertyInfo> properties;
	p_source->get_property_list(&properties);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		const IAPI::PropertyInfo &info = e->get();
		if (info.path.length() == 0 || !(info.usage_flags & p_usage)) {
			continue;
		}
		p_into->set(info.path, copy_value(p_source->get(info.path), r_open, p_depth));
	}
	r_open.pop_back();
}

// A value as reading back its written form gives it: see copy_stored_form.
Variant copy_value(const Variant &p_value, std::vector<const IAPI *> &r_open, int p_depth) {
	if (p_value.get_type() == Variant::VARIANT_ARRAY) {
		int n = p_value.size();
		Variant out(Variant::VARIANT_ARRAY, n);
		for (int i = 0; i < n; i++) {
			out.array_set(i, copy_value(p_value.array_get(i), r_open, p_depth));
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
	bool open = std::find(r_open.begin(), r_open.end(), object.ptr()) != r_open.end();
	if (!persist || open || p_depth >= MAX_COPY_DEPTH) {
		return Variant(IAPIRef());
	}
	Table<String, Variant> params;
	List<IAPI::PropertyInfo> properties;
	object->get_property_list(&properties);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		if (e->get().usage_flags & IAPI::USAGE_CREATION_PARAM) {
			params.set(e->get().path, copy_value(object->get(e->get().path), r_open, p_depth + 1));
		}
	}
	IAPIRef copy = persist->instance_type(object->persist_as(), params);
	if (copy.is_null()) {
		return Variant(IAPIRef());
	}
	copy_properties(object, copy, IAPI::USAGE_SERIALIZE, r_open, p_depth + 1);
	return Variant(copy);
}

} // namespace

void copy_stored_form(const IAPIRef &p_source, const IAPIRef &p_into, uint32_t p_usage) {
	std::vector<const IAPI *> open;
	copy_properties(p_source, p_into, p_usage, open, 0);
}
