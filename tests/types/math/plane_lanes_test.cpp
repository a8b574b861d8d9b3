#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "types/math/plane_lanes.h"

namespace {

// Random planes and boxes, half of them on a small integer grid, where
// a corner often lies exactly on a plane or exactly at its room.
struct Draw {
	std::mt19937 rng;
	std::uniform_real_distribution<float> unit{ 0.0f, 1.0f };
	std::uniform_int_distribution<int> small{ -3, 3 };

	explicit Draw(unsigned p_seed) :
			rng(p_seed) {}

	bool on_grid() { return unit(rng) < 0.5f; }
	float coord(bool p_grid) { return p_grid ? (float)small(rng) : unit(rng) * 8.0f - 4.0f; }

	Plane plane(bool p_grid) {
		Vector3 n(coord(p_grid), coord(p_grid), coord(p_grid));
		if (unit(rng) < 0.2f) {
			n = Vector3(0, 0, 0);
			n.set((int)(unit(rng) * 2.99f), p_grid ? 1.0f : -1.0f); // along an axis
		}
		return Plane(n, coord(p_grid));
	}
	Rect3 box(bool p_grid) {
		return Rect3(Vector3(coord(p_grid), coord(p_grid), coord(p_grid)), Vector3(std::abs(coord(p_grid)), std::abs(coord(p_grid)), std::abs(coord(p_grid))));
	}
};

#if defined(__SSE2__)
// The plane of each lane: with more than four planes the last four take
// the first register.
int plane_of_lane(int p_lane, int p_count) {
	const int first = p_count > 4 ? p_count - 4 : 0;
	const int k = p_lane < 4 ? first + p_lane : p_lane - 4;
	return p_lane < p_count ? k : -1;
}

uint32_t lanes_of(uint32_t p_plane_mask, int p_count) {
	uint32_t lanes = 0;
	for (int lane = 0; lane < PlaneLanes::MAX; lane++) {
		const int k = plane_of_lane(lane, p_count);
		if (k >= 0 && (p_plane_mask & (1u << k))) {
			lanes |= 1u << lane;
		}
	}
	return lanes;
}
#endif

} // namespace

// The plane-by-plane test is the box's own against the planes of the mask.
TEST(PlaneLanes, ScalarPlanesTestTheBoxAgainstThePlanesOfTheMask) {
	Draw draw(7);
	for (int round = 0; round < 4000; round++) {
		const bool grid = draw.on_grid();
		const int count = 1 + round % 8;
		std::vector<Plane> planes;
		for (int i = 0; i < count; i++) {
			planes.push_back(draw.plane(grid));
		}
		const Rect3 box = draw.box(grid);
		const uint32_t mask = (uint32_t)draw.rng() & ((1u << count) - 1u);
		std::vector<Plane> masked;
		for (int i = 0; i < count; i++) {
			if (mask & (1u << i)) {
				masked.push_back(planes[i]);
			}
		}
		const std::vector<float> room(count, 0.5f);
		const ScalarPlanes scalar = { planes.data(), count, room.data() };
		ASSERT_EQ(scalar.meets(box, mask), box.intersects_convex_poly(masked.data(), (int)masked.size())) << round;
	}
	// Past the mask's width every plane is tested, and a region of that
	// many planes never counts as passed.
	std::vector<Plane> many(MASKED_PLANES + 2, Plane(Vector3(1, 0, 0), 10));
	many.back() = Plane(Vector3(1, 0, 0), -10);
	const std::vector<float> room(MASKED_PLANES, 0.0f);
	const ScalarPlanes scalar = { many.data(), (int)many.size(), room.data() };
	EXPECT_FALSE(scalar.meets(Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1)), 0));
	EXPECT_FALSE(scalar.all_masked(0));
}

#if defined(__SSE2__)
// Four to a register, the planes give the same answers as one after the
// other, to the bit: which boxes meet them, and which planes a box lies
// well inside of, for any mask. Lanes without a plane never decide.
TEST(PlaneLanes, LanesAnswerAsScalarPlanes) {
	Draw draw(11);
	int met = 0, missed = 0, cleared = 0;
	for (int round = 0; round < 20000; round++) {
		const bool grid = draw.on_grid();
		const int count = 1 + round % PlaneLanes::MAX;
		std::vector<Plane> planes;
		std::vector<float> room;
		for (int i = 0; i < count; i++) {
			planes.push_back(draw.plane(grid));
			room.push_back(grid ? (float)(round % 3) : draw.unit(draw.rng));
		}
		if (round % 50 == 0) {
			// A plane that is not a number: never counted as passed.
			planes[round % count].d = std::numeric_limits<float>::quiet_NaN();
			room[round % count] = INFINITY;
		}
		const Rect3 box = draw.box(grid);
		const uint32_t all = (1u << count) - 1u;
		const uint32_t mask = round % 3 == 0 ? all : ((uint32_t)draw.rng() & all);

		const ScalarPlanes scalar = { planes.data(), count, room.data() };
		PlaneLanes lanes;
		lanes.set(planes.data(), count, room.data());
		ASSERT_EQ(lanes.all, lanes_of(all, count));

		const bool meets = scalar.meets(box, mask);
		ASSERT_EQ(lanes.meets(box, lanes_of(mask, count)), meets) << round;
		const uint32_t left = scalar.left(box, mask);
		ASSERT_EQ(lanes.left(box, lanes_of(mask, count)), lanes_of(left, count)) << round;
		ASSERT_EQ(lanes.all_masked(lanes_of(left, count)), scalar.all_masked(left)) << round;
		// Lanes without a plane: never outside, never inside.
		const uint32_t spare = 0xFFu & ~lanes.all;
		ASSERT_EQ(lanes.meets(box, lanes_of(mask, count) | spare), meets) << round;
		ASSERT_EQ(lanes.left(box, lanes_of(mask, count) | spare), lanes_of(left, count) | spare) << round;

		(meets ? met : missed)++;
		cleared += left != mask;
	}
	// The draws reach every answer.
	EXPECT_GT(met, 1000);
	EXPECT_GT(missed, 1000);
	EXPECT_GT(cleared, 1000);
}
#endif
