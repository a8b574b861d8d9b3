#ifndef SCENE_NODES_MESH_NODE_H
#define SCENE_NODES_MESH_NODE_H

#include "render/mesh.h"
#include "render/skeleton.h"
#include "scene/nodes/visual_node.h"

class SkeletonNode;

// Transforms a mesh's positions by the whole matrix and its normals by the
// matrix's 3x3 part (normalised again), in place. The mesh is not null.
void apply_matrix_to_mesh(IRef<Mesh> p_mesh, Matrix4 p_matrix);

// Draws a mesh at the node's world transform: four slots used as levels of
// detail by camera distance, skinning by its own skeleton or the nearest
// skeleton node above it, attachment to a named bone of an ancestor
// skeleton, a billboard turn towards the camera and a post matrix applied
// in mesh space. Seven reflective calls derive collision nodes from the
// slot 0 mesh or rework its data.
class MeshNode : public VisualNode {
public:
	enum {
		MAX_LOD_LEVEL = 4
	};

private:
	WeakRef<SkeletonNode> skeleton_node;
	bool use_post_matrix;
	Matrix4 post_matrix;
	bool use_skeleton_node;
	bool huge_AABB;
	IRef<Mesh> mesh[MAX_LOD_LEVEL];
	IRef<Skeleton> skeleton;
	String bone_name;
	bool parent_in_place;
	bool billboard;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _iapi_get_method_list(List<IAPI::MethodInfo> *p_list);
	void _iapi_call(const String &p_method, const List<Variant> &p_params, Variant &r_ret);

	// The tool calls; all work on slot 0.
	void _make_collision_nodes();
	void _force_make_trimesh_node();
	void _apply_global_matrix();
	void _flip_faces();
	// Replaces the surfaces by the merged one, or appends it.
	void _merge_surfaces(bool p_replace);
	void _copy_last_surface();
	// A collision node child named p_name over p_volume, through the type
	// registry; null when none could be made.
	IRef<Node> _add_collision_node(const String &p_name, IRef<IAPI> p_volume);

public:
	Signal<Method> about_to_draw_signal;

	String get_type() const override;
	bool is_type(String p_type) const override;

	void draw(const SpatialRenderData &p_data) override;
	DVector<Face3> get_visible_geometry() const override;

	virtual void update_node_AABB();
	virtual String get_bone_name() const;
	virtual bool get_parent_in_place() const;
	virtual bool get_billboard() const;
	virtual bool get_huge_AABB() const;

	void set_mesh(IRef<Mesh> p_mesh, int p_lod_level = 0);
	IRef<Mesh> get_mesh(int p_lod_level = 0) const;
	void set_skeleton(IRef<Skeleton> p_skeleton);
	IRef<Skeleton> get_skeleton() const;
	void set_use_skeleton_node(bool p_use);
	bool get_use_skeleton_node() const { return use_skeleton_node; }
	void fetch_skeleton();
	// A matrix other than the identity turns the post matrix on for good.
	void set_post_matrix(const Matrix4 &p_matrix);
	void set_billboard(bool p_billboard);
	void set_parent_in_place(bool p_in_place);
	void set_bone_name(String p_name);
	void set_huge_AABB(bool p_huge);

	// The level of detail for a camera distance: 0 up to 9 units (whole
	// units, cut), 1 up to 36, 2 up to 81, then 3.
	static int lod_level_for_distance(float p_distance);

	void event(Node::EventType p_event);

	// The factory for the type registry; the parameters are not used.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	MeshNode();
	~MeshNode() override;
};

#endif
