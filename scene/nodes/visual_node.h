#ifndef SCENE_NODES_VISUAL_NODE_H
#define SCENE_NODES_VISUAL_NODE_H

#include "render/renderer.h"
#include "scene/nodes/node.h"
#include "types/dvector.h"
#include "types/math/face3.h"
#include "types/math/rect3.h"

class SpatialObject;

// The base of every node that draws itself into the 3D scene. It owns an
// entry in the renderer's spatial indexer and keeps that entry's world box
// in step with the node's local box, world matrix, visible flag and place in
// the scene tree; the indexer calls `draw` in each render pass in which the
// box is in view. A subclass keeps its local box current with set_AABB and
// draws when called.
class VisualNode : public Node {
	SpatialObject *spatial_object;
	Rect3 local_aabb;
	bool visible;
	// Kept for scripts and files; nothing here draws with it.
	IRef<IAPI> extra_material;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _iapi_init();

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// Draws the node for one render pass. Also called outside the indexer's
	// passes with an empty frustum and an identity inverse camera matrix,
	// so implementations must not depend on the pass data.
	virtual void draw(const SpatialRenderData &p_data) = 0;
	// Triangles of what the node shows, in its own coordinates.
	virtual DVector<Face3> get_visible_geometry() const;

	bool is_visible() const { return visible; }
	void set_visible(bool p_visible);
	Rect3 get_local_AABB() const { return local_aabb; }
	// Any box is stored as it is; one with a size of 0 or less on an axis
	// is not drawn.
	void set_AABB(const Rect3 &p_aabb);
	void set_extra_material(IRef<IAPI> p_material);
	IRef<IAPI> get_extra_material() const { return extra_material; }

	// Hands the world box (or the empty box while hidden or outside the
	// tree) to the spatial object.
	void update_spatial_object();
	void event(Node::EventType p_event);

	// Null until the node has been initialised, or when the indexer gave
	// none.
	SpatialObject *get_spatial_object() const { return spatial_object; }

	VisualNode();
	~VisualNode() override;
};

#endif
