#ifndef SCENE_NODES_CAMERA_FPS_NODE_H
#define SCENE_NODES_CAMERA_FPS_NODE_H

#include "scene/nodes/camera_node.h"
#include "types/math/vector3.h"

// A mouse-look orbit camera: the script turns its yaw and pitch; the eye
// sits at a set distance from the node, moves toward its goal at a limited
// speed and stands in front of static scenery.
class CameraFPSNode : public Node {
	// Made when the first strong reference to the node is taken.
	IRef<CameraNode> camera;
	Vector3 lookat_adjust;
	Vector3 up;
	float distance;
	float max_distance;
	float min_distance;
	// The largest distance the eye moves per second.
	float speed;
	float pitch;
	float min_pitch;
	float max_pitch;
	float yaw;

	void process_callback(unsigned int p_kind, float p_time);

public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "CameraFPSNode"; }
	bool is_type(String p_type) const override { return p_type == "CameraFPSNode" || Node::is_type(p_type); }
	void init() override;

	IRef<CameraNode> get_camera() const { return camera; }
	void set_speed(float p_speed) { speed = p_speed; }
	float get_speed() const { return speed; }
	void set_distance(float p_distance);
	float get_distance() const { return distance; }
	void set_min_distance(float p_distance);
	float get_min_distance() const { return min_distance; }
	void set_max_distance(float p_distance);
	float get_max_distance() const { return max_distance; }
	// Adds p_pitch to the pitch and p_yaw to the yaw; process limits them.
	void rotate(float p_pitch, float p_yaw);
	float get_pitch() const { return pitch; }
	float get_yaw() const { return yaw; }
	void set_lookat_adjust(const Vector3 &p_adjust) { lookat_adjust = p_adjust; }
	// Moves the camera there at once, keeping its orientation.
	void force_position(const Vector3 &p_position);
	virtual void process(float p_time);

	CameraFPSNode();
};

#endif
