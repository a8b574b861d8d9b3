#ifndef SCENE_NODES_DUMMY_NODE_H
#define SCENE_NODES_DUMMY_NODE_H

#include "scene/nodes/node.h"

// A node type of its own that adds nothing: a grouping point in a tree.
class DummyNode : public Node {
public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "DummyNode"; }
	bool is_type(String p_type) const override { return p_type == "DummyNode" || Node::is_type(p_type); }
};

#endif
