/*
 * Owns at most one physics body, made on request as a rigid body or a character. Both creators
 * hand the new body to _replace_body, which swaps it in and registers it with the loop. The event
 * and process handlers then pass the current pointer, null until the first creation, to the shared
 * body_node helpers.
 */
#include "scene/nodes/physics_body_node.h"

#include "physics/character_body.h"
#include "physics/rigid_body.h"
#include "scene/nodes/body_node_support.h"

PhysicsBodyNode::PhysicsBodyNode() :
		physics_body(nullptr) {
	event_signal.connect(this, &PhysicsBodyNode::event);
	process_signal.connect(this, &PhysicsBodyNode::process);
	set_matrix_mode(MATRIX_MODE_GLOBAL);
	set_process_flags(MODE_FLAG_GAME | CALLBACK_FLAG_POST);
}

PhysicsBodyNode::~PhysicsBodyNode() {
	if (physics_body) {
		memdelete(physics_body);
		physics_body = nullptr;
	}
}

// Removal from the loop needs the old body still intact, so deletion comes second. Pointers
// returned by earlier create calls dangle afterwards.
void PhysicsBodyNode::_replace_body(PhysicsBody *p_body) {
	if (physics_body) {
		body_node::remove_from_loop(physics_body);
		memdelete(physics_body);
	}
	physics_body = p_body;
	body_node::register_with_loop(physics_body);
}

RigidBody *PhysicsBodyNode::create_rigid_body(IRef<Volume> p_volume, float p_mass) {
	ERR_FAIL_COND_V(p_volume.is_null(), nullptr, "p_volume.is_null()", "__null");
	RigidBody *body = memnew(RigidBody(p_volume, p_mass));
	_replace_body(body);
	return body;
}

CharacterBody *PhysicsBodyNode::create_chacacter_body(IRef<Volume> p_volume, float p_mass) {
	ERR_FAIL_COND_V(p_volume.is_null(), nullptr, "p_volume.is_null()", "__null");
	CharacterBody *body = memnew(CharacterBody(p_volume, p_mass));
	_replace_body(body);
	return body;
}

void PhysicsBodyNode::event(Node::EventType p_event) {
	body_node::body_event(physics_body, p_event);
}

void PhysicsBodyNode::process(unsigned int, float) {
	body_node::follow_body(this, physics_body);
}
