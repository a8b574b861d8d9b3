/*
 * Checks the mesh node's draw path, bounding box and properties without a GL context. A recording
 * renderer takes the place of the driver: it keeps the matrices and the mesh, skeleton and
 * material of each call, and hands back a camera the test chooses. A mesh with no surfaces but a
 * given box is enough, as nothing is rasterised. A typical test sets up the node, clears the
 * journal, draws once and compares what was recorded. The fixture leaves the node outside the
 * tree, so a test decides where and when it enters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/material.h"
#include "render/mesh.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/mesh_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using scene_env::text;

namespace {

// A mesh without surfaces whose box is given.
class BoxMesh : public Mesh {
public:
	Rect3 box;
	// The default box is centred on the origin and differs on each axis, so mixed-up axes would
	// show.
	explicit BoxMesh(const Rect3 &p_box = Rect3(Vector3(-1, -2, -3), Vector3(2, 4, 6))) :
			box(p_box) {}
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_surface_count(int) override {}
	int get_surface_count() const override { return 0; }
	void add_surface(IRef<Surface>) override {}
	void set_surface(int, IRef<Surface>) override {}
	IRef<Surface> get_surface(int) const override { return IRef<Surface>(); }
	Rect3 get_AABB() const override { return box; }
};

// The drawing recorder with a camera and a journal of render_mesh.
class MeshRecorder : public DrawRecorder {
public:
	Matrix4 camera;
	struct MeshCall {
		IRef<Mesh> mesh;
		IRef<Skeleton> skeleton;
		IRef<Material> material;
	};
	std::vector<MeshCall> meshes;
	// The node reads the camera from here for its level of detail and its billboard; other modes
	// get the identity.
	Matrix4 render_get_matrix(MatrixMode p_mode) override { return p_mode == MATRIX_CAMERA ? camera : Matrix4(); }
	void render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton, IRef<Material> p_material) override {
		meshes.push_back({ p_mesh, p_skeleton, p_material });
	}
	// Filters the matrix calls down to the world matrices, in the order they were sent. A single
	// draw may send more than one.
	std::vector<Matrix4> world_matrices() const {
		std::vector<Matrix4> out;
		for (const DrawCall &c : of(DrawCall::SET_MATRIX)) {
			if (c.mode == MATRIX_WORLD) {
				out.push_back(c.matrix);
			}
		}
		return out;
	}
	// Empties both journals, so that indices such as meshes[0] refer to the next draw. The camera
	// stays as set.
	void clear() {
		calls.clear();
		meshes.clear();
	}
};

struct DrawCounter : public SignalTarget {
	int count = 0;
	void on_draw() { count++; }
};

Matrix4 translation(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.load_translate(p_x, p_y, p_z);
	return m;
}

void expect_matrix(const Matrix4 &p_a, const Matrix4 &p_b) {
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(p_a.elements[i], p_b.elements[i], 1e-5) << "element " << i;
	}
}

class MeshNodeTest : public SceneEnvTest {
protected:
	MeshRecorder *renderer = nullptr;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> root;
	IRef<MeshNode> node;

	void SetUp() override {
		SceneEnvTest::SetUp();
		renderer = memnew(MeshRecorder);
		loop = new SceneMainLoop;
		root = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(root);
		node = memnew(MeshNode);
		node->set_name("Rock");
	}
	void TearDown() override {
		// The node and the tree are released before the loop and the renderer they worked with.
		node.clear();
		loop->set_scene_tree(IRef<SceneNode>());
		root.clear();
		delete loop;
		memdelete(renderer);
		SceneEnvTest::TearDown();
	}
	void draw() { node->draw(SpatialRenderData()); }
	RecordedSpatialObject *object() { return renderer->indexer.last(); }
};

} // namespace

TEST_F(MeshNodeTest, LevelsOfDetailByWholeUnits) {
	// A level starts at its lower bound: 10, 37 and 82 already count as the next one. Negative
	// distances and NaN fall to level 0.
	const float distances[] = { 9.9f, 10.0f, 36.9f, 37.0f, 81.9f, 82.0f, 1e9f, -1.0f, NAN };
	const int levels[] = { 0, 1, 1, 2, 2, 3, 3, 0, 0 };
	for (size_t i = 0; i < sizeof(levels) / sizeof(levels[0]); i++) {
		EXPECT_EQ(MeshNode::lod_level_for_distance(distances[i]), levels[i]) << distances[i];
	}
	IRef<Mesh> far = memnew(BoxMesh);
	node->set("mesh_lod_2", Variant(far));
	root->add_child(node);
	const float at[] = { 5, 36.9f, 37, 81, 82, 200 };
	// Only level 2 has a mesh. At 5 and 36.9 the node draws nothing, so it does not reach for a
	// coarser level; at 82 and 200, where level 3 is empty, it falls back to the finer level 2.
	const bool drawn[] = { false, false, true, true, true, true };
	for (size_t i = 0; i < 6; i++) {
		renderer->clear();
		// The node stands at the origin, so the camera's x is the distance.
		renderer->camera = translation(at[i], 0, 0);
		draw();
		ASSERT_EQ(renderer->meshes.size(), drawn[i] ? 1u : 0u) << at[i];
		if (drawn[i]) {
			EXPECT_EQ(renderer->meshes[0].mesh, far);
		}
	}
}

TEST_F(MeshNodeTest, DrawOrderPostMatrixSkeletonAndMaterial) {
	IRef<Mesh> near = memnew(BoxMesh);
	node->set_mesh(near);
	root->add_child(node);
	node->set_local_matrix(translation(1, 2, 3));
	DrawCounter counter;
	node->about_to_draw_signal.connect(&counter, &DrawCounter::on_draw);
	draw();
	EXPECT_EQ(counter.count, 1);
	ASSERT_EQ(renderer->world_matrices().size(), 1u);
	expect_matrix(renderer->world_matrices()[0], translation(1, 2, 3));

	Matrix4 post;
	post.load_scale(2, 2, 2);
	node->set_post_matrix(post);
	// Going through the identity and back shows that the last matrix set is the one in force.
	node->set_post_matrix(Matrix4());
	node->set_post_matrix(post);
	renderer->clear();
	draw();
	// The post matrix stands on the right and so acts first: the mesh is doubled about its own
	// origin and then moved to (1, 2, 3). The other order would put it at (2, 4, 6).
	expect_matrix(renderer->world_matrices()[0], translation(1, 2, 3) * post);
	// The identity keeps the post matrix on: the picture equals the plain one.
	node->set_post_matrix(Matrix4());
	renderer->clear();
	draw();
	expect_matrix(renderer->world_matrices()[0], translation(1, 2, 3));

	IRef<Material> material = renderer->create_material();
	node->set_extra_material(material);
	renderer->clear();
	draw();
	ASSERT_EQ(renderer->meshes.size(), 1u);
	EXPECT_EQ(renderer->meshes[0].material, material);
	EXPECT_TRUE(renderer->meshes[0].skeleton.is_null());
	IRef<Skeleton> own = renderer->create_skeleton();
	node->set_skeleton(own);
	renderer->clear();
	draw();
	EXPECT_EQ(renderer->meshes[0].skeleton, own);

	// Not a material: reported at the draw, drawn without one.
	node->set_extra_material(IRef<IAPI>(memnew(BoxMesh)));
	// The capture starts after the assignment, so the error it holds was raised by the draw. The
	// setter takes any object and the cast happens later.
	ErrorCapture errors;
	renderer->clear();
	draw();
	EXPECT_EQ(errors.last(), "Invalid Type Assignment (safe cast failed)");
	EXPECT_TRUE(renderer->meshes[0].material.is_null());
}

TEST_F(MeshNodeTest, SkinsWithTheSkeletonNodeAbove) {
	IRef<SkeletonNode> rig = memnew(SkeletonNode);
	root->add_child(rig);
	IRef<Node> middle = memnew(Node);
	rig->add_child(middle);
	// A plain node lies between the two, so the search for a skeleton node has to go past the
	// direct parent.
	middle->add_child(node);
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh)));
	IRef<Skeleton> own = renderer->create_skeleton();
	node->set_skeleton(own);
	node->set("use_skeleton_node", Variant(true));
	// The skeleton node has no resource yet: drawn without skeleton.
	draw();
	ASSERT_EQ(renderer->meshes.size(), 1u);
	// Once a skeleton node is found its answer counts even when it is null; the node's own
	// skeleton is no substitute here.
	EXPECT_TRUE(renderer->meshes[0].skeleton.is_null());
	rig->set_bone_count(1);
	ASSERT_FALSE(rig->get_skeleton().is_null());
	renderer->clear();
	draw();
	EXPECT_EQ(renderer->meshes[0].skeleton, rig->get_skeleton());
	// Drawing with the rig's skeleton does not overwrite the one assigned to the node.
	EXPECT_EQ(node->get_skeleton(), own);

	// Without a skeleton node above: the node's own, searched every draw.
	IRef<MeshNode> lone = memnew(MeshNode);
	lone->set_mesh(IRef<Mesh>(memnew(BoxMesh)));
	lone->set_skeleton(own);
	lone->set_use_skeleton_node(true);
	root->add_child(lone);
	renderer->clear();
	lone->draw(SpatialRenderData());
	EXPECT_EQ(renderer->meshes[0].skeleton, own);
}

TEST_F(MeshNodeTest, BoneAttachmentAndBillboard) {
	IRef<SkeletonNode> rig = memnew(SkeletonNode);
	root->add_child(rig);
	rig->set_bone_count(1);
	rig->add_bone(0, "hand", translation(0, 1, 0));
	rig->set_bone_pose(0, translation(5, 0, 0));
	rig->add_child(node);
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh)));
	node->set_bone_name("hand");
	node->set_parent_in_place(false);
	Matrix4 post;
	post.load_scale(3, 3, 3);
	node->set_post_matrix(post);
	draw();
	std::vector<Matrix4> worlds = renderer->world_matrices();
	// The node sends its own world matrix first and then the one for the bone.
	ASSERT_EQ(worlds.size(), 2u);
	// The second matrix is the bone's, without the post matrix.
	expect_matrix(worlds[1], rig->get_global_matrix() * rig->get_bone_skel_global(0));
	// The draw also stores the bone's matrix as the node's pose matrix, which is why the pose can
	// outlast the bone name.
	expect_matrix(node->get_pose_matrix(), rig->get_bone_skel_global(0));

	// Clearing the bone keeps the last pose.
	node->set_bone_name("");
	renderer->clear();
	draw();
	expect_matrix(node->get_pose_matrix(), rig->get_bone_skel_global(0));

	// The billboard: the camera's turn, the node's scale and place, times the post matrix.
	Matrix4 scaled = translation(4, 5, 6);
	scaled.scale(2, 2, 2);
	node->set_local_matrix(scaled);
	// Removes the pose left by the bone, which would otherwise still be part of the node's
	// placement.
	node->set_pose_matrix(Matrix4());
	Matrix4 camera;
	camera.load_rotate(Vector3(0, 1, 0), 0.5f);
	camera.set_translation(Vector3(0, 0, 20));
	renderer->camera = camera;
	node->set_billboard(true);
	renderer->clear();
	draw();
	// Starts from the camera for its rotation; the camera's position is then replaced by the
	// node's. With the node's scale of 2 and the post matrix's 3, the mesh ends up 6 times its
	// size.
	Matrix4 expected = camera;
	expected.scale(2, 2, 2);
	expected.set_translation(node->get_global_matrix().get_translation());
	expect_matrix(renderer->world_matrices().back(), expected * post);
}

TEST_F(MeshNodeTest, BoxFollowsSlotZeroAndTheHugeFlag) {
	root->add_child(node);
	EXPECT_EQ(node->get_local_AABB().size, Vector3());
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh)));
	EXPECT_EQ(node->get_local_AABB().pos, Vector3(-1, -2, -3));
	// A mesh at level 1 with another box must not affect the node's box.
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh(Rect3(Vector3(), Vector3(9, 9, 9))))), 1);
	EXPECT_EQ(node->get_local_AABB().pos, Vector3(-1, -2, -3));
	node->set_huge_AABB(true);
	EXPECT_EQ(node->get_local_AABB().pos, Vector3(-50, -50, -50));
	EXPECT_EQ(node->get_local_AABB().size, Vector3(100, 100, 100));
	// Switching the flag off brings back the box of the mesh at level 0, so the flag covers that
	// box without losing it.
	node->set_huge_AABB(false);
	EXPECT_EQ(node->get_local_AABB().size, Vector3(2, 4, 6));
	node->set_mesh(IRef<Mesh>());
	EXPECT_EQ(node->get_local_AABB().size, Vector3());
}

TEST_F(MeshNodeTest, PropertiesAndErrors) {
	List<IAPI::PropertyInfo> list;
	node->get_property_list(&list);
	std::vector<std::string> names;
	std::vector<unsigned> usages;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		names.push_back(text(e->get().path));
		usages.push_back(e->get().usage_flags);
	}
	const std::vector<std::string> own = { "mesh", "mesh_lod_1", "mesh_lod_2", "mesh_lod_3", "skeleton", "use_skeleton_node", "bone_name",
		"parent_in_place", "billboard" };
	ASSERT_GE(names.size(), own.size());
	// The list begins with whatever the base classes add, so just its tail is compared, order
	// included.
	EXPECT_EQ(std::vector<std::string>(names.end() - own.size(), names.end()), own);
	// Counted from the end, 9 is mesh, 5 is skeleton and 4 is use_skeleton_node; the skeleton
	// differs from the other two in its usage flags.
	EXPECT_EQ(usages[names.size() - 5], 4u);
	EXPECT_EQ(usages[names.size() - 4], 7u);
	EXPECT_EQ(usages[names.size() - 9], 7u);
	EXPECT_EQ(node->get_property_hint("mesh_lod_3").type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(node->get_property_hint("mesh").hint), "Mesh");
	EXPECT_EQ(text(node->get_property_hint("skeleton").hint), "Skeleton");
	EXPECT_TRUE(node->get("parent_in_place").get_bool());
	node->set("bone_name", Variant("hand"));
	EXPECT_EQ(text(node->get("bone_name").get_string()), "hand");

	ErrorCapture errors;
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh)));
	// A value of the wrong type does not leave the old mesh in place: the failed cast yields null
	// and the slot is emptied.
	node->set("mesh", Variant(IRef<Skeleton>(renderer->create_skeleton())));
	EXPECT_EQ(errors.last(), "Invalid Type Assignment (safe cast failed)");
	EXPECT_TRUE(node->get_mesh().is_null());
	// Levels run from 0 to 3, so 4 is the first one out of range; -1 is refused in the same way
	// below.
	EXPECT_TRUE(node->get_mesh(4).is_null());
	EXPECT_EQ(errors.last(), "Index lod_level out of size (MAX_LOD_LEVEL).");
	EXPECT_EQ(errors.reports().back().file, "scene/nodes/mesh_node.cpp");
	node->set_mesh(IRef<Mesh>(memnew(BoxMesh)), -1);
	EXPECT_EQ(errors.last(), "Index lod_level out of size (MAX_LOD_LEVEL).");

	List<IAPI::MethodInfo> methods;
	node->get_method_list(&methods);
	std::vector<std::string> calls;
	for (const List<IAPI::MethodInfo>::Iterator *e = methods.begin(); e; e = e->next()) {
		calls.push_back(text(e->get().name));
	}
	const std::vector<std::string> tools = { "make_collision_nodes", "apply_global_matrix", "force_make_trimesh_node", "flip_faces",
		"merge_surfaces", "add_new_surface", "copy_last_surface" };
	ASSERT_GE(calls.size(), tools.size());
	EXPECT_EQ(std::vector<std::string>(calls.end() - tools.size(), calls.end()), tools);
	EXPECT_TRUE(node->is_type("MeshNode") && node->is_type("VisualNode") && node->is_type("Node"));

	errors.clear();
	// Level 0 is still empty after the failed assignment above, and the rest of the test depends
	// on that. Each tool must report the missing mesh, and apply_global_matrix does so with a
	// message of its own.
	node->call("apply_global_matrix", List<Variant>());
	EXPECT_EQ(errors.last(), "Condition ' !mesh[lod_level] ' failed.");
	for (const char *name : { "make_collision_nodes", "force_make_trimesh_node", "flip_faces", "merge_surfaces", "add_new_surface", "copy_last_surface" }) {
		// Cleared in each round, so that last() cannot return the previous tool's identical
		// message.
		errors.clear();
		EXPECT_TRUE(node->call(name, List<Variant>()).is_nil());
		EXPECT_EQ(errors.last(), "Condition ' !shared ' failed. returned: __null") << name;
	}
}

// The box is taken again when the node enters the scene, not when the
// mesh's own box changes meanwhile.
TEST_F(MeshNodeTest, BoxIsRecomputedOnSceneEntry) {
	IRef<BoxMesh> mesh = memnew(BoxMesh);
	node->set_mesh(mesh);
	// Changes the box behind the node's back. The node keeps the copy it took in set_mesh, so its
	// size stays (2, 4, 6).
	mesh->box = Rect3(Vector3(), Vector3(5, 5, 5));
	EXPECT_EQ(node->get_local_AABB().size, Vector3(2, 4, 6));
	// A post matrix neither scales the stored box nor causes it to be read again.
	node->set_post_matrix(Matrix4().load_scale(2, 2, 2));
	EXPECT_EQ(node->get_local_AABB().size, Vector3(2, 4, 6));
	// The root already belongs to the loop's tree, so adding the node makes it enter the scene and
	// read the mesh's box anew.
	root->add_child(node);
	EXPECT_EQ(node->get_local_AABB().size, Vector3(5, 5, 5));
}
