/*
 * Keeps every property in one table keyed by path: setting writes it, getting and listing read it.
 * A listed type is that of the value currently stored, so it changes when another type is set.
 */
#include "fileio/iapi_data.h"

#include "os/memory.h"
#include "types/error_macros.h"

String IAPIData::get_type() const {
	return "IAPIData";
}

bool IAPIData::is_type(String p_type) const {
	return p_type == "IAPIData" || p_type == "IAPI" || IObj::is_type(p_type);
}

void IAPIData::set(String p_path, const Variant &p_value) {
	data.set(p_path, p_value);
}

Variant IAPIData::get(String p_path) const {
	ERR_FAIL_COND_V(!data.has(p_path), Variant(), "!data.has(p_path)", "Variant()");
	return data.get(p_path);
}

void IAPIData::get_property_list(List<PropertyInfo> *p_list) const {
	// A null key starts the walk, and a null result ends it.
	for (const String *k = data.next(nullptr); k; k = data.next(k)) {
		p_list->push_back(PropertyInfo(data.get(*k).get_type(), *k, USAGE_DEFAULT));
	}
}

IAPIRef IAPIData::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(IAPIData));
}

IAPIData::IAPIData() {
}

IAPIData::~IAPIData() {
}
