/*
 * Checks by reading pixels back that a collision node with its display property on shows a convex
 * volume and shows nothing for a triangle mesh. Each step swaps the volume or moves the node,
 * draws one frame through the main loop and compares the centre pixel with the clear colour. The
 * loop and nodes are locals of the test, so they are gone before TearDown deletes the renderer.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "collision/convex_polygon_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "drivers/opengl/renderer_gl14.h"
#include "physics/broad_phase_basic.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/scene_node.h"
#include "support/gl_context.h"

namespace {

// The collision display drawn by the OpenGL driver through the main loop's
// camera, as a game frame draws it.
class CollisionDisplayTest : public GLTest {
protected:
	BroadPhase *(*saved_broad_phase)() = nullptr;
	Renderer_GL14 *r = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		// The factory pointer is static and shared by the whole process, so it is kept here and
		// put back in TearDown.
		saved_broad_phase = BroadPhase::create_func;
		BroadPhaseBasic::set_as_default();
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
	}
	void TearDown() override {
		memdelete(r);
		// GL state belongs to the context, not to the renderer object, so what drawing may have
		// changed is set back to GL's initial values while the context is still there.
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_CULL_FACE);
		glDisable(GL_COLOR_MATERIAL);
		glDisable(GL_DEPTH_TEST);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		BroadPhase::create_func = saved_broad_phase;
		GLTest::TearDown();
	}

	static std::vector<int> pixel(int p_x, int p_y) {
		unsigned char px[3] = { 0, 0, 0 };
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(p_x, p_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
		return { px[0], px[1], px[2] };
	}
};

} // namespace

TEST_F(CollisionDisplayTest, ConvexVolumeShowsAndTriangleMeshDoesNot) {
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	IRef<CameraNode> camera(memnew(CameraNode));
	Matrix4 eye;
	eye.set_lookat(Vector3(0, 0, 5), Vector3(0, 0, 0), Vector3(0, 1, 0));
	camera->set_global_matrix(eye);
	root->add_child(camera);
	IRef<CollisionNode> node(memnew(CollisionNode));
	node->set_volume(IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(1, 1, 1)))));
	node->set("display", Variant(true));
	root->add_child(node);
	loop.set_scene_tree(root);
	camera->set_as_current();

	const std::vector<int> clear = { 80, 80, 100 };
	loop.draw();
	EXPECT_NE(pixel(320, 240), clear);
	// A corner pixel away from the box must keep the clear colour, which shows that the centre
	// differs because of the box and not because of another background.
	EXPECT_EQ(pixel(5, 5), clear);

	node->set_volume(IRef<Volume>(memnew(TriangleMeshVolume)));
	loop.draw();
	EXPECT_EQ(pixel(320, 240), clear);

	// Moved out of view: the box follows the node.
	node->set_volume(IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(1, 1, 1)))));
	loop.draw();
	EXPECT_NE(pixel(320, 240), clear);
	Matrix4 away;
	away.set_translation(Vector3(0, 50, 0));
	node->set_local_matrix(away);
	loop.draw();
	EXPECT_EQ(pixel(320, 240), clear);
}
