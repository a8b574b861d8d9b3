/*
 * Couples a volume, a StaticBody built from it and an optional debug object to one node.
 * set_volume replaces the body; event registers it on entering the scene, removes it on leaving
 * and passes matrix changes on. Friction, bounce, flags, collidable and user data live in node
 * fields as well as in the body, so they can be set before a volume exists and carry over to the
 * next body. The debug object belongs to the spatial indexer and calls draw back.
 */
#include "scene/nodes/collision_node.h"

#include "collision/convex_polygon_volume.h"
#include "physics/physics.h"
#include "physics/static_body.h"
#include "render/renderer.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"

namespace {

const Color DEBUG_COLOR(60, 100, 150, 100);

Physics *loop_physics() {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	return loop ? loop->get_physics() : nullptr;
}

} // namespace

CollisionNode::CollisionNode() :
		static_body(nullptr),
		friction(1.0f),
		bounce(0.0f),
		flags(PhysicsBody::FLAG_STATIC),
		collidable(true),
		teleports(false),
		visual_debug(nullptr) {
	set_signal.connect(this, &CollisionNode::_iapi_set);
	get_signal.connect(this, &CollisionNode::_iapi_get);
	get_property_list_signal.connect(this, &CollisionNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &CollisionNode::_iapi_get_property_hint);
	event_signal.connect(this, &CollisionNode::event);
}

CollisionNode::~CollisionNode() {
	// Pointers handed out by get_static_body end with the node.
	if (static_body) {
		memdelete(static_body);
		static_body = nullptr;
	}
	// The indexer's object holds a callback to this node, so it has to go before the node does.
	_set_display(false);
}

void CollisionNode::set_volume(IRef<Volume> p_volume) {
	// A body is built for one volume, so a new volume means a new body, and a pointer taken from
	// get_static_body earlier is dead afterwards. A null volume leaves the node with no body.
	if (static_body) {
		memdelete(static_body);
		static_body = nullptr;
	}
	volume = p_volume;
	if (volume.is_null()) {
		return;
	}
	static_body = memnew(StaticBody(volume));
	// The new body starts from the values kept in the node, whichever body they were first set on.
	static_body->set_friction(friction);
	static_body->set_bounce(bounce);
	static_body->set_collidable(collidable);
	static_body->set_user_data(user_data);
	Physics *physics = loop_physics();
	// Outside the tree the body stays unregistered until EVENT_ENTER_SCENE; inside it that event
	// has already passed, so the registration has to happen here.
	if (is_inside_scene_tree() && physics) {
		physics->register_body(static_body);
	}
	IRef<Node> owner = get_owner();
	if (!owner.is_null()) {
		static_body->set_owner(IRef<IAPI>(owner));
	}
	if (visual_debug) {
		visual_debug->set_AABB(volume->compute_AABB(get_global_matrix()));
	}
	static_body->set_extra_flags(flags);
}

void CollisionNode::set_friction(float p_friction) {
	friction = p_friction;
	if (static_body) {
		static_body->set_friction(friction);
	}
}

void CollisionNode::set_bounce(float p_bounce) {
	bounce = p_bounce;
	if (static_body) {
		static_body->set_bounce(bounce);
	}
}

void CollisionNode::_update_display_aabb() {
	if (!visual_debug) {
		return;
	}
	// An empty volume reports through the reference and leaves the box.
	Volume *v = volume.ptr();
	if (!v) {
		return;
	}
	visual_debug->set_AABB(v->compute_AABB(get_global_matrix()));
}

void CollisionNode::event(Node::EventType p_event) {
	switch (p_event) {
		case EVENT_ENTER_SCENE: {
			Physics *physics = loop_physics();
			if (static_body && physics) {
				physics->register_body(static_body);
			}
			// The box was emptied on leaving the scene, or may not have been set yet, so it is
			// computed anew.
			_update_display_aabb();
		} break;
		case EVENT_EXIT_SCENE: {
			Physics *physics = loop_physics();
			if (static_body && physics) {
				physics->remove_body(static_body);
			}
			if (visual_debug) {
				// Out of the scene the debug object stays alive with an empty box; entering again
				// restores it.
				visual_debug->set_AABB(Rect3());
			}
		} break;
		case EVENT_MATRIX_CHANGED: {
			if (!static_body) {
				return;
			}
			if (teleports) {
				static_body->teleport(get_global_matrix());
			} else {
				static_body->set_transform(get_global_matrix());
			}
			_update_display_aabb();
		} break;
		default:
			break;
	}
}

void CollisionNode::_set_display(bool p_display) {
	// Asking for the state already held does nothing, which also keeps the destructor's call from
	// removing a null object.
	if (p_display == (visual_debug != nullptr)) {
		return;
	}
	Renderer *r = Renderer::get_singleton();
	SpatialIndexer *indexer = r ? r->get_spatial_indexer() : nullptr;
	if (!p_display) {
		if (indexer) {
			indexer->remove_spatial_object(visual_debug);
		}
		visual_debug = nullptr;
		return;
	}
	// Without a renderer or indexer this stays null, and the display property goes on reading
	// false.
	visual_debug = indexer ? indexer->create_spatial_object() : nullptr;
	ERR_FAIL_COND(!visual_debug, "!visual_debug");
	visual_debug->set_draw_callback(Method1<const SpatialRenderData &>(this, &CollisionNode::draw));
	visual_debug->set_owner(IRef<IAPI>(WeakRef<IAPI>(this)));
}

void CollisionNode::draw(const SpatialRenderData &) {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
	// The exact type name is what makes the static_cast below valid; other volumes leave here with
	// nothing drawn.
	if (volume.is_null() || volume->get_type() != "ConvexPolygonVolume") {
		return;
	}
	const ConvexPolygonVolume *convex = static_cast<const ConvexPolygonVolume *>(volume.ptr());
	r->render_primitive_set_material(r->get_indicator_material());
	const Color colors[3] = { DEBUG_COLOR, DEBUG_COLOR, DEBUG_COLOR };
	for (int f = 0; f < convex->get_face_count(); f++) {
		int n = convex->get_face_index_count(f);
		// Fewer than three corners make no triangle.
		if (n <= 2) {
			continue;
		}
		Vector3 normal = convex->get_face_plane(f).normal;
		const Vector3 normals[3] = { normal, normal, normal };
		Vector3 first = convex->get_vertex(convex->get_face_index(f, 0));
		// Fans the face out from its first corner: five corners give 0-1-2, 0-2-3 and 0-3-4, n - 2
		// triangles in all. This covers the face because the faces of a convex volume are convex.
		for (int j = 1; j < n - 1; j++) {
			const Vector3 points[3] = {
				first,
				convex->get_vertex(convex->get_face_index(f, j)),
				convex->get_vertex(convex->get_face_index(f, j + 1)),
			};
			r->render_primitive(3, points, normals, nullptr, colors, nullptr);
		}
	}
}

/* Reflection */

void CollisionNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path == "volume") {
		// A value that holds no object is ignored and the current volume stays.
		if (p_value.get_type() == Variant::IOBJ) {
			// Not a volume: the conversion reports and the body goes.
			IRef<Volume> v(p_value.get_IOBJ());
			set_volume(v);
		}
	} else if (p_path == "user_data") {
		user_data = p_value;
		if (static_body) {
			static_body->set_user_data(user_data);
		}
	} else if (p_path == "flags") {
		if (p_value.get_type() == Variant::INT || p_value.get_type() == Variant::REAL) {
			flags = (unsigned int)p_value.get_int();
			if (static_body) {
				static_body->set_extra_flags(flags);
			}
		}
	} else if (p_path == "friction") {
		// Unlike flags, an INT is not accepted here: the friction then stays as it was.
		if (p_value.get_type() == Variant::REAL) {
			set_friction((float)p_value.get_real());
		}
	} else if (p_path == "collidable") {
		if (p_value.get_type() == Variant::BOOL) {
			collidable = p_value.get_bool();
			if (static_body) {
				static_body->set_collidable(collidable);
			}
		}
	} else if (p_path == "teleports") {
		if (p_value.get_type() == Variant::BOOL) {
			// Nothing is sent to the body: the setting counts from the next matrix change.
			teleports = p_value.get_bool();
		}
	} else if (p_path == "display") {
		_set_display(p_value.get_bool());
	}
}

void CollisionNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "volume") {
		r_value = Variant(volume);
	} else if (p_path == "user_data") {
		r_value = user_data;
	} else if (p_path == "flags") {
		r_value = Variant((int)flags);
	} else if (p_path == "friction") {
		r_value = Variant((double)friction);
	} else if (p_path == "collidable") {
		r_value = Variant(collidable);
	} else if (p_path == "teleports") {
		r_value = Variant(teleports);
	} else if (p_path == "display") {
		r_value = Variant(visual_debug != nullptr);
	}
}

void CollisionNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "volume", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "user_data", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "flags", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::REAL, "friction", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "collidable", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "teleports", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "display", IAPI::USAGE_EDITING));
}

void CollisionNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "volume") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Volume", Variant(), "");
	} else if (p_path == "flags") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_FLAGS, "Static,,Dynamic,Influence", Variant(), "");
	}
}
