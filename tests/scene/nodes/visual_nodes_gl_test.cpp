/*
 * Renders visual nodes through the OpenGL renderer and checks the pixels of the resulting frame.
 * The fixture builds a renderer, a scene loop and a current camera; each test adds nodes to the
 * tree or switches on their display, calls frame(), and compares pixel() with the expected colour
 * at places found by project(). Since pixel() reads what was last drawn, every scene change needs
 * a new frame() before it can be seen. Probes beside the geometry expect the clear colour, so a
 * frame flooded with one colour fails as well.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "physics/broad_phase_basic.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/particle_system_node.h"
#include "scene/nodes/primitive_list_node.h"
#include "scene/nodes/room_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "scene/nodes/spline_node.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

// The visual nodes drawn for real: a scene main loop draws through a camera
// at (0, 0, 10) looking down -Z into the 640x480 window, and the frame is
// read back. Expected places come from projecting the nodes' geometry with
// the camera's own matrices.
namespace {

Matrix4 translate(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.load_translate(p_x, p_y, p_z);
	return m;
}

struct Pixel {
	int r, g, b;
};

// The background the frames are expected to show wherever nothing was drawn.
const Pixel CLEAR = { 80, 80, 100 };

// Supplies triangles to a room through get_visible_geometry() while drawing nothing itself, so
// that lines found in the frame can only come from the room.
class TriangleVisual : public VisualNode {
public:
	DVector<Face3> faces;
	void draw(const SpatialRenderData &) override {}
	DVector<Face3> get_visible_geometry() const override { return faces; }
};

class VisualNodesGLTest : public GLTest {
protected:
	Renderer_GL14 *r = nullptr;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> root;
	IRef<CameraNode> camera;
	BroadPhase *(*saved_broad_phase)() = nullptr;
	// Set only when the fixture had to create the clock itself; TearDown() deletes it only then
	// and leaves an existing one alone.
	Time *own_time = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		// The factory is a static shared by the whole test program, so TearDown() has to put the
		// old one back.
		saved_broad_phase = BroadPhase::create_func;
		BroadPhaseBasic::set_as_default();
		if (!Time::get_singleton()) {
			own_time = memnew(TimePosix);
		}
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
		loop = new SceneMainLoop;
		root = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(root);
		camera = IRef<CameraNode>(memnew(CameraNode));
		root->add_child(camera);
		camera->set_local_matrix(translate(0, 0, 10));
		camera->set_as_current();
	}
	// The camera, the loop's tree and the root are released before the loop and the renderer are
	// deleted, so the nodes go while the renderer they draw with still exists. References local to
	// a test are already gone, since its body ends before this runs.
	void TearDown() override {
		camera = IRef<CameraNode>();
		loop->set_scene_tree(IRef<SceneNode>());
		root = IRef<SceneNode>();
		delete loop;
		memdelete(r);
		if (own_time) {
			memdelete(own_time);
		}
		BroadPhase::create_func = saved_broad_phase;
		// These are OpenGL's initial values. They are restored before the base class tears down,
		// so that later users of the context don't inherit the renderer's state.
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_CULL_FACE);
		glDisable(GL_COLOR_MATERIAL);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_DEPTH_TEST);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		GLTest::TearDown();
	}

	void frame() { loop->draw(); }

	// Counts from the bottom left like project(), so its results can be passed straight in after
	// truncation.
	static Pixel pixel(int p_x, int p_y) {
		unsigned char px[3] = { 0, 0, 0 };
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(p_x, p_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
		return { px[0], px[1], px[2] };
	}
	// The tolerance applies to each channel separately and absorbs colour rounding; passing 0
	// makes any change count.
	static bool is(const Pixel &p_got, const Pixel &p_want, int p_tol = 2) {
		return std::abs(p_got.r - p_want.r) <= p_tol && std::abs(p_got.g - p_want.g) <= p_tol && std::abs(p_got.b - p_want.b) <= p_tol;
	}

	// Window coordinates (origin bottom left) of a world point.
	void project(const Vector3 &p_point, float &r_x, float &r_y) {
		// World to camera space, then to clip space. The z row is skipped because only the window
		// position matters. Dividing by w gives -1 to 1, which maps to 0 to 640 and 0 to 480: x /
		// w = 0 lands on column 320, and 0.5 on 480. The point must not lie in the camera's own
		// plane, where w is 0.
		Matrix4 m = camera->get_projection_matrix() * camera->get_global_matrix().inverse();
		const float *e = m.elements;
		float x = e[0] * p_point.x + e[4] * p_point.y + e[8] * p_point.z + e[12];
		float y = e[1] * p_point.x + e[5] * p_point.y + e[9] * p_point.z + e[13];
		float w = e[3] * p_point.x + e[7] * p_point.y + e[11] * p_point.z + e[15];
		r_x = (x / w + 1) * 320;
		r_y = (y / w + 1) * 240;
	}

	// Without shading the vertex colours reach the frame unchanged, and double sided drawing makes
	// the winding of the test triangles irrelevant.
	IRef<Material> unlit() {
		IRef<Material> m = r->create_material();
		m->set("flags/shaded", Variant(false));
		m->set("flags/double_sided", Variant(true));
		return m;
	}
};

} // namespace

TEST_F(VisualNodesGLTest, ParticlesAppearWhereTheirTrajectoryProjects) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	root->add_child(n);
	// With no spread, radial acceleration or gravity, the path is a straight line that can be
	// worked out by hand.
	const char *zero[] = { "spread", "radial_acc_min", "radial_acc_max", "gravity_min", "gravity_max" };
	for (const char *key : zero) {
		n->set(String("systems/0/") + key, Variant(0.0));
	}
	n->set("systems/0/speed_min", Variant(3.0));
	n->set("systems/0/speed_max", Variant(3.0));
	n->set("systems/0/energy_min", Variant(10.0));
	n->set("systems/0/energy_max", Variant(10.0));
	n->set("systems/0/size_start", Variant(0.5));
	n->set("systems/0/size_end", Variant(0.5));
	n->set("systems/0/color_start", Variant(Color(255, 0, 0, 255)));
	n->set("systems/0/color_end", Variant(Color(255, 0, 0, 255)));
	// Four per second over 0.25 s emits exactly one particle. The rate then drops to 0, so the
	// second update only moves it. Both updates count towards its path: 3 * 0.25 twice gives 1.5.
	n->set("systems/0/emission_rate", Variant(4.0));
	n->update(0.25f);
	n->set("systems/0/emission_rate", Variant(0.0));
	n->update(0.25f);
	ASSERT_EQ(n->get_live_count(), 1);
	// Three units per second straight up, for half a second.
	Vector3 at(0, 1.5f, 0);
	EXPECT_NEAR(n->get_particle(0).position.y, 1.5f, 1e-5);

	frame();
	float cx, cy, left, bottom, right, top;
	project(at, cx, cy);
	// The size of 0.5 reaches that far to each side of the centre, so the square is one unit wide.
	project(at - Vector3(0.5f, 0.5f, 0), left, bottom);
	project(at + Vector3(0.5f, 0.5f, 0), right, top);
	const Pixel red = { 255, 0, 0 };
	EXPECT_TRUE(is(pixel((int)cx, (int)cy), red));
	// Inside each edge by a pixel and a half: red; outside by as much: the
	// clear colour.
	struct Probe {
		float x, y;
		bool inside;
	} probes[] = {
		{ left + 1.5f, cy, true }, { right - 1.5f, cy, true }, { cx, bottom + 1.5f, true }, { cx, top - 1.5f, true },
		{ left - 1.5f, cy, false }, { right + 1.5f, cy, false }, { cx, bottom - 1.5f, false }, { cx, top + 1.5f, false },
	};
	for (const Probe &p : probes) {
		Pixel got = pixel((int)p.x, (int)p.y);
		EXPECT_TRUE(is(got, p.inside ? red : CLEAR)) << p.x << "," << p.y << " got " << got.r << " " << got.g << " " << got.b;
	}
}

TEST_F(VisualNodesGLTest, SkeletonBonesShowAndABoundChildSitsAtItsBone) {
	IRef<Node> holder(memnew(DummyNode));
	root->add_child(holder);
	// Moves the skeleton off the origin, so that a bone matrix lacking the parent's transform
	// would put the line in the wrong place.
	holder->set_local_matrix(translate(1, -1, 0));
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	holder->add_child(s);
	s->set_bone_count(2);
	s->add_bone(0, "root", Matrix4());
	s->add_bone(1, "tip", translate(0, 2, 0), 0);
	IRef<Node> child(memnew(DummyNode));
	child->set_name("follower");
	s->add_child(child);
	s->bind_child_to_bone("follower", "tip");
	Matrix4 bend;
	// Turning the root by 0.3 radians swings the tip, 2 units away, about 2 * sin(0.3) = 0.59
	// sideways.
	bend.load_rotate(Vector3(0, 0, 1), 0.3f);
	s->set_bone_pose(0, bend);
	// No loop step runs in this test, so the skeleton is processed by hand before the bound
	// child's matrix is compared.
	s->process();
	Matrix4 final_tip = s->get_bone_final(1);
	EXPECT_TRUE(child->get_global_matrix() == final_tip);

	s->set("display", Variant(true));
	frame();
	// Along the bone from the root to the tip, the line is found within a
	// pixel of where it projects.
	const Pixel magenta = { 255, 100, 255 };
	Vector3 from = s->get_bone_final(0).get_translation();
	Vector3 to = final_tip.get_translation();
	int found = 0;
	// Samples at 1/4, 1/2 and 3/4 of the bone, keeping away from its ends.
	for (int k = 1; k <= 3; k++) {
		Vector3 p = from + (to - from) * (k / 4.0f);
		float px, py;
		project(p, px, py);
		bool hit = false;
		// The bone is closer to vertical than horizontal, so a rounding error shows sideways and
		// the search goes along x.
		for (int dx = -1; dx <= 1 && !hit; dx++) {
			hit = is(pixel((int)px + dx, (int)py), magenta);
		}
		EXPECT_TRUE(hit) << "at " << px << "," << py;
		found += hit;
	}
	EXPECT_EQ(found, 3);
	float fx, fy;
	project(from + Vector3(1, 0, 0), fx, fy);
	EXPECT_TRUE(is(pixel((int)fx, (int)fy), CLEAR));
}

TEST_F(VisualNodesGLTest, HiddenPrimitiveListLeavesTheFrameAndComesBack) {
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	root->add_child(list);
	list->set_material(unlit());
	PrimitiveListNode::Primitive tri;
	tri.points = 3;
	tri.vertices[0] = Vector3(-1, -1, 0);
	tri.vertices[1] = Vector3(1, -1, 0);
	tri.vertices[2] = Vector3(0, 1, 0.5f);
	tri.use_colors = true;
	for (int i = 0; i < 3; i++) {
		tri.colors[i] = Color(0, 200, 0, 255);
	}
	list->add_primitive(tri);
	float cx, cy;
	// A point well inside the triangle: at y = -0.3 it spans x from -0.65 to 0.65. The third
	// vertex's z of 0.5 gives the list's box the depth it needs to be drawn.
	project(Vector3(0, -0.3f, 0.15f), cx, cy);
	const Pixel green = { 0, 200, 0 };

	frame();
	EXPECT_TRUE(is(pixel((int)cx, (int)cy), green));
	list->set_visible(false);
	frame();
	EXPECT_TRUE(is(pixel((int)cx, (int)cy), CLEAR));
	list->set_visible(true);
	frame();
	EXPECT_TRUE(is(pixel((int)cx, (int)cy), green));

	// Flat towards the camera: its box has no depth, so it is not drawn.
	list->clear_primitive_list();
	tri.vertices[2].z = 0;
	list->add_primitive(tri);
	frame();
	EXPECT_TRUE(is(pixel((int)cx, (int)cy), CLEAR));
}

TEST_F(VisualNodesGLTest, SplineDisplayDrawsItsSegmentsInTheDisplayColour) {
	IRef<SplineNode> spline(memnew(SplineNode));
	// Nine reals make three points of x, y and z, all at y = 1, so the expected curve is a
	// horizontal line.
	Variant points(Variant::REAL_ARRAY, 9);
	double values[9] = { -2, 1, 0, 0, 1, 0, 2, 1, 0 };
	for (int i = 0; i < 9; i++) {
		points.array_set_real(i, values[i]);
	}
	spline->set("spline_points", points);
	// Outside the tree, drawn all the same.
	spline->set_display(true);
	// The spline sets no material: it draws with the one in force after the
	// pass's objects, here an unlit one.
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	root->add_child(list);
	list->set_material(unlit());
	PrimitiveListNode::Primitive dot;
	dot.points = 3;
	dot.vertices[0] = Vector3(-3, -3, 0);
	dot.vertices[1] = Vector3(-2.9f, -3, 0);
	dot.vertices[2] = Vector3(-3, -2.9f, 0.1f);
	// The z of 0.1 on the last vertex keeps the box from being flat, as a skipped list would not
	// bring its material into force. The triangle is tiny and far from every probed pixel.
	list->add_primitive(dot);

	frame();
	const Pixel blue = { 0, 0, 255 };
	// Two samples in each segment, away from the control points at -2, 0 and 2.
	for (float x : { -1.5f, -0.5f, 0.5f, 1.5f }) {
		float sx, sy;
		project(Vector3(x, 1, 0), sx, sy);
		bool hit = false;
		for (int dy = -1; dy <= 1 && !hit; dy++) {
			hit = is(pixel((int)sx, (int)sy + dy), blue);
		}
		EXPECT_TRUE(hit) << x;
	}
	float gx, gy;
	project(Vector3(0, 2, 0), gx, gy);
	EXPECT_TRUE(is(pixel((int)gx, (int)gy), CLEAR));

	spline->set_display(false);
	frame();
	float sx, sy;
	project(Vector3(0.5f, 1, 0), sx, sy);
	// While the display was on, one blue pixel of the three was enough; now all three must be
	// background.
	for (int dy = -1; dy <= 1; dy++) {
		EXPECT_TRUE(is(pixel((int)sx, (int)sy + dy), CLEAR));
	}
}

TEST_F(VisualNodesGLTest, RoomWireframeIsDrawnInsideItsBox) {
	IRef<RoomNode> room(memnew(RoomNode));
	root->add_child(room);
	room->set_local_matrix(translate(0, -2, 0));
	IRef<TriangleVisual> wall(memnew(TriangleVisual));
	Face3 f;
	f.vertex[0] = Vector3(-1, -1, 0);
	f.vertex[1] = Vector3(1, -1, 0);
	f.vertex[2] = Vector3(0, 1, 0);
	wall->faces.push_back(f);
	room->add_child(wall);
	// Nothing before the first generation.
	frame();
	float cx, cy;
	project(Vector3(0, -2, 0), cx, cy);
	// Counts changed pixels along the row through the room's origin, with no tolerance, so that
	// even a faint line would show.
	int drawn = 0;
	for (int x = 0; x < 640; x++) {
		drawn += !is(pixel(x, (int)cy), CLEAR, 0);
	}
	EXPECT_EQ(drawn, 0);

	room->call("generate_visibility", List<Variant>());
	ASSERT_GT(room->get_visibility_faces().size(), 0);
	frame();
	Rect3 box = room->get_local_AABB();
	// The room is only translated, so adding its offset turns the local box into a world box.
	Vector3 lo = box.pos + Vector3(0, -2, 0);
	Vector3 hi = lo + box.size;
	float x0, y0, x1, y1;
	// The face at hi.z is nearest to the camera and projects largest. With the box lying around x
	// = 0, its left and right edges therefore bound the whole box on screen.
	project(Vector3(lo.x, lo.y, hi.z), x0, y0);
	project(Vector3(hi.x, hi.y, hi.z), x1, y1);
	int inside = 0, outside = 0;
	for (int x = 0; x < 640; x++) {
		bool line = !is(pixel(x, (int)cy), CLEAR, 0);
		// One pixel of slack on each side allows for truncation and line rasterisation.
		if (x >= (int)x0 - 1 && x <= (int)x1 + 1) {
			inside += line;
		} else {
			outside += line;
		}
	}
	EXPECT_GT(inside, 0);
	EXPECT_EQ(outside, 0);
}
