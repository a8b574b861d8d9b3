#ifndef SCENE_NODES_BODY_NODE_SUPPORT_H
#define SCENE_NODES_BODY_NODE_SUPPORT_H

#include "physics/physics.h"
#include "physics/physics_body.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/node.h"

// What the nodes moved by a physics body share: their body enters and
// leaves the main loop's world with them and sets their matrix.
namespace body_node {

inline Physics *loop_physics() {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	return loop ? loop->get_physics() : nullptr;
}

// Without a loop (a scene built or loaded before it exists) the body waits
// for the node to enter the tree.
inline void register_with_loop(PhysicsBody *p_body) {
	Physics *physics = loop_physics();
	if (physics && p_body) {
		physics->register_body(p_body);
	}
}

inline void remove_from_loop(PhysicsBody *p_body) {
	Physics *physics = loop_physics();
	if (physics && p_body) {
		physics->remove_body(p_body);
	}
}

// The body decides where the node is.
inline void follow_body(Node *p_node, PhysicsBody *p_body) {
	if (p_body) {
		p_node->set_global_matrix(p_body->get_transform());
	}
}

inline void body_event(PhysicsBody *p_body, Node::EventType p_event) {
	if (!p_body) {
		return;
	}
	if (p_event == Node::EVENT_ENTER_SCENE) {
		register_with_loop(p_body);
	} else if (p_event == Node::EVENT_EXIT_SCENE) {
		remove_from_loop(p_body);
	}
}

} // namespace body_node

#endif
