/*
 * Exposes a projection matrix and a set_as_current call through the node's reflection signals, and
 * draws the world with that projection. The constructor connects the handlers, which act on one
 * name and leave other names untouched. render works with the projection stored last and the
 * node's current global matrix.
 */
#include "scene/nodes/camera_node.h"

#include "render/renderer.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"

CameraNode::CameraNode() {
	projection_matrix.set_projection(60, 4.0f / 3.0f, 0.1f, 100);
	set_signal.connect(this, &CameraNode::_set);
	get_signal.connect(this, &CameraNode::_get);
	get_property_list_signal.connect(this, &CameraNode::_get_property_list);
	method_call_signal.connect(this, &CameraNode::_call);
	get_method_list_signal.connect(this, &CameraNode::_get_method_list);
}

void CameraNode::set_as_current() {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	// Without a main loop the request is dropped, not kept for later.
	if (!loop) {
		return;
	}
	loop->set_current_camera(IRef<CameraNode>(WeakRef<CameraNode>(this)));
}

void CameraNode::render() {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	// Both matrices go in before the indexer draws; MeshNode::draw reads MATRIX_CAMERA back for
	// its detail level and billboards.
	r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection_matrix);
	r->render_set_matrix(Renderer::MATRIX_CAMERA, get_global_matrix());
	SpatialIndexer *indexer = r->get_spatial_indexer();
	ERR_FAIL_COND(!indexer, "!indexer");
	indexer->render();
}

void CameraNode::_set(const String &p_path, const Variant &p_value) {
	if (p_path == "projection_matrix") {
		projection_matrix = p_value.get_matrix4();
	}
}

void CameraNode::_get(const String &p_path, Variant &r_value) {
	if (p_path == "projection_matrix") {
		r_value = Variant(projection_matrix);
	}
}

void CameraNode::_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, "projection_matrix", IAPI::USAGE_DEFAULT));
}

void CameraNode::_call(const String &p_method, const List<Variant> &, Variant &) {
	if (p_method == "set_as_current") {
		set_as_current();
	}
}

void CameraNode::_get_method_list(List<IAPI::MethodInfo> *p_list) {
	p_list->push_back(IAPI::MethodInfo("set_as_current"));
}
