/*
 * Builds a rigid body from a volume and keeps friction, bounce and mass in the node as well, so
 * they outlast any one body. set_volume is the only place a body is made; the setters work before
 * or after it. The event and process handlers hand the body, possibly null, to the shared
 * body_node helpers.
 */
#include "scene/nodes/rigid_body_node.h"

#include "physics/rigid_body.h"
#include "scene/nodes/body_node_support.h"

RigidBodyNode::RigidBodyNode() :
		rigid_body(nullptr),
		friction(1.0f),
		bounce(0.0f),
		mass(1.0f) {
	set_signal.connect(this, &RigidBodyNode::_iapi_set);
	get_signal.connect(this, &RigidBodyNode::_iapi_get);
	get_property_list_signal.connect(this, &RigidBodyNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &RigidBodyNode::_iapi_get_property_hint);
	get_method_list_signal.connect(this, &RigidBodyNode::_iapi_get_method_list);
	event_signal.connect(this, &RigidBodyNode::event);
	process_signal.connect(this, &RigidBodyNode::process);
	set_matrix_mode(MATRIX_MODE_GLOBAL);
	set_process_flags(MODE_FLAG_GAME | CALLBACK_FLAG_POST);
}

RigidBodyNode::~RigidBodyNode() {
	if (rigid_body) {
		memdelete(rigid_body);
		rigid_body = nullptr;
	}
	volume.clear();
}

// Even the same volume makes a fresh body, so motion state is not carried over and pointers from
// get_rigid_body dangle.
void RigidBodyNode::set_volume(IRef<Volume> p_volume) {
	if (p_volume.is_null()) {
		return;
	}
	if (rigid_body) {
		body_node::remove_from_loop(rigid_body);
		memdelete(rigid_body);
		rigid_body = nullptr;
	}
	rigid_body = memnew(RigidBody(p_volume, mass));
	// Replays the values kept in the node. After set_friction(0.5) with no body yet, the field
	// holds 0.5 and reaches the body here; mass went in through the constructor.
	rigid_body->set_friction(friction);
	rigid_body->set_bounce(bounce);
	volume = p_volume;
	body_node::register_with_loop(rigid_body);
	IRef<Node> owner = get_owner();
	if (!owner.is_null()) {
		rigid_body->set_owner(IRef<IAPI>(owner));
	}
}

void RigidBodyNode::set_friction(float p_friction) {
	friction = p_friction;
	if (rigid_body) {
		rigid_body->set_friction(friction);
	}
}

void RigidBodyNode::set_bounce(float p_bounce) {
	bounce = p_bounce;
	if (rigid_body) {
		rigid_body->set_bounce(bounce);
	}
}

void RigidBodyNode::set_mass(float p_mass) {
	if (rigid_body) {
		rigid_body->set_mass(p_mass);
	}
	mass = p_mass;
}

void RigidBodyNode::event(Node::EventType p_event) {
	body_node::body_event(rigid_body, p_event);
}

void RigidBodyNode::process(unsigned int, float) {
	body_node::follow_body(this, rigid_body);
}

void RigidBodyNode::_iapi_set(const String &p_path, const Variant &p_value) {
	// Values of other types are ignored, and a null object ends in set_volume's early return, so
	// this property can replace a volume but not clear it.
	if (p_path == "volume" && p_value.get_type() == Variant::IOBJ) {
		// Not a volume: the conversion reports and nothing changes.
		IRef<Volume> v(p_value.get_IOBJ());
		set_volume(v);
	}
}

void RigidBodyNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "volume") {
		r_value = Variant(volume);
	}
}

void RigidBodyNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	// Friction, bounce and mass are not listed, and _iapi_set ignores their names; they change
	// through their setters.
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "volume", IAPI::USAGE_DEFAULT));
}

void RigidBodyNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "volume") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Volume", Variant(), "");
	}
}

void RigidBodyNode::_iapi_get_method_list(List<IAPI::MethodInfo> *p_list) {
	p_list->push_back(IAPI::MethodInfo("show_collision"));
}

