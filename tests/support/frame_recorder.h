#ifndef TESTS_SUPPORT_FRAME_RECORDER_H
#define TESTS_SUPPORT_FRAME_RECORDER_H

#include <memory>
#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "support/test_renderer.h"

// A spatial object that keeps its box and draw callback for the test.
class FrameSpatialObject : public SpatialObject {
public:
	Signal<Method1<const SpatialRenderData &> > draw_signal;
	Rect3 aabb;
	int aabb_sets = 0;
	bool removed = false;

	void set_visible_callback(const Method1<const SpatialRenderData &> &) override {}
	void set_draw_callback(const Method1<const SpatialRenderData &> &p_method) override {
		draw_signal.clear();
		draw_signal.connect(p_method);
	}
	void set_AABB(const Rect3 &p_aabb) override {
		aabb = p_aabb;
		aabb_sets++;
	}
	void set_owner(const IRef<IAPI> &) override {}
	void draw(const SpatialRenderData &p_data) { draw_signal.call(p_data); }
};

// An indexer whose objects the test draws by hand; `refuse` makes it hand
// out none.
class FrameSpatialIndexer : public SpatialIndexer {
public:
	std::vector<std::unique_ptr<FrameSpatialObject> > objects;
	bool refuse = false;

	SpatialObject *create_spatial_object() override {
		if (refuse) {
			return nullptr;
		}
		objects.emplace_back(new FrameSpatialObject);
		return objects.back().get();
	}
	bool remove_spatial_object(SpatialObject *p_object) override {
		for (auto &o : objects) {
			if (o.get() == p_object && !o->removed) {
				o->removed = true;
				return true;
			}
		}
		return false;
	}
	void render() override {}
	void add_light(const IRef<Light> &) override {}
	void add_global_light(const IRef<Light> &) override {}
	void remove_global_light(const IRef<Light> &) override {}
	void set_fog(Renderer::FogMode, float, float, float, float, Color, Renderer::FogCoordSrc) override {}
	void get_objects_in_segment(const Vector3 &, const Vector3 &, List<IRef<IAPI> > *) override {}
};

// The test renderer (real GL resources) recording the drawing calls of a
// frame: world matrices, meshes with their material, and primitives with
// the primitive material and texture in effect.
class FrameRecorder : public TestRenderer {
public:
	struct Call {
		enum Kind {
			SET_MATRIX,
			MESH,
			PRIMITIVE_MATERIAL,
			PRIMITIVE_TEXTURE,
			PRIMITIVE
		};
		Kind kind;
		Matrix4 matrix;
		IRef<Mesh> mesh;
		IRef<Material> material;
		IRef<Texture> texture;
		int points = 0;
		Vector3 vertices[4];
		bool has_colors = false;
		Color colors[4];
		bool has_uvs = false;
		float uvs[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
	};

	std::vector<Call> calls;
	// The array types given to set_array of the surfaces this renderer
	// made, in call order.
	std::vector<int> surface_arrays;
	FrameSpatialIndexer indexer;
	Matrix4 camera;

	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override;
	Matrix4 render_get_matrix(MatrixMode p_mode) override;
	void render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton, IRef<Material> p_material) override;
	void render_primitive_set_material(IRef<Material> p_material) override;
	void render_primitive_change_texture(IRef<Texture> p_texture) override;
	void render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) override;
	SpatialIndexer *get_spatial_indexer() override { return &indexer; }
	IRef<Surface> create_surface() override;

	// Only the calls of one kind.
	std::vector<Call> of(Call::Kind p_kind) const;
	// The calls as short words ("matrix", "mesh", "material", "texture",
	// "primitive4"), for order checks.
	std::vector<std::string> words() const;
};

#endif
