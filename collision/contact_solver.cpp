#include "collision/contact_solver.h"

#include "types/math/polygon_clipper.h"
#include "types/performance_metrics.h"

#include <algorithm>
#include <type_traits>

namespace {

enum SolveCase {
	POINT_POINT,
	POINT_EDGE,
	POINT_EDGE_SWAPPED,
	POINT_POLY,
	POINT_POLY_SWAPPED,
	EDGE_EDGE,
	EDGE_POLY_SWAPPED,
	EDGE_POLY,
	POLY_POLY,
	SOLVE_CASE_MAX
};

// Times one dispatch case under its area name. The names are made once, so
// that timing a case allocates nothing.
class SolveArea {
	const PerformanceMetrics::AreaName &name;

	static const PerformanceMetrics::AreaName &_name(SolveCase p_case) {
		static const PerformanceMetrics::AreaName names[SOLVE_CASE_MAX] = {
			PerformanceMetrics::AreaName("ContactSolver solve point-point"),
			PerformanceMetrics::AreaName("ContactSolver solve point-edge"),
			PerformanceMetrics::AreaName("ContactSolver solve point-edge,swapped"),
			PerformanceMetrics::AreaName("ContactSolver solve point-poly"),
			PerformanceMetrics::AreaName("ContactSolver solve point-poly,swapped"),
			PerformanceMetrics::AreaName("ContactSolver solve edge-edge"),
			PerformanceMetrics::AreaName("ContactSolver solve edge-poly,swapped"),
			PerformanceMetrics::AreaName("ContactSolver solve edge-poly"),
			PerformanceMetrics::AreaName("ContactSolver solve poly-poly"),
		};
		return names[p_case];
	}

public:
	explicit SolveArea(SolveCase p_case) :
			name(_name(p_case)) {
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, name);
	}
	~SolveArea() {
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, name);
	}
	SolveArea(const SolveArea &) = delete;
	SolveArea &operator=(const SolveArea &) = delete;
};

// Room for a volume's support points without clearing it first (a Vector3
// array would zero all of them).
class SupportBuffer {
	static_assert(std::is_trivially_copyable<Vector3>::value && std::is_trivially_destructible<Vector3>::value, "support points are stored as plain bytes");
	alignas(Vector3) unsigned char bytes[sizeof(Vector3) * Volume::MAX_SUPPORTS];

public:
	Vector3 *points() { return reinterpret_cast<Vector3 *>(bytes); }
};

void emit(VolumeContactHandler *p_handler, const Vector3 &p_first, const Vector3 &p_second, bool p_swapped) {
	VolumeContact contact;
	if (p_swapped) {
		contact.point_A = p_second;
		contact.point_B = p_first;
	} else {
		contact.point_A = p_first;
		contact.point_B = p_second;
	}
	p_handler->add_contact(contact, true);
}

Vector3 get_closest_point_to_segment(const Vector3 &p_point, const Vector3 *p_segment) {
	Vector3 d = p_segment[1] - p_segment[0];
	double l = d.length();
	if (l < 1e-10) {
		return p_segment[0];
	}
	Vector3 n = d / (float)l;
	double t = n.dot(p_point - p_segment[0]);
	if (t <= 0) {
		return p_segment[0];
	}
	if (t >= l) {
		return p_segment[1];
	}
	return p_segment[0] + n * (float)t;
}

// The plane of a polygon's first three points, pointing out of its volume
// for the clockwise winding of collision faces.
Plane polygon_plane(const Vector3 *p_polygon) {
	Vector3 n = Vector3::cross(p_polygon[0] - p_polygon[2], p_polygon[0] - p_polygon[1]);
	n.normalize();
	return Plane(n, n.dot(p_polygon[0]));
}

// The point's projection onto the polygon's plane, whichever side it is on.
void solve_point_poly(const Vector3 &p_point, const Vector3 *p_polygon, VolumeContactHandler *p_handler, bool p_swapped) {
	Plane plane = polygon_plane(p_polygon);
	Vector3 projected = p_point - plane.normal * (plane.normal.dot(p_point) - plane.d);
	emit(p_handler, p_point, projected, p_swapped);
}

// One contact between the segments: the point of A nearest to line B,
// clamped to A, against its nearest point on B. Parallel or degenerate
// segments give none.
void solve_edge_edge(const Vector3 *p_A, const Vector3 *p_B, VolumeContactHandler *p_handler) {
	Vector3 dA = p_A[1] - p_A[0];
	Vector3 dB = p_B[1] - p_B[0];
	Vector3 c = Vector3::cross(dA, dB);
	Vector3 m = Vector3::cross(c, dB);
	double e = m.dot(dA);
	// e is minus the squared length of dA x dB.
	if (ABS(e) < 0.00001) {
		return;
	}
	double t = m.dot(p_B[0] - p_A[0]) / e;
	if (t > 1) {
		t = 1;
	}
	if (!(t >= 0)) {
		t = 0;
	}
	Vector3 point_A = p_A[0] + dA * (float)t;
	Vector3 point_B = get_closest_point_to_segment(point_A, p_B);
	emit(p_handler, point_A, point_B, false);
}

PolygonClipper &shared_clipper() {
	// Made on first use, kept until the program ends; its buffers are fixed,
	// so no clip allocates.
	static PolygonClipper clipper;
	return clipper;
}

// Clips the incident feature (a polygon, or a segment as a two-point
// polygon) to the prism over the reference polygon and gives a contact for
// every remaining point at or behind the reference face.
void solve_poly_poly(const Vector3 *p_incident, int p_incident_count, const Vector3 *p_reference, int p_reference_count, VolumeContactHandler *p_handler, bool p_swapped) {
	// The messages name the parameters of the original two-feature form.
	ERR_FAIL_COND(p_reference_count < 3, "p_B_count < 3");
	ERR_FAIL_COND(p_incident_count < 2, "p_A_count < 2");

	PolygonClipper &clipper = shared_clipper();
	clipper.clear();

	Plane plane = polygon_plane(p_reference);

	for (int i = 0; i < p_incident_count; i++) {
		clipper.add_point(p_incident[i]);
	}

	for (int j = 0; j < p_reference_count; j++) {
		int prev = j == 0 ? p_reference_count - 1 : j - 1;
		Vector3 edge = p_reference[j] - p_reference[prev];
		Vector3 side = Vector3::cross(plane.normal, edge);
		side.normalize();
		clipper.clip(Plane(side, side.dot(p_reference[j])));
	}

	int count = clipper.get_point_count();
	for (int i = 0; i < count; i++) {
		Vector3 p = clipper.get_point(i);
		if (p_incident_count == 2) {
			// A segment walks the clipper as a polygon that goes there and
			// back, so each cut end comes out twice: one contact per end.
			bool seen = false;
			for (int k = 0; k < i && !seen; k++) {
				seen = clipper.get_point(k) == p;
			}
			if (seen) {
				continue;
			}
		}
		double h = (double)plane.normal.dot(p) - (double)plane.d;
		if (h > 0.00001) {
			continue;
		}
		Vector3 projected = p - plane.normal * (float)h;
		emit(p_handler, p, projected, p_swapped);
	}
}

bool mirrors(const Matrix4 &p_transform) {
	return Vector3::cross(p_transform.get_x(), p_transform.get_y()).dot(p_transform.get_z()) < 0;
}

void unmirror_face(const Matrix4 &p_transform, Vector3 *p_points, int p_count) {
	if (p_count < 3 || !mirrors(p_transform)) {
		return;
	}
	std::reverse(p_points, p_points + p_count);
}

} // namespace

void ContactSolver::solve(const Vector3 *p_A, int p_A_count, const Vector3 *p_B, int p_B_count, VolumeContactHandler *p_handler) {
	ERR_FAIL_COND(p_A_count <= 0, "p_A_count<=0");
	ERR_FAIL_COND(p_B_count <= 0, "p_B_count<=0");

	if (p_A_count == 1 && p_B_count == 1) {
		SolveArea area(POINT_POINT);
		emit(p_handler, p_A[0], p_B[0], false);
	} else if (p_A_count == 1 && p_B_count == 2) {
		SolveArea area(POINT_EDGE);
		emit(p_handler, p_A[0], get_closest_point_to_segment(p_A[0], p_B), false);
	} else if (p_A_count == 2 && p_B_count == 1) {
		SolveArea area(POINT_EDGE_SWAPPED);
		emit(p_handler, get_closest_point_to_segment(p_B[0], p_A), p_B[0], false);
	} else if (p_A_count == 1) {
		SolveArea area(POINT_POLY);
		solve_point_poly(p_A[0], p_B, p_handler, false);
	} else if (p_B_count == 1) {
		SolveArea area(POINT_POLY_SWAPPED);
		solve_point_poly(p_B[0], p_A, p_handler, true);
	} else if (p_A_count == 2 && p_B_count == 2) {
		SolveArea area(EDGE_EDGE);
		solve_edge_edge(p_A, p_B, p_handler);
	} else if (p_B_count == 2) {
		SolveArea area(EDGE_POLY_SWAPPED);
		solve_poly_poly(p_B, p_B_count, p_A, p_A_count, p_handler, true);
	} else if (p_A_count == 2) {
		SolveArea area(EDGE_POLY);
		solve_poly_poly(p_A, p_A_count, p_B, p_B_count, p_handler, false);
	} else {
		SolveArea area(POLY_POLY);
		solve_poly_poly(p_A, p_A_count, p_B, p_B_count, p_handler, false);
	}
}

void ContactSolver::solve_supports(const Volume &p_first, const Matrix4 &p_first_transform, const Volume &p_second, const Matrix4 &p_second_transform, const Vector3 &p_axis,
		VolumeContactHandler *p_handler, bool p_second_is_A) {
	// Only the points a support reports are read, so the buffers are left
	// as they come rather than cleared on every call.
	SupportBuffer first_buffer, second_buffer;
	Vector3 *first_points = first_buffer.points();
	int first_count = 0;
	p_first.get_support(-p_axis, p_first_transform, first_points, first_count, Volume::MAX_SUPPORTS);
	Vector3 *second_points = second_buffer.points();
	int second_count = 0;
	p_second.get_support(p_axis, p_second_transform, second_points, second_count, Volume::MAX_SUPPORTS);
	if (!p_handler) {
		return;
	}
	// A mirroring transform reverses the winding of a face, and the
	// polygon planes would point into the volume: turn such a face back.
	unmirror_face(p_first_transform, first_points, first_count);
	unmirror_face(p_second_transform, second_points, second_count);
	if (p_second_is_A) {
		solve(second_points, second_count, first_points, first_count, p_handler);
	} else {
		solve(first_points, first_count, second_points, second_count, p_handler);
	}
}
