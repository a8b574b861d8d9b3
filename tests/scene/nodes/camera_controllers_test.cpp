/*
 * Checks two controllers that move a camera child: one trails its node within horizontal distance
 * limits, the other orbits by yaw and pitch at a limited speed. Tests set position, angles or
 * limits, run process with a chosen step and read the eye and view direction from the camera's
 * global matrix. With a wall in the loop's scene, the eye is held back by what lies between the
 * target and the wanted position. Many expected numbers rest on the default distances and
 * adjustments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_fps_node.h"
#include "scene/nodes/camera_follow_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using scene_env::text;

namespace {

class CameraControllersTest : public SceneEnvTest {};

void expect_near(const Vector3 &p_a, const Vector3 &p_b, float p_tolerance = 1e-5f) {
	EXPECT_NEAR(p_a.x, p_b.x, p_tolerance);
	EXPECT_NEAR(p_a.y, p_b.y, p_tolerance);
	EXPECT_NEAR(p_a.z, p_b.z, p_tolerance);
}

Vector3 eye_of(CameraNode *p_camera) {
	return p_camera->get_global_matrix().get_translation();
}

// The direction the camera looks along (its -Z axis).
Vector3 view_of(CameraNode *p_camera) {
	// The matrix turns the vector in place and leaves translation out, so the result is a
	// direction rather than a point.
	Vector3 forward(0, 0, -1);
	p_camera->get_global_matrix().transform_no_translation(forward);
	return forward;
}

// A wall of static collision across the X axis at x = p_x, inside the
// loop's scene.
IRef<CollisionNode> wall(IRef<SceneNode> p_root, float p_x) {
	IRef<CollisionNode> node(memnew(CollisionNode));
	node->set("teleports", Variant(true));
	node->set_volume(IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(5, 0.05f, 5)))));
	Matrix4 m;
	m.set_translation(Vector3(p_x, 0, 0));
	// The root's reference keeps the wall alive when a test ignores the returned one.
	p_root->add_child(node);
	node->set_local_matrix(m);
	return node;
}

} // namespace

/* CameraFollowNode */

TEST_F(CameraControllersTest, FollowNodeHasItsCameraAndDefaults) {
	IRef<CameraFollowNode> node(memnew(CameraFollowNode));
	ASSERT_EQ(node->get_child_count(), 1);
	IRef<Node> camera = node->get_child_by_index(0);
	EXPECT_EQ(text(camera->get_type()), "CameraNode");
	EXPECT_EQ(text(camera->get_name()), "follower");
	EXPECT_EQ(camera.ptr(), node->get_camera());
	EXPECT_TRUE(camera->get_parent() == node);
	EXPECT_EQ(node->get_min_distance(), 4.0f);
	EXPECT_EQ(node->get_max_distance(), 7.0f);
	EXPECT_EQ(node->get_vadjust_speed(), 1.0f);
	EXPECT_TRUE(node->get_up_vector() == Vector3(0, 1, 0));
	EXPECT_TRUE(node->get_lookat_adjust() == Vector3(0, 0, 0));
	EXPECT_TRUE(node->get_position() == Vector3(0, 0, 0.01f));
	EXPECT_EQ(node->get_process_flags(), 9u);
	// No checks on the limits.
	node->set_min_distance(-2);
	EXPECT_EQ(node->get_min_distance(), -2.0f);
}

TEST_F(CameraControllersTest, FollowNodeTrailsWithinItsLimits) {
	IRef<CameraFollowNode> node(memnew(CameraFollowNode));
	// The horizontal distance is cut from 10 to the maximum of 7. The height shrinks by step times
	// adjust speed: 3 * (1 - 0.1 * 1) = 2.7.
	node->set_position(Vector3(10, 3, 0));
	node->process(0.1f);
	expect_near(node->get_position(), Vector3(7, 2.7f, 0));
	expect_near(eye_of(node->get_camera()), Vector3(7, 2.7f, 0));
	Vector3 view = view_of(node->get_camera());
	expect_near(view, (Vector3() - Vector3(7, 2.7f, 0)).get_normalized());

	// Too close: pushed out to the minimum; straight above: stays above.
	node->set_position(Vector3(0, 0, 2));
	node->process(0);
	expect_near(node->get_position(), Vector3(0, 0, 4));
	// With no horizontal offset there is no direction to push along, so only the height changes: 5
	// * (1 - 0.5) = 2.5.
	node->set_position(Vector3(0, 5, 0));
	node->process(0.5f);
	expect_near(node->get_position(), Vector3(0, 2.5f, 0));

	node->set_position(Vector3(5, 0, 0));
	// The turn is about the up vector and changes the stored position at once, without a pass.
	node->rotate((float)M_PI / 2);
	expect_near(node->get_position(), Vector3(0, 0, -5));
}

TEST_F(CameraControllersTest, FollowEyeStopsAtStaticScenery) {
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	wall(root, 3);
	IRef<CameraFollowNode> node(memnew(CameraFollowNode));
	root->add_child(node);
	node->set_position(Vector3(6, 0, 0));
	node->process(0);
	// The stored position stays unobstructed; the eye is the hit point.
	expect_near(node->get_position(), Vector3(6, 0, 0));
	expect_near(eye_of(node->get_camera()), Vector3(2.95f, 0, 0));
}

TEST_F(CameraControllersTest, FollowNodeKeepsACameraThatAScriptTookOut) {
	IRef<CameraFollowNode> node(memnew(CameraFollowNode));
	CameraNode *camera = node->get_camera();
	// The node still holds its camera after the removal, so the pointer stays valid and the eye is
	// still moved: 10 is cut to 7.
	node->take_child("follower");
	node->set_position(Vector3(10, 0, 0));
	node->process(0.1f);
	EXPECT_EQ(node->get_camera(), camera);
	expect_near(eye_of(camera), Vector3(7, 0, 0));
}

/* CameraFPSNode */

TEST_F(CameraControllersTest, FPSNodeMakesItsCameraWithTheFirstReference) {
	// No reference counts the node yet. In that state there is no camera, and both calls below
	// report the failed shared check instead of placing an eye.
	CameraFPSNode *raw = memnew(CameraFPSNode);
	EXPECT_EQ(raw->get_child_count(), 0);
	EXPECT_EQ(raw->get_process_flags(), 9u);
	{
		ErrorCapture cap;
		raw->force_position(Vector3(1, 2, 3));
		raw->process(0.1f);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !shared ' failed. returned: __null",
										  "Condition ' !shared ' failed. returned: __null" }));
	}
	IRef<CameraFPSNode> node(raw);
	ASSERT_EQ(node->get_child_count(), 1);
	ASSERT_FALSE(node->get_camera().is_null());
	EXPECT_TRUE(node->get_child_by_index(0) == node->get_camera());
	EXPECT_EQ(node->get_camera()->get_matrix_mode(), Node::MATRIX_MODE_GLOBAL);
	EXPECT_EQ(node->get_distance(), 1.7f);
	EXPECT_EQ(node->get_min_distance(), 0.5f);
	EXPECT_EQ(node->get_max_distance(), 1.7f);
	EXPECT_EQ(node->get_speed(), 0.0f);
}

TEST_F(CameraControllersTest, FPSNodeWrapsYawAndClampsPitch) {
	IRef<CameraFPSNode> node(memnew(CameraFPSNode));
	struct Case {
		float pitch, yaw;
		float want_pitch, want_yaw;
	};
	// Yaw wraps into one turn: 7 becomes about 0.717 and -1 about 5.283. Pitch stops at 3π/8,
	// about 1.178, on either side.
	const Case cases[] = {
		{ 0, 7.0f, 0, (float)(7.0 - 6.283185307179586) },
		{ 0, -1.0f, 0, (float)(6.283185307179586 - 1.0) },
		{ 2.0f, 0, 1.1780972f, 0 },
		{ -2.0f, 0, -1.1780972f, 0 },
	};
	for (const Case &c : cases) {
		// rotate adds to the current angles, so the difference is passed to land on the case's
		// values.
		node->rotate(c.pitch - node->get_pitch(), c.yaw - node->get_yaw());
		node->process(0);
		EXPECT_EQ(node->get_pitch(), c.want_pitch);
		EXPECT_EQ(node->get_yaw(), c.want_yaw);
	}
}

TEST_F(CameraControllersTest, FPSNodeOrbitsAndMovesAtItsSpeed) {
	IRef<CameraFPSNode> node(memnew(CameraFPSNode));
	Matrix4 place;
	place.set_translation(Vector3(1, 2, 3));
	node->set_global_matrix(place);
	CameraNode *camera = node->get_camera().ptr();

	// Speed 0: the eye never leaves where it is.
	node->process(0.1f);
	expect_near(eye_of(camera), Vector3());
	node->force_position(Vector3(1, 2, 3 + 1.7f));
	expect_near(eye_of(camera), Vector3(1, 2, 4.7f));
	node->process(0.1f);
	// At yaw 0 and pitch 0 the eye is the distance along +Z, looking at
	// the node's point plus the adjustment.
	expect_near(eye_of(camera), Vector3(1, 2, 4.7f));
	// The default adjustment lowers the look-at point by 1, from (1, 2, 3) to (1, 1, 3); the eye's
	// own height does not follow it.
	expect_near(view_of(camera), (Vector3(1, 1, 3) - Vector3(1, 2, 4.7f)).get_normalized());

	// Speed 10 over 0.1 s: at most 1.0 per frame.
	node->set_speed(10);
	// From z = 10 the wanted 4.7 is 5.3 away, so the eye moves the full 1.0. From 5.2 it is only
	// 0.5 away and lands there without overshooting.
	node->force_position(Vector3(1, 2, 10));
	node->process(0.1f);
	expect_near(eye_of(camera), Vector3(1, 2, 9));
	node->force_position(Vector3(1, 2, 5.2f));
	node->process(0.1f);
	expect_near(eye_of(camera), Vector3(1, 2, 4.7f));

	node->rotate(0, (float)M_PI / 2);
	node->force_position(Vector3(1 + 1.7f, 2, 3));
	node->process(0.1f);
	expect_near(eye_of(camera), Vector3(1 + 1.7f, 2, 3));
}

TEST_F(CameraControllersTest, FPSDistanceRules) {
	IRef<CameraFPSNode> node(memnew(CameraFPSNode));
	node->set_distance(5);
	EXPECT_EQ(node->get_distance(), 1.7f);
	node->set_distance(0.1f);
	EXPECT_EQ(node->get_distance(), 0.5f);
	node->set_distance(1.7f);
	// A negative minimum is ignored, as is a maximum of 0 at the end.
	node->set_min_distance(-1);
	EXPECT_EQ(node->get_min_distance(), 0.5f);
	// Lowering the maximum pulls the distance down with it. Raising the minimum does not push it
	// up: 3 is stored while distance and maximum stay at 1.
	node->set_max_distance(1.0f);
	EXPECT_EQ(node->get_distance(), 1.0f);
	EXPECT_EQ(node->get_max_distance(), 1.0f);
	node->set_min_distance(3);
	EXPECT_EQ(node->get_min_distance(), 3.0f);
	EXPECT_EQ(node->get_distance(), 1.0f);
	node->set_max_distance(0);
	EXPECT_EQ(node->get_max_distance(), 1.0f);
}

TEST_F(CameraControllersTest, FPSEyeStopsInFrontOfStaticScenery) {
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	IRef<CameraFPSNode> node(memnew(CameraFPSNode));
	root->add_child(node);
	node->set_lookat_adjust(Vector3());
	// The maximum goes first because set_distance clamps to it. Speed 1000 allows 100 units in a
	// 0.1 s pass, so the eye arrives in one.
	node->set_max_distance(10);
	node->set_distance(10);
	node->set_speed(1000);
	// Yaw π/2 puts the desired eye at (10, 0, 0).
	node->rotate(0, (float)M_PI / 2);

	IRef<CollisionNode> far_wall = wall(root, 5);
	node->process(0.1f);
	// Hit at x = 4.95, then 0.2 toward the target.
	expect_near(eye_of(node->get_camera().ptr()), Vector3(4.75f, 0, 0), 1e-4f);

	// With the far wall gone only the near one can be hit. Its hit at 0.75 less 0.2 would leave
	// 0.55, under one unit from the target, so the eye goes to 1, beyond that wall.
	root->take_child(far_wall);
	wall(root, 0.8f);
	node->process(0.1f);
	// Too close to the target: one unit from it toward the desired eye.
	expect_near(eye_of(node->get_camera().ptr()), Vector3(1, 0, 0), 1e-4f);
}
