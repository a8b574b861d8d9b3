/*
 * Checks the in-place Gauss-Jordan inversion behind matrix4_inverse. A shared helper runs the
 * scalar form and, where SSE2 is compiled in, the vector form on separate copies of one input, and
 * demands the same return value and the same bits. Random, tied, singular and non-finite matrices
 * go through that helper, and a last test checks a known inverse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "math_test_util.h"
#include "types/math/matrix4_inverse.h"

namespace {

// Same outcome and the same bits from every form of the elimination.
void expect_forms_agree(const float *p_m, const char *p_what) {
	float scalar[16];
	std::memcpy(scalar, p_m, sizeof(scalar));
	bool ok_scalar = matrix4_inverse::gauss_jordan_scalar(scalar);
	if (!ok_scalar) {
		// Bytes are compared because NaN never equals itself, so an untouched NaN matrix would
		// fail a comparison by value.
		EXPECT_EQ(std::memcmp(scalar, p_m, sizeof(scalar)), 0) << p_what << ": a failed inversion changed the matrix";
	}
#if defined(__SSE2__)
	float simd[16];
	std::memcpy(simd, p_m, sizeof(simd));
	bool ok_simd = matrix4_inverse::gauss_jordan_sse2(simd);
	EXPECT_EQ(ok_simd, ok_scalar) << p_what;
	// This also holds after a failed inversion. mat_near only supplies the message: two zeros of
	// opposite sign fail the memcmp but leave its text empty.
	EXPECT_EQ(std::memcmp(simd, scalar, sizeof(simd)), 0) << p_what << "\n"
														  << mat_near(simd, scalar, 0).message();
#endif
}

} // namespace

TEST(Matrix4Inverse, FormsAgreeOnRandomMatrices) {
	// The fixed seed makes a failure repeatable.
	std::mt19937 gen(42);
	std::uniform_real_distribution<float> u(-10, 10);
	for (int i = 0; i < 2000; i++) {
		float m[16];
		for (float &e : m) {
			e = u(gen);
		}
		expect_forms_agree(m, "random");
	}
}

TEST(Matrix4Inverse, FormsAgreeOnTiesAndSpecialValues) {
	std::mt19937 gen(43);
	// Small integers: many equal magnitudes, so the first candidate in
	// storage order must win in both forms; also singular ones.
	std::uniform_int_distribution<int> small(-2, 2);
	for (int i = 0; i < 3000; i++) {
		float m[16];
		for (float &e : m) {
			e = (float)small(gen);
		}
		expect_forms_agree(m, "small integers");
	}
	const float nan = NAN, inf = INFINITY;
	const float cases[][16] = {
		{ 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 8, 0, 0 },
		{ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
		{ 1e-7f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
		{ 5e-8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
		{ nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
		{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, nan },
		{ nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan },
		{ inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
		{ -3, 3, 0, 0, 3, 3, 0, 0, 0, 0, -3, 3, 0, 0, 3, 3 },
	};
	for (const auto &c : cases) {
		expect_forms_agree(c, "special");
	}
}

TEST(Matrix4Inverse, InvertsInPlace) {
	// Row-major view: [[2, 0, 0, 1], [0, 4, 0, 0], [0, 0, 8, 0], [0, 0, 0, 1]].
	float m[16] = { 2, 0, 0, 1, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1 };
	ASSERT_TRUE(matrix4_inverse::gauss_jordan(m));
	// The pivots 2, 4 and 8 are powers of two, so the quotients are exact and bits can be
	// compared. Row 0 solves x = 0.5 * (x' - w), hence 0.5 and -0.5. A negative zero anywhere
	// would fail.
	const float expected[16] = { 0.5f, 0, 0, -0.5f, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1 };
	EXPECT_EQ(std::memcmp(m, expected, sizeof(m)), 0) << mat_near(m, expected, 0).message();
}
