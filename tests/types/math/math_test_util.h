/*
 * Prints the math value types in gtest failure messages and compares them within a tolerance. The
 * stream operators build on one another, so a plane or a box prints its vectors through the
 * Vector3 one. The near helpers return an AssertionResult, so an EXPECT_TRUE around them shows
 * both operands and not just "false".
 */
#ifndef TESTS_TYPES_MATH_MATH_TEST_UTIL_H
#define TESTS_TYPES_MATH_MATH_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"

// Readable failure output for the value types.
inline std::ostream &operator<<(std::ostream &os, const Vector3 &v) {
	return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream &operator<<(std::ostream &os, const Quat &q) {
	return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline std::ostream &operator<<(std::ostream &os, const Plane &p) {
	return os << "[" << p.normal << " d " << p.d << "]";
}
inline std::ostream &operator<<(std::ostream &os, const Rect3 &r) {
	return os << "[" << r.pos << " size " << r.size << "]";
}
inline std::ostream &operator<<(std::ostream &os, const Matrix4 &m) {
	os << "{";
	for (int i = 0; i < 16; i++) {
		os << (i ? ", " : "") << m.elements[i];
	}
	return os << "}";
}

inline ::testing::AssertionResult vec_near(const Vector3 &a, const Vector3 &b, double tol) {
	// The tolerance is absolute and applies to each component alone. A NaN makes its comparison
	// false, so it ends in the failure branch.
	if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << a << " vs " << b << " (tolerance " << tol << ")";
}

inline ::testing::AssertionResult quat_near(const Quat &a, const Quat &b, double tol) {
	// Signs count: q and -q describe the same rotation but are not near each other here.
	if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol && std::fabs(a.w - b.w) <= tol) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << a << " vs " << b << " (tolerance " << tol << ")";
}

// Elements compared with a tolerance relative to the larger magnitude
// (absolute below 1).
inline ::testing::AssertionResult mat_near(const float *a, const float *b, double tol) {
	for (int i = 0; i < 16; i++) {
		// With tol 1e-6, elements near 1e7 may differ by about 10, while elements below 1 may
		// differ by 1e-6.
		double scale = std::fmax(1.0, std::fmax(std::fabs(a[i]), std::fabs(b[i])));
		// Written as a negated <= so that a NaN difference fails. Two equal infinities fail too,
		// since inf - inf is NaN.
		if (!(std::fabs((double)a[i] - b[i]) <= tol * scale)) {
			::testing::AssertionResult r = ::testing::AssertionFailure();
			r << "element " << i << ": " << a[i] << " vs " << b[i] << "\n{";
			for (int j = 0; j < 16; j++) {
				r << (j ? ", " : "") << a[j];
			}
			r << "}\n{";
			for (int j = 0; j < 16; j++) {
				r << (j ? ", " : "") << b[j];
			}
			return r << "}";
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult mat_near(const Matrix4 &a, const Matrix4 &b, double tol) {
	return mat_near(a.elements, b.elements, tol);
}

#endif
