#include "types/iapi/iapi.h"

#include "fileio/deserializer.h"
#include "fileio/serializer.h"
#include "types/error_macros.h"

String IAPI::get_type() const {
	return "IAPI";
}

bool IAPI::is_type(String p_type) const {
	return p_type == "IAPI" || IObj::is_type(p_type);
}

// --- Visit marks ---

namespace {
// The innermost mark of each walk on this thread.
thread_local const IAPI::VisitMark *innermost_mark[IAPI::VisitMark::WALK_MAX] = {};
} // namespace

IAPI::VisitMark::VisitMark(const IObj *p_object, Walk p_walk) :
		object(p_object), walk(p_walk), outer(innermost_mark[p_walk]) {
	innermost_mark[p_walk] = this;
}

IAPI::VisitMark::~VisitMark() {
	innermost_mark[walk] = outer;
}

bool IAPI::VisitMark::is_marked(const IObj *p_object, Walk p_walk) {
	for (const VisitMark *m = innermost_mark[p_walk]; m; m = m->outer) {
		if (m->object == p_object) {
			return true;
		}
	}
	return false;
}

// --- Property stream ---

Error IAPI::serialize(Serializer *p_serializer, unsigned int p_usage_mask) const {
	// Objects this one refers to may be written inline inside it; if one of
	// them refers back here, that reference is cut (see Variant::serialize).
	VisitMark mark(this, VisitMark::WALK_SERIALIZE);

	List<PropertyInfo> properties;
	get_property_list(&properties);
	p_serializer->add_string(persist_as());
	for (const List<PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		const PropertyInfo &info = e->get();
		ERR_CONTINUE(info.path == "", "path==\"\"");
		if (!(info.usage_flags & p_usage_mask)) {
			continue;
		}
		Variant value = get(info.path);
		p_serializer->add_string(info.path);
		p_serializer->add_variant(value);
	}
	p_serializer->add_string(String());
	return OK;
}

namespace {
// The pairs one stream of a reader that cannot tell what remains may hold:
// far above the properties of any object, low enough that such a reader
// answering the same pair forever ends the read soon.
const int MAX_UNMEASURED_PAIRS = 4096;

// Reads path/value pairs up to the empty path; p_read_value reads the value
// of each path (and applies it). A pair must consume bytes of a reader that
// tells what remains, and a reader that cannot tell gives at most
// MAX_UNMEASURED_PAIRS: a reader that answers the same pair forever (a
// script's override, a file that no longer moves) ends the read refused.
template <class F>
Error read_pairs(Deserializer *p_deserializer, F p_read_value) {
	String path = p_deserializer->get_string();
	int pairs = 0;
	while (path != "") {
		int64_t before = p_deserializer->get_remaining_bytes();
		Error err = p_read_value(path);
		if (err != OK) {
			// Past a refused value the stream is no longer aligned to pairs.
			return err;
		}
		path = p_deserializer->get_string();
		if (path == "") {
			// The end, however it came: a short read ends as the stream does.
			break;
		}
		int64_t after = p_deserializer->get_remaining_bytes();
		pairs++;
		if (before >= 0 && after >= 0) {
			ERR_FAIL_COND_V(after >= before, ERR_INVALID_DATA, "a pair consumed no bytes", "ERR_INVALID_DATA");
		} else {
			ERR_FAIL_COND_V(pairs >= MAX_UNMEASURED_PAIRS, ERR_INVALID_DATA, "pairs>=MAX_UNMEASURED_PAIRS",
					"ERR_INVALID_DATA");
		}
	}
	return OK;
}
} // namespace

Error IAPI::deserialize(Deserializer *p_deserializer) {
	// The type name is not compared: the stream was chosen for this object.
	p_deserializer->get_string();
	return read_pairs(p_deserializer, [&](const String &p_path) {
		Variant value;
		Error err = p_deserializer->get_variant(value);
		if (err == OK) {
			set(p_path, value);
		}
		return err;
	});
}

Error IAPI::serialize_creation_params(Serializer *p_serializer) const {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	for (const List<PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		const PropertyInfo &info = e->get();
		if (!(info.usage_flags & USAGE_CREATION_PARAM)) {
			continue;
		}
		p_serializer->add_string(info.path);
		p_serializer->add_variant(get(info.path));
	}
	p_serializer->add_string(String());
	return OK;
}

Error IAPI::deserialize_creation_params(Deserializer *p_deserializer, Table<String, Variant> &r_params) {
	return read_pairs(p_deserializer, [&](const String &p_path) {
		Variant &value = r_params[p_path];
		value = Variant();
		return p_deserializer->get_variant(value);
	});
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
	IObjRef held;
	if (p_value.get_type() == Variant::IOBJ) {
		held = p_value.get_IOBJ();
	} else if (p_value.get_type() == Variant::IOBJ_OD) {
		// Loads the object when it is not loaded yet.
		held = p_value.get_IOBJ_OD().get();
	} else {
		return;
	}
	if (held.is_null()) {
		return;
	}
	IAPIRef object = held;
	if (object.is_null()) {
		return;
	}
	if (object->get_ID() != IAPI::OBJ_INVALID_ID) {
		p_list->push_back(object->get_ID());
		return;
	}
	if (IAPI::VisitMark::is_marked(object.ptr(), IAPI::VisitMark::WALK_DEPENDENCIES)) {
		// Its dependencies are being collected further out already.
		ERR_PRINT("Cyclic reference between unstored objects: no dependency added.");
		return;
	}
	object->get_dependency_list(p_list);
}

void IAPI::get_dependency_list(List<int> *p_list) {
	VisitMark mark(this, VisitMark::WALK_DEPENDENCIES);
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
