/*
 * Checks quaternion arithmetic, rotation, interpolation and conversion against hand-worked values
 * and, on seeded random input, against glm. Values cross over through two small converters, and
 * the sign of an angle has to be turned on the way because axis-angle construction here rotates
 * the opposite way to glm. Exact comparison is used where two forms of an operation must agree to
 * the last bit, and a tolerance where the formulas or libraries differ. Since q and -q are the
 * same rotation, some comparisons first bring both to the same sign.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "math_test_util.h"
#include "types/math/matrix4.h"
#include "types/math/quat.h"

namespace {

const float PI = 3.14159265358979323846f;

// The glm constructor takes w first while Quat takes it last, so the components are passed by name
// in both converters.
Quat from_glm(const glm::quat &q) {
	return Quat(q.x, q.y, q.z, q.w);
}
glm::quat to_glm(const Quat &q) {
	return glm::quat(q.w, q.x, q.y, q.z);
}

// Each test seeds its own generator, so adding draws to one test does not shift the values seen by
// another.
class RandomQuats {
public:
	explicit RandomQuats(unsigned p_seed) :
			gen(p_seed) {}
	float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
	// Draws again while the length is below 0.2, because a very short quaternion has a poorly
	// defined direction and normalize turns one that is nearly zero into the identity.
	Quat unit() {
		Quat q;
		do {
			q = Quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
		} while (q.length() < 0.2f);
		return q.normalize();
	}

private:
	std::mt19937 gen;
};

} // namespace

TEST(Quat, BasicsAndComparison) {
	Quat q;
	EXPECT_TRUE(q.is_identity());
	EXPECT_EQ(q, Quat(0, 0, 0, 1));
	q.load_zero();
	EXPECT_TRUE(q.is_zero());
	EXPECT_FALSE(q.is_identity());
	q.load_identity();
	EXPECT_TRUE(q.cmp(Quat(0, 0, 0, 1)));
	Quat a(0.2f, 0.4f, 0.6f, 1.0f);
	EXPECT_EQ(a.get_x(), 0.2f);
	EXPECT_EQ(a.get_y(), 0.4f);
	EXPECT_EQ(a.get_z(), 0.6f);
	EXPECT_EQ(a.get_w(), 1.0f);
	// 0.04 + 0.16 + 0.36 + 1 = 1.56.
	EXPECT_FLOAT_EQ(a.squared(), 1.56f);
	EXPECT_FLOAT_EQ(a.length(), std::sqrt(1.56f));
	EXPECT_FLOAT_EQ(a.dot(Quat(1, 1, 1, 1)), 2.2f);
	// neg, cnj and abs change the object they are called on, so each works on a copy and a keeps
	// its value for the checks below.
	EXPECT_EQ(Quat(a).neg(), Quat(-0.2f, -0.4f, -0.6f, -1));
	EXPECT_EQ(Quat(a).cnj(), Quat(-0.2f, -0.4f, -0.6f, 1));
	EXPECT_EQ(Quat(-1, 2, -3, -4).abs(), Quat(1, 2, 3, 4));
	Quat s;
	s.set(1, 2, 3, 4);
	EXPECT_EQ(s, Quat(1, 2, 3, 4));
	s.set(a);
	EXPECT_EQ(s, a);
}

TEST(Quat, AddSubScale) {
	// All values here are small multiples of a half, which floats hold exactly, so adding b and
	// taking it away again gives back a without rounding.
	Quat a(1, 2, 3, 4), b(0.5f, 0.5f, 0.5f, 0.5f);
	EXPECT_EQ(a + b, Quat(1.5f, 2.5f, 3.5f, 4.5f));
	EXPECT_EQ(a - b, Quat(0.5f, 1.5f, 2.5f, 3.5f));
	EXPECT_EQ(a + 1.0f, Quat(2, 3, 4, 5));
	EXPECT_EQ(a - 1.0f, Quat(0, 1, 2, 3));
	EXPECT_EQ(a * 2.0f, Quat(2, 4, 6, 8));
	Quat c;
	c.add(a, b);
	EXPECT_EQ(c, a + b);
	c.sub(a, b);
	EXPECT_EQ(c, a - b);
	c = a;
	c.add(b);
	EXPECT_EQ(c, a + b);
	c.sub(b);
	EXPECT_EQ(c, a);
	c += b;
	EXPECT_EQ(c, a + b);
	c -= b;
	EXPECT_EQ(c, a);
	c += 1.0f;
	EXPECT_EQ(c, Quat(2, 3, 4, 5));
	c -= 1.0f;
	EXPECT_EQ(c, a);
	c *= 0.5f;
	EXPECT_EQ(c, Quat(0.5f, 1, 1.5f, 2));
	// scalar has no effect.
	EXPECT_EQ(&c.scalar(7), &c);
	EXPECT_EQ(c, Quat(0.5f, 1, 1.5f, 2));
}

TEST(Quat, ProductMatchesGlm) {
	RandomQuats r(21);
	for (int i = 0; i < 200; i++) {
		Quat a = r.unit(), b = r.unit();
		Quat p = a * b;
		EXPECT_TRUE(quat_near(p, from_glm(to_glm(a) * to_glm(b)), 1e-6));
		Quat m;
		m.mul(a, b);
		EXPECT_EQ(m, p);
		// In place, from the components as they were before the call.
		Quat in = a;
		in.mul(b);
		EXPECT_EQ(in, p);
		in = a;
		in *= b;
		EXPECT_EQ(in, p);
		in = a;
		// Both operands are also the destination: a component written too early would spoil the
		// ones computed after it.
		in.mul(in, in);
		EXPECT_EQ(in, a * a);
		// Rotating by a * b applies b first.
		Vector3 v(1, 2, 3), w = v;
		p.transform(v);
		b.transform(w);
		a.transform(w);
		EXPECT_TRUE(vec_near(v, w, 1e-5));
	}
	// Hamilton product of the basis: i * j = k.
	EXPECT_EQ(Quat(1, 0, 0, 0) * Quat(0, 1, 0, 0), Quat(0, 0, 1, 0));
}

TEST(Quat, AxisAngle) {
	// The half angle is pi / 4, whose sine and cosine are both 0.70711; the negative z carries the
	// reversed sense of rotation.
	Quat q(Vector3(0, 0, 1), PI / 2);
	EXPECT_TRUE(quat_near(q, Quat(0, 0, -0.70711f, 0.70711f), 1e-5));
	Vector3 v(1, 0, 0);
	q.transform(v);
	// The opposite sense to Matrix4::load_rotate.
	EXPECT_TRUE(vec_near(v, Vector3(0, -1, 0), 1e-6));
	// The axis is normalized here.
	EXPECT_TRUE(quat_near(Quat(Vector3(0, 0, 5), PI / 2), q, 1e-6));
	// An axis this short has no usable direction, so the result is the identity whatever the
	// angle.
	EXPECT_TRUE(Quat(Vector3(1e-7f, 0, 0), 1).is_identity());
	EXPECT_TRUE(Quat().set(Vector3(0, 0, 0), 1).is_identity());

	RandomQuats r(23);
	for (int i = 0; i < 100; i++) {
		Vector3 axis(r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1));
		float angle = r.uniform(-PI, PI);
		// The angle is negated to match the reversed sense, and the axis is normalized because glm
		// expects a unit axis.
		glm::quat g = glm::angleAxis(-angle, glm::normalize(glm::vec3(axis.x, axis.y, axis.z)));
		EXPECT_TRUE(quat_near(Quat(axis, angle), from_glm(g), 2e-6));
	}
}

TEST(Quat, FromMatrix) {
	// Zero matrix: the trace branch fails, axis 0 is picked.
	EXPECT_EQ(Quat(Matrix4().load_zero()), Quat(0.5f, 0, 0, 0));
	Matrix4 half_turn;
	// A half turn has w = 0, so the components cannot be found by dividing by w; x, the largest,
	// has to be worked out first.
	half_turn.rotate_x(PI);
	EXPECT_TRUE(quat_near(Quat(half_turn), Quat(1, 0, 0, 0), 1e-6));
	EXPECT_TRUE(Quat(Matrix4()).is_identity());

	RandomQuats r(29);
	for (int i = 0; i < 300; i++) {
		Quat q = r.unit();
		// Every branch: make some near half turns about each axis.
		if (i % 4 == 1) {
			// With x near 1 and w near 0 the conversion has to start from x; the next two cases do
			// the same for y and z, and every fourth pass keeps the plain random quaternion.
			q = Quat(1, r.uniform(-0.05f, 0.05f), r.uniform(-0.05f, 0.05f), r.uniform(-0.05f, 0.05f)).normalize();
		} else if (i % 4 == 2) {
			q = Quat(r.uniform(-0.05f, 0.05f), 1, r.uniform(-0.05f, 0.05f), r.uniform(-0.05f, 0.05f)).normalize();
		} else if (i % 4 == 3) {
			q = Quat(r.uniform(-0.05f, 0.05f), r.uniform(-0.05f, 0.05f), 1, r.uniform(-0.05f, 0.05f)).normalize();
		}
		Matrix4 m(q);
		Quat back(m);
		// The matrix of Quat(R) is R again.
		EXPECT_TRUE(mat_near(Matrix4(back), m, 2e-6));
		glm::quat g = glm::quat_cast(glm::make_mat4(m.elements));
		Quat gq = from_glm(g);
		// Both conversions may be right and still differ in sign, so glm's result is flipped onto
		// the same side before the components are compared.
		if (gq.dot(back) < 0) {
			gq.neg();
		}
		EXPECT_TRUE(quat_near(back, gq, 2e-6));
	}
}

TEST(Quat, InverseNegatedNormalize) {
	Quat a(0.2f, 0.4f, 0.6f, 1.0f);
	Quat inv = a.inverse();
	// The length is sqrt(1.56), about 1.249, and 0.2 / 1.249 = 0.16013. The result is the
	// conjugate scaled to unit length, not the conjugate divided by the squared length, so for a
	// non-unit quaternion a * inverse is not the identity.
	EXPECT_TRUE(quat_near(inv, Quat(-0.16013f, -0.32026f, -0.48038f, 0.80064f), 1e-5));
	EXPECT_EQ(a, Quat(0.2f, 0.4f, 0.6f, 1.0f));
	Quat b = a;
	b.set_as_inverse();
	EXPECT_EQ(b, inv);
	// Despite the similar name this is not neg: it gives the normalized conjugate and leaves a
	// alone. Unary minus follows it, so -a and a copy changed by neg are different quaternions.
	EXPECT_TRUE(quat_near(a.get_negated(), inv, 1e-6));
	EXPECT_NEAR(a.get_negated().length(), 1, 1e-6);
	EXPECT_EQ(-a, a.get_negated());
	Quat n = a;
	n.normalize();
	EXPECT_TRUE(quat_near(n, Quat(0.16013f, 0.32026f, 0.48038f, 0.80064f), 1e-5));

	// Zero has no direction to scale to unit length, so each of these operations falls back to the
	// identity.
	const Quat zero(0, 0, 0, 0);
	EXPECT_TRUE(Quat(zero).normalize().is_identity());
	EXPECT_TRUE(Quat(zero).set_as_inverse().is_identity());
	EXPECT_TRUE(zero.inverse().is_identity());
	EXPECT_TRUE(zero.get_negated().is_identity());
	EXPECT_TRUE((-zero).is_identity());
	EXPECT_TRUE(Quat(1e-7f, 0, 0, 0).normalize().is_identity());
}

TEST(Quat, Slerp) {
	RandomQuats r(31);
	for (int i = 0; i < 200; i++) {
		Quat a = r.unit(), b = r.unit();
		float t = r.uniform(0, 1);
		Quat s;
		s.slerp(a, b, t);
		EXPECT_TRUE(quat_near(s, from_glm(glm::slerp(to_glm(a), to_glm(b), t)), 2e-5)) << a << b << t;
		// The shorter arc either way round.
		Quat s2;
		s2.slerp(a, Quat(b).neg(), t);
		EXPECT_TRUE(quat_near(s2, s, 1e-6));
		Quat bl;
		bl.blend(a, b, t);
		EXPECT_TRUE(quat_near(bl, s, 2e-6));
		Quat one = a;
		one.slerp(b, t);
		// The short forms take the object itself as the start, so it must be read before it is
		// overwritten.
		EXPECT_EQ(one, s);
		one = a;
		one.blend(b, t);
		EXPECT_EQ(one, bl);
	}
	// The half angles differ by 5e-5, so the dot product is about 1 - 1.25e-9, which a float
	// cannot tell from 1.
	Quat a(Vector3(0, 1, 0), 0.1f), b(Vector3(0, 1, 0), 0.1f + 1e-4f);
	// 1e-4 radians apart: the linear weights, no renormalization.
	Quat s;
	s.slerp(a, b, 0.5f);
	EXPECT_EQ(s, Quat(0.5f * a.x + 0.5f * b.x, 0.5f * a.y + 0.5f * b.y, 0.5f * a.z + 0.5f * b.z, 0.5f * a.w + 0.5f * b.w));
	// t is not clamped.
	Quat e;
	// Going from no turn to 1 radian with t = 2 carries on along the same arc to 2 radians.
	e.slerp(Quat(), Quat(Vector3(0, 0, 1), 1), 2);
	EXPECT_TRUE(quat_near(e, Quat(Vector3(0, 0, 1), 2), 1e-6));
	// Halfway along a quarter turn.
	Quat h;
	h.slerp(Quat(), Quat(Vector3(0, 0, 1), PI / 2), 0.5f);
	EXPECT_TRUE(quat_near(h, Quat(Vector3(0, 0, 1), PI / 4), 1e-6));
}

TEST(Quat, SlerpAndBlendThresholds) {
	// d below the threshold uses the sine weights, at it the linear ones;
	// for floats both operations switch at the same place.
	struct Case {
		float d;
		bool linear;
	} cases[] = { { 0.999999f, false }, { std::nextafter(0.999999f, 1.0f), true }, { 1.0f, true } };
	for (const Case &c : cases) {
		float s = std::sqrt(1 - c.d * c.d);
		// Against the identity the dot product is just w, so d reaches the threshold test exactly
		// as listed; s fills x to give b unit length.
		Quat a(0, 0, 0, 1), b(s, 0, 0, c.d);
		ASSERT_EQ(a.dot(b), c.d);
		Quat linear(0.25f * b.x, 0, 0, 0.75f * a.w + 0.25f * b.w);
		Quat sl, bl;
		sl.slerp(a, b, 0.25f);
		bl.blend(a, b, 0.25f);
		// Compared exactly, because this close to 1 the sine and linear weights differ by so
		// little that a tolerance would accept either, as the last check in the loop shows.
		EXPECT_EQ(sl == linear, c.linear) << c.d << " " << sl;
		EXPECT_EQ(bl == linear, c.linear) << c.d << " " << bl;
		EXPECT_TRUE(quat_near(sl, linear, 1e-6));
	}
	// blend flips b's weight instead of b: same result.
	Quat a(Vector3(1, 0, 0), 0.3f), b(Vector3(1, 0, 0), 2.5f);
	// Before this the dot product is cos(1.1), about 0.45. Negating b makes it negative, which
	// sends both operations down the path that picks the shorter arc.
	b.neg();
	Quat sl, bl;
	sl.slerp(a, b, 0.3f);
	bl.blend(a, b, 0.3f);
	EXPECT_TRUE(quat_near(sl, bl, 1e-6));
}

TEST(Quat, ExpLn) {
	// The vector part has length 0.5, so it is scaled by sin(0.5) / 0.5 = 0.95885 and w becomes
	// cos(0.5) = 0.87758. The 7 given as w plays no part.
	Quat e(0.3f, 0.4f, 0, 7);
	e.exp();
	EXPECT_TRUE(quat_near(e, Quat(0.28766f, 0.38354f, 0, 0.87758f), 1e-5));
	Quat small(1e-7f, 0, 0, 5);
	// Too short to divide by its length: the vector part stays as it is and w becomes 1.
	small.exp();
	EXPECT_EQ(small, Quat(1e-7f, 0, 0, 1));
	Quat l(0, 0, 0, -1);
	// The vector part is zero and gives no axis to put an angle on, so the logarithm is all zero.
	l.ln();
	EXPECT_EQ(l, Quat(0, 0, 0, 0));
	// ln and exp undo each other on unit quaternions.
	Quat q(Vector3(1, 2, 3), 1.2f);
	Quat r = q;
	r.ln().exp();
	EXPECT_TRUE(quat_near(r, q, 1e-6));
}

TEST(Quat, EulerAngles) {
	Matrix4 m;
	m.rotate_z(0.7f).rotate_y(-0.5f).rotate_x(0.3f);
	float a = 0, b = 0, c = 0;
	// The angles come back in the order x, y, z, although the matrix was built by rotating about z
	// first.
	Quat(m).get_euler_angles(&a, &b, &c);
	EXPECT_NEAR(a, 0.3f, 1e-6);
	EXPECT_NEAR(b, -0.5f, 1e-6);
	EXPECT_NEAR(c, 0.7f, 1e-6);
	// At the pole the sine is held to 1 rather than becoming a non-number.
	Matrix4 pole;
	pole.rotate_y(PI / 2);
	Quat p(pole);
	// Makes the quaternion slightly too long, so the computed sine can come out just above 1,
	// where the arc sine is undefined.
	p *= 1.0000005f;
	p.get_euler_angles(&a, &b, &c);
	EXPECT_FALSE(std::isnan(b));
	// The tolerance is wide because the arc sine is steep at its end: a sine short of 1 by 1.2e-7
	// already moves the angle by about 5e-4.
	EXPECT_NEAR(b, PI / 2, 1e-3);
}

TEST(Quat, TransformScalesBySquaredLength) {
	Vector3 v(1, 2, 3);
	// Nothing is normalized: length 2 without any rotation scales the vector by 2 * 2 = 4.
	Quat(0, 0, 0, 2).transform(v);
	EXPECT_EQ(v, Vector3(4, 8, 12));
}

TEST(Quat, AxesOperationsDoNothing) {
	Vector3 x(1, 2, 3), y(4, 5, 6), z(7, 8, 9);
	Quat q(0.1f, 0.2f, 0.3f, 0.9f);
	q.get_axes(&x, &y, &z);
	EXPECT_EQ(x, Vector3(1, 2, 3));
	EXPECT_EQ(y, Vector3(4, 5, 6));
	EXPECT_EQ(z, Vector3(7, 8, 9));
	q.set_from_axes(&x, &y, &z);
	EXPECT_TRUE(q.is_identity());
	EXPECT_TRUE(Quat(1, 2, 3, 4).set_from_axes(nullptr, nullptr, nullptr).is_identity());
}

TEST(Quat, ProjectToSphere) {
	Quat q;
	EXPECT_FLOAT_EQ(q.project_to_sphere(2, 0, 0), 2);
	// The distance from the centre is 1, less than 2 / sqrt(2), so the point lies on the sphere at
	// height sqrt(4 - 1).
	EXPECT_FLOAT_EQ(q.project_to_sphere(2, 0.6f, 0.8f), std::sqrt(3.0f));
	// Outside r / sqrt(2): on the hyperbola r^2 / 2d.
	EXPECT_FLOAT_EQ(q.project_to_sphere(2, 3, 4), 4.0f / 10.0f);
}
