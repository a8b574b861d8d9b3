/*
 * Keeps the one registered renderer: create() calls the driver's function, and the base
 * constructor, not create(), registers the result. RenderLock pairs that renderer's lock and
 * unlock over a scope, doing nothing while none exists.
 */
#include "render/renderer.h"

#include "types/error_macros.h"

Renderer *Renderer::singleton = nullptr;
Renderer::CreateFunc Renderer::create_func = nullptr;

Renderer *Renderer::create() {
	ERR_FAIL_COND_V(singleton, nullptr, "singleton", "__null");
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "__null");
	return create_func();
}

Renderer::Renderer() {
	if (singleton && singleton != this) {
		ERR_REPORT_COND("singleton && singleton!=this");
		// The second object still gets built; the first stays registered.
		return;
	}
	singleton = this;
}

Renderer::~Renderer() {
	// A second renderer, refused at construction, never was the singleton.
	if (singleton == this) {
		singleton = nullptr;
	}
	// When this was the singleton, anything freed by these clears already sees get_singleton()
	// return null.
	test_cube.clear();
	error_texture.clear();
	indicator_material.clear();
	gui_material.clear();
	default_material.clear();
}

RenderLock::RenderLock() {
	if (Renderer::get_singleton()) {
		Renderer::get_singleton()->render_lock();
	}
}

RenderLock::~RenderLock() {
	if (Renderer::get_singleton()) {
		Renderer::get_singleton()->render_unlock();
	}
}
