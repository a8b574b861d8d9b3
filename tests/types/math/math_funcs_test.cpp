#include <gtest/gtest.h>

#include <cmath>

#include "types/math/math_funcs.h"

namespace {

// Taken during static initialization, before any test draws a number.
const Uint32 start_seed = Math::default_seed;

// Runs a test body against the shared generator from a given state and
// puts the state back afterwards.
class SharedSeed {
public:
	explicit SharedSeed(Uint32 p_seed) :
			saved(Math::default_seed) { Math::default_seed = p_seed; }
	~SharedSeed() { Math::default_seed = saved; }

private:
	Uint32 saved;
};

} // namespace

TEST(MathRandom, StartsAt1234567) {
	EXPECT_EQ(start_seed, 1234567u);
}

TEST(MathRandom, FirstValuesFromStartSeed) {
	SharedSeed s(1234567);
	const Uint32 expected[] = { 1422014746u, 456328559u, 849987676u, 681650688u, 1825340118u };
	for (Uint32 e : expected) {
		EXPECT_EQ(Math::rand(), e);
	}
	// The stored state is the value itself while no step came out negative.
	EXPECT_EQ(Math::default_seed, 1825340118u);
}

TEST(MathRandom, NegativeStepKeepsWrappedSeed) {
	SharedSeed s(1234567);
	for (int i = 0; i < 117; i++) {
		Math::rand();
	}
	ASSERT_EQ(Math::default_seed, 1526889293u);
	EXPECT_EQ(Math::rand(), 2146249449u);
	EXPECT_EQ(Math::default_seed, 4293733097u);
	// The next step divides the large unsigned state as it is.
	Uint32 seed = 4293733097u;
	Uint32 q = seed / 127773u, m = seed % 127773u;
	Uint32 n = 16807u * m - 2836u * q;
	EXPECT_EQ(Math::rand(), n & 0x7FFFFFFFu);
	EXPECT_EQ(Math::default_seed, n);
}

TEST(MathRandom, OwnSeedSequence) {
	Uint32 seed = 0;
	EXPECT_EQ(Math::rand_from_seed(&seed), 719435623u);
	EXPECT_EQ(seed, 719435623u);
	// Own seeds leave the shared one alone and follow the same steps.
	Uint32 shared = Math::default_seed;
	seed = 1234567;
	EXPECT_EQ(Math::rand_from_seed(&seed), 1422014746u);
	EXPECT_EQ(Math::rand_from_seed(&seed), 456328559u);
	EXPECT_EQ(seed, 456328559u);
	EXPECT_EQ(Math::default_seed, shared);
}

TEST(MathRandom, ScalingAtSeedZero) {
	{
		SharedSeed s(0);
		EXPECT_EQ(Math::randf(), 0.3350133184972281);
		EXPECT_EQ(Math::default_seed, 719435623u);
	}
	{
		SharedSeed s(0);
		// Scaled by exactly 2^-31 (the float constant).
		EXPECT_EQ(Math::random(0, 1), std::ldexp(719435623.0, -31));
	}
	{
		SharedSeed s(0);
		EXPECT_EQ(Math::random(10, 20), 10 + std::ldexp(719435623.0, -31) * 10);
	}
	{
		SharedSeed s(0);
		EXPECT_EQ(Math::random(5, 5), 5.0);
	}
}

TEST(MathRandom, RangesHold) {
	SharedSeed s(1234567);
	for (int i = 0; i < 2000; i++) {
		double f = Math::randf();
		EXPECT_TRUE(f >= 0 && f <= 1) << f;
		double r = Math::random(-3, 7);
		EXPECT_TRUE(r >= -3 && r < 7) << r;
		double back = Math::random(10, 0);
		EXPECT_TRUE(back > 0 && back <= 10) << back;
		EXPECT_LE(Math::rand(), (Uint32)Math::RANDOM_MAX);
	}
}

TEST(MathScalar, Rounding) {
	struct Case {
		double in, out;
	} cases[] = {
		{ 2.5, 3 }, { -2.5, -3 }, { -0.5, -1 }, { 0.5, 1 }, { 1.49, 1 }, { -1.49, -1 }, { 0, 0 }, { -3.7, -4 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::round(c.in), c.out) << c.in;
	}
	EXPECT_EQ(Math::floor(-1.5), -2.0);
	EXPECT_EQ(Math::floor(1.5), 1.0);
}

TEST(MathScalar, RemainderKeepsDividendSign) {
	EXPECT_EQ(Math::fmod(-7, 3), -1.0);
	EXPECT_EQ(Math::fmod(7, -3), 1.0);
	EXPECT_EQ(Math::fmod(7, 3), 1.0);
}

TEST(MathScalar, TrigonometryWithoutClamping) {
	const double pi = 3.14159265358979323846;
	EXPECT_TRUE(std::isnan(Math::acos(1.0000001)));
	EXPECT_TRUE(std::isnan(Math::asin(-1.0000001)));
	EXPECT_EQ(Math::acos(1), 0.0);
	EXPECT_DOUBLE_EQ(Math::acos(-1), pi);
	EXPECT_DOUBLE_EQ(Math::acos(0), pi / 2);
	EXPECT_DOUBLE_EQ(Math::asin(1), pi / 2);
	EXPECT_DOUBLE_EQ(Math::asin(-1), -pi / 2);
	EXPECT_DOUBLE_EQ(Math::asin(0.5), std::asin(0.5));
	EXPECT_DOUBLE_EQ(Math::atan2(1, -1), 3 * pi / 4);
	EXPECT_EQ(Math::pow(2, 10), 1024.0);
	EXPECT_EQ(Math::sqrt(2.25), 1.5);
	EXPECT_DOUBLE_EQ(Math::sin(pi / 6), 0.5);
	EXPECT_DOUBLE_EQ(Math::cos(pi / 3), 0.5);
	EXPECT_EQ(Math::absf(-2.5f), 2.5f);
	EXPECT_EQ(Math::absd(-2.5), 2.5);
}
