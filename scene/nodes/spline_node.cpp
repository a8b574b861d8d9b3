#include "scene/nodes/spline_node.h"

#include "render/renderer.h"
#include "render/spatial_indexer.h"

SplineNode::SplineNode() :
		display_color(0, 0, 255, 255),
		display(false) {
	set_signal.connect(this, &SplineNode::_iapi_set);
	get_signal.connect(this, &SplineNode::_iapi_get);
	get_property_list_signal.connect(this, &SplineNode::_iapi_get_property_list);
}

SplineNode::~SplineNode() {
	// The render signal forgets this node with its other connections when
	// the signal target goes; dropping it here keeps a later pass from
	// seeing a half-destroyed node.
	Renderer *r = Renderer::get_singleton();
	SpatialIndexer *indexer = r ? r->get_spatial_indexer() : nullptr;
	if (indexer) {
		indexer->render_scene_signal.remove_target(this);
	}
}

IRef<IAPI> SplineNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(SplineNode));
}

String SplineNode::get_type() const {
	return "SplineNode";
}

bool SplineNode::is_type(String p_type) const {
	return p_type == "SplineNode" || Node::is_type(p_type);
}

void SplineNode::set_spline(const Spline &p_spline) {
	spline = p_spline;
}

void SplineNode::set_display(bool p_display) {
	Renderer *r = Renderer::get_singleton();
	SpatialIndexer *indexer = r ? r->get_spatial_indexer() : nullptr;
	if (indexer) {
		if (p_display) {
			// A second connection of the same method is refused by the
			// signal, so the polygon is drawn once per pass.
			indexer->render_scene_signal.connect(this, &SplineNode::_draw);
		} else {
			indexer->render_scene_signal.disconnect_method(Method(this, &SplineNode::_draw));
		}
	}
	display = p_display;
}

void SplineNode::_draw() {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
	int n = spline.get_point_count();
	Color colors[2] = { display_color, display_color };
	for (int i = 0; i + 1 < n; i++) {
		Vector3 points[2] = { spline.get_point(i), spline.get_point(i + 1) };
		r->render_primitive(2, points, nullptr, nullptr, colors, nullptr);
	}
}

void SplineNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path == "display") {
		set_display(p_value.get_bool());
	} else if (p_path == "display_color") {
		display_color = p_value.get_color();
	} else if (p_path == "spline_points") {
		// Variants hold no empty arrays: nil is what an empty point list
		// reads and is stored as.
		if (p_value.get_type() == Variant::NIL) {
			spline.set_point_count(0);
			return;
		}
		ERR_FAIL_COND(p_value.get_type() != Variant::REAL_ARRAY, "p_value.get_type() != Variant::REAL_ARRAY");
		int count = p_value.size() / 3;
		spline.set_point_count(count);
		for (int i = 0; i < count; i++) {
			spline.set_point(i, Vector3((float)p_value.array_get_real(i * 3), (float)p_value.array_get_real(i * 3 + 1), (float)p_value.array_get_real(i * 3 + 2)));
		}
	}
	// "spline_pulls" is listed for stored scenes and takes nothing.
}

void SplineNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "display") {
		r_value = Variant(display);
	} else if (p_path == "display_color") {
		r_value = Variant(display_color);
	} else if (p_path == "spline_points") {
		int count = spline.get_point_count();
		if (count == 0) {
			r_value = Variant();
			return;
		}
		Variant v(Variant::REAL_ARRAY, count * 3);
		for (int i = 0; i < count; i++) {
			Vector3 p = spline.get_point(i);
			v.array_set_real(i * 3, p.x);
			v.array_set_real(i * 3 + 1, p.y);
			v.array_set_real(i * 3 + 2, p.z);
		}
		r_value = v;
	} else if (p_path == "spline_pulls") {
		r_value = Variant();
	}
}

void SplineNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "display", IAPI::USAGE_EDITING));
	p_list->push_back(IAPI::PropertyInfo(Variant::COLOR, "display_color", IAPI::USAGE_EDITING));
	p_list->push_back(IAPI::PropertyInfo(Variant::REAL_ARRAY, "spline_points", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::REAL_ARRAY, "spline_pulls", IAPI::USAGE_DEFAULT));
}
