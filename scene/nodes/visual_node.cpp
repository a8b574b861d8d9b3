/*
 * Connects four things that decide whether and where a node is drawn (visible flag, local box,
 * world matrix, place in the scene tree) to one entry in the spatial indexer. A change to one of
 * them ends in update_spatial_object, which gives the entry a fresh world box or an empty one. The
 * entry is made by the init signal, not by the constructor, so setters called earlier only store
 * their value. Properties, hints and node events arrive through the signals connected in the
 * constructor, and the destructor hands the entry back.
 */
#include "scene/nodes/visual_node.h"

#include "render/spatial_indexer.h"

VisualNode::VisualNode() :
		spatial_object(nullptr),
		visible(true) {
	set_signal.connect(this, &VisualNode::_iapi_set);
	get_signal.connect(this, &VisualNode::_iapi_get);
	get_property_list_signal.connect(this, &VisualNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &VisualNode::_iapi_get_property_hint);
	init_signal.connect(this, &VisualNode::_iapi_init);
	event_signal.connect(this, &VisualNode::event);
}

VisualNode::~VisualNode() {
	if (spatial_object) {
		Renderer *r = Renderer::get_singleton();
		// With no renderer or indexer left there is nothing to return the entry to, so only the
		// pointer is dropped.
		SpatialIndexer *indexer = r ? r->get_spatial_indexer() : nullptr;
		if (indexer) {
			indexer->remove_spatial_object(spatial_object);
		}
		spatial_object = nullptr;
	}
	extra_material = IRef<IAPI>();
}

String VisualNode::get_type() const {
	return "VisualNode";
}

bool VisualNode::is_type(String p_type) const {
	return p_type == "VisualNode" || Node::is_type(p_type);
}

DVector<Face3> VisualNode::get_visible_geometry() const {
	return DVector<Face3>();
}

void VisualNode::set_visible(bool p_visible) {
	visible = p_visible;
	update_spatial_object();
}

void VisualNode::set_AABB(const Rect3 &p_aabb) {
	local_aabb = p_aabb;
	update_spatial_object();
}

void VisualNode::set_extra_material(IRef<IAPI> p_material) {
	extra_material = p_material;
}

void VisualNode::update_spatial_object() {
	if (!spatial_object) {
		return;
	}
	if (visible && is_inside_scene_tree()) {
		// The transform works in place on a copy: local_aabb must stay in node space, or each
		// update would apply the matrix once more.
		Rect3 world = local_aabb;
		get_global_matrix().transform_aabb(world);
		spatial_object->set_AABB(world);
	} else {
		// The entry stays registered with an empty box, so showing the node again only takes a new
		// box.
		spatial_object->set_AABB(Rect3());
	}
}

void VisualNode::event(Node::EventType p_event) {
	switch (p_event) {
		case EVENT_MATRIX_CHANGED:
		// Entering and leaving count as well as moving, because the box depends on
		// is_inside_scene_tree().
		case EVENT_ENTER_SCENE:
		case EVENT_EXIT_SCENE:
			update_spatial_object();
			break;
		default:
			break;
	}
}

void VisualNode::_iapi_init() {
	Renderer *r = Renderer::get_singleton();
	SpatialIndexer *indexer = r ? r->get_spatial_indexer() : nullptr;
	SpatialObject *so = indexer ? indexer->create_spatial_object() : nullptr;
	// On failure spatial_object stays null and update_spatial_object returns at once; the
	// properties still work.
	ERR_FAIL_COND(!so, "!so");
	spatial_object = so;
	spatial_object->set_draw_callback(Method1<const SpatialRenderData &>(this, &VisualNode::draw));
	// The indexer holds its owner weakly; the record exists, since the
	// first strong reference is what runs this.
	spatial_object->set_owner(IRef<IAPI>(WeakRef<IAPI>(this)));
}

void VisualNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path == "visible") {
		set_visible(p_value.get_bool());
	} else if (p_path == "extra_material") {
		// Anything that is not an IAPI is reported by the conversion and
		// clears the material.
		set_extra_material(IRef<IAPI>(p_value.get_IOBJ()));
	}
}

void VisualNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "visible") {
		r_value = Variant(visible);
	} else if (p_path == "extra_material") {
		r_value = Variant(extra_material);
	}
}

void VisualNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "visible", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "extra_material", IAPI::USAGE_DEFAULT));
}

void VisualNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "extra_material") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Material", Variant(), "");
	}
}
