/*
 * Checks four-lane SSE helpers against scalar code, one lane at a time and by bit pattern rather
 * than by tolerance. The arithmetic test packs four different inputs, runs each operation once,
 * then takes every lane out and compares it with the Vector3 or Matrix4 result for that input. The
 * other test covers masks, negation and selection, where a set lane is all ones and a clear one
 * all zeros. Without SSE2 no test is built.
 */
#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "math_test_util.h"
#include "types/math/lanes.h"

namespace {

Uint32 bits(float p_f) {
	Uint32 b;
	memcpy(&b, &p_f, sizeof(b));
	return b;
}

float lane(__m128 p_v, int p_k) {
	// _mm_store_ps needs a 16-byte aligned address.
	alignas(16) float f[4];
	_mm_store_ps(f, p_v);
	return f[p_k];
}

Vector3 lane(const Lane3 &p_v, int p_k) {
	return Vector3(lane(p_v.x, p_k), lane(p_v.y, p_k), lane(p_v.z, p_k));
}

// Equal bit for bit (0 is not -0), or both NaN: which of two NaNs an
// operation passes on depends on the order of its operands, which the
// compiler may swap in scalar code.
bool same(float p_want, float p_got) {
	return bits(p_want) == bits(p_got) || (std::isnan(p_want) && std::isnan(p_got));
}

::testing::AssertionResult same(const Vector3 &p_want, const Vector3 &p_got) {
	if (same(p_want.x, p_got.x) && same(p_want.y, p_got.y) && same(p_want.z, p_got.z)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << p_got << " instead of " << p_want;
}

// Turns four vectors into three rows, all x, then all y, then all z, so that lane k holds p_v[k].
Lane3 load(const Vector3 (&p_v)[4]) {
	alignas(16) float f[3][4];
	for (int k = 0; k < 4; k++) {
		f[0][k] = p_v[k].x;
		f[1][k] = p_v[k].y;
		f[2][k] = p_v[k].z;
	}
	return lanes_load(f);
}

// Vectors whose products round, overflow, underflow and meet the values
// that are not finite, four at a time.
std::vector<Vector3> awkward_vectors() {
	const float inf = std::numeric_limits<float>::infinity();
	std::vector<Vector3> v = {
		Vector3(0, -0.0f, 0), Vector3(1, 2, 3), Vector3(FLT_MAX, -FLT_MAX, 2), Vector3(1e-30f, 1e-20f, -1e-25f),
		Vector3(inf, 1, 0), Vector3(NAN, 2, -3), Vector3(-inf, inf, 1), Vector3(FLT_MIN / 4, 3, 1e30f),
	};
	std::mt19937 rng(11);
	std::uniform_real_distribution<float> unit(-1, 1);
	std::uniform_int_distribution<int> exponent(-40, 40);
	// With the eight vectors above this makes 64, a multiple of the eight that the arithmetic test
	// takes per round; a remainder would go untested.
	for (int i = 0; i < 56; i++) {
		v.push_back(Vector3(std::ldexp(unit(rng), exponent(rng)), std::ldexp(unit(rng), exponent(rng)), unit(rng) * 1000));
	}
	return v;
}

// Each lane does what Vector3 and Matrix4 do on its own vector, bit for bit.
TEST(LanesTest, VectorArithmeticMatchesTheScalarOnEveryLane) {
	const std::vector<Vector3> v = awkward_vectors();
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> unit(-2, 2);
	for (size_t at = 0; at + 8 <= v.size(); at += 8) {
		Vector3 a[4], b[4];
		Matrix4 m[4];
		alignas(16) float e[12][4];
		for (int k = 0; k < 4; k++) {
			a[k] = v[at + k];
			// Rotated by one so that partners differ in position: in the first round lane 0 meets
			// the NaN vector v[5] and lane 3 meets v[4], which holds an infinity.
			b[k] = v[at + 4 + (k + 1) % 4];
			for (int i = 0; i < 16; i++) {
				m[k].elements[i] = unit(rng);
			}
			// Element 5 is row 1, column 1, so it multiplies y. In the first round lane 2 has y =
			// -FLT_MAX, and the product overflows.
			m[k].elements[5] = k == 2 ? 1e30f : m[k].elements[5];
			for (int row = 0; row < 3; row++) {
				for (int col = 0; col < 4; col++) {
					// Matrix4 elements run column by column, e row by row without the bottom row:
					// elements[12], row 0 of column 3, goes to e[3].
					e[4 * row + col][k] = m[k].elements[4 * col + row];
				}
			}
		}
		const Lane3 la = load(a), lb = load(b);
		const __m128 dot = lanes_dot(la, lb);
		const Lane3 cross = lanes_cross(la, lb);
		const Lane3 diff = lanes_sub(la, lb);
		const Lane3 scaled = lanes_scale(la, lanes_dot(lb, lb));
		const Lane3 moved = lanes_transform(e, la);
		for (int k = 0; k < 4; k++) {
			SCOPED_TRACE(::testing::Message() << "vectors " << a[k] << " and " << b[k]);
			EXPECT_TRUE(same(a[k].dot(b[k]), lane(dot, k))) << lane(dot, k);
			EXPECT_TRUE(same(Vector3::cross(a[k], b[k]), lane(cross, k)));
			EXPECT_TRUE(same(a[k] - b[k], lane(diff, k)));
			EXPECT_TRUE(same(a[k] * b[k].dot(b[k]), lane(scaled, k)));
			Vector3 t = a[k];
			m[k].transform(t);
			EXPECT_TRUE(same(t, lane(moved, k)));
		}
	}
}

TEST(LanesTest, MasksAndSigns) {
	const float inf = std::numeric_limits<float>::infinity();
	const float values[] = { 0.0f, -0.0f, 1.5f, -FLT_MAX, FLT_MAX, inf, -inf, NAN, FLT_MIN / 8, -3e38f, 7.0f, -1e-40f };
	for (int at = 0; at < 12; at += 4) {
		// The array has no guaranteed 16-byte alignment, hence the unaligned load.
		const __m128 v = _mm_loadu_ps(values + at);
		const __m128 finite = lanes_finite(v);
		const __m128 negated = lanes_negate(v);
		// The finite lanes pick the value, the others -1.
		const __m128 picked = lanes_select(finite, v, _mm_set1_ps(-1));
		for (int k = 0; k < 4; k++) {
			const float x = values[at + k];
			SCOPED_TRACE(x);
			const bool is_finite = std::isfinite(x);
			// Compared as bits because an all-ones mask read as a float is NaN, which equals
			// nothing.
			EXPECT_EQ(is_finite ? 0xFFFFFFFFu : 0u, bits(lane(finite, k)));
			// Only the sign bit may change, for zeros and NaN too: subtracting from 0 would turn 0
			// into 0, not -0.
			EXPECT_EQ(bits(x) ^ 0x80000000u, bits(lane(negated, k)));
			EXPECT_EQ(bits(is_finite ? x : -1.0f), bits(lane(picked, k)));
		}
	}
	// Masks as they are stored, and indices where -1 means none.
	alignas(16) const Uint32 stored[4] = { ~0u, 0u, 0u, ~0u };
	// Index 0 counts as present, and -5 shows that other negative values also mean none.
	alignas(16) const int index[4] = { 0, -1, 7, -5 };
	const __m128 mask = lanes_mask(stored);
	const __m128 having = lanes_having(index);
	const Uint32 want_having[4] = { ~0u, 0u, ~0u, 0u };
	for (int k = 0; k < 4; k++) {
		EXPECT_EQ(stored[k], bits(lane(mask, k))) << k;
		EXPECT_EQ(want_having[k], bits(lane(having, k))) << k;
	}
}

} // namespace

#endif
