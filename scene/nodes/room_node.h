#ifndef SCENE_NODES_ROOM_NODE_H
#define SCENE_NODES_ROOM_NODE_H

#include "scene/nodes/visual_node.h"

// Gathers the visible geometry of the visual nodes below it, reduces it to
// its outer shell and keeps that as its visibility data, in its own
// coordinates. The data is rebuilt only on "generate_visibility" and drawn
// as a wireframe.
class RoomNode : public VisualNode {
	DVector<Face3> visibility_faces;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _iapi_get_method_list(List<IAPI::MethodInfo> *p_list);
	void _iapi_call(const String &p_method, const List<Variant> &p_args, Variant &r_result);

	void generate_visibility();

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// Appends the geometry of p_node and its whole subtree, carried into
	// the room's coordinates.
	void find_visibility_data(IRef<Node> p_node, DVector<Face3> &r_faces);
	DVector<Face3> get_visibility_faces() const { return visibility_faces; }
	void draw(const SpatialRenderData &p_data) override;

	RoomNode();
	~RoomNode() override;
};

#endif
