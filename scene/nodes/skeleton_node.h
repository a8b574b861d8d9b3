#ifndef SCENE_NODES_SKELETON_NODE_H
#define SCENE_NODES_SKELETON_NODE_H

#include "fileio/stream_entries.h"
#include "render/renderer.h"
#include "scene/nodes/node.h"
#include "types/table.h"
#include "types/vector.h"

class SpatialObject;

// Owns a skeleton: named bones with a parent, a rest and a pose matrix.
// Once per frame, after the animation players have written the poses, it
// computes every bone's matrix in skeleton space, hands the skinning
// matrices to a renderer Skeleton and moves the children bound to bones.
// With "display" on it draws the bones as lines.
//
// Matrices are column-major and A * B applies B first. For bone b with
// parent p: skel_global(b) = skel_global(p) * rest(b) * pose(b) (the pose
// left out for a disabled bone, skel_global(p) for a root); the skinning
// matrix is skel_global(b) * inverse(rest global(b)).
class SkeletonNode : public Node {
public:
	enum {
		// As many bones as a renderer skeleton can hold: a stored count
		// beyond it is refused before anything is allocated.
		MAX_BONES = Skeleton::MAX_BONES
	};

	struct Bone {
		String name;
		bool enabled;
		int parent;
		Matrix4 rest;
		Matrix4 pose;
		Matrix4 skel_global;
		// Computed only by add_bone and set_bone_parent.
		Matrix4 rest_global_inverse;

		Bone() :
				enabled(true),
				parent(-1) {}
	};

	struct BoundChild {
		WeakRef<Node> child;
		int bone;

		BoundChild() :
				bone(-1) {}
	};

private:
	Vector<Bone> bones;
	Vector<BoundChild> bound_childs;
	IRef<Skeleton> skeleton;
	IRef<Material> debug_material;
	// Something changed since the last completed processing pass.
	bool dirty;
	bool display;
	SpatialObject *visual_debug;
	// While a stream is read into the node: how many bone entries it gave,
	// each paying for one bone of the count it set.
	StreamEntries stream_entries;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	// The bone index of a "bones[i]/..." path and its sub-name; false with
	// a report when the path is malformed or the bone does not exist.
	bool _parse_bone_path(const String &p_path, int &r_bone, String &r_var) const;
	Matrix4 _rest_global_inverse(int p_parent, const Matrix4 &p_rest);
	void _set_display(bool p_display);
	Rect3 _debug_box();

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// The factory of the persistence registry: a default node.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);
	// Reads the property stream as every object does, then refuses it when
	// it set a bone count its own entries do not pay for.
	Error deserialize(Deserializer *p_deserializer) override;
	Variant call(String p_method, const List<Variant> &p_args) override;
	void get_method_list(List<IAPI::MethodInfo> *p_list) const override;

	void set_bone_count(unsigned int p_count);
	int get_bone_count() const { return bones.size(); }
	// Defines the bone at an existing index; -1 when refused.
	int add_bone(int p_bone, String p_name, Matrix4 p_rest, int p_parent = -1);
	int get_bone_id(String p_name) const;
	String get_bone_name(int p_bone) const;
	void set_bone_name(int p_bone, String p_name);
	int get_bone_parent(int p_bone) const;
	void set_bone_parent(int p_bone, int p_parent);
	void set_bone_rest(int p_bone, const Matrix4 &p_rest);
	Matrix4 get_bone_rest(int p_bone) const;
	void set_bone_pose(int p_bone, const Matrix4 &p_pose);
	Matrix4 get_bone_pose(int p_bone) const;
	void reset_pose();
	void set_bone_enabled(int p_bone, bool p_enabled);
	bool is_bone_enabled(int p_bone) const;
	void set_bone_skel_global(int p_bone, const Matrix4 &p_matrix);
	Matrix4 get_bone_skel_global(int p_bone) const;
	Matrix4 get_bone_rest_global_inverse(int p_bone) const;
	// The bone in world space: the node's world matrix * skel_global.
	Matrix4 get_bone_final(int p_bone);
	Matrix4 get_skeleton_bone_matrix(int p_bone) const;
	IRef<Skeleton> get_skeleton() const { return skeleton; }

	// One processing pass; nothing happens unless something changed.
	void process(bool p_update = true);
	void update_skeleton();
	void process_callback(unsigned int p_kind, float p_time);
	// Makes a direct child follow a bone through its pose matrix.
	void bind_child_to_bone(IRef<Node> p_child, int p_bone);
	void bind_child_to_bone(String p_child, String p_bone);
	int get_bound_child_count() const { return bound_childs.size(); }
	void event(Node::EventType p_event);
	// The debug display's draw callback.
	void draw(const SpatialRenderData &p_data);
	bool is_dirty() const { return dirty; }

	SkeletonNode();
	~SkeletonNode() override;
};

#endif
