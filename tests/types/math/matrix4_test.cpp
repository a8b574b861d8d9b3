/*
 * Tests Matrix4 in two ways: against small matrices worked out by hand, often compared exactly,
 * and against GLM on seeded random input within a tolerance. Both libraries store columns one
 * after another, so the conversion helpers copy elements straight across. Products apply the right
 * operand first, and the translate, scale and rotate methods multiply on the right, which decides
 * the expected values throughout. Tests of refused input also check what state the matrix is left
 * in, and some read the reports through an ErrorCapture created before the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "math_test_util.h"
#include "support/error_capture.h"
#include "types/math/matrix4.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"

namespace {

const float PI = 3.14159265358979323846f;

Matrix4 diag(float a, float b, float c, float d) {
	return Matrix4(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

// Copies in storage order without transposing: elements 0 to 3 are the first column on both sides,
// and 12 to 14 hold the translation.
Matrix4 from_glm(const glm::mat4 &m) {
	Matrix4 r;
	const float *p = glm::value_ptr(m);
	for (int i = 0; i < 16; i++) {
		r.elements[i] = p[i];
	}
	return r;
}

glm::mat4 to_glm(const Matrix4 &m) {
	return glm::make_mat4(m.elements);
}

// A default Matrix4 is the identity, so multiplying a rotation onto it gives the plain axis
// rotation. The result is returned by value, as m is local.
Matrix4 rx(float a) {
	Matrix4 m;
	return m.rotate_x(a);
}
Matrix4 ry(float a) {
	Matrix4 m;
	return m.rotate_y(a);
}
Matrix4 rz(float a) {
	Matrix4 m;
	return m.rotate_z(a);
}

// Well-conditioned random transforms: rotation, scales in [0.5, 2],
// translation in [-10, 10].
class RandomTransforms {
public:
	// One generator feeds all the draws, so adding or reordering a call changes what later calls
	// return. Values can also differ between standard libraries, so tests should not depend on
	// particular ones.
	explicit RandomTransforms(unsigned p_seed) :
			gen(p_seed) {}
	float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
	Vector3 unit_axis() {
		Vector3 v;
		// Draws again while the vector is shorter than 0.1, so that normalizing never divides by a
		// length close to zero.
		do {
			v = Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
		} while (v.length() < 0.1f);
		return v.get_normalized();
	}
	Matrix4 transform() {
		Matrix4 m;
		m.load_rotate(unit_axis(), uniform(-PI, PI));
		// Multiplies on the right, so a vector is scaled first and rotated afterwards. The
		// translation is then written directly and is affected by neither.
		m.scale(uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2));
		m.set_translation(Vector3(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10)));
		return m;
	}
	// Full 4x4 with dominant diagonal (also a non-affine bottom row).
	Matrix4 general() {
		Matrix4 m;
		for (int i = 0; i < 16; i++) {
			m.elements[i] = uniform(-1, 1);
		}
		// Indices 0, 5, 10 and 15 are the diagonal. Adding 4 or -4 to a value in [-1, 1] leaves at
		// least 3 in magnitude, against three neighbours of at most 1 each, which keeps the matrix
		// invertible.
		for (int i = 0; i < 4; i++) {
			m.elements[i * 5] += (i % 2 ? -4.0f : 4.0f);
		}
		return m;
	}

private:
	std::mt19937 gen;
};

} // namespace

TEST(Matrix4, IdentityAndAccess) {
	Matrix4 m;
	EXPECT_EQ(m, Matrix4::IDENTITY);
	EXPECT_TRUE(m.is_identity());
	EXPECT_FALSE(m.is_zero());
	EXPECT_EQ(Matrix4::IDENTITY.elements[0], 1);
	EXPECT_EQ(Matrix4::IDENTITY.elements[15], 1);
	EXPECT_EQ(Matrix4::IDENTITY.elements[1], 0);
	m.load_zero();
	EXPECT_TRUE(m.is_zero());
	m.load_identity();
	EXPECT_TRUE(m.is_identity());
	// Exact comparison: a full turn is not the identity any more.
	m.rotate_z(2 * PI);
	// PI is a rounded float, so the sine of 2 * PI comes out near 1.7e-7 and not 0.
	EXPECT_FALSE(m.is_identity());
	EXPECT_TRUE(mat_near(m, Matrix4::IDENTITY, 1e-6));

	Matrix4 s(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(s.elements[i], i);
	}
	// Arguments are column, then row, and the element is column * 4 + row: (1, 2) gives 6 and (3,
	// 0) gives 12. The setter below agrees, with (2, 1) reaching element 9.
	EXPECT_EQ(s.get(1, 2), 6);
	EXPECT_EQ(s.get(3, 0), 12);
	EXPECT_EQ(s.get_x(), Vector3(0, 1, 2));
	EXPECT_EQ(s.get_y(), Vector3(4, 5, 6));
	EXPECT_EQ(s.get_z(), Vector3(8, 9, 10));
	EXPECT_EQ(s.get_translation(), Vector3(12, 13, 14));
	Matrix4 t;
	t.set(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	EXPECT_TRUE(t.cmp(s));
	t.set(2, 1, -1);
	EXPECT_EQ(t.elements[9], -1);
	t.set(s);
	EXPECT_EQ(t, s);
	s.set_translation(Vector3(-1, -2, -3));
	EXPECT_EQ(s.get_translation(), Vector3(-1, -2, -3));
	s.clear_translation();
	EXPECT_EQ(s.get_translation(), Vector3());
	// Clearing the translation zeroes elements 12 to 14 only.
	EXPECT_EQ(s.elements[15], 15);
	s.clear_rotation_scaling();
	// The upper 3x3 becomes the identity, while the bottom row 3, 7, 11, 15 keeps its values.
	EXPECT_EQ(s, Matrix4(1, 0, 0, 3, 0, 1, 0, 7, 0, 0, 1, 11, 0, 0, 0, 15));
	Matrix4 tr(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	tr.transpose();
	EXPECT_EQ(tr, Matrix4(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
	// Scale is the length of each column's first three elements: (3, 4, 0) gives 5. The nines in
	// the bottom row must not count.
	EXPECT_EQ(Matrix4(3, 4, 0, 9, 0, 0, 2, 9, 1, 0, 0, 9, 0, 0, 0, 1).get_scale(), Vector3(5, 2, 1));
}

TEST(Matrix4, BadIndicesAreReported) {
	ErrorCapture cap;
	Matrix4 m;
	m.set_col(4, 1, 2, 3, 4);
	m.set_col(-1, 1, 2, 3, 4);
	// A refused column index writes nothing, so the matrix is still the identity.
	EXPECT_TRUE(m.is_identity());
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.messages()[0], "Index col out of size (4).");
	EXPECT_EQ(cap.messages()[1], "Index col out of size (4).");
	EXPECT_EQ(cap.reports()[0].file, "types/math/matrix4.cpp");
	m.set_col(3, 1, 2, 3, 4);
	EXPECT_EQ(m.get_translation(), Vector3(1, 2, 3));
	EXPECT_EQ(m.elements[15], 4);
	EXPECT_EQ(cap.count(), 2u);

	// Element access never leaves the sixteen floats.
	cap.clear();
	// An out-of-range read reports and returns 0.
	EXPECT_EQ(m.get(4, 0), 0);
	EXPECT_EQ(m.get(0, -1), 0);
	m.set(0, 4, 7);
	// Unchecked, column 0 row 4 would land on element 4, the start of column 1. That is still
	// inside the array, so only this check would notice a missing row test.
	EXPECT_EQ(m.elements[4], 0);
	std::vector<std::string> expected = {
		"Index p_col out of size (4).",
		"Index p_row out of size (4).",
		"Index p_row out of size (4).",
	};
	EXPECT_EQ(cap.messages(), expected);
}

TEST(Matrix4, Arithmetic) {
	Matrix4 a(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	Matrix4 b = diag(1, 1, 1, 1);
	Matrix4 s = a + b;
	EXPECT_EQ(s.elements[0], 1);
	EXPECT_EQ(s.elements[1], 1);
	// Small integers are exact in float, so sums and differences can be compared for equality
	// here.
	EXPECT_EQ(s - b, a);
	Matrix4 c;
	c.add(a, b);
	EXPECT_EQ(c, s);
	c.sub(a, b);
	EXPECT_EQ(c.elements[5], 4);
	c = a;
	c += b;
	EXPECT_EQ(c, s);
	c -= b;
	EXPECT_EQ(c, a);
	c.add(b).sub(b);
	EXPECT_EQ(c, a);

	// this * m: m acts first.
	Matrix4 t, sc;
	t.load_translate(1, 2, 3);
	sc.load_scale(2, 2, 2);
	Vector3 v(1, 1, 1);
	(t * sc).transform(v);
	// The scale acts first: (1, 1, 1) becomes (2, 2, 2), then the translation adds (1, 2, 3).
	EXPECT_EQ(v, Vector3(3, 4, 5));
	Matrix4 m = t;
	m.mul(sc);
	EXPECT_EQ(m, t * sc);
	m.mul(sc, t);
	// With the operands swapped the translation itself is scaled, from (1, 2, 3) to (2, 4, 6).
	EXPECT_EQ(m.get_translation(), Vector3(2, 4, 6));
	// Aliased operands.
	m = t;
	// Destination and both operands are one matrix, so the product must not overwrite elements it
	// has yet to read. Translating twice doubles the offset.
	m.mul(m, m);
	EXPECT_EQ(m.get_translation(), Vector3(2, 4, 6));
}

TEST(Matrix4, MultiplyMatchesGlm) {
	RandomTransforms r(7);
	for (int i = 0; i < 200; i++) {
		Matrix4 a = r.general(), b = r.transform();
		EXPECT_TRUE(mat_near(a * b, from_glm(to_glm(a) * to_glm(b)), 1e-6));
	}
}

TEST(Matrix4, InverseMatchesGlm) {
	RandomTransforms r(11);
	for (int i = 0; i < 200; i++) {
		// Alternates affine matrices with full ones, so an inverse that assumed a bottom row of 0,
		// 0, 0, 1 would fail on the odd rounds.
		Matrix4 m = (i % 2) ? r.general() : r.transform();
		Matrix4 inv = m;
		ASSERT_TRUE(inv.set_as_inverse());
		EXPECT_TRUE(mat_near(inv, from_glm(glm::inverse(to_glm(m))), 2e-5));
		EXPECT_TRUE(mat_near(m * inv, Matrix4::IDENTITY, 2e-5));
		// inverse() must leave m alone and give exactly what the in-place form gives.
		EXPECT_EQ(m.inverse(), inv);
	}
}

TEST(Matrix4, InverseNeedsPivoting) {
	// Zero diagonal: only row and column exchanges find the pivots.
	Matrix4 perm(0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 8, 0, 0);
	Matrix4 inv = perm;
	ASSERT_TRUE(inv.set_as_inverse());
	EXPECT_TRUE(mat_near(perm * inv, Matrix4::IDENTITY, 1e-7));
	EXPECT_TRUE(mat_near(inv, from_glm(glm::inverse(to_glm(perm))), 1e-7));
}

TEST(Matrix4, InversePivotThreshold) {
	// The limit is not on single entries: diag(1e-4, 1e-4, 1, 1) is refused although 1e-4 is far
	// above the accepted 1e-7. The results fit a limit on the product of the pivots, 1e-8 here,
	// lying between 5e-8 and 1e-7. In the fifth case the second column is twice the first, so the
	// matrix is singular.
	struct Case {
		Matrix4 m;
		bool invertible;
	} cases[] = {
		{ diag(1e-7f, 1, 1, 1), true },
		{ diag(5e-8f, 1, 1, 1), false },
		{ diag(1e-4f, 1e-4f, 1, 1), false },
		{ diag(1e-3f, 1e-3f, 1, 1), true },
		{ Matrix4(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), false },
		{ Matrix4().load_zero(), false },
	};
	for (const Case &c : cases) {
		Matrix4 m = c.m;
		EXPECT_EQ(m.set_as_inverse(), c.invertible) << c.m;
		if (!c.invertible) {
			// A singular matrix is left as it was.
			EXPECT_EQ(m, c.m);
		}
	}
	Matrix4 m = diag(1e-7f, 1, 1, 1);
	m.set_as_inverse();
	// Floats near 1e7 are 1 apart, so the quotient 1 / 1e-7f rounds to exactly 1e7f.
	EXPECT_EQ(m.elements[0], 1e7f);
	EXPECT_EQ(m.elements[5], 1);
	// Non-numbers never count as pivots.
	Matrix4 nan = Matrix4().load_zero();
	for (float &e : nan.elements) {
		e = NAN;
	}
	EXPECT_FALSE(nan.set_as_inverse());
}

TEST(Matrix4, TranslateScaleOrder) {
	Matrix4 m;
	m.scale(2, 2, 2);
	m.translate(1, 2, 3);
	// The later translation passes through the earlier scale, so (1, 2, 3) arrives as (2, 4, 6).
	// In the reverse order below it stays (1, 2, 3).
	EXPECT_EQ(m.get_translation(), Vector3(2, 4, 6));
	Matrix4 n;
	n.translate(1, 2, 3);
	n.scale(2, 2, 2);
	EXPECT_EQ(n.get_translation(), Vector3(1, 2, 3));
	EXPECT_EQ(n.get_x(), Vector3(2, 0, 0));
	Matrix4 k;
	k.scale(Vector3(1, 2, 3)).translate(Vector3(1, 1, 1)).translate_neg(Vector3(0, 1, 0));
	// Both offsets go through the scale: (1, 1, 1) adds (1, 2, 3), then the negated (0, 1, 0)
	// takes away (0, 2, 0).
	EXPECT_EQ(k.get_translation(), Vector3(1, 0, 3));
	Matrix4 l;
	l.load_translate(Vector3(4, 5, 6));
	EXPECT_EQ(l.get_translation(), Vector3(4, 5, 6));
	l.load_scale(Vector3(4, 5, 6));
	EXPECT_EQ(l, diag(4, 5, 6, 1));
}

TEST(Matrix4, Rotations) {
	Matrix4 m;
	m.rotate_z(PI / 2);
	Vector3 v(1, 0, 0);
	m.transform(v);
	EXPECT_TRUE(vec_near(v, Vector3(0, 1, 0), 1e-6));
	// Positive angles turn counterclockwise seen from the tip of the axis: y goes to z about x, z
	// to x about y, and x to y about z.
	struct Case {
		Matrix4 m;
		Vector3 in, out;
	} cases[] = {
		{ rx(PI / 2), Vector3(0, 1, 0), Vector3(0, 0, 1) },
		{ ry(PI / 2), Vector3(0, 0, 1), Vector3(1, 0, 0) },
		{ rz(PI / 2), Vector3(0, 1, 0), Vector3(-1, 0, 0) },
		{ Matrix4().load_rotate(Vector3(0, 0, 1), PI / 2), Vector3(1, 0, 0), Vector3(0, 1, 0) },
		{ Matrix4().rotate(Vector3(1, 0, 0), PI), Vector3(0, 1, 0), Vector3(0, -1, 0) },
	};
	for (const Case &c : cases) {
		Vector3 r = c.in;
		c.m.transform(r);
		EXPECT_TRUE(vec_near(r, c.out, 1e-6)) << c.m;
	}
	// Element layout of the axis rotations.
	Matrix4 z = rz(0.3f);
	// Pins signs and storage order together: a transposed matrix would swap the two sines, which a
	// test at a half turn could not show.
	EXPECT_FLOAT_EQ(z.elements[1], std::sin(0.3f));
	EXPECT_FLOAT_EQ(z.elements[4], -std::sin(0.3f));
	Matrix4 y = ry(0.3f);
	EXPECT_FLOAT_EQ(y.elements[2], -std::sin(0.3f));
	EXPECT_FLOAT_EQ(y.elements[8], std::sin(0.3f));
	Matrix4 x = rx(0.3f);
	EXPECT_FLOAT_EQ(x.elements[6], std::sin(0.3f));
	EXPECT_FLOAT_EQ(x.elements[9], -std::sin(0.3f));
}

TEST(Matrix4, RotationsMatchGlm) {
	RandomTransforms r(3);
	for (int i = 0; i < 100; i++) {
		Vector3 axis = r.unit_axis();
		float angle = r.uniform(-PI, PI);
		glm::mat4 g = glm::rotate(glm::mat4(1), angle, glm::vec3(axis.x, axis.y, axis.z));
		EXPECT_TRUE(mat_near(Matrix4().load_rotate(axis, angle), from_glm(g), 2e-6));
		Matrix4 base = r.transform();
		Matrix4 rotated = base;
		rotated.rotate(axis, angle);
		// The rotation goes on the right of the base, so it acts in the base's local axes, the
		// same convention as glm::rotate on an existing matrix.
		EXPECT_TRUE(mat_near(rotated, from_glm(to_glm(base) * g), 1e-5));
		EXPECT_TRUE(mat_near(Matrix4(base).rotate_x(angle), from_glm(glm::rotate(to_glm(base), angle, glm::vec3(1, 0, 0))), 1e-5));
		EXPECT_TRUE(mat_near(Matrix4(base).rotate_y(angle), from_glm(glm::rotate(to_glm(base), angle, glm::vec3(0, 1, 0))), 1e-5));
		EXPECT_TRUE(mat_near(Matrix4(base).rotate_z(angle), from_glm(glm::rotate(to_glm(base), angle, glm::vec3(0, 0, 1))), 1e-5));
		// The components double as scale factors below, so mirroring by negative factors is
		// covered too.
		Vector3 t(r.uniform(-5, 5), r.uniform(-5, 5), r.uniform(-5, 5));
		EXPECT_TRUE(mat_near(Matrix4(base).translate(t), from_glm(glm::translate(to_glm(base), glm::vec3(t.x, t.y, t.z))), 1e-5));
		EXPECT_TRUE(mat_near(Matrix4(base).scale(t), from_glm(glm::scale(to_glm(base), glm::vec3(t.x, t.y, t.z))), 1e-5));
	}
}

TEST(Matrix4, EulerForms) {
	Vector3 e(0.3f, -0.5f, 0.7f);
	// The product rx * ry * rz turns a vector about z first and about x last.
	EXPECT_TRUE(mat_near(Matrix4().load_rotate_euler(e), rx(e.x) * ry(e.y) * rz(e.z), 1e-6));
	Matrix4 base = rz(1);
	EXPECT_TRUE(mat_near(Matrix4(base).rotate_euler(e), base * rx(e.x) * ry(e.y) * rz(e.z), 1e-6));

	Matrix4 m;
	m.set_euler_rotation(0.3f, -0.5f, 0.7f);
	// The first angle turns about y, the second about x, the third about z,
	// each negated.
	EXPECT_TRUE(mat_near(m, rz(-0.7f) * ry(-0.3f) * rx(0.5f), 1e-6));
	// Starting values that match none of the angles show that the call really writes its outputs.
	float a = 9, b = 9, c = 9;
	EXPECT_TRUE(m.get_euler_rotation(a, b, c));
	EXPECT_NEAR(a, 0.3f, 1e-6);
	EXPECT_NEAR(b, -0.5f, 1e-6);
	EXPECT_NEAR(c, 0.7f, 1e-6);

	// At the poles the third angle is folded into the second.
	Matrix4 pole(0.6f, 0, 1, 0, 0.8f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
	// Element 2 is the sine of the first angle, so 1 means PI / 2, where the other two turns share
	// an axis. The call then returns false but still fills all three: elements 4 and 5 give the
	// second angle, and the third is set to 0.
	EXPECT_FALSE(pole.get_euler_rotation(a, b, c));
	EXPECT_FLOAT_EQ(a, PI / 2);
	EXPECT_FLOAT_EQ(b, std::atan2(0.8f, 0.6f));
	EXPECT_EQ(c, 0);
	pole.elements[2] = -1;
	EXPECT_FALSE(pole.get_euler_rotation(a, b, c));
	EXPECT_FLOAT_EQ(a, -PI / 2);
	EXPECT_FLOAT_EQ(b, -std::atan2(0.8f, 0.6f));
	EXPECT_EQ(c, 0);
}

TEST(Matrix4, Projection) {
	Matrix4 p;
	p.set_projection(90, 1, 1, 100);
	// The angle is in degrees: the cotangent of half of 90 is 1. With near 1 and far 100 the depth
	// terms are -(100 + 1) / 99 and -2 * 100 * 1 / 99.
	Matrix4 expected(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99.0f, -1, 0, 0, -200.0f / 99.0f, 0);
	EXPECT_EQ(p, expected);

	// Degenerate calls keep the previous matrix.
	struct Case {
		float fov, aspect, n, f;
	} degenerate[] = { { 60, 1.5f, 1, 1 }, { 60, 0, 1, 100 }, { 0, 1, 1, 100 } };
	for (const Case &c : degenerate) {
		// Starting from a rotation and not the identity shows that a refused call does not reset
		// the matrix.
		Matrix4 m = rz(0.25f);
		m.set_projection(c.fov, c.aspect, c.n, c.f);
		EXPECT_EQ(m, rz(0.25f)) << c.fov << " " << c.aspect;
	}
}

TEST(Matrix4, ProjectionsMatchGlm) {
	RandomTransforms r(5);
	for (int i = 0; i < 100; i++) {
		float fov = r.uniform(20, 120), aspect = r.uniform(0.5f, 2.5f);
		// Far lies at least 5 beyond near, which keeps the depth divisor away from zero.
		float n = r.uniform(0.1f, 2), f = n + r.uniform(5, 500);
		Matrix4 p;
		p.set_projection(fov, aspect, n, f);
		EXPECT_TRUE(mat_near(p, from_glm(glm::perspective(glm::radians(fov), aspect, n, f)), 2e-6));
		// Left and bottom are negative, right and top positive, so the extents never vanish. They
		// are rarely symmetric, which exercises the off-centre terms.
		float l = r.uniform(-3, -1), rt = r.uniform(1, 3), b = r.uniform(-3, -1), t = r.uniform(1, 3);
		Matrix4 fr;
		fr.set_frustum(l, rt, b, t, n, f);
		EXPECT_TRUE(mat_near(fr, from_glm(glm::frustum(l, rt, b, t, n, f)), 2e-6));
		// Old contents must be overwritten completely, so the matrix starts as a rotation.
		Matrix4 o = rz(1);
		o.set_orthogonal(l, rt, b, t, -n, f);
		EXPECT_TRUE(mat_near(o, from_glm(glm::ortho(l, rt, b, t, -n, f)), 2e-6));
	}
}

TEST(Matrix4, Orthogonal) {
	Matrix4 m;
	m.set_orthogonal(-1, 1, -1, 1, -1, 1);
	// A box of -1 to 1 already has the target size, so only z changes: it flips, because the view
	// looks down -z.
	EXPECT_EQ(m, diag(1, 1, -1, 1));
	m.set_orthogonal(0, 2, 0, 2, 0, 2);
	// A range of 0 to 2 is centred on 1, which moves to 0: -(2 + 0) / (2 - 0) = -1 on each axis.
	EXPECT_EQ(m.get_translation(), Vector3(-1, -1, -1));
	EXPECT_EQ(m.elements[3], 0);
	EXPECT_EQ(m.elements[7], 0);
	EXPECT_EQ(m.elements[11], 0);
	EXPECT_EQ(m.elements[15], 1);
}

TEST(Matrix4, Frustum) {
	Matrix4 m;
	m.set_frustum(-1, 1, -1, 1, 1, 3);
	// With near 1 and far 3, element 10 is -(3 + 1) / 2 = -2 and element 14 is -2 * 3 * 1 / 2 =
	// -3. The -1 in element 11 puts -z into w.
	EXPECT_EQ(m, Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0));
}

TEST(Matrix4, LookAt) {
	RandomTransforms r(9);
	for (int i = 0; i < 100; i++) {
		Vector3 eye(r.uniform(-10, 10), r.uniform(-10, 10), r.uniform(-10, 10));
		Vector3 target(r.uniform(-10, 10), r.uniform(-10, 10), r.uniform(-10, 10));
		Matrix4 m = rz(2);
		m.set_lookat(eye, target, Vector3(0, 1, 0));
		// The camera's frame is the inverse of the view matrix.
		glm::mat4 view = glm::lookAt(glm::vec3(eye.x, eye.y, eye.z), glm::vec3(target.x, target.y, target.z), glm::vec3(0, 1, 0));
		EXPECT_TRUE(mat_near(m, from_glm(glm::inverse(view)), 2e-5));
	}
	Matrix4 m;
	m.set_lookat(Vector3(0, 0, 5), Vector3(0, 0, 0), Vector3(0, 1, 0));
	// The result places the camera in the world and is not a view matrix: the eye position is
	// stored as is, and the camera's own z points from target to eye.
	EXPECT_EQ(m, Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
	// Up along the view direction: X and Y stay zero.
	m.set_lookat(Vector3(0, 5, 0), Vector3(0, 0, 0), Vector3(0, 1, 0));
	EXPECT_EQ(m.get_x(), Vector3());
	EXPECT_EQ(m.get_z(), Vector3(0, 1, 0));
}

TEST(Matrix4, FromQuaternion) {
	Matrix4 m(Quat(0.2f, 0.4f, 0.6f, 1.0f));
	// The quaternion is not of unit length, and it is not normalized on the way: element 0 is w² +
	// x² - y² - z² = 1 + 0.04 - 0.16 - 0.36 = 0.52. The form 1 - 2(y² + z²), equal only for unit
	// quaternions, would give -0.04.
	EXPECT_NEAR(m.elements[0], 0.52, 1e-6);
	EXPECT_NEAR(m.elements[5], 0.76, 1e-6);
	EXPECT_NEAR(m.elements[10], 1.16, 1e-6);
	EXPECT_EQ(m.elements[15], 1);
	EXPECT_EQ(m.get_translation(), Vector3());
	Matrix4 l;
	l.load_rotate(Quat(0.2f, 0.4f, 0.6f, 1.0f));
	EXPECT_EQ(l, m);
	Matrix4 t;
	t.load_translate(1, 2, 3);
	t.rotate(Quat(0.2f, 0.4f, 0.6f, 1.0f));
	EXPECT_EQ(t, Matrix4().load_translate(1, 2, 3) * m);

	RandomTransforms r(13);
	for (int i = 0; i < 100; i++) {
		// Normalized, because the two libraries need only agree on unit quaternions.
		glm::quat g = glm::normalize(glm::quat(r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1)));
		Matrix4 q(Quat(g.x, g.y, g.z, g.w));
		EXPECT_TRUE(mat_near(q, from_glm(glm::mat4_cast(g)), 2e-6));
	}
}

TEST(Matrix4, Orthonormalize) {
	RandomTransforms r(17);
	for (int i = 0; i < 50; i++) {
		Matrix4 m = r.transform();
		Matrix4 o = m;
		o.orthonormalize();
		EXPECT_EQ(o.get_translation(), m.get_translation());
		Vector3 rows[3];
		for (int k = 0; k < 3; k++) {
			// The rows of the 3x3 part are made orthonormal, so components are gathered four
			// elements apart and not read as columns.
			rows[k] = Vector3(o.elements[k], o.elements[4 + k], o.elements[8 + k]);
			EXPECT_NEAR(rows[k].length(), 1, 1e-5);
		}
		EXPECT_NEAR(rows[0].dot(rows[1]), 0, 1e-5);
		EXPECT_NEAR(rows[0].dot(rows[2]), 0, 1e-5);
		EXPECT_NEAR(rows[1].dot(rows[2]), 0, 1e-5);
	}

	ErrorCapture cap;
	// Row 1 repeats row 0: it vanishes and is reported, the rest goes on.
	Matrix4 m(2, 2, 0, 5, 0, 0, 0, 6, 0, 0, 3, 7, 1, 2, 3, 8);
	m.orthonormalize();
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Null length in vector");
	EXPECT_EQ(cap.reports()[0].file, "types/math/matrix4.cpp");
	// Rows 0 and 1 are both (2, 0, 0). Row 0 becomes (1, 0, 0), and taking its share out of row 1
	// leaves nothing to normalize. Row 2 still becomes (0, 0, 1), the translation stays, and the
	// bottom row 5, 6, 7, 8 is reset to 0, 0, 0, 1.
	EXPECT_EQ(m, Matrix4(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));

	cap.clear();
	Matrix4 z = Matrix4().load_zero();
	z.set_translation(Vector3(1, 2, 3));
	z.orthonormalize();
	// One report for each of the three zero rows.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(3, "Null length in vector"));
	EXPECT_EQ(z, Matrix4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1));
}

TEST(Matrix4, TransformVectors) {
	Matrix4 m = rz(PI / 2);
	m.set_translation(Vector3(10, 0, 0));
	Vector3 v(1, 0, 0);
	m.transform(v);
	// Rotation comes before translation: (1, 0, 0) turns to (0, 1, 0) and then moves by 10 in x.
	EXPECT_TRUE(vec_near(v, Vector3(10, 1, 0), 1e-6));
	Vector3 out;
	m.transform_copy(Vector3(1, 0, 0), out);
	EXPECT_EQ(out, v);
	Vector3 d(1, 0, 0);
	m.transform_no_translation(d);
	EXPECT_TRUE(vec_near(d, Vector3(0, 1, 0), 1e-6));
	// Starts from the transformed v and d above, so each inverse has to lead back to (1, 0, 0).
	m.inverse_transform(v);
	EXPECT_TRUE(vec_near(v, Vector3(1, 0, 0), 1e-6));
	m.inverse_transform_no_translation(d);
	EXPECT_TRUE(vec_near(d, Vector3(1, 0, 0), 1e-6));
}

TEST(Matrix4, TransformPlane) {
	Plane p(0, 0, 1, 2);
	Matrix4 t;
	t.load_translate(0, 0, 5);
	Plane &r = t.transform(p);
	// The plane is changed in place, and the returned reference is the argument itself.
	EXPECT_EQ(&r, &p);
	EXPECT_TRUE(vec_near(p.normal, Vector3(0, 0, 1), 1e-6));
	// A plane holds the points whose dot product with the normal is d, so z = 2 moved up by 5
	// gives 7.
	EXPECT_NEAR(p.d, 7, 1e-6);
	Matrix4 rot = rx(PI / 2);
	rot.scale(3, 3, 3);
	rot.transform(p);
	EXPECT_TRUE(vec_near(p.normal, Vector3(0, -1, 0), 1e-6));
	// The distance grows with the scale, 7 * 3 = 21, while the normal stays at unit length.
	EXPECT_NEAR(p.d, 21, 1e-5);
}

TEST(Matrix4, TransformBoxes) {
	Matrix4 m = rz(PI / 2);
	m.set_translation(Vector3(10, 0, 0));
	Rect3 box(Vector3(0, 0, 0), Vector3(1, 2, 3));
	Rect3 b = box;
	m.transform_aabb(b);
	// The quarter turn sends x to -y and y to x, so the box spans -2 to 0 in x and 0 to 1 in y.
	// Adding 10 makes x run from 8 to 10, and pos must again be the lowest corner.
	EXPECT_TRUE(vec_near(b.pos, Vector3(8, 0, 0), 1e-5));
	EXPECT_TRUE(vec_near(b.size, Vector3(2, 1, 3), 1e-5));
	b = box;
	m.transform_aabb_no_translation(b);
	EXPECT_TRUE(vec_near(b.pos, Vector3(-2, 0, 0), 1e-5));
	EXPECT_TRUE(vec_near(b.size, Vector3(2, 1, 3), 1e-5));
	b = Rect3(Vector3(8, 0, 0), Vector3(2, 1, 3));
	m.inverse_transform_aabb(b);
	EXPECT_TRUE(vec_near(b.pos, Vector3(0, 0, 0), 1e-5));
	EXPECT_TRUE(vec_near(b.size, Vector3(1, 2, 3), 1e-5));
}

TEST(Matrix4, Billboards) {
	Matrix4 view = ry(0.5f);
	view.set_translation(Vector3(0, 0, -10));
	Matrix4 world;
	world.load_translate(1, 2, 3);
	Matrix4 view_inv = view.inverse();

	Matrix4 b;
	b.set_spherical_billboard(view, world);
	// The billboard takes its orientation from the inverse view, so it faces the camera, and its
	// position from the world matrix.
	Matrix4 expected = view_inv;
	expected.set_translation(Vector3(1, 2, 3));
	EXPECT_TRUE(mat_near(b, expected, 1e-6));
	Matrix4 c;
	c.set_spherical_billboard(view, world, &view_inv);
	// Passing the inverse in must give exactly the result of leaving it out.
	EXPECT_EQ(c, b);

	// Constant screen size: the axes scale with the distance from the camera.
	Vector3 scale(1, 2, 0.5f);
	c.set_spherical_billboard(view, world, &view_inv, &scale);
	// The view matrix takes the object into camera space, where the length of its position is the
	// distance to the camera.
	float dist = (view * world).get_translation().length();
	EXPECT_NEAR(c.get_x().length(), dist * 1, 1e-4);
	EXPECT_NEAR(c.get_y().length(), dist * 2, 1e-4);
	EXPECT_NEAR(c.get_z().length(), dist * 0.5f, 1e-4);
	EXPECT_EQ(c.get_translation(), Vector3(1, 2, 3));

	Matrix4 cyl = rz(1);
	cyl.set_cylindrical_billboard(view, world, &view_inv);
	EXPECT_EQ(cyl, rz(1));
}

TEST(Matrix4, RebuildFromRotatedVectorAndRoll) {
	Matrix4 m;
	m.set_translation(Vector3(4, 4, 4));
	// The vectors have lengths 2 and 3, yet the result must be a pure rotation. The earlier
	// translation is dropped as well.
	m.rebuild_from_rotated_vector_and_roll(Vector3(2, 0, 0), Vector3(0, 3, 0), 0);
	Vector3 v(1, 0, 0);
	m.transform(v);
	EXPECT_TRUE(vec_near(v, Vector3(0, 1, 0), 1e-6));
	EXPECT_EQ(m.get_translation(), Vector3());
	// The roll turns about w afterwards.
	m.rebuild_from_rotated_vector_and_roll(Vector3(1, 0, 0), Vector3(0, 1, 0), PI / 2);
	EXPECT_TRUE(mat_near(m, Matrix4().load_rotate(Vector3(0, 1, 0), PI / 2) * Matrix4().load_rotate(Vector3(0, 0, 1), PI / 2), 1e-6));
	// Parallel vectors.
	m.rebuild_from_rotated_vector_and_roll(Vector3(1, 0, 0), Vector3(3, 0, 0), 0);
	EXPECT_TRUE(mat_near(m, Matrix4::IDENTITY, 1e-6));
	m.rebuild_from_rotated_vector_and_roll(Vector3(1, 0, 0), Vector3(-3, 0, 0), 0);
	// Opposite vectors have a zero cross product and so define no axis. The expected result is a
	// half turn about z, which negates x and y.
	EXPECT_TRUE(mat_near(m, diag(-1, -1, 1, 1), 1e-6));
}
