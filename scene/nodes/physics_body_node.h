#ifndef SCENE_NODES_PHYSICS_BODY_NODE_H
#define SCENE_NODES_PHYSICS_BODY_NODE_H

#include "collision/volume.h"
#include "scene/nodes/node.h"

class CharacterBody;
class PhysicsBody;
class RigidBody;

// A node moved by a body that a script asks for: a rigid body or a walking
// character. As with RigidBodyNode, the body is the master of the position.
class PhysicsBodyNode : public Node {
	PhysicsBody *physics_body;

	void _replace_body(PhysicsBody *p_body);

public:
	String get_type() const override { return "PhysicsBodyNode"; }
	bool is_type(String p_type) const override { return p_type == "PhysicsBodyNode" || Node::is_type(p_type); }

	// Each replaces the body the node had; the node keeps the new one. An
	// empty volume reports, gives null and keeps the old body.
	RigidBody *create_rigid_body(IRef<Volume> p_volume, float p_mass);
	CharacterBody *create_chacacter_body(IRef<Volume> p_volume, float p_mass);
	PhysicsBody *get_physics_body() const { return physics_body; }

	void event(Node::EventType p_event);
	void process(unsigned int p_kind, float p_time);

	PhysicsBodyNode();
	~PhysicsBodyNode() override;
};

#endif
