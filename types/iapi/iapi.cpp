#include "types/iapi/iapi.h"

#include "types/error_macros.h"

String IAPI::get_type() const {
	return "IAPI";
}

bool IAPI::is_type(String p_type) const {
	return p_type == "IAPI" || IObj::is_type(p_type);
}

// The property stream needs the serializers, which are not part of the tree
// yet: refuse loudly rather than pretend something was written or read.
Error IAPI::serialize(Serializer *, unsigned int) const {
	ERR_FAIL_V(ERR_UNAVAILABLE, "ERR_UNAVAILABLE");
}

Error IAPI::deserialize(Deserializer *) {
	ERR_FAIL_V(ERR_UNAVAILABLE, "ERR_UNAVAILABLE");
}

IAPI::PropertyHint IAPI::get_property_hint(String) const {
	return PropertyHint();
}

Variant IAPI::call(String, const List<Variant> &) {
	return Variant();
}

void IAPI::get_method_list(List<MethodInfo> *) const {
}

// An object that was never stored is written inline, so what it refers to
// is a dependency of the object that holds it.
static void _add_dependency(const Variant &p_value, List<int> *p_list) {
	// Objects loaded on demand by ID join here once that reference kind
	// exists.
	if (p_value.get_type() != Variant::IOBJ) {
		return;
	}
	IAPIRef object = p_value.get_IOBJ();
	if (object.is_null()) {
		return;
	}
	if (object->get_ID() == IAPI::OBJ_INVALID_ID) {
		object->get_dependency_list(p_list);
	} else {
		p_list->push_back(object->get_ID());
	}
}

void IAPI::get_dependency_list(List<int> *p_list) {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	for (const List<PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		Variant value = get(e->get().path);
		if (value.get_type() == Variant::VARIANT_ARRAY) {
			for (int i = 0; i < value.size(); i++) {
				_add_dependency(value.array_get(i), p_list);
			}
		} else {
			_add_dependency(value, p_list);
		}
	}
}
