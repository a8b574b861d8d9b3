#ifndef SCENE_NODES_RIGID_BODY_NODE_H
#define SCENE_NODES_RIGID_BODY_NODE_H

#include "collision/volume.h"
#include "scene/nodes/node.h"

class RigidBody;

// A node moved by a simulated rigid body: once per frame, after the physics
// step, the node takes the body's transform as its world matrix, and its
// subtree follows. The body is in the physics world while the node is in
// the scene tree (and from the moment it is made).
class RigidBodyNode : public Node {
	IRef<Volume> volume;
	RigidBody *rigid_body;
	float friction;
	float bounce;
	float mass;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _iapi_get_method_list(List<IAPI::MethodInfo> *p_list);

public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "RigidBodyNode"; }
	bool is_type(String p_type) const override { return p_type == "RigidBodyNode" || Node::is_type(p_type); }

	// An empty volume changes nothing.
	void set_volume(IRef<Volume> p_volume);
	IRef<Volume> get_volume() const { return volume; }
	void set_friction(float p_friction);
	float get_friction() const { return friction; }
	void set_bounce(float p_bounce);
	float get_bounce() const { return bounce; }
	void set_mass(float p_mass);
	float get_mass() const { return mass; }
	// Null while no volume was set; the node keeps it.
	RigidBody *get_rigid_body() const { return rigid_body; }

	void event(Node::EventType p_event);
	void process(unsigned int p_kind, float p_time);

	RigidBodyNode();
	~RigidBodyNode() override;
};

#endif
