/*
 * Checks that gravity is stored per world and that the singleton accessor follows worlds as they
 * come and go. The accessor names the latest world still alive, and null when there is none. The
 * singleton test starts by expecting null, so a world left alive by an earlier test in the same
 * process would make it fail.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/physics.h"
#include "physics/physics_world_settings.h"

namespace {

TEST(PhysicsWorldSettings, GravityDefaultsDownwardsAndIsStored) {
	PhysicsWorldSettings settings;
	EXPECT_EQ(Vector3(0, -9.8f, 0), settings.get_gravity());
	settings.set_gravity(Vector3(0, 0, 0));
	EXPECT_EQ(Vector3(0, 0, 0), settings.get_gravity());
	settings.set_gravity(Vector3(1, 2, 3));
	EXPECT_EQ(Vector3(1, 2, 3), settings.get_gravity());
}

TEST(Physics, EachWorldHasItsOwnSettings) {
	Physics a, b(4);
	EXPECT_EQ(Physics::DEFAULT_MAX_ITERATIONS, 10);
	EXPECT_EQ(10, a.get_max_iterations());
	EXPECT_EQ(4, b.get_max_iterations());
	ASSERT_NE(a.get_world_settings(), b.get_world_settings());
	EXPECT_EQ(Vector3(0, -9.8f, 0), a.get_world_settings()->get_gravity());
	// If the two worlds shared one settings object, this change would also show up in b.
	a.get_world_settings()->set_gravity(Vector3(0, -1, 0));
	EXPECT_EQ(Vector3(0, -1, 0), a.get_world_settings()->get_gravity());
	EXPECT_EQ(Vector3(0, -9.8f, 0), b.get_world_settings()->get_gravity());
}

TEST(Physics, SingletonIsTheMostRecentlyConstructedWorld) {
	EXPECT_EQ(nullptr, Physics::get_singleton());
	std::unique_ptr<Physics> first(new Physics);
	EXPECT_EQ(first.get(), Physics::get_singleton());
	std::unique_ptr<Physics> second(new Physics);
	EXPECT_EQ(second.get(), Physics::get_singleton());
	EXPECT_EQ(second->get_world_settings(), Physics::get_singleton()->get_world_settings());
	// Destroying the named world never leaves the accessor on a dead one:
	// the world made before it, while it lives, is named again.
	second.reset();
	EXPECT_EQ(first.get(), Physics::get_singleton());
	std::unique_ptr<Physics> third(new Physics);
	// Destroying a world that is not the current one must leave the accessor where it is.
	first.reset();
	EXPECT_EQ(third.get(), Physics::get_singleton());
	third.reset();
	EXPECT_EQ(nullptr, Physics::get_singleton());
}

} // namespace
