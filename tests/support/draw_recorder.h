#ifndef TESTS_SUPPORT_DRAW_RECORDER_H
#define TESTS_SUPPORT_DRAW_RECORDER_H

#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/scene_node.h"
#include "support/scene_env.h"
#include "support/test_renderer.h"

// A spatial object that keeps what its drawable hands it.
class RecordedSpatialObject : public SpatialObject {
public:
	Method1<const SpatialRenderData &> draw_callback;
	WeakRef<IAPI> owner;
	Rect3 aabb;
	// Every box handed over, in order.
	std::vector<Rect3> aabbs;
	bool visible_callback_set = false;

	void set_visible_callback(const Method1<const SpatialRenderData &> &) override { visible_callback_set = true; }
	void set_draw_callback(const Method1<const SpatialRenderData &> &p_method) override { draw_callback = p_method; }
	void set_AABB(const Rect3 &p_aabb) override {
		aabb = p_aabb;
		aabbs.push_back(p_aabb);
	}
	void set_owner(const IRef<IAPI> &p_owner) override { owner = p_owner; }
};

// An indexer without culling: render() opens the pass, draws every object
// whose box is not empty, then emits render_scene_signal.
class RecordingSpatialIndexer : public SpatialIndexer {
public:
	std::vector<RecordedSpatialObject *> objects;
	int created = 0;
	int removed = 0;
	// create_spatial_object gives null while set.
	bool refuse = false;

	SpatialObject *create_spatial_object() override;
	bool remove_spatial_object(SpatialObject *p_object) override;
	void render() override;
	void add_light(const IRef<Light> &) override {}
	void add_global_light(const IRef<Light> &) override {}
	void remove_global_light(const IRef<Light> &) override {}
	void set_fog(Renderer::FogMode, float, float, float, float, Color, Renderer::FogCoordSrc) override {}
	void get_objects_in_segment(const Vector3 &, const Vector3 &, List<IRef<IAPI> > *) override {}
	// The one object, or the last created.
	RecordedSpatialObject *last() const { return objects.empty() ? nullptr : objects.back(); }
	~RecordingSpatialIndexer() override;
};

// One renderer call of the drawing interface.
struct DrawCall {
	enum Kind {
		SET_MATRIX,
		SET_MATERIAL,
		CHANGE_TEXTURE,
		PRIMITIVE
	};
	Kind kind;
	int mode = -1;
	Matrix4 matrix;
	IRef<IAPI> resource;
	int points = 0;
	Vector3 vertices[4];
	Vector3 normals[4];
	Color colors[4];
	float uvs[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
	bool has_normals = false;
	bool has_binormals = false;
	bool has_colors = false;
	bool has_uvs = false;
};

// The test renderer with the recording indexer and a journal of the matrix,
// material, texture and primitive calls.
class DrawRecorder : public TestRenderer {
public:
	RecordingSpatialIndexer indexer;
	std::vector<DrawCall> calls;

	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override;
	void render_primitive_set_material(IRef<Material> p_material) override;
	void render_primitive_change_texture(IRef<Texture> p_texture) override;
	void render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) override;
	SpatialIndexer *get_spatial_indexer() override { return &indexer; }

	// The calls of one kind, in order.
	std::vector<DrawCall> of(DrawCall::Kind p_kind) const;
};

// A scene for drawable nodes: the draw recorder as the renderer and a scene
// main loop whose tree is `root`.
class RecordedSceneTest : public SceneEnvTest {
protected:
	DrawRecorder *renderer = nullptr;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> root;

	void SetUp() override;
	void TearDown() override;
};

namespace draw_recorder {
Matrix4 translate(float p_x, float p_y, float p_z);
// The property paths of an object, in list order.
std::vector<std::string> property_paths(IAPI *p_object);
} // namespace draw_recorder

#endif
