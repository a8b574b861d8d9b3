/*
 * Stands in for a real renderer in tests: resources come from the factories, while state passed to
 * the render calls is dropped and queries answer with constants. No call therefore depends on an
 * earlier one, such as a scene begin before a mesh.
 */
#ifndef TESTS_SUPPORT_TEST_RENDERER_H
#define TESTS_SUPPORT_TEST_RENDERER_H

#include "render/renderer.h"

// A renderer whose factories create the OpenGL driver's resource classes and
// whose drawing calls do nothing. While it exists it is the singleton (when
// no other renderer is).
class TestRenderer : public Renderer {
public:
	IRef<Texture> create_texture() override;
	IRef<Material> create_material() override;
	IRef<Shader> create_shader() override;
	IRef<Light> create_light() override;
	IRef<Skeleton> create_skeleton() override;
	IRef<Surface> create_surface() override;
	IRef<Mesh> create_mesh() override;

	void render_set_fog(FogMode, float, float, float, float, Color, FogCoordSrc) override {}
	void render_clear(unsigned int, const Color &, float) override {}
	void render_scene_begin() override {}
	void render_set_matrix(MatrixMode, const Matrix4 &) override {}
	// Gives a default Matrix4 whatever render_set_matrix was passed, since that call stores
	// nothing.
	Matrix4 render_get_matrix(MatrixMode) override { return Matrix4(); }
	void render_mesh(IRef<Mesh>, IRef<Skeleton>, IRef<Material>) override {}
	void render_set_lights(IRef<Light> *, int) override {}
	void render_primitive_set_material(IRef<Material>) override {}
	void render_primitive_change_texture(IRef<Texture>) override {}
	void render_primitive(int, const Vector3 *, const Vector3 *, const Vector3 *, const Color *, const float *) override {}
	void render_scene_end() override {}
	void render_to_texture(IRef<Texture>) override {}
	void frame_begin() override {}
	void frame_end() override {}
	bool can_render() override { return true; }
	bool is_idle() override { return false; }
	void render_lock() override {}
	void render_unlock() override {}
	// The viewport is fixed: after set_viewport(0, 0, 100, 100) this still reports 640 by 480 at
	// the origin.
	void get_viewport(int &r_x, int &r_y, int &r_width, int &r_height) override {
		r_x = 0;
		r_y = 0;
		r_width = 640;
		r_height = 480;
	}
	void set_viewport(int, int, int, int) override {}
	String get_name() override { return "Test"; }
	// There is no indexer to hand out, so a caller must accept null here.
	SpatialIndexer *get_spatial_indexer() override { return nullptr; }

	// For Renderer::create_func.
	static Renderer *create_func();
};

#endif
