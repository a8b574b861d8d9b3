/*
 * Checks how a Map turns its placed cells into bundles, the blocks of cells that are drawn as one
 * mesh each. The fixture supplies a catalogue of five themes; each test places cells by theme
 * index, then either counts and reads the vertices of a single cell or generates the whole bundle
 * table and looks at its meshes. Generation must come first wherever bundles are read, marked or
 * refreshed, because the table is empty until then and an edit only marks bundles that exist.
 * Error reports are part of the expected results, so captures compare exact messages.
 */
#include "game3_test_support.h"
#include "level_fixture.h"

#include <cmath>
#include <map>
#include <tuple>

#include "render/surface.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/gl_context.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_fixture;

namespace {

// The maps are locals of the test bodies, so they are gone before TearDown releases the catalogue.
class MapBundlesTest : public Game3Test {
protected:
	std::unique_ptr<Catalogue> catalogue;

	void SetUp() override {
		Game3Test::SetUp();
		// No test here calls set_map_data, so the themes 0 to 4 that the cells name have to come
		// from the MapData built by this catalogue.
		catalogue.reset(new Catalogue);
	}
	void TearDown() override {
		// The reverse of SetUp: the catalogue goes while the base fixture still stands.
		catalogue.reset();
		Game3Test::TearDown();
	}

	static int cell_vertices(const IRef<Map> &p_map, int p_floor, int p_col, int p_row) {
		Variant none;
		// With empty variants and an offset of -1 the call only counts the vertices the cell would
		// emit. Note the argument order: column, floor, row, while set_cell takes floor, column,
		// row.
		return p_map->add_bundle_cell(p_col, p_floor, p_row, -1, none, none, none);
	}

	// The bundle's arrays as floats.
	static std::vector<double> array_of(const IRef<Mesh> &p_mesh, Surface::ArrayType p_type) {
		std::vector<double> out;
		// Reads surface 0 without a check, so callers first assert that the mesh is not null.
		Variant v = p_mesh->get_surface(0)->get_array(p_type);
		for (int i = 0; i < v.size(); i++) {
			out.push_back(v.array_get_real(i));
		}
		return out;
	}
};

TEST_F(MapBundlesTest, CountsIndexAndOrigin) {
	// Each axis has size / 10 + 1 bundles: 100 / 10 + 1 = 11, and 11 * 11 * 11 = 1331.
	IRef<Map> map(memnew(Map(2, 2, 100, 100, 100)));
	map->generate_bundles();
	EXPECT_EQ(map->get_bundles()->size(), 1331);
	EXPECT_EQ(map->get_bundle_size_cr(), 10);
	EXPECT_EQ(map->get_bundle_size_floor(), 10);
	// The arguments go floor, row, column. Bundle floor 2, row 3, column 9 gives 2 * 121 + 3 * 11
	// + 9 = 284.
	EXPECT_EQ(map->get_bundle_idx(25, 37, 99), 284);
	int f = -1, r = -1, c = -1;
	// The way back yields the bundle's first cell, not the cell asked for: 284 / 121 = 2 with 42
	// left, 42 / 11 = 3 with 9 left, each times 10.
	map->get_bundle_pos(284, f, r, c);
	EXPECT_EQ(std::make_tuple(f, r, c), std::make_tuple(20, 30, 90));
	// Nothing placed: no bundle has a mesh.
	for (int i = 0; i < map->get_bundles()->size(); i += 97) {
		EXPECT_TRUE(map->get_bundles()->get(i).mesh.is_null());
	}

	// Switching the mode empties the table, since edit bundles are one floor high and the old
	// indices no longer fit: 101 * 11 * 11 = 12221 after the next generation.
	map->set_edit_mode(true);
	EXPECT_EQ(map->get_bundles()->size(), 0);
	map->generate_bundles();
	EXPECT_EQ(map->get_bundles()->size(), 12221);
	EXPECT_EQ(map->get_bundle_size_floor(), 1);
	EXPECT_EQ(map->get_bundle_idx(25, 37, 99), 25 * 121 + 3 * 11 + 9);
}

// A script gives any cell or index: a bundle index or origin past int's
// range is held at its end, past every bundle and cell.
TEST_F(MapBundlesTest, FarCellsAndIndicesAreHeldToInt) {
	IRef<Map> small(memnew(Map(2, 2, 1, 3, 3)));
	IRef<Map> wide(memnew(Map(2, 2, 100, 100, 100)));
	small->generate_bundles();
	wide->generate_bundles();
	const struct {
		Map *map;
		int floor, row, col, idx;
	} idx_rows[] = {
		{ wide.ptr(), INT_MAX, 0, 0, INT_MAX },
		{ wide.ptr(), INT_MIN, 0, 0, INT_MIN },
		{ wide.ptr(), 0, INT_MAX, 0, INT_MAX },
		{ wide.ptr(), 0, 0, INT_MAX, INT_MAX / 10 },
		{ wide.ptr(), INT_MAX, INT_MAX, INT_MAX, INT_MAX },
		{ wide.ptr(), 25, 37, 99, 284 },
	};
	// A huge floor or row overflows once multiplied by 121 or 11 and is held at the limit. A huge
	// column alone is only divided by 10, so it stays in range and comes back as INT_MAX / 10.
	for (const auto &r : idx_rows) {
		EXPECT_EQ(r.map->get_bundle_idx(r.floor, r.row, r.col), r.idx) << r.floor << " " << r.row << " " << r.col;
	}
	const struct {
		Map *map;
		int idx, floor, row, col;
	} pos_rows[] = {
		{ small.ptr(), INT_MAX, INT_MAX, 0, 0 },
		{ small.ptr(), INT_MIN, INT_MIN, 0, 0 },
		{ small.ptr(), 1073741824, INT_MAX, 0, 0 },
		{ small.ptr(), 3, 30, 0, 0 },
		{ wide.ptr(), INT_MAX, (INT_MAX / 121) * 10, ((INT_MAX % 121) / 11) * 10, ((INT_MAX % 121) % 11) * 10 },
	};
	// The small map has one bundle per layer, so the index is the bundle floor itself: 3 starts at
	// floor 30, while 1073741824 * 10 passes int's range and is held. In the wide map INT_MAX /
	// 121 * 10 still fits, so nothing is held and the remainder 89 gives row 80, column 10.
	for (const auto &r : pos_rows) {
		int f = -1, row = -1, c = -1;
		r.map->get_bundle_pos(r.idx, f, row, c);
		EXPECT_EQ(std::make_tuple(f, row, c), std::make_tuple(r.floor, r.row, r.col)) << r.idx;
	}
	// A refresh of such an index is refused as any other outside the table.
	ErrorCapture cap;
	wide->request_bundle_refresh_at(INT_MAX, INT_MAX, INT_MAX);
	EXPECT_EQ(cap.messages(), Messages{ "Index p_idx out of size (bundles.size())." });
}

// A bundle table that cannot be had is reported once and leaves the level
// without bundles; the next generation makes them all.
TEST_F(MapBundlesTest, TableWithoutMemoryIsReportedOnce) {
	IRef<Map> map(memnew(Map(2, 2, 100, 100, 100)));
	ErrorCapture cap;
	{
		FailingPools pools;
		// Refuses the first growth only. The pools work again when this scope ends, which lets the
		// second generation below succeed.
		pools.refuse_growth_nth = 1;
		map->generate_bundles();
		EXPECT_EQ(pools.refused(), 1);
	}
	// One refusal seen at three levels: the pool allocation, the array's resize and the map's own
	// check. The last report must come from the map.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' mem.is_null() ' failed. returned: MID()",
									  "Condition ' mem.is_null() ' failed. returned: ERR_OUT_OF_MEMORY",
									  "Condition ' bundles.resize(count) != OK ' failed." }));
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
	EXPECT_EQ(map->get_bundles()->size(), 0);
	map->generate_bundles();
	EXPECT_EQ(map->get_bundles()->size(), 1331);
}

TEST_F(MapBundlesTest, FaceCulling) {
	struct Case {
		const char *what;
		std::vector<std::vector<std::string> > level;
		bool edit;
		int floor, col, row;
		// Six for each face left standing, so 36 is a whole block, 30 has one face hidden and 24
		// has two.
		int vertices;
	};
	// A face is hidden only by a neighbour that covers it fully, so the results are not symmetric:
	// a half block loses its side to a box, but the box keeps its side against the half block. In
	// edit mode floors do not hide each other, which is why the enclosed box still has its top and
	// bottom, 12 vertices.
	const std::vector<Case> cases = {
		{ "lone box", { { "...", ".0.", "..." } }, false, 0, 1, 1, 36 },
		{ "box inside boxes, play", { { "...", ".0.", "..." }, { ".0.", "000", ".0." }, { "...", ".0.", "..." } }, false, 1, 1, 1, 0 },
		{ "box inside boxes, edit", { { "...", ".0.", "..." }, { ".0.", "000", ".0." }, { "...", ".0.", "..." } }, true, 1, 1, 1, 12 },
		{ "half block between boxes", { { "010" } }, false, 0, 1, 0, 24 },
		{ "box beside a half block", { { "010" } }, false, 0, 0, 0, 36 },
		{ "box beside a half block on its other side", { { "010" } }, false, 0, 2, 0, 36 },
		{ "slab beside a box", { { "20" } }, false, 0, 0, 0, 30 },
		{ "box beside a slab", { { "20" } }, false, 0, 1, 0, 36 },
		{ "slab beside a no-geometry cell", { { "23" } }, false, 0, 0, 0, 36 },
		{ "no-geometry cell", { { "030" } }, false, 0, 1, 0, 0 },
		{ "box beside a no-geometry cell", { { "030" } }, false, 0, 0, 0, 36 },
		{ "box under a no-geometry cell", { { "0" }, { "3" } }, false, 0, 0, 0, 36 },
		{ "box under a box", { { "0" }, { "0" } }, false, 0, 0, 0, 30 },
		{ "box over a box", { { "0" }, { "0" } }, false, 1, 0, 0, 30 },
		{ "half block under a box keeps its top", { { "1" }, { "0" } }, false, 0, 0, 0, 36 },
		{ "box over a half block keeps its bottom", { { "1" }, { "0" } }, false, 1, 0, 0, 36 },
		{ "box under a box, edit", { { "0" }, { "0" } }, true, 0, 0, 0, 36 },
	};
	for (const Case &c : cases) {
		// Several levels put their cell on the map's border; 36 for a box at column 0 shows that a
		// neighbour outside the map hides nothing.
		IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
		map->set_edit_mode(c.edit);
		fill(map, c.level);
		ErrorCapture cap;
		EXPECT_EQ(cell_vertices(map, c.floor, c.col, c.row), c.vertices) << c.what;
		EXPECT_EQ(cap.count(), 0u) << c.what;
	}
}

TEST_F(MapBundlesTest, InvalidTypeIsReportedAndCountsAsABox) {
	IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
	fill(map, { { "40" } });
	ErrorCapture cap;
	// Beside a box the odd cell loses its side like a box would.
	EXPECT_EQ(cell_vertices(map, 0, 0, 0), 30);
	EXPECT_EQ(cap.messages(), Messages{ "model has invalid floor type set, FIXME" });
	EXPECT_EQ(cap.reports()[0].file, "game3/map.cpp");
	cap.clear();
	// Counting the box meets the odd cell as its neighbour, so the same single report appears from
	// the other side.
	EXPECT_EQ(cell_vertices(map, 0, 1, 0), 30);
	EXPECT_EQ(cap.messages(), Messages{ "model has invalid floor type set, FIXME" });
	// Alone it meets no comparison.
	cap.clear();
	IRef<Map> lone(memnew(Map(2, 2, 4, 4, 4)));
	put(lone, 0, 0, 0, ODD);
	EXPECT_EQ(cell_vertices(lone, 0, 0, 0), 36);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(MapBundlesTest, FaceGeometryNormalsAndTiles) {
	IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
	put(map, 1, 2, 3, HALF);
	Variant v(Variant::REAL_ARRAY, 36 * 3), uv(Variant::REAL_ARRAY, 36 * 2), n(Variant::REAL_ARRAY, 36 * 3);
	// Offset 0 with sized arrays writes the vertices as well as counting them. The cell is column
	// 2, floor 1, row 3.
	ASSERT_EQ(map->add_bundle_cell(2, 1, 3, 0, v, uv, n), 36);
	// The corners are those of a full block of height 2; the theme's scale is applied to y in the
	// checks below.
	const float corners[6][4][3] = {
		{ { 1, 2, 1 }, { 1, 2, -1 }, { 1, 0, -1 }, { 1, 0, 1 } },
		{ { 1, 2, -1 }, { 1, 2, 1 }, { -1, 2, 1 }, { -1, 2, -1 } },
		{ { -1, 2, 1 }, { 1, 2, 1 }, { 1, 0, 1 }, { -1, 0, 1 } },
		{ { -1, 2, -1 }, { -1, 2, 1 }, { -1, 0, 1 }, { -1, 0, -1 } },
		{ { 1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 }, { -1, 0, 1 } },
		{ { 1, 2, -1 }, { -1, 2, -1 }, { -1, 0, -1 }, { 1, 0, -1 } },
	};
	const float axes[6][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 } };
	// The tile's corners are inset by 0.05 on each side. With 16 tiles to an atlas row, tile 5
	// spans u from 5.05 / 16 to 5.95 / 16.
	const float tile[4][2] = { { 0.05f, 0.05f }, { 0.95f, 0.05f }, { 0.95f, 0.95f }, { 0.05f, 0.95f } };
	// Splits each four-cornered face into two triangles that share the corners 0 and 2.
	const int order[6] = { 0, 1, 2, 2, 3, 0 };
	// Theme HALF: s = 1/2, tile 5 (column 5, row 0 of the atlas).
	Vector3 origin(2 * 2.5f, 2 * 1, 2 * 3.5f);
	for (int f = 0; f < 6; f++) {
		for (int i = 0; i < 6; i++) {
			// Faces are written one after another without an index array: vertex k takes three
			// floats in the position and normal arrays and two in the tile array.
			int k = f * 6 + i;
			const float *c = corners[f][order[i]];
			EXPECT_NEAR(v.array_get_real(k * 3), origin.x + c[0], 1e-5) << f << " " << i;
			EXPECT_NEAR(v.array_get_real(k * 3 + 1), origin.y + c[1] * 0.5f, 1e-5) << f << " " << i;
			EXPECT_NEAR(v.array_get_real(k * 3 + 2), origin.z + c[2], 1e-5) << f << " " << i;
			for (int a = 0; a < 3; a++) {
				EXPECT_NEAR(n.array_get_real(k * 3 + a), axes[f][a], 1e-6);
			}
			EXPECT_NEAR(uv.array_get_real(k * 2), (tile[order[i]][0] + 5) / 16, 1e-6);
			EXPECT_NEAR(uv.array_get_real(k * 2 + 1), (tile[order[i]][1] + 0) / 16, 1e-6);
		}
	}

	// Tile 33 lies in column 1 of atlas row 2.
	put(map, 0, 0, 0, SLAB);
	Variant v2(Variant::REAL_ARRAY, 36 * 3), uv2(Variant::REAL_ARRAY, 36 * 2), n2(Variant::REAL_ARRAY, 36 * 3);
	ASSERT_EQ(map->add_bundle_cell(0, 0, 0, 0, v2, uv2, n2), 36);
	EXPECT_NEAR(uv2.array_get_real(0), (0.05f + 1) / 16, 1e-6);
	EXPECT_NEAR(uv2.array_get_real(1), (0.05f + 2) / 16, 1e-6);
	// The slab's top is at 2 * 1/10.
	EXPECT_NEAR(v2.array_get_real(1), 0.2f, 1e-6);
}

TEST_F(MapBundlesTest, QuarterTurnedCellTurnsItsFacesNeighboursAndTiles) {
	IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
	// A quarter turn takes (x, z) to (z, -x), so +X ends up at -Z and +Z at +X.
	put(map, 0, 1, 1, BOX, 1);
	Variant v(Variant::REAL_ARRAY, 36 * 3), uv(Variant::REAL_ARRAY, 36 * 2), n(Variant::REAL_ARRAY, 36 * 3);
	ASSERT_EQ(map->add_bundle_cell(1, 0, 1, 0, v, uv, n), 36);
	// Face 0 (+X before turning) faces -Z; its P0 is (1, 2, 1) turned.
	EXPECT_NEAR(n.array_get_real(0), 0, 1e-6);
	EXPECT_NEAR(n.array_get_real(2), -1, 1e-6);
	Vector3 origin(3, 0, 3);
	EXPECT_NEAR(v.array_get_real(0), origin.x + 1, 1e-5);
	EXPECT_NEAR(v.array_get_real(1), 2, 1e-5);
	EXPECT_NEAR(v.array_get_real(2), origin.z - 1, 1e-5);
	// The tile's corner goes with the turned corner.
	EXPECT_NEAR(uv.array_get_real(0), (0.05f + 1) / 16, 1e-6);

	// A box at -Z hides that face: the first face emitted is now +Y.
	put(map, 0, 1, 0, BOX);
	Variant v2(Variant::REAL_ARRAY, 36 * 3), uv2(Variant::REAL_ARRAY, 36 * 2), n2(Variant::REAL_ARRAY, 36 * 3);
	// A hidden face is skipped without leaving a gap: 30 vertices are written from the start of
	// the arrays, and the last six places stay unused.
	ASSERT_EQ(map->add_bundle_cell(1, 0, 1, 0, v2, uv2, n2), 30);
	EXPECT_NEAR(n2.array_get_real(1), 1, 1e-6);
	// A box at +X of the turned cell hides its turned +Z face instead.
	IRef<Map> other(memnew(Map(2, 2, 4, 4, 4)));
	put(other, 0, 1, 1, BOX, 1);
	put(other, 0, 2, 1, BOX);
	Variant none;
	EXPECT_EQ(other->add_bundle_cell(1, 0, 1, -1, none, none, none), 30);
}

TEST_F(MapBundlesTest, SolidBlockIsAClosedSurfaceOfVolume216) {
	IRef<Map> map(memnew(Map(2, 2, 10, 10, 10)));
	for (int f = 0; f < 3; f++) {
		for (int c = 2; c < 5; c++) {
			for (int r = 4; r < 7; r++) {
				// Floors 1 to 3, columns 2 to 4 and rows 4 to 6 all lie in bundle 0. With cells 2
				// units wide the block spans 4..10, 2..8 and 8..14, hence a volume of 6 * 6 * 6 =
				// 216.
				put(map, f + 1, c, r, BOX);
			}
		}
	}
	map->generate_bundles();
	IRef<Mesh> mesh = map->get_bundles()->get(0).mesh;
	ASSERT_FALSE(mesh.is_null());
	std::vector<double> p = array_of(mesh, Surface::ARRAY_VERTEX);
	std::vector<double> nrm = array_of(mesh, Surface::ARRAY_NORMAL);
	// 9 outer squares per side, 6 sides, 6 vertices each.
	ASSERT_EQ(p.size(), 9u * 6 * 6 * 3);
	int tris = (int)p.size() / 9;
	auto pt = [&](int i) { return Vector3((float)p[i * 3], (float)p[i * 3 + 1], (float)p[i * 3 + 2]); };
	// Triangles carry their own copies of shared corners, so corners are matched by position
	// within a tolerance, not by index.
	auto same = [](const Vector3 &a, const Vector3 &b) { return (a - b).length() < 1e-5f; };
	double volume = 0;
	Vector3 centre(7, 5, 11);
	for (int t = 0; t < tris; t++) {
		Vector3 a = pt(t * 3), b = pt(t * 3 + 1), c = pt(t * 3 + 2);
		// Adds up the signed tetrahedra between the origin and each triangle. For a closed surface
		// the parts outside the block cancel.
		volume += a.dot(Vector3::cross(b, c)) / 6.0;
		// Each directed edge has exactly one reversed partner.
		Vector3 e[3][2] = { { a, b }, { b, c }, { c, a } };
		for (auto &edge : e) {
			int partners = 0;
			for (int u = 0; u < tris; u++) {
				Vector3 q[3] = { pt(u * 3), pt(u * 3 + 1), pt(u * 3 + 2) };
				for (int k = 0; k < 3; k++) {
					if (same(q[k], edge[1]) && same(q[(k + 1) % 3], edge[0])) {
						partners++;
					}
				}
			}
			// No partner would mean a hole, and more than one a face that should have been culled
			// or was emitted twice.
			EXPECT_EQ(partners, 1) << "triangle " << t;
		}
		// Normals point out of the block; the winding is clockwise from
		// outside.
		Vector3 n((float)nrm[t * 9], (float)nrm[t * 9 + 1], (float)nrm[t * 9 + 2]);
		EXPECT_GT(n.dot((a + b + c) / 3.0f - centre), 0) << t;
		EXPECT_LT(n.dot(Vector3::cross(b - a, c - a)), 0) << t;
	}
	// The clockwise winding decides the sign of the sum, so only its size is compared.
	EXPECT_NEAR(std::fabs(volume), 216.0, 1e-3);
}

TEST_F(MapBundlesTest, BundleSurfaceAndMaterial) {
	IRef<Map> map(memnew(Map(2, 2, 20, 20, 20)));
	put(map, 0, 0, 0, BOX);
	put(map, 0, 15, 0, SLAB);
	map->generate_bundles();
	IRef<Material> first = map->get_bundle_material();
	ASSERT_FALSE(first.is_null());
	DVector<Map::BundleBlock> *bundles = map->get_bundles();
	// 20 / 10 + 1 = 3 bundles per axis.
	ASSERT_EQ(bundles->size(), 3 * 3 * 3);
	Map::BundleBlock b = bundles->get(0);
	ASSERT_FALSE(b.mesh.is_null());
	EXPECT_FALSE(b.needs_refresh);
	EXPECT_EQ(b.last_pass, 0);
	ASSERT_EQ(b.mesh->get_surface_count(), 1);
	IRef<Surface> s = b.mesh->get_surface(0);
	EXPECT_EQ(s->get_primitive_type(), Surface::PRIMITIVE_TRIANGLES);
	EXPECT_EQ(s->get_format(), 0x105);
	EXPECT_EQ(s->get_flags(), 0);
	EXPECT_EQ(s->get_array_len(), 36);
	EXPECT_EQ(s->get_format() & Surface::FORMAT_ARRAY_INDEX, 0);
	EXPECT_EQ(s->get_material(), first);
	EXPECT_EQ(s->get_array(Surface::ARRAY_VERTEX).get_type(), Variant::REAL_ARRAY);
	EXPECT_EQ(s->get_array(Surface::ARRAY_TEX_UV_0).size(), 72);
	Rect3 box = b.mesh->get_AABB();
	EXPECT_EQ(b.aabb.pos, box.pos);
	EXPECT_EQ(b.aabb.size, box.size);
	// One box at the origin cell, so the bounds are those of a single cell and not of the bundle's
	// 10 by 10 by 10 cells.
	EXPECT_EQ(b.aabb.size, Vector3(2, 2, 2));
	// The slab's column 15 falls in bundle 1. Bundle 2 would start at column 20, past the last
	// column, so it has nothing to draw.
	EXPECT_FALSE(bundles->get(1).mesh.is_null());
	EXPECT_TRUE(bundles->get(2).mesh.is_null());

	EXPECT_EQ(first->get("flags/test_z").get_int(), 2);
	EXPECT_NEAR(first->get("vars/shininess").get_real(), 0.2, 1e-6);
	EXPECT_NEAR(first->get("vars/normalmap_depth").get_real(), 0.5, 1e-6);
	EXPECT_EQ((first->get("color/ambient").get_color()).to_32(), Color(149, 149, 149, 255).to_32());
	EXPECT_FALSE(first->get("flags/double_sided").get_bool());
	IRef<Texture> atlas = catalogue->data->get_floor_lod();
	IRef<IObj> diffuse = first->get("textures/diffuse").get_IOBJ();
	EXPECT_EQ(diffuse.ptr(), (IObj *)atlas.ptr());

	map->generate_bundles();
	// Each full generation makes a new material. The reference kept in first holds the old one
	// alive, so the two cannot share an address.
	EXPECT_NE(map->get_bundle_material(), first);
}

TEST_F(MapBundlesTest, EditsMarkTheirBundleAndItsNeighbours) {
	IRef<Map> map(memnew(Map(2, 2, 20, 30, 30)));
	// Nothing to mark before the first generation.
	map->request_bundle_refresh(3);
	put(map, 0, 9, 9, BOX);
	EXPECT_EQ(map->get_bundles()->size(), 0);

	map->generate_bundles();
	// Points at the map's own table, so later changes of its size show through it.
	DVector<Map::BundleBlock> *bundles = map->get_bundles();
	auto marked = [&]() {
		std::vector<int> out;
		for (int i = 0; i < bundles->size(); i++) {
			if (bundles->get(i).needs_refresh) {
				out.push_back(i);
			}
		}
		return out;
	};
	EXPECT_TRUE(marked().empty());
	// Column 9, row 9, floor 9 touches the bundles at +column, +row and
	// +floor; the cell itself lies in bundle 0.
	put(map, 9, 9, 9, BOX);
	int per_layer = 4 * 4;
	// The blocks across the border need new faces too, as this cell may hide theirs. With 30 / 10
	// + 1 = 4 bundles per row and per column, the next column is +1, the next row +4 and the next
	// floor +16.
	EXPECT_EQ(marked(), (std::vector<int>{ 0, 1, 4, per_layer }));

	// Only the marked ones are rebuilt, in index order.
	IRef<Mesh> untouched = bundles->get(0).mesh;
	map->generate_bundle(5);
	IRef<Mesh> before_refresh_far = bundles->get(5).mesh;
	map->refresh_bundles();
	EXPECT_TRUE(marked().empty());
	EXPECT_NE(bundles->get(0).mesh, untouched);
	EXPECT_TRUE(bundles->get(1).mesh.is_null());
	EXPECT_EQ(bundles->get(5).mesh, before_refresh_far);

	// The cell-addressed forms reach the same bundles.
	map->request_bundle_refresh_at(10, 9, 9);
	// Asking by cell marks just the bundle that holds the cell, without the neighbours an edit
	// marks: floor 10 is bundle floor 1, so index 16.
	EXPECT_EQ(marked(), (std::vector<int>{ per_layer }));
	map->generate_bundle_at(10, 9, 9);
	// Generating a bundle directly clears its mark as well.
	EXPECT_TRUE(marked().empty());

	// Even an unchanged cell marks.
	Cell same = map->get_cell(9, 9, 9);
	map->set_cell(9, 9, 9, &same);
	EXPECT_EQ(marked().size(), 4u);

	// Removing the last block leaves its bundle without a mesh.
	map->set_cell(9, 9, 9, nullptr);
	// Both boxes lie in bundle 0, so both have to go before its mesh does.
	map->set_cell(0, 9, 9, nullptr);
	map->refresh_bundles();
	EXPECT_TRUE(bundles->get(0).mesh.is_null());
	EXPECT_TRUE(bundles->get(per_layer).mesh.is_null());

	// refresh_bundles on an emptied array generates them all.
	map->set_map_size(20, 30, 30);
	EXPECT_EQ(bundles->size(), 0);
	map->refresh_bundles();
	EXPECT_EQ(bundles->size(), 4 * 4 * 3);
}

TEST_F(MapBundlesTest, IndicesOutsideTheArrayAreRefused) {
	IRef<Map> map(memnew(Map(2, 2, 5, 15, 5)));
	ErrorCapture cap;
	// Unlike a refresh request, generating a bundle is refused while the table is empty.
	map->generate_bundle(0);
	EXPECT_EQ(cap.messages(), Messages{ "Index p_idx out of size (bundles.size())." });
	cap.clear();
	// While the array is empty a refresh request is no fault.
	map->request_bundle_refresh(0);
	EXPECT_EQ(cap.count(), 0u);
	map->generate_bundles();
	// Only the 15 columns cross a bundle border: 1 * 1 * 2 bundles. Index 2 below is thus the
	// first one past the end.
	ASSERT_EQ(map->get_bundles()->size(), 2);
	for (int idx : { -1, 2, 1000 }) {
		cap.clear();
		map->generate_bundle(idx);
		map->request_bundle_refresh(idx);
		EXPECT_EQ(cap.messages(), (Messages{ "Index p_idx out of size (bundles.size()).", "Index p_idx out of size (bundles.size())." })) << idx;
		EXPECT_EQ(cap.reports()[0].file, "game3/map.cpp");
	}
	EXPECT_FALSE(map->get_bundles()->get(0).needs_refresh);
	EXPECT_FALSE(map->get_bundles()->get(1).needs_refresh);
}

TEST_F(MapBundlesTest, GenerationThroughVariantsMatchesTheBundle) {
	IRef<Map> map(memnew(Map(2, 2, 10, 10, 10)));
	fill(map, { { "01.", "2.0" }, { "0.." } });
	map->generate_bundles();
	Variant none;
	// The first call only counts, which gives the size of the arrays that the second call fills.
	int n = map->generate_bundle_internal(0, 0, 0, none, none, none);
	IRef<Mesh> mesh = map->get_bundles()->get(0).mesh;
	ASSERT_FALSE(mesh.is_null());
	ASSERT_EQ(n, mesh->get_surface(0)->get_array_len());
	Variant v(Variant::REAL_ARRAY, n * 3), uv(Variant::REAL_ARRAY, n * 2), nr(Variant::REAL_ARRAY, n * 3);
	EXPECT_EQ(map->generate_bundle_internal(0, 0, 0, v, uv, nr), n);
	std::vector<double> expect = array_of(mesh, Surface::ARRAY_VERTEX);
	for (int i = 0; i < n * 3; i++) {
		// The comparison is exact, so both ways must yield the same vertices in the same order.
		ASSERT_EQ(v.array_get_real(i), expect[i]) << i;
	}
}

} // namespace
