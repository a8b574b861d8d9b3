/*
 * Holds one matrix per bone in a single array and offers them both by index and as properties
 * named "bone[N]". create sizes the array and must run before any bone can be read or set. It
 * changes the array and bone_count together, so an index that passes the range check has a matrix
 * behind it. The instance factory takes the count from the creation parameters and calls create
 * itself.
 */
#include "drivers/opengl/skeleton_gl.h"

namespace {

// The bone index of a "bone[N]" path: the digits after the five
// characters "bone[".
int bone_index_of(const String &p_path) {
	return p_path.right(4).to_int();
}

} // namespace

String Skeleton_GL::get_type() const {
	return "Skeleton_GL";
}

bool Skeleton_GL::is_type(String p_type) const {
	return p_type == "Skeleton_GL" || Skeleton::is_type(p_type);
}

String Skeleton_GL::persist_as() const {
	return "Skeleton";
}

void Skeleton_GL::set(String p_path, const Variant &p_value) {
	// The bone count changes only through create.
	if (p_path.find("bone[") == 0) {
		// The range check sits in set_bone_matrix: an index outside it is reported and changes
		// nothing.
		set_bone_matrix(bone_index_of(p_path), p_value.get_matrix4());
	}
}

Variant Skeleton_GL::get(String p_path) const {
	if (p_path == "bone_count") {
		return Variant(bone_count);
	}
	if (p_path.find("bone[") == 0) {
		int idx = bone_index_of(p_path);
		ERR_FAIL_INDEX_V(idx, bone_count, Variant(), "idx", "bone_count");
		return Variant(bone_matrices[idx]);
	}
	return Variant();
}

void Skeleton_GL::get_property_list(List<PropertyInfo> *p_list) const {
	// The count is listed as a creation parameter, since it has to be known before a bone can be
	// set. Two bones give bone_count, bone[0] and bone[1].
	p_list->push_back(PropertyInfo(Variant::INT, "bone_count", USAGE_CREATION_PARAM));
	for (int i = 0; i < bone_count; i++) {
		p_list->push_back(PropertyInfo(Variant::MATRIX4, String("bone[") + String::num(i) + String("]"), USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING));
	}
}

void Skeleton_GL::set_bone_matrix(int p_bone_idx, const Matrix4 &p_matrix) {
	ERR_FAIL_INDEX(p_bone_idx, bone_count, "p_bone_idx", "bone_count");
	bone_matrices[p_bone_idx] = p_matrix;
}

Matrix4 Skeleton_GL::get_bone_matrix(int p_bone_idx) const {
	ERR_FAIL_INDEX_V(p_bone_idx, bone_count, Matrix4(), "p_bone_idx", "bone_count");
	return bone_matrices[p_bone_idx];
}

int Skeleton_GL::get_bone_count() const {
	return bone_count;
}

void Skeleton_GL::create(int p_bone_count) {
	// Checked before the old matrices are freed, so a refused count keeps the existing bones.
	ERR_FAIL_COND(p_bone_count <= 0 || p_bone_count > MAX_BONES, "p_bone_count<=0 || p_bone_count >0xFFF");
	if (bone_matrices) {
		memdelete_arr(bone_matrices);
		bone_matrices = nullptr;
	}
	// Stays zero until the new array exists, so a failed allocation cannot leave a count without
	// matrices.
	bone_count = 0;
	// Each element is constructed as the identity; a refused allocation
	// has been reported and leaves no bones.
	bone_matrices = memnew_arr(Matrix4, p_bone_count);
	if (bone_matrices) {
		bone_count = p_bone_count;
	}
}

IRef<IAPI> Skeleton_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("bone_count"), IRef<IAPI>(), "!p_params.has(\"bone_count\")", "IRef<IAPI>()");
	const Variant &count = p_params.get("bone_count");
	ERR_FAIL_COND_V(count.get_type() != Variant::INT, IRef<IAPI>(), "p_params[\"bone_count\"].get_type()!=Variant::INT", "IRef<IAPI>()");
	Skeleton_GL *skeleton = memnew(Skeleton_GL);
	// If create refuses the count, the skeleton is still returned, with no bones.
	IRef<IAPI> ref(skeleton);
	// The loader then sets the "bone[" properties.
	skeleton->create(count.get_int());
	return ref;
}

Skeleton_GL::Skeleton_GL() :
		bone_matrices(nullptr), bone_count(0) {
}

Skeleton_GL::~Skeleton_GL() {
	if (bone_matrices) {
		memdelete_arr(bone_matrices);
	}
}
