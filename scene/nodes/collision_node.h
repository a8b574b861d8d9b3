#ifndef SCENE_NODES_COLLISION_NODE_H
#define SCENE_NODES_COLLISION_NODE_H

#include "collision/volume.h"
#include "scene/nodes/node.h"

class SpatialObject;
class StaticBody;
struct SpatialRenderData;

// Puts a static (or kinematically moved) collision body into the physics
// world at the node's place: the body follows the node's world matrix and
// is in the world while the node is in the scene tree. Its volume can be
// shown as translucent debug geometry.
class CollisionNode : public Node {
	IRef<Volume> volume;
	StaticBody *static_body;
	float friction;
	float bounce;
	unsigned int flags;
	bool collidable;
	// Moves reach the body as teleports (at rest) rather than as moves
	// that carry what rests on it.
	bool teleports;
	Variant user_data;
	// Owned by the spatial indexer; null while the display is off.
	SpatialObject *visual_debug;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);

	void _set_display(bool p_display);
	void _update_display_aabb();

public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "CollisionNode"; }
	bool is_type(String p_type) const override { return p_type == "CollisionNode" || Node::is_type(p_type); }

	void set_volume(IRef<Volume> p_volume);
	IRef<Volume> get_volume() const { return volume; }
	void set_friction(float p_friction);
	float get_friction() const { return friction; }
	void set_bounce(float p_bounce);
	float get_bounce() const { return bounce; }
	// Null while no volume is set; the node keeps it.
	StaticBody *get_static_body() const { return static_body; }

	// The debug display's draw callback.
	void draw(const SpatialRenderData &p_data);
	void event(Node::EventType p_event);

	CollisionNode();
	~CollisionNode() override;
};

#endif
