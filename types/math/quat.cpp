/*
 * Converts rotations between quaternion, axis and angle, matrix and Euler angles, and interpolates
 * between them. Lengths too small to divide by give the identity in the axis setter, normalize and
 * the inverse. Both interpolations weight their inputs by sines of the angle between them and
 * expect unit quaternions, since they neither normalize the inputs nor the result.
 */
#include "types/math/quat.h"

#include "types/math/matrix4.h"

Quat &Quat::set(const Vector3 &p_axis, float p_angle) {
	float l = p_axis.length();
	if (l < 0.000001f) {
		return load_identity();
	}
	// The minus sign sets the turning sense. Dividing by l lets the axis have any usable length:
	// axis (0, 0, 2) with angle pi gives s = -0.5 and z = -1.
	double h = p_angle * -0.5;
	float s = (float)(Math::sin(h) / l);
	x = p_axis.x * s;
	y = p_axis.y * s;
	z = p_axis.z * s;
	w = (float)Math::cos(h);
	return *this;
}

Quat &Quat::set(const Matrix4 &p_matrix) {
	const float *m = p_matrix.elements;
	float t = m[0] + m[5] + m[10];
	if (t > 0) {
		// For a rotation matrix s is twice w, and it exceeds 1 here, so dividing by it is well
		// conditioned.
		float s = (float)Math::sqrt(t + 1.0);
		w = 0.5f * s;
		float r = 0.5f / s;
		x = (m[6] - m[9]) * r;
		y = (m[8] - m[2]) * r;
		z = (m[1] - m[4]) * r;
		return *this;
	}
	// The axis of the largest diagonal element; ties keep the lower axis.
	int i = 0;
	if (m[0] < m[5]) {
		i = 1;
	}
	if (m[10] > m[i * 5]) {
		i = 2;
	}
	static const int next[3] = { 1, 2, 0 };
	int j = next[i];
	int k = next[j];
	// s is twice the component of the chosen axis. A half turn about X has the diagonal 1, -1, -1,
	// so s = 2 and x = 1.
	float s = (float)Math::sqrt(m[i * 5] - m[j * 5] - m[k * 5] + 1.0);
	if (s < 0.000001f) {
		return load_identity();
	}
	float q[3];
	q[i] = 0.5f * s;
	float r = 0.5f / s;
	w = (m[j * 4 + k] - m[k * 4 + j]) * r;
	q[j] = (m[i * 4 + j] + m[j * 4 + i]) * r;
	q[k] = (m[i * 4 + k] + m[k * 4 + i]) * r;
	x = q[0];
	y = q[1];
	z = q[2];
	return *this;
}

Quat &Quat::set_from_axes(const Vector3 *, const Vector3 *, const Vector3 *) {
	return load_identity();
}

void Quat::get_axes(Vector3 *, Vector3 *, Vector3 *) const {
	// Not supported: the outputs are left as they are.
}

// The arcsine needs a unit quaternion; the two arctangents depend only on ratios.
void Quat::get_euler_angles(float *r_a, float *r_b, float *r_c) const {
	*r_a = (float)Math::atan2(2 * (x * w + y * z), w * w + z * z - x * x - y * y);
	// Rounding can push the sine just past 1 at the poles; the angle is then
	// the pole's, not a non-number.
	double sb = -2.0 * ((double)z * x - (double)w * y);
	if (sb > 1) {
		sb = 1;
	} else if (sb < -1) {
		sb = -1;
	}
	*r_b = (float)Math::asin(sb);
	*r_c = (float)Math::atan2(2 * (w * z + y * x), x * x - y * y - z * z + w * w);
}

Quat &Quat::normalize() {
	float l = length();
	if (l < 0.000001f) {
		return load_identity();
	}
	return set(x / l, y / l, z / l, w / l);
}

Quat &Quat::set_as_inverse() {
	float l = length();
	if (l < 0.000001f) {
		return load_identity();
	}
	return set(-x / l, -y / l, -z / l, w / l);
}

Quat Quat::get_negated() const {
	// Reverses the rotation, unlike neg, which flips all four components and keeps the same
	// rotation.
	Quat q = inverse();
	q.normalize();
	return q;
}

Quat &Quat::slerp(const Quat &p_a, const Quat &p_b, float p_t) {
	Quat b = p_b;
	float d = p_a.dot(b);
	if (d < 0) {
		b.neg();
		d = -d;
	}
	float wa, wb;
	// Also keeps a dot product rounded above 1 away from acos, and a tiny sine out of the divisor.
	if (d >= 0.999999) {
		// Nearly the same rotation: a plain linear blend.
		wa = 1 - p_t;
		wb = p_t;
	} else {
		// The angle and the weights are single precision.
		const float theta = std::acos(d);
		const float st = std::sin(theta);
		wa = std::sin((1 - p_t) * theta) / st;
		wb = std::sin(p_t * theta) / st;
	}
	return set(wa * p_a.x + wb * b.x, wa * p_a.y + wb * b.y, wa * p_a.z + wb * b.z, wa * p_a.w + wb * b.w);
}

Quat &Quat::blend(const Quat &p_a, const Quat &p_b, float p_t) {
	Quat a = p_a, b = p_b; // either may be this quaternion
	float d = a.dot(b);
	bool flip = false;
	if (d < 0) {
		d = -d;
		flip = true;
	}
	float wa, wb;
	if (d > 0.9999990000000025) {
		wa = 1 - p_t;
		wb = p_t;
	} else {
		// The angle and the weights are single precision.
		const float theta = std::acos(d);
		const float st = std::sin(theta);
		wa = std::sin((1 - p_t) * theta) / st;
		wb = std::sin(p_t * theta) / st;
	}
	if (flip) {
		// Negating the weight has the same effect as negating b, and takes the shorter arc.
		wb = -wb;
	}
	return set(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

Quat &Quat::exp() {
	float theta = (float)Math::sqrt(x * x + y * y + z * z);
	if (Math::absf(theta) >= 0.000001f) {
		float k = (float)(Math::sin(theta) / theta);
		x *= k;
		y *= k;
		z *= k;
	}
	w = (float)Math::cos(theta);
	return *this;
}

Quat &Quat::ln() {
	float l = (float)Math::sqrt(x * x + y * y + z * z);
	// The angle does not depend on the quaternion's length, so exp after ln gives back the
	// rotation at unit length. For (0, 0, 1, 0) the angle is pi / 2, and z becomes about 1.571.
	float a = (float)Math::atan2(l, w);
	if (l >= 0.000001f) {
		float k = a / l;
		x *= k;
		y *= k;
		z *= k;
	} else {
		x = y = z = 0;
	}
	w = 0;
	return *this;
}

void Quat::transform(Vector3 &r_v) const {
	Matrix4(*this).transform_no_translation(r_v);
}

float Quat::project_to_sphere(float p_r, float p_x, float p_y) const {
	double d = Math::sqrt((double)p_x * p_x + (double)p_y * p_y);
	if (d < p_r * 0.7071067811865476) {
		return (float)Math::sqrt((double)p_r * p_r - d * d);
	}
	// Outside the sphere's central part the height follows a hyperbola, which meets the sphere at
	// p_r / sqrt(2). With p_r = 1 and d = 2 it is 0.25.
	double t = p_r * 0.7071067811865475;
	return (float)(t * t / d);
}
