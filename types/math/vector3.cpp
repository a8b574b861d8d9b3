/*
 * Vector operations built on the header's dot, cross, length and normalize. Some change the vector
 * in place, the const ones return a new value. cos_with, angle_with and project divide by both
 * lengths and so need non-zero vectors.
 */
#include "types/math/vector3.h"

void Vector3::set(int p_axis, float p_value) {
	ERR_FAIL_INDEX(p_axis, 3, "p_axis", "3");
	switch (p_axis) {
		case 0:
			x = p_value;
			break;
		case 1:
			y = p_value;
			break;
		default:
			z = p_value;
			break;
	}
}

Vector3 &Vector3::set_length(float p_len) {
	float l = length();
	if (l != 0) {
		float m = p_len / l;
		x *= m;
		y *= m;
		z *= m;
	}
	return *this;
}

bool Vector3::is_normalized() const {
	// The sum is kept in single precision on purpose: the tolerance is
	// meant for float data.
	float sq = x * x + y * y + z * z;
	return Math::absd((double)sq - 1.0) <= 0.000001;
}

Vector3 &Vector3::set_as_normal_of(const Vector3 &p_a, const Vector3 &p_b, const Vector3 &p_c) {
	*this = cross(p_b - p_a, p_c - p_a);
	return normalize();
}

Vector3 &Vector3::cubic(const Vector3 &p_a, const Vector3 &p_b, const Vector3 &p_c, const Vector3 &p_d, float p_t) {
	float t2 = p_t * p_t;
	float t3 = t2 * p_t;
	// The weights at p_t = 0.5 are 0.5, 0.125, -0.125 and 0.5; at 0 only wa is 1, at 1 only wd.
	float wa = 2 * t3 - 3 * t2 + 1;
	float wb = t3 - 2 * t2 + p_t;
	float wc = t3 - t2;
	float wd = 3 * t2 - 2 * t3;
	x = p_a.x * wa + p_b.x * wb + p_c.x * wc + p_d.x * wd;
	y = p_a.y * wa + p_b.y * wb + p_c.y * wc + p_d.y * wd;
	z = p_a.z * wa + p_b.z * wb + p_c.z * wc + p_d.z * wd;
	return *this;
}

float Vector3::cos_with(const Vector3 &p_v) const {
	return dot(p_v) / (length() * p_v.length());
}

float Vector3::angle_with(const Vector3 &p_v) const {
	return (float)Math::acos(dot(p_v) / (length() * p_v.length()));
}

Vector3 Vector3::project(const Vector3 &p_w) const {
	float l = length();
	float lw = p_w.length();
	float c = dot(p_w) / (l * lw);
	// This scales p_w by dot / lw squared: (3,4,0) on (2,0,0) has c = 0.6, factor 1.5, result
	// (3,0,0).
	return p_w * (c * l / lw);
}

Vector3 Vector3::reflect(const Vector3 &p_n) const {
	// Needs a unit p_n: (1,-1,0) against (0,1,0) gives (1,1,0).
	return *this - p_n * (2 * dot(p_n));
}

Vector3 Vector3::slide(const Vector3 &p_n) const {
	float l = length();
	if (l == 0) {
		return Vector3();
	}
	Vector3 t = *this / l;
	// For a unit p_n the double cross product is the part of t along the surface. (3,-4,0) on
	// (0,1,0) has k = (1 - 0.8) * 5 = 1 and gives (0.6,0,0).
	float k = (1 + t.dot(p_n)) * l;
	return cross(p_n, cross(t, p_n)) * k;
}

Vector3 Vector3::get_orthogonal_vector() const {
	// Along z the other formula would give the zero vector.
	if (x == 0 && y == 0) {
		return Vector3(z, 0, 0);
	}
	return Vector3(-y, x, 0);
}

bool Vector3::is_colinear_with(const Vector3 &p_v) const {
	return cross(*this, p_v).is_zero();
}

void Vector3::snap(float p_step) {
	// Half the step and the sums are taken in double precision; fmod keeps
	// the sign of the dividend, so negative values move towards zero.
	double h = p_step * 0.5;
	double cx = x + h, cy = y + h, cz = z + h;
	x = (float)(cx - Math::fmod(cx, p_step));
	y = (float)(cy - Math::fmod(cy, p_step));
	z = (float)(cz - Math::fmod(cz, p_step));
}

void Vector3::rotate(const Vector3 &p_axis, float p_angle) {
	Vector3 u = cross(*this, p_axis);
	u.normalize();
	// w points against the vector's part across the axis, so a0 is about half a turn and the sum
	// below starts from the vector's own direction. With no such part, u, w and the result are
	// zero.
	Vector3 w = cross(u, p_axis);
	w.normalize();
	float a0 = (float)Math::atan2(dot(u), dot(w));
	float r = length();
	double a = (double)a0 + p_angle;
	float ca = (float)Math::cos(a);
	float sa = (float)Math::sin(a);
	*this = (w * ca + u * sa) * r;
}
