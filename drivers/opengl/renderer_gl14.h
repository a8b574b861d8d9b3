#ifndef DRIVERS_OPENGL_RENDERER_GL14_H
#define DRIVERS_OPENGL_RENDERER_GL14_H

#include "drivers/opengl/rasterizer_gl14.h"
#include "render/default_indexer.h"
#include "render/renderer.h"

// The OpenGL 1.4 renderer: the factory of the GL resource classes and the
// recorder of a frame. Drawing calls only record into the render list;
// frame_end has the rasterizer replay it, frame_begin empties it. Only the
// viewport calls and a few state resets act on GL at once.
class Renderer_GL14 : public Renderer {
	static Renderer_GL14 *singleton;

	RenderList_GL14 list;
	Rasterizer_GL14 *rasterizer;
	bool rasterizer_active;
	DefaultIndexer *spatial_indexer;

	static Renderer *create_func_GL14();

public:
	static void set_as_default();
	static Renderer_GL14 *get_singleton() { return singleton; }

	// The frame's render list, as recorded so far.
	const RenderList_GL14 &get_render_list() const { return list; }
	Rasterizer_GL14 *get_rasterizer() const { return rasterizer; }

	IRef<Texture> create_texture() override;
	IRef<Material> create_material() override;
	IRef<Shader> create_shader() override;
	IRef<Light> create_light() override;
	IRef<Skeleton> create_skeleton() override;
	IRef<Surface> create_surface() override;
	IRef<Mesh> create_mesh() override;

	void render_set_fog(FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, FogCoordSrc p_src) override;
	void render_clear(unsigned int p_flags, const Color &p_color, float p_depth) override;
	void render_scene_begin() override;
	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override;
	Matrix4 render_get_matrix(MatrixMode p_mode) override;
	void render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton, IRef<Material> p_material) override;
	void render_set_lights(IRef<Light> *p_lights, int p_count) override;
	void render_primitive_set_material(IRef<Material> p_material) override;
	void render_primitive_change_texture(IRef<Texture> p_texture) override;
	void render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) override;
	void render_scene_end() override;
	void render_to_texture(IRef<Texture> p_texture) override;
	void frame_begin() override;
	void frame_end() override;
	bool can_render() override { return true; }
	int get_frame_draw_capacity() override { return list.get_draw_capacity(); }
	bool is_idle() override { return false; }
	void render_lock() override {}
	void render_unlock() override {}
	void get_viewport(int &r_x, int &r_y, int &r_width, int &r_height) override;
	void set_viewport(int p_x, int p_y, int p_width, int p_height) override;
	String get_name() override;
	SpatialIndexer *get_spatial_indexer() override;

	Renderer_GL14();
	~Renderer_GL14() override;
};

#endif
