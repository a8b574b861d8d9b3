#ifndef COLLISION_CONVEX_POLYGON_VOLUME_H
#define COLLISION_CONVEX_POLYGON_VOLUME_H

#include "collision/volume.h"
#include "types/dvector.h"
#include "types/math/face3.h"
#include "types/math/matrix4.h"
#include "types/math/plane.h"

// Convex polyhedron in local space: vertices, edges (vertex pairs) and faces
// (vertex lists wound clockwise as seen from outside), with the face planes
// and edge directions cached for the separators. Every shape constructor
// builds it as the intersection of half-spaces.
class ConvexPolygonVolume : public Volume {
public:
	enum {
		// Bounds on a stored shape, far above any real collision volume; the
		// others follow from the vertex bound for a convex polyhedron (at
		// most 3V-6 edges and 2V-4 faces, each edge on two faces). Counts
		// beyond them are refused before anything is allocated.
		MAX_VERTICES = 65536,
		MAX_EDGES = 3 * MAX_VERTICES,
		MAX_FACES = 2 * MAX_VERTICES,
		MAX_FACE_INDICES = 2 * MAX_EDGES,
		// Planes a shape is made from: every three of them meet in a
		// candidate corner that is tested against every plane, so the work
		// grows with the fourth power of the count. A prism takes two more
		// than its sides.
		MAX_PLANES = 64,
		MAX_SIDES = MAX_PLANES - 2
	};

	struct Face {
		int *indices;
		int index_count;
		Plane plane;
	};

	// Whether two directions lie on one line (exactly, either way round).
	static bool same_line(const Vector3 &p_a, const Vector3 &p_b) {
		return (p_a.x == p_b.x && p_a.y == p_b.y && p_a.z == p_b.z) || (p_a.x == -p_b.x && p_a.y == -p_b.y && p_a.z == -p_b.z);
	}
	// Whether a transform's columns are unit and at right angles to within
	// rounding: a turn, mirrored or not.
	static bool keeps_angles(const Matrix4 &p_transform);

	// Maps face normals into the world. A transform that keeps lengths and
	// angles (a turn, mirrored or not) maps them as it maps any direction.
	// Another (stretched or sheared) maps them through its inverse
	// transpose, and they are made unit again: across a stretched face the
	// plain image is neither unit nor (when sheared) square to the face.
	class FaceNormalMap {
		const Matrix4 &transform;
		// The transform keeps angles.
		bool turn;
		// The inverse transpose's columns, up to the determinant's size.
		Vector3 normal_x, normal_y, normal_z;

	public:
		explicit FaceNormalMap(const Matrix4 &p_transform);
		bool is_turn() const { return turn; }
		Vector3 map(const Vector3 &p_normal) const;
	};

	struct Edge {
		int indices[2];
		// The edge's unit direction V[indices[0]] - V[indices[1]]; the
		// separators use it as an axis.
		Vector3 normal;
	};

	// A box about the local origin, as the separators of convex polyhedra
	// walk it: its half extents; the faces whose normals come first, in face
	// order, among those equal to each other or exactly opposite; and the
	// local edge directions, each line (either way round) once, in the
	// order of first appearance. For each corner, the faces (whose indices
	// are all valid) and the edges that meet there, in index order: a
	// box's support looks at those only.
	struct BoxShape {
		enum {
			FACES = 6,
			EDGES = 12,
			CORNERS = 8
		};
		Vector3 half;
		int face_axes[FACES];
		int face_axis_count;
		Vector3 lines[EDGES];
		int line_count;
		// Whether the three face axes and the three lines are the local
		// axes exactly, each once, and which (0 x, 1 y, 2 z) with which sign:
		// the two-box separator then works from the rotations directly.
		bool axis_aligned;
		int face_axis_index[3];
		float face_axis_sign[3];
		int line_index[3];
		float line_sign[3];
		int corner_faces[CORNERS][FACES];
		int corner_face_count[CORNERS];
		int corner_edges[CORNERS][EDGES];
		int corner_edge_count[CORNERS];
	};

private:
	Face *faces;
	int face_count;
	Edge *edges;
	int edge_count;
	Vector3 *vertices;
	int vertex_count;
	// The caches are derived state of an otherwise fixed shape, so the const
	// queries may regenerate them.
	mutable bool face_plane_caches_dirty;
	mutable bool edge_normal_caches_dirty;
	// Worked out again after the caches are.
	mutable bool box_shape_dirty;
	mutable bool is_box;
	mutable BoxShape box_shape;

	void _clear();
	void _init_empty();
	void create_from_planes(const Plane *p_planes, int p_count);
	void create_from_generated_hull(const Face3 *p_faces, int p_count);

	void regenerate_face_plane_caches() const;
	void regenerate_edge_normal_caches() const;
	void _regenerate_caches() const;
	void _find_box_shape() const;

	// True when every index of the face names an existing vertex.
	bool _face_indices_valid(int p_face) const;

	// While a stream is read into the volume: the element entries it gave.
	struct StreamEntries {
		int64_t faces = 0;
		int64_t edges = 0;
		int64_t vertices = 0;
	};
	StreamEntries *stream_entries = nullptr;

public:
	// --- Object model ---
	virtual String get_type() const override;
	virtual bool is_type(String p_type) const override;
	virtual void set(String p_path, const Variant &p_value) override;
	virtual Variant get(String p_path) const override;
	virtual void get_property_list(List<PropertyInfo> *p_list) const override;
	// Reads the property stream as every object does, then refuses it when
	// its counts made more faces, edges or vertices than it gave entries for.
	Error deserialize(Deserializer *p_deserializer) override;
	virtual Variant call(String p_method, const List<Variant> &p_params = List<Variant>()) override;

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	// --- Volume ---
	virtual int get_volume_type() const override { return CONVEX_POLYGON; }
	virtual void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	virtual void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	virtual bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	virtual Vector3 get_local_inertia(float p_mass) const override;
	virtual Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	virtual Vector3 get_center(const Matrix4 &p_transform) const override;

	// --- Shape access ---
	int get_face_count() const { return face_count; }
	int get_edge_count() const { return edge_count; }
	int get_vertex_count() const { return vertex_count; }
	bool is_valid() const { return faces && edges && vertices; }

	int get_face_index_count(int p_which) const;
	int get_face_index(int p_which, int p_index) const;
	void set_face_index(int p_which, int p_index, int p_vertex);

	Vector3 get_vertex(int p_which) const;
	void set_vertex(int p_which, const Vector3 &p_vertex);

	int get_edge_v1(int p_which) const;
	int get_edge_v2(int p_which) const;
	void set_edge_v1(int p_which, int p_vertex);
	void set_edge_v2(int p_which, int p_vertex);
	Vector3 get_edge_normal(int p_which) const;

	Plane get_face_plane(int p_which) const;

	// Unchecked views for the separators' inner loops: the counts bound
	// them, and the caches are regenerated first.
	const Vector3 *get_vertex_array() const { return vertices; }
	const Edge *get_edge_array() const;
	const Face *get_face_array() const;
	// The shape as a box, or null when it is not one: six faces, twelve
	// edges and eight vertices at (±x, ±y, ±z), every sign combination once.
	const BoxShape *get_box_shape() const;

	// Every corner of every triangle lies on or behind every triangle's
	// clockwise plane (within 0.00001).
	static bool is_geometry_convex(const DVector<Face3> &p_faces);
	// Every directed edge is matched by exactly one reversed edge of another
	// triangle.
	static bool is_geometry_closed(const DVector<Face3> &p_faces);

	// No shape: the arguments are not used.
	ConvexPolygonVolume(int p_unused1, int p_unused2, float p_unused3);
	// Storage to be filled through set() or the setters; counts past the
	// bounds above give no shape.
	ConvexPolygonVolume(int p_face_count, const int *p_face_index_counts, int p_edge_count, int p_vertex_count);
	// Box. The half size along X is p_extents.y and along Y p_extents.x.
	explicit ConvexPolygonVolume(const Vector3 &p_extents);
	// Regular prism about local Y; p_radius is the distance of the sides
	// from the axis. More than MAX_SIDES sides give no shape.
	ConvexPolygonVolume(int p_sides, float p_radius, float p_half_height);
	// More than MAX_PLANES planes give no shape.
	ConvexPolygonVolume(const Plane *p_planes, int p_count);
	explicit ConvexPolygonVolume(const DVector<Face3> &p_faces);
	~ConvexPolygonVolume();

private:
	ConvexPolygonVolume(const ConvexPolygonVolume &) = delete;
	ConvexPolygonVolume &operator=(const ConvexPolygonVolume &) = delete;
};

#endif
