#ifndef SCENE_NODES_CAMERA_FOLLOW_NODE_H
#define SCENE_NODES_CAMERA_FOLLOW_NODE_H

#include "scene/nodes/camera_node.h"
#include "types/math/vector3.h"

// A chase camera: its camera child trails the node at a horizontal
// distance between two limits, lets its height relax toward the node's
// level, and stands in front of static scenery between it and the node.
class CameraFollowNode : public Node {
	// Held strongly: a script that takes the camera out of the node and
	// drops it leaves the node with a camera that still exists.
	IRef<CameraNode> camera;
	// Where the camera is to stand, unobstructed (world space).
	Vector3 position;
	float min_distance;
	float max_distance;
	float vadjust_speed;
	Vector3 up_vector;
	Vector3 lookat_adjust;

	void process_callback(unsigned int p_kind, float p_time);

public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "CameraFollowNode"; }
	bool is_type(String p_type) const override { return p_type == "CameraFollowNode" || Node::is_type(p_type); }
	void init() override;

	CameraNode *get_camera() const { return camera.is_null() ? nullptr : camera.ptr(); }
	void set_min_distance(float p_distance) { min_distance = p_distance; }
	float get_min_distance() const { return min_distance; }
	void set_max_distance(float p_distance) { max_distance = p_distance; }
	float get_max_distance() const { return max_distance; }
	void set_vadjust_speed(float p_speed) { vadjust_speed = p_speed; }
	float get_vadjust_speed() const { return vadjust_speed; }
	void set_up_vector(const Vector3 &p_up) { up_vector = p_up; }
	Vector3 get_up_vector() const { return up_vector; }
	void set_lookat_adjust(const Vector3 &p_adjust) { lookat_adjust = p_adjust; }
	Vector3 get_lookat_adjust() const { return lookat_adjust; }
	void set_position(const Vector3 &p_position) { position = p_position; }
	Vector3 get_position() const { return position; }

	// Swings the stored position about the node, around the up vector.
	void rotate(float p_angle);
	virtual void process(float p_time);

	CameraFollowNode();
};

#endif
