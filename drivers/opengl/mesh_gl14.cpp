/*
 * Stores a mesh as a numbered row of surface slots, reached either by index or by the paths
 * "surface_count" and "surfaces/N". Both ways work on the same vector and check the index against
 * its present size, so the count has to be set before a slot can be filled by index or path;
 * add_surface() appends a slot instead. The skip_presave flag is only stored here and reported,
 * inverted, through call().
 */
#include "drivers/opengl/mesh_gl14.h"

String Mesh_GL14::get_type() const {
	return "Mesh_GL14";
}

bool Mesh_GL14::is_type(String p_type) const {
	return p_type == "Mesh_GL14" || Mesh::is_type(p_type);
}

String Mesh_GL14::persist_as() const {
	return "Mesh";
}

namespace {
const char *SURFACES_PREFIX = "surfaces/";

bool is_slot_path(const String &p_path) {
	return p_path.find(SURFACES_PREFIX) == 0;
}

// The slot index after the first "/".
int slot_index(const String &p_path) {
	return p_path.right(p_path.find("/")).to_int();
}
} // namespace

// A path that is not known is ignored without a report, and get() answers such a path with an
// empty Variant.
void Mesh_GL14::set(String p_path, const Variant &p_value) {
	if (p_path == "surface_count") {
		set_surface_count(p_value.get_int());
	} else if (is_slot_path(p_path)) {
		int idx = slot_index(p_path);
		ERR_FAIL_INDEX(idx, surfaces.size(), "idx", "surfaces.size()");
		IRef<IObj> obj = p_value.get_IOBJ();
		if (obj.is_null()) {
			// A null object empties the slot but keeps it, so the later surfaces keep their
			// indices.
			surfaces[idx].clear();
		} else {
			// A failed type check reports and leaves the slot.
			surfaces[idx] = obj;
		}
	} else if (p_path == "skip_presave") {
		skip_presave = p_value.get_bool();
	}
}

Variant Mesh_GL14::get(String p_path) const {
	if (p_path == "surface_count") {
		return Variant(surfaces.size());
	}
	if (is_slot_path(p_path)) {
		int idx = slot_index(p_path);
		ERR_FAIL_INDEX_V(idx, surfaces.size(), Variant(), "idx", "surfaces.size()");
		return Variant(IRef<IObj>(surfaces[idx]));
	}
	if (p_path == "skip_presave") {
		return Variant(skip_presave);
	}
	return Variant();
}

void Mesh_GL14::get_property_list(List<PropertyInfo> *p_list) const {
	// The count is listed before the slots, so that values set in this order find their slots
	// already there.
	p_list->push_back(PropertyInfo(Variant::INT, "surface_count", USAGE_DEFAULT));
	for (int i = 0; i < surfaces.size(); i++) {
		p_list->push_back(PropertyInfo(Variant::IOBJ, String(SURFACES_PREFIX) + String::num(i), USAGE_DEFAULT));
	}
	p_list->push_back(PropertyInfo(Variant::BOOL, "skip_presave", USAGE_DEFAULT));
}

IAPI::PropertyHint Mesh_GL14::get_property_hint(String p_path) const {
	if (p_path == "surface_count") {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,1023,1");
	}
	if (p_path.find("surfaces") == 0) {
		return PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Surface");
	}
	return PropertyHint();
}

Variant Mesh_GL14::call(String p_method, const List<Variant> &) {
	if (p_method == "needs_presave") {
		return Variant(!skip_presave);
	}
	return Variant();
}

// A count equal to MAX_SURFACES is still accepted. Growing adds empty slots at the end, and
// shrinking drops the references in the slots cut off.
void Mesh_GL14::set_surface_count(int p_count) {
	ERR_FAIL_COND(p_count > MAX_SURFACES, "p_count>MAX_SURFACES");
	if (surfaces.resize(p_count) != OK) {
		return; // the array reported why and keeps its slots
	}
}

int Mesh_GL14::get_surface_count() const {
	return surfaces.size();
}

void Mesh_GL14::add_surface(IRef<Surface> p_surface) {
	// Another class reports and leaves the new slot empty.
	surfaces.push_back(IRef<Surface_GL14>(p_surface));
}

// Replaces the content of an existing slot and never grows the row.
void Mesh_GL14::set_surface(int p_index, IRef<Surface> p_surface) {
	ERR_FAIL_INDEX(p_index, surfaces.size(), "p_index", "surfaces.size()");
	surfaces[p_index] = p_surface;
}

// Null can mean an empty slot or a bad index; only the bad index is reported.
IRef<Surface> Mesh_GL14::get_surface(int p_index) const {
	ERR_FAIL_INDEX_V(p_index, surfaces.size(), IRef<Surface>(), "p_index", "surfaces.size()");
	return surfaces[p_index];
}

IRef<IAPI> Mesh_GL14::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Mesh_GL14));
}

Mesh_GL14::Mesh_GL14() :
		skip_presave(false) {
}

Mesh_GL14::~Mesh_GL14() {
	surfaces.clear();
}
