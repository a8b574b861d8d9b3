/*
 * Keeps a placed item's grid cell and orientation, and lists of the visual and collision nodes
 * beneath it, so that changes can be applied to them by property name. Placement on a floor fills
 * both lists, and in edit mode the configure and enter-scene events fill them again. The state
 * setters walk only these lists, so a node added later is not reached until the next collection.
 * Edit-mode changes turn the item's distance from the active level into visibility and an extra
 * material.
 */
#include "game3/map_item_scene.h"

#include "game3/map.h"
#include "types/error_macros.h"

namespace Quillmere {

// The shown counts start at -1, which no count of zero or more equals, so the first edit-mode
// update is applied even at offset 0. The negative floor passed to set_position marks the item as
// unplaced and skips the node walk.
MapItemScene::MapItemScene() :
		floor(-1),
		col(-1),
		row(-1),
		orientation(0),
		shown_floor_offset(0),
		shown_floors_above(-1),
		shown_floors_below(-1),
		edit_state_applied(false) {
	set_position(-1, -1, -1, 0);
	event_signal.connect(this, &MapItemScene::_event);
	method_call_signal.connect(this, &MapItemScene::_iapi_call);
}

MapItemScene::~MapItemScene() {
	visual_nodes.clear();
	collision_nodes.clear();
	map.clear();
}

bool MapItemScene::is_type(String p_type) const {
	return p_type == "Quillmere::MapItemScene" || SceneNode::is_type(p_type);
}

void MapItemScene::set_map(IRef<Map> p_map) {
	map = p_map;
}

IRef<Map> MapItemScene::get_map() const {
	return IRef<Map>(map);
}

void MapItemScene::_recollect() {
	add_visual_nodes(WeakRef<Node>(this));
	add_collision_nodes(WeakRef<Node>(this));
}

void MapItemScene::set_position(int p_floor, int p_col, int p_row, int p_orientation) {
	floor = p_floor;
	col = p_col;
	row = p_row;
	orientation = p_orientation;
	if (floor >= 0) {
		_recollect();
	}
}

Vector3 MapItemScene::get_position() const {
	return Vector3((float)col, (float)floor, (float)row);
}

// Depth-first pre-order over the node and its descendants; the item scene
// itself only starts the walk afresh.
void MapItemScene::_collect(WeakRef<Node> p_node, const char *p_type, List<WeakRef<Node> > &r_list) {
	Node *node = p_node.ptr();
	if (!node) {
		return;
	}
	if (node == this) {
		r_list.clear();
	} else if (node->is_type(p_type)) {
		r_list.push_back(p_node);
	}
	// The count is read again at every step: a walk may meet a changed tree.
	for (int i = 0; i < node->get_child_count(); i++) {
		IRef<Node> child = node->get_child_by_index(i);
		_collect(WeakRef<Node>(child), p_type, r_list);
	}
}

// Given the item scene itself, this rebuilds the list; given another node, it appends that
// subtree, so a node already listed would be listed twice.
void MapItemScene::add_visual_nodes(WeakRef<Node> p_node) {
	_collect(p_node, "VisualNode", visual_nodes);
}

void MapItemScene::add_collision_nodes(WeakRef<Node> p_node) {
	_collect(p_node, "CollisionNode", collision_nodes);
}

void MapItemScene::set_nodes_state(bool p_visible, IRef<Material> p_material) {
	for (List<WeakRef<Node> >::Iterator *e = visual_nodes.begin(); e; e = e->next()) {
		Node *vis = e->get().ptr();
		ERR_FAIL_COND(!vis, "!vis");
		vis->set("visible", Variant(p_visible));
		vis->set("extra_material", Variant(p_material));
	}
}

void MapItemScene::set_teleport_mode(bool p_teleports) {
	for (List<WeakRef<Node> >::Iterator *e = collision_nodes.begin(); e; e = e->next()) {
		Node *col_node = e->get().ptr();
		ERR_FAIL_COND(!col_node, "!col");
		col_node->set("teleports", Variant(p_teleports));
	}
}

void MapItemScene::edit_mode_changed() {
	IRef<Map> level = get_map();
	if (level.is_null()) {
		return;
	}
	const Map::Edit *edit = level->get_edit_data();
	if (!edit->edit_mode) {
		// Without this check, an item never shown in edit mode would have its nodes' own
		// visibility and extra material overwritten.
		if (edit_state_applied) {
			set_nodes_state(true, IRef<Material>());
			edit_state_applied = false;
		}
		return;
	}
	edit_state_applied = true;
	// Floors count from the active level: an item on floor 5 with level 3 active has offset 2, so
	// it is hidden when one floor above is shown and drawn with the above material when two are.
	int offset = floor - edit->active_level;
	if (offset == shown_floor_offset && edit->floors_above_count == shown_floors_above && edit->floors_below_count == shown_floors_below) {
		return;
	}
	shown_floor_offset = offset;
	shown_floors_above = edit->floors_above_count;
	shown_floors_below = edit->floors_below_count;
	if (offset == 0) {
		set_nodes_state(true, edit->current_floor_material);
	} else if (offset < 0) {
		if (offset < -edit->floors_below_count) {
			set_nodes_state(false, IRef<Material>());
		} else {
			set_nodes_state(true, edit->material_floor_below);
		}
	} else {
		if (offset > edit->floors_above_count) {
			set_nodes_state(false, IRef<Material>());
		} else {
			set_nodes_state(true, edit->material_floor_above);
		}
	}
}

void MapItemScene::_event(Node::EventType p_type) {
	if (floor == -1 || (p_type != EVENT_CONFIGURE && p_type != EVENT_ENTER_SCENE)) {
		return;
	}
	IRef<Map> level = get_map();
	if (level.is_null() || !level->get_edit_data()->edit_mode) {
		return;
	}
	// Nodes loaded or added after placement are found.
	_recollect();
}

void MapItemScene::_iapi_call(const String &p_name, const List<Variant> &p_params, Variant &) {
	if (p_name == "set_nodes_state") {
		// Visibility is required; without a second argument the material stays null, and that null
		// is set on each visual node.
		ERR_FAIL_COND(p_params.size() < 1, "p_params.size() < 1");
		const List<Variant>::Iterator *first = p_params.begin();
		bool visible = first->get();
		IRef<Material> material;
		if (first->next()) {
			material = IRef<Material>(first->next()->get().get_IOBJ());
		}
		set_nodes_state(visible, material);
	} else if (p_name == "edit_mode_changed") {
		edit_mode_changed();
	}
}

} // namespace Quillmere
