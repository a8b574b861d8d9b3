#ifndef COLLISION_TRIANGLE_MESH_VOLUME_H
#define COLLISION_TRIANGLE_MESH_VOLUME_H

#include "collision/volume.h"
#include "types/dvector.h"

// The concave volume: a triangle soup in local space with a bounding-box
// tree over its triangles (one triangle per leaf). Pairs with it go to the
// concave separator, which asks for the triangles near the other volume
// (intersect_AABB_with_faces) and tests them one by one. The whole geometry
// is the one property "triangles", so the volume is created by type name
// and saved like any other object.
//
// Queries lock the arrays once and walk raw pointers kept in the cache
// fields; a query's callback must not change the volume it came from.
class TriangleMeshVolume : public Volume {
public:
	struct Triangle {
		// normalize((V0 - V2) x (V0 - V1)): the clockwise face normal.
		Vector3 normal;
		int32_t indices[3];
	};

	struct Node {
		int32_t left; // -1 for none
		int32_t right; // -1 for none
		int32_t triangle; // the leaf's triangle; -1 for an inner node
		// Local box of every vertex of every triangle below the node.
		Rect3 aabb;
	};

private:
	// Declared so that destruction drops the tree first, then the
	// triangles, then the vertices.
	DVector<Vector3> vertices;
	DVector<Triangle> triangles;
	DVector<Node> aabb_tree;

	// Scratch of the query in progress: element pointers and counts taken
	// while the arrays are locked.
	mutable const Vector3 *vertices_cache;
	mutable int32_t vertices_cache_size;
	mutable const Triangle *triangles_cache;
	mutable int32_t triangles_cache_size;
	mutable const Node *aabb_tree_cache;
	mutable int32_t aabb_tree_cache_size;

	int32_t root_idx;
	bool configured;

	void _lock_all() const;
	void _unlock_all() const;
	void _lock_vertices() const;
	void _unlock_vertices() const;
	// Builds the tree over the faces into the (empty or not) arrays; the
	// root index, or -1 after the empty-list report.
	int _build(const Face3 *p_faces, int p_count);

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// "triangles": a REAL_ARRAY of nine reals per triangle (V0.x ... V2.z).
	// Setting it rebuilds everything; reading gives the triangles in leaf
	// order.
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	bool is_concave() const override { return true; }
	int get_volume_type() const override { return TRIANGLE_MESH; }
	// Over every vertex.
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	// One point: the first vertex furthest along the direction.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	// The nearest crossing of a triangle (either side) after the start and
	// up to the end, with the triangle's stored normal in world space.
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	// The box inertia of the local root box.
	Vector3 get_local_inertia(float p_mass) const override;
	// The box of the root box's eight transformed corners.
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	Vector3 get_center(const Matrix4 &p_transform) const override;
	// Every triangle whose leaf box meets the world box (touching counts),
	// in tree order, as the world face and the rotated stored normal.
	void intersect_AABB_with_faces(const Matrix4 &p_transform, const Rect3 &p_aabb, const Method2<const Face3 &, const Vector3 &> &p_callback) const override;

	// Appends the face's new vertices, one triangle and one leaf; the leaf's
	// index.
	int add_triangle(const Face3 &p_face);
	// Builds a subtree over the faces; its root's index, -1 for no faces.
	int split_faces(const DVector<Face3> &p_faces);

	// The recursive walks; they run inside a query, on the cache fields.
	void intersect_AABB_with_faces_find(const Matrix4 &p_transform, const Rect3 &p_local_aabb, const Method2<const Face3 &, const Vector3 &> &p_callback, int p_node) const;
	bool intersect_segment_find(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, float &r_best_distance, int p_node) const;

	int get_root_index() const { return root_idx; }
	bool is_configured() const { return configured; }
	// Read access for inspection and tests.
	const DVector<Vector3> &get_vertices() const { return vertices; }
	const DVector<Triangle> &get_triangles() const { return triangles; }
	const DVector<Node> &get_aabb_tree() const { return aabb_tree; }

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	TriangleMeshVolume();
	explicit TriangleMeshVolume(const DVector<Face3> &p_faces);

private:
	TriangleMeshVolume(const TriangleMeshVolume &) = delete;
	TriangleMeshVolume &operator=(const TriangleMeshVolume &) = delete;
};

#endif
