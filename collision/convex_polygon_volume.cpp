/*
 * Builds and queries a convex polyhedron held as three owned arrays: faces with clockwise index
 * lists, edges and vertices. The shape constructors all end in create_from_planes, which works out
 * corners, faces and edges from bounding planes; the constructor taking counts only sizes the
 * arrays, and the indexed setters or set() fill them afterwards. Face planes, edge directions and
 * the box description are caches: edits mark them dirty and the next query that needs them
 * rebuilds them, even from const methods. Support, projection, segment and bounding queries read
 * the local arrays and apply the caller's transform. The last part maps the arrays to property
 * paths for storage and recreation.
 */
#include "collision/convex_polygon_volume.h"

#include <cmath>
#include <vector>

#include "os/memory.h"
#include "types/error_macros.h"

// ---------------------------------------------------------------------------
// Construction

void ConvexPolygonVolume::_init_empty() {
	// Each constructor calls this before anything else, because the create functions begin with
	// _clear(), which reads these pointers and counts.
	faces = nullptr;
	face_count = 0;
	edges = nullptr;
	edge_count = 0;
	vertices = nullptr;
	vertex_count = 0;
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
	box_shape_dirty = true;
	is_box = false;
}

// Frees the three arrays and leaves null pointers with zero counts, so that it can run again from
// the next create call or the destructor. The dirty flags are left alone: whoever refills the
// arrays has to set them.
void ConvexPolygonVolume::_clear() {
	if (faces) {
		// Each face owns its index array, so these are freed while the face array that holds their
		// pointers still exists.
		for (int i = 0; i < face_count; i++) {
			if (faces[i].indices) {
				memdelete_arr(faces[i].indices);
			}
		}
		memdelete_arr(faces);
	}
	if (edges) {
		memdelete_arr(edges);
	}
	if (vertices) {
		memdelete_arr(vertices);
	}
	faces = nullptr;
	face_count = 0;
	edges = nullptr;
	edge_count = 0;
	vertices = nullptr;
	vertex_count = 0;
}

// Rebuilds the volume as the region behind all the given planes, whose normals point outwards. The
// old shape is dropped first, so a failure further down leaves the volume empty or partly filled,
// not as it was. The steps depend on each other: corners, then the planes that touch a corner,
// then the index list of each face, then edges.
void ConvexPolygonVolume::create_from_planes(const Plane *p_planes, int p_count) {
	_clear();

	// Every point where three planes meet is a candidate corner.
	std::vector<Vector3> candidates;
	// Tries each set of three planes once. The six planes of a box give 20 sets: 8 take one plane
	// from each opposite pair and meet in a corner, the other 12 contain two parallel planes. The
	// work grows with the cube of the plane count, and each candidate is then tested against all
	// planes.
	for (int i = 0; i < p_count; i++) {
		for (int j = i + 1; j < p_count; j++) {
			for (int k = j + 1; k < p_count; k++) {
				Vector3 p;
				if (p_planes[i].get_intersection_with_planes(p_planes[j], p_planes[k], p)) {
					candidates.push_back(p);
				}
			}
		}
	}

	// A corner must lie on or behind every plane; one just in front of a
	// plane (within the tolerance) is moved onto it.
	std::vector<Vector3> valid_vertices;
	for (size_t c = 0; c < candidates.size(); c++) {
		Vector3 p = candidates[c];
		bool rejected = false;
		for (int i = 0; i < p_count; i++) {
			const Plane &pl = p_planes[i];
			float dist = pl.distance_to_point(p);
			if (dist > 0.00001) {
				rejected = true;
				break;
			}
			if (dist > 0) {
				// The moved point is what the remaining planes are tested against, and what is
				// stored if it passes.
				p = p - pl.normal * dist;
			}
		}
		if (rejected) {
			continue;
		}
		// Where more than three planes meet, several sets give the same corner: four planes
		// through the tip of a pyramid give it 4 times. Points closer than 0.0001 are merged, the
		// first one found being kept.
		bool duplicate = false;
		for (size_t v = 0; v < valid_vertices.size(); v++) {
			if (valid_vertices[v].distance_to(p) < 0.0001) {
				duplicate = true;
				break;
			}
		}
		if (!duplicate) {
			valid_vertices.push_back(p);
		}
	}

	// Fewer than three planes, or planes with no common corner, end here with an empty volume,
	// since the old arrays are already gone.
	ERR_FAIL_COND(valid_vertices.size() == 0, "valid_vertices.size()==0");

	// Planes that carry no corner bound nothing and are dropped.
	std::vector<Plane> valid_planes;
	for (int i = 0; i < p_count; i++) {
		for (size_t v = 0; v < valid_vertices.size(); v++) {
			// The same test and tolerance pick the corners of each face further down, so a plane
			// kept here finds at least one vertex there.
			if (Math::absd(p_planes[i].distance_to_point(valid_vertices[v])) < 0.00001) {
				valid_planes.push_back(p_planes[i]);
				break;
			}
		}
	}

	ERR_FAIL_COND(valid_planes.size() == 0, "valid_planes.size()==0");

	vertex_count = (int)valid_vertices.size();
	vertices = memnew_arr(Vector3, vertex_count);
	// A failed allocation sets the count to zero, so the loops that follow never index a null
	// array. The faces and edges below follow the same rule.
	if (vertices) {
		for (int i = 0; i < vertex_count; i++) {
			vertices[i] = valid_vertices[i];
		}
	} else {
		vertex_count = 0;
	}

	face_count = (int)valid_planes.size();
	faces = memnew_arr(Face, face_count);
	if (!faces) {
		face_count = 0;
	}

	std::vector<int> indices;
	std::vector<float> angles;
	for (int f = 0; f < face_count; f++) {
		const Plane &pl = valid_planes[f];
		Face &face = faces[f];
		// This plane serves the steps below. The dirty flag set at the end makes the first query
		// replace it with one computed from the vertices, except for a face with fewer than three
		// indices, which keeps this one.
		face.plane = pl;
		face.indices = nullptr;
		face.index_count = 0;

		indices.clear();
		Vector3 center;
		for (int v = 0; v < vertex_count; v++) {
			if (Math::absd(pl.distance_to_point(vertices[v])) < 0.00001) {
				indices.push_back(v);
				center.add(vertices[v]);
			}
		}

		// The kept planes have passed this very test against the same corners, so the list is
		// empty only when the vertex array could not be allocated. The face then stays without
		// indices.
		ERR_CONTINUE(indices.size() == 0, "indices.size()==0");

		int count = (int)indices.size();
		center = center / (float)count;

		if (count > 1) {
			// Clockwise as seen from outside: descending angle about the
			// normal. Adjacent swaps only on a strict difference, so equal
			// angles keep their vertex order.
			Vector3 u = Vector3::cross(pl.normal, center - vertices[indices[0]]).get_normalized();
			// u, w and the normal form a right-handed frame, so the angle atan2(w part, u part)
			// grows counterclockwise as seen from outside. Sorting it downwards therefore gives
			// the clockwise order that the plane rebuild and the contact code expect.
			Vector3 w = Vector3::cross(pl.normal, u).get_normalized();
			angles.resize(count);
			for (int i = 0; i < count; i++) {
				Vector3 rel = vertices[indices[i]] - center;
				angles[i] = (float)Math::atan2(rel.dot(w), rel.dot(u));
			}
			bool swapped = true;
			while (swapped) {
				swapped = false;
				for (int l = 0; l < count - 1; l++) {
					if (angles[l + 1] > angles[l]) {
						float ta = angles[l];
						angles[l] = angles[l + 1];
						angles[l + 1] = ta;
						int ti = indices[l];
						indices[l] = indices[l + 1];
						indices[l + 1] = ti;
						swapped = true;
					}
				}
			}
		}

		face.indices = memnew_arr(int, count);
		if (face.indices) {
			face.index_count = count;
			for (int i = 0; i < count; i++) {
				face.indices[i] = indices[i];
			}
		}
	}

	// An edge joins two corners that share two faces of different
	// orientation.
	std::vector<Edge> tmpedges;
	// Looks at each pair of corners once. A box has 28 pairs: 12 lie on two faces together and
	// become edges, a face diagonal lies on one face only, and a diagonal through the body on
	// none.
	for (int a = 0; a < vertex_count; a++) {
		for (int b = a + 1; b < vertex_count; b++) {
			const Vector3 &va = vertices[a];
			const Vector3 &vb = vertices[b];
			bool found = false;
			for (int k = 0; k < face_count && !found; k++) {
				const Plane &pk = valid_planes[k];
				if (!(Math::absf(pk.distance_to_point(va)) <= 0.00001f && Math::absf(pk.distance_to_point(vb)) <= 0.00001f)) {
					continue;
				}
				for (int l = k + 1; l < face_count; l++) {
					const Plane &pl = valid_planes[l];
					// Two nearly parallel planes facing the same way count as one surface; without
					// this test, a line between two corners of that surface could be taken for an
					// edge.
					if (pk.normal.dot(pl.normal) > 0.999) {
						continue;
					}
					if (Math::absf(pl.distance_to_point(va)) <= 0.00001f && Math::absf(pl.distance_to_point(vb)) <= 0.00001f) {
						Edge e;
						e.indices[0] = a;
						e.indices[1] = b;
						// Despite its name, an edge's normal is the unit direction along the edge,
						// from its second vertex to its first.
						e.normal = (va - vb).get_normalized();
						tmpedges.push_back(e);
						// Also ends the loop over k, so a pair of corners that shares more than
						// two faces is still stored once.
						found = true;
						break;
					}
				}
			}
		}
	}

	// On this failure the vertices and faces made above stay in place and only the edges are
	// missing.
	ERR_FAIL_COND(tmpedges.size() < 1, "tmpedges.size() < 1");

	edge_count = (int)tmpedges.size();
	edges = memnew_arr(Edge, edge_count);
	if (edges) {
		for (int i = 0; i < edge_count; i++) {
			edges[i] = tmpedges[i];
		}
	} else {
		edge_count = 0;
	}

	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

// Takes the triangles as a mere cloud of points: winding and connections are ignored. It finds the
// planes that bound the cloud and hands them to create_from_planes, which computes the corners
// anew, so points inside the hull disappear.
void ConvexPolygonVolume::create_from_generated_hull(const Face3 *p_faces, int p_count) {
	_clear();

	std::vector<Vector3> points;
	for (int i = 0; i < p_count; i++) {
		for (int j = 0; j < 3; j++) {
			const Vector3 &p = p_faces[i].vertex[j];
			bool duplicate = false;
			for (size_t k = 0; k < points.size(); k++) {
				if (points[k].distance_to(p) < 0.00001) {
					duplicate = true;
					break;
				}
			}
			if (!duplicate) {
				points.push_back(p);
			}
		}
	}

	// Every plane through three points that has all points on one side is a
	// face plane of the hull.
	std::vector<Plane> valid_planes;
	int pc = (int)points.size();
	// Tests every set of three points against all points, so the cost grows with the fourth power
	// of the point count. For the 8 corners of a box, 56 sets are tried; 24 of them lie in a side,
	// 4 for each, and merge into 6 planes.
	for (int i = 0; i < pc; i++) {
		for (int j = i + 1; j < pc; j++) {
			for (int k = j + 1; k < pc; k++) {
				Vector3 n = Vector3::cross(points[i] - points[k], points[i] - points[j]).get_normalized();
				// A normalized direction has length 1; anything clearly shorter comes from three
				// points in a line, which span no plane.
				if (n.length() < 0.8) {
					continue;
				}
				float d = n.dot(points[i]);
				int over = 0;
				int under = 0;
				for (int p = 0; p < pc; p++) {
					float dist = n.dot(points[p]) - d;
					if (dist > 0.00001f) {
						over++;
					} else if (dist < -0.00001f) {
						under++;
					}
				}
				// All points lie in this one plane, so there is no inside to tell from the
				// outside. A flat cloud gives no plane at all and ends at the check after the
				// loops.
				ERR_CONTINUE(over == 0 && under == 0, "over==0 && under==0");
				if (over > 0 && under > 0) {
					continue;
				}
				// The points are all on the front side. Negating both normal and distance keeps
				// the same plane but turns it to point away from them, as create_from_planes
				// needs.
				if (over > 0) {
					n = -n;
					d = -d;
				}
				bool duplicate = false;
				for (size_t v = 0; v < valid_planes.size(); v++) {
					if (valid_planes[v].normal.dot(n) > 0.999 && Math::absd(valid_planes[v].d - d) < 0.00001) {
						duplicate = true;
						break;
					}
				}
				if (!duplicate) {
					valid_planes.push_back(Plane(n, d));
				}
			}
		}
	}

	ERR_FAIL_COND(valid_planes.size() == 0, "valid_planes.size()==0");

	create_from_planes(valid_planes.data(), (int)valid_planes.size());
}

// True when no vertex lies in front of any triangle's plane by more than the tolerance. Planes are
// taken with clockwise winding, so a solid whose triangles face inwards fails. An empty list
// passes.
static bool _faces_convex(const Face3 *f, int count) {
	for (int i = 0; i < count; i++) {
		Plane p = f[i].get_plane(CLOCKWISE);
		for (int j = 0; j < count; j++) {
			for (int k = 0; k < 3; k++) {
				if (p.distance_to_point(f[j].vertex[k]) > 0.00001) {
					return false;
				}
			}
		}
	}
	return true;
}

// True when each directed side of each triangle is met exactly once by the reverse side of another
// triangle. No match means a hole or a neighbour wound the other way, and two or more mean that
// several triangles share the side. Vertices are compared exactly, so nearly equal corners do not
// match. An empty list passes.
static bool _faces_closed(const Face3 *f, int count) {
	for (int i = 0; i < count; i++) {
		for (int e = 0; e < 3; e++) {
			const Vector3 &from = f[i].vertex[e];
			const Vector3 &to = f[i].vertex[(e + 1) % 3];
			int matches = 0;
			for (int j = 0; j < count; j++) {
				if (j == i) {
					continue;
				}
				for (int k = 0; k < 3; k++) {
					if (f[j].vertex[k] == to && f[j].vertex[(k + 1) % 3] == from) {
						matches++;
					}
				}
			}
			if (matches != 1) {
				return false;
			}
		}
	}
	return true;
}

// Copies the triangles into one contiguous block, so that the nested loops of the geometry tests
// can work on a plain pointer.
static std::vector<Face3> _face_copy(const DVector<Face3> &p_faces) {
	int count = p_faces.size();
	std::vector<Face3> faces(count > 0 ? count : 0);
	for (int i = 0; i < count; i++) {
		faces[i] = p_faces.get(i);
	}
	return faces;
}

bool ConvexPolygonVolume::is_geometry_convex(const DVector<Face3> &p_faces) {
	std::vector<Face3> f = _face_copy(p_faces);
	return _faces_convex(f.data(), (int)f.size());
}

bool ConvexPolygonVolume::is_geometry_closed(const DVector<Face3> &p_faces) {
	std::vector<Face3> f = _face_copy(p_faces);
	return _faces_closed(f.data(), (int)f.size());
}

// Ignores its arguments and gives a volume without faces, edges or vertices.
ConvexPolygonVolume::ConvexPolygonVolume(int, int, float) {
	_init_empty();
}

// Only makes room: one index array per face, sized by p_face_index_counts, plus the edges and
// vertices. The indices and positions come later through the setters or set(). When a count is
// refused the volume stays empty, which callers have to check for themselves.
ConvexPolygonVolume::ConvexPolygonVolume(int p_face_count, const int *p_face_index_counts, int p_edge_count, int p_vertex_count) {
	_init_empty();

	ERR_FAIL_COND(p_face_count < 3, "p_face_count<3");
	ERR_FAIL_COND(p_edge_count < 3, "p_edge_count<3");
	ERR_FAIL_COND(p_vertex_count < 3, "p_vertex_count<3");
	ERR_FAIL_COND(p_face_count > MAX_FACES || p_edge_count > MAX_EDGES || p_vertex_count > MAX_VERTICES,
			"p_face_count > MAX_FACES || p_edge_count > MAX_EDGES || p_vertex_count > MAX_VERTICES");
	long long indices = 0;
	for (int i = 0; i < p_face_count; i++) {
		// Negative counts add nothing, so they cannot offset large ones: counts of 10 and -5 total
		// 10. The sum is held in 64 bits, so many large counts do not overflow it before the bound
		// is checked.
		indices += MAX(p_face_index_counts[i], 0);
	}
	ERR_FAIL_COND(indices > MAX_FACE_INDICES, "indices > MAX_FACE_INDICES");

	faces = memnew_arr(Face, p_face_count);
	if (faces) {
		face_count = p_face_count;
		for (int i = 0; i < face_count; i++) {
			int n = p_face_index_counts[i];
			faces[i].indices = nullptr;
			faces[i].index_count = 0;
			if (n > 0) {
				faces[i].indices = memnew_arr(int, n);
				if (faces[i].indices) {
					faces[i].index_count = n;
				}
			}
		}
	}
	edges = memnew_arr(Edge, p_edge_count);
	if (edges) {
		edge_count = p_edge_count;
	}
	vertices = memnew_arr(Vector3, p_vertex_count);
	if (vertices) {
		vertex_count = p_vertex_count;
	}
}

ConvexPolygonVolume::ConvexPolygonVolume(const Vector3 &p_extents) {
	_init_empty();
	// The first pair of planes bounds Y by the X extent and the second X by
	// the Y extent; stored shapes rely on that.
	Plane planes[6] = {
		Plane(Vector3(0, 1, 0), p_extents.x),
		Plane(Vector3(0, -1, 0), p_extents.x),
		Plane(Vector3(1, 0, 0), p_extents.y),
		Plane(Vector3(-1, 0, 0), p_extents.y),
		Plane(Vector3(0, 0, 1), p_extents.z),
		Plane(Vector3(0, 0, -1), p_extents.z),
	};
	// With extents (1, 2, 3) the corners lie at x = ±2, y = ±1, z = ±3.
	create_from_planes(planes, 6);
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

ConvexPolygonVolume::ConvexPolygonVolume(int p_sides, float p_radius, float p_half_height) {
	_init_empty();
	// Past the bound the work would hold the caller for minutes: no shape.
	ERR_FAIL_COND(p_sides > MAX_SIDES, "p_sides > MAX_SIDES");
	std::vector<Plane> planes;
	// Side planes stand evenly around the Y axis, the first facing +Z. p_radius is the distance
	// from the axis to the flat sides, so the corners lie further out: 4 sides and radius 1 put
	// them about 1.414 from the axis.
	for (int i = 0; i < p_sides; i++) {
		double theta = i * (6.283185307179586 / p_sides);
		double s = Math::sin(theta);
		double c = Math::cos(theta);
		planes.push_back(Plane(Vector3((float)s, 0, (float)c), (float)(p_radius * (s * s + c * c))));
	}
	planes.push_back(Plane(Vector3(0, 1, 0), p_half_height));
	planes.push_back(Plane(Vector3(0, -1, 0), p_half_height));
	create_from_planes(planes.data(), (int)planes.size());
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

ConvexPolygonVolume::ConvexPolygonVolume(const Plane *p_planes, int p_count) {
	_init_empty();
	ERR_FAIL_COND(p_count > MAX_PLANES, "p_count > MAX_PLANES");
	if (p_planes && p_count > 0) {
		create_from_planes(p_planes, p_count);
	} else {
		create_from_planes(nullptr, 0);
	}
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

// Uses the triangles' own planes when they already form a closed convex solid, and the hull of
// their points otherwise. An empty list passes both tests and reaches create_from_planes with no
// planes, which reports it and leaves the volume empty.
ConvexPolygonVolume::ConvexPolygonVolume(const DVector<Face3> &p_faces) {
	_init_empty();

	std::vector<Face3> snapped = _face_copy(p_faces);
	int count = (int)snapped.size();
	for (int i = 0; i < count; i++) {
		for (int j = 0; j < 3; j++) {
			// Puts the coordinates on a 0.0001 grid so that corners meant to be shared become
			// exactly equal; _faces_closed compares them without a tolerance.
			snapped[i].vertex[j].snap(0.0001f);
		}
	}

	if (_faces_convex(snapped.data(), count) && _faces_closed(snapped.data(), count)) {
		std::vector<Plane> planes;
		for (int i = 0; i < count; i++) {
			Plane p = snapped[i].get_plane(CLOCKWISE);
			bool duplicate = false;
			for (size_t k = 0; k < planes.size(); k++) {
				// Triangles in the same plane give one face: a cube made of 12 triangles gives 6
				// planes. Without this, each repeated plane would become a second face with the
				// same corners.
				if (planes[k].normal.dot(p.normal) > 0.999 && Math::absd(planes[k].d - p.d) < 0.0001) {
					duplicate = true;
					break;
				}
			}
			if (!duplicate) {
				planes.push_back(p);
			}
		}
		create_from_planes(planes.data(), (int)planes.size());
	} else {
		create_from_generated_hull(snapped.data(), count);
	}
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

ConvexPolygonVolume::~ConvexPolygonVolume() {
	_clear();
}

// ---------------------------------------------------------------------------
// Caches

bool ConvexPolygonVolume::_face_indices_valid(int p_face) const {
	// The indices can be replaced one at a time, so a face is checked before its vertices are read
	// through them.
	const Face &f = faces[p_face];
	for (int j = 0; j < f.index_count; j++) {
		if (f.indices[j] < 0 || f.indices[j] >= vertex_count) {
			return false;
		}
	}
	return true;
}

// Computes each face's plane from its current vertices, as the mean over the triangles fanned out
// from its first vertex. An index out of range leaves the function early with the dirty flag still
// set, so the next query tries again and get_box_shape() reports no box meanwhile.
void ConvexPolygonVolume::regenerate_face_plane_caches() const {
	for (int i = 0; i < face_count; i++) {
		Face &f = faces[i];
		// Too short a face is reported before any of its indices is read.
		ERR_CONTINUE(f.index_count < 3, "faces[i].index_count<3");
		ERR_FAIL_INDEX(f.indices[0], vertex_count, "faces[i].indices[0]", "vertex_count");
		ERR_FAIL_INDEX(f.indices[1], vertex_count, "faces[i].indices[1]", "vertex_count");

		const Vector3 &p0 = vertices[f.indices[0]];
		Vector3 normal_sum;
		float d_sum = 0;
		for (int j = 2; j < f.index_count; j++) {
			ERR_FAIL_INDEX(f.indices[j], vertex_count, "faces[i].indices[j]", "vertex_count");
			// Index j - 1 was checked in the previous round, or before the loop when j is 2, so
			// only index j needs a check here.
			const Vector3 &p1 = vertices[f.indices[j - 1]];
			const Vector3 &p2 = vertices[f.indices[j]];
			Vector3 n = Vector3::cross(p0 - p2, p0 - p1).get_normalized();
			normal_sum.add(n);
			d_sum += n.dot(p0);
		}
		// A face with n indices has n - 2 triangles: a quad has two, (0, 1, 2) and (0, 2, 3). In a
		// flat face they share one unit normal, and the mean is that normal again.
		float div = (float)(f.index_count - 2);
		f.plane = Plane(normal_sum / div, d_sum / div);
	}
	face_plane_caches_dirty = false;
	// The box description copies facts from these planes, so it goes stale with them. This is also
	// how a vertex edit reaches it: the setter marks the plane and edge caches, and their rebuild
	// marks the box.
	box_shape_dirty = true;
}

// As with the face planes, an index out of range leaves early and keeps the flag dirty.
void ConvexPolygonVolume::regenerate_edge_normal_caches() const {
	for (int i = 0; i < edge_count; i++) {
		Edge &e = edges[i];
		ERR_FAIL_INDEX(e.indices[0], vertex_count, "edges[i].indices[0]", "vertex_count");
		ERR_FAIL_INDEX(e.indices[1], vertex_count, "edges[i].indices[1]", "vertex_count");
		e.normal = (vertices[e.indices[0]] - vertices[e.indices[1]]).get_normalized();
	}
	edge_normal_caches_dirty = false;
	box_shape_dirty = true;
}

void ConvexPolygonVolume::_regenerate_caches() const {
	if (face_plane_caches_dirty) {
		regenerate_face_plane_caches();
	}
	if (edge_normal_caches_dirty) {
		regenerate_edge_normal_caches();
	}
}

namespace {

// The local axis (0 x, 1 y, 2 z) that p_v is exactly, either way round, with
// its sign; false for any other direction.
bool unit_axis(const Vector3 &p_v, int &r_index, float &r_sign) {
	const float c[3] = { p_v.x, p_v.y, p_v.z };
	for (int i = 0; i < 3; i++) {
		// The comparisons are exact on purpose: a direction that is only nearly an axis must not
		// be treated as one. The two other components are found by counting on from i, wrapping
		// after z.
		if ((c[i] == 1 || c[i] == -1) && c[(i + 1) % 3] == 0 && c[(i + 2) % 3] == 0) {
			r_index = i;
			r_sign = c[i];
			return true;
		}
	}
	return false;
}

// Whether the three directions are the three local axes, each once.
bool axes_once(const Vector3 *p_v, int p_count, int *r_index, float *r_sign) {
	if (p_count != 3) {
		return false;
	}
	int seen = 0;
	for (int i = 0; i < 3; i++) {
		if (!unit_axis(p_v[i], r_index[i], r_sign[i])) {
			return false;
		}
		// One bit for each axis: x, y and z give 1 + 2 + 4 = 7, while x, x and z give only 5.
		seen |= 1 << r_index[i];
	}
	return seen == 7;
}

} // namespace

// Recognises a box centred on the local origin with its sides along the local axes, and records
// what queries can then look up instead of searching. Both flags are cleared first, so each early
// return below means "not a box", and the search is not repeated until something changes. The
// caches must be fresh, which get_box_shape() sees to.
void ConvexPolygonVolume::_find_box_shape() const {
	box_shape_dirty = false;
	is_box = false;
	if (vertex_count != 8 || face_count != BoxShape::FACES || edge_count != BoxShape::EDGES) {
		return;
	}
	BoxShape &b = box_shape;
	// The first vertex sets the half sizes and the others have to match them exactly, sign aside.
	// Written as a negated test, the next check turns away NaN as well as zero.
	b.half = Vector3(Math::absf(vertices[0].x), Math::absf(vertices[0].y), Math::absf(vertices[0].z));
	if (!(b.half.x > 0 && b.half.y > 0 && b.half.z > 0) || !std::isfinite(b.half.x) || !std::isfinite(b.half.y) || !std::isfinite(b.half.z)) {
		return;
	}
	// Every vertex a corner, every corner once.
	int corners = 0;
	for (int i = 0; i < vertex_count; i++) {
		const Vector3 &v = vertices[i];
		if (Math::absf(v.x) != b.half.x || Math::absf(v.y) != b.half.y || Math::absf(v.z) != b.half.z) {
			return;
		}
		// The signs of x, y and z form a number from 0 to 7: (+, -, +) gives 1 + 4 = 5 and sets
		// bit 5. Eight vertices fill all eight bits only if no corner repeats.
		corners |= 1 << ((v.x > 0 ? 1 : 0) | (v.y > 0 ? 2 : 0) | (v.z > 0 ? 4 : 0));
	}
	if (corners != 0xff) {
		return;
	}
	b.face_axis_count = 0;
	// Keeps one face for each direction, since opposite faces give the same separating axis: three
	// remain of a box's six. The edges are reduced in the same way, from twelve to three lines.
	for (int i = 0; i < face_count; i++) {
		bool repeats = false;
		for (int k = 0; k < i && !repeats; k++) {
			repeats = same_line(faces[k].plane.normal, faces[i].plane.normal);
		}
		if (!repeats) {
			b.face_axes[b.face_axis_count++] = i;
		}
	}
	b.line_count = 0;
	for (int i = 0; i < edge_count; i++) {
		bool repeats = false;
		for (int k = 0; k < b.line_count && !repeats; k++) {
			repeats = same_line(b.lines[k], edges[i].normal);
		}
		if (!repeats) {
			b.lines[b.line_count++] = edges[i].normal;
		}
	}
	Vector3 face_normals[BoxShape::FACES];
	for (int k = 0; k < b.face_axis_count; k++) {
		face_normals[k] = faces[b.face_axes[k]].plane.normal;
	}
	// Both calls fill their output arrays only as far as they get, and the second does not run if
	// the first fails. The index and sign arrays therefore mean something only when axis_aligned
	// is true.
	b.axis_aligned = axes_once(face_normals, b.face_axis_count, b.face_axis_index, b.face_axis_sign) && axes_once(b.lines, b.line_count, b.line_index, b.line_sign);
	// Lists, for each vertex index, the faces and edges that use it. They are in ascending order,
	// so get_support() settles ties as a search through the whole arrays would. Entries with an
	// index out of range are left out, which lets get_support() read the listed faces without
	// checking them again.
	for (int v = 0; v < BoxShape::CORNERS; v++) {
		b.corner_face_count[v] = 0;
		for (int i = 0; i < face_count; i++) {
			const Face &f = faces[i];
			bool has_vertex = false;
			for (int j = 0; j < f.index_count && !has_vertex; j++) {
				has_vertex = f.indices[j] == v;
			}
			if (has_vertex && _face_indices_valid(i)) {
				b.corner_faces[v][b.corner_face_count[v]++] = i;
			}
		}
		b.corner_edge_count[v] = 0;
		for (int i = 0; i < edge_count; i++) {
			const Edge &e = edges[i];
			if ((e.indices[0] == v || e.indices[1] == v) && e.indices[0] >= 0 && e.indices[0] < vertex_count && e.indices[1] >= 0 && e.indices[1] < vertex_count) {
				b.corner_edges[v][b.corner_edge_count[v]++] = i;
			}
		}
	}
	is_box = true;
}

const ConvexPolygonVolume::BoxShape *ConvexPolygonVolume::get_box_shape() const {
	// This has to come before the box flag is read, because a rebuild of either cache sets that
	// flag.
	_regenerate_caches();
	// A cache left stale by a shape it could not read is no box.
	if (face_plane_caches_dirty || edge_normal_caches_dirty) {
		return nullptr;
	}
	if (box_shape_dirty) {
		_find_box_shape();
	}
	return is_box ? &box_shape : nullptr;
}

// The array stays owned by the volume and is replaced when the shape is created again, so the
// pointer must not be kept across that. It is null for an empty volume. The same holds for
// get_face_array().
const ConvexPolygonVolume::Edge *ConvexPolygonVolume::get_edge_array() const {
	if (edge_normal_caches_dirty) {
		regenerate_edge_normal_caches();
	}
	return edges;
}

const ConvexPolygonVolume::Face *ConvexPolygonVolume::get_face_array() const {
	if (face_plane_caches_dirty) {
		regenerate_face_plane_caches();
	}
	return faces;
}

// ---------------------------------------------------------------------------
// Accessors

int ConvexPolygonVolume::get_face_index_count(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, face_count, -1, "p_which", "face_count");
	return faces[p_which].index_count;
}

int ConvexPolygonVolume::get_face_index(int p_which, int p_index) const {
	ERR_FAIL_INDEX_V(p_which, face_count, -1, "p_which", "face_count");
	ERR_FAIL_INDEX_V(p_index, faces[p_which].index_count, -1, "p_index", "faces[p_which].index_count");
	return faces[p_which].indices[p_index];
}

void ConvexPolygonVolume::set_face_index(int p_which, int p_index, int p_vertex) {
	ERR_FAIL_INDEX(p_which, face_count, "p_which", "face_count");
	ERR_FAIL_INDEX(p_index, faces[p_which].index_count, "p_index", "faces[p_which].index_count");
	ERR_FAIL_INDEX(p_vertex, vertex_count, "p_vertex", "vertex_count");
	faces[p_which].indices[p_index] = p_vertex;
	// The cached plane stays as it was until a vertex changes, but the
	// faces met at each corner of a box are looked up afresh.
	box_shape_dirty = true;
}

Vector3 ConvexPolygonVolume::get_vertex(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, vertex_count, Vector3(), "p_which", "vertex_count");
	return vertices[p_which];
}

void ConvexPolygonVolume::set_vertex(int p_which, const Vector3 &p_vertex) {
	ERR_FAIL_INDEX(p_which, vertex_count, "p_which", "vertex_count");
	vertices[p_which] = p_vertex;
	// The box flag is not set here because rebuilding these two caches sets it.
	face_plane_caches_dirty = true;
	edge_normal_caches_dirty = true;
}

int ConvexPolygonVolume::get_edge_v1(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, edge_count, -1, "p_which", "edge_count");
	return edges[p_which].indices[0];
}

int ConvexPolygonVolume::get_edge_v2(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, edge_count, -1, "p_which", "edge_count");
	return edges[p_which].indices[1];
}

void ConvexPolygonVolume::set_edge_v1(int p_which, int p_vertex) {
	ERR_FAIL_INDEX(p_which, edge_count, "p_which", "edge_count");
	ERR_FAIL_INDEX(p_vertex, vertex_count, "p_vertex", "vertex_count");
	Edge &e = edges[p_which];
	e.indices[0] = p_vertex;
	// The other end may still be unset while an edge is being filled in, so the direction is
	// computed only when both ends can be read.
	if (e.indices[1] >= 0 && e.indices[1] < vertex_count) {
		e.normal = (vertices[e.indices[0]] - vertices[e.indices[1]]).get_normalized();
	}
	edge_normal_caches_dirty = true;
}

void ConvexPolygonVolume::set_edge_v2(int p_which, int p_vertex) {
	ERR_FAIL_INDEX(p_which, edge_count, "p_which", "edge_count");
	ERR_FAIL_INDEX(p_vertex, vertex_count, "p_vertex", "vertex_count");
	Edge &e = edges[p_which];
	e.indices[1] = p_vertex;
	if (e.indices[0] >= 0 && e.indices[0] < vertex_count) {
		e.normal = (vertices[e.indices[0]] - vertices[e.indices[1]]).get_normalized();
	}
	edge_normal_caches_dirty = true;
}

Vector3 ConvexPolygonVolume::get_edge_normal(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, edge_count, Vector3(), "p_which", "edge_count");
	if (edge_normal_caches_dirty) {
		regenerate_edge_normal_caches();
	}
	return edges[p_which].normal;
}

Plane ConvexPolygonVolume::get_face_plane(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, face_count, Plane(), "p_which", "face_count");
	if (face_plane_caches_dirty) {
		regenerate_face_plane_caches();
	}
	return faces[p_which].plane;
}

// ---------------------------------------------------------------------------
// Volume operations

void ConvexPolygonVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	if (vertex_count <= 0) {
		return;
	}
	const float *e = p_transform.elements;
	float mn = 0, mx = 0;
	for (int i = 0; i < vertex_count; i++) {
		const Vector3 &v = vertices[i];
		// The matrix is stored by columns, with the translation in elements 12 to 14. The product
		// is written out here because this loop runs over all vertices for each axis that is
		// projected.
		Vector3 w(e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12],
				e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13],
				e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14]);
		float d = w.dot(p_axis);
		if (i == 0) {
			mn = mx = d;
		} else {
			if (d < mn) {
				mn = d;
			}
			if (d > mx) {
				mx = d;
			}
		}
	}
	r_min = mn;
	r_max = mx;
}

// True when the three columns have unit length and stand square to each other: a rotation,
// possibly with a mirroring. The tolerance applies to the squared length, so a scale of 1.00001,
// squared about 1.00002, already fails. A NaN fails too, because the test is negated.
bool ConvexPolygonVolume::keeps_angles(const Matrix4 &p_transform) {
	const float *e = p_transform.elements;
	const Vector3 c[3] = { Vector3(e[0], e[1], e[2]), Vector3(e[4], e[5], e[6]), Vector3(e[8], e[9], e[10]) };
	const float tolerance = 1e-5f;
	for (int i = 0; i < 3; i++) {
		if (!(Math::absf(c[i].squared_length() - 1) <= tolerance && Math::absf(c[i].dot(c[(i + 1) % 3])) <= tolerance)) {
			return false;
		}
	}
	return true;
}

ConvexPolygonVolume::FaceNormalMap::FaceNormalMap(const Matrix4 &p_transform) :
		transform(p_transform), turn(ConvexPolygonVolume::keeps_angles(p_transform)) {
	if (turn) {
		return;
	}
	const float *e = p_transform.elements;
	const Vector3 c[3] = { Vector3(e[0], e[1], e[2]), Vector3(e[4], e[5], e[6]), Vector3(e[8], e[9], e[10]) };
	// A mirroring transform turns the cross products below around; the sign keeps mapped normals
	// pointing out of the volume.
	const float sign = Vector3::cross(c[0], c[1]).dot(c[2]) < 0 ? -1.0f : 1.0f;
	// Normals do not stretch as points do, so they are mapped by the cross products of the
	// columns. With x doubled, the columns are (2, 0, 0), (0, 1, 0), (0, 0, 1) and the products
	// (1, 0, 0), (0, 2, 0), (0, 0, 2). The normal (0.707, 0.707, 0) becomes (0.707, 1.414, 0),
	// normalized (0.447, 0.894, 0), which is square to the stretched face. Transforming it as a
	// direction would give (1.414, 0.707, 0), which is not.
	normal_x = Vector3::cross(c[1], c[2]) * sign;
	normal_y = Vector3::cross(c[2], c[0]) * sign;
	normal_z = Vector3::cross(c[0], c[1]) * sign;
}

Vector3 ConvexPolygonVolume::FaceNormalMap::map(const Vector3 &p_normal) const {
	Vector3 n = p_normal;
	if (!turn) {
		Vector3 m = normal_x * n.x + normal_y * n.y + normal_z * n.z;
		// A transform flattened to nothing keeps the plain image.
		if (m.squared_length() > 0) {
			m.normalize();
			return m;
		}
	}
	transform.transform_no_translation(n);
	return n;
}

// Finds the feature of the volume furthest along p_direction, in world space: the whole face if
// one nearly faces the direction, else an edge lying nearly across it, else the single furthest
// vertex. The count tells ContactSolver::solve which it is. With p_max below 1 nothing is written,
// not even r_count.
void ConvexPolygonVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	if (p_max < 1) {
		return;
	}
	_regenerate_caches();

	// Direction into local space through the transposed rotation. Under a
	// stretching transform the transpose still finds the support vertex,
	// but whether a face faces the direction, or an edge lies across it,
	// is judged in the world, from a unit direction.
	const FaceNormalMap normals(p_transform);
	const bool stretched = !normals.is_turn();
	Vector3 unit = p_direction;
	if (stretched && unit.squared_length() > 0) {
		unit.normalize();
	}
	// The dot product of a transformed vertex with the direction equals that of the local vertex
	// with the transposed matrix times the direction, so one conversion here saves transforming
	// every vertex. Translation adds the same amount to each and cannot change which is furthest.
	// Under a rotation the direction is used as given, so the thresholds below are angles only if
	// it has unit length.
	Vector3 l = stretched ? unit : p_direction;
	p_transform.inverse_transform_no_translation(l);
	auto face_dot = [&](const Face &p_face) {
		return stretched ? normals.map(p_face.plane.normal).dot(unit) : p_face.plane.normal.dot(l);
	};
	auto edge_dot = [&](const Edge &p_edge) {
		if (!stretched) {
			return Math::absf(l.dot(p_edge.normal));
		}
		Vector3 w = p_edge.normal;
		p_transform.transform_no_translation(w);
		float length = w.length();
		return length > 0 ? Math::absf(w.dot(unit)) / length : 0.0f;
	};

	int vert_support_idx = -1;
	float best = 0;
	for (int i = 0; i < vertex_count; i++) {
		float d = l.dot(vertices[i]);
		// Of equally far vertices the first is kept; the index test lets the first vertex in
		// whatever its value.
		if (vert_support_idx == -1 || d > best) {
			best = d;
			vert_support_idx = i;
		}
	}

	if (vert_support_idx == -1) {
		ERR_REPORT_COND("vert_support_idx==-1");
		r_count = 0;
		return;
	}

	if (p_max == 1) {
		p_points[0] = vertices[vert_support_idx];
		p_transform.transform(p_points[0]);
		r_count = 1;
		return;
	}

	// A face nearly facing the direction, among those at the support
	// vertex (of a box, those it lists for the corner).
	const BoxShape *box = get_box_shape();
	int support_face = -1;
	float best_face_dot = -2.0f;
	if (box) {
		const int *corner_faces = box->corner_faces[vert_support_idx];
		for (int k = 0; k < box->corner_face_count[vert_support_idx]; k++) {
			const int i = corner_faces[k];
			float dot = face_dot(faces[i]);
			// 0.98 is the cosine of about 11.5 degrees. Within that angle the whole face is given,
			// so a box resting slightly tilted still gets several contact points. Of equal faces
			// the last one wins.
			if (dot >= 0.98 && dot >= best_face_dot) {
				best_face_dot = dot;
				support_face = i;
			}
		}
	} else {
		for (int i = 0; i < face_count; i++) {
			const Face &f = faces[i];
			if (f.index_count < 1) {
				continue;
			}
			bool has_vertex = false;
			for (int j = 0; j < f.index_count; j++) {
				if (f.indices[j] == vert_support_idx) {
					has_vertex = true;
					break;
				}
			}
			if (!has_vertex) {
				continue;
			}
			float dot = face_dot(f);
			// The index check comes last because it walks the whole face, and only a face about to
			// be chosen needs it.
			if (dot >= 0.98 && dot >= best_face_dot && _face_indices_valid(i)) {
				best_face_dot = dot;
				support_face = i;
			}
		}
	}

	if (support_face != -1) {
		const Face &f = faces[support_face];
		// A face with more vertices than p_max is cut to its first p_max points. The stored
		// clockwise order is kept, as the contact solver derives the face plane from the first
		// three.
		int count = MIN(f.index_count, p_max);
		for (int i = 0; i < count; i++) {
			p_points[i] = vertices[f.indices[i]];
			p_transform.transform(p_points[i]);
		}
		r_count = count;
		return;
	}

	// An edge at the support vertex nearly perpendicular to the direction.
	int support_edge = -1;
	float best_edge_dot = 1e10f;
	const int corner_edge_count = box ? box->corner_edge_count[vert_support_idx] : edge_count;
	for (int k = 0; k < corner_edge_count; k++) {
		const int i = box ? box->corner_edges[vert_support_idx][k] : k;
		const Edge &e = edges[i];
		if (e.indices[0] != vert_support_idx && e.indices[1] != vert_support_idx) {
			continue;
		}
		if (e.indices[0] < 0 || e.indices[0] >= vertex_count || e.indices[1] < 0 || e.indices[1] >= vertex_count) {
			continue;
		}
		float dot = edge_dot(e);
		// The dot product is the sine of the angle by which the edge is off from lying square to
		// the direction; 0.02 allows about 1.1 degrees.
		if (dot <= 0.02 && dot <= best_edge_dot) {
			best_edge_dot = dot;
			support_edge = i;
		}
	}

	if (support_edge != -1) {
		p_points[0] = vertices[edges[support_edge].indices[0]];
		p_points[1] = vertices[edges[support_edge].indices[1]];
		p_transform.transform(p_points[0]);
		p_transform.transform(p_points[1]);
		r_count = 2;
		return;
	}

	p_points[0] = vertices[vert_support_idx];
	p_transform.transform(p_points[0]);
	r_count = 1;
}

// Clips the segment against each face plane in turn, so that from and to close in on the part
// inside the volume. On a hit r_point is where the segment enters and r_normal the face it enters
// through; a segment that starts inside returns true with its own start point and a zero normal.
bool ConvexPolygonVolume::intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	_regenerate_caches();

	Vector3 from = p_from;
	Vector3 to = p_to;
	r_point = from;
	r_normal = Vector3();

	for (int i = 0; i < face_count; i++) {
		Plane p = faces[i].plane;
		p_transform.transform(p);

		float df = p.distance_to_point(from);
		float dt = p.distance_to_point(to);
		// Sorts each end as in front (1), on the plane (0) or behind (-1), so that an end touching
		// a face within the tolerance does not count as crossing it.
		int side_from = (Math::absf(df) <= 0.00001f) ? 0 : (df > 0 ? 1 : -1);
		int side_to = (Math::absf(dt) <= 0.00001f) ? 0 : (dt > 0 ? 1 : -1);

		// Both ends behind this face: it cuts nothing off. Both in front, or both on the plane,
		// means that no part lies inside. The ends may already have been moved by earlier faces,
		// which is how a segment passing beside the volume is found out.
		if (side_from == side_to) {
			if (side_from == -1) {
				continue;
			}
			return false;
		}

		Vector3 cross;
		if (p.get_intersection_with_segment(from, to, cross, 0.00001f)) {
			// Entering moves the start and records the hit; leaving only shortens the end. For a
			// box of half size 1 and a segment from (3, 0, 0) to the origin, the +X face has its
			// ends at distances 2 and -1, and the start moves to (1, 0, 0) with normal (1, 0, 0).
			if (side_from == 1) {
				from = cross;
				r_point = from;
				r_normal = p.normal;
			} else if (side_to == 1) {
				to = cross;
			}
		}
	}
	return true;
}

Rect3 ConvexPolygonVolume::compute_AABB(const Matrix4 &p_transform) const {
	if (vertex_count <= 0) {
		return Rect3();
	}
	Vector3 v = vertices[0];
	p_transform.transform(v);
	// Starts as a box of no size at the first vertex. Starting from an empty Rect3 would draw the
	// origin into the result.
	Rect3 box(v, Vector3());
	for (int i = 1; i < vertex_count; i++) {
		v = vertices[i];
		p_transform.transform(v);
		box.expand_to(v);
	}
	return box;
}

// Gives the middle of the local bounding box, moved into the world, which for an uneven shape is
// not its centre of mass. Without vertices it is the transform's origin.
Vector3 ConvexPolygonVolume::get_center(const Matrix4 &p_transform) const {
	if (vertex_count <= 0) {
		return p_transform.get_translation();
	}
	Rect3 local = compute_AABB(Matrix4());
	Vector3 c = local.pos + local.size / 2.0f;
	p_transform.transform(c);
	return c;
}

// Treats the volume as a solid box the size of its local bounds: mass / 12 times the sum of the
// squares of the two other sides. A cube with sides of 2 and a mass of 12 gives about 8 on each
// axis.
Vector3 ConvexPolygonVolume::get_local_inertia(float p_mass) const {
	Vector3 s = compute_AABB(Matrix4()).size;
	const float k = 0.0833333f;
	return Vector3(s.y * s.y + s.z * s.z, s.x * s.x + s.z * s.z, s.x * s.x + s.y * s.y) * k * p_mass;
}

// ---------------------------------------------------------------------------
// Object model

String ConvexPolygonVolume::get_type() const {
	return "ConvexPolygonVolume";
}

bool ConvexPolygonVolume::is_type(String p_type) const {
	if (p_type == "ConvexPolygonVolume") {
		return true;
	}
	return Volume::is_type(p_type);
}

Variant ConvexPolygonVolume::call(String p_method, const List<Variant> &) {
	// This is the one method name answered here; any other gives an empty Variant, and the
	// arguments are not looked at.
	if (p_method == "needs_presave") {
		return Variant(true);
	}
	return Variant();
}

// An array value is never empty: no entries give the empty Variant.
static Variant _int_array(const int *p_values, int p_count) {
	if (p_count <= 0) {
		return Variant();
	}
	DVector<int> a;
	// An array that cannot be sized gives nothing rather than a refused set
	// for every entry.
	if (a.resize(p_count) != OK) {
		return Variant();
	}
	for (int i = 0; i < p_count; i++) {
		a.set(i, p_values[i]);
	}
	Variant v;
	v.set_int_array(a);
	return v;
}

Variant ConvexPolygonVolume::get(String p_path) const {
	if (p_path == "face_count") {
		return Variant(face_count);
	}
	if (p_path == "edge_count") {
		return Variant(edge_count);
	}
	if (p_path == "vertex_count") {
		return Variant(vertex_count);
	}
	// Holds the number of indices of each face, not the indices themselves: a box gives six times
	// 4. The factory below needs it to size the faces before their indices arrive under
	// "faces/N/indices".
	if (p_path == "face_indices") {
		std::vector<int> counts(face_count > 0 ? face_count : 0);
		for (int i = 0; i < face_count; i++) {
			counts[i] = faces[i].index_count;
		}
		return _int_array(counts.data(), face_count);
	}
	if (p_path.find("faces/") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX_V(index, get_face_count(), Variant(), "index", "get_face_count()");
		String what = p_path.get_slice("/", 2);
		// Goes through get_face_plane() so that a stale plane is rebuilt before it is handed out.
		if (what == "plane") {
			return Variant(get_face_plane(index));
		}
		if (what == "indices") {
			return _int_array(faces[index].indices, faces[index].index_count);
		}
		return Variant();
	}
	if (p_path.find("edges/") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX_V(index, get_edge_count(), Variant(), "index", "get_edge_count()");
		return _int_array(edges[index].indices, 2);
	}
	if (p_path.find("verts/") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX_V(index, get_vertex_count(), Variant(), "index", "get_vertex_count()");
		return Variant(vertices[index]);
	}
	return Variant();
}

void ConvexPolygonVolume::set(String p_path, const Variant &p_value) {
	if (p_path.find("faces/") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX(index, get_face_count(), "index", "get_face_count()");
		// The plane is derived from the vertices, so a value for "faces/N/plane" is ignored, and
		// it is not counted as a stream entry.
		if (p_path.get_slice("/", 2) != "indices") {
			return;
		}
		// Set only while deserialize() runs. The entry is counted before its value is checked, so
		// one refused below still counts as present; one with an index out of range does not.
		if (stream_entries) {
			stream_entries->faces++;
		}
		ERR_FAIL_COND(p_value.get_type() != Variant::INT_ARRAY, "p_value.get_type()!=Variant::INT_ARRAY");
		// An index list must fit the size fixed when the face was made; set() never resizes a
		// face.
		ERR_FAIL_COND(p_value.size() != get_face_index_count(index), "p_value.size()!=get_face_index_count(index)");
		DVector<int> values = p_value.get_int_array();
		for (int i = 0; i < values.size(); i++) {
			set_face_index(index, i, values.get(i));
		}
		return;
	}
	if (p_path.find("edges/") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX(index, get_edge_count(), "index", "get_edge_count()");
		if (stream_entries) {
			stream_entries->edges++;
		}
		ERR_FAIL_COND(p_value.get_type() != Variant::INT_ARRAY, "p_value.get_type()!=Variant::INT_ARRAY");
		ERR_FAIL_COND(p_value.size() != 2, "p_value.size()!=2");
		DVector<int> values = p_value.get_int_array();
		set_edge_v1(index, values.get(0));
		set_edge_v2(index, values.get(1));
		return;
	}
	if (p_path.find("verts") == 0) {
		int index = p_path.get_slice("/", 1).to_int();
		ERR_FAIL_INDEX(index, get_vertex_count(), "index", "get_vertex_count()");
		if (stream_entries) {
			stream_entries->vertices++;
		}
		vertices[index] = p_value.get_vector3();
		// As in set_vertex(), planes and edge directions wait for the next query, so loading many
		// vertices does not rebuild them each time.
		face_plane_caches_dirty = true;
		edge_normal_caches_dirty = true;
	}
}

// The counts are creation parameters, one number each, but every face,
// edge and vertex they make is listed, stored and copied one by one from
// then on; the volume writes an entry for each, so a stream it wrote pays
// for each element with an entry of its own. One whose counts outrun its
// entries is refused whole: a few bytes would otherwise buy tens of
// thousands of elements that take seconds to list every time the volume is
// stored.
Error ConvexPolygonVolume::deserialize(Deserializer *p_deserializer) {
	// The counters live on the stack and set() reaches them through the member pointer while the
	// base class feeds it the entries. The former pointer is put back before the error is looked
	// at, so no way out leaves the member pointing at dead storage.
	StreamEntries entries;
	StreamEntries *outer = stream_entries;
	stream_entries = &entries;
	Error err = Volume::deserialize(p_deserializer);
	stream_entries = outer;
	if (err != OK) {
		return err;
	}
	ERR_FAIL_COND_V(entries.faces < face_count, ERR_INVALID_DATA, "stream_entries.faces<face_count", "ERR_INVALID_DATA");
	ERR_FAIL_COND_V(entries.edges < edge_count, ERR_INVALID_DATA, "stream_entries.edges<edge_count", "ERR_INVALID_DATA");
	ERR_FAIL_COND_V(entries.vertices < vertex_count, ERR_INVALID_DATA, "stream_entries.vertices<vertex_count", "ERR_INVALID_DATA");
	return OK;
}

void ConvexPolygonVolume::get_property_list(List<PropertyInfo> *p_list) const {
	// These four names must match what the factory below asks for and what get() answers. The
	// per-element entries that follow can only be applied once the counts have sized the arrays.
	p_list->push_back(PropertyInfo(Variant::INT, "face_count", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "vertex_count", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "edge_count", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT_ARRAY, "face_indices", USAGE_CREATION_PARAM));
	const int stored = USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING;
	for (int i = 0; i < face_count; i++) {
		String base = String("faces/") + String::num(i) + "/";
		// Listed for editing only: the plane follows from the indices and vertices, so storing it
		// would add nothing.
		p_list->push_back(PropertyInfo(Variant::PLANE, base + "plane", USAGE_EDITING));
		p_list->push_back(PropertyInfo(Variant::INT_ARRAY, base + "indices", stored));
	}
	for (int i = 0; i < edge_count; i++) {
		p_list->push_back(PropertyInfo(Variant::INT_ARRAY, String("edges/") + String::num(i), stored));
	}
	for (int i = 0; i < vertex_count; i++) {
		p_list->push_back(PropertyInfo(Variant::VECTOR3, String("verts/") + String::num(i), stored));
	}
}

// Makes an empty-bodied volume of the right sizes from the creation parameters; the stored faces,
// edges and vertices are set on it afterwards. All four parameters are required, and any failure
// returns an empty reference.
IRef<IAPI> ConvexPolygonVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("face_count"), IRef<IAPI>(), "!p_params.has(\"face_count\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(!p_params.has("face_indices"), IRef<IAPI>(), "!p_params.has(\"face_indices\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(!p_params.has("vertex_count"), IRef<IAPI>(), "!p_params.has(\"vertex_count\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(!p_params.has("edge_count"), IRef<IAPI>(), "!p_params.has(\"edge_count\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("face_indices").get_type() != Variant::INT_ARRAY, IRef<IAPI>(), "p_params.get(\"face_indices\").get_type()!=Variant::INT_ARRAY", "IRef<IAPI>()");

	DVector<int> indices = p_params.get("face_indices").get_int_array();
	ERR_FAIL_COND_V(indices.size() == 0, IRef<IAPI>(), "indices.size()==0", "IRef<IAPI>()");

	int face_count = p_params.get("face_count").get_int();
	int edge_count = p_params.get("edge_count").get_int();
	int vertex_count = p_params.get("vertex_count").get_int();
	// One index count per face is read: a shorter list or a negative count
	// would make the volume read or allocate past what was stored.
	ERR_FAIL_COND_V(face_count > indices.size(), IRef<IAPI>(), "face_count>indices.size()", "IRef<IAPI>()");
	// The sizes come from a stream: bounded before anything is made.
	ERR_FAIL_COND_V(face_count > MAX_FACES, IRef<IAPI>(), "face_count>MAX_FACES", "IRef<IAPI>()");
	ERR_FAIL_COND_V(edge_count > MAX_EDGES, IRef<IAPI>(), "edge_count>MAX_EDGES", "IRef<IAPI>()");
	ERR_FAIL_COND_V(vertex_count > MAX_VERTICES, IRef<IAPI>(), "vertex_count>MAX_VERTICES", "IRef<IAPI>()");
	// A negative face count gives an empty list here and is then refused by the constructor, which
	// wants at least 3 faces, edges and vertices.
	std::vector<int> counts(face_count > 0 ? face_count : 0);
	int64_t total = 0;
	for (int i = 0; i < face_count; i++) {
		counts[i] = indices.get(i);
		ERR_FAIL_COND_V(counts[i] < 0, IRef<IAPI>(), "indices[i]<0", "IRef<IAPI>()");
		total += counts[i];
		// Checked inside the loop, so the sum stops growing as soon as it passes the bound.
		ERR_FAIL_COND_V(total > MAX_FACE_INDICES, IRef<IAPI>(), "face_index_total>MAX_FACE_INDICES", "IRef<IAPI>()");
	}

	ConvexPolygonVolume *volume = memnew(ConvexPolygonVolume(face_count, counts.data(), edge_count, vertex_count));
	ERR_FAIL_COND_V(!volume, IRef<IAPI>(), "!volume", "IRef<IAPI>()");
	// The constructor cannot return an error, so refused counts show only in the state of the
	// volume. It is deleted by hand here because no reference owns it yet.
	if (!volume->is_valid()) {
		memdelete(volume);
		ERR_PRINT("Invalid Convex volume");
		return IRef<IAPI>();
	}
	return IRef<IAPI>(volume);
}
