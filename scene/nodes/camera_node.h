#ifndef SCENE_NODES_CAMERA_NODE_H
#define SCENE_NODES_CAMERA_NODE_H

#include "scene/nodes/node.h"

// The node through which the scene is seen: a projection, and its global
// matrix as the camera's placement in the world.
class CameraNode : public Node {
	Matrix4 projection_matrix;

	void _set(const String &p_path, const Variant &p_value);
	void _get(const String &p_path, Variant &r_value);
	void _get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _call(const String &p_method, const List<Variant> &p_args, Variant &r_result);
	void _get_method_list(List<IAPI::MethodInfo> *p_list);

public:
	// The plain factory the engine registers the type with.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "CameraNode"; }
	bool is_type(String p_type) const override { return p_type == "CameraNode" || Node::is_type(p_type); }

	Matrix4 get_projection_matrix() const { return projection_matrix; }
	void set_projection_matrix(const Matrix4 &p_matrix) { projection_matrix = p_matrix; }
	// Makes this the camera the main loop draws through.
	void set_as_current();
	// Hands the projection and placement to the renderer and draws what
	// its spatial indexer holds.
	void render();

	CameraNode();
};

#endif
