#include <memory>

#include "physics/character_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

namespace {

// A body moved between steps is found where it now is, by queries at once
// and by the next step, whichever kind it is and whether or not that step
// moves it.
class BodyMoveTest : public PhysicsTest {
protected:
	Physics world;

	// A vertical segment through p_at, from above.
	PhysicsBody *segment_down(const Vector3 &p_at, Vector3 &r_point) {
		Vector3 normal;
		return world.intersect_segment(p_at + Vector3(0, 10, 0), p_at - Vector3(0, 10, 0), r_point, normal, PhysicsBody::FLAGS_ALL);
	}

	// A segment along z at p_at's height, clear of anything resting on top.
	PhysicsBody *segment_across(const Vector3 &p_at, Vector3 &r_point) {
		Vector3 normal;
		return world.intersect_segment(p_at - Vector3(0, 0, 10), p_at + Vector3(0, 0, 10), r_point, normal, PhysicsBody::FLAGS_ALL);
	}

	// The contacts of a small sphere just above p_at.
	int touching_above(const Vector3 &p_at, PhysicsBody *&r_against) {
		BroadPhase::ContactData contacts[4];
		int count = -1;
		world.intersect_volume_and_fetch_contacts(sphere(0.4f), at(p_at + Vector3(0, 0.8f, 0)), Vector3(), contacts, &count, 4, PhysicsBody::FLAGS_ALL);
		r_against = count > 0 ? contacts[0].against : nullptr;
		return count;
	}
};

TEST_F(BodyMoveTest, MovedBodyIsFoundAtItsNewPlaceAtOnceAndByTheNextStep) {
	// Without gravity nothing moves but what is moved or thrown.
	world.get_world_settings()->set_gravity(Vector3());
	const Vector3 old_place(0, 0, 0), new_place(20, 3, 0);
	const float radius = 0.5f;

	enum Kind {
		CHARACTER,
		RIGID,
		STATIC
	};
	struct Case {
		const char *name;
		Kind kind;
		float mass;
		bool frozen;
		bool influence;
	} cases[] = {
		{ "character", CHARACTER, 1, false, false },
		{ "immovable character", CHARACTER, -1, false, false },
		{ "frozen character", CHARACTER, 1, true, false },
		// Cast bodies pass through it.
		{ "influence character", CHARACTER, 1, false, true },
		{ "rigid body", RIGID, 1, false, false },
		{ "immovable rigid body", RIGID, -1, false, false },
		{ "frozen rigid body", RIGID, 1, true, false },
		// Moved by teleport: its set_transform is a move over the next step.
		{ "static body", STATIC, 0, false, false },
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		IRef<IAPI> body_owner(memnew(RecordingOwner)), ball_owner(memnew(RecordingOwner));
		std::unique_ptr<PhysicsBody, void (*)(PhysicsBody *)> body(nullptr, [](PhysicsBody *p) { memdelete(p); });
		StaticBody *static_body = nullptr;
		if (c.kind == CHARACTER) {
			CharacterBody *character = memnew(CharacterBody(sphere(radius), c.mass));
			character->set_influence(c.influence);
			character->set_owner(body_owner);
			body.reset(character);
		} else if (c.kind == RIGID) {
			RigidBody *rigid = memnew(RigidBody(sphere(radius), c.mass));
			rigid->set_owner(body_owner);
			body.reset(rigid);
		} else {
			static_body = memnew(StaticBody(sphere(radius)));
			static_body->set_owner(body_owner);
			body.reset(static_body);
		}
		auto move = [&](const Vector3 &p_to) {
			if (static_body) {
				static_body->teleport(at(p_to));
			} else {
				body->set_transform(at(p_to));
			}
		};
		move(old_place);
		world.register_body(body.get());
		world.process(0.1f);
		if (c.frozen) {
			body->freeze();
			ASSERT_TRUE(body->is_freezen());
		}
		Vector3 point;
		ASSERT_EQ(body.get(), segment_across(old_place, point));

		move(new_place);

		// Queries right after the move, before any step.
		EXPECT_EQ(body.get(), segment_across(new_place, point));
		EXPECT_TRUE(near3(new_place - Vector3(0, 0, radius), point, 1e-4f));
		EXPECT_EQ(nullptr, segment_across(old_place, point));
		EXPECT_EQ(nullptr, segment_down(old_place, point));
		PhysicsBody *against = nullptr;
		EXPECT_EQ(1, touching_above(new_place, against));
		EXPECT_EQ(body.get(), against);
		EXPECT_EQ(0, touching_above(old_place, against));

		// The next step: a ball thrown down so fast that it would pass
		// through in one step is cast ahead and stopped on top of the body
		// at its new place; its twin over the old place meets nothing.
		const float ball_radius = 0.25f;
		RigidBody ball(sphere(ball_radius), 1), twin(sphere(ball_radius), 1);
		ball.set_owner(ball_owner);
		ball.set_transform(at(new_place + Vector3(0, 5, 0)));
		twin.set_transform(at(old_place + Vector3(0, 5, 0)));
		for (RigidBody *b : { &ball, &twin }) {
			b->set_linear_velocity(Vector3(0, -200, 0));
			world.register_body(b);
		}
		world.process(0.1f);
		const float top = new_place.y + radius;
		if (!c.influence) {
			EXPECT_NEAR(top - 0.001f + ball_radius, ball.get_transform().get_translation().y, 2e-3f);
			// The pair made from there touches in the step after.
			const RecordingOwner *told = static_cast<const RecordingOwner *>(ball_owner.ptr());
			EXPECT_EQ(0, told->count("collision_notify"));
			world.process(0.1f);
			EXPECT_LT(0, told->count("collision_notify"));
			if (!told->calls.empty()) {
				EXPECT_EQ(body_owner.ptr(), told->calls[0].objects[1]);
			}
		} else {
			EXPECT_LT(ball.get_transform().get_translation().y, new_place.y - 10);
		}
		EXPECT_LT(twin.get_transform().get_translation().y, old_place.y - 10);
		world.remove_body(&ball);
		world.remove_body(&twin);
		world.remove_body(body.get());
	}
}

TEST_F(BodyMoveTest, TurnedCharacterIsFiledByItsNewBox) {
	// A long box, turned a quarter about the gravity: the query finds the
	// end that now sticks out and not the one that stuck out before.
	CharacterBody character(box(Vector3(2, 0.5f, 0.5f)), 1);
	world.register_body(&character);
	character.set_facing_vector(Vector3(0, 0, -1));
	world.process(0.1f);
	character.set_transform(Matrix4());
	Rect3 before = character.get_aabb();

	character.set_facing_vector(Vector3(1, 0, 0));
	Rect3 after = character.get_aabb();
	// Along x before, along z after (or the other way round).
	const bool x_first = before.size.x > before.size.z;
	ASSERT_EQ(x_first, after.size.z > after.size.x);
	const Vector3 newly = x_first ? Vector3(0, 0, 1.5f) : Vector3(1.5f, 0, 0);
	const Vector3 formerly = x_first ? Vector3(1.5f, 0, 0) : Vector3(0, 0, 1.5f);

	Vector3 point, normal;
	EXPECT_EQ(&character, world.intersect_segment(newly + Vector3(0, 10, 0), newly - Vector3(0, 10, 0), point, normal, PhysicsBody::FLAGS_ALL));
	EXPECT_NEAR(0.5f, point.y, 1e-4f);
	EXPECT_EQ(nullptr, world.intersect_segment(formerly + Vector3(0, 10, 0), formerly - Vector3(0, 10, 0), point, normal, PhysicsBody::FLAGS_ALL));
}

TEST_F(BodyMoveTest, StaticBodyMoveIsReachedByTheStepNotBefore) {
	// A static body's set_transform is a move over the next step: until then
	// it is where it was, for queries as for its transform.
	StaticBody body(sphere(0.5f));
	body.teleport(Matrix4());
	world.register_body(&body);
	body.set_transform(at(Vector3(20, 0, 0)));
	Vector3 point;
	EXPECT_EQ(&body, segment_across(Vector3(), point));
	EXPECT_EQ(nullptr, segment_across(Vector3(20, 0, 0), point));
	world.process(0.1f);
	EXPECT_EQ(nullptr, segment_across(Vector3(), point));
	EXPECT_EQ(&body, segment_across(Vector3(20, 0, 0), point));
}

} // namespace
