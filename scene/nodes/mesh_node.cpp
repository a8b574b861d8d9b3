/*
 * Draws a mesh at one of four detail levels, optionally skinned, posed by a bone or turned to the
 * camera, and offers mesh tool calls. draw settles the world matrix first, then measures the
 * distance to the camera, then picks the level. Skeletons and bones are looked up among
 * SkeletonNode ancestors, and the skeleton node found is cached as a weak reference. The tool
 * calls work on level 0 alone; those that edit change the Mesh resource itself, so other nodes
 * using the same mesh see the change.
 */
#include "scene/nodes/mesh_node.h"

#include "collision/convex_polygon_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "os/memory.h"
#include "render/material.h"
#include "render/renderer.h"
#include "render/surface_tool.h"
#include "scene/nodes/skeleton_node.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_persist.h"
#include "types/math/geometry_tools.h"

namespace {

const char *const LOD_PROPERTY[MeshNode::MAX_LOD_LEVEL] = { "mesh", "mesh_lod_1", "mesh_lod_2", "mesh_lod_3" };

// These names are what _iapi_get_method_list publishes; each needs its branch in _iapi_call, since
// a name without one is ignored there.
const char *const TOOL_CALLS[] = { "make_collision_nodes", "apply_global_matrix", "force_make_trimesh_node", "flip_faces",
	"merge_surfaces", "add_new_surface", "copy_last_surface" };

int lod_property_index(const String &p_path) {
	for (int i = 0; i < MeshNode::MAX_LOD_LEVEL; i++) {
		if (p_path == LOD_PROPERTY[i]) {
			return i;
		}
	}
	return -1;
}

// Copies of the arrays that the surface tool reads, for one surface.
struct SurfaceArrays {
	Variant vertices;
	Variant normals;
	Variant colors;
	Variant uvs;
	Variant indices;
};

} // namespace

// p_mesh must not be null. The points are rewritten in the mesh's own surfaces, so the change is
// lasting and a second call transforms them again.
void apply_matrix_to_mesh(IRef<Mesh> p_mesh, Matrix4 p_matrix) {
	const int count = p_mesh->get_walked_surface_count();
	for (int s = 0; s < count; s++) {
		IRef<Surface> surface = p_mesh->get_surface(s);
		if (surface.is_null()) {
			continue;
		}
		Variant vertices = surface->get_array(Surface::ARRAY_VERTEX);
		const int points = vertices.size() / 3;
		// Three reals make a point: point 2 is at 6, 7 and 8. A leftover of one or two reals is
		// not touched.
		for (int i = 0; i < points; i++) {
			Vector3 p((float)vertices.array_get_real(i * 3), (float)vertices.array_get_real(i * 3 + 1), (float)vertices.array_get_real(i * 3 + 2));
			p_matrix.transform(p);
			vertices.array_set_real(i * 3, p.x);
			vertices.array_set_real(i * 3 + 1, p.y);
			vertices.array_set_real(i * 3 + 2, p.z);
		}
		surface->set_array(Surface::ARRAY_VERTEX, vertices);
		if (!(surface->get_format() & Surface::FORMAT_ARRAY_NORMAL)) {
			continue;
		}
		Variant normals = surface->get_array(Surface::ARRAY_NORMAL);
		const int count_n = normals.size() / 3;
		for (int i = 0; i < count_n; i++) {
			Vector3 n((float)normals.array_get_real(i * 3), (float)normals.array_get_real(i * 3 + 1), (float)normals.array_get_real(i * 3 + 2));
			// A normal is a direction, so the translation must not reach it. Scale would also
			// change its length: with a scale of 2, (0, 0, 1) becomes (0, 0, 2) and is brought
			// back to unit length.
			p_matrix.transform_no_translation(n);
			n.normalize();
			normals.array_set_real(i * 3, n.x);
			normals.array_set_real(i * 3 + 1, n.y);
			normals.array_set_real(i * 3 + 2, n.z);
		}
		surface->set_array(Surface::ARRAY_NORMAL, normals);
	}
}

String MeshNode::get_type() const {
	return "MeshNode";
}

bool MeshNode::is_type(String p_type) const {
	return p_type == "MeshNode" || VisualNode::is_type(p_type);
}

int MeshNode::lod_level_for_distance(float p_distance) {
	// Written as a negation so that NaN, for which the comparison is false, takes this way out
	// together with negative values.
	if (!(p_distance >= 0)) {
		return 0;
	}
	// Taken before the cast below, because converting a float beyond the range of int is
	// undefined. 81.5 is still level 2, 82 is level 3.
	if (p_distance >= 82.0f) {
		return 3;
	}
	// Whole units: 9.9 is still level 0, 10 is level 1.
	const int n = (int)p_distance;
	if (n <= 9) {
		return 0;
	}
	if (n <= 36) {
		return 1;
	}
	if (n <= 81) {
		return 2;
	}
	return 3;
}

void MeshNode::draw(const SpatialRenderData &) {
	// Called ahead of the other steps, so a handler's changes to this node count in the same draw.
	about_to_draw_signal.call();
	Renderer *renderer = Renderer::get_singleton();
	if (!renderer) {
		return;
	}
	const Matrix4 global = get_global_matrix();
	renderer->render_set_matrix(Renderer::MATRIX_WORLD, use_post_matrix ? global * post_matrix : global);

	IRef<Skeleton> skin = skeleton;
	if (use_skeleton_node) {
		// The strong local reference keeps the skeleton node alive through this block. An empty
		// cache, or one whose node is gone, makes the ancestors be searched again.
		IRef<SkeletonNode> owner_skeleton = skeleton_node;
		if (owner_skeleton.is_null()) {
			fetch_skeleton();
			owner_skeleton = skeleton_node;
		}
		if (!owner_skeleton.is_null()) {
			// Even while the skeleton node has not made its resource yet.
			skin = owner_skeleton->get_skeleton();
		}
	}

	const String bone = get_bone_name();
	if (bone != "") {
		// An ancestor skeleton without this bone does not end the search, so the bone may belong
		// to a skeleton further up. The nearest one that has it wins.
		for (IRef<Node> ancestor = get_parent(); !ancestor.is_null(); ancestor = ancestor->get_parent()) {
			if (!ancestor->is_type("SkeletonNode")) {
				continue;
			}
			IRef<SkeletonNode> skeleton_owner = ancestor;
			if (skeleton_owner.is_null()) {
				continue;
			}
			const int bone_id = skeleton_owner->get_bone_id(bone);
			if (bone_id == -1) {
				continue;
			}
			set_pose_matrix(get_parent_in_place() ? skeleton_owner->get_skeleton_bone_matrix(bone_id) : skeleton_owner->get_bone_skel_global(bone_id));
			// The pose feeds into the global matrix, so the world matrix sent earlier is out of
			// date and is sent again.
			renderer->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
			break;
		}
	}

	const Matrix4 camera = renderer->render_get_matrix(Renderer::MATRIX_CAMERA);
	// Read after the bone search, since a new pose may have moved the node.
	const Matrix4 world = get_global_matrix();
	const float distance = world.get_translation().distance_to(camera.get_translation());

	if (get_billboard()) {
		// The camera's axes replace the node's rotation, so the mesh turns with the view. Elements
		// 0-2, 4-6 and 8-10 are the three axes, and each is multiplied by the node's own scale,
		// which would otherwise be lost with its rotation.
		Matrix4 turned = camera;
		const Vector3 scale = world.get_scale();
		for (int i = 0; i < 3; i++) {
			turned.elements[i] *= scale.x;
			turned.elements[4 + i] *= scale.y;
			turned.elements[8 + i] *= scale.z;
		}
		turned.set_translation(world.get_translation());
		renderer->render_set_matrix(Renderer::MATRIX_WORLD, turned * post_matrix);
	}

	int level = lod_level_for_distance(distance);
	// An empty level falls back to the next finer one: at distance 50 level 2 is wanted, and with
	// only levels 0 and 1 set, level 1 is drawn. The search does not go toward coarser levels, so
	// with level 3 alone nothing is drawn at 50.
	while (level >= 0 && mesh[level].is_null()) {
		level--;
	}
	if (level < 0) {
		return;
	}
	IRef<IAPI> extra = get_extra_material();
	IRef<Material> material = extra.is_null() ? IRef<Material>() : IRef<Material>(extra);
	renderer->render_mesh(mesh[level], skin, material);
}

DVector<Face3> MeshNode::get_visible_geometry() const {
	if (mesh[0].is_null()) {
		return DVector<Face3>();
	}
	return mesh[0]->get_faces();
}

// The box follows level 0 alone and is not tracked by itself: a change to mesh[0], to its vertices
// or to huge_AABB has to be followed by this call. huge_AABB overrides the mesh's own box.
void MeshNode::update_node_AABB() {
	if (huge_AABB) {
		set_AABB(Rect3(Vector3(-50, -50, -50), Vector3(100, 100, 100)));
	} else if (!mesh[0].is_null()) {
		set_AABB(mesh[0]->get_AABB());
	} else {
		set_AABB(Rect3());
	}
}

String MeshNode::get_bone_name() const {
	return bone_name;
}

bool MeshNode::get_parent_in_place() const {
	return parent_in_place;
}

bool MeshNode::get_billboard() const {
	return billboard;
}

bool MeshNode::get_huge_AABB() const {
	return huge_AABB;
}

void MeshNode::set_mesh(IRef<Mesh> p_mesh, int p_lod_level) {
	ERR_FAIL_INDEX(p_lod_level, MAX_LOD_LEVEL, "lod_level", "MAX_LOD_LEVEL");
	mesh[p_lod_level] = p_mesh;
	if (p_lod_level == 0) {
		update_node_AABB();
	}
}

IRef<Mesh> MeshNode::get_mesh(int p_lod_level) const {
	ERR_FAIL_INDEX_V(p_lod_level, MAX_LOD_LEVEL, IRef<Mesh>(), "lod_level", "MAX_LOD_LEVEL");
	return mesh[p_lod_level];
}

void MeshNode::set_skeleton(IRef<Skeleton> p_skeleton) {
	skeleton = p_skeleton;
}

IRef<Skeleton> MeshNode::get_skeleton() const {
	return skeleton;
}

void MeshNode::set_use_skeleton_node(bool p_use) {
	use_skeleton_node = p_use;
	// Dropping the cached node makes the next draw or scene entry look for it anew.
	skeleton_node = WeakRef<SkeletonNode>();
}

void MeshNode::fetch_skeleton() {
	// Stops at the nearest SkeletonNode. With none among the ancestors, skeleton_node keeps the
	// value it had.
	for (IRef<Node> ancestor = get_parent(); !ancestor.is_null(); ancestor = ancestor->get_parent()) {
		if (ancestor->is_type("SkeletonNode")) {
			IRef<SkeletonNode> found = ancestor;
			skeleton_node = found;
			return;
		}
	}
}

void MeshNode::set_post_matrix(const Matrix4 &p_matrix) {
	post_matrix = p_matrix;
	// The flag is not cleared by an identity matrix; draw then multiplies by the identity, which
	// gives the same result.
	if (!p_matrix.is_identity()) {
		use_post_matrix = true;
	}
}

void MeshNode::set_billboard(bool p_billboard) {
	billboard = p_billboard;
}

void MeshNode::set_parent_in_place(bool p_in_place) {
	parent_in_place = p_in_place;
}

void MeshNode::set_bone_name(String p_name) {
	bone_name = p_name;
}

void MeshNode::set_huge_AABB(bool p_huge) {
	huge_AABB = p_huge;
	update_node_AABB();
}

void MeshNode::event(Node::EventType p_event) {
	if (p_event != EVENT_ENTER_SCENE) {
		return;
	}
	if (use_skeleton_node) {
		fetch_skeleton();
	}
	update_node_AABB();
}

// --- Reflection ---

void MeshNode::_iapi_set(const String &p_path, const Variant &p_value) {
	const int slot = lod_property_index(p_path);
	if (slot >= 0) {
		// Another type reports and stores null.
		set_mesh(IRef<Mesh>(p_value.get_IOBJ()), slot);
	} else if (p_path == "skeleton") {
		set_skeleton(IRef<Skeleton>(p_value.get_IOBJ()));
	} else if (p_path == "use_skeleton_node") {
		set_use_skeleton_node(p_value.get_bool());
	} else if (p_path == "bone_name") {
		set_bone_name(p_value.get_string());
	} else if (p_path == "parent_in_place") {
		set_parent_in_place(p_value.get_bool());
	} else if (p_path == "billboard") {
		set_billboard(p_value.get_bool());
	}
}

void MeshNode::_iapi_get(const String &p_path, Variant &r_value) {
	const int slot = lod_property_index(p_path);
	if (slot >= 0) {
		r_value = Variant(get_mesh(slot));
	} else if (p_path == "skeleton") {
		r_value = Variant(get_skeleton());
	} else if (p_path == "use_skeleton_node") {
		r_value = Variant(use_skeleton_node);
	} else if (p_path == "bone_name") {
		r_value = Variant(get_bone_name());
	} else if (p_path == "parent_in_place") {
		r_value = Variant(get_parent_in_place());
	} else if (p_path == "billboard") {
		r_value = Variant(get_billboard());
	}
}

void MeshNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	for (int i = 0; i < MAX_LOD_LEVEL; i++) {
		p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, LOD_PROPERTY[i], IAPI::USAGE_DEFAULT));
	}
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "skeleton", IAPI::USAGE_EDITING));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "use_skeleton_node", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "bone_name", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "parent_in_place", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "billboard", IAPI::USAGE_DEFAULT));
}

void MeshNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (lod_property_index(p_path) >= 0) {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Mesh");
	} else if (p_path == "skeleton") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Skeleton");
	}
}

void MeshNode::_iapi_get_method_list(List<IAPI::MethodInfo> *p_list) {
	for (const char *name : TOOL_CALLS) {
		p_list->push_back(IAPI::MethodInfo(name));
	}
}

void MeshNode::_iapi_call(const String &p_method, const List<Variant> &, Variant &) {
	if (p_method == "make_collision_nodes") {
		_make_collision_nodes();
	} else if (p_method == "apply_global_matrix") {
		_apply_global_matrix();
	} else if (p_method == "force_make_trimesh_node") {
		_force_make_trimesh_node();
	} else if (p_method == "flip_faces") {
		_flip_faces();
	} else if (p_method == "merge_surfaces") {
		// Both names run the same merge: true swaps the old surfaces for the merged one, false
		// adds it after them.
		_merge_surfaces(true);
	} else if (p_method == "add_new_surface") {
		_merge_surfaces(false);
	} else if (p_method == "copy_last_surface") {
		_copy_last_surface();
	}
}

// --- Tool calls ---

IRef<Node> MeshNode::_add_collision_node(const String &p_name, IRef<IAPI> p_volume) {
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND_V(!persist, IRef<Node>(), "!IAPI_Persist::get_singleton()", "IRef<Node>()");
	// Made by type name through the registry, so this code does not depend on the CollisionNode
	// class. A null result is passed back, and callers that use the node have to check it.
	IRef<Node> node = IRef<Node>(persist->instance_type("CollisionNode", Table<String, Variant>()));
	if (node.is_null()) {
		return node;
	}
	node->set_name(p_name);
	IRef<Node> owner = get_owner();
	if (!owner.is_null()) {
		node->set_owner(owner);
	}
	// Set while the node is still outside the tree: CollisionNode builds its body now and
	// registers it when add_child brings it into a scene.
	node->set("volume", Variant(p_volume));
	add_child(node);
	return node;
}

void MeshNode::_make_collision_nodes() {
	const Mesh *m = mesh[0].ptr();
	if (!m) {
		return;
	}
	DVector<Face3> faces = m->get_faces();
	// A group of faces gets a collision node of its own, and i is also the number in its name: a
	// mesh node called rock with three groups gives rock_col_0 to rock_col_2.
	DVector<DVector<Face3> > groups = GeometryTools::separate_objects(faces);
	for (int i = 0; i < groups.size(); i++) {
		const DVector<Face3> group = groups.get(i);
		IRef<IAPI> volume;
		// A convex shape is used where the group allows it; other groups keep their triangles as
		// they are.
		if (ConvexPolygonVolume::is_geometry_convex(group)) {
			ConvexPolygonVolume *convex = memnew(ConvexPolygonVolume(group));
			if (!convex) {
				continue;
			}
			// Still a bare pointer at this point, so a rejected volume has to be deleted by hand;
			// from the assignment below on, the reference owns it.
			if (!convex->is_valid()) {
				// The number stays taken: names keep a gap.
				memdelete(convex);
				continue;
			}
			volume = IRef<IAPI>(convex);
		} else {
			TriangleMeshVolume *trimesh = memnew(TriangleMeshVolume(group));
			if (!trimesh) {
				continue;
			}
			volume = IRef<IAPI>(trimesh);
		}
		_add_collision_node(get_name() + "_col_" + String::num(i), volume);
	}
}

void MeshNode::_force_make_trimesh_node() {
	const Mesh *m = mesh[0].ptr();
	if (!m) {
		return;
	}
	DVector<Face3> faces = m->get_faces();
	TriangleMeshVolume *volume = memnew(TriangleMeshVolume(faces));
	ERR_FAIL_COND(!volume, "!volume");
	IRef<Node> node = _add_collision_node(get_name() + "_trimesh_col", IRef<IAPI>(volume));
	if (!node.is_null()) {
		node->set("display", Variant(true));
	}
}

void MeshNode::_apply_global_matrix() {
	ERR_FAIL_COND(!mesh[0], "!mesh[lod_level]");
	// The order matters: the points take the node's matrix first, and only then is the node put
	// back to the identity. The mesh stays where it was in the world, and a second run applies
	// just the identity.
	apply_matrix_to_mesh(mesh[0], get_global_matrix());
	set_global_matrix(Matrix4());
	update_node_AABB();
}

void MeshNode::_flip_faces() {
	Mesh *m = mesh[0].ptr();
	if (!m) {
		return;
	}
	for (int s = 0; s < m->get_surface_count(); s++) {
		IRef<Surface> surface = m->get_surface(s);
		if (surface.is_null() || surface->get_primitive_type() != Surface::PRIMITIVE_TRIANGLES) {
			continue;
		}
		// Swapping two corners of a triangle reverses its winding. With indices, 4, 7, 9 becomes
		// 7, 4, 9 and the vertices stay where they are.
		if (surface->get_format() & Surface::FORMAT_ARRAY_INDEX) {
			Variant indices = surface->get_array(Surface::ARRAY_INDEX);
			for (int t = 0; t < indices.size() / 3; t++) {
				const int a = indices.array_get_int(t * 3);
				indices.array_set_int(t * 3, indices.array_get_int(t * 3 + 1));
				indices.array_set_int(t * 3 + 1, a);
			}
			surface->set_array(Surface::ARRAY_INDEX, indices);
		} else {
			Variant vertices = surface->get_array(Surface::ARRAY_VERTEX);
			// Nine reals make a triangle: reals 0 to 2, the first corner, trade places with 3 to
			// 5, the second.
			for (int t = 0; t < vertices.size() / 9; t++) {
				for (int k = 0; k < 3; k++) {
					const double a = vertices.array_get_real(t * 9 + k);
					vertices.array_set_real(t * 9 + k, vertices.array_get_real(t * 9 + 3 + k));
					vertices.array_set_real(t * 9 + 3 + k, a);
				}
			}
			surface->set_array(Surface::ARRAY_VERTEX, vertices);
		}
	}
}

void MeshNode::_merge_surfaces(bool p_replace) {
	Mesh *m = mesh[0].ptr();
	if (!m) {
		return;
	}
	const int count = m->get_walked_surface_count();
	if (count == 0) {
		return;
	}
	IRef<Surface> first = m->get_surface(0);
	if (first.is_null()) {
		return;
	}
	const int format = first->get_format();
	// Everything is checked before anything is built: one surface that is missing, not made of
	// triangles or of another format than the first ends the call with the mesh unchanged.
	for (int s = 0; s < count; s++) {
		IRef<Surface> surface = m->get_surface(s);
		if (surface.is_null() || surface->get_primitive_type() != Surface::PRIMITIVE_TRIANGLES || surface->get_format() != format) {
			return;
		}
	}
	// The merged surface has one material: the first surface's is taken and the others play no
	// part.
	const IRef<Material> material = first->get_material();

	// The index bit is dropped because indexed corners are written out one by one: a quad with 4
	// vertices and 6 indices adds 6 vertices.
	SurfaceTool tool(Surface::PRIMITIVE_TRIANGLES, format & ~Surface::FORMAT_ARRAY_INDEX, nullptr, DVector<SurfaceTool::Vertex>());
	for (int s = 0; s < count; s++) {
		IRef<Surface> surface = m->get_surface(s);
		SurfaceArrays arrays;
		arrays.vertices = surface->get_array(Surface::ARRAY_VERTEX);
		const bool indexed = format & Surface::FORMAT_ARRAY_INDEX;
		if (indexed) {
			arrays.indices = surface->get_array(Surface::ARRAY_INDEX);
		}
		if (format & Surface::FORMAT_ARRAY_TEX_UV_0) {
			arrays.uvs = surface->get_array(Surface::ARRAY_TEX_UV_0);
		}
		if (format & Surface::FORMAT_ARRAY_COLOR) {
			arrays.colors = surface->get_array(Surface::ARRAY_COLOR);
		}
		if (format & Surface::FORMAT_ARRAY_NORMAL) {
			arrays.normals = surface->get_array(Surface::ARRAY_NORMAL);
		}
		// The length a surface states (a script's states any) is walked
		// within the vertices it holds, and an index is scaled wide: an
		// index past them reads as one outside each array, reported there.
		const int stated = indexed ? arrays.indices.size() : surface->get_array_len();
		const int elements = indexed ? stated : MIN(stated, arrays.vertices.size() / 3);
		for (int k = 0; k < elements; k++) {
			const int i = indexed ? arrays.indices.array_get_int(k) : k;
			if (format & Surface::FORMAT_ARRAY_TEX_UV_0) {
				const int at = Surface::component_at(i, 2);
				tool.add_uv(0, Vector3((float)arrays.uvs.array_get_real(at), (float)arrays.uvs.array_get_real(at + 1), 0));
			}
			if (format & Surface::FORMAT_ARRAY_COLOR) {
				// Read back in the packing surfaces store, so that merging
				// keeps every colour as it was.
				const Uint32 c = (Uint32)arrays.colors.array_get_int(i);
				tool.add_color(Color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24));
			}
			const int at = Surface::component_at(i, 3);
			if (format & Surface::FORMAT_ARRAY_NORMAL) {
				tool.add_normal(Vector3((float)arrays.normals.array_get_real(at), (float)arrays.normals.array_get_real(at + 1),
						(float)arrays.normals.array_get_real(at + 2)));
			}
			tool.add_vertex(Vector3((float)arrays.vertices.array_get_real(at), (float)arrays.vertices.array_get_real(at + 1),
					(float)arrays.vertices.array_get_real(at + 2)));
		}
	}
	IRef<Surface> merged = tool.commit();
	// Tested before the old surfaces are dropped, so a failed commit leaves the mesh as it was.
	if (merged.is_null()) {
		return;
	}
	merged->set_material(material);
	if (p_replace) {
		m->set_surface_count(0);
	}
	m->add_surface(merged);
}

void MeshNode::_copy_last_surface() {
	Mesh *m = mesh[0].ptr();
	if (!m) {
		return;
	}
	const int count = m->get_walked_surface_count();
	if (count == 0) {
		return;
	}
	IRef<Surface> last = m->get_surface(count - 1);
	Renderer *renderer = Renderer::get_singleton();
	if (last.is_null() || !renderer) {
		return;
	}
	List<IAPI::PropertyInfo> properties;
	last->get_property_list(&properties);
	IRef<Surface> copy = renderer->create_surface();
	if (copy.is_null()) {
		return;
	}
	// The copy gets the same layout first, so that the values set through the properties below
	// meet a surface of matching format and size.
	copy->create(last->get_primitive_type(), last->get_format(), last->get_flags(), last->get_array_len(), last->get_index_array_len(), nullptr);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		copy->set(e->get().path, last->get(e->get().path));
	}
	m->add_surface(copy);
}

IRef<IAPI> MeshNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(MeshNode));
}

MeshNode::MeshNode() :
		use_post_matrix(false),
		use_skeleton_node(false),
		huge_AABB(false),
		parent_in_place(true),
		billboard(false) {
	set_signal.connect(this, &MeshNode::_iapi_set);
	get_signal.connect(this, &MeshNode::_iapi_get);
	get_property_list_signal.connect(this, &MeshNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &MeshNode::_iapi_get_property_hint);
	get_method_list_signal.connect(this, &MeshNode::_iapi_get_method_list);
	method_call_signal.connect(this, &MeshNode::_iapi_call);
	event_signal.connect(this, &MeshNode::event);
}

MeshNode::~MeshNode() {
	bone_name = String();
	skeleton.clear();
	for (int i = 0; i < MAX_LOD_LEVEL; i++) {
		mesh[i].clear();
	}
	skeleton_node = WeakRef<SkeletonNode>();
}
