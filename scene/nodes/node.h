#ifndef SCENE_NODES_NODE_H
#define SCENE_NODES_NODE_H

#include "types/iapi/iapi_layer.h"
#include "types/iapi/iref.h"
#include "types/list.h"
#include "types/math/matrix4.h"
#include "types/signals/signals.h"

#include <unordered_map>
#include <vector>

// An element of the scene: a named node of a tree that holds its children
// strongly and knows its parent and owner weakly, with a transform, a place
// in the per-frame processing of the main loop and reflective properties.
class Node : public IAPI_Layer {
public:
	enum EventType {
		EVENT_MATRIX_CHANGED = 0,
		EVENT_DELETED = 1,
		EVENT_OWNER_CHANGED = 2,
		EVENT_CONFIGURE = 3,
		EVENT_ENTER_SCENE = 4,
		EVENT_EXIT_SCENE = 5
	};

	enum MatrixMode {
		MATRIX_MODE_LOCAL = 0,
		MATRIX_MODE_GLOBAL = 1
	};

	enum {
		MODE_FLAG_GAME = 1,
		MODE_FLAG_PAUSE = 2,
		MODE_FLAG_EDITOR = 4,
		MODE_FLAG_ALL = 7,
		CALLBACK_FLAG_NORMAL = 8,
		CALLBACK_FLAG_PHYSICS = 16,
		CALLBACK_FLAG_POST = 32,
		CALLBACK_FLAG_ALL = 56
	};

private:
	String name;
	MatrixMode matrix_mode;
	// The local matrix in local mode, the world matrix in global mode.
	Matrix4 matrix;
	Matrix4 pose_matrix;
	WeakRef<Node> parent;
	WeakRef<Node> owner;
	unsigned int process_flags;
	// The matrix of the other kind: world in local mode, local in global.
	Matrix4 matrix_cache;
	bool cache_dirty;
	bool pose_active;
	bool inside_scene;
	List<IRef<Node> > children;
	// This node's entry in the list of children that holds it, and the node
	// whose list that is, so that taking it out does not walk its
	// siblings; null when no list holds it. (A node added before it had a
	// reference record has no parent link, but is listed all the same.)
	List<IRef<Node> >::Iterator *parent_entry;
	Node *listed_by;

	// The children's stored names, so that the unique-name checks of
	// add_child and set_name and lookups by name do not walk the siblings.
	// Kept while every listed child is tracked by this node (its
	// listed_by): a child listed a second time elsewhere (possible only
	// under a parent without a reference record) no longer reports its
	// renames here, so the index is dropped and the walks come back until
	// the list is empty again. While a child whose name a script may
	// answer is listed (live_name_children), lookups walk and ask each
	// child as before.
	struct NameHash {
		size_t operator()(const String &p_name) const { return p_name.hash(); }
	};
	struct NameSlot {
		int count = 0;
		// The one child of that name when count is 1; null when unknown.
		List<IRef<Node> >::Iterator *entry = nullptr;
	};
	std::unordered_map<String, NameSlot, NameHash> child_names;
	bool child_names_valid;
	int live_name_children;
	// This node's get_name may answer other than its stored name.
	bool name_live;
	bool _names_indexed() const { return child_names_valid && live_name_children == 0; }
	// For a base name B that generated names were made from: B.0 up to
	// B.(n-1) are all taken by children, so the search for a free B.k
	// starts at n.
	std::unordered_map<String, int, NameHash> generated_from;
	// The children's entries by index from child_offset on, built when
	// first asked for and kept through appends and removals at either end
	// (a walk by index, or a clear from the last child to the first); any
	// other removal drops it.
	mutable std::vector<List<IRef<Node> >::Iterator *> child_index;
	mutable size_t child_offset;
	mutable bool child_index_valid;

	void _index_child_name(List<IRef<Node> >::Iterator *p_entry, const String &p_name);
	void _unindex_child_name(const String &p_name);
	void _drop_child_names();
	void _unlist_child(List<IRef<Node> >::Iterator *p_entry);

	// Connection IDs on the main loop's three signals; -1 when none.
	int process_normal_id;
	int process_physics_id;
	int process_post_id;

	void _set(const String &p_path, const Variant &p_value);
	void _get(const String &p_path, Variant &r_value);
	void _get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);

public:
	Signal<Method1<Node::EventType> > event_signal;
	Signal<Method2<unsigned int, float> > process_signal;

	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override;
	bool is_type(String p_type) const override;

	// Tree. add_child returns true when it refused the child.
	virtual bool add_child(IRef<Node> p_child);
	IRef<Node> take_child(IRef<Node> p_child);
	IRef<Node> take_child(String p_name);
	virtual void remove_child(IRef<Node> p_child);
	bool has_child(String p_name) const;
	IRef<Node> get_child(String p_name) const;
	IRef<Node> get_child_by_index(int p_index) const;
	int get_child_count() const;
	const List<IRef<Node> > &get_child_list() const { return children; }
	IRef<Node> get_parent() const;
	IRef<Node> get_node(String p_path) const;
	// The names from just below p_to (or from p_to itself when p_include)
	// down to p_from, each after a "/".
	static String get_node_path(IRef<Node> p_from, IRef<Node> p_to = IRef<Node>(), bool p_include = false);
	// Whether p_node lies on this node's chain of parents (or is this node).
	bool is_ancestor_of(const Node *p_node) const;

	// Names and owners.
	// The stored name. A type that answers otherwise says so through
	// _script_overrides() when it is made.
	virtual String get_name() const;
	void set_name(String p_name);
	void set_owner(IRef<Node> p_owner);
	IRef<Node> get_owner() const;
	bool has_valid_owner() const;
	bool inside_owner_scene() const;

	// Scene membership and events.
	bool is_inside_scene_tree() const { return inside_scene; }
	void _set_inside_scene(bool p_inside);
	void event_call_tree(EventType p_event);

	// Transforms.
	Matrix4 get_global_matrix();
	void set_global_matrix(const Matrix4 &p_matrix);
	Matrix4 get_local_matrix();
	void set_local_matrix(const Matrix4 &p_matrix);
	MatrixMode get_matrix_mode() const { return matrix_mode; }
	void set_matrix_mode(MatrixMode p_mode);
	bool has_pose_matrix() const { return pose_active; }
	Matrix4 get_pose_matrix() const { return pose_matrix; }
	void set_pose_matrix(const Matrix4 &p_matrix);
	void set_dirty_matrix_cache();

	// Processing.
	void set_process_flags(unsigned int p_flags);
	unsigned int get_process_flags() const { return process_flags; }
	void set_process_callback_mode(unsigned int p_mode);
	unsigned int get_process_callback_mode() const { return process_flags & CALLBACK_FLAG_ALL; }
	void _update_process_flags();
	void _process_normal(float p_time);
	void _process_physics(float p_time);
	void _process_post(float p_time);

	// Called once made by a type whose virtual methods a script may answer
	// (get_name among them): its parents then ask it for its name each time.
	void _script_overrides() { name_live = true; }

	Node();
	~Node() override;
};

#endif
