#ifndef RENDER_SURFACE_TOOL_H
#define RENDER_SURFACE_TOOL_H

#include "render/surface.h"
#include "types/dvector.h"
#include "types/image/color.h"
#include "types/math/vector3.h"
#include "types/vector.h"

// Builds one surface from vertices given one at a time: fix the primitive
// and the format with create, set the current attributes, add positions
// (each vertex copies the current attributes), optionally merge equal
// vertices with index, then commit. A plain value object.
class SurfaceTool {
public:
	struct Vertex {
		// Snapped to a 0.0001 grid.
		Vector3 vertex;
		Color color;
		// Normal, binormal, tangent, as far as the format has them.
		Vector<Vector3> normals;
		// One per UV layer: u in x, v in y.
		Vector<Vector3> uvs;
		Vector<Variant> customs;
		unsigned char weights[Surface::MAX_WEIGHT_BYTES];

		// Position, then every UV layer, then every normal entry of this
		// vertex, each within 0.00001; colours, weights and custom values
		// are not compared.
		bool same_as(const Vertex &p_other) const;

		Vertex();
	};

private:
	Surface::PrimitiveType primitive;
	int format;
	DVector<Vertex> vertex_array;
	Vector<int> index_array;
	Vector<int> weight_bone_idx_array;
	Color last_color;
	Vector<Vector3> last_normal;
	Vector<Vector3> last_uv;
	unsigned char last_weight[Surface::MAX_WEIGHT_BYTES];
	Vector<Variant> last_custom;

	void _init();

public:
	// Sizes the current-attribute lists for the format; the vertices stay.
	// The custom formats are not kept.
	void create(Surface::PrimitiveType p_primitive, int p_format, const unsigned char *p_custom_format = nullptr);

	void add_color(Color p_color);
	void add_normal(const Vector3 &p_normal);
	void add_binormal(const Vector3 &p_binormal);
	void add_tangent(const Vector3 &p_tangent);
	void add_uv(int p_layer, const Vector3 &p_uv);
	// MAX_WEIGHT_BYTES bytes: bone index and weight pairs.
	void add_weight(const unsigned char *p_weights);
	void add_custom(int p_layer, const Variant &p_value);
	void set_weigh_bone_index(int p_layer, int p_bone);

	void add_vertex(const Vector3 &p_vertex);

	// Keeps the first of every group of equal vertices and builds the
	// index list; refused once the format has the index bit.
	void index();
	void deindex();

	DVector<Vertex> get_vertex_array() const { return vertex_array; }
	int get_format() const { return format; }
	Surface::PrimitiveType get_primitive() const { return primitive; }
	const Vector<int> &get_index_array() const { return index_array; }

	// A new surface from the renderer, filled with the tool's arrays; the
	// tool stays as it is. Colours are packed as surfaces store them:
	// a<<24 | b<<16 | g<<8 | r.
	IRef<Surface> commit();

	// The argument is not used.
	explicit SurfaceTool(IRef<Surface> p_surface = IRef<Surface>());
	// Shares p_vertices until the tool adds to them.
	SurfaceTool(Surface::PrimitiveType p_primitive, int p_format, const unsigned char *p_custom_format, const DVector<Vertex> &p_vertices);
};

#endif
