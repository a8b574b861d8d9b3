/*
 * Checks how a MapCollision body tests volumes and line segments against a grid of themed blocks.
 * The fixture makes the catalogue that supplies the block volumes, and puts the global broad phase
 * factory back afterwards. Some tests swap in a broad phase whose separator only records, so the
 * placements handed over can be compared by cell and order; others use the real separators and
 * look at contacts. Segment tests compare hits with worked points and with a brute-force search,
 * and the last test walks a character over a level. collide_volume needs the body registered in a
 * world, while intersect_segment on the body does not.
 */
#include "game3_test_support.h"
#include "level_fixture.h"

#include <cmath>
#include <random>
#include <tuple>

#include "collision/sphere_volume.h"
#include "physics/character_body.h"
#include "collision/volume_separator.h"
#include "game3/map_collision.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/test_time.h"
#include "types/performance_metrics.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_fixture;

namespace {

// Takes every pair and records it.
class RecordingSeparator : public VolumeSeparator {
public:
	// The volumes are plain pointers that the record does not own, while the transforms are
	// copies, so a placement can still be read after the call that produced it.
	struct Pair {
		const Volume *a;
		Matrix4 a_transform;
		const Volume *b;
		Matrix4 b_transform;
	};
	// Mutable because separate() is const in the interface yet has to append here.
	mutable std::vector<Pair> pairs;

	String get_name() const override { return "RecordingSeparator"; }
	bool handles(const Volume &, const Volume &) const override { return true; }
	// The handler is left alone, so a test using this separator sees no contacts and judges the
	// calls by the pairs alone.
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *) const override {
		pairs.push_back({ &p_A, p_A_transform, &p_B, p_B_transform });
	}
};

// The factory is a plain function without arguments, so the fixture's separator reaches the
// RecordingBroadPhase constructor through this pointer. SetUp sets it before a test body can make
// a broad phase.
RecordingSeparator *recording_separator = nullptr;

// The basic broad phase with a separator manager that only records.
class RecordingBroadPhase : public BroadPhaseBasic {
	VolumeSeparatorManager manager;

public:
	// Overriding this getter is what diverts the level: collide_volume then works with a manager
	// that holds the recorder and none of the real separators.
	VolumeSeparatorManager *get_volume_separator_manager() override { return &manager; }
	RecordingBroadPhase() { manager.register_volume_separator(recording_separator); }
	static BroadPhase *create() { return memnew(RecordingBroadPhase); }
};

class CountingHandler : public VolumeContactHandler {
public:
	std::vector<VolumeContact> contacts;
	// Contacts reported as not valid are dropped, so a non-empty list means a real touch.
	void add_contact(const VolumeContact &p_contact, bool p_valid) override {
		if (p_valid) {
			contacts.push_back(p_contact);
		}
	}
};

class MapCollisionTest : public Game3Test {
protected:
	std::unique_ptr<Catalogue> catalogue;
	// The factory is global to the test program; it is kept here so that a test which replaces it
	// does not affect the tests that follow.
	BroadPhase *(*saved_broad_phase)() = nullptr;
	TestTime time;
	// A member, so each test starts with an empty list: googletest builds a new fixture object for
	// every test.
	RecordingSeparator separator;

	void SetUp() override {
		Game3Test::SetUp();
		catalogue.reset(new Catalogue);
		// Saved before set_as_default() replaces it; the other way round, TearDown would put back
		// the replacement.
		saved_broad_phase = BroadPhase::create_func;
		BroadPhaseBasic::set_as_default();
		recording_separator = &separator;
		time.ticks = 1000;
	}
	void TearDown() override {
		BroadPhase::create_func = saved_broad_phase;
		catalogue.reset();
		Game3Test::TearDown();
	}

	// The (column, floor, row) of each recorded placement.
	std::vector<std::tuple<int, int, int> > visited(float p_cs, float p_fh) const {
		// Turns placements back into cells. A placement sits at the centre of its cell in x and z,
		// so plain floor is enough there, but at the very bottom of its floor in y, where rounding
		// could tip it down; adding 0.5 rounds to the nearest floor. With sizes 2 and 2, (5, 2, 7)
		// gives 2.5, 1.5 and 3.5, which is column 2, floor 1, row 3.
		std::vector<std::tuple<int, int, int> > out;
		for (const auto &p : separator.pairs) {
			Vector3 t = p.a_transform.get_translation();
			out.emplace_back((int)std::floor(t.x / p_cs), (int)std::floor(t.y / p_fh + 0.5f), (int)std::floor(t.z / p_cs));
		}
		return out;
	}
};

TEST_F(MapCollisionTest, BodyAnswers) {
	IRef<Map> map(memnew(Map(2, 2, 3, 3, 3)));
	MapCollision body(map, catalogue->data.get());
	EXPECT_EQ(body.get_friction(), 1.0f);
	EXPECT_EQ(body.get_bounce(), 0.0f);
	EXPECT_EQ(body.get_mass(), 0.0f);
	EXPECT_EQ(body.get_inv_mass(), 0.0f);
	Matrix4 inertia = body.get_inv_inertia_tensor();
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 4; r++) {
			// Column 3, row 3 is 1 as in an identity matrix, the rest of the diagonal is a tiny
			// value rather than zero, and everything off the diagonal is exactly 0.
			float expect = c != r ? 0.0f : (c == 3 ? 1.0f : 0.0000001f);
			EXPECT_EQ(inertia.get(c, r), expect) << c << " " << r;
		}
	}
	EXPECT_EQ(body.get_flags(), (Uint32)PhysicsBody::FLAG_STATIC);
	EXPECT_TRUE(body.is_pure_collision());
	EXPECT_FALSE(body.can_freeze());
	EXPECT_TRUE(body.can_process());
	// There is no single volume to hand out: the shape is the grid, and collide_volume picks the
	// block volumes cell by cell.
	EXPECT_TRUE(body.get_volume().is_null());
	EXPECT_TRUE(body.get_transform().is_identity());
	// The setters are accepted but have no effect, so the level stays at rest whatever is asked of
	// it.
	body.set_linear_velocity(Vector3(1, 2, 3));
	body.set_angular_velocity(Vector3(1, 2, 3));
	EXPECT_EQ(body.get_linear_velocity(), Vector3());
	EXPECT_EQ(body.get_angular_velocity(), Vector3());

	// The in/out reals are the caller's.
	Physics world;
	world.register_body(&body);
	put(map, 0, 1, 1, BOX);
	IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
	Matrix4 at;
	at.load_translate(3, 2.3f, 3);
	CountingHandler handler;
	float friction = 0.7f, bounce = 0.3f;
	body.collide_volume(*sphere.ptr(), at, &handler, friction, bounce);
	EXPECT_EQ(friction, 0.7f);
	EXPECT_EQ(bounce, 0.3f);
	// The real separators: the first point lies on the level's block top.
	ASSERT_FALSE(handler.contacts.empty());
	// The sphere's centre is at 2.3 with radius 0.5, so its lowest point is 1.8, which is 0.2
	// below the block top at 2. The level's volume is passed first, so point_A is on the block and
	// point_B on the sphere.
	EXPECT_NEAR(handler.contacts[0].point_A.y, 2.0f, 1e-3);
	EXPECT_NEAR(handler.contacts[0].point_B.y, 1.8f, 1e-3);
	world.remove_body(&body);
}

TEST_F(MapCollisionTest, AabbOfTheGrid) {
	IRef<Map> map(memnew(Map(2, 2, 100, 100, 100)));
	MapCollision body(map, catalogue->data.get());
	Rect3 box = body.get_aabb();
	EXPECT_EQ(box.pos, Vector3(0, 0, 0));
	// 100 cells of size 2 along each axis, counted from the corner at the origin; the map is
	// empty, so the box follows the grid and not the blocks in it.
	EXPECT_EQ(box.size, Vector3(200, 200, 200));
	Matrix4 t;
	t.load_translate(5, -1, 2);
	// The half turn is about the grid's corner, not its middle. x then runs from 5 - 200 = -195 to
	// 5 and z from 2 - 200 = -198 to 2, while y keeps its start at -1. The angle is a rounded
	// float, hence the tolerances.
	t.rotate_y((float)M_PI);
	body.set_transform(t);
	box = body.get_aabb();
	EXPECT_NEAR(box.pos.x, -195, 1e-3);
	EXPECT_NEAR(box.pos.y, -1, 1e-3);
	EXPECT_NEAR(box.pos.z, -198, 1e-3);
	EXPECT_NEAR(box.size.x, 200, 1e-3);
}

TEST_F(MapCollisionTest, SweepVisitsOneCellBeyondTheBoxInOrder) {
	// Set before the Physics world is made, so that the world gets the recording broad phase.
	BroadPhase::create_func = &RecordingBroadPhase::create;
	IRef<Map> map(memnew(Map(2, 2, 4, 8, 8)));
	for (int f = 0; f < 4; f++) {
		for (int c = 0; c < 8; c++) {
			for (int r = 0; r < 8; r++) {
				put(map, f, c, r, BOX);
			}
		}
	}
	Physics world;
	MapCollision body(map, catalogue->data.get());
	world.register_body(&body);
	IRef<Volume> sphere(memnew(SphereVolume(0.2f)));
	Matrix4 at;
	at.load_translate(7, 1, 7);
	CountingHandler handler;
	float fr = 0, bo = 0;
	body.collide_volume(*sphere.ptr(), at, &handler, fr, bo);

	std::vector<std::tuple<int, int, int> > expect;
	// The sphere's box spans 6.8 to 7.2 in x and z, which is cell 3, and one cell beyond gives 2
	// to 4. In y it spans 0.8 to 1.2, floor 0, and one beyond gives -1 to 1, clipped to 0 and 1.
	// That makes 3 * 2 * 3 = 18 calls, with the row changing fastest and the column slowest.
	for (int c = 2; c <= 4; c++) {
		for (int f = 0; f <= 1; f++) {
			for (int r = 2; r <= 4; r++) {
				expect.emplace_back(c, f, r);
			}
		}
	}
	EXPECT_EQ(visited(2, 2), expect);
	const Volume *box_volume = catalogue->data->get_floor(BOX).volume.ptr();
	for (const auto &p : separator.pairs) {
		// The catalogue's own volume is passed for each cell, not a copy, and the moving volume
		// arrives with its transform unchanged.
		EXPECT_EQ(p.a, box_volume);
		EXPECT_EQ(p.b, sphere.ptr());
		EXPECT_EQ(p.b_transform, at);
	}

	// Outside the grid, and far or non-finite boxes: no call, at once.
	const Vector3 places[] = { Vector3(-5, 1, 3), Vector3(3, 1, 30), Vector3(3, 20, 3), Vector3(1e30f, 1, 1), Vector3(NAN, 1, 1), Vector3(-INFINITY, 0, 0) };
	// The near misses stay outside even with the extra cell: x = -5 falls in column -3, so the
	// sweep ends at -2. The value 1e30 divided by the cell size does not fit an int, and NAN
	// compares false with everything, so these cases exercise the range handling itself.
	for (const Vector3 &p : places) {
		separator.pairs.clear();
		Matrix4 m;
		m.load_translate(p);
		body.collide_volume(*sphere.ptr(), m, &handler, fr, bo);
		EXPECT_TRUE(separator.pairs.empty()) << p.x << " " << p.y << " " << p.z;
	}
	// A box covering everything visits every cell once.
	separator.pairs.clear();
	IRef<Volume> huge(memnew(SphereVolume(1e30f)));
	body.collide_volume(*huge.ptr(), Matrix4(), &handler, fr, bo);
	EXPECT_EQ(separator.pairs.size(), 4u * 8 * 8);
	// Locals are destroyed in reverse order, so body would go before world. Removing it first
	// means the world never holds a body that is gone.
	world.remove_body(&body);
}

TEST_F(MapCollisionTest, TurnedBlocksAndEmptyOrVolumelessCellsAndTheBoundaries) {
	BroadPhase::create_func = &RecordingBroadPhase::create;
	// Cell size 3 and floor height 2.5 tell the axes apart.
	IRef<Map> map(memnew(Map(2.5f, 3, 10, 5, 40)));
	put(map, 2, 1, 30, BOX, 1);
	put(map, 2, 2, 30, BOX, 3);
	Physics world;
	MapCollision body(map, catalogue->data.get());
	world.register_body(&body);
	IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
	Matrix4 at;
	// With radius 0.5 the box touches columns 1 and 2 (5.5 / 3 and 6.5 / 3), floor 2 (5 to 6 at
	// height 2.5) and row 30 (91 to 92). The extra cells around them are empty, so just the two
	// blocks put above give a pair.
	at.load_translate(6, 5.5f, 91.5f);
	CountingHandler handler;
	float fr = 0, bo = 0;
	body.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	ASSERT_EQ(separator.pairs.size(), 2u);
	Matrix4 expect;
	// The placement's origin is the centre of the cell in x and z but the bottom of the floor in
	// y: (4.5, 5, 91.5). The turn is applied about that point, so it does not move the block out
	// of its cell.
	expect.load_translate(1 * 3 + 1.5f, 2 * 2.5f, 30 * 3 + 1.5f);
	expect.rotate_y((float)(M_PI / 2));
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(separator.pairs[0].a_transform.elements[i], expect.elements[i], 1e-5) << i;
	}
	// A point at the volume's +X end lands on the cell's -Z side.
	Vector3 p(1, 0, 0);
	separator.pairs[0].a_transform.transform(p);
	EXPECT_NEAR(p.x, 4.5f, 1e-5);
	EXPECT_NEAR(p.z, 90.5f, 1e-5);
	// Three quarter turns send the same end the other way: from the centre (7.5, 91.5) to z =
	// 92.5. A turn in the wrong direction would swap the two results.
	Vector3 q(1, 0, 0);
	separator.pairs[1].a_transform.transform(q);
	EXPECT_NEAR(q.x, 7.5f, 1e-5);
	EXPECT_NEAR(q.z, 92.5f, 1e-5);

	// Rows beyond 39 and floors beyond 9 test nothing.
	separator.pairs.clear();
	Matrix4 beyond;
	// 130 / 3 is row 43, and the sweep starts one before it at 42, still past row 39. Below, a
	// height of 40 is floor 16, far past floor 9, while x and z stay over the blocks.
	beyond.load_translate(6, 5.5f, 130);
	body.collide_volume(*sphere.ptr(), beyond, &handler, fr, bo);
	beyond.load_translate(6, 40, 91.5f);
	body.collide_volume(*sphere.ptr(), beyond, &handler, fr, bo);
	EXPECT_TRUE(separator.pairs.empty());
	world.remove_body(&body);
}

TEST_F(MapCollisionTest, MissingPiecesAndBalancedTimingAreas) {
	IRef<Map> map(memnew(Map(2, 2, 3, 3, 3)));
	put(map, 0, 1, 1, BOX);
	IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
	Matrix4 at;
	at.load_translate(3, 2.3f, 3);
	CountingHandler handler;
	float fr = 0, bo = 0;
	ErrorCapture cap;
	MapCollision lonely(map, catalogue->data.get());
	// The body is in no world yet, so there is no separator manager to be had. Each call reports
	// that once and returns, without a contact.
	lonely.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	lonely.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !vs ' failed.", "Condition ' !vs ' failed." }));
	EXPECT_EQ(cap.reports()[0].file, "game3/map_collision.cpp");
	cap.clear();
	// This body is in no world either, yet the map is what gets reported, so the map is checked
	// before the separator manager.
	MapCollision no_map(IRef<Map>(), catalogue->data.get());
	no_map.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	no_map.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !map ' failed.", "Condition ' !map ' failed." }));
	EXPECT_TRUE(handler.contacts.empty());

	cap.clear();
	Physics world;
	world.register_body(&lonely);
	// The body whose calls returned early now runs through to the end, and must do so twice
	// without any error report.
	lonely.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	lonely.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(handler.contacts.empty());
	List<String> areas;
	PerformanceMetrics::get_area_list(PerformanceMetrics::SECTION_PHYSICS, areas);
	std::vector<std::string> names;
	for (int i = 0; i < areas.size(); i++) {
		names.push_back(str(areas[i]));
	}
	for (const char *name : { "MapCollision collide_volume", "MapCollision collide_volume get_cell", "MapCollision collide_volume separate" }) {
		EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
	}
	world.remove_body(&lonely);
}

TEST_F(MapCollisionTest, LevelWithoutCatalogueTakesTheOneMadeSince) {
	BroadPhase::create_func = &RecordingBroadPhase::create;
	IRef<Map> map(memnew(Map(2, 2, 3, 3, 3)));
	put(map, 0, 1, 1, BOX);
	Physics world;
	// Given no catalogue, the body finds the fixture's one when it needs it. It does not hold on
	// to it: once the catalogue is reset below, the same sweep and the same segment find nothing.
	MapCollision body(map, nullptr);
	world.register_body(&body);
	IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
	Matrix4 at;
	at.load_translate(3, 2.3f, 3);
	CountingHandler handler;
	float fr = 0, bo = 0;
	body.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	EXPECT_EQ(separator.pairs.size(), 1u);
	Vector3 point, normal;
	EXPECT_TRUE(body.intersect_segment(Vector3(3, 5, 3), Vector3(3, -1, 3), point, normal));
	// Without any catalogue cells are skipped.
	catalogue.reset();
	separator.pairs.clear();
	body.collide_volume(*sphere.ptr(), at, &handler, fr, bo);
	EXPECT_TRUE(separator.pairs.empty());
	EXPECT_FALSE(body.intersect_segment(Vector3(3, 5, 3), Vector3(3, -1, 3), point, normal));
	world.remove_body(&body);
}

TEST_F(MapCollisionTest, GridWalk) {
	IRef<Map> map(memnew(Map(2, 2, 3, 6, 6)));
	// Each inner list is a floor from the bottom up, each string a row and each character a
	// column, with the digit naming the theme. So floor 0 has boxes at column 0, row 0 and at
	// column 3, row 2, and floor 1 has the half block at column 5, row 5.
	fill(map, { { "0.....", "......", "...0..", "......", "......", "......" }, { "......", "......", "......", "......", "......", ".....1" } });
	MapCollision body(map, catalogue->data.get());
	struct Case {
		const char *what;
		Vector3 from, to;
		bool hit;
		Vector3 point;
	};
	// The box at column 3, row 2 fills x 6 to 8, y 0 to 2 and z 4 to 6, which gives most of the
	// expected points. A start at x = -0.5 is cell -0.25, which cutting to an int would wrongly
	// make column 0, so it is tried apart from -2.5.
	const std::vector<Case> cases = {
		{ "straight down onto a box", Vector3(7, 5, 5), Vector3(7, -1, 5), true, Vector3(7, 2, 5) },
		{ "across the floor into a box's side", Vector3(1, 1, 5), Vector3(11, 1, 5), true, Vector3(6, 1, 5) },
		{ "diagonally down onto the half block", Vector3(9, 5.9f, 9), Vector3(11, 2.5f, 11.5f), true, Vector3() },
		// A segment from outside is walked from where it enters the grid.
		{ "start above the top floor", Vector3(7, 6.5f, 5), Vector3(7, -1, 5), true, Vector3(7, 2, 5) },
		{ "start past the last column", Vector3(12.5f, 1, 5), Vector3(0, 1, 5), true, Vector3(8, 1, 5) },
		{ "start past the last row", Vector3(7, 1, 13), Vector3(7, 1, 0), true, Vector3(7, 1, 6) },
		{ "start below zero", Vector3(-2.5f, 1, 1), Vector3(5, 1, 1), true, Vector3(0, 1, 1) },
		{ "start just below zero", Vector3(-0.5f, 1, 1), Vector3(5, 1, 1), true, Vector3(0, 1, 1) },
		{ "beside the grid, never entering", Vector3(-1, 1, -1), Vector3(-1, 1, 20), false, Vector3() },
		{ "entering and leaving past every block", Vector3(20, 5, 9), Vector3(-8, 5, 9), false, Vector3() },
		{ "ending before the grid", Vector3(7, 30, 5), Vector3(7, 6.1f, 5), false, Vector3() },
		{ "inside one empty cell", Vector3(4.2f, 0.5f, 8.2f), Vector3(5.5f, 1.5f, 9.5f), false, Vector3() },
		{ "past every block", Vector3(0.5f, 5, 11), Vector3(11, 5, 11), false, Vector3() },
		{ "far end", Vector3(7, 5, 5), Vector3(7, -1e4f, 5), true, Vector3(7, 2, 5) },
		{ "very far end, walked within bounds", Vector3(1, 5, 1), Vector3(1e30f, 5, 1e30f), false, Vector3() },
		{ "non-finite end", Vector3(7, 5, 5), Vector3(NAN, NAN, NAN), false, Vector3() },
		{ "non-finite start", Vector3(NAN, 5, 5), Vector3(7, -1, 5), false, Vector3() },
	};
	for (const Case &c : cases) {
		// A value that no case expects, so that a miss which writes to its outputs shows up.
		Vector3 point(-7, -7, -7), normal(-7, -7, -7);
		bool hit = body.intersect_segment(c.from, c.to, point, normal);
		EXPECT_EQ(hit, c.hit) << c.what;
		if (!c.hit) {
			EXPECT_EQ(point, Vector3(-7, -7, -7)) << c.what;
			continue;
		}
		// A zero point means the position is not compared here; the diagonal case is checked
		// against the half block's own volume after the loop.
		if (!(c.point == Vector3())) {
			EXPECT_NEAR((point - c.point).length(), 0, 1e-3) << c.what;
		}
	}
	// A hit gives the theme volume's own answer for its placement.
	Matrix4 placement;
	placement.load_translate(11, 2, 11);
	Vector3 vp, vn, bp, bn;
	ASSERT_TRUE(catalogue->data->get_floor(HALF).volume->intersect_segment(placement, Vector3(9, 5.9f, 9), Vector3(11, 2.5f, 11.5f), vp, vn));
	ASSERT_TRUE(body.intersect_segment(Vector3(9, 5.9f, 9), Vector3(11, 2.5f, 11.5f), bp, bn));
	// Compared exactly, not within a tolerance: the level has to hand on the volume's result
	// unchanged.
	EXPECT_EQ(bp, vp);
	EXPECT_EQ(bn, vn);
}

// One floor with a full-height block in its middle: a segment from outside
// the grid on any side meets the block's face on that side.
TEST_F(MapCollisionTest, SegmentsFromOutsideEachSideOfTheGrid) {
	// With a single floor, the block's top and bottom lie in the grid's own faces at y = 2 and y =
	// 0. A segment from above or below therefore meets the block at the very point where it enters
	// the grid, while from the sides it crosses an empty cell first.
	IRef<Map> map(memnew(Map(2, 2, 1, 3, 3)));
	put(map, 0, 1, 1, BOX);
	MapCollision body(map, catalogue->data.get());
	struct Case {
		const char *what;
		Vector3 from, to;
		Vector3 point, normal;
	};
	const Case cases[] = {
		{ "from 10 above, down", Vector3(3, 12, 3), Vector3(3, -5, 3), Vector3(3, 2, 3), Vector3(0, 1, 0) },
		{ "from below, up", Vector3(3.5f, -10, 2.5f), Vector3(3.5f, 10, 2.5f), Vector3(3.5f, 0, 2.5f), Vector3(0, -1, 0) },
		{ "from -x", Vector3(-10, 1, 3), Vector3(10, 1, 3), Vector3(2, 1, 3), Vector3(-1, 0, 0) },
		{ "from +x", Vector3(16, 1.5f, 3), Vector3(-4, 1.5f, 3), Vector3(4, 1.5f, 3), Vector3(1, 0, 0) },
		{ "from -z", Vector3(3, 1, -7), Vector3(3, 1, 9), Vector3(3, 1, 2), Vector3(0, 0, -1) },
		{ "from +z", Vector3(2.5f, 0.5f, 30), Vector3(2.5f, 0.5f, 0), Vector3(2.5f, 0.5f, 4), Vector3(0, 0, 1) },
		{ "slanting down from above a corner", Vector3(-4, 8.5f, -4), Vector3(3, 1.5f, 3), Vector3(2.5f, 2, 2.5f), Vector3(0, 1, 0) },
	};
	for (const Case &c : cases) {
		Vector3 point, normal;
		ASSERT_TRUE(body.intersect_segment(c.from, c.to, point, normal)) << c.what;
		EXPECT_NEAR((point - c.point).length(), 0, 1e-3) << c.what;
		EXPECT_NEAR((normal - c.normal).length(), 0, 1e-4) << c.what;
	}
	// Segments that pass the block or the whole grid leave the outputs as
	// they were.
	const Vector3 misses[][2] = {
		{ Vector3(1, 12, 1), Vector3(1, -5, 1) },
		{ Vector3(-10, 1, 1), Vector3(10, 1, 1) },
		{ Vector3(-1, 3, -1), Vector3(7, 3, 7) },
		{ Vector3(-5, -5, -5), Vector3(-1, -1, -1) },
		{ Vector3(3, 12, 3), Vector3(3, 2.5f, 3) },
	};
	// Some of these pass through empty cells, one crosses above the grid at y = 3, one ends before
	// reaching it, and the last points straight at the block but stops 0.5 above it, so a hit past
	// the segment's end must not count.
	for (const auto &m : misses) {
		Vector3 point(-7, -7, -7), normal(-7, -7, -7);
		EXPECT_FALSE(body.intersect_segment(m[0], m[1], point, normal)) << m[0].x << " " << m[0].y << " " << m[0].z;
		EXPECT_EQ(point, Vector3(-7, -7, -7));
		EXPECT_EQ(normal, Vector3(-7, -7, -7));
	}
}

// Random segments, starting inside and outside the grid, find the nearest
// hit among all occupied cells' placed volumes, tried one by one.
TEST_F(MapCollisionTest, RandomSegmentsFindTheNearestBlock) {
	struct Level {
		float fh, cs;
		int floors, columns, rows;
	};
	const Level levels[] = { { 2, 2, 3, 6, 5 }, { 2.5f, 3, 4, 5, 7 } };
	// A fixed seed makes the engine's numbers repeatable, but the standard leaves the
	// distributions' results to the library, so the totals at the end are checked as ranges.
	std::mt19937 rng(4711);
	for (const Level &lv : levels) {
		IRef<Map> map(memnew(Map(lv.fh, lv.cs, lv.floors, lv.columns, lv.rows)));
		struct Placed {
			const Volume *volume;
			Matrix4 placement;
		};
		std::vector<Placed> placed;
		std::uniform_int_distribution<int> pick(0, 9), turn(0, 3);
		for (int f = 0; f < lv.floors; f++) {
			for (int c = 0; c < lv.columns; c++) {
				for (int r = 0; r < lv.rows; r++) {
					// One draw decides both whether a cell is filled and with what: 0 to 2 are
					// themes and 3 to 9 leave it empty, so about 27 of the first level's 90 cells
					// are filled.
					int theme = pick(rng);
					if (theme > 2) {
						continue; // mostly empty
					}
					int k = turn(rng);
					put(map, f, c, r, theme, k);
					Matrix4 m;
					// The expected placement is worked out here on its own, not taken from the
					// level, so an error in the level's cell arithmetic cannot cancel itself out.
					m.load_translate(((float)c + 0.5f) * lv.cs, (float)f * lv.fh, ((float)r + 0.5f) * lv.cs);
					m.rotate_y((float)k * (float)(M_PI / 2));
					placed.push_back({ catalogue->data->get_floor(theme).volume.ptr(), m });
				}
			}
		}
		MapCollision body(map, catalogue->data.get());
		Vector3 size((float)lv.columns * lv.cs, (float)lv.floors * lv.fh, (float)lv.rows * lv.cs);
		std::uniform_real_distribution<float> u(0, 1);
		auto inside = [&]() { return Vector3(u(rng) * size.x, u(rng) * size.y, u(rng) * size.z); };
		// Each coordinate runs from -0.3 to 1.3 times the size, so for the first level, 12 wide, x
		// lies between -3.6 and 15.6.
		auto around = [&]() { return Vector3((u(rng) * 1.6f - 0.3f) * size.x, (u(rng) * 1.6f - 0.3f) * size.y, (u(rng) * 1.6f - 0.3f) * size.z); };
		int hits = 0, outside_starts = 0;
		for (int i = 0; i < 3000; i++) {
			Vector3 from = (i % 2) ? inside() : around();
			Vector3 to = around();
			if (from.x < 0 || from.y < 0 || from.z < 0 || from.x > size.x || from.y > size.y || from.z > size.z) {
				outside_starts++;
			}
			bool expect = false;
			float nearest = 0;
			Vector3 expect_point;
			for (const Placed &p : placed) {
				Vector3 point, normal;
				if (p.volume->intersect_segment(p.placement, from, to, point, normal)) {
					float d = (point - from).length();
					// Volumes are tried in the order they were placed, not along the segment, so
					// the smallest distance from the start decides, not the first hit.
					if (!expect || d < nearest) {
						expect = true;
						nearest = d;
						expect_point = point;
					}
				}
			}
			Vector3 point, normal;
			bool got = body.intersect_segment(from, to, point, normal);
			ASSERT_EQ(got, expect) << i << ": " << from.x << " " << from.y << " " << from.z << " -> " << to.x << " " << to.y << " " << to.z;
			if (got) {
				hits++;
				EXPECT_NEAR((point - from).length(), nearest, 1e-3) << i;
				EXPECT_NEAR((point - expect_point).length(), 0, 1e-3) << i;
			}
		}
		// The draw covers both kinds of start and both answers.
		EXPECT_GT(hits, 500);
		EXPECT_LT(hits, 2500);
		// Half of the 3000 starts come from around(). A coordinate is inside with chance 1 / 1.6,
		// all three with about 0.24, so some 1130 starts should be outside.
		EXPECT_GT(outside_starts, 1000);
	}
}

// A character walks 5 s over a generated level: it keeps to the block tops,
// a wall stops it, and a one-cell hole drops it onto the floor below.
TEST_F(MapCollisionTest, CharacterWalksAcrossTheLevel) {
	IRef<Map> map(memnew(Map(2, 2, 4, 12, 5)));
	for (int c = 0; c < 12; c++) {
		for (int r = 0; r < 5; r++) {
			put(map, 0, c, r, BOX);
			// The upper floor covers columns 0 to 9 with its top at y = 4, except for the hole at
			// column 5, row 2, which is x 10 to 12 and z 4 to 6.
			if (c < 10 && !(c == 5 && r == 2)) {
				put(map, 1, c, r, BOX);
			}
		}
	}
	// The wall: one block on floor 2 in row 1, with its near face at x = 16. A sphere of radius
	// 0.5 walking along z = 3 stops with its centre near 15.5.
	put(map, 2, 8, 1, BOX);
	Physics world;
	MapCollision level(map, catalogue->data.get());
	world.register_body(&level);

	struct Walk {
		const char *what;
		float z;
		float min_x, max_x, min_y, max_y;
		float lowest;
	};
	const Walk walks[] = {
		{ "along a row into a wall", 3, 15.2f, 15.6f, 4.4f, 4.6f, 4.3f },
		{ "along a row into a hole", 5, 10.3f, 11.7f, 2.4f, 2.6f, 2.3f },
	};
	for (const Walk &w : walks) {
		CharacterBody walker(IRef<Volume>(memnew(SphereVolume(0.5f))), 1);
		walker.set_can_freeze(false);
		walker.set_walk_max_velocity(3);
		walker.set_target_dir(Vector3(1, 0, 0));
		walker.set_facing_vector(Vector3(1, 0, 0));
		Matrix4 start;
		// Just above rest: on a top at 4 the centre settles at 4.5. At speed 3 for 300 steps of
		// 1/60 s it could cover 15 units, from x = 3 to 18, so both the wall and the hole are
		// within reach.
		start.load_translate(3, 4.55f, w.z);
		walker.set_transform(start);
		world.register_body(&walker);
		float lowest = 100;
		for (int step = 0; step < 300; step++) {
			world.process(1.0f / 60.0f);
			Vector3 p = walker.get_transform().get_translation();
			// Until it reaches the hole it stays on the upper blocks.
			if (p.x < 9.5f) {
				lowest = std::min(lowest, p.y);
			}
		}
		Vector3 p = walker.get_transform().get_translation();
		EXPECT_GE(p.x, w.min_x) << w.what;
		EXPECT_LE(p.x, w.max_x) << w.what;
		EXPECT_GE(p.y, w.min_y) << w.what;
		EXPECT_LE(p.y, w.max_y) << w.what;
		EXPECT_NEAR(p.z, w.z, 0.05f) << w.what;
		// Resting height is 4.5, so this allows a dip of 0.2 but catches a walker that sinks in at
		// the seams between blocks.
		EXPECT_GE(lowest, 4.3f) << w.what;
		// The walker lives for one pass of the loop, so it is taken out before it is destroyed,
		// and the next walk has the level to itself.
		world.remove_body(&walker);
	}

	// A segment cast down the hole meets the lower floor's top.
	Vector3 point, normal;
	// x = 11, z = 5 is the middle of the hole, so the segment passes the upper floor untouched and
	// ends on the lower block's top at y = 2.
	PhysicsBody *hit = world.intersect_segment(Vector3(11, 6, 5), Vector3(11, -1, 5), point, normal, PhysicsBody::FLAG_STATIC, IRef<IAPI>());
	EXPECT_EQ(hit, &level);
	EXPECT_NEAR(point.y, 2, 1e-4);
	EXPECT_NEAR(normal.y, 1, 1e-4);
	world.remove_body(&level);
}

} // namespace
