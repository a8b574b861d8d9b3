#ifndef RENDER_RENDERER_H
#define RENDER_RENDERER_H

#include "render/light.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/shader.h"
#include "render/skeleton.h"
#include "render/surface.h"
#include "render/texture.h"
#include "types/image/color.h"
#include "types/math/convex_group.h"
#include "types/math/matrix4.h"
#include "types/math/vector3.h"
#include "types/signals/signal_target.h"
#include "types/string/ustring.h"

class SpatialIndexer;

// What the spatial indexer hands to every visible and draw callback of one
// pass.
struct SpatialRenderData {
	// The view volume in world space; normals point out of it.
	ConvexGroup frustum_planes;
	// The inverse of the camera placement in force: the view transform.
	Matrix4 inv_camera_matrix;
};

// The abstract renderer: the one object through which render resources are
// created and frames are drawn. A driver installs its creation function;
// the platform main object creates the renderer once the window exists.
// Apart from the stock resources, every operation is the driver's.
class Renderer : public SignalTarget {
	static Renderer *singleton;

protected:
	// Caches of the stock resources, filled on first request.
	IRef<Material> default_material;
	IRef<Material> gui_material;
	IRef<Material> indicator_material;
	IRef<Texture> error_texture;
	IRef<Mesh> test_cube;

public:
	enum MatrixMode {
		MATRIX_PROJECTION = 0,
		// The camera's placement in the world, not the view transform.
		MATRIX_CAMERA = 1,
		// Model to world for the geometry recorded next.
		MATRIX_WORLD = 2
	};

	// The values of a material's "flags/test_z".
	enum {
		DEPTH_TEST_NONE = 0,
		DEPTH_TEST_NEVER = 1,
		DEPTH_TEST_LESS = 2,
		DEPTH_TEST_EQUAL = 3,
		DEPTH_TEST_LEQUAL = 4,
		DEPTH_TEST_GREATER = 5,
		DEPTH_TEST_NOTEQUAL = 6,
		DEPTH_TEST_GEQUAL = 7,
		DEPTH_TEST_ALWAYS = 8
	};

	// Bits of render_clear's first argument.
	enum {
		CLEAR_COLOR = 1,
		CLEAR_DEPTH = 2,
		CLEAR_STENCIL = 4,
		CLEAR_COLOR_DEPTH = 3
	};

	enum FogMode {
		FOG_DISABLED = 0,
		FOG_LINEAR = 1,
		FOG_EXP = 2,
		FOG_EXP2 = 3,
		FOG_DEFAULT = FOG_LINEAR
	};

	enum FogCoordSrc {
		SRC_FOG_COORD = 0,
		SRC_FRAGMENT_DEPTH = 1,
		SRC_FOG_DEFAULT = SRC_FOG_COORD
	};

	typedef Renderer *(*CreateFunc)();
	// Installed by a driver; null until then.
	static CreateFunc create_func;

	static Renderer *get_singleton() { return singleton; }
	// A new renderer from the driver's creation function; null with a
	// report when a renderer exists already or no driver installed one.
	static Renderer *create();

	virtual IRef<Texture> create_texture() = 0;
	virtual IRef<Material> create_material() = 0;
	virtual IRef<Shader> create_shader() = 0;
	virtual IRef<Light> create_light() = 0;
	virtual IRef<Skeleton> create_skeleton() = 0;
	virtual IRef<Surface> create_surface() = 0;
	virtual IRef<Mesh> create_mesh() = 0;

	virtual void render_set_fog(FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, FogCoordSrc p_src) = 0;
	virtual void render_clear(unsigned int p_flags, const Color &p_color = Color(), float p_depth = 1.0f) = 0;
	virtual void render_scene_begin() = 0;
	virtual void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) = 0;
	virtual Matrix4 render_get_matrix(MatrixMode p_mode) = 0;
	virtual void render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton = IRef<Skeleton>(), IRef<Material> p_material = IRef<Material>()) = 0;
	virtual void render_set_lights(IRef<Light> *p_lights, int p_count) = 0;
	virtual void render_primitive_set_material(IRef<Material> p_material) = 0;
	virtual void render_primitive_change_texture(IRef<Texture> p_texture) = 0;
	virtual void render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) = 0;
	virtual void render_scene_end() = 0;
	virtual void render_to_texture(IRef<Texture> p_texture) = 0;
	virtual void frame_begin() = 0;
	virtual void frame_end() = 0;
	virtual bool can_render() = 0;
	virtual bool is_idle() = 0;
	virtual void render_lock() = 0;
	virtual void render_unlock() = 0;
	virtual void get_viewport(int &r_x, int &r_y, int &r_width, int &r_height) = 0;
	virtual void set_viewport(int p_x, int p_y, int p_width, int p_height) = 0;
	virtual String get_name() = 0;

	// The stock resources, built through the renderer's own factories and
	// cached (make_sphere builds a new mesh on every call).
	virtual IRef<Material> get_default_material();
	virtual IRef<Material> get_gui_material();
	virtual IRef<Material> get_indicator_material();
	virtual IRef<Texture> get_error_texture();
	virtual IRef<Mesh> get_test_cube();
	virtual IRef<Mesh> make_sphere(int p_lats, int p_lons, float p_radius = 1.0, Vector3 p_scale = Vector3(1, 1, 1));

	// Owned by the renderer.
	virtual SpatialIndexer *get_spatial_indexer() = 0;

	// How many mesh surfaces, each with its own world matrix, one frame can
	// record before the driver's list refuses more; 0 when the driver sets
	// no such bound. A drawable that can ask for many keeps to a share.
	virtual int get_frame_draw_capacity() { return 0; }

	Renderer();
	virtual ~Renderer();
	Renderer(const Renderer &) = delete;
	Renderer &operator=(const Renderer &) = delete;
};

// Keeps the renderer locked for as long as it lives.
class RenderLock {
public:
	RenderLock();
	~RenderLock();
	RenderLock(const RenderLock &) = delete;
	RenderLock &operator=(const RenderLock &) = delete;
};

#endif
