#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "collision/ellipsoid_volume.h"
#include "collision/pill_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

namespace {

struct PairCounter : SignalTarget {
	std::vector<NarrowPair *> created;
	void on_created(NarrowPair *p_pair) { created.push_back(p_pair); }
};

class BroadPhaseTest : public PhysicsTest {
protected:
	BroadPhaseBasic broad;
	PairCounter counter;

	BroadPhaseTest() {
		broad.narrow_pair_created_signal.connect(&counter, &PairCounter::on_created);
	}

	static void move(ProbeBody &p_body, const Vector3 &p_origin) {
		p_body.transform.set_translation(p_origin);
		p_body.transform_changed.call();
	}

	std::set<std::pair<PhysicsBody *, PhysicsBody *> > listed_pairs() {
		std::set<std::pair<PhysicsBody *, PhysicsBody *> > out;
		for (List<NarrowPair *>::Iterator *I = broad.get_narrow_pair_list()->begin(); I; I = I->next()) {
			out.insert({ I->get()->get_A(), I->get()->get_B() });
		}
		return out;
	}
};

TEST_F(BroadPhaseTest, CreateNeedsAnInstalledDriver) {
	BroadPhase::create_func = nullptr;
	{
		ErrorCapture cap;
		EXPECT_EQ(nullptr, BroadPhase::create());
		EXPECT_EQ("Condition ' !create_func ' failed. returned: __null", cap.last());
		EXPECT_EQ("physics/broad_phase.cpp", cap.reports()[0].file);
	}
	BroadPhaseBasic::set_as_default();
	BroadPhase *made = BroadPhase::create();
	ASSERT_NE(nullptr, dynamic_cast<BroadPhaseBasic *>(made));
	EXPECT_EQ(8, made->get_volume_separator_manager()->get_volume_separator_count());
	memdelete(made);
}

// The first registered separator that takes a pair wins.
TEST_F(BroadPhaseTest, SeparatorOrder) {
	DVector<Face3> faces;
	faces.push_back(Face3(Vector3(-5, 0, -5), Vector3(5, 0, -5), Vector3(-5, 0, 5)));
	IRef<Volume> mesh(memnew(TriangleMeshVolume(faces)));
	IRef<Volume> pill(memnew(PillVolume(1, 0.5f)));
	IRef<Volume> ellipsoid(memnew(EllipsoidVolume(Vector3(1, 2, 3))));
	IRef<Volume> s = sphere(1), b = box(Vector3(1, 1, 1)), p = plane(Vector3(0, 1, 0), 0);
	struct Case {
		IRef<Volume> a, b;
		const char *separator;
	} cases[] = {
		{ s, s, "SphereSeparator" },
		{ s, b, "SphereConvexSeparator" },
		{ b, s, "SphereConvexSeparator" },
		{ b, b, "ConvexSeparator" },
		{ pill, pill, "PillPillSeparator" },
		{ pill, b, "PillConvexSeparator" },
		{ ellipsoid, ellipsoid, "GJK_Separator" },
		{ s, mesh, "ConcaveSeparator" },
		{ p, mesh, "PlaneSeparator" },
		{ p, s, "PlaneSeparator" },
	};
	for (const Case &c : cases) {
		VolumeSeparator *sep = broad.get_volume_separator_manager()->find_separator(*c.a.ptr(), *c.b.ptr());
		ASSERT_NE(nullptr, sep);
		EXPECT_EQ(String(c.separator), sep->get_name());
	}
}

TEST_F(BroadPhaseTest, EmptyBroadPhase) {
	broad.pre_process(0.1f);
	broad.process(0.1f);
	Vector3 point, normal(9, 9, 9);
	EXPECT_EQ(nullptr, broad.intersect_segment(Vector3(0, 0, 0), Vector3(1, 2, 3), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	EXPECT_EQ(Vector3(1, 2, 3), point);
	EXPECT_EQ(Vector3(9, 9, 9), normal);
	EXPECT_EQ(0, broad.get_pair_count());
}

TEST_F(BroadPhaseTest, OnlyMovableBodiesStartPairs) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
	a.inv_mass = b.inv_mass = 0;
	broad.register_body(&a);
	broad.register_body(&b);
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());

	// A movable one pairs with the immovable one, once; later passes reuse
	// the pair without announcing it again.
	b.inv_mass = 1;
	broad.process(0.1f);
	ASSERT_EQ(1, broad.get_pair_count());
	ASSERT_EQ(1u, counter.created.size());
	NarrowPair *pair = broad.get_pair(&a, &b);
	ASSERT_NE(nullptr, pair);
	EXPECT_EQ(counter.created[0], pair);
	for (int i = 0; i < 3; i++) {
		broad.process(0.1f);
	}
	EXPECT_EQ(1u, counter.created.size());
	EXPECT_EQ(pair, broad.get_pair(&a, &b));
	EXPECT_EQ(1, broad.get_narrow_pair_list()->size());
}

TEST_F(BroadPhaseTest, PureCollisionBodiesNeverStartPairsAndNeedNoSeparator) {
	ProbeBody level, body(sphere(1));
	level.pure = true;
	level.inv_mass = 1; // even movable, a pure-collision body starts nothing
	// A pure-collision body has no volume; its box is what the level covers.
	struct Level : ProbeBody {
		Rect3 get_aabb() const override { return Rect3(Vector3(-10, -10, -10), Vector3(20, 20, 20)); }
	} level_with_box;
	level_with_box.pure = true;
	broad.register_body(&level_with_box);
	broad.register_body(&level);
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());
	broad.register_body(&body);
	broad.process(0.1f);
	ASSERT_EQ(1, broad.get_pair_count());
	EXPECT_NE(nullptr, broad.get_pair(&level_with_box, &body));
	broad.remove_body(&body);
	broad.remove_body(&level);
	broad.remove_body(&level_with_box);
}

TEST_F(BroadPhaseTest, CullsAreCappedAt128) {
	std::vector<std::unique_ptr<ProbeBody> > statics;
	for (int i = 0; i < 200; i++) {
		statics.emplace_back(new ProbeBody(sphere(1), Vector3(0.001f * i, 0, 0)));
		statics.back()->inv_mass = 0;
		broad.register_body(statics.back().get());
	}
	ProbeBody mover(sphere(1));
	broad.register_body(&mover);
	broad.process(0.1f);
	EXPECT_EQ(128, broad.get_pair_count());
	// The unconfirmed ones still meet: nothing is dropped.
	broad.process(0.1f);
	EXPECT_EQ(128, broad.get_pair_count());
	for (auto &s : statics) {
		broad.remove_body(s.get());
	}
	broad.remove_body(&mover);
}

TEST_F(BroadPhaseTest, PairIsDroppedOnlyOnceTheBoxesPart) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1.5f, 0, 0));
	broad.register_body(&a);
	broad.register_body(&b);
	broad.process(0.1f);
	ASSERT_EQ(1, broad.get_pair_count());
	// Touching boxes still meet.
	move(b, Vector3(2, 0, 0));
	broad.process(0.1f);
	EXPECT_EQ(1, broad.get_pair_count());
	move(b, Vector3(2.01f, 0, 0));
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());
	EXPECT_EQ(0, broad.get_narrow_pair_list()->size());
	// Back together: a new pair, announced again.
	move(b, Vector3(1, 0, 0));
	broad.process(0.1f);
	EXPECT_EQ(1, broad.get_pair_count());
	EXPECT_EQ(2u, counter.created.size());
	broad.remove_body(&a);
	broad.remove_body(&b);
}

// Passes in which every pair stays confirmed skip the look for pairs to
// drop; a pair that parts after such passes, after a body left, or after the
// table was cleared and filled again is still dropped.
TEST_F(BroadPhaseTest, PairPartingAfterSettledPassesIsDropped) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1.5f, 0, 0)), c(sphere(1), Vector3(-1.5f, 0, 0)), d(sphere(1), Vector3(0, 1.5f, 0));
	for (ProbeBody *p : { &a, &b, &c, &d }) {
		broad.register_body(p);
	}
	// One pass, then the pairs listed.
	auto pairs_after_pass = [this]() {
		broad.process(0.1f);
		EXPECT_EQ(broad.get_pair_count(), broad.get_narrow_pair_list()->size());
		return broad.get_pair_count();
	};
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(5, pairs_after_pass()) << i; // a-b, a-c, a-d, b-d, c-d
	}
	move(b, Vector3(2.5f, 0, 0)); // off a and d
	EXPECT_EQ(3, pairs_after_pass());

	// A body leaves between settled passes; then another pair parts.
	pairs_after_pass();
	broad.remove_body(&c);
	EXPECT_EQ(1, pairs_after_pass());
	pairs_after_pass();
	move(d, Vector3(0, 2.5f, 0));
	EXPECT_EQ(0, pairs_after_pass());

	// Cleared and made again, settled, then parted.
	move(d, Vector3(0, 1.5f, 0));
	ASSERT_EQ(1, pairs_after_pass());
	broad.clear_narrow_pair_list();
	pairs_after_pass();
	ASSERT_EQ(1, pairs_after_pass());
	move(d, Vector3(0, 2.5f, 0));
	EXPECT_EQ(0, pairs_after_pass());
	for (ProbeBody *p : { &a, &b, &d }) {
		broad.remove_body(p);
	}
}

TEST_F(BroadPhaseTest, RemovingABodyDestroysItsPairsAndClearsItsSignal) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0)), c(sphere(1), Vector3(-1, 0, 0));
	broad.register_body(&a);
	broad.register_body(&b);
	broad.register_body(&c);
	broad.process(0.1f);
	ASSERT_EQ(3, broad.get_pair_count());

	int script_calls = 0;
	struct Script : SignalTarget {
		int *n;
		void changed() { (*n)++; }
	} script;
	script.n = &script_calls;
	a.transform_changed.connect(&script, &Script::changed);

	broad.remove_body(&a);
	EXPECT_EQ(1, broad.get_pair_count());
	EXPECT_EQ(nullptr, broad.get_pair(&a, &b));
	EXPECT_NE(nullptr, broad.get_pair(&b, &c));
	EXPECT_EQ(1, broad.get_narrow_pair_list()->size());
	EXPECT_EQ(2, broad.get_body_count());
	a.transform_changed.call();
	EXPECT_EQ(0, script_calls) << "connections made by others go too";

	// No other body finds it any more.
	Vector3 point, normal;
	EXPECT_EQ(nullptr, broad.intersect_segment(Vector3(0, 0, -5), Vector3(0, 0, 0), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	broad.remove_body(&b);
	broad.remove_body(&c);
}

TEST_F(BroadPhaseTest, RemovalWhileThePairListIsLockedDefersDestruction) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
	broad.register_body(&a);
	broad.register_body(&b);
	broad.process(0.1f);
	NarrowPair *pair = broad.get_pair(&a, &b);
	broad.lock_pair_list();
	broad.remove_body(&a);
	EXPECT_EQ(0, broad.get_pair_count());
	ASSERT_EQ(1, broad.get_narrow_pair_list()->size());
	EXPECT_EQ(pair, broad.get_narrow_pair_list()->front()->get());
	EXPECT_TRUE(pair->is_detached());
	pair->process(0.1f);
	pair->solve();
	broad.unlock_pair_list();
	EXPECT_EQ(0, broad.get_narrow_pair_list()->size());
	broad.remove_body(&b);
}

// A receiver of the pair announcements may remove bodies or give a body
// another volume while the pass is still meeting bodies: bodies it removed
// meet nothing more in that pass, no pair is left with them, the volumes
// the pass already took stay alive until it ends, and the next pass finds
// the pairs of what is left.
TEST_F(BroadPhaseTest, ReceiverChangingBodiesDuringThePass) {
	// Six spheres in a row, each overlapping its neighbours; the sweep
	// meets them from left to right.
	std::vector<std::unique_ptr<ProbeBody> > row;
	for (int i = 0; i < 6; i++) {
		row.emplace_back(new ProbeBody(sphere(1), Vector3(i * 1.5f, 0, 0)));
		broad.register_body(row.back().get());
	}
	// An unbounded body under them all, met after the sweep.
	ProbeBody ground(plane(Vector3(0, 1, 0), -0.5f));
	ground.inv_mass = 0;
	broad.register_body(&ground);

	struct Receiver : SignalTarget {
		BroadPhaseBasic *broad = nullptr;
		std::vector<std::unique_ptr<ProbeBody> > *row = nullptr;
		ProbeBody *ground = nullptr;
		int calls = 0;
		void on_created(NarrowPair *) {
			if (++calls != 1) {
				return;
			}
			// The first pair (row 0 with row 1): drop row 1 itself, a body
			// further along (row 4, then destroyed outright) and the ground,
			// and hand row 2 a new volume (its old one goes with the last
			// reference).
			broad->remove_body((*row)[1].get());
			broad->remove_body((*row)[4].get());
			broad->remove_body(ground);
			(*row)[2]->volume = sphere(1);
			(*row)[4].reset();
			// Nor can it start a pass of its own.
			ErrorCapture cap;
			broad->process(0.1f);
			refused = cap.last();
		}
		std::string refused;
	} receiver;
	receiver.broad = &broad;
	receiver.row = &row;
	receiver.ground = &ground;
	broad.narrow_pair_created_signal.connect(&receiver, &Receiver::on_created);

	broad.process(0.1f);
	EXPECT_EQ("Condition ' meeting ' failed.", receiver.refused);
	EXPECT_EQ(4, broad.get_body_count());
	for (const auto &pair : listed_pairs()) {
		for (PhysicsBody *b : { pair.first, pair.second }) {
			EXPECT_NE(b, row[1].get());
			EXPECT_NE(b, &ground);
		}
	}
	EXPECT_EQ(broad.get_pair_count(), broad.get_narrow_pair_list()->size());

	// The next pass: 0 meets nothing (1 went), 2-3 meet, 5 is alone (4 went).
	broad.process(0.1f);
	std::set<std::pair<PhysicsBody *, PhysicsBody *> > expected;
	expected.insert({ row[2].get(), row[3].get() });
	std::set<std::pair<PhysicsBody *, PhysicsBody *> > found;
	for (const auto &pair : listed_pairs()) {
		found.insert(pair.first < pair.second ? pair : std::make_pair(pair.second, pair.first));
	}
	std::set<std::pair<PhysicsBody *, PhysicsBody *> > want;
	for (const auto &pair : expected) {
		want.insert(pair.first < pair.second ? pair : std::make_pair(pair.second, pair.first));
	}
	EXPECT_EQ(want, found);
	for (int i : { 0, 2, 3, 5 }) {
		broad.remove_body(row[i].get());
	}
	EXPECT_EQ(0, broad.get_body_count());
	EXPECT_EQ(0, broad.get_pair_count());
}

// Pair sets against a brute-force box overlap test, with bodies moving at
// random between passes.
TEST_F(BroadPhaseTest, PairsMatchBruteForceOnRandomMovingBoxes) {
	std::mt19937 rng(1234);
	std::uniform_real_distribution<float> pos(-6, 6), ext(0.2f, 1.5f), step(-1, 1);
	const int N = 60;
	std::vector<std::unique_ptr<ProbeBody> > bodies;
	for (int i = 0; i < N; i++) {
		bodies.emplace_back(new ProbeBody(box(Vector3(ext(rng), ext(rng), ext(rng))), Vector3(pos(rng), pos(rng), pos(rng))));
		// A third immovable: they pair only with movable ones.
		bodies.back()->inv_mass = (i % 3 == 0) ? 0.0f : 1.0f;
		broad.register_body(bodies.back().get());
	}
	for (int pass = 0; pass < 25; pass++) {
		broad.process(0.1f);
		std::set<std::pair<PhysicsBody *, PhysicsBody *> > expected;
		for (int i = 0; i < N; i++) {
			for (int j = i + 1; j < N; j++) {
				ProbeBody *p = bodies[i].get(), *q = bodies[j].get();
				if (p->inv_mass == 0 && q->inv_mass == 0) {
					continue;
				}
				if (p->get_aabb().intersects(q->get_aabb())) {
					expected.insert((uintptr_t)p < (uintptr_t)q ? std::make_pair((PhysicsBody *)p, (PhysicsBody *)q) : std::make_pair((PhysicsBody *)q, (PhysicsBody *)p));
				}
			}
		}
		ASSERT_EQ(expected, listed_pairs()) << "pass " << pass;
		ASSERT_EQ((int)expected.size(), broad.get_pair_count());
		for (auto &b : bodies) {
			Vector3 o = b->transform.get_translation();
			move(*b, o + Vector3(step(rng), step(rng), step(rng)));
		}
	}
	for (auto &b : bodies) {
		broad.remove_body(b.get());
	}
}

// The block sweep and the one-row one kept for targets without SSE2 make
// the same pairs, announced in the same order, pass after pass: ties on the
// sweep axis, windows longer than a block, fills past MAX_CULL, a box that
// is not a number and a body kept out of the tree included.
TEST_F(BroadPhaseTest, OneRowSweepMakesTheSamePairsAsTheBlockSweep) {
	struct Run : SignalTarget {
		// The bodies outlive the broad phase, even when a check fails.
		std::vector<std::unique_ptr<ProbeBody> > bodies;
		BroadPhaseBasic broad;
		std::vector<std::pair<int, int> > announced;
		int index(PhysicsBody *p_body) const {
			for (size_t i = 0; i < bodies.size(); i++) {
				if (bodies[i].get() == p_body) {
					return (int)i;
				}
			}
			return -1;
		}
		void on_created(NarrowPair *p_pair) { announced.push_back({ index(p_pair->get_A()), index(p_pair->get_B()) }); }
		std::vector<std::pair<int, int> > listed() {
			std::vector<std::pair<int, int> > out;
			for (List<NarrowPair *>::Iterator *I = broad.get_narrow_pair_list()->begin(); I; I = I->next()) {
				out.push_back({ index(I->get()->get_A()), index(I->get()->get_B()) });
			}
			return out;
		}
	};
	Run runs[2];
	runs[1].broad.set_one_row_sweep(true);
	for (Run &r : runs) {
		r.broad.narrow_pair_created_signal.connect(&r, &Run::on_created);
		std::mt19937 rng(99);
		std::uniform_real_distribution<float> unit(-1, 1);
		r.bodies.emplace_back(new ProbeBody(plane(Vector3(0, 1, 0), -3)));
		r.bodies.back()->inv_mass = 0;
		// A pile on a quarter grid, many at the same place: far more than
		// MAX_CULL overlap each other.
		for (int i = 0; i < 150; i++) {
			Vector3 at(std::round(unit(rng) * 2) / 4, std::round(unit(rng) * 2) / 4, std::round(unit(rng) * 2) / 4);
			r.bodies.emplace_back(new ProbeBody(i % 5 ? sphere(0.5f) : box(Vector3(4, 0.3f, 0.3f)), at));
			r.bodies.back()->inv_mass = i % 7 ? 1.0f : 0.0f;
			r.bodies.back()->pure = i % 11 == 0;
		}
		// Scattered bodies, and one where no number is.
		for (int i = 0; i < 40; i++) {
			r.bodies.emplace_back(new ProbeBody(sphere(0.5f + (unit(rng) + 1)), Vector3(unit(rng), unit(rng), unit(rng)) * 12));
		}
		r.bodies.emplace_back(new ProbeBody(sphere(1), Vector3(NAN, 0, 0)));
		for (auto &b : r.bodies) {
			r.broad.register_body(b.get());
		}
	}
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> step(-0.5f, 0.5f);
	for (int pass = 0; pass < 12; pass++) {
		for (Run &r : runs) {
			r.broad.process(0.1f);
		}
		ASSERT_EQ(runs[0].announced, runs[1].announced) << "pass " << pass;
		ASSERT_EQ(runs[0].listed(), runs[1].listed()) << "pass " << pass;
		EXPECT_GT(runs[0].broad.get_pair_count(), 2 * (int)BroadPhaseBasic::MAX_CULL) << "pass " << pass;
		for (size_t i = 1; i + 1 < runs[0].bodies.size(); i++) {
			// Steps on the quarter grid: the pile keeps its ties.
			const Vector3 by(std::round(step(rng) * 4) / 4, std::round(step(rng) * 4) / 4, std::round(step(rng) * 4) / 4);
			for (Run &r : runs) {
				move(*r.bodies[i], r.bodies[i]->transform.get_translation() + by);
			}
		}
	}
	for (Run &r : runs) {
		for (auto &b : r.bodies) {
			r.broad.remove_body(b.get());
		}
	}
}

TEST_F(BroadPhaseTest, ClearedPairsAreRecreatedAndAnnouncedAgain) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
	broad.register_body(&a);
	broad.register_body(&b);
	broad.process(0.1f);
	broad.clear_narrow_pair_list();
	EXPECT_EQ(0, broad.get_pair_count());
	EXPECT_EQ(0, broad.get_narrow_pair_list()->size());
	broad.process(0.1f);
	EXPECT_EQ(1, broad.get_pair_count());
	EXPECT_EQ(2u, counter.created.size());
	broad.remove_body(&a);
	broad.remove_body(&b);
}

// ---------------------------------------------------------- anti-tunnelling

class PreProcessTest : public BroadPhaseTest {
protected:
	StaticBody wall{ box(Vector3(0.05f, 5, 5)) };
	RigidBody ball{ sphere(0.5f), 1 };

	PreProcessTest() {
		wall.teleport(at(Vector3(10, 0, 0)));
		broad.register_body(&wall);
		broad.register_body(&ball);
	}
	~PreProcessTest() {
		broad.remove_body(&wall);
		broad.remove_body(&ball);
	}
};

TEST_F(PreProcessTest, FastBodyEndsJustBeyondTheSurface) {
	ball.set_linear_velocity(Vector3(100, 0, 0));
	broad.pre_process(0.1f);
	// Leading point 0.5 + dt·v' = wall face 9.95 plus 0.001.
	Vector3 v = ball.get_linear_velocity();
	EXPECT_NEAR(9.95f + 0.001f, 0.5f + v.x * 0.1f, 1e-4);
	EXPECT_NEAR(0.0f, v.y, 1e-6);
}

TEST_F(PreProcessTest, CastThresholdAndSkips) {
	struct Case {
		const char *name;
		float start_x;
		Vector3 velocity;
		float dt;
		bool corrected;
	} cases[] = {
		// Extent 1, wall within reach: 0.3 of it per step is not cast, a
		// third or more is.
		{ "0.3 extent", 9.2f, Vector3(3, 0, 0), 0.1f, false },
		{ "0.34 extent", 9.2f, Vector3(3.4f, 0, 0), 0.1f, true },
		{ "too slow", 9.4f, Vector3(0.000001f, 0, 0), 0.1f, false },
		{ "misses", 0, Vector3(0, 100, 0), 0.1f, false },
		{ "zero step", 0, Vector3(100, 0, 0), 0.0f, false },
		{ "negative step", 0, Vector3(100, 0, 0), -0.1f, false },
	};
	for (const Case &c : cases) {
		ball.set_transform(at(Vector3(c.start_x, 0, 0)));
		ball.transform_changed.call();
		ball.set_linear_velocity(c.velocity);
		broad.pre_process(c.dt);
		Vector3 v = ball.get_linear_velocity();
		EXPECT_EQ(c.corrected, !(v == c.velocity)) << c.name;
		EXPECT_FALSE(std::isnan(v.x)) << c.name;
		if (c.corrected) {
			EXPECT_NEAR(9.951f, c.start_x + 0.5f + v.x * c.dt, 1e-4) << c.name;
		}
	}
}

// A body in the way whose surface, where the cast meets it, faces the given
// way.
struct Obstacle : ProbeBody {
	Vector3 normal;
	Rect3 get_aabb() const override { return Rect3(Vector3(4, -1, -1), Vector3(2, 2, 2)); }
	bool intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override {
		if (p_from.x > 5 || p_to.x < 5) {
			return false;
		}
		r_point = Vector3(5, p_from.y, p_from.z);
		r_normal = normal;
		return true;
	}
};

TEST_F(PreProcessTest, SurfaceNotFacingTheMotionIsIgnored) {
	struct Case {
		Vector3 normal;
		bool corrected;
	} cases[] = { { Vector3(-1, 0, 0), true }, { Vector3(1, 0, 0), false }, { Vector3(0, 1, 0), false } };
	for (const Case &c : cases) {
		Obstacle o;
		o.inv_mass = 0;
		o.normal = c.normal;
		broad.register_body(&o);
		ball.set_transform(Matrix4());
		ball.transform_changed.call();
		ball.set_linear_velocity(Vector3(100, 0, 0));
		broad.pre_process(0.1f);
		EXPECT_EQ(c.corrected, !(ball.get_linear_velocity() == Vector3(100, 0, 0))) << c.normal.x;
		broad.remove_body(&o);
	}
}

TEST_F(PreProcessTest, ImmovableAndPureCollisionBodiesAreNotCast) {
	ball.set_mass(-1);
	ball.set_linear_velocity(Vector3(100, 0, 0));
	broad.pre_process(0.1f);
	EXPECT_EQ(Vector3(100, 0, 0), ball.get_linear_velocity());
}

TEST_F(PreProcessTest, HittingItselfIsReported) {
	// A body whose own segment test answers everything, with a box that
	// reaches along its motion.
	struct Greedy : ProbeBody {
		Rect3 get_aabb() const override { return Rect3(Vector3(-1, -1, -1), Vector3(30, 2, 2)); }
		bool intersect_segment(const Vector3 &p_from, const Vector3 &, Vector3 &r_point, Vector3 &r_normal) const override {
			r_point = p_from + Vector3(0.5f, 0, 0);
			r_normal = Vector3(-1, 0, 0);
			return true;
		}
	} greedy;
	greedy.volume = sphere(0.5f);
	greedy.linear_velocity = Vector3(100, 0, 0);
	broad.remove_body(&ball);
	broad.register_body(&greedy);
	ErrorCapture cap;
	broad.pre_process(0.1f);
	ASSERT_EQ(1u, cap.count());
	EXPECT_EQ("Condition ' res == io ' failed. Continuing..:", cap.last());
	EXPECT_EQ("physics/broad_phase_basic.cpp", cap.reports()[0].file);
	EXPECT_TRUE(greedy.impulses.empty());
	broad.remove_body(&greedy);
	broad.register_body(&ball);
}

// ---------------------------------------------------------------- queries

TEST_F(BroadPhaseTest, SegmentQuery) {
	IRef<IAPI> owner_ref(memnew(RecordingOwner));
	ProbeBody near_body(sphere(1), Vector3(0, 0, 3)), far_body(sphere(1), Vector3(0, 0, 6)), twin(sphere(1), Vector3(0, 0, 3));
	near_body.owner = owner_ref;
	broad.register_body(&near_body);
	broad.register_body(&far_body);
	broad.register_body(&twin);
	Vector3 point, normal;

	// The nearest; of two at the same distance the first culled.
	PhysicsBody *hit = broad.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 10), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>());
	EXPECT_EQ(&near_body, hit);
	EXPECT_TRUE(near3(Vector3(0, 0, 2), point));
	EXPECT_TRUE(near3(Vector3(0, 0, -1), normal));

	// Excluding an owner skips its bodies; bodies without owner stay.
	hit = broad.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 10), point, normal, PhysicsBody::FLAGS_ALL, owner_ref);
	EXPECT_EQ(&twin, hit);

	// Flags and collidability select.
	twin.set_collidable(false);
	hit = broad.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 10), point, normal, PhysicsBody::FLAGS_ALL, owner_ref);
	EXPECT_EQ(&far_body, hit);
	hit = broad.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 10), point, normal, PhysicsBody::FLAG_STATIC, IRef<IAPI>());
	EXPECT_EQ(nullptr, hit);
	EXPECT_EQ(Vector3(0, 0, 10), point);

	// A hit exactly at p_to is not nearer than p_to.
	hit = broad.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 2), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>());
	EXPECT_EQ(nullptr, hit);
	EXPECT_EQ(Vector3(0, 0, 2), point);

	broad.remove_body(&near_body);
	broad.remove_body(&far_body);
	broad.remove_body(&twin);
}

// A plane's box reaches 1e10 every way: such a body stays out of the tree,
// yet the bodies that start pairs meet it and segments find it, and a body
// that grows that large or shrinks back is found either way.
TEST_F(BroadPhaseTest, UnboundedBodiesAreMetAndFound) {
	ProbeBody floor(plane(Vector3(0, 1, 0), 0)), ball(sphere(1), Vector3(0, 0.5f, 0)), high(sphere(1), Vector3(1000, 500, 0));
	floor.inv_mass = 0;
	broad.register_body(&floor);
	broad.register_body(&ball);
	broad.register_body(&high);
	broad.process(0.1f);
	EXPECT_NE(nullptr, broad.get_pair(&floor, &ball));
	EXPECT_NE(nullptr, broad.get_pair(&floor, &high));
	EXPECT_EQ(nullptr, broad.get_pair(&ball, &high));

	// A slab wider than the tree takes, then one it holds: segments find
	// both, and only a ball over the slab keeps its pair.
	const float widths[] = { 6e5f, 100 };
	for (float width : widths) {
		SCOPED_TRACE(width);
		floor.volume = box(Vector3(width, 0.5f, width));
		move(floor, Vector3(0, -0.5f, 0));
		broad.process(0.1f);
		EXPECT_NE(nullptr, broad.get_pair(&floor, &ball));
		EXPECT_EQ(nullptr, broad.get_pair(&floor, &high));
		Vector3 point, normal;
		EXPECT_EQ(&floor, broad.intersect_segment(Vector3(50, 5, 0), Vector3(50, -5, 0), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
		EXPECT_TRUE(near3(Vector3(50, 0, 0), point));
	}

	// A plane again.
	floor.volume = plane(Vector3(0, 1, 0), 0);
	move(floor, Vector3());
	broad.process(0.1f);
	EXPECT_NE(nullptr, broad.get_pair(&floor, &high));

	broad.remove_body(&floor);
	broad.remove_body(&ball);
	broad.remove_body(&high);
	EXPECT_EQ(0, broad.get_body_count());
	EXPECT_EQ(0, broad.get_pair_count());
}

// A body that moves a little stays where it is filed; one that moves
// further is refiled. Either way pairs follow the exact boxes.
TEST_F(BroadPhaseTest, SmallMovesKeepPairsExact) {
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(2.05f, 0, 0));
	broad.register_body(&a);
	broad.register_body(&b);
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());
	move(b, Vector3(1.98f, 0, 0)); // within its margin: the boxes now meet
	broad.process(0.1f);
	EXPECT_NE(nullptr, broad.get_pair(&a, &b));
	move(b, Vector3(30, 0, 0));
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());
	Vector3 point, normal;
	EXPECT_EQ(&b, broad.intersect_segment(Vector3(30, 5, 0), Vector3(30, -5, 0), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	move(b, Vector3(1.5f, 0, 0));
	broad.process(0.1f);
	EXPECT_NE(nullptr, broad.get_pair(&a, &b));
	broad.remove_body(&a);
	broad.remove_body(&b);
}

TEST_F(BroadPhaseTest, VolumeQueryWithContacts) {
	IRef<Volume> query = sphere(1);
	ProbeBody self(query), a(sphere(1), Vector3(1.5f, 0, 0)), b(sphere(1), Vector3(-1.5f, 0, 0)), far_body(sphere(1), Vector3(10, 0, 0));
	VolumeContact lc;
	lc.point_A = Vector3(0, -1, 0); // the level's own point first
	lc.point_B = Vector3(0, -0.8f, 0);
	struct Level : ProbeBody {
		Rect3 get_aabb() const override { return Rect3(Vector3(-5, -5, -5), Vector3(10, 10, 10)); }
	};
	broad.register_body(&self);
	broad.register_body(&a);
	broad.register_body(&b);
	broad.register_body(&far_body);

	BroadPhase::ContactData contacts[8];
	int count = -1;
	broad.intersect_volume_and_fetch_contacts(query, Matrix4(), Vector3(), contacts, &count, 8, PhysicsBody::FLAGS_ALL);
	ASSERT_EQ(2, count) << "the query volume's own body is skipped";
	EXPECT_EQ(&a, contacts[0].against);
	EXPECT_EQ(&b, contacts[1].against);
	// The query's point minus the body's.
	EXPECT_TRUE(near3(Vector3(0.5f, 0, 0), contacts[0].dir));
	EXPECT_TRUE(near3(Vector3(-0.5f, 0, 0), contacts[1].dir));

	// A full array keeps the first contacts in body-list order.
	count = -1;
	broad.intersect_volume_and_fetch_contacts(query, Matrix4(), Vector3(), contacts, &count, 1, PhysicsBody::FLAGS_ALL);
	ASSERT_EQ(1, count);
	EXPECT_EQ(&a, contacts[0].against);

	// Flags select.
	count = -1;
	broad.intersect_volume_and_fetch_contacts(query, Matrix4(), Vector3(), contacts, &count, 8, PhysicsBody::FLAG_STATIC);
	EXPECT_EQ(0, count);

	// A pure-collision body collides the query volume itself; its point
	// comes first, so dir is point_B - point_A.
	Level lvl;
	lvl.pure = true;
	lvl.pure_contacts = { lc };
	broad.register_body(&lvl);
	count = -1;
	broad.intersect_volume_and_fetch_contacts(query, Matrix4(), Vector3(), contacts, &count, 8, PhysicsBody::FLAGS_ALL);
	ASSERT_EQ(3, count);
	EXPECT_EQ(&lvl, contacts[2].against);
	EXPECT_TRUE(near3(Vector3(0, 0.2f, 0), contacts[2].dir));

	// A null volume is refused by the reference.
	{
		ErrorCapture cap;
		count = -1;
		broad.intersect_volume_and_fetch_contacts(IRef<Volume>(), Matrix4(), Vector3(), contacts, &count, 8, PhysicsBody::FLAGS_ALL);
		EXPECT_EQ(0, count);
		EXPECT_EQ("Condition ' !shared ' failed. returned: __null", cap.last());
	}

	for (ProbeBody *p : { &self, &a, &b, &far_body, (ProbeBody *)&lvl }) {
		broad.remove_body(p);
	}
}

TEST_F(BroadPhaseTest, FetchListsAtMost1023Bodies) {
	IRef<Volume> query = sphere(100);
	IRef<Volume> small = sphere(0.1f);
	std::vector<std::unique_ptr<ProbeBody> > bodies;
	struct Case {
		int bodies;
		int returned;
	} cases[] = { { 0, 1 }, { 3, 4 }, { 1023, 1024 }, { 1030, 1024 } };
	for (const Case &c : cases) {
		while ((int)bodies.size() < c.bodies) {
			bodies.emplace_back(new ProbeBody(small, Vector3(0.01f * bodies.size(), 0, 0)));
			broad.register_body(bodies.back().get());
		}
		EXPECT_EQ(c.returned, broad.intersect_volumes_fetch(query, Matrix4(), PhysicsBody::FLAGS_ALL)) << c.bodies;
		int read = 0;
		while (PhysicsBody *b = broad.intersect_volumes_next()) {
			EXPECT_EQ(bodies[read].get(), b);
			read++;
		}
		EXPECT_EQ(c.returned - 1, read);
	}
	// Past the end of the buffer the reader stays at its last slot.
	for (int i = 0; i < 1100; i++) {
		broad.intersect_volumes_next();
	}
	EXPECT_EQ(nullptr, broad.intersect_volumes_next());
	for (auto &b : bodies) {
		broad.remove_body(b.get());
	}
}

TEST_F(BroadPhaseTest, BodyWithAnEmptyBoxIsFoundOnlyByListWalks) {
	IRef<Volume> dot = sphere(0);
	ProbeBody flat(dot), mover(sphere(1));
	flat.inv_mass = 0; // it starts no pairs itself
	broad.register_body(&flat);
	broad.register_body(&mover);
	broad.process(0.1f);
	EXPECT_EQ(0, broad.get_pair_count());
	EXPECT_EQ(3, broad.intersect_volumes_fetch(sphere(1), Matrix4(), PhysicsBody::FLAGS_ALL));
	EXPECT_EQ(&flat, broad.intersect_volumes_next());
	EXPECT_EQ(&mover, broad.intersect_volumes_next());
	EXPECT_EQ(nullptr, broad.intersect_volumes_next());
	broad.remove_body(&flat);
	broad.remove_body(&mover);
}

} // namespace
