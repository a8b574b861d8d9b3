/*
 * Keeps a camera child at a stored world-space position, which process pulls into a distance band
 * around the node and rotate swings about it. The obstruction test replaces only the local eye, so
 * the stored position outlives a blocked view. A call to rotate or set_position shows in the
 * camera only at the next process.
 */
#include "scene/nodes/camera_follow_node.h"

#include "scene/nodes/camera_obstruction.h"

CameraFollowNode::CameraFollowNode() {
	camera = IRef<CameraNode>(memnew(CameraNode));
	if (!camera.is_null()) {
		camera->set_name("follower");
		add_child(camera);
	}
	// The small z gives the offset a direction to be stretched along; with an exact zero, a node
	// at the origin would keep its camera on top of it.
	position = Vector3(0, 0, 0.01f);
	min_distance = 4.0f;
	max_distance = 7.0f;
	vadjust_speed = 1.0f;
	up_vector = Vector3(0, 1, 0);
	lookat_adjust = Vector3(0, 0, 0);
	set_process_flags(MODE_FLAG_GAME | CALLBACK_FLAG_NORMAL);
	process_signal.connect(this, &CameraFollowNode::process_callback);
}

void CameraFollowNode::init() {
	Node::init();
	// The camera was added before this node had a reference record, so it
	// could not point back to it yet: link it again now that it can.
	if (!camera.is_null() && camera->get_parent().is_null() && has_child(camera->get_name())) {
		take_child(camera);
		add_child(camera);
	}
}

void CameraFollowNode::process_callback(unsigned int, float p_time) {
	process(p_time);
}

void CameraFollowNode::process(float p_time) {
	Vector3 target_point = get_global_matrix().get_translation();
	Vector3 offset = position - target_point;
	// Needs an up_vector of unit length: only then is this product the height.
	float height = offset.dot(up_vector);
	Vector3 horizontal = offset - up_vector * height;
	float length = horizontal.length();
	if (length > max_distance) {
		horizontal = horizontal.get_normalized() * max_distance;
	} else if (length < min_distance) {
		// A zero offset stays zero.
		horizontal = horizontal.get_normalized() * min_distance;
	}
	// The height loses p_time * vadjust_speed of itself: 2.0 at speed 1 over 0.1 s becomes 1.8.
	height = height - (p_time * vadjust_speed) * height;
	position = target_point + horizontal + up_vector * height;

	Vector3 target = target_point + lookat_adjust;
	Vector3 eye = position;
	Vector3 hit;
	if (camera_view_obstructed(target, eye, hit)) {
		eye = hit;
	}
	if (camera.is_null()) {
		return;
	}
	Matrix4 look;
	look.set_lookat(eye, target, up_vector);
	camera->set_global_matrix(look);
}

void CameraFollowNode::rotate(float p_angle) {
	Matrix4 rotation;
	rotation.load_rotate(up_vector, p_angle);
	Vector3 target_point = get_global_matrix().get_translation();
	Vector3 offset = position - target_point;
	rotation.transform(offset);
	position = target_point + offset;
}
