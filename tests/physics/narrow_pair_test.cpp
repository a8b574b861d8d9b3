#include <cmath>
#include <new>

#include "physics_test_util.h"

namespace {

// Records what the pair's collision callback is called with.
struct CallbackRecorder : SignalTarget {
	struct Call {
		PhysicsBody *a, *b;
		Vector3 n;
	};
	std::vector<Call> calls;
	void collided(PhysicsBody *p_a, PhysicsBody *p_b, const Vector3 &p_n) { calls.push_back({ p_a, p_b, p_n }); }
};

class NarrowPairTest : public PhysicsTest {
protected:
	// The world names "up" for the solver; it needs no bodies.
	Physics world;
	VolumeSeparatorManager empty_manager;
	// bodies[0] is made first, so it is always the pair's A.
	ProbeBody bodies[2];
	ProbeBody &low = bodies[0];
	ProbeBody &high = bodies[1];

	// A pure-collision ground as A, reporting one contact of the given
	// depth straight up into B, which rests on it.
	std::unique_ptr<NarrowPair> ground_pair(float p_depth, const Vector3 &p_at = Vector3()) {
		low.pure = true;
		low.inv_mass = 0;
		high.volume = sphere(1);
		high.transform = at(p_at + Vector3(0, 1, 0));
		VolumeContact c;
		c.point_A = p_at + Vector3(0, p_depth, 0); // A's surface, inside B
		c.point_B = p_at; // B's surface, inside A
		low.pure_contacts = { c };
		std::unique_ptr<NarrowPair> pair(new NarrowPair(&high, &low, &empty_manager));
		EXPECT_EQ(&low, pair->get_A());
		return pair;
	}
};

TEST_F(NarrowPairTest, FirstMadeIsAWhateverTheOrder) {
	low.volume = sphere(1);
	high.volume = sphere(1);
	high.transform = at(Vector3(1.5f, 0, 0));
	BroadPhaseBasic broad;
	for (int order = 0; order < 2; order++) {
		NarrowPair pair(order ? &high : &low, order ? &low : &high, broad.get_volume_separator_manager());
		EXPECT_EQ(&low, pair.get_A());
		EXPECT_EQ(&high, pair.get_B());
		pair.process(0.1f);
		ASSERT_EQ(1, pair.get_contact_count());
		// The separator saw A first, so point_A lies on A: A's surface point
		// inside B is at x = 1, B's inside A at x = 0.5.
		EXPECT_TRUE(near3(Vector3(1, 0, 0), pair.get_contact(0)->point_A));
		EXPECT_TRUE(near3(Vector3(0.5f, 0, 0), pair.get_contact(0)->point_B));
		EXPECT_TRUE(near3(Vector3(1, 0, 0), pair.get_contact(0)->normal));
	}
}

// The order the bodies were made in decides, not where they lie: a body
// made second at the lower address is still B.
TEST_F(NarrowPairTest, FirstMadeIsAWhereverItLies) {
	alignas(ProbeBody) unsigned char storage[2 * sizeof(ProbeBody)];
	ProbeBody *lower_address = reinterpret_cast<ProbeBody *>(storage);
	ProbeBody *higher_address = lower_address + 1;
	ProbeBody *first = new (higher_address) ProbeBody(sphere(1));
	ProbeBody *second = new (lower_address) ProbeBody(sphere(1), Vector3(1.5f, 0, 0));
	EXPECT_LT(first->get_serial(), second->get_serial());
	BroadPhaseBasic broad;
	for (int order = 0; order < 2; order++) {
		NarrowPair pair(order ? second : first, order ? first : second, broad.get_volume_separator_manager());
		EXPECT_EQ(first, pair.get_A());
		EXPECT_EQ(second, pair.get_B());
	}
	second->~ProbeBody();
	first->~ProbeBody();
}

TEST_F(NarrowPairTest, ConstructionReports) {
	{
		low.pure = high.pure = true;
		ErrorCapture cap;
		NarrowPair pair(&low, &high, &empty_manager);
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ("BUG: Narrow Pair of Pure Collisions!", cap.last());
		EXPECT_EQ("physics/narrow_pair.cpp", cap.reports()[0].file);
		pair.process(0.1f);
		EXPECT_EQ(0, pair.get_contact_count());
	}
	{
		low.pure = high.pure = false;
		low.volume = sphere(1);
		high.volume = sphere(1);
		ErrorCapture cap;
		NarrowPair pair(&low, &high, &empty_manager);
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ("BUG: No Separator for NarrowPair ", cap.last());
		pair.process(0.1f);
		EXPECT_EQ(0, pair.get_contact_count());
		EXPECT_EQ(1u, cap.count());
	}
}

TEST_F(NarrowPairTest, FrozenPartnerOfAPureCollisionBodyGivesNothing) {
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	high.update_freeze(1.0f);
	ASSERT_TRUE(high.is_freezen());
	pair->process(0.1f);
	EXPECT_EQ(0, pair->get_contact_count());
	EXPECT_TRUE(high.contacts.empty());

	high.unfreeze(true);
	pair->process(0.1f);
	EXPECT_EQ(1, pair->get_contact_count());
}

TEST_F(NarrowPairTest, FrictionOfThePair) {
	// Pure collision: whatever the body returns through r_friction.
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	low.pure_friction = 0.25f;
	pair->process(0.1f);
	EXPECT_EQ(0.25f, pair->get_friction());

	// Separator: the product of both frictions.
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
	a.friction = 0.5f;
	b.friction = 0.3f;
	BroadPhaseBasic broad;
	NarrowPair spheres(&a, &b, broad.get_volume_separator_manager());
	spheres.process(0.1f);
	EXPECT_FLOAT_EQ(0.15f, spheres.get_friction());
}

TEST_F(NarrowPairTest, SwappedPureCollisionBPutsItsPointInPointB) {
	high.pure = true;
	high.inv_mass = 0;
	low.volume = sphere(1);
	VolumeContact c;
	c.point_A = Vector3(0, 0.1f, 0); // on the pure body, delivered first
	c.point_B = Vector3(0, 0, 0);
	high.pure_contacts = { c };
	NarrowPair pair(&low, &high, &empty_manager);
	ASSERT_EQ(&high, pair.get_B());
	pair.process(0.1f);
	ASSERT_EQ(1, pair.get_contact_count());
	EXPECT_EQ(Vector3(0, 0, 0), pair.get_contact(0)->point_A);
	EXPECT_EQ(Vector3(0, 0.1f, 0), pair.get_contact(0)->point_B);
	EXPECT_TRUE(near3(Vector3(0, -1, 0), pair.get_contact(0)->normal));
}

TEST_F(NarrowPairTest, ProcessPreparesContactsAndTellsBothBodies) {
	low.volume = sphere(1);
	high.volume = sphere(1);
	low.inv_mass = 0.5f;
	high.inv_mass = 0.25f;
	low.inv_inertia.load_scale(0.3f, 0.4f, 0.5f);
	Matrix4 r;
	r.load_rotate(Vector3(1, 1, 0).get_normalized(), 0.5f);
	high.inv_inertia = r;
	high.inv_inertia.clear_translation();
	low.transform = at(Vector3(0.1f, 0.2f, 0.3f));
	high.transform = at(Vector3(1.2f, 0.7f, -0.1f));
	BroadPhaseBasic broad;
	NarrowPair pair(&low, &high, broad.get_volume_separator_manager());
	CallbackRecorder rec;
	pair.collision_callback = Method3<PhysicsBody *, PhysicsBody *, const Vector3 &>(&rec, &CallbackRecorder::collided);
	pair.process(0.1f);
	ASSERT_EQ(1, pair.get_contact_count());
	const NarrowPair::ContactData *c = pair.get_contact(0);

	Vector3 n = (c->point_A - c->point_B).get_normalized();
	Vector3 rA = c->point_A - low.transform.get_translation();
	Vector3 rB = c->point_B - high.transform.get_translation();
	auto term = [](const Matrix4 &p_i, const Vector3 &p_r, const Vector3 &p_n) {
		Vector3 t = Vector3::cross(p_r, p_n);
		p_i.transform(t);
		return p_n.dot(Vector3::cross(t, p_r));
	};
	float expected = 1.0f / (0.5f + 0.25f + term(low.inv_inertia, rA, n) + term(high.inv_inertia, rB, n));
	EXPECT_FLOAT_EQ(expected, c->normal_mass);
	EXPECT_TRUE(near3(n, c->normal));
	EXPECT_NEAR(c->point_A.distance_to(c->point_B), c->depth, 1e-6);
	EXPECT_TRUE(near3((c->point_A + c->point_B) * 0.5f, c->midpoint));

	ASSERT_EQ(1u, low.contacts.size());
	EXPECT_EQ(&high, low.contacts[0].other);
	EXPECT_TRUE(near3(rB, low.contacts[0].pos));
	EXPECT_TRUE(near3(n, low.contacts[0].normal));
	ASSERT_EQ(1u, high.contacts.size());
	EXPECT_EQ(&low, high.contacts[0].other);
	EXPECT_TRUE(near3(rA, high.contacts[0].pos));
	EXPECT_TRUE(near3(-n, high.contacts[0].normal));

	// Neither body has an owner: the callback is not called.
	EXPECT_TRUE(rec.calls.empty());
	IRef<IAPI> owner(memnew(RecordingOwner));
	high.owner = owner;
	pair.process(0.1f);
	ASSERT_EQ(1u, rec.calls.size());
	EXPECT_EQ(&low, rec.calls[0].a);
	EXPECT_EQ(&high, rec.calls[0].b);
	EXPECT_TRUE(near3(n, rec.calls[0].n));
}

TEST_F(NarrowPairTest, TimingAreaNames) {
	const char *names[] = { "NarrowPair collide", "NarrowPair collide volume", "NarrowPair collide volume inv",
		"NarrowPair collide separator", "NarrowPair contacts", "NarrowPair collision_notify", "NarrowPair add_contact" };
	int before[7];
	for (int i = 0; i < 7; i++) {
		before[i] = physics_area_closed(names[i]);
	}
	IRef<IAPI> owner(memnew(RecordingOwner));
	{
		// Pure A, pure B and separator, each with an owner.
		std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
		high.owner = owner;
		pair->process(0.1f);
	}
	{
		ProbeBody a, b;
		ProbeBody *lo = &a < &b ? &a : &b, *hi = &a < &b ? &b : &a;
		hi->pure = true;
		lo->volume = sphere(1);
		hi->pure_contacts = { VolumeContact() };
		NarrowPair pair(lo, hi, &empty_manager);
		pair.process(0.1f);
	}
	{
		ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
		BroadPhaseBasic broad;
		NarrowPair pair(&a, &b, broad.get_volume_separator_manager());
		pair.process(0.1f);
	}
	const int expected[] = { 3, 1, 1, 1, 3, 1, 3 };
	for (int i = 0; i < 7; i++) {
		EXPECT_EQ(expected[i], physics_area_closed(names[i]) - before[i]) << names[i];
	}
}

TEST_F(NarrowPairTest, DuplicateContactsAreDropped) {
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	VolumeContact c;
	c.point_A = Vector3(0, 0.05f, 0);
	c.point_B = Vector3(0, 0, 0);
	VolumeContact near_dup = c;
	near_dup.point_A.x += 0.0019f;
	near_dup.point_B.x += 0.0019f;
	VolumeContact apart = c;
	apart.point_A.x += 0.0021f;
	apart.point_B.x += 0.0021f;
	VolumeContact one_side = c;
	one_side.point_A.x += 0.01f;
	low.pure_contacts = { c, c, near_dup, apart, one_side };
	pair->process(0.1f);
	EXPECT_EQ(3, pair->get_contact_count());
	// Invalid contacts are ignored.
	pair->add_contact(apart, false);
	EXPECT_EQ(3, pair->get_contact_count());
}

// Eight stored contacts; a ninth goes where the closest pair of candidate
// midpoints loses its member nearer the centroid of the stored ones
// (here (0.2125, -0.1875) in x and z).
TEST_F(NarrowPairTest, FullManifoldSelection) {
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	auto contact_at = [](float p_x, float p_z) {
		VolumeContact c;
		c.point_A = Vector3(p_x, 0.02f, p_z);
		c.point_B = Vector3(p_x, 0, p_z);
		return c;
	};
	const float stored[8][2] = { { 2, 0 }, { 0, 2 }, { -2, 0.3f }, { 0.1f, 0.1f }, { 0, -2.2f }, { 1.7f, 1.6f }, { -1.5f, -1.4f }, { 1.4f, -1.9f } };
	std::vector<VolumeContact> base;
	for (int i = 0; i < 8; i++) {
		base.push_back(contact_at(stored[i][0], stored[i][1]));
	}
	struct Case {
		const char *name;
		VolumeContact extra;
		int replaced; // slot taken by the new contact, -1: dropped
	} cases[] = {
		// At the centroid, closest to contact 3: nearer the centroid, so
		// the new contact goes.
		{ "centroid", contact_at(0.2125f, -0.1875f), -1 },
		// Beside contact 3 but further from the centroid: 3 goes.
		{ "beside 3", contact_at(0.04375f, 0.24375f), 3 },
		// Right beside contact 0, which is no candidate: the closest pair
		// is (4, 7), and 4 is nearer the centroid.
		{ "beside 0", contact_at(2.05f, 0), 4 },
	};
	for (const Case &c : cases) {
		std::vector<VolumeContact> all = base;
		all.push_back(c.extra);
		low.pure_contacts = all;
		pair->process(0.1f);
		ASSERT_EQ(8, pair->get_contact_count());
		for (int i = 0; i < 8; i++) {
			const VolumeContact &want = (i == c.replaced) ? c.extra : base[i];
			EXPECT_TRUE(near3(want.point_B, pair->get_contact(i)->point_B)) << c.name << " slot " << i;
		}
	}

	// A ninth contact duplicating a stored one is dropped before selection.
	std::vector<VolumeContact> all = base;
	all.push_back(base[5]);
	low.pure_contacts = all;
	pair->process(0.1f);
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(near3(base[i].point_B, pair->get_contact(i)->point_B));
	}
}

TEST_F(NarrowPairTest, SolveBiasAndAccumulation) {
	struct Case {
		float depth;
		bool avoid;
		float bias;
	} cases[] = {
		{ 0.05f, false, (0.05f - 0.0001f) * 9 },
		{ 0.0001f, false, 0 },
		{ 0.00005f, false, 0 },
		{ 0.05f, true, 0 }, // n points up and a body avoids penetration
	};
	for (const Case &c : cases) {
		high.avoid = c.avoid;
		high.impulses.clear();
		high.linear_velocity = Vector3();
		high.angular_velocity = Vector3();
		std::unique_ptr<NarrowPair> pair = ground_pair(c.depth);
		pair->process(0.1f);
		pair->solve();
		// B (inverse mass 1) is pushed up by the bias: velocity = bias.
		EXPECT_NEAR(c.bias, high.linear_velocity.y, 1e-6) << c.depth;
		EXPECT_NEAR(c.bias, pair->get_contact(0)->normal_impulse, 1e-6);
	}
}

TEST_F(NarrowPairTest, AccumulatedNormalImpulseNeverGoesNegative) {
	std::unique_ptr<NarrowPair> pair = ground_pair(0.00005f);
	high.friction = 0;
	pair->process(0.1f);
	high.linear_velocity = Vector3(0, -2, 0); // falling onto A
	pair->solve();
	EXPECT_NEAR(2.0f, pair->get_contact(0)->normal_impulse, 1e-6);
	EXPECT_NEAR(0.0f, high.linear_velocity.y, 1e-6);
	// Now leaving fast: at most what was accumulated is taken back.
	high.linear_velocity = Vector3(0, 5, 0);
	pair->solve();
	EXPECT_EQ(0.0f, pair->get_contact(0)->normal_impulse);
	EXPECT_NEAR(3.0f, high.linear_velocity.y, 1e-5);
	pair->solve();
	EXPECT_NEAR(3.0f, high.linear_velocity.y, 1e-5);
}

TEST_F(NarrowPairTest, FrictionIsClampedAndSkippedWhenZero) {
	struct Case {
		float friction;
		float expected_vx;
	} cases[] = {
		// Normal impulse 2: friction 0.5 may take 1 of the sliding speed 3.
		{ 0.5f, 2.0f },
		// Enough friction stops the slide.
		{ 5.0f, 0.0f },
		{ 0.0f, 3.0f },
		{ 0.000009f, 3.0f },
	};
	for (const Case &c : cases) {
		std::unique_ptr<NarrowPair> pair = ground_pair(0.00005f);
		low.pure_friction = c.friction;
		pair->process(0.1f);
		ASSERT_EQ(c.friction, pair->get_friction());
		high.linear_velocity = Vector3(3, -2, 0);
		high.angular_velocity = Vector3();
		high.impulses.clear();
		pair->solve();
		EXPECT_NEAR(c.expected_vx, high.linear_velocity.x, 1e-5) << c.friction;
		EXPECT_LE(std::fabs(pair->get_contact(0)->friction_impulse), c.friction * pair->get_contact(0)->normal_impulse + 1e-6f);
		EXPECT_EQ(c.friction >= 0.00001f ? 2u : 1u, high.impulses.size());
	}
}

// Two immovable bodies: the effective mass has no meaning and must not turn
// into a NaN that would reach the bodies.
TEST_F(NarrowPairTest, ImmovablePairsProduceNoNaN) {
	struct Case {
		const char *name;
		float inv_mass;
		float tensor;
	} cases[] = {
		{ "zero", 0, 0 },
		{ "tiny", 1e-30f, 0 },
		{ "infinite inertia", 0, INFINITY },
		{ "not a number", NAN, 0 },
	};
	for (const Case &c : cases) {
		std::unique_ptr<NarrowPair> pair = ground_pair(0.05f, Vector3(0.3f, 0, 0.2f));
		high.inv_mass = c.inv_mass;
		high.inv_inertia.load_scale(c.tensor, c.tensor, c.tensor);
		high.inv_inertia.set_translation(Vector3());
		high.linear_velocity = Vector3(1, -1, 0);
		high.angular_velocity = Vector3();
		high.impulses.clear();
		pair->process(0.1f);
		EXPECT_EQ(0.0f, pair->get_contact(0)->normal_mass) << c.name;
		for (int i = 0; i < 10; i++) {
			pair->solve();
		}
		for (const ProbeBody::Impulse &imp : high.impulses) {
			EXPECT_FALSE(std::isnan(imp.impulse.x) || std::isnan(imp.impulse.y) || std::isnan(imp.impulse.z)) << c.name;
		}
		EXPECT_EQ(0.0f, pair->get_contact(0)->friction_impulse) << c.name;
		high.inv_inertia.load_zero();
	}
}

TEST_F(NarrowPairTest, AvoidPenetrationLiftsTheBodyAndTellsItsOwner) {
	IRef<IAPI> owner_ref(memnew(RecordingOwner));
	RecordingOwner *owner = static_cast<RecordingOwner *>(owner_ref.ptr());
	high.owner = owner_ref;
	struct Case {
		float depth;
		float lift;
	} cases[] = { { 0.05f, 0.0499f }, { 0.0001f, 0 }, { 0.00005f, 0 } };
	for (const Case &c : cases) {
		owner->calls.clear();
		high.avoid = true;
		std::unique_ptr<NarrowPair> pair = ground_pair(c.depth);
		pair->process(0.1f);
		float y = high.transform.get_translation().y;
		pair->avoid_penetration();
		EXPECT_NEAR(y + c.lift, high.transform.get_translation().y, 1e-6) << c.depth;
		EXPECT_EQ(c.lift > 0 ? 1 : 0, owner->count("avoid_penetration_notify")) << c.depth;
		if (!owner->calls.empty()) {
			EXPECT_TRUE(owner->calls.back().args.empty());
		}
	}
	// Nobody avoids: nothing moves.
	high.avoid = false;
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	pair->process(0.1f);
	float y = high.transform.get_translation().y;
	pair->avoid_penetration();
	EXPECT_EQ(y, high.transform.get_translation().y);
}

TEST_F(NarrowPairTest, NonCollidablePairGathersButNeitherSolvesNorLifts) {
	IRef<IAPI> owner(memnew(RecordingOwner));
	high.owner = owner;
	high.avoid = true;
	high.set_collidable(false);
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	CallbackRecorder rec;
	pair->collision_callback = Method3<PhysicsBody *, PhysicsBody *, const Vector3 &>(&rec, &CallbackRecorder::collided);
	pair->process(0.1f);
	EXPECT_EQ(1, pair->get_contact_count());
	EXPECT_EQ(1u, rec.calls.size());
	EXPECT_EQ(1u, high.contacts.size());
	Matrix4 t = high.transform;
	pair->solve();
	pair->avoid_penetration();
	EXPECT_TRUE(high.impulses.empty());
	EXPECT_EQ(t, high.transform);
}

// A body that leaves while the pair is telling it of a contact cuts the
// pair off; the pair touches neither body afterwards.
TEST_F(NarrowPairTest, DetachedPairDoesNothing) {
	std::unique_ptr<NarrowPair> pair = ground_pair(0.05f);
	VolumeContact second;
	second.point_A = Vector3(0.5f, 0.05f, 0);
	second.point_B = Vector3(0.5f, 0, 0);
	low.pure_contacts.push_back(second);
	low.on_contact = [&]() { pair->detach(); };
	pair->process(0.1f);
	EXPECT_EQ(1u, low.contacts.size());
	EXPECT_TRUE(high.contacts.empty());
	EXPECT_TRUE(pair->is_detached());
	pair->solve();
	pair->avoid_penetration();
	pair->process(0.1f);
	EXPECT_EQ(1u, low.contacts.size());
	EXPECT_TRUE(high.impulses.empty());
}

} // namespace
