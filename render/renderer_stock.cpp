#include "render/renderer.h"

// The stock resources. Until their builders exist, each getter hands out
// its cache as it stands.

IRef<Material> Renderer::get_default_material() {
	return default_material;
}

IRef<Material> Renderer::get_gui_material() {
	return gui_material;
}

IRef<Material> Renderer::get_indicator_material() {
	return indicator_material;
}

IRef<Texture> Renderer::get_error_texture() {
	return error_texture;
}

IRef<Mesh> Renderer::get_test_cube() {
	return test_cube;
}

IRef<Mesh> Renderer::make_sphere(int, int, float, Vector3) {
	return IRef<Mesh>();
}
