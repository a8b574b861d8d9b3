/*
 * Tests how the collision and physics nodes build a body from a volume, when that body enters and
 * leaves the physics world, and how transforms pass between node and body. A CollisionNode pushes
 * its place onto a static body, while a RigidBodyNode takes its place from the simulated body.
 * Much depends on order: whether a SceneMainLoop exists, whether the node is in its tree, and what
 * was set before the volume. The display tests use a recording renderer and indexer, which keep
 * the boxes, matrices and triangles they receive so that the asserts can read them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "collision/sphere_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "physics/character_body.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/physics_body_node.h"
#include "scene/nodes/rigid_body_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "support/test_renderer.h"

using scene_env::text;

namespace {

// The argument is a half extent: box(1) reaches from -1 to 1 on each axis. The display test relies
// on this for its corner and face distances.
IRef<Volume> box(float p_half) {
	return IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(p_half, p_half, p_half))));
}

IRef<Volume> sphere(float p_radius) {
	return IRef<Volume>(memnew(SphereVolume(p_radius)));
}

Matrix4 at(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

// Whether the world holds the body: a segment through its place hits it.
bool world_hits(Physics *p_physics, const Vector3 &p_from, const Vector3 &p_to) {
	// The call needs somewhere to write the hit point and normal, but both are dropped. Whether a
	// body came back is the whole answer.
	Vector3 point, normal;
	return p_physics->intersect_segment(p_from, p_to, point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()) != nullptr;
}

// Keeps what a node hands to its spatial object. The stored draw callback lets a test trigger
// drawing by hand, since the recording indexer's render() does nothing.
class RecordingObject : public SpatialObject {
public:
	Method1<const SpatialRenderData &> draw;
	Rect3 aabb;
	// Counts the calls, so a test can tell a box that was left alone from one that was set again
	// to an equal value.
	int aabb_sets = 0;
	// Held weakly so that the recording does not keep the node alive after the test lets go of it.
	WeakRef<IAPI> owner;
	void set_visible_callback(const Method1<const SpatialRenderData &> &) override {}
	void set_draw_callback(const Method1<const SpatialRenderData &> &p_method) override { draw = p_method; }
	void set_AABB(const Rect3 &p_aabb) override {
		aabb = p_aabb;
		aabb_sets++;
	}
	void set_owner(const IRef<IAPI> &p_owner) override { owner = p_owner; }
};

// Owns the objects it hands out. Each sits behind its own pointer, so its address stays good when
// the vector grows, and removal is merely counted, so a test may still read an object the node has
// given up.
class RecordingIndexer : public SpatialIndexer {
public:
	std::vector<std::unique_ptr<RecordingObject> > objects;
	int removed = 0;
	// When true, creation returns null, which drives the node's failure path.
	bool refuse = false;
	SpatialObject *create_spatial_object() override {
		if (refuse) {
			return nullptr;
		}
		objects.emplace_back(new RecordingObject);
		return objects.back().get();
	}
	bool remove_spatial_object(SpatialObject *) override {
		removed++;
		return true;
	}
	void render() override {}
	void add_light(const IRef<Light> &) override {}
	void add_global_light(const IRef<Light> &) override {}
	void remove_global_light(const IRef<Light> &) override {}
	void set_fog(Renderer::FogMode, float, float, float, float, Color, Renderer::FogCoordSrc) override {}
	void get_objects_in_segment(const Vector3 &, const Vector3 &, List<IRef<IAPI> > *) override {}
};

// Records the primitives drawn and the world matrix they were drawn with.
class PrimitiveRenderer : public TestRenderer {
public:
	RecordingIndexer indexer;
	struct Triangle {
		Vector3 points[3];
		Vector3 normals[3];
		Color colors[3];
		bool has_binormals;
		bool has_uvs;
	};
	std::vector<Triangle> triangles;
	Matrix4 world;
	// Tells a repeated set of an equal matrix from no set at all.
	int world_sets = 0;
	IRef<Material> material;

	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override {
		if (p_mode == MATRIX_WORLD) {
			world = p_matrix;
			world_sets++;
		}
	}
	void render_primitive_set_material(IRef<Material> p_material) override { material = p_material; }
	// Copies the points so they can be read after the call. The ASSERT leaves the function on any
	// count but three, before the arrays are read. Normals and colors are read without a null
	// check, so the drawing code must pass both; for binormals and uvs it is enough to note
	// whether they came.
	void render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) override {
		ASSERT_EQ(p_points, 3);
		Triangle t;
		for (int i = 0; i < 3; i++) {
			t.points[i] = p_vertices[i];
			t.normals[i] = p_normals[i];
			t.colors[i] = p_colors[i];
		}
		t.has_binormals = p_binormals != nullptr;
		t.has_uvs = p_uvs != nullptr;
		triangles.push_back(t);
	}
	SpatialIndexer *get_spatial_indexer() override { return &indexer; }
};

class PhysicsNodesTest : public SceneEnvTest {};

} // namespace

/* CollisionNode */

TEST_F(PhysicsNodesTest, CollisionNodeDefaultsPropertiesAndHints) {
	IRef<CollisionNode> node(memnew(CollisionNode));
	EXPECT_EQ(node->get("flags").get_int(), 1);
	EXPECT_EQ(node->get_friction(), 1.0f);
	EXPECT_EQ(node->get_bounce(), 0.0f);
	EXPECT_TRUE(node->get("collidable").get_bool());
	EXPECT_FALSE(node->get("teleports").get_bool());
	EXPECT_FALSE(node->get("display").get_bool());
	EXPECT_EQ(node->get_static_body(), nullptr);
	EXPECT_EQ(node->get("user_data").get_type(), Variant::NIL);

	List<IAPI::PropertyInfo> list;
	node->get_property_list(&list);
	std::vector<std::string> own;
	// The first seven entries are inherited, so the node's own begin at index 7. Each is joined
	// with its usage flags, which checks names, order and flags in one comparison; display alone
	// differs, with 4 instead of 7.
	for (int i = 7; i < list.size(); i++) {
		own.push_back(text(list[i].path) + ":" + std::to_string(list[i].usage_flags));
	}
	EXPECT_EQ(text(list[0].path), "name");
	EXPECT_EQ(own, (std::vector<std::string>{ "volume:7", "user_data:7", "flags:7", "friction:7", "collidable:7", "teleports:7", "display:4" }));
	EXPECT_EQ(list[8].type, Variant::STRING);

	// Friction takes a real but not an integer: 3 leaves the default 1.0 in place, then 0.5 is
	// accepted.
	node->set("friction", Variant(3));
	EXPECT_EQ(node->get("friction").get_real(), 1.0);
	node->set("friction", Variant(0.5));
	EXPECT_EQ(node->get_friction(), 0.5f);
	// Flags accept a real and store it as an integer, so 5.0 reads back as INT 5. The string "9"
	// is not converted and leaves the 5.
	node->set("flags", Variant(5.0));
	EXPECT_EQ(node->get("flags").get_type(), Variant::INT);
	EXPECT_EQ(node->get("flags").get_int(), 5);
	node->set("flags", Variant("9"));
	EXPECT_EQ(node->get("flags").get_int(), 5);
	// An integer is no substitute for a bool here: 0 does not switch collidable off.
	node->set("collidable", Variant(0));
	EXPECT_TRUE(node->get("collidable").get_bool());
	// Bounce is missing from the property list above, so setting it by name does not reach the
	// value get_bounce() returns.
	node->set("bounce", Variant(0.7));
	EXPECT_EQ(node->get_bounce(), 0.0f);

	IAPI::PropertyHint hint = node->get_property_hint("flags");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_FLAGS);
	// The empty second name holds a place in the list, which keeps Dynamic third and Influence
	// fourth.
	EXPECT_EQ(text(hint.hint), "Static,,Dynamic,Influence");
	hint = node->get_property_hint("volume");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(hint.hint), "Volume");
	EXPECT_EQ(node->get_property_hint("friction").type, IAPI::PropertyHint::HINT_NONE);
}

TEST_F(PhysicsNodesTest, CollisionBodyFollowsTheNodeIntoThroughAndOutOfTheWorld) {
	SceneMainLoop loop;
	Physics *physics = loop.get_physics();
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);

	IRef<CollisionNode> node(memnew(CollisionNode));
	// These values are set while there is no body to receive them. The volume comes last and
	// builds the body, which must then pick all of them up from the node.
	node->set("user_data", Variant("crate"));
	node->set("friction", Variant(0.25));
	node->set("collidable", Variant(false));
	node->set("flags", Variant(8));
	node->set("volume", Variant(box(1)));
	StaticBody *body = node->get_static_body();
	ASSERT_NE(body, nullptr);
	// A loop exists, yet the body has no world: a CollisionNode registers its body on entering the
	// tree, unlike a RigidBodyNode, which does so as soon as the volume is set.
	EXPECT_EQ(body->get_world(), nullptr);
	EXPECT_EQ(body->get_friction(), 0.25f);
	EXPECT_FALSE(body->is_collidable());
	EXPECT_EQ(text(body->get_user_data().get_string()), "crate");
	EXPECT_EQ(body->get_extra_flags(), 8u);
	// Once the body exists, a property change must reach it directly and not wait for a new
	// volume.
	node->set("collidable", Variant(true));
	EXPECT_TRUE(body->is_collidable());

	// Entering the tree registers it; a node placed before add_child is
	// moved by the change add_child announces.
	node->set_local_matrix(at(0, 5, 0));
	root->add_child(node);
	EXPECT_EQ(body->get_world(), physics);
	// With teleports off, the move is left pending as a target transform. Further down teleports
	// is on, and the same kind of move shows in get_transform() at once.
	EXPECT_TRUE(body->is_transform_pending());
	EXPECT_TRUE(body->get_target_transform() == at(0, 5, 0));

	// Moving an ancestor reaches the body.
	IRef<DummyNode> mover(memnew(DummyNode));
	// Leaving the tree takes the body out of the world but does not destroy it; the same pointer
	// is used again after the node is added under mover.
	root->take_child(node);
	EXPECT_EQ(body->get_world(), nullptr);
	root->add_child(mover);
	mover->add_child(node);
	node->set("teleports", Variant(true));
	// The node keeps its local (0, 5, 0), so below the moved parent its global place, and the
	// body's, is (10, 5, 0).
	mover->set_local_matrix(at(10, 0, 0));
	EXPECT_TRUE(body->get_transform() == at(10, 5, 0));
	// The box now spans y from 4 to 6 at x = 10, so a vertical segment from 20 down to -20 must
	// cross it. This checks the world's own view of the body, not just the stored transform.
	EXPECT_TRUE(world_hits(physics, Vector3(10, 20, 0), Vector3(10, -20, 0)));

	// An empty volume destroys the body; a volume set inside the tree gives
	// a registered body at the identity.
	node->set_volume(IRef<Volume>());
	EXPECT_EQ(node->get_static_body(), nullptr);
	EXPECT_EQ(physics->get_body_list_count(), 0);
	node->set_volume(box(1));
	ASSERT_NE(node->get_static_body(), nullptr);
	EXPECT_EQ(node->get_static_body()->get_world(), physics);
	// The node itself still stands at (10, 5, 0): building a body does not copy the node's place
	// into it.
	EXPECT_TRUE(node->get_static_body()->get_transform() == Matrix4());

	mover->take_child(node);
	EXPECT_EQ(physics->get_body_list_count(), 0);
	// Destroying the node destroys its body (the leak check sees it).
	node.clear();
}

// The body takes its owner at the moment the volume is set and is not kept in step afterwards.
// With the owner set first the body gets root; in the second half the volume comes first and the
// body's owner stays null.
TEST_F(PhysicsNodesTest, CollisionBodyTakesTheOwnerWhenTheVolumeIsSet) {
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	IRef<CollisionNode> node(memnew(CollisionNode));
	root->add_child(node);
	node->set_owner(root);
	node->set_volume(box(1));
	EXPECT_TRUE(node->get_static_body()->get_owner() == root);

	IRef<CollisionNode> later(memnew(CollisionNode));
	later->set_volume(box(1));
	root->add_child(later);
	later->set_owner(root);
	EXPECT_TRUE(later->get_static_body()->get_owner().is_null());
}

// No SceneMainLoop is made here, so there is no physics world to join. Setting a volume must still
// build the body.
TEST_F(PhysicsNodesTest, CollisionBodyWithoutLoopIsBuiltButNotRegistered) {
	IRef<CollisionNode> node(memnew(CollisionNode));
	node->set_volume(box(1));
	ASSERT_NE(node->get_static_body(), nullptr);
	EXPECT_EQ(node->get_static_body()->get_world(), nullptr);
}

TEST_F(PhysicsNodesTest, CollisionDisplayDrawsTheConvexVolume) {
	// Must exist before display is switched on, because that is when the node asks the renderer's
	// indexer for a spatial object.
	PrimitiveRenderer renderer;
	IRef<CollisionNode> node(memnew(CollisionNode));
	node->set("display", Variant(true));
	// Switching on a display that is already on must not create a second object, hence the count
	// of one below.
	node->set("display", Variant(true));
	ASSERT_EQ(renderer.indexer.objects.size(), 1u);
	EXPECT_TRUE(node->get("display").get_bool());
	RecordingObject *object = renderer.indexer.objects[0].get();
	EXPECT_TRUE(IRef<IAPI>(object->owner) == node);
	EXPECT_EQ(object->aabb_sets, 0);

	node->set_local_matrix(at(2, 0, 0));
	// Without a body the move leaves the box alone.
	EXPECT_EQ(object->aabb_sets, 0);
	node->set_volume(box(1));
	EXPECT_EQ(object->aabb_sets, 1);
	// The box follows the node's place: centre x of 2 less the half extent of 1 gives 1, while y
	// and z start at -1.
	EXPECT_TRUE(object->aabb.pos == Vector3(1, -1, -1));

	object->draw.call(SpatialRenderData());
	EXPECT_TRUE(renderer.world == at(2, 0, 0));
	EXPECT_FALSE(renderer.material.is_null());
	// Six faces, each split into two triangles.
	ASSERT_EQ(renderer.triangles.size(), 12u);
	for (const PrimitiveRenderer::Triangle &t : renderer.triangles) {
		// Despite its name this is not compared with the recorded normals. Its length is checked,
		// since a triangle collapsed to a line or point would give zero. The points are in the
		// volume's own space, so for box(1) each face lies at distance 1 from the origin: (1, -1,
		// 1) with normal (1, 0, 0) gives a dot product of 1.
		Vector3 normal = Vector3::cross(t.points[2] - t.points[0], t.points[1] - t.points[0]);
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(t.colors[i].to_32(), Color(60, 100, 150, 100).to_32());
			EXPECT_EQ(t.normals[i].length(), 1.0f);
			EXPECT_TRUE(t.normals[i] == t.normals[0]);
			// Every point lies on the face whose normal it carries.
			EXPECT_FLOAT_EQ(t.points[i].dot(t.normals[i]), 1.0f);
		}
		EXPECT_GT(normal.length(), 0.0f);
		EXPECT_FALSE(t.has_binormals);
		EXPECT_FALSE(t.has_uvs);
	}

	// A triangle mesh draws nothing but still sets the matrix.
	renderer.triangles.clear();
	node->set_volume(IRef<Volume>(memnew(TriangleMeshVolume)));
	// The matrix would be the same as in the earlier draw, so comparing its value would prove
	// nothing; the counter shows that it was set again.
	int sets = renderer.world_sets;
	object->draw.call(SpatialRenderData());
	EXPECT_EQ(renderer.world_sets, sets + 1);
	EXPECT_TRUE(renderer.triangles.empty());

	node->set("display", Variant(false));
	EXPECT_EQ(renderer.indexer.removed, 1);
	EXPECT_FALSE(node->get("display").get_bool());

	renderer.indexer.refuse = true;
	ErrorCapture cap;
	node->set("display", Variant(true));
	// The message quotes the failed condition word for word, so renaming that variable in the node
	// means changing this string as well.
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !visual_debug ' failed." });
	EXPECT_EQ(cap.reports()[0].file, "scene/nodes/collision_node.cpp");
	EXPECT_FALSE(node->get("display").get_bool());
}

TEST_F(PhysicsNodesTest, CollisionDisplayBoxFollowsTheTree) {
	PrimitiveRenderer renderer;
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	IRef<CollisionNode> node(memnew(CollisionNode));
	// Display goes on before there is a volume or a tree, so the box has to catch up as each of
	// them arrives.
	node->set("display", Variant(true));
	RecordingObject *object = renderer.indexer.objects[0].get();
	ErrorCapture cap;
	// No volume: the box cannot be made.
	root->add_child(node);
	EXPECT_EQ(cap.last(), "Condition ' !shared ' failed. returned: __null");
	EXPECT_EQ(object->aabb_sets, 0);
	node->set_volume(sphere(2));
	// A sphere of radius 2 is 4 across on each axis.
	EXPECT_TRUE(object->aabb.size == Vector3(4, 4, 4));
	// Leaving the tree resets the box to zero size at the origin, although the node keeps its
	// volume and its display.
	root->take_child(node);
	EXPECT_TRUE(object->aabb.size == Vector3());
	EXPECT_TRUE(object->aabb.pos == Vector3());
}

/* RigidBodyNode */

TEST_F(PhysicsNodesTest, RigidBodyNodeDefaultsAndReflection) {
	IRef<RigidBodyNode> node(memnew(RigidBodyNode));
	EXPECT_EQ(node->get_friction(), 1.0f);
	EXPECT_EQ(node->get_bounce(), 0.0f);
	EXPECT_EQ(node->get_mass(), 1.0f);
	EXPECT_TRUE(node->get_volume().is_null());
	EXPECT_EQ(node->get_rigid_body(), nullptr);
	EXPECT_EQ(node->get_matrix_mode(), Node::MATRIX_MODE_GLOBAL);
	EXPECT_EQ(node->get_process_flags(), 33u);

	List<IAPI::PropertyInfo> list;
	node->get_property_list(&list);
	// Seven inherited entries plus volume. Friction, bounce and mass are reached through their
	// methods and are not listed as properties.
	ASSERT_EQ(list.size(), 8);
	EXPECT_EQ(text(list[7].path), "volume");
	EXPECT_EQ(list[7].type, Variant::IOBJ);
	EXPECT_EQ(list[7].usage_flags, 7u);
	IAPI::PropertyHint hint = node->get_property_hint("volume");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(hint.hint), "Volume");
	List<IAPI::MethodInfo> methods;
	node->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	EXPECT_EQ(text(methods[0].name), "show_collision");
	EXPECT_EQ(methods[0].parameters.size(), 0);
	EXPECT_EQ(node->call("show_collision", List<Variant>()).get_type(), Variant::NIL);

	// A value that holds no object leaves the volume empty.
	node->set("volume", Variant(3));
	EXPECT_TRUE(node->get_volume().is_null());
	IRef<Volume> v = sphere(1);
	node->set("volume", Variant(v));
	EXPECT_TRUE(node->get("volume").get_IOBJ() == v);
	// Not a volume: reported, and nothing changes.
	ErrorCapture cap;
	node->set("volume", Variant(IRef<Node>(memnew(DummyNode))));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)" });
	EXPECT_TRUE(node->get_volume() == v);
}

TEST_F(PhysicsNodesTest, RigidBodyRegistersAtOnceAndFollowsTheTree) {
	SceneMainLoop loop;
	Physics *physics = loop.get_physics();
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	IRef<RigidBodyNode> node(memnew(RigidBodyNode));
	// Set before any body exists; the body built by set_volume must start with them.
	node->set_friction(0.3f);
	node->set_bounce(0.2f);
	node->set_volume(sphere(1));
	RigidBody *body = node->get_rigid_body();
	ASSERT_NE(body, nullptr);
	// Registered although the node is in no tree yet, because a loop is already running. Adding
	// the node to the tree later must leave it in the same world.
	EXPECT_EQ(body->get_world(), physics);
	EXPECT_EQ(body->get_friction(), 0.3f);
	EXPECT_EQ(body->get_bounce(), 0.2f);
	root->add_child(node);
	EXPECT_EQ(body->get_world(), physics);
	root->take_child(node);
	EXPECT_EQ(body->get_world(), nullptr);
	root->add_child(node);
	EXPECT_EQ(body->get_world(), physics);

	// An empty volume keeps the old body.
	node->set_volume(IRef<Volume>());
	EXPECT_EQ(node->get_rigid_body(), body);
	EXPECT_FALSE(node->get_volume().is_null());

	// The node stores a mass of 0 as given, while the body gets a large finite inverse mass of 1e6
	// in place of a division by zero.
	node->set_mass(0);
	EXPECT_EQ(node->get_mass(), 0.0f);
	EXPECT_EQ(body->get_inv_mass(), 1e6f);

	// A new volume replaces the body in the world.
	node->set_volume(sphere(2));
	EXPECT_EQ(physics->get_body_list_count(), 1);
	EXPECT_EQ(node->get_rigid_body()->get_world(), physics);

	// Destroyed with a tree outside the scene (no exit events): the body
	// leaves the world with it.
	root->take_child(node);
	IRef<DummyNode> holder(memnew(DummyNode));
	holder->add_child(node);
	node->set_volume(sphere(1));
	EXPECT_EQ(physics->get_body_list_count(), 1);
	// The holder still has a reference to its child, so this alone does not destroy the node;
	// clearing the holder does.
	node.clear();
	holder.clear();
	EXPECT_EQ(physics->get_body_list_count(), 0);
}

TEST_F(PhysicsNodesTest, RigidBodyNodeTakesTheBodysTransformInThePostPhase) {
	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME | Node::MODE_FLAG_PAUSE);
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	IRef<DummyNode> parent(memnew(DummyNode));
	// The parent's offset of 100 would show up in the result if the body's transform were taken as
	// local to the parent instead of global.
	parent->set_local_matrix(at(100, 0, 0));
	root->add_child(parent);
	IRef<RigidBodyNode> node(memnew(RigidBodyNode));
	parent->add_child(node);
	IRef<DummyNode> child(memnew(DummyNode));
	child->set_local_matrix(at(0, 1, 0));
	node->add_child(child);
	node->set_volume(sphere(1));
	Matrix4 place;
	place.rotate_x(0.3f);
	place.set_translation(Vector3(1.5f, 2.25f, -3));
	node->get_rigid_body()->set_transform(place);
	// A script's move is undone by the next post phase.
	node->set_global_matrix(at(50, 50, 50));
	loop.iteration(0.016f);
	EXPECT_TRUE(node->get_global_matrix() == place);
	// The child's local offset (0, 1, 0) is turned by the body's rotation of 0.3 about x into (0,
	// cos 0.3, sin 0.3), about (0, 0.955, 0.296). The tolerance absorbs float rounding in the
	// matrix product.
	EXPECT_TRUE(child->get_global_matrix().get_translation().distance_to(place.get_translation() + Vector3(0, cosf(0.3f), sinf(0.3f))) < 1e-5f);
}

TEST_F(PhysicsNodesTest, BodiesWithoutLoopWaitForTheTree) {
	IRef<RigidBodyNode> node(memnew(RigidBodyNode));
	node->set_volume(sphere(1));
	ASSERT_NE(node->get_rigid_body(), nullptr);
	EXPECT_EQ(node->get_rigid_body()->get_world(), nullptr);
	IRef<PhysicsBodyNode> pnode(memnew(PhysicsBodyNode));
	RigidBody *made = pnode->create_rigid_body(sphere(1), 1);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get_world(), nullptr);

	// Created after both bodies, so neither could register when it was built. Being declared
	// later, the loop is also destroyed before the two node references above it.
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	root->add_child(node);
	root->add_child(pnode);
	// The nodes were added while root was outside any loop, so handing over the tree must reach
	// the nodes below it and register their bodies.
	loop.set_scene_tree(root);
	EXPECT_EQ(node->get_rigid_body()->get_world(), loop.get_physics());
	EXPECT_EQ(made->get_world(), loop.get_physics());
}

/* PhysicsBodyNode */

TEST_F(PhysicsNodesTest, PhysicsBodyNodeReplacesItsBody) {
	SceneMainLoop loop;
	Physics *physics = loop.get_physics();
	IRef<PhysicsBodyNode> node(memnew(PhysicsBodyNode));
	EXPECT_EQ(text(node->get_type()), "PhysicsBodyNode");
	EXPECT_EQ(node->get_matrix_mode(), Node::MATRIX_MODE_GLOBAL);
	EXPECT_EQ(node->get_process_flags(), 33u);
	EXPECT_EQ(node->get_physics_body(), nullptr);

	// The node is in no tree, but a loop exists, so the body is registered at once. The node holds
	// it; the returned pointer is for the caller's use until the next body replaces it.
	RigidBody *first = node->create_rigid_body(sphere(1), 2);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->get_world(), physics);
	EXPECT_TRUE(first->get_owner().is_null());
	RigidBody *second = node->create_rigid_body(sphere(1), 3);
	// Still one body: making the second took the first out of the world, so `first` must not be
	// used from here on.
	EXPECT_EQ(physics->get_body_list_count(), 1);
	EXPECT_EQ(node->get_physics_body(), second);
	EXPECT_EQ(second->get_mass(), 3.0f);

	// Both kinds of body share the node's single slot, so a character body replaces a rigid one.
	CharacterBody *walker = node->create_chacacter_body(sphere(0.5f), 70);
	ASSERT_NE(walker, nullptr);
	EXPECT_EQ(node->get_physics_body(), walker);
	EXPECT_EQ(physics->get_body_list_count(), 1);
	EXPECT_TRUE(walker->get_owner().is_null());

	// An empty volume: reported, null, the old body stays.
	ErrorCapture cap;
	EXPECT_EQ(node->create_rigid_body(IRef<Volume>(), 1), nullptr);
	EXPECT_EQ(node->create_chacacter_body(IRef<Volume>(), 1), nullptr);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_volume.is_null() ' failed. returned: __null",
									  "Condition ' p_volume.is_null() ' failed. returned: __null" }));
	EXPECT_EQ(node->get_physics_body(), walker);
	EXPECT_EQ(walker->get_world(), physics);
	// This is the last reference, so the node goes, and its body must leave the world while the
	// loop is still alive.
	node.clear();
	EXPECT_EQ(physics->get_body_list_count(), 0);
}
