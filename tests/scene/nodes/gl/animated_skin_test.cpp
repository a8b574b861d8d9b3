/*
 * Checks end to end that a cross-fade between two animations moves a skinned mesh on screen. The
 * fixture builds a two-bone skeleton with a blade weighted to its second bone and an animation
 * node beside it, all drawn by a real GL renderer. A frame advances the player, then the skeleton,
 * then draws and reads the pixels back. The test follows the same timeline in glm, compares the
 * arm's pose with it after each frame and counts how often the picture changes.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "drivers/opengl/renderer_gl14.h"
#include "render/material.h"
#include "render/surface_tool.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/animation_node.h"
#include "scene/nodes/mesh_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

namespace {

// A sixteenth is exact in binary, so summed times meet 0.5 and 1.0 exactly: the fade takes 8 steps
// and an animation of length 1 takes 16.
const float STEP = 1.0f / 16.0f;
const float BLEND = 0.5f;

// The keys of the arm bone: walk turns about z, run about x; both hold the
// arm at (0, 1, 0) from the root.
const float WALK_ANGLE = 1.2f;
const float RUN_ANGLE = -0.9f;

glm::quat turn(const glm::vec3 &p_axis, float p_angle) { return glm::angleAxis(p_angle, p_axis); }

// The clamp holds the last key's pose past time 1. Walk is sampled up to 13/16 at most, so its
// looping needs no counterpart here.
glm::quat walk_at(float p_time) { return glm::slerp(turn(glm::vec3(0, 0, 1), 0), turn(glm::vec3(0, 0, 1), WALK_ANGLE), std::min(p_time, 1.0f)); }
glm::quat run_at(float p_time) { return glm::slerp(turn(glm::vec3(1, 0, 0), 0), turn(glm::vec3(1, 0, 0), RUN_ANGLE), std::min(p_time, 1.0f)); }

// The rotation acts first and the offset second, so the arm turns about its own origin at height
// 1, not about the root.
glm::mat4 pose_of(const glm::quat &p_rotation) {
	return glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0)) * glm::mat4_cast(p_rotation);
}

IRef<Animation> arm_animation(const glm::vec3 &p_axis, float p_angle, bool p_loop) {
	IRef<Animation> anim(memnew(Animation));
	anim->add_track(":arm");
	anim->add_location_key(0, 0, Vector3(0, 1, 0));
	for (int k = 0; k < 2; k++) {
		// k = 0 gives the identity and k = 1 the full angle, the same two ends that walk_at and
		// run_at interpolate between.
		const glm::quat q = turn(p_axis, k * p_angle);
		anim->add_rotation_key(0, (float)k, Quat(q.x, q.y, q.z, q.w));
	}
	anim->set_length(1);
	anim->set_loop(p_loop);
	return anim;
}

// An animation node cross-fades walk into run on a skeleton whose child
// mesh is drawn skinned by the GL driver in the 640x480 window.
class AnimatedSkinTest : public GLTest {
protected:
	Renderer_GL14 *r = nullptr;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> root;
	IRef<SkeletonNode> rig;
	IRef<MeshNode> mesh_node;
	IRef<AnimationNode> player;

	void SetUp() override {
		GLTest::SetUp();
		ASSERT_TRUE(gl_context::open());
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
		// Comes from plain new, so TearDown frees it with delete; the renderer pairs memnew with
		// memdelete.
		loop = new SceneMainLoop;
		root = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(root);

		rig = memnew(SkeletonNode);
		rig->set_name("Rig");
		rig->set_bone_count(2);
		rig->add_bone(0, "root", Matrix4());
		Matrix4 arm_rest;
		arm_rest.load_translate(0, 1, 0);
		rig->add_bone(1, "arm", arm_rest, 0);
		root->add_child(rig);

		// A blade standing on the arm, all of it weighted to the arm.
		IRef<Material> red = r->create_material();
		red->set("flags/shaded", false);
		red->set("flags/double_sided", true);
		red->set("color/diffuse", Color(255, 0, 0, 255));
		red->set("color/ambient", Color(255, 0, 0, 255));
		SurfaceTool tool;
		tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS);
		// Bone index and weight alternate: bone 1, the arm, has the full weight 255. Set once, the
		// weights hold for all six vertices that follow.
		const unsigned char weights[Surface::MAX_WEIGHT_BYTES] = { 1, 255, 0, 0, 0, 0, 0, 0 };
		tool.add_weight(weights);
		for (const Vector3 &p : { Vector3(-0.3f, 1, 0), Vector3(0.3f, 1, 0), Vector3(0.3f, 3, 0), Vector3(-0.3f, 1, 0), Vector3(0.3f, 3, 0), Vector3(-0.3f, 3, 0) }) {
			tool.add_vertex(p);
		}
		IRef<Surface> blade = tool.commit();
		blade->set_material(red);
		IRef<Mesh> mesh = r->create_mesh();
		mesh->add_surface(blade);
		mesh_node = memnew(MeshNode);
		mesh_node->set_mesh(mesh);
		mesh_node->set_use_skeleton_node(true);
		// Replaces the mesh's rest box, which the swinging blade leaves, with a fixed large one.
		mesh_node->set_huge_AABB(true);
		rig->add_child(mesh_node);

		IRef<AnimationSet> set(memnew(AnimationSet));
		set->add_animation("walk", arm_animation(glm::vec3(0, 0, 1), WALK_ANGLE, true));
		set->add_animation("run", arm_animation(glm::vec3(1, 0, 0), RUN_ANGLE, false));
		set->add_blend_time("walk", "run", BLEND);
		player = memnew(AnimationNode);
		rig->add_child(player);
		player->set_animation_set(set);
	}
	void TearDown() override {
		// References to the nodes, and through them to the mesh and material the renderer created,
		// go before the loop and the renderer do.
		player.clear();
		mesh_node.clear();
		rig.clear();
		loop->set_scene_tree(IRef<SceneNode>());
		root.clear();
		delete loop;
		memdelete(r);
		// The context outlives the renderer, so the fixed-function state goes back to GL's
		// defaults here.
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_CULL_FACE);
		glDisable(GL_DEPTH_TEST);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		GLTest::TearDown();
	}

	// One frame: the player's pass, the skeleton's, then the picture.
	std::vector<unsigned char> frame() {
		player->process(STEP);
		rig->process(true);
		Matrix4 projection, camera;
		projection.set_projection(60, 640.0f / 480.0f, 0.5f, 100.0f);
		camera.set_lookat(Vector3(0, 2, 8), Vector3(0, 2, 0), Vector3(0, 1, 0));
		r->frame_begin();
		r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, camera);
		r->get_spatial_indexer()->render();
		r->frame_end();
		std::vector<unsigned char> px(640 * 480 * 3);
		// Rows are then packed without padding, 640 * 3 = 1920 bytes each, which is what px is
		// sized for.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
		return px;
	}

	// Both matrices are compared in glm's column-major order. The frame number tells the phases
	// apart: walk counts from 0, the fade from 100 and run from 200.
	void expect_pose(const glm::mat4 &p_expected, int p_frame) {
		const Matrix4 pose = rig->get_bone_pose(1);
		const float *e = glm::value_ptr(p_expected);
		for (int i = 0; i < 16; i++) {
			EXPECT_NEAR(pose.elements[i], e[i], 1e-5) << "frame " << p_frame << " element " << i;
		}
	}

	static int red_pixels(const std::vector<unsigned char> &p_px) {
		int n = 0;
		for (size_t i = 0; i < p_px.size(); i += 3) {
			// The clear colour (80, 80, 100) fails the test on red, so the background is not
			// counted.
			n += p_px[i] > 200 && p_px[i + 1] < 50;
		}
		return n;
	}
};

} // namespace

TEST_F(AnimatedSkinTest, CrossFadeDrivesTheSkinnedMesh) {
	ErrorCapture errors;
	player->play("walk");
	float walk_pos = 0;
	std::vector<unsigned char> previous;
	int changes = 0;
	// Walk alone: applied at its position, then advanced.
	for (int f = 0; f < 6; f++) {
		std::vector<unsigned char> px = frame();
		expect_pose(pose_of(walk_at(walk_pos)), f);
		EXPECT_GT(red_pixels(px), 100) << f;
		changes += !previous.empty() && px != previous;
		previous = px;
		walk_pos += STEP;
	}
	// The cross-fade: walk at weight 1, then run at b - t with weight 1 - t / b.
	player->play("run");
	float fade = BLEND;
	for (int f = 0;; f++) {
		fade -= STEP;
		const float t = fade;
		// In the first step t = 0.4375, w = 0.125 and run is at 0.0625; in the eighth t = 0, w = 1
		// and run is at 0.5.
		const float w = 1 - t / BLEND;
		const glm::quat blended = glm::normalize(glm::slerp(walk_at(walk_pos), run_at(BLEND - t), w));
		std::vector<unsigned char> px = frame();
		expect_pose(pose_of(w >= 1 ? run_at(BLEND - t) : blended), 100 + f);
		changes += px != previous;
		previous = px;
		if (t - STEP < 0) {
			break;
		}
		walk_pos += STEP;
		ASSERT_LT(f, 20);
	}
	EXPECT_FALSE(player->is_queued("walk"));
	EXPECT_FLOAT_EQ(player->get_animation_pos(), BLEND);
	// Run alone until it holds its last pose; the picture then stops.
	float run_pos = BLEND;
	float last_run_pos = -1;
	for (int f = 0; f < 12; f++) {
		std::vector<unsigned char> px = frame();
		expect_pose(pose_of(run_at(run_pos)), 200 + f);
		// Frame 8 is the first at 1.0 and may still differ from frame 7, so equal pictures are
		// required from frame 9 on.
		const bool held = run_pos >= 1.0f && last_run_pos >= 1.0f;
		last_run_pos = run_pos;
		if (held) {
			EXPECT_EQ(px, previous) << f;
		} else {
			changes += px != previous;
		}
		previous = px;
		run_pos = std::min(run_pos + STEP, 1.0f);
	}
	EXPECT_FALSE(player->is_active());
	// Walk can give 5 changes, the fade 8 and run 8, as run's first frame repeats the fade's last
	// pose: 21 at most.
	EXPECT_GT(changes, 15);
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_FALSE(rig->get_skeleton().is_null());
}
