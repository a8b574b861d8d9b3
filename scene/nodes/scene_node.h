#ifndef SCENE_NODES_SCENE_NODE_H
#define SCENE_NODES_SCENE_NODE_H

#include "scene/nodes/node.h"

// The root of a stored scene and the owner of the nodes it stores.
class SceneNode : public Node {
	// An instanced sub-scene, stored by reference.
	bool instance;

public:
	String get_type() const override { return "SceneNode"; }
	bool is_type(String p_type) const override { return p_type == "SceneNode" || Node::is_type(p_type); }
	// An instanced sub-scene has no ID of its own.
	int get_ID() const override { return instance ? OBJ_INVALID_ID : Node::get_ID(); }

	void set_scene_instance(bool p_instance) { instance = p_instance; }
	bool is_scene_instance() const { return instance; }

	explicit SceneNode(bool p_instance = false) :
			instance(p_instance) {}
};

#endif
