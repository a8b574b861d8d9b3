#ifndef TYPES_MATH_QUAT_H
#define TYPES_MATH_QUAT_H

#include "types/math/vector3.h"

class Matrix4;

// Rotation quaternion of four floats; (0, 0, 0, 1) is the identity. Its
// rotation matrix is Matrix4(quat) (homogeneous, not normalized). The
// product a * b is the Hamilton product: rotating by it applies b first.
class Quat {
public:
	float x, y, z, w;

	constexpr Quat() :
			x(0), y(0), z(0), w(1) {}
	constexpr Quat(float p_x, float p_y, float p_z, float p_w) :
			x(p_x), y(p_y), z(p_z), w(p_w) {}
	Quat(const Vector3 &p_axis, float p_angle) { set(p_axis, p_angle); }
	explicit Quat(const Matrix4 &p_matrix) { set(p_matrix); }

	Quat &load_identity() {
		x = y = z = 0;
		w = 1;
		return *this;
	}
	Quat &load_zero() {
		x = y = z = w = 0;
		return *this;
	}
	bool is_identity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
	bool is_zero() const { return x == 0 && y == 0 && z == 0 && w == 0; }
	bool cmp(const Quat &p_q) const { return x == p_q.x && y == p_q.y && z == p_q.z && w == p_q.w; }
	bool operator==(const Quat &p_q) const { return cmp(p_q); }

	float get_x() const { return x; }
	float get_y() const { return y; }
	float get_z() const { return z; }
	float get_w() const { return w; }

	Quat &set(float p_x, float p_y, float p_z, float p_w) {
		x = p_x;
		y = p_y;
		z = p_z;
		w = p_w;
		return *this;
	}
	Quat &set(const Quat &p_q) {
		*this = p_q;
		return *this;
	}
	// Turns by the angle in the opposite sense to Matrix4::load_rotate; an
	// axis shorter than 0.000001 gives the identity.
	Quat &set(const Vector3 &p_axis, float p_angle);
	// The quaternion of the rotation part of a matrix.
	Quat &set(const Matrix4 &p_matrix);
	// Sets the identity; the axes are not read.
	Quat &set_from_axes(const Vector3 *p_x_axis, const Vector3 *p_y_axis, const Vector3 *p_z_axis);
	// Has no effect: the outputs are left as they are.
	void get_axes(Vector3 *r_x_axis, Vector3 *r_y_axis, Vector3 *r_z_axis) const;
	// The angles of Rz(c) * Ry(b) * Rx(a).
	void get_euler_angles(float *r_a, float *r_b, float *r_c) const;

	float dot(const Quat &p_q) const { return x * p_q.x + y * p_q.y + z * p_q.z + w * p_q.w; }
	float squared() const { return x * x + y * y + z * z + w * w; }
	float length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
	// A length below 0.000001 gives the identity.
	Quat &normalize();
	Quat &neg() {
		x = -x;
		y = -y;
		z = -z;
		w = -w;
		return *this;
	}
	Quat &cnj() {
		x = -x;
		y = -y;
		z = -z;
		return *this;
	}
	Quat &abs() {
		x = Math::absf(x);
		y = Math::absf(y);
		z = Math::absf(z);
		w = Math::absf(w);
		return *this;
	}
	// (-x, -y, -z, w) / length; a length below 0.000001 gives the identity.
	Quat &set_as_inverse();
	Quat inverse() const {
		Quat q = *this;
		q.set_as_inverse();
		return q;
	}
	// The opposite rotation, of unit length; zero gives the identity.
	Quat get_negated() const;
	Quat operator-() const { return get_negated(); }

	Quat &add(const Quat &p_a, const Quat &p_b) {
		return set(p_a.x + p_b.x, p_a.y + p_b.y, p_a.z + p_b.z, p_a.w + p_b.w);
	}
	Quat &sub(const Quat &p_a, const Quat &p_b) {
		return set(p_a.x - p_b.x, p_a.y - p_b.y, p_a.z - p_b.z, p_a.w - p_b.w);
	}
	Quat &add(const Quat &p_q) { return add(*this, p_q); }
	Quat &sub(const Quat &p_q) { return sub(*this, p_q); }
	Quat &operator+=(const Quat &p_q) { return add(*this, p_q); }
	Quat &operator-=(const Quat &p_q) { return sub(*this, p_q); }
	Quat operator+(const Quat &p_q) const { return Quat(x + p_q.x, y + p_q.y, z + p_q.z, w + p_q.w); }
	Quat operator-(const Quat &p_q) const { return Quat(x - p_q.x, y - p_q.y, z - p_q.z, w - p_q.w); }
	Quat &operator+=(float p_f) { return set(x + p_f, y + p_f, z + p_f, w + p_f); }
	Quat &operator-=(float p_f) { return set(x - p_f, y - p_f, z - p_f, w - p_f); }
	Quat operator+(float p_f) const { return Quat(x + p_f, y + p_f, z + p_f, w + p_f); }
	Quat operator-(float p_f) const { return Quat(x - p_f, y - p_f, z - p_f, w - p_f); }
	Quat &operator*=(float p_f) { return set(x * p_f, y * p_f, z * p_f, w * p_f); }
	Quat operator*(float p_f) const { return Quat(x * p_f, y * p_f, z * p_f, w * p_f); }

	// this = a * b (either may be this quaternion).
	Quat &mul(const Quat &p_a, const Quat &p_b) {
		return set(p_a.w * p_b.x + p_a.x * p_b.w + p_a.y * p_b.z - p_a.z * p_b.y,
				p_a.w * p_b.y + p_a.y * p_b.w + p_a.z * p_b.x - p_a.x * p_b.z,
				p_a.w * p_b.z + p_a.z * p_b.w + p_a.x * p_b.y - p_a.y * p_b.x,
				p_a.w * p_b.w - p_a.x * p_b.x - p_a.y * p_b.y - p_a.z * p_b.z);
	}
	Quat &mul(const Quat &p_q) { return mul(*this, p_q); }
	Quat &operator*=(const Quat &p_q) { return mul(*this, p_q); }
	Quat operator*(const Quat &p_q) const {
		Quat r;
		r.mul(*this, p_q);
		return r;
	}
	// Has no effect.
	Quat &scalar(float) { return *this; }

	// Spherical interpolation from a to b along the shorter arc (t is not
	// clamped); the one-quaternion forms go from this quaternion to p_q.
	Quat &slerp(const Quat &p_a, const Quat &p_b, float p_t);
	Quat &slerp(const Quat &p_q, float p_t) { return slerp(Quat(*this), p_q, p_t); }
	Quat &blend(const Quat &p_a, const Quat &p_b, float p_t);
	Quat &blend(const Quat &p_q, float p_t) { return blend(Quat(*this), p_q, p_t); }
	Quat &exp();
	Quat &ln();

	// Rotates (and scales by the squared length) with the quaternion's matrix.
	void transform(Vector3 &r_v) const;
	// Trackball height of (x, y) for a sphere of radius r.
	float project_to_sphere(float p_r, float p_x, float p_y) const;
};

#endif
