/*
 * Collects the visible triangles of the room and its subtree, wraps them into a shell, and keeps
 * that shell for the bounding box and for drawing as lines. The work runs when generate_visibility
 * is called, directly or by name through the method-call signal. Later changes in the subtree do
 * not refresh the shell; it has to be generated again.
 */
#include "scene/nodes/room_node.h"

#include "types/math/geometry_tools.h"

RoomNode::RoomNode() {
	set_signal.connect(this, &RoomNode::_iapi_set);
	get_signal.connect(this, &RoomNode::_iapi_get);
	get_property_list_signal.connect(this, &RoomNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &RoomNode::_iapi_get_property_hint);
	get_method_list_signal.connect(this, &RoomNode::_iapi_get_method_list);
	method_call_signal.connect(this, &RoomNode::_iapi_call);
}

RoomNode::~RoomNode() {
	visibility_faces.clear();
}

String RoomNode::get_type() const {
	return "RoomNode";
}

bool RoomNode::is_type(String p_type) const {
	return p_type == "RoomNode" || VisualNode::is_type(p_type);
}

// Depth-first walk that appends to r_faces. Nodes that are not visual add nothing themselves, but
// their children are still visited.
void RoomNode::find_visibility_data(IRef<Node> p_node, DVector<Face3> &r_faces) {
	if (p_node.is_null()) {
		return;
	}
	if (p_node->is_type("VisualNode")) {
		IRef<VisualNode> vnode(p_node);
		ERR_FAIL_COND(vnode.is_null(), "vnode.is_null()");
		DVector<Face3> geometry = vnode->get_visible_geometry();
		int count = geometry.size();
		if (count > 0) {
			// Into the room's own space: the room's inverse world matrix
			// after the node's world matrix.
			Matrix4 m = get_global_matrix().inverse() * vnode->get_global_matrix();
			// Appends after the faces already gathered: with 10 held and 4 new, the array grows to
			// 14 and slots 10 to 13 are written. If the resize fails, this node's faces are left
			// out and the walk goes on to its children.
			int from = r_faces.size();
			if (r_faces.resize(from + count) == OK) {
				DVectorRead<Face3> in(geometry);
				const Face3 *src = in.ptr();
				DVectorWrite<Face3> out(r_faces);
				Face3 *dst = out.ptr();
				for (int i = 0; i < count; i++) {
					Face3 f = src[i];
					for (int k = 0; k < 3; k++) {
						m.transform(f.vertex[k]);
					}
					dst[from + i] = f;
				}
			}
		}
	}
	int children = p_node->get_child_count();
	for (int i = 0; i < children; i++) {
		find_visibility_data(p_node->get_child_by_index(i), r_faces);
	}
}

void RoomNode::generate_visibility() {
	DVector<Face3> gathered;
	find_visibility_data(IRef<Node>(WeakRef<Node>(this)), gathered);
	DVector<Face3> shell = GeometryTools::wrap_geometry(gathered);
	int count = shell.size();
	if (count > 0) {
		DVectorRead<Face3> faces(shell);
		const Face3 *f = faces.ptr();
		// Starts from a real vertex, not zero, so the box does not stretch to the origin: x values
		// from 3 to 5 give position 3 and size 2.
		Vector3 lo = f[0].vertex[0];
		Vector3 hi = lo;
		for (int i = 0; i < count; i++) {
			for (int k = 0; k < 3; k++) {
				lo.min(f[i].vertex[k]);
				hi.max(f[i].vertex[k]);
			}
		}
		set_AABB(Rect3(lo, hi - lo));
	}
	visibility_faces = shell;
}

void RoomNode::draw(const SpatialRenderData &) {
	int count = visibility_faces.size();
	if (count == 0) {
		return;
	}
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	// The shell is stored in the room's own space, so moving the room moves the drawn lines
	// without regenerating.
	r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
	r->render_primitive_set_material(r->get_default_material());
	DVectorRead<Face3> faces(visibility_faces);
	const Face3 *f = faces.ptr();
	for (int i = 0; i < count; i++) {
		for (int k = 0; k < 3; k++) {
			// The modulo closes the triangle, giving edges 0-1, 1-2 and 2-0. An edge shared by two
			// faces is drawn twice.
			Vector3 line[2] = { f[i].vertex[k], f[i].vertex[(k + 1) % 3] };
			r->render_primitive(2, line, nullptr, nullptr, nullptr, nullptr);
		}
	}
}

// The room adds no properties of its own.
void RoomNode::_iapi_set(const String &, const Variant &) {}
void RoomNode::_iapi_get(const String &, Variant &) {}
void RoomNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *) {}
void RoomNode::_iapi_get_property_hint(const String &, IAPI::PropertyHint &) {}

void RoomNode::_iapi_get_method_list(List<IAPI::MethodInfo> *p_list) {
	p_list->push_back(IAPI::MethodInfo("generate_visibility"));
}

void RoomNode::_iapi_call(const String &p_method, const List<Variant> &, Variant &) {
	// Must match the name listed in _iapi_get_method_list; other names fall through and leave the
	// result untouched.
	if (p_method == "generate_visibility") {
		generate_visibility();
	}
}
