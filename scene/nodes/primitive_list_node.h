#ifndef SCENE_NODES_PRIMITIVE_LIST_NODE_H
#define SCENE_NODES_PRIMITIVE_LIST_NODE_H

#include "scene/nodes/visual_node.h"
#include "types/list.h"
#include "types/table.h"

// Draws a script-built list of small primitives (points, lines, triangles
// or quads) with one material. Only the material is a stored property; the
// primitives live as long as the node does.
class PrimitiveListNode : public VisualNode {
public:
	struct Primitive {
		int points;
		Vector3 vertices[4];
		bool use_colors;
		Color colors[4];
		bool use_normals;
		Vector3 normals[4];
		// Two per vertex; passed only with a texture.
		float uvs[8];
		IRef<Texture> texture;

		Primitive();
	};

private:
	List<Primitive> primitives;
	IRef<Material> material;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// The factory of the persistence registry: a default node.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	void add_primitive(const Primitive &p_primitive);
	void clear_primitive_list();
	int get_primitive_count() const { return primitives.size(); }
	// The local box from every used vertex. It starts as the box from the
	// first vertex with that vertex as its size, so it also reaches twice
	// the first vertex on its positive axes (stored scenes rely on it).
	void regenerate_static_volume();
	void set_material(IRef<Material> p_material);
	IRef<Material> get_material() const { return material; }
	void draw(const SpatialRenderData &p_data) override;

	PrimitiveListNode();
	~PrimitiveListNode() override;
};

#endif
