#ifndef SCENE_NODES_CAMERA_OBSTRUCTION_H
#define SCENE_NODES_CAMERA_OBSTRUCTION_H

#include "physics/physics.h"
#include "physics/physics_body.h"
#include "scene/main/scene_main_loop.h"

// The camera controllers' view test: whether a collidable static body of
// the main loop's world lies between the point looked at and the eye, and
// the hit nearest to the point looked at.
inline bool camera_view_obstructed(const Vector3 &p_target, const Vector3 &p_eye, Vector3 &r_point) {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	Physics *physics = loop ? loop->get_physics() : nullptr;
	if (!physics) {
		return false;
	}
	Vector3 normal;
	return physics->intersect_segment(p_target, p_eye, r_point, normal, PhysicsBody::FLAG_STATIC, IRef<IAPI>()) != nullptr;
}

#endif
