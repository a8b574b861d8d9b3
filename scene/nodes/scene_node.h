#ifndef SCENE_NODES_SCENE_NODE_H
#define SCENE_NODES_SCENE_NODE_H

#include "scene/nodes/node.h"
#include "types/table.h"

class Script;
class ScriptInstance;

// The root of a scene and the owner of the nodes it stores. It can carry a
// script, whose instance answers whatever the node's own reflection does
// not, and it stores its owned nodes as properties ("_childs_/" and their
// path), so that saving the root saves the scene. A root made from the ID
// of a stored scene is an instanced sub-scene: it owns the stored nodes but
// is stored by reference ("instance_from").
class SceneNode : public Node {
public:
	// One owned node found below a root.
	struct FChildData {
		WeakRef<Node> node;
		// The names from the root's child down to the node, joined by "/".
		String path;
	};

private:
	// True while the factory loads a stored scene into this node: script
	// writes are ignored then.
	bool instancing;
	IRef<Script> script;
	IRef<ScriptInstance> script_instance;
	// An instanced sub-scene, stored by reference.
	bool instance;

	void _script_set(const String &p_path, const Variant &p_value);
	void _script_get(const String &p_path, Variant &r_value);
	void _script_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _script_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _script_call(const String &p_method, const List<Variant> &p_args, Variant &r_result);
	void _script_get_method_list(List<IAPI::MethodInfo> *p_list);
	void _event(Node::EventType p_event);
	void _process(unsigned int p_kind, float p_time);

	void _set_owned_child(const String &p_path, const Variant &p_value);
	void _load_script_file(const List<Variant> &p_args);
	static void _collect_owned(const Node *p_owner, const Node *p_node, const String &p_path, List<FChildData> *p_list);
	// p_visited holds the objects this pass has already walked, so that
	// references that go round in a circle end.
	void _save_shared_data(const String &p_path, const WeakRef<IAPI> &p_node, List<const IObj *> *p_visited);

public:
	// "SceneNode"'s factory: a plain root, or with "instance_from" an
	// instance of the stored scene of that ID.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "SceneNode"; }
	bool is_type(String p_type) const override { return p_type == "SceneNode" || Node::is_type(p_type); }
	// An instanced sub-scene has no ID of its own.
	int get_ID() const override { return instance ? OBJ_INVALID_ID : Node::get_ID(); }

	void set_script(IRef<Script> p_script);
	IRef<Script> get_script() const;
	IRef<ScriptInstance> get_script_instance() const;

	void set_scene_instance(bool p_instance) { instance = p_instance; }
	bool is_scene_instance() const { return instance; }
	// The ID of the stored scene an instance was made from; -1 with a
	// report on a node that is no instance.
	int get_instanced_from_ID() const;

	// Appends the nodes below p_node that p_owner owns, each before its
	// descendants; nodes of nested scenes are passed over but searched.
	static void get_owned_childs(IRef<SceneNode> p_owner, IRef<Node> p_node, String p_path, List<FChildData> *p_list);
	// Stores, under p_path, the resources the owned nodes refer to that
	// ask for it, so that the scene's stream refers to them by ID.
	void presave_owned_shared_data(String p_path = "");
	void save_node_shared_data(String p_path, WeakRef<IAPI> p_node);

	explicit SceneNode(bool p_instance = false);
	~SceneNode() override;
};

#endif
