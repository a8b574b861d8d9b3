/*
 * Produces contacts between a concave volume and a convex one by testing the concave side's
 * triangles one at a time. separate() decides which argument is the mesh, stores the other volume
 * in scratch fields, and asks the mesh to pass the faces near that volume's box to the callback
 * for its kind. The callbacks report to the stored handler, keeping the caller's order of A and B.
 * Although the methods are const, they change those shared fields, so one object can serve only
 * one separate() call at a time.
 */
#include "collision/concave_separator.h"

#include "collision/contact_solver.h"
#include "collision/convex_polygon_volume.h"
#include "collision/pill_volume.h"
#include "collision/sphere_volume.h"

String ConcaveSeparator::get_name() const {
	return "ConcaveSeparator";
}

// This also accepts two concave volumes, a pair for which separate() returns without contacts.
bool ConcaveSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	return p_A.is_concave() || p_B.is_concave();
}

void ConcaveSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!p_A.is_concave() && !p_B.is_concave(), "!p_A.is_concave() && !p_B.is_concave()");
	handler = p_handler;
	if (p_A.is_concave() && p_B.is_concave()) {
		return;
	}
	if (!p_handler) {
		return; // nowhere to put contacts
	}

	// The mesh is treated as the first side throughout; this flag records that it was really B, so
	// that results can be turned round before they reach the handler.
	swapped = !p_A.is_concave();
	const Volume &mesh = swapped ? p_B : p_A;
	const Matrix4 &mesh_transform = swapped ? p_B_transform : p_A_transform;
	const Volume &other = swapped ? p_A : p_B;
	const Matrix4 &transform = swapped ? p_A_transform : p_B_transform;

	// The callbacks are members called through a method object, which needs
	// the object itself; they only touch the scratch fields.
	ConcaveSeparator *self = const_cast<ConcaveSeparator *>(this);
	Method2<const Face3 &, const Vector3 &> callback;

	// A kind whose class is not the expected one is still a convex volume:
	// it goes the generic way.
	const ConvexPolygonVolume *as_convex = other.get_volume_type() == Volume::CONVEX_POLYGON ? dynamic_cast<const ConvexPolygonVolume *>(&other) : nullptr;
	const PillVolume *as_pill = other.get_volume_type() == Volume::PILL ? dynamic_cast<const PillVolume *>(&other) : nullptr;
	const SphereVolume *as_sphere = other.get_volume_type() == Volume::SPHERE ? dynamic_cast<const SphereVolume *>(&other) : nullptr;

	if (as_convex) {
		convex_polygon = as_convex;
		convex_polygon_transform = transform;
		callback = Method2<const Face3 &, const Vector3 &>(self, &ConcaveSeparator::triangle_callback_convex_polygon);
	} else if (as_pill) {
		pill = as_pill;
		pill_transform = transform;
		callback = Method2<const Face3 &, const Vector3 &>(self, &ConcaveSeparator::triangle_callback_pill);
	} else if (as_sphere) {
		sphere = as_sphere;
		sphere_center = transform.get_translation();
		sphere_radius = as_sphere->get_radius();
		callback = Method2<const Face3 &, const Vector3 &>(self, &ConcaveSeparator::triangle_callback_sphere);
	} else {
		other_volume = &other;
		other_transform = transform;
		callback = Method2<const Face3 &, const Vector3 &>(self, &ConcaveSeparator::triangle_callback_generic);
	}

	// The box is built with the other volume's transform, and the callbacks compare the face
	// corners directly with that volume's transformed shape, so faces must arrive in the same
	// space, not in the mesh's own.
	Rect3 box = other.compute_AABB(transform);
	mesh.intersect_AABB_with_faces(mesh_transform, box, callback);
}

// The triangle's points come first in every callback; this puts them back in the order of the
// volumes given to separate().
void ConcaveSeparator::_deliver(const Vector3 *p_triangle_points, int p_triangle_count, const Vector3 *p_other_points, int p_other_count) const {
	if (swapped) {
		ContactSolver::solve(p_other_points, p_other_count, p_triangle_points, p_triangle_count, handler);
	} else {
		ContactSolver::solve(p_triangle_points, p_triangle_count, p_other_points, p_other_count, handler);
	}
}

// --- Sphere ---

void ConcaveSeparator::triangle_callback_sphere(const Face3 &p_face, const Vector3 &p_normal) const {
	const Vector3 &c = sphere_center;
	const float r = sphere_radius;
	const Vector3 &n = p_normal;
	const Vector3 &v0 = p_face.vertex[0];
	const Vector3 &v1 = p_face.vertex[1];
	const Vector3 &v2 = p_face.vertex[2];

	// A triangle without area has no plane and no side to push from: every
	// point would count as inside it and give a contact without a normal.
	if (n.is_zero()) {
		return;
	}

	// This is the signed distance of the centre from the triangle's plane, positive on the side
	// the normal points to, and it relies on a normal of unit length.
	float dist = c.dot(n) - v0.dot(n);
	if (dist > r || dist < -r) {
		return;
	}

	VolumeContact contact;
	Vector3 p = c - n * dist;
	Vector3 N = Vector3::cross(v0 - v2, v0 - v1);

	// Each test puts p in place of one corner and checks that the winding is unchanged. All three
	// hold only when p lies within the triangle or on its border.
	if (Vector3::cross(p - v2, p - v1).dot(N) >= 0 &&
			Vector3::cross(v0 - v2, v0 - p).dot(N) >= 0 &&
			Vector3::cross(v0 - p, v0 - v1).dot(N) >= 0) {
		contact.point_A = p;
		// The sphere's point is its furthest one against the normal. With r = 1 and the centre
		// 0.75 in front, it lies 0.25 behind the plane; with the centre 0.5 behind, it lies 1.5
		// behind, so the contact still leads out to the front.
		contact.point_B = c - n * r;
	} else {
		// (end, start) of the three edges; only the first whose line passes
		// within the radius is looked at.
		const Vector3 *edges[3][2] = { { &v1, &v0 }, { &v2, &v1 }, { &v0, &v2 } };
		int found = -1;
		Vector3 e, w, perp;
		float d = 0;
		for (int i = 0; i < 3; i++) {
			e = *edges[i][1] - *edges[i][0];
			w = c - *edges[i][0];
			// The double cross product is the part of w at right angles to the edge, so perp
			// points from the edge's line to the centre and d is the distance between them.
			perp = Vector3::cross(Vector3::cross(e, w), e).get_normalized();
			d = perp.dot(w);
			if (ABS(d) <= r) {
				found = i;
				break;
			}
		}
		if (found == -1) {
			return;
		}

		// e is not normalized, so t is compared with its squared length. On an edge of length 4, a
		// foot 1 from the start gives t = 4 against 16 and lies on the edge.
		float t = w.dot(e);
		if (t >= 0 && t < e.squared_length()) {
			contact.point_A = c - perp * d;
			contact.point_B = c - perp * r;
		} else {
			// The foot is off the edge, so only one of its two corners can be the nearest point.
			const Vector3 *ends[2] = { edges[found][0], edges[found][1] };
			bool found_vertex = false;
			for (int k = 0; k < 2 && !found_vertex; k++) {
				Vector3 to_c = c - *ends[k];
				if (to_c.squared_length() < r * r) {
					contact.point_A = *ends[k];
					contact.point_B = c - to_c.get_normalized() * r;
					found_vertex = true;
				}
			}
			if (!found_vertex) {
				return;
			}
		}
	}

	// Up to here point_A is on the triangle; it has to be on the caller's volume A.
	if (swapped) {
		SWAP(contact.point_A, contact.point_B);
	}
	handler->add_contact(contact, true);
}

// --- Pill ---

void ConcaveSeparator::triangle_callback_pill(const Face3 &p_face, const Vector3 &) const {
	const Matrix4 &T = pill_transform;
	const Vector3 &v0 = p_face.vertex[0];
	const Vector3 &v1 = p_face.vertex[1];
	const Vector3 &v2 = p_face.vertex[2];

	Vector3 m = p_face.get_plane(CLOCKWISE).normal;
	float d = m.dot(v0);
	float pmin = 0, pmax = 0;
	pill->project_range(m, T, pmin, pmax);
	// The plane must cut the pill with the pill's middle not behind it.
	if (!(pmin < d && d <= pmin + (pmax - pmin) * 0.5f)) {
		return;
	}

	float best_depth = 1e15f;
	Vector3 best_axis;
	if (!test_projection(m, best_depth, best_axis, d, d, pmin, pmax)) {
		return;
	}

	const Matrix4 identity;
	Vector3 o = T.get_translation();
	Vector3 h = T.get_y() * (pill->get_height() * 0.5f);

	// The loops below add 3 + 3 + 2 * 6 = 18 axes, so both arrays have one slot to spare; further
	// candidates need larger arrays.
	Vector3 axes[19];
	float skip_below[19];
	int axis_count = 0;

	// Across each triangle edge and the pill's axis.
	const Vector3 tri_edges[3] = { v0 - v1, v1 - v2, v2 - v0 };
	for (int i = 0; i < 3; i++) {
		axes[axis_count] = Vector3::cross(tri_edges[i], h).get_normalized();
		skip_below[axis_count++] = 0.00001f;
	}
	// From the pill's axis line towards each vertex.
	for (int i = 0; i < 3; i++) {
		axes[axis_count] = Vector3::cross(Vector3::cross(h, p_face.vertex[i] - o), h).get_normalized();
		skip_below[axis_count++] = 0.00001f;
	}
	// From each cap centre to each edge line, then to each vertex.
	const Vector3 cap_edges[3] = { v1 - v0, v2 - v1, v0 - v2 };
	const Vector3 *cap_edge_points[3] = { &v1, &v2, &v0 };
	const Vector3 caps[2] = { o + h, o - h };
	for (int c = 0; c < 2; c++) {
		const Vector3 &q = caps[c];
		for (int i = 0; i < 3; i++) {
			const Vector3 &e = cap_edges[i];
			axes[axis_count] = Vector3::cross(Vector3::cross(e, *cap_edge_points[i] - q), e).get_normalized();
			skip_below[axis_count++] = 0.0001f;
		}
		for (int i = 0; i < 3; i++) {
			axes[axis_count] = (q - p_face.vertex[i]).get_normalized();
			skip_below[axis_count++] = 0.0001f;
		}
	}

	for (int i = 0; i < axis_count; i++) {
		const Vector3 &axis = axes[i];
		// A candidate of almost no length comes from directions that are nearly parallel or points
		// that nearly coincide. It would project both shapes onto about the same spot and look
		// like a contact without depth.
		if (axis.squared_length() < skip_below[i]) {
			continue;
		}
		float fmin = 0, fmax = 0;
		p_face.project_range(axis, identity, fmin, fmax);
		pmin = pmax = 0;
		pill->project_range(axis, T, pmin, pmax);
		// One axis that keeps the shapes apart is enough to drop the face.
		if (!test_projection(axis, best_depth, best_axis, fmin, fmax, pmin, pmax)) {
			return;
		}
	}

	ERR_FAIL_COND(best_depth == 1e15f, "best_depth==1e15");

	Vector3 triangle_points[Volume::MAX_SUPPORTS];
	int triangle_count = 0;
	// The triangle is asked along -best_axis and the pill along best_axis, the reverse of the
	// convex polygon callback, so the two endings cannot be exchanged without changing the signs.
	p_face.get_support(-best_axis, identity, triangle_points, &triangle_count, Volume::MAX_SUPPORTS);
	Vector3 pill_points[Volume::MAX_SUPPORTS];
	int pill_count = 0;
	pill->get_support(best_axis, T, pill_points, pill_count, Volume::MAX_SUPPORTS);

	_deliver(triangle_points, triangle_count, pill_points, pill_count);
}

// --- Convex polygon ---

void ConcaveSeparator::triangle_callback_convex_polygon(const Face3 &p_face, const Vector3 &p_normal) const {
	const ConvexPolygonVolume &cv = *convex_polygon;
	const Matrix4 &T = convex_polygon_transform;
	const Vector3 &v0 = p_face.vertex[0];
	const Vector3 &v1 = p_face.vertex[1];
	const Vector3 &v2 = p_face.vertex[2];
	const Vector3 &n = p_normal;

	if (!cv.is_valid()) {
		return;
	}

	// The same one-sided rule as for the pill: the volume must reach behind the plane while its
	// middle is not behind it.
	float d = n.dot(v0);
	float cmin = 0, cmax = 0;
	cv.project_range(n, T, cmin, cmax);
	if (!(cmin < d && d <= cmin + (cmax - cmin) * 0.5f)) {
		return;
	}

	// Depths here are signed gaps (negative while overlapping); the best
	// axis is the greatest and points from the triangle to the volume.
	float best_depth = cmin - d;
	Vector3 best_axis = n;

	const ConvexPolygonVolume::Face *faces = cv.get_face_array();
	const Vector3 *vertices = cv.get_vertex_array();
	const int vertex_count = cv.get_vertex_count();
	for (int i = 0; i < cv.get_face_count(); i++) {
		const ConvexPolygonVolume::Face &f = faces[i];
		// A face without a usable first index has no vertex to fix its plane in space, and reading
		// it would go outside the vertex array.
		if (f.index_count < 1 || f.indices[0] < 0 || f.indices[0] >= vertex_count) {
			continue;
		}
		// The normal is only turned, not normalized again, so the gaps of different faces compare
		// fairly only while the transform does not scale.
		Vector3 nw = f.plane.normal;
		T.transform_no_translation(nw);
		Vector3 P;
		T.transform_copy(vertices[f.indices[0]], P);
		float k = nw.dot(P);

		// The corner furthest behind the face decides. Distances of 0.5, -0.2 and 0.1 give -0.2,
		// which replaces a best of -0.25 because it is the shallower overlap.
		float depth = MIN(nw.dot(v0) - k, nw.dot(v1) - k);
		depth = MIN(depth, 1e15f);
		depth = MIN(depth, nw.dot(v2) - k);
		if (depth >= 0) {
			return; // the triangle lies wholly in front of this face
		}
		if (depth > best_depth) {
			best_depth = depth;
			// The face normal points out of the volume, so it is reversed to keep the direction
			// from triangle to volume.
			best_axis = -nw;
		}
	}

	const Matrix4 identity;
	const ConvexPolygonVolume::Edge *edges = cv.get_edge_array();
	const Vector3 tri_edges[3] = { v0 - v1, v1 - v2, v2 - v0 };
	for (int j = 0; j < cv.get_edge_count(); j++) {
		Vector3 E = edges[j].normal;
		T.transform_no_translation(E);
		for (int i = 0; i < 3; i++) {
			Vector3 a = Vector3::cross(tri_edges[i], E);
			// Parallel edges span no separating direction, and their product must be dropped
			// before it is normalized.
			if (a.squared_length() < 0.0001) {
				continue;
			}
			a.normalize();
			float fmin = 0, fmax = 0;
			p_face.project_range(a, identity, fmin, fmax);
			cmin = cmax = 0;
			cv.project_range(a, T, cmin, cmax);
			if (cmin > fmax || cmax < fmin) {
				return; // separated along this axis
			}
			// The gap runs from the triangle's upper end to the volume's lower end: ranges 0 to 1
			// and 0.75 to 3 give -0.25. Ranges that only touch give 0 and are kept, unlike in the
			// face loop.
			float depth = cmin - fmax;
			if (depth > best_depth) {
				best_depth = depth;
				best_axis = a;
			}
		}
	}

	Vector3 triangle_points[Volume::MAX_SUPPORTS];
	int triangle_count = 0;
	// Each shape gives its points on the side facing the other, up to MAX_SUPPORTS of them.
	p_face.get_support(best_axis, identity, triangle_points, &triangle_count, Volume::MAX_SUPPORTS);
	Vector3 convex_points[Volume::MAX_SUPPORTS];
	int convex_count = 0;
	cv.get_support(-best_axis, T, convex_points, convex_count, Volume::MAX_SUPPORTS);

	_deliver(triangle_points, triangle_count, convex_points, convex_count);
}

// --- Any other convex kind ---

void ConcaveSeparator::triangle_callback_generic(const Face3 &p_face, const Vector3 &) const {
	// The face's corners are already placed in space, so the triangle goes in with an identity
	// transform. The one triangle_volume is filled again for each face.
	triangle_volume.set_face(p_face);
	const Matrix4 identity;
	if (swapped) {
		gjk_separator.separate(*other_volume, other_transform, triangle_volume, identity, handler);
	} else {
		gjk_separator.separate(triangle_volume, identity, *other_volume, other_transform, handler);
	}
}

// These are only starting values: separate() fills the fields of the kind it picks before a
// callback reads them, and leaves those of the other kinds as they were.
ConcaveSeparator::ConcaveSeparator() :
		handler(nullptr),
		convex_polygon(nullptr),
		sphere(nullptr),
		sphere_radius(0),
		swapped(false),
		pill(nullptr),
		other_volume(nullptr) {
}
