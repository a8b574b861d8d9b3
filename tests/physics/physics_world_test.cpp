/*
 * Tests a whole Physics world: the order of the stages in a step, the notifications owners
 * receive, the rules for registering bodies, and handlers that remove or destroy bodies in the
 * middle of a step. Pairs are only found by the broad phase at the end of a step, so most tests
 * run one step to create them and look at the next. During that step the pairs queue collision
 * records, which are delivered to the owners after the motion stage and then cleared. Probe bodies
 * and recording owners log or count what reaches them. Bodies and worlds hold plain pointers to
 * each other, so several tests destroy them in either order.
 */
#include <climits>
#include <cmath>
#include <string>

#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

namespace {

// These strings are the keys given to physics_area_closed, which returns 0 for a name it does not
// find, so a renamed area shows up as a wrong count.
const char *const STAGES[9] = {
	"body_list integrate_changes",
	"pair_list process",
	"body_list integrate_forces",
	"broad_phase pre_process",
	"pair_list solve",
	"pair_list avoid_penetration",
	"begin_area integrate_velocities",
	"collision_list collision_notify",
	"broad_phase process",
};

// A probe that writes what the step does to it into a shared log.
struct LoggingBody : ProbeBody {
	// While this is null the body logs nothing, which lets a test follow just one body of a pair.
	std::vector<std::string> *log = nullptr;
	std::string name;

	void put(const char *p_what) const {
		if (log) {
			log->push_back(name + " " + p_what);
		}
	}
	void integrate_changes(float p_time) override {
		put("changes");
		ProbeBody::integrate_changes(p_time);
	}
	// Each override logs first and then forwards, so the probe's counters and the real freeze
	// clock keep working.
	void update_freeze(float p_time) override {
		put("freeze");
		ProbeBody::update_freeze(p_time);
	}
	void integrate_forces(float p_time) override {
		put("forces");
		ProbeBody::integrate_forces(p_time);
	}
	void integrate_velocities(float p_time) override {
		put("velocities");
		ProbeBody::integrate_velocities(p_time);
	}
	void notify_contact(PhysicsBody *p_other, const Vector3 &p_pos, const Vector3 &p_normal) override {
		put("contact");
		ProbeBody::notify_contact(p_other, p_pos, p_normal);
	}
	void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) override {
		put("impulse");
		ProbeBody::apply_impulse(p_pos, p_impulse);
	}
	// The probe's own integrate_velocities only counts and never sets the transform, so within a
	// step this entry marks the lift out of a penetration.
	void set_transform(const Matrix4 &p_transform) override {
		put("lifted");
		ProbeBody::set_transform(p_transform);
	}
};

class PhysicsWorldTest : public PhysicsTest {
protected:
	// Two overlapping spheres; the upper one avoids penetration, so every
	// stage of a step touches them.
	void make_touching(ProbeBody &p_lower, ProbeBody &p_upper) {
		p_lower.volume = sphere(1);
		// With no inverse mass, impulses leave the lower body's linear velocity at zero.
		p_lower.inv_mass = 0;
		p_upper.volume = sphere(1);
		// The centres are 1.5 apart and the radii add up to 2, so the spheres overlap by 0.5.
		p_upper.transform = at(Vector3(0, 1.5f, 0));
		p_upper.avoid = true;
	}

	// Keeps one body's entries and strips its name and the space, so "upper changes" becomes
	// "changes". The match is by prefix, so no logged name may begin with another one.
	static std::vector<std::string> only(const std::vector<std::string> &p_log, const std::string &p_who) {
		std::vector<std::string> out;
		for (const std::string &s : p_log) {
			if (s.compare(0, p_who.size(), p_who) == 0) {
				out.push_back(s.substr(p_who.size() + 1));
			}
		}
		return out;
	}
};

TEST_F(PhysicsWorldTest, EmptyWorldStillOpensEveryStageArea) {
	Physics world;
	int before[9];
	for (int i = 0; i < 9; i++) {
		// The counters run on across tests, so only the difference over the two steps below means
		// anything.
		before[i] = physics_area_closed(STAGES[i]);
	}
	world.process(0.1f);
	world.process(0.1f);
	for (int i = 0; i < 9; i++) {
		EXPECT_EQ(2, physics_area_closed(STAGES[i]) - before[i]) << STAGES[i];
	}
}

// The tests stack element 1 of an array on element 0, the body made
// first, which is the pair's A.
TEST_F(PhysicsWorldTest, StagesRunInOrder) {
	Physics world;
	std::vector<std::string> log;
	LoggingBody stack[2];
	LoggingBody &lower = stack[0], &upper = stack[1];
	make_touching(lower, upper);
	lower.log = upper.log = &log;
	lower.name = "lower";
	upper.name = "upper";
	IRef<IAPI> owners[2] = { IRef<IAPI>(memnew(RecordingOwner)), IRef<IAPI>(memnew(RecordingOwner)) };
	for (int i = 0; i < 2; i++) {
		// Owners write into the same log as the bodies, which makes the order between body stages
		// and owner calls visible.
		static_cast<RecordingOwner *>(owners[i].ptr())->on_call = [&log](const RecordingOwner::Call &p_call) { log.push_back("owner " + p_call.method); };
		stack[i].owner = owners[i];
	}
	world.register_body(&lower);
	world.register_body(&upper);
	world.process(0.1f); // pairs come into being at the end of a step
	ASSERT_EQ(1, world.get_broad_phase()->get_narrow_pair_list()->size());
	log.clear();
	world.process(0.1f);

	// The contact comes before the freeze upkeep, so a frozen body that is touched is already
	// awake when its still time is counted.
	std::vector<std::string> expected = { "changes", "contact", "freeze", "forces" };
	// Two spheres touch in one contact, and each of the ten default solver passes applies one
	// impulse to it.
	for (int i = 0; i < 10; i++) {
		expected.push_back("impulse");
	}
	expected.push_back("lifted");
	expected.push_back("velocities");
	EXPECT_EQ(expected, only(log, "upper"));
	// The lift is told at once; the contacts after every body moved.
	std::vector<std::string> tail(log.end() - 5, log.end());
	std::vector<std::string> expected_tail = { "owner avoid_penetration_notify", "lower velocities", "upper velocities",
		"owner collision_notify", "owner collision_notify" };
	EXPECT_EQ(expected_tail, tail);
	EXPECT_EQ(0, world.get_collision_record_count());
}

TEST_F(PhysicsWorldTest, NoSolverPassesStillProcessesLiftsAndNotifies) {
	// With zero passes the solver applies no impulse, so the expected list below is the usual one
	// without those entries.
	Physics world(0);
	LoggingBody stack[2];
	LoggingBody &lower = stack[0], &upper = stack[1];
	make_touching(lower, upper);
	std::vector<std::string> log;
	upper.log = &log;
	upper.name = "upper";
	IRef<IAPI> owner_ref(memnew(RecordingOwner));
	RecordingOwner *owner = static_cast<RecordingOwner *>(owner_ref.ptr());
	upper.owner = owner_ref;
	lower.owner = owner_ref;
	world.register_body(&lower);
	world.register_body(&upper);
	world.process(0.1f);
	log.clear();
	owner->calls.clear();
	world.process(0.1f);
	std::vector<std::string> expected = { "changes", "contact", "freeze", "forces", "lifted", "velocities" };
	EXPECT_EQ(expected, only(log, "upper"));
	// Both bodies share this owner, so one contact counts twice, once for each side; only the
	// upper body avoids penetration, hence the single lift.
	EXPECT_EQ(2, owner->count("collision_notify"));
	EXPECT_EQ(1, owner->count("avoid_penetration_notify"));
}

// Every solver pass costs each touching pair: a world asked for more passes
// than its bound reports it and makes the bound's.
TEST_F(PhysicsWorldTest, SolverPassesAreBounded) {
	const struct {
		int asked, made;
		size_t reports;
	} cases[] = { { Physics::MAX_ITERATIONS, Physics::MAX_ITERATIONS, 0 }, { Physics::MAX_ITERATIONS + 1, Physics::MAX_ITERATIONS, 1 },
		{ INT_MAX, Physics::MAX_ITERATIONS, 1 }, { Physics::DEFAULT_MAX_ITERATIONS, Physics::DEFAULT_MAX_ITERATIONS, 0 } };
	for (const auto &c : cases) {
		// The capture must exist before the world, because the report is made while the world is
		// being constructed.
		ErrorCapture cap;
		Physics world(c.asked);
		EXPECT_EQ(world.get_max_iterations(), c.made) << c.asked;
		EXPECT_EQ(cap.count(), c.reports) << c.asked;
	}
}

TEST_F(PhysicsWorldTest, FrozenAndUnprocessableBodies) {
	Physics world;
	// The two are 10 apart and never form a pair, so no contact can wake the frozen one.
	ProbeBody frozen(sphere(1)), idle(sphere(1), Vector3(10, 0, 0));
	world.register_body(&frozen);
	world.register_body(&idle);
	frozen.update_freeze(1.0f);
	ASSERT_TRUE(frozen.is_freezen());
	idle.processable = false;
	float t = frozen.get_freeze_time();
	world.process(0.1f);
	// A frozen body still gets integrate_changes, but neither forces nor motion.
	EXPECT_EQ(1, frozen.changes);
	EXPECT_EQ(0, frozen.forces);
	EXPECT_EQ(0, frozen.velocities);
	EXPECT_NEAR(t - 0.1f, frozen.get_freeze_time(), 1e-6) << "the freeze upkeep still runs";
	// A body that cannot process is skipped altogether; even its still time does not advance.
	EXPECT_EQ(0, idle.changes);
	EXPECT_EQ(0, idle.forces);
	EXPECT_EQ(0, idle.velocities);
	EXPECT_EQ(0.0f, idle.get_still_time());
}

TEST_F(PhysicsWorldTest, CollisionNotifyArguments) {
	Physics world;
	ProbeBody bodies[2];
	ProbeBody &a = bodies[0], &b = bodies[1];
	a.volume = sphere(1);
	b.volume = sphere(1);
	b.transform = at(Vector3(1.5f, 0, 0));
	a.flags = 4;
	b.flags = 4 | 64;
	a.set_user_data(Variant("a data"));
	b.set_user_data(Variant(7));
	IRef<IAPI> ref_a(memnew(RecordingOwner)), ref_b(memnew(RecordingOwner));
	RecordingOwner *owner_a = static_cast<RecordingOwner *>(ref_a.ptr());
	RecordingOwner *owner_b = static_cast<RecordingOwner *>(ref_b.ptr());
	a.owner = ref_a;
	b.owner = ref_b;
	world.register_body(&a);
	world.register_body(&b);
	world.process(0.1f);
	world.process(0.1f);

	NarrowPair *pair = static_cast<BroadPhaseBasic *>(world.get_broad_phase())->get_pair(&a, &b);
	ASSERT_NE(nullptr, pair);
	ASSERT_EQ(&a, pair->get_A());
	// From B's point (inside A) to A's point (inside B): towards B.
	Vector3 n = pair->get_contact(0)->normal;
	// B's deepest point lies at x = 0.5 and A's at x = 1, so the normal is +x.
	ASSERT_TRUE(near3(Vector3(1, 0, 0), n));

	ASSERT_EQ(1, owner_a->count("collision_notify"));
	const std::vector<Variant> &aa = owner_a->calls[0].args;
	// The arguments are seen from the receiver's side: the normal, the peer's owner, the peer's
	// flags, the receiver's own user data and the peer's.
	ASSERT_EQ(5u, aa.size());
	EXPECT_EQ(Variant::VECTOR3, aa[0].get_type());
	// A hears the normal reversed, so each side gets the direction from its peer towards itself.
	EXPECT_TRUE(near3(-n, aa[0].get_vector3()));
	EXPECT_EQ(owner_b, owner_a->calls[0].objects[1]);
	// These are B's flags, 4 + 64; A's own flags are not passed to A's owner.
	EXPECT_EQ(68, aa[2].get_int());
	EXPECT_EQ(String("a data"), aa[3].get_string());
	EXPECT_EQ(7, aa[4].get_int());

	ASSERT_EQ(1, owner_b->count("collision_notify"));
	const std::vector<Variant> &bb = owner_b->calls[0].args;
	ASSERT_EQ(5u, bb.size());
	EXPECT_TRUE(near3(n, bb[0].get_vector3()));
	EXPECT_EQ(owner_a, owner_b->calls[0].objects[1]);
	EXPECT_EQ(4, bb[2].get_int());
	EXPECT_EQ(7, bb[3].get_int());
	EXPECT_EQ(String("a data"), bb[4].get_string());
}

TEST_F(PhysicsWorldTest, OwnerlessPeerNotifiesOnlyWhenAsked) {
	struct Needy : ProbeBody {
		bool needs = false;
		bool needs_collision_notify_even_if_peer_is_null() const override { return needs; }
	};
	for (bool needs : { false, true }) {
		Physics world;
		Needy a, b;
		a.volume = sphere(1);
		b.volume = sphere(1);
		b.transform = at(Vector3(0, 1.5f, 0));
		IRef<IAPI> ref(memnew(RecordingOwner));
		RecordingOwner *owner = static_cast<RecordingOwner *>(ref.ptr());
		a.owner = ref;
		a.needs = needs;
		world.register_body(&a);
		world.register_body(&b);
		world.process(0.1f);
		world.process(0.1f);
		// Body b has no owner, so the owner of a is told only if a asks for it.
		ASSERT_EQ(needs ? 1 : 0, owner->count("collision_notify"));
		if (needs) {
			// The recorder also leaves an empty slot in args for a real object, so both checks are
			// needed to show that no owner was passed.
			EXPECT_EQ(nullptr, owner->calls[0].objects[1]);
			EXPECT_EQ(Variant::NIL, owner->calls[0].args[1].get_type());
		}
	}
}

TEST_F(PhysicsWorldTest, OneNotificationPerContact) {
	Physics world;
	// The floor's top is at 0.5 and the crate's bottom at 0.49, so the crate is sunk by 0.01 and
	// touches with its four lower corners.
	ProbeBody floor(box(Vector3(5, 0.5f, 5))), crate(box(Vector3(0.5f, 0.5f, 0.5f)), Vector3(0, 0.99f, 0));
	floor.inv_mass = 0;
	IRef<IAPI> ref(memnew(RecordingOwner)), floor_ref(memnew(RecordingOwner));
	RecordingOwner *owner = static_cast<RecordingOwner *>(ref.ptr());
	crate.owner = ref;
	floor.owner = floor_ref;
	world.register_body(&floor);
	world.register_body(&crate);
	world.process(0.1f);
	world.process(0.1f);
	NarrowPair *pair = static_cast<BroadPhaseBasic *>(world.get_broad_phase())->get_pair(&floor, &crate);
	ASSERT_NE(nullptr, pair);
	EXPECT_EQ(4, pair->get_contact_count());
	// Contacts of one pair are not merged: the owner hears of each corner.
	EXPECT_EQ(4, owner->count("collision_notify"));
	EXPECT_EQ(0, world.get_collision_record_count());
}

TEST_F(PhysicsWorldTest, RegistrationRules) {
	Physics first, second;
	ProbeBody body(sphere(1));
	first.register_body(&body);
	first.register_body(&body); // silently ignored
	EXPECT_EQ(1, first.get_body_list_count());
	{
		ErrorCapture cap;
		second.register_body(&body);
		ASSERT_EQ(1u, cap.count());
		// The report quotes the condition after macro expansion, which is why NULL appears here as
		// __null.
		EXPECT_EQ("Condition ' p_body->_ps != __null && p_body->_ps != this ' failed.", cap.last());
		EXPECT_EQ("physics/physics.cpp", cap.reports()[0].file);
	}
	EXPECT_EQ(0, second.get_body_list_count());
	EXPECT_EQ(&first, body.get_world());
	{
		// Another world's body is not taken out by this one.
		ErrorCapture cap;
		// The capture only absorbs a possible report; what counts is that the body stays in its
		// own world.
		second.remove_body(&body);
		EXPECT_EQ(&first, body.get_world());
	}
	first.remove_body(&body);
	EXPECT_EQ(0, first.get_body_list_count());
	EXPECT_EQ(nullptr, body.get_world());
	first.remove_body(&body); // in no world: nothing
	// Once its world has let go of it, the body may join another, which was refused above.
	second.register_body(&body);
	EXPECT_EQ(1, second.get_body_list_count());
}

TEST_F(PhysicsWorldTest, BodyDestructorLeavesTheWorld) {
	Physics world;
	{
		// These bodies die before the world, so their destructors have to take them, and the pair
		// they form, out of it.
		ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
		world.register_body(&a);
		world.register_body(&b);
		world.process(0.1f);
		EXPECT_EQ(1, world.get_broad_phase()->get_narrow_pair_list()->size());
	}
	EXPECT_EQ(0, world.get_body_list_count());
	EXPECT_EQ(0, world.get_broad_phase()->get_narrow_pair_list()->size());
	// This step would touch any pointer left behind to the dead bodies.
	world.process(0.1f);
}

TEST_F(PhysicsWorldTest, WorldDestructorReleasesItsBodies) {
	// Here the body outlives its world, the reverse of the test above.
	ProbeBody body(sphere(1));
	{
		Physics world;
		world.register_body(&body);
	}
	EXPECT_EQ(nullptr, body.get_world());
	EXPECT_EQ(nullptr, body.get_world_settings());
	Physics other;
	// This would be refused if the dead world had not cleared the body's link to it.
	other.register_body(&body);
	EXPECT_EQ(&other, body.get_world());
}

TEST_F(PhysicsWorldTest, MissingBroadPhaseDriver) {
	// The creation hook is static and shared by every world in the process, so it has to be put
	// back at the end of the test.
	BroadPhase::create_func = nullptr;
	ErrorCapture cap;
	Physics world;
	std::vector<std::string> expected = { "Condition ' !create_func ' failed. returned: __null", "Condition ' !broad_phase ' failed." };
	EXPECT_EQ(expected, cap.messages());
	EXPECT_EQ(nullptr, world.get_broad_phase());
	cap.clear();
	// Such a world refuses to step or answer, without crashing.
	ProbeBody body(sphere(1));
	world.register_body(&body);
	world.process(0.1f);
	Vector3 p, n;
	EXPECT_EQ(nullptr, world.intersect_segment(Vector3(), Vector3(1, 0, 0), p, n, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	EXPECT_EQ(2u, cap.count());
	world.remove_body(&body);
	BroadPhaseBasic::set_as_default();
}

TEST_F(PhysicsWorldTest, SingletonNeverNamesADestroyedWorld) {
	EXPECT_EQ(nullptr, Physics::get_singleton());
	std::unique_ptr<Physics> first(new Physics), second(new Physics);
	EXPECT_EQ(second.get(), Physics::get_singleton());
	second.reset();
	EXPECT_EQ(first.get(), Physics::get_singleton()) << "the one before becomes current again";
	// The older world is still alive here, so this one becomes current on top of it, and
	// destroying the older one next must not change that.
	second.reset(new Physics);
	first.reset();
	EXPECT_EQ(second.get(), Physics::get_singleton());
	second.reset();
	EXPECT_EQ(nullptr, Physics::get_singleton());
}

TEST_F(PhysicsWorldTest, NewPairsGetTheWorldsCallback) {
	Physics world;
	ProbeBody a(sphere(1)), b(sphere(1), Vector3(1, 0, 0));
	IRef<IAPI> ref(memnew(RecordingOwner));
	a.owner = ref;
	world.register_body(&a);
	world.register_body(&b);
	world.process(0.1f);
	NarrowPair *pair = world.get_broad_phase()->get_narrow_pair_list()->front()->get();
	EXPECT_EQ(&world, pair->collision_callback.get_instance());
	// Processing the pair by hand, outside a step, queues a record that stays until the next step
	// delivers the queue and empties it.
	pair->process(0.1f);
	EXPECT_EQ(1, world.get_collision_record_count());
	world.process(0.1f);
	EXPECT_EQ(0, world.get_collision_record_count());
}

TEST_F(PhysicsWorldTest, QueriesGoToTheBroadPhase) {
	Physics world;
	ProbeBody a(sphere(1), Vector3(0, 0, 5)), b(sphere(1), Vector3(0, 0, 5.5f));
	world.register_body(&a);
	world.register_body(&b);
	Vector3 p, n;
	// The near sides are at z = 4 for a and z = 4.5 for b, so the segment has to report a, the
	// nearer one.
	EXPECT_EQ(&a, world.intersect_segment(Vector3(), Vector3(0, 0, 10), p, n, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	BroadPhase::ContactData contacts[4];
	int count = 0;
	// The query volume lies exactly on a, yet the one contact it yields is against b.
	world.intersect_volume_and_fetch_contacts(a.volume, a.transform, Vector3(), contacts, &count, 4, PhysicsBody::FLAGS_ALL);
	EXPECT_EQ(1, count);
	EXPECT_EQ(&b, contacts[0].against);
}

// ------------------------------------------- handlers that remove bodies

class HandlerTest : public PhysicsWorldTest {
public:
	// Declared before the bodies, the world is destroyed after them, so they can still leave it
	// from their destructors.
	Physics world;
	// Three spheres in a row, each touching the next, all with owners.
	std::unique_ptr<ProbeBody> bodies[3];
	IRef<IAPI> owners[3];
	RecordingOwner *owner(int i) { return static_cast<RecordingOwner *>(owners[i].ptr()); }

	HandlerTest() {
		for (int i = 0; i < 3; i++) {
			// Neighbours overlap by 0.5, while the two ends are 3 apart and do not touch, which
			// makes two pairs.
			bodies[i].reset(new ProbeBody(sphere(1), Vector3(1.5f * i, 0, 0)));
			owners[i] = IRef<IAPI>(memnew(RecordingOwner));
			bodies[i]->owner = owners[i];
			bodies[i]->avoid = true;
			world.register_body(bodies[i].get());
		}
		// This step only creates the pairs; the contacts and their handlers come with the step
		// each test runs itself.
		world.process(0.1f);
	}
};

TEST_F(HandlerTest, CollisionNotifyDestroyingABodyDropsItsRecords) {
	bool destroyed = false;
	auto kill = [&](const RecordingOwner::Call &p_call) {
		if (p_call.method == "collision_notify" && !destroyed) {
			destroyed = true;
			// This runs while the world is walking its records, and the body destroyed is a party
			// to the very record being delivered.
			bodies[1].reset();
		}
	};
	// Both owners carry the handler, since either may be the first to be told.
	owner(0)->on_call = kill;
	owner(1)->on_call = kill;
	world.process(0.1f);
	ASSERT_TRUE(destroyed);
	// Body 1 took part in both contacts: after its death nobody hears of
	// them any more.
	EXPECT_EQ(1, owner(0)->count("collision_notify") + owner(1)->count("collision_notify"));
	EXPECT_EQ(0, owner(2)->count("collision_notify"));
	EXPECT_EQ(2, world.get_body_list_count());
	EXPECT_EQ(0, world.get_collision_record_count());
	world.process(0.1f);
	EXPECT_EQ(0, world.get_broad_phase()->get_narrow_pair_list()->size());
}

TEST_F(PhysicsWorldTest, RemovingBodiesFromPenetrationHandlers) {
	Physics world;
	// A stack of three, each resting on the one made before.
	ProbeBody stack[3];
	IRef<IAPI> owner_ref(memnew(RecordingOwner));
	RecordingOwner *owner = static_cast<RecordingOwner *>(owner_ref.ptr());
	for (int i = 0; i < 3; i++) {
		stack[i].volume = sphere(1);
		stack[i].transform = at(Vector3(0, 1.5f * i, 0));
		stack[i].avoid = true;
		// One owner serves the whole stack, so a single handler sees the calls for every body.
		stack[i].owner = owner_ref;
		world.register_body(&stack[i]);
	}
	world.process(0.1f);
	ASSERT_EQ(2, world.get_broad_phase()->get_narrow_pair_list()->size());
	for (int i = 0; i < 3; i++) {
		// The step above has already moved the bodies once; clearing the counters leaves only the
		// motion of the next step.
		stack[i].velocities = 0;
	}
	// The first lift takes every body out: the pair being walked and the
	// one after it lose their bodies.
	owner->on_call = [&](const RecordingOwner::Call &p_call) {
		if (p_call.method == "avoid_penetration_notify") {
			for (int i = 0; i < 3; i++) {
				world.remove_body(&stack[i]);
			}
		}
	};
	world.process(0.1f);
	EXPECT_EQ(1, owner->count("avoid_penetration_notify"));
	// The contacts of this step were already recorded when the lift happened, so removing a body
	// must also drop its queued records.
	EXPECT_EQ(0, owner->count("collision_notify"));
	EXPECT_EQ(0, world.get_body_list_count());
	EXPECT_EQ(0, world.get_broad_phase()->get_narrow_pair_list()->size());
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(0, stack[i].velocities) << "removed before the motion stage";
	}
	world.process(0.1f);
}

TEST_F(HandlerTest, DestroyingBodiesFromTransformHandlers) {
	// A body that moves tells its listeners; one of them destroys the
	// other bodies in the middle of the motion stage.
	struct Killer : SignalTarget {
		HandlerTest *t;
		void changed() {
			// The mover signals again on the second step; resetting a pointer that is already
			// empty does nothing.
			t->bodies[1].reset();
			t->bodies[2].reset();
		}
	} killer;
	killer.t = this;
	struct Mover : ProbeBody {
		void integrate_velocities(float p_time) override {
			ProbeBody::integrate_velocities(p_time);
			// The plain probe only counts this call, so the mover emits the signal itself, as a
			// body that really moves would.
			transform_changed.call();
		}
	};
	Mover *mover = new Mover;
	mover->volume = sphere(1);
	mover->transform = at(Vector3(-1.5f, 0, 0));
	// This destroys the original first body, which leaves the world from its destructor, and hands
	// the mover to the fixture, which will delete it.
	bodies[0].reset(mover);
	world.register_body(mover);
	mover->transform_changed.connect(&killer, &Killer::changed);
	world.process(0.1f);
	EXPECT_EQ(1, world.get_body_list_count());
	world.process(0.1f);
	EXPECT_EQ(0, world.get_broad_phase()->get_narrow_pair_list()->size());
}

TEST_F(HandlerTest, ContactHandlerRemovingItsPeer) {
	// This runs while the pair of bodies 0 and 1 is still being processed. The contact with body 2
	// may call it again, and removing a body that is in no world does nothing.
	bodies[1]->on_contact = [&]() { world.remove_body(bodies[0].get()); };
	world.process(0.1f);
	EXPECT_EQ(2, world.get_body_list_count());
	EXPECT_EQ(nullptr, bodies[0]->get_world());
	EXPECT_EQ(0, owner(0)->count("collision_notify"));
	world.process(0.1f);
	// Only the pair of bodies 1 and 2 is left.
	EXPECT_EQ(1, world.get_broad_phase()->get_narrow_pair_list()->size());
}

} // namespace
