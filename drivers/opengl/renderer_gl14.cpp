/*
 * Turns the renderer interface's drawing calls into entries of one render list and replays that
 * list through a rasterizer at the end of the frame. A frame runs frame_begin, the recording
 * calls, then frame_end, which raises rasterizer_active while the list is being read; calls that
 * test the flag refuse to touch the list during that time. Resources arrive as interface
 * references and are narrowed to the driver's own classes before they are recorded. The
 * constructor needs a current GL context, sets the lasting GL state and registers the resource
 * factories with the persistence singleton.
 */
#include "drivers/opengl/renderer_gl14.h"

#include <GL/glew.h>

#include "drivers/opengl/light_gl.h"
#include "drivers/opengl/material_gl.h"
#include "drivers/opengl/mesh_gl14.h"
#include "drivers/opengl/shader_gl2.h"
#include "drivers/opengl/skeleton_gl.h"
#include "drivers/opengl/surface_gl14.h"
#include "drivers/opengl/texture_gl.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_persist.h"

// Set by the constructor once GLEW has started and cleared by the destructor of the same instance;
// null while no renderer has got that far.
Renderer_GL14 *Renderer_GL14::singleton = nullptr;

// Appending while raster_list walks the list would change it under the reader, so the call is
// reported and dropped. The macro returns without a value and so fits only void methods;
// render_get_matrix makes the same test by other means.
#define RASTERIZER_CHECK                                   \
	do {                                                   \
		if (rasterizer_active) {                           \
			ERR_REPORT_COND("rasterizer_active");          \
			return;                                        \
		}                                                  \
	} while (0)

Renderer *Renderer_GL14::create_func_GL14() {
	return memnew(Renderer_GL14);
}

// Only stores the function pointer; the renderer, and with it the first GL call made here, comes
// when create_func is invoked.
void Renderer_GL14::set_as_default() {
	Renderer::create_func = create_func_GL14;
}

IRef<Texture> Renderer_GL14::create_texture() {
	return IRef<Texture>(memnew(Texture_GL));
}

IRef<Material> Renderer_GL14::create_material() {
	return IRef<Material>(memnew(Material_GL));
}

IRef<Shader> Renderer_GL14::create_shader() {
	return IRef<Shader>(memnew(Shader_GL2));
}

IRef<Light> Renderer_GL14::create_light() {
	return IRef<Light>(memnew(Light_GL));
}

IRef<Skeleton> Renderer_GL14::create_skeleton() {
	return IRef<Skeleton>(memnew(Skeleton_GL));
}

IRef<Surface> Renderer_GL14::create_surface() {
	return IRef<Surface>(memnew(Surface_GL14));
}

IRef<Mesh> Renderer_GL14::create_mesh() {
	return IRef<Mesh>(memnew(Mesh_GL14));
}

void Renderer_GL14::render_set_fog(FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, FogCoordSrc p_src) {
	list.cmd_set_fog(p_mode, p_density, p_start, p_end, p_index, p_color, p_src);
}

void Renderer_GL14::render_clear(unsigned int p_flags, const Color &p_color, float p_depth) {
	RASTERIZER_CHECK;
	list.cmd_clear(p_flags, p_color, p_depth);
}

void Renderer_GL14::render_scene_begin() {
	RASTERIZER_CHECK;
	list.cmd_scene_begin();
}

void Renderer_GL14::render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) {
	RASTERIZER_CHECK;
	// Checked before recording, so a mode such as 3 never reaches the list.
	ERR_FAIL_COND(p_mode < 0 || p_mode > 2, "p_matrix_mode<0 || p_matrix_mode>2");
	list.cmd_set_matrix(p_mode, p_matrix);
}

Matrix4 Renderer_GL14::render_get_matrix(MatrixMode p_mode) {
	ERR_FAIL_COND_V(rasterizer_active, Matrix4(), "rasterizer_active", "Matrix4()");
	// The same text as the setter's refusal, without a "returned" ending.
	if (p_mode < 0 || p_mode > 2) {
		ERR_REPORT_COND("p_matrix_mode<0 || p_matrix_mode>2");
		return Matrix4();
	}
	const float *m = list.get_current_matrix(p_mode);
	Matrix4 r;
	if (m) {
		memcpy(r.elements, m, sizeof(float) * 16);
	}
	return r;
}

void Renderer_GL14::render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton, IRef<Material> p_material) {
	RASTERIZER_CHECK;
	const IRef<Mesh> &p_other = p_mesh;
	ERR_FAIL_COND(p_other.is_null(), "p_other.is_null()");
	// Walked through the abstract interface, so that a mesh of another
	// class is read safely too; a surface of another class is skipped.
	int count = p_mesh->get_walked_surface_count();
	for (int i = 0; i < count; i++) {
		IRef<Surface> s = p_mesh->get_surface(i);
		if (s.is_null()) {
			continue;
		}
		IRef<Surface_GL14> surface = s;
		if (surface.is_null()) {
			continue;
		}
		IRef<Material_GL> material = p_material;
		IRef<Skeleton_GL> skeleton = p_skeleton;
		// One entry per surface: a mesh with three surfaces of this driver adds three entries that
		// share the skeleton and the material.
		list.cmd_add_surface(surface, skeleton, material);
	}
}

void Renderer_GL14::render_set_lights(IRef<Light> *p_lights, int p_count) {
	RASTERIZER_CHECK;
	list.cmd_set_lights(p_lights, p_count);
}

void Renderer_GL14::render_primitive_set_material(IRef<Material> p_material) {
	RASTERIZER_CHECK;
	IRef<Material_GL> material = p_material;
	list.cmd_set_material(material);
}

void Renderer_GL14::render_primitive_change_texture(IRef<Texture> p_texture) {
	RASTERIZER_CHECK;
	ERR_FAIL_COND(p_texture.is_null(), "p_texture.is_null()");
	IRef<Texture_GL> texture = p_texture;
	list.cmd_set_texture(texture);
}

void Renderer_GL14::render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) {
	RASTERIZER_CHECK;
	list.cmd_add_primitive(p_points, p_vertices, p_normals, p_binormals, p_colors, p_uvs);
}

void Renderer_GL14::render_scene_end() {
	RASTERIZER_CHECK;
	list.cmd_scene_end();
}

void Renderer_GL14::render_to_texture(IRef<Texture> p_texture) {
	IRef<Texture_GL> texture = p_texture;
	list.cmd_copy_to_texture(texture);
}

void Renderer_GL14::frame_begin() {
	list.reset();
	// The rasterizer leaves its last GL state in force, so the colour and fog of the previous
	// frame are reset before anything new is drawn.
	glColor3f(1, 1, 1);
	glDisable(GL_FOG);
}

void Renderer_GL14::frame_end() {
	if (list.get_element_count() == 0 || !rasterizer) {
		return;
	}
	// The flag brackets just this call; if it stayed raised, later recording calls that test it
	// would be refused. The list is not emptied here and can still be read through get_render_list
	// until the next frame_begin.
	rasterizer_active = true;
	rasterizer->raster_list(&list);
	rasterizer_active = false;
}

void Renderer_GL14::get_viewport(int &r_x, int &r_y, int &r_width, int &r_height) {
	GLfloat vp[4];
	glGetFloatv(GL_VIEWPORT, vp);
	r_x = (int)vp[0];
	r_y = (int)vp[1];
	r_width = (int)vp[2];
	r_height = (int)vp[3];
}

void Renderer_GL14::set_viewport(int p_x, int p_y, int p_width, int p_height) {
	glViewport(p_x, p_y, p_width, p_height);
}

String Renderer_GL14::get_name() {
	return "OpenGL";
}

SpatialIndexer *Renderer_GL14::get_spatial_indexer() {
	return spatial_indexer;
}

Renderer_GL14::Renderer_GL14() :
		rasterizer(nullptr), rasterizer_active(false), spatial_indexer(nullptr) {
	// GLEW has to load the extension entry points before anything uses them. Returning early here
	// or below leaves rasterizer null, which frame_end tests for, and leaves singleton as it was.
	GLenum err = glewInit();
	ERR_FAIL_COND(err != 0, "err!=0");
	ERR_FAIL_COND(Renderer_GL14::singleton && Renderer_GL14::singleton != this, "Renderer_GL14::singleton && Renderer_GL14::singleton!=this");
	singleton = this;

	glEnable(GL_DEPTH_TEST);
	glDepthFunc(GL_LEQUAL);
	glFrontFace(GL_CW);
	glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	// Rows are tightly packed in both directions: three RGB pixels of one byte per channel take 9
	// bytes, where GL's default alignment of 4 would expect 12.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

	spatial_indexer = memnew(DefaultIndexer);

	// Surfaces and skeletons are registered under the names their persist_as returns, not under
	// their class names, so that saved objects find their factory. Without the singleton the
	// registration is skipped.
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (persist) {
		IAPI::MethodInfo texture_params("");
		texture_params.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::STRING, "file", IAPI::PropertyHint(IAPI::PropertyHint::HINT_FILE, ".png;.tga")));
		texture_params.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::INT, "flags", IAPI::PropertyHint(IAPI::PropertyHint::HINT_FLAGS, "Scissor, Mipmaps, Repeat, Compress, Filters, Intensity, Normalmap", Variant(22))));
		persist->register_type("Texture", Texture_GL::_iapi_default_instance_func, true, texture_params, "");
		persist->register_type("Material", Material_GL::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("Surface", Surface_GL14::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("Skeleton", Skeleton_GL::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("Mesh", Mesh_GL14::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("Light", Light_GL::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
	}

	rasterizer = memnew(Rasterizer_GL14);
	rasterizer_active = false;
}

Renderer_GL14::~Renderer_GL14() {
	// A surface that loses its last reference here deletes its GL buffers, so the GL context must
	// still be current.
	list.reset();
	if (spatial_indexer) {
		memdelete(spatial_indexer);
	}
	if (rasterizer) {
		memdelete(rasterizer);
	}
	// A second renderer, turned away by the constructor, must not clear the pointer to the first.
	if (singleton == this) {
		singleton = nullptr;
	}
}
