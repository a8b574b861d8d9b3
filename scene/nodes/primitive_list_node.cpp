/*
 * Keeps a list of primitives in the node's local space and submits them one by one at draw time,
 * under the node's world matrix and one shared material. Adding or clearing primitives also
 * refreshes the bounding box, so the box follows the list. The material alone passes through the
 * property handlers connected in the constructor.
 */
#include "scene/nodes/primitive_list_node.h"

PrimitiveListNode::Primitive::Primitive() :
		points(0),
		use_colors(false),
		use_normals(false),
		uvs{ 0, 0, 0, 0, 0, 0, 0, 0 } {
	for (int i = 0; i < 4; i++) {
		colors[i] = Color(0, 0, 0, 255);
	}
}

PrimitiveListNode::PrimitiveListNode() {
	set_signal.connect(this, &PrimitiveListNode::_iapi_set);
	get_signal.connect(this, &PrimitiveListNode::_iapi_get);
	get_property_list_signal.connect(this, &PrimitiveListNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &PrimitiveListNode::_iapi_get_property_hint);
}

PrimitiveListNode::~PrimitiveListNode() {
	material = IRef<Material>();
	primitives.clear();
}

IRef<IAPI> PrimitiveListNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(PrimitiveListNode));
}

String PrimitiveListNode::get_type() const {
	return "PrimitiveListNode";
}

bool PrimitiveListNode::is_type(String p_type) const {
	return p_type == "PrimitiveListNode" || VisualNode::is_type(p_type);
}

void PrimitiveListNode::add_primitive(const Primitive &p_primitive) {
	primitives.push_back(p_primitive);
	// Rescans the whole list on each addition, so building a long list costs time quadratic in its
	// length.
	regenerate_static_volume();
}

void PrimitiveListNode::clear_primitive_list() {
	primitives.clear();
	set_AABB(Rect3());
}

void PrimitiveListNode::regenerate_static_volume() {
	Rect3 box;
	const List<Primitive>::Iterator *first = primitives.begin();
	if (first) {
		box.pos = first->get().vertices[0];
		// The loop meets this vertex again, which repairs a negative size. For x = -2 the far side
		// starts at -4, then max(-4, -2) brings it to -2 and the size to 0. For x = 2 it starts at
		// 4 and stays there unless a vertex lies beyond.
		box.size = first->get().vertices[0];
		for (const List<Primitive>::Iterator *e = first; e; e = e->next()) {
			const Primitive &p = e->get();
			// The renderer refuses more than four; the box never reads past
			// the stored vertices.
			int n = p.points > 4 ? 4 : p.points;
			for (int i = 0; i < n; i++) {
				// Both corners are worked out before either field is written, because the far
				// corner is stored only as pos + size.
				Vector3 lo = box.pos;
				Vector3 hi = box.pos + box.size;
				lo.min(p.vertices[i]);
				hi.max(p.vertices[i]);
				box.pos = lo;
				box.size = hi - lo;
			}
		}
	}
	set_AABB(box);
}

void PrimitiveListNode::set_material(IRef<Material> p_material) {
	material = p_material;
}

void PrimitiveListNode::draw(const SpatialRenderData &) {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
	r->render_primitive_set_material(material);
	for (const List<Primitive>::Iterator *e = primitives.begin(); e; e = e->next()) {
		const Primitive &p = e->get();
		const float *uvs = nullptr;
		if (!p.texture.is_null()) {
			r->render_primitive_change_texture(p.texture);
			uvs = p.uvs;
		}
		r->render_primitive(p.points, p.vertices, p.use_normals ? p.normals : nullptr, nullptr, p.use_colors ? p.colors : nullptr, uvs);
	}
}

void PrimitiveListNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path != "material") {
		return;
	}
	IObjRef obj = p_value.get_IOBJ();
	// An empty object is handled before the conversion, since a failed conversion also gives a
	// null reference: the first clears the material, the second must keep it.
	if (obj.is_null()) {
		set_material(IRef<Material>());
		return;
	}
	// Anything else than a material is reported by the conversion and the
	// material stays.
	IRef<Material> m(obj);
	if (!m.is_null()) {
		set_material(m);
	}
}

void PrimitiveListNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "material") {
		r_value = Variant(material);
	}
}

void PrimitiveListNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	// The same name is compared in the set, get and hint handlers; change it in all of them
	// together.
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "material", IAPI::USAGE_DEFAULT));
}

void PrimitiveListNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "material") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Material", Variant(), "");
	}
}
