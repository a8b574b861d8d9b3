#ifndef DRIVERS_OPENGL_RASTERIZER_GL14_H
#define DRIVERS_OPENGL_RASTERIZER_GL14_H

#include "drivers/opengl/light_gl.h"
#include "drivers/opengl/material_gl.h"
#include "drivers/opengl/skeleton_gl.h"
#include "drivers/opengl/surface_gl14.h"
#include "drivers/opengl/texture_gl.h"
#include "render/templates/render_list.h"
#include "types/iapi/iref.h"
#include "types/math/matrix4.h"
#include "types/math/vector3.h"

typedef RenderList<Light_GL, Texture_GL, Surface_GL14, Skeleton_GL, Material_GL, 8, RENDER_LIST_SORT_VISUAL> RenderList_GL14;

// Replays one frame's render list with the fixed-function pipeline. It keeps
// almost no GL state of its own: whatever an element leaves stays in force
// for the following ones and into the next frame. It tracks only which light
// holds which of the 8 light units, and the three matrices.
class Rasterizer_GL14 {
public:
	enum {
		MAX_GL_LIGHTS = 8,
		MAX_BATCH = 64,
		SKIN_BUFFER_SIZE = 4096
	};

private:
	typedef RenderList_GL14::PrimitiveElement PrimitiveElement;
	typedef RenderList_GL14::SurfaceElement SurfaceElement;

	SurfaceElement *batch[MAX_BATCH];
	Vector3 *skin_buffer;
	Matrix4 projection;
	Matrix4 world;
	Matrix4 camera_inverse;
	IRef<Light_GL> gl_lights[MAX_GL_LIGHTS];

	void load_modelview(const float *p_world);
	void material_states(Material_GL *p_material);
	void update_lights(Light_GL *const *p_lights, int p_count);
	void load_light(int p_idx, Light_GL *p_light);
	void draw_primitive(PrimitiveElement *p_element);
	// Draws batch[0..p_count-1]; returns nothing, reports what it skips.
	void draw_surface_batch(int p_count);
	void draw_surface_data(Surface_GL14 *p_surface, Material_GL *p_material, int p_count, int p_base_unused);
	void skin(Surface_GL14 *p_surface, Skeleton_GL *p_skeleton, const unsigned char *p_base, int p_weights_offset);
	void copy_screen_to_texture(Texture_GL *p_texture);

public:
	virtual void raster_list(RenderList_GL14 *p_list);

	// The light units in use, for the driver's own checks.
	const IRef<Light_GL> &get_gl_light(int p_idx) const { return gl_lights[p_idx]; }

	Rasterizer_GL14();
	~Rasterizer_GL14();
	Rasterizer_GL14(const Rasterizer_GL14 &) = delete;
	Rasterizer_GL14 &operator=(const Rasterizer_GL14 &) = delete;
};

#endif
