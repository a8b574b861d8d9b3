/*
 * Turns accumulated yaw and pitch into an orbit point around the node and moves the camera child
 * toward it. init makes the camera; until then process and force_position return without effect.
 * rotate and the distance setters only store values, and process applies them: it limits the
 * angles, finds the orbit point, pulls it in front of scenery, caps the step and aims the camera.
 */
#include "scene/nodes/camera_fps_node.h"

#include <cmath>

#include "scene/nodes/camera_obstruction.h"

namespace {

const double TWO_PI = 6.283185307179586;

} // namespace

CameraFPSNode::CameraFPSNode() :
		lookat_adjust(0, -1, 0),
		up(0, 1, 0),
		distance(1.7f),
		max_distance(1.7f),
		min_distance(0.5f),
		speed(0.0f),
		pitch(0.0f),
		min_pitch(-1.1780972f),
		max_pitch(1.1780972f),
		yaw(0.0f) {
	set_process_flags(MODE_FLAG_GAME | CALLBACK_FLAG_NORMAL);
	process_signal.connect(this, &CameraFPSNode::process_callback);
}

void CameraFPSNode::init() {
	// A later init must not add a second camera.
	if (!camera.is_null()) {
		return;
	}
	camera = IRef<CameraNode>(memnew(CameraNode));
	if (camera.is_null()) {
		return;
	}
	add_child(camera);
	camera->set_matrix_mode(MATRIX_MODE_GLOBAL);
}

void CameraFPSNode::process_callback(unsigned int, float p_time) {
	process(p_time);
}

void CameraFPSNode::set_distance(float p_distance) {
	distance = p_distance;
	if (distance < min_distance) {
		distance = min_distance;
	}
	// Tested last, so the maximum wins if the two limits cross.
	if (distance > max_distance) {
		distance = max_distance;
	}
}

void CameraFPSNode::set_min_distance(float p_distance) {
	if (p_distance <= 0) {
		return;
	}
	min_distance = p_distance;
	if (p_distance > distance) {
		distance = p_distance > max_distance ? max_distance : p_distance;
	}
}

void CameraFPSNode::set_max_distance(float p_distance) {
	if (p_distance <= 0) {
		return;
	}
	max_distance = p_distance;
	if (p_distance < distance) {
		distance = p_distance;
	}
}

void CameraFPSNode::rotate(float p_pitch, float p_yaw) {
	pitch += p_pitch;
	yaw += p_yaw;
}

void CameraFPSNode::force_position(const Vector3 &p_position) {
	// Before init: the empty reference reports.
	CameraNode *c = camera.ptr();
	if (!c) {
		return;
	}
	Matrix4 m = c->get_global_matrix();
	m.set_translation(p_position);
	c->set_global_matrix(m);
}

void CameraFPSNode::process(float p_time) {
	CameraNode *c = camera.ptr();
	if (!c) {
		return;
	}
	double wrapped = std::fmod((double)yaw, TWO_PI);
	// fmod keeps the sign of its input: a yaw of -1 stays -1 and becomes about 5.283 here.
	if (wrapped < 0) {
		wrapped += TWO_PI;
	}
	yaw = (float)wrapped;
	if (pitch < min_pitch) {
		pitch = min_pitch;
	}
	if (pitch > max_pitch) {
		pitch = max_pitch;
	}

	Vector3 target_point = get_global_matrix().get_translation();
	Matrix4 orbit;
	orbit.rotate_y(yaw);
	orbit.rotate_x(pitch);
	orbit.set_translation(target_point);
	orbit.translate(0, 0, distance);
	Vector3 desired = orbit.get_translation();

	Vector3 target = target_point + lookat_adjust;
	Vector3 current = c->get_global_matrix().get_translation();

	Vector3 eye = desired;
	Vector3 hit;
	if (camera_view_obstructed(target, desired, hit)) {
		eye = hit;
		Vector3 to_target = target - eye;
		if ((double)to_target.length() > 0.1) {
			eye = eye + to_target.get_normalized() * 0.2f;
		}
		// Sets the eye back to one unit from the target: a hit at 1.1 was moved to 0.9 above and
		// ends at 1.0.
		if ((target - eye).length() < 1.0f) {
			eye = target + (desired - target).get_normalized();
		}
	}

	if (eye.x != current.x || eye.y != current.y || eye.z != current.z) {
		Vector3 way = eye - current;
		// Speed 5 over 0.1 s allows 0.5 units. At the initial speed of 0 the camera turns but does
		// not move until set_speed is called.
		if (way.length() > std::fabs(p_time * speed)) {
			eye = current + way.get_normalized() * speed * p_time;
		}
	}

	Matrix4 look;
	look.set_lookat(eye, target, up);
	c->set_global_matrix(look);
}
