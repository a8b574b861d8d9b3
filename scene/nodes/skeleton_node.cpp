/*
 * Keeps an array of bones, each with a rest and a pose matrix, and turns them into the matrices
 * that a renderer skeleton and bound child nodes use. Setters mostly just store a value and mark
 * the node dirty; the process callback later works out all bones in index order, uploads them and
 * moves the bound children. Bones must therefore be counted first, then filled in, with parents at
 * lower indices than their children. The same data is exposed as "bones[i]/..." properties for
 * storing, and an optional debug object draws the bones as lines.
 */
#include "scene/nodes/skeleton_node.h"

#include "render/spatial_indexer.h"

namespace {

// Null when there is no renderer, so each caller has to test the result.
SpatialIndexer *current_indexer() {
	Renderer *r = Renderer::get_singleton();
	return r ? r->get_spatial_indexer() : nullptr;
}

const Color BONE_COLOR(255, 100, 255, 255);
const float CROSS_HALF = 0.02f;

} // namespace

SkeletonNode::SkeletonNode() :
		dirty(true),
		display(false),
		visual_debug(nullptr) {
	// These connections are what bring property access, scene events and frame callbacks to this
	// class. Since dirty starts as true, the first callback does a full pass.
	set_signal.connect(this, &SkeletonNode::_iapi_set);
	get_signal.connect(this, &SkeletonNode::_iapi_get);
	get_property_list_signal.connect(this, &SkeletonNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &SkeletonNode::_iapi_get_property_hint);
	event_signal.connect(this, &SkeletonNode::event);
	process_signal.connect(this, &SkeletonNode::process_callback);
	// Every mode, after the normal frame callbacks in which animation
	// players write the poses.
	set_process_flags(MODE_FLAG_ALL | CALLBACK_FLAG_POST);
}

SkeletonNode::~SkeletonNode() {
	debug_material = IRef<Material>();
	skeleton = IRef<Skeleton>();
	// The debug object's draw callback points at this node, so it has to leave the indexer before
	// the node is gone.
	if (visual_debug) {
		SpatialIndexer *indexer = current_indexer();
		if (indexer) {
			indexer->remove_spatial_object(visual_debug);
		}
		visual_debug = nullptr;
	}
	bound_childs.clear();
	bones.clear();
}

IRef<IAPI> SkeletonNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(SkeletonNode));
}

String SkeletonNode::get_type() const {
	return "SkeletonNode";
}

bool SkeletonNode::is_type(String p_type) const {
	return p_type == "SkeletonNode" || Node::is_type(p_type);
}

// The bone count is one number in the stream, and every bone it makes is
// listed, stored and copied property by property from then on: the node
// writes five entries for each bone, so a stream the node wrote gives every
// bone entries of its own. One whose count outruns its entries is refused
// whole: a few bytes would otherwise buy thousands of bones that cost their
// listing every time the node is stored.
Error SkeletonNode::deserialize(Deserializer *p_deserializer) {
	Error err;
	int64_t entries;
	{
		// Counts the bone entries that _iapi_set notes while the base class reads the stream, so
		// the total is taken while this object is still in scope.
		StreamEntries::Reading reading(stream_entries);
		err = Node::deserialize(p_deserializer);
		entries = reading.entries();
	}
	if (err != OK) {
		return err;
	}
	// Example: a stream that asks for 4 bones but sets only 3 bone entries is refused, while one
	// written by this node brings 20 entries for them. A count of 0 passes with no entries.
	ERR_FAIL_COND_V(bones.size() > entries, ERR_INVALID_DATA, "bones.size()>stream_entries", "ERR_INVALID_DATA");
	return OK;
}

Variant SkeletonNode::call(String p_method, const List<Variant> &) {
	if (p_method == "reset_pose") {
		reset_pose();
	}
	return Variant();
}

void SkeletonNode::get_method_list(List<IAPI::MethodInfo> *p_list) const {
	p_list->push_back(IAPI::MethodInfo("reset_pose"));
}

/* Bones */

void SkeletonNode::set_bone_count(unsigned int p_count) {
	ERR_FAIL_COND((int)p_count > MAX_BONES, "p_count>MAX_BONES");
	// A count that is negative as an int is refused by the array, which
	// reports it; the resource is replaced all the same. A growth without
	// memory (reported) leaves the node as it was.
	Error err = bones.resize((int)p_count);
	ERR_FAIL_COND(err != OK && (int)p_count > bones.size(), "err != OK && (int)p_count > bones.size()");
	Renderer *r = Renderer::get_singleton();
	// The renderer skeleton is replaced, not resized, so a handle taken earlier no longer belongs
	// to this node. Without a renderer it stays null until update_skeleton can make one.
	skeleton = r ? r->create_skeleton() : IRef<Skeleton>();
	if (p_count != 0) {
		Skeleton *s = skeleton.ptr();
		if (s) {
			s->create(bones.size());
		}
	}
}

// Returns the inverse of the bone's rest matrix in skeleton space. Only inverses are kept, so the
// parent's is inverted back first: a parent resting at x = 2 and a bone 3 further along x give 5,
// and the result moves by -5. The parent's stored inverse must already be up to date.
Matrix4 SkeletonNode::_rest_global_inverse(int p_parent, const Matrix4 &p_rest) {
	if (p_parent < 0) {
		return p_rest.inverse();
	}
	return (bones[p_parent].rest_global_inverse.inverse() * p_rest).inverse();
}

// Fills a slot that set_bone_count has already made; it does not grow the array. The whole slot is
// replaced, so an earlier pose or enabled state is lost. Returns the index, or -1 when the name is
// taken or an index is out of range.
int SkeletonNode::add_bone(int p_bone, String p_name, Matrix4 p_rest, int p_parent) {
	ERR_FAIL_COND_V(get_bone_id(p_name) != -1, -1, "get_bone_id(p_name) != -1", "-1");
	ERR_FAIL_COND_V(bones.size() == 0 && p_parent != -1, -1, "bones.size() == 0 && p_parent != -1", "-1");
	if (p_parent != -1) {
		ERR_FAIL_INDEX_V(p_parent, bones.size(), -1, "p_parent", "bones.size()");
	}
	if (p_bone < 0 || p_bone >= bones.size()) {
		// The array reports the bad index; nothing is written.
		(void)bones[p_bone];
		return -1;
	}
	Bone b;
	b.name = p_name;
	b.parent = p_parent;
	b.rest = p_rest;
	b.rest_global_inverse = _rest_global_inverse(p_parent, p_rest);
	bones[p_bone] = b;
	dirty = true;
	return p_bone;
}

// A linear search that returns the first match, so if renaming has left two bones with one name,
// the lower index wins.
int SkeletonNode::get_bone_id(String p_name) const {
	for (int i = 0; i < bones.size(); i++) {
		if (bones[i].name == p_name) {
			return i;
		}
	}
	return -1;
}

String SkeletonNode::get_bone_name(int p_bone) const {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), String(), "p_bone", "bones.size()");
	return bones[p_bone].name;
}

void SkeletonNode::set_bone_name(int p_bone, String p_name) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	bones[p_bone].name = p_name;
}

int SkeletonNode::get_bone_parent(int p_bone) const {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), -1, "p_bone", "bones.size()");
	return bones[p_bone].parent;
}

void SkeletonNode::set_bone_parent(int p_bone, int p_parent) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	if (p_parent != -1) {
		ERR_FAIL_INDEX(p_parent, bones.size(), "p_parent", "bones.size()");
	}
	// A parent must come before its child because process() fills the array in a single pass. Bone
	// 3 may have parent 0, 1, 2 or -1 for none; itself or bone 4 is refused, which also rules out
	// circles.
	ERR_FAIL_COND(p_parent >= p_bone, "p_parent >= p_bone");
	Bone &b = bones[p_bone];
	b.parent = p_parent;
	b.rest_global_inverse = _rest_global_inverse(p_parent, b.rest);
	dirty = true;
}

void SkeletonNode::set_bone_rest(int p_bone, const Matrix4 &p_rest) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	bones[p_bone].rest = p_rest;
	dirty = true;
}

Matrix4 SkeletonNode::get_bone_rest(int p_bone) const {
	if (p_bone < 0 || p_bone >= bones.size()) {
		(void)bones[p_bone];
		return Matrix4();
	}
	return bones[p_bone].rest;
}

void SkeletonNode::set_bone_pose(int p_bone, const Matrix4 &p_pose) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	bones[p_bone].pose = p_pose;
	dirty = true;
}

Matrix4 SkeletonNode::get_bone_pose(int p_bone) const {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), Matrix4(), "p_bone", "bones.size()");
	return bones[p_bone].pose;
}

void SkeletonNode::reset_pose() {
	for (int i = 0; i < bones.size(); i++) {
		bones[i].pose = Matrix4();
	}
	if (bones.size() > 0) {
		dirty = true;
	}
}

void SkeletonNode::set_bone_enabled(int p_bone, bool p_enabled) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	bones[p_bone].enabled = p_enabled;
}

bool SkeletonNode::is_bone_enabled(int p_bone) const {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), false, "p_bone", "bones.size()");
	return bones[p_bone].enabled;
}

// Writes the computed matrix directly. It lasts only until process(true) next runs on a dirty node
// and works it out again from rest and pose; process(false) uses it as it stands.
void SkeletonNode::set_bone_skel_global(int p_bone, const Matrix4 &p_matrix) {
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	bones[p_bone].skel_global = p_matrix;
}

Matrix4 SkeletonNode::get_bone_skel_global(int p_bone) const {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), Matrix4(), "p_bone", "bones.size()");
	return bones[p_bone].skel_global;
}

Matrix4 SkeletonNode::get_bone_rest_global_inverse(int p_bone) const {
	if (p_bone < 0 || p_bone >= bones.size()) {
		(void)bones[p_bone];
		return Matrix4();
	}
	return bones[p_bone].rest_global_inverse;
}

// Built from the last computed skel_global, so a pose set since then does not show until process()
// has run.
Matrix4 SkeletonNode::get_bone_final(int p_bone) {
	ERR_FAIL_INDEX_V(p_bone, bones.size(), Matrix4(), "p_bone", "bones.size()");
	return get_global_matrix() * bones[p_bone].skel_global;
}

Matrix4 SkeletonNode::get_skeleton_bone_matrix(int p_bone) const {
	if (skeleton.is_null()) {
		return Matrix4();
	}
	return skeleton->get_bone_matrix(p_bone);
}

/* Processing */

void SkeletonNode::update_skeleton() {
	// Covers a renderer that did not exist when the bone count was set. The skeleton is created
	// anew only when its size differs from the bone array, and an empty array leaves it alone.
	if (skeleton.is_null()) {
		Renderer *r = Renderer::get_singleton();
		if (r) {
			skeleton = r->create_skeleton();
		}
	}
	Skeleton *s = skeleton.ptr();
	if (!s) {
		return;
	}
	if (s->get_bone_count() != bones.size() && bones.size() != 0) {
		s->create(bones.size());
	}
}

// With p_update the skeleton-space matrices are worked out again from rest and pose; without it
// the stored ones are only passed on. Nothing happens unless something has marked the node dirty,
// and that covers the bound children as well.
void SkeletonNode::process(bool p_update) {
	if (!dirty) {
		return;
	}
	update_skeleton();
	Skeleton *s = skeleton.is_null() ? nullptr : skeleton.ptr();
	int n = bones.size();
	for (int i = 0; i < n; i++) {
		Bone &b = bones[i];
		if (p_update) {
			// A disabled bone ignores its pose but still follows its parent through its rest
			// matrix.
			Matrix4 local = b.enabled ? b.rest * b.pose : b.rest;
			int p = b.parent;
			if (p < 0) {
				b.skel_global = local;
			} else if (p < n) {
				// The parent's matrix must already be from this pass, which holds because the
				// parent has the lower index.
				b.skel_global = bones[p].skel_global * local;
			} else {
				// A parent dropped by a smaller bone count: the array
				// reports it, and the bone is taken as a root.
				(void)bones[p];
				b.skel_global = local;
			}
		}
		if (s) {
			// The inverse rest takes a vertex from its rest place into the bone's space, and
			// skel_global takes it to the posed place. A bone resting at x = 5 and now at x = 7
			// thus moves its vertices by 2, and one still at rest moves them by nothing.
			s->set_bone_matrix(i, b.skel_global * b.rest_global_inverse);
		}
	}
	// Entries whose bone is gone are skipped; those whose child is gone are
	// reported once and dropped, since nothing else unbinds them. Either
	// way the entries after them still follow their bones.
	for (int i = 0; i < bound_childs.size(); i++) {
		BoundChild &entry = bound_childs[i];
		if (entry.bone < 0 || entry.bone >= n) {
			ERR_PRINT("Index bone out of size (bone_count).");
			continue;
		}
		IRef<Node> child(entry.child);
		if (child.is_null()) {
			ERR_REPORT_COND("bound_childs[i].child.is_null()");
			bound_childs.remove(i);
			// The next entry has moved into slot i, so the index steps back to keep it from being
			// passed over: after removing entry 1 of 3, the former entry 2 is looked at next.
			i--;
			continue;
		}
		child->set_pose_matrix(bones[entry.bone].skel_global);
	}
	dirty = false;
}

void SkeletonNode::process_callback(unsigned int, float) {
	process(true);
}

// The child must already be below this node, which is checked by name. A second binding of the
// same child does not replace the first: both are applied in order, so the later one decides.
// Marking the node dirty lets the child take its place at the next pass.
void SkeletonNode::bind_child_to_bone(IRef<Node> p_child, int p_bone) {
	Node *child = p_child.ptr();
	if (!child) {
		return;
	}
	ERR_FAIL_COND(!has_child(child->get_name()), "!has_child(p_child->get_name())");
	ERR_FAIL_INDEX(p_bone, bones.size(), "p_bone", "bones.size()");
	BoundChild entry;
	entry.child = p_child;
	entry.bone = p_bone;
	bound_childs.push_back(entry);
	dirty = true;
}

void SkeletonNode::bind_child_to_bone(String p_child, String p_bone) {
	IRef<Node> node = get_child(p_child);
	ERR_FAIL_COND(node.is_null(), "!node");
	int bone = get_bone_id(p_bone);
	ERR_FAIL_COND(bone == -1, "bone == -1");
	bind_child_to_bone(node, bone);
}

/* Debug display */

Rect3 SkeletonNode::_debug_box() {
	Rect3 box(Vector3(-1, -1, -1), Vector3(2, 2, 2));
	get_global_matrix().transform_aabb(box);
	return box;
}

// The wish is stored before anything is created, so the property reads back as set even if no
// debug object could be made. Switching on twice keeps the existing object.
void SkeletonNode::_set_display(bool p_display) {
	display = p_display;
	SpatialIndexer *indexer = current_indexer();
	if (visual_debug) {
		if (!p_display) {
			if (indexer) {
				indexer->remove_spatial_object(visual_debug);
			}
			visual_debug = nullptr;
		}
		return;
	}
	if (!p_display) {
		return;
	}
	visual_debug = indexer ? indexer->create_spatial_object() : nullptr;
	ERR_FAIL_COND(!visual_debug, "!visual_debug");
	// The callback holds a plain pointer to this node, which is why the destructor has to remove
	// the object.
	visual_debug->set_draw_callback(Method1<const SpatialRenderData &>(this, &SkeletonNode::draw));
	visual_debug->set_owner(IRef<IAPI>(WeakRef<IAPI>(this)));
	visual_debug->set_AABB(_debug_box());
}

// The debug object's box is in world space, so it is set again whenever the node enters a scene or
// moves, and reset to a default box when it leaves.
void SkeletonNode::event(Node::EventType p_event) {
	if (!visual_debug) {
		return;
	}
	if (p_event == EVENT_ENTER_SCENE || p_event == EVENT_MATRIX_CHANGED) {
		visual_debug->set_AABB(_debug_box());
	} else if (p_event == EVENT_EXIT_SCENE) {
		visual_debug->set_AABB(Rect3());
	}
}

void SkeletonNode::draw(const SpatialRenderData &) {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	// Made on the first draw and kept. Depth test and depth writing are both off, so the bones
	// show through the mesh around them.
	if (debug_material.is_null()) {
		debug_material = r->create_material();
		if (!debug_material.is_null()) {
			debug_material->set("flags/visible", Variant(true));
			debug_material->set("flags/double_sided", Variant(true));
			debug_material->set("flags/invert_normals", Variant(false));
			debug_material->set("flags/shaded", Variant(false));
			debug_material->set("flags/draw_z", Variant(false));
			debug_material->set("flags/test_z", Variant(false));
			debug_material->set("flags/wireframe", Variant(false));
			debug_material->set("layer", Variant(1));
			debug_material->set("vars/transparency", Variant(0.0f));
			debug_material->set("vars/shininess", Variant(0.0f));
			debug_material->set("vars/line_thickness", Variant(1.0f));
		}
	}
	// The points below are in skeleton space, and this matrix carries them into the world.
	r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
	r->render_primitive_set_material(debug_material);
	Color colors[2] = { BONE_COLOR, BONE_COLOR };
	int n = bones.size();
	for (int i = 0; i < n; i++) {
		const Bone &b = bones[i];
		Vector3 a = b.skel_global.get_translation();
		// A bone without a parent gets a line of no length, so only its cross shows.
		Vector3 to = a;
		if (b.parent >= 0) {
			if (b.parent < n) {
				to = bones[b.parent].skel_global.get_translation();
			} else {
				(void)bones[b.parent];
			}
		}
		// One line to the parent and three short ones forming a cross at the joint. For a joint at
		// x = 1 the first arm runs from 1.02 to 0.98.
		Vector3 lines[4][2] = {
			{ a, to },
			{ Vector3(a.x + CROSS_HALF, a.y, a.z), Vector3(a.x - CROSS_HALF, a.y, a.z) },
			{ Vector3(a.x, a.y + CROSS_HALF, a.z), Vector3(a.x, a.y - CROSS_HALF, a.z) },
			{ Vector3(a.x, a.y, a.z + CROSS_HALF), Vector3(a.x, a.y, a.z - CROSS_HALF) },
		};
		for (int k = 0; k < 4; k++) {
			r->render_primitive(2, lines[k], nullptr, nullptr, colors, nullptr);
		}
	}
}

/* Reflection */

bool SkeletonNode::_parse_bone_path(const String &p_path, int &r_bone, String &r_var) const {
	int closepos = p_path.find("]");
	if (closepos == -1) {
		ERR_REPORT_COND("closepos==-1");
		return false;
	}
	int sep = p_path.find("/");
	if (sep == -1) {
		ERR_REPORT_COND("sep==-1");
		return false;
	}
	r_var = p_path.substr(sep + 1, p_path.length() - sep - 1);
	if (r_var.empty()) {
		ERR_REPORT_COND("var.empty()");
		return false;
	}
	int open = p_path.find("[");
	r_bone = p_path.substr(open + 1, closepos - open - 1).to_int();
	ERR_FAIL_INDEX_V(r_bone, get_bone_count(), false, "bone", "get_bone_count()");
	return true;
}

// Bone paths are checked against the current count, so "bone_count" has to be set before any of
// them.
void SkeletonNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path == "bone_count") {
		set_bone_count((unsigned int)p_value.get_int());
		return;
	}
	if (p_path == "display") {
		_set_display(p_value.get_bool());
		return;
	}
	if (p_path.find("bones[") != 0) {
		return;
	}
	int bone;
	String var;
	if (!_parse_bone_path(p_path, bone, var)) {
		return;
	}
	if (var == "name") {
		set_bone_name(bone, p_value.get_string());
	} else if (var == "rest") {
		bones[bone].rest = p_value.get_matrix4();
		dirty = true;
	} else if (var == "pose") {
		bones[bone].pose = p_value.get_matrix4();
		dirty = true;
	} else if (var == "parent_idx") {
		set_bone_parent(bone, p_value.get_int());
	} else if (var == "on") {
		bones[bone].enabled = p_value.get_bool();
	} else {
		return;
	}
	// One of the bone's written entries.
	stream_entries.note();
}

void SkeletonNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "bone_count") {
		r_value = Variant(get_bone_count());
		return;
	}
	if (p_path == "display") {
		r_value = Variant(display);
		return;
	}
	// A path that is not a bone's is left unanswered without a report, since it may belong to
	// another handler of the same signal.
	if (p_path.find("bones[") != 0) {
		return;
	}
	int bone;
	String var;
	if (!_parse_bone_path(p_path, bone, var)) {
		return;
	}
	const Bone &b = bones[bone];
	if (var == "name") {
		r_value = Variant(b.name);
	} else if (var == "rest") {
		r_value = Variant(b.rest);
	} else if (var == "pose") {
		r_value = Variant(b.pose);
	} else if (var == "parent_idx") {
		r_value = Variant(b.parent);
	} else if (var == "on") {
		r_value = Variant(b.enabled);
	}
}

// The order matters when values are applied as listed: the count makes the slots, and "rest" comes
// before "parent_idx" because setting the parent works out the inverse rest from it. Lower bones
// come first, so a parent's inverse is ready for its children. Adding or removing an entry here
// changes the five per bone that deserialize relies on.
void SkeletonNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "bone_count", IAPI::USAGE_DEFAULT));
	for (int i = 0; i < bones.size(); i++) {
		String prefix = String("bones[") + String::num(i);
		p_list->push_back(IAPI::PropertyInfo(Variant::STRING, prefix + "]/name", IAPI::USAGE_DEFAULT));
		p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, prefix + "]/pose", IAPI::USAGE_DEFAULT));
		p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, prefix + "]/rest", IAPI::USAGE_DEFAULT));
		p_list->push_back(IAPI::PropertyInfo(Variant::INT, prefix + "]/parent_idx", IAPI::USAGE_DEFAULT));
		p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, prefix + "]/on", IAPI::USAGE_DEFAULT));
	}
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "display", IAPI::USAGE_DEFAULT));
}

void SkeletonNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	// Matches the "parent_idx" of any bone; the lower end, -1, stands for no parent.
	if (p_path.find("parent_idx") >= 0) {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "-1,256", Variant(), "");
	}
}
