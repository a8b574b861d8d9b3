/*
 * Prints vectors, faces and boxes as text and compares vectors and faces within a tolerance, so
 * that a failed gtest check shows both values; faces and boxes are handled by applying the vector
 * code to their parts.
 */
#ifndef TESTS_TYPES_MATH_GEOMETRY_TEST_UTIL_H
#define TESTS_TYPES_MATH_GEOMETRY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "types/math/face3.h"
#include "types/math/plane.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"

// Text forms for failure messages (kept out of operator<< so that they
// cannot clash with other tests' printers).
namespace geo_test {

inline std::string str(const Vector3 &p_v) {
	std::ostringstream os;
	os << "(" << p_v.x << ", " << p_v.y << ", " << p_v.z << ")";
	return os.str();
}

inline std::string str(const Face3 &p_f) {
	return "[" + str(p_f.vertex[0]) + " " + str(p_f.vertex[1]) + " " + str(p_f.vertex[2]) + "]";
}

inline std::string str(const Rect3 &p_r) {
	return "{" + str(p_r.pos) + " size " + str(p_r.size) + "}";
}

// The tolerance is absolute, inclusive and taken per axis, so 1e-5 is strict for large
// coordinates: floats near 1000 are about 6e-5 apart. A NaN component makes the check fail.
inline ::testing::AssertionResult vec_near(const Vector3 &p_a, const Vector3 &p_b, float p_tol = 1e-5f) {
	if (std::fabs(p_a.x - p_b.x) <= p_tol && std::fabs(p_a.y - p_b.y) <= p_tol && std::fabs(p_a.z - p_b.z) <= p_tol) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << str(p_a) << " is not " << str(p_b);
}

// Corners are compared by index, so the same triangle starting at another corner does not match.
inline ::testing::AssertionResult face_near(const Face3 &p_a, const Face3 &p_b, float p_tol = 1e-5f) {
	for (int i = 0; i < 3; i++) {
		if (!vec_near(p_a.vertex[i], p_b.vertex[i], p_tol)) {
			return ::testing::AssertionFailure() << str(p_a) << " is not " << str(p_b);
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace geo_test

#endif
