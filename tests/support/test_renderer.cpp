/*
 * Each factory allocates a driver object with memnew and wraps it in an IRef before returning it,
 * so the caller receives a counted reference and no factory keeps one itself.
 */
#include "support/test_renderer.h"

#include "drivers/opengl/light_gl.h"
#include "drivers/opengl/material_gl.h"
#include "drivers/opengl/mesh_gl14.h"
#include "drivers/opengl/shader_gl2.h"
#include "drivers/opengl/skeleton_gl.h"
#include "drivers/opengl/surface_gl14.h"
#include "drivers/opengl/texture_gl.h"

IRef<Texture> TestRenderer::create_texture() {
	return IRef<Texture>(memnew(Texture_GL));
}

IRef<Material> TestRenderer::create_material() {
	return IRef<Material>(memnew(Material_GL));
}

IRef<Shader> TestRenderer::create_shader() {
	return IRef<Shader>(memnew(Shader_GL2));
}

IRef<Light> TestRenderer::create_light() {
	return IRef<Light>(memnew(Light_GL));
}

IRef<Skeleton> TestRenderer::create_skeleton() {
	return IRef<Skeleton>(memnew(Skeleton_GL));
}

IRef<Surface> TestRenderer::create_surface() {
	return IRef<Surface>(memnew(Surface_GL14));
}

IRef<Mesh> TestRenderer::create_mesh() {
	return IRef<Mesh>(memnew(Mesh_GL14));
}

// Returns a bare pointer, unlike the factories above, so nothing here counts or frees the
// renderer.
Renderer *TestRenderer::create_func() {
	return memnew(TestRenderer);
}
