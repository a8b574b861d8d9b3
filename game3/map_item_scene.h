#ifndef GAME3_MAP_ITEM_SCENE_H
#define GAME3_MAP_ITEM_SCENE_H

#include "render/material.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iref.h"
#include "types/list.h"
#include "types/math/vector3.h"

namespace Quillmere {

class Map;

// The root of an item's scene: it knows the level and the cell it stands on,
// tracks the drawable and colliding nodes below it, and dims or hides them
// for the level editor.
class MapItemScene : public SceneNode {
	// Weak: an item never keeps its level alive.
	WeakRef<Map> map;
	int floor;
	int col;
	int row;
	int orientation;
	List<WeakRef<Node> > visual_nodes;
	List<WeakRef<Node> > collision_nodes;
	// The editor state last applied, so that an unchanged state leaves the
	// nodes alone.
	int shown_floor_offset;
	int shown_floors_above;
	int shown_floors_below;
	bool edit_state_applied;

	void _collect(WeakRef<Node> p_node, const char *p_type, List<WeakRef<Node> > &r_list);
	void _recollect();

public:
	String get_type() const override { return "Quillmere::MapItemScene"; }
	bool is_type(String p_type) const override;

	void set_map(IRef<Map> p_map);
	IRef<Map> get_map() const;

	void set_position(int p_floor, int p_col, int p_row, int p_orientation);
	Vector3 get_position() const;
	int get_orientation() const { return orientation; }

	void add_visual_nodes(WeakRef<Node> p_node);
	void add_collision_nodes(WeakRef<Node> p_node);

	void set_nodes_state(bool p_visible, IRef<Material> p_material = IRef<Material>());
	void set_teleport_mode(bool p_teleports);
	void edit_mode_changed();

	void _event(Node::EventType p_type);
	void _iapi_call(const String &p_name, const List<Variant> &p_params, Variant &r_ret);

	MapItemScene();
	~MapItemScene() override;
};

} // namespace Quillmere

#endif
