#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "support/error_capture.h"

// The hull that the volume generates from a loose point cloud, checked
// against an independent hull program (qconvex, from the qhull tools).

namespace {

std::string run(const std::string &p_command) {
	std::string out;
	FILE *f = popen(p_command.c_str(), "r");
	if (!f) {
		return out;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
		out.append(buf, n);
	}
	pclose(f);
	return out;
}

struct HullPlane {
	Vector3 normal;
	float d;
};

} // namespace

TEST(ConvexHull, GeneratedHullMatchesQconvex) {
	ASSERT_FALSE(run("command -v qconvex").empty()) << "qconvex is missing: scripts/setup.sh installs qhull-bin";

	for (unsigned seed : { 7u, 21u, 1234u }) {
		std::mt19937 rng(seed);
		std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
		// Corners are snapped to the 0.0001 grid by the volume; snapping
		// them first gives both hull builders the same points.
		std::vector<Vector3> points;
		for (int i = 0; i < 30; i++) {
			Vector3 p(coord(rng), coord(rng), coord(rng));
			p.snap(0.0001f);
			points.push_back(p);
		}
		// Loose triangles from consecutive points: neither closed nor
		// convex, so the volume wraps their corners in a generated hull.
		DVector<Face3> faces;
		EXPECT_EQ(faces.resize(10), OK);
		for (int i = 0; i < 10; i++) {
			faces.set(i, Face3(points[3 * i], points[3 * i + 1], points[3 * i + 2]));
		}
		ErrorCapture cap;
		ConvexPolygonVolume hull(faces);
		ASSERT_TRUE(hull.is_valid()) << seed;
		EXPECT_EQ(cap.count(), 0u);

		char path[] = "/tmp/convex_hull_test_XXXXXX";
		int fd = mkstemp(path);
		ASSERT_GE(fd, 0);
		std::ostringstream text;
		text.precision(9);
		text << "3\n"
			 << points.size() << "\n";
		for (const Vector3 &p : points) {
			text << p.x << " " << p.y << " " << p.z << "\n";
		}
		std::string s = text.str();
		ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size());
		close(fd);
		std::string planes_out = run(std::string("qconvex n < ") + path);
		std::string extreme_out = run(std::string("qconvex Fx < ") + path);
		unlink(path);

		// "n": the dimension plus one, the facet count, then per facet the
		// outward normal and the offset (n . x + offset = 0).
		std::istringstream pin(planes_out);
		int dim = 0, facet_count = 0;
		pin >> dim >> facet_count;
		ASSERT_EQ(dim, 4);
		std::vector<HullPlane> reference;
		for (int i = 0; i < facet_count; i++) {
			HullPlane h;
			float offset;
			pin >> h.normal.x >> h.normal.y >> h.normal.z >> offset;
			h.d = -offset;
			reference.push_back(h);
		}
		// "Fx": the count, then the indices of the extreme points.
		std::istringstream xin(extreme_out);
		int extreme_count = 0;
		xin >> extreme_count;
		std::vector<Vector3> extreme;
		for (int i = 0; i < extreme_count; i++) {
			int idx;
			xin >> idx;
			extreme.push_back(points[idx]);
		}

		// Points in general position: every facet is a triangle and one face
		// of the volume, every extreme point one of its vertices.
		ASSERT_EQ(hull.get_face_count(), facet_count) << seed;
		std::vector<bool> used(facet_count, false);
		for (int f = 0; f < hull.get_face_count(); f++) {
			Plane p = hull.get_face_plane(f);
			int match = -1;
			for (int r = 0; r < facet_count; r++) {
				if (!used[r] && p.normal.dot(reference[r].normal) > 0.9999f && std::fabs(p.d - reference[r].d) < 0.001f) {
					match = r;
					break;
				}
			}
			ASSERT_GE(match, 0) << "seed " << seed << " face " << f;
			used[match] = true;
			EXPECT_EQ(hull.get_face_index_count(f), 3);
		}
		ASSERT_EQ(hull.get_vertex_count(), extreme_count) << seed;
		for (int v = 0; v < hull.get_vertex_count(); v++) {
			float best = 1e9f;
			for (const Vector3 &e : extreme) {
				best = std::min(best, e.distance_to(hull.get_vertex(v)));
			}
			EXPECT_LT(best, 0.001f) << "seed " << seed << " vertex " << v;
		}
		// Edges: every pair of reference facets that share two extreme
		// points, except where the facets are nearly coplanar (normals
		// closer than 0.999), which makes no edge.
		int expected_edges = 0;
		for (int a = 0; a < facet_count; a++) {
			for (int b = a + 1; b < facet_count; b++) {
				int shared = 0;
				for (const Vector3 &e : extreme) {
					if (std::fabs(reference[a].normal.dot(e) - reference[a].d) < 0.0001f && std::fabs(reference[b].normal.dot(e) - reference[b].d) < 0.0001f) {
						shared++;
					}
				}
				if (shared == 2 && reference[a].normal.dot(reference[b].normal) <= 0.999f) {
					expected_edges++;
				}
			}
		}
		EXPECT_EQ(hull.get_edge_count(), expected_edges) << seed;
		for (int e = 0; e < hull.get_edge_count(); e++) {
			EXPECT_NE(hull.get_edge_v1(e), hull.get_edge_v2(e));
		}
	}
}
