#ifndef TYPES_MATH_VECTOR3_H
#define TYPES_MATH_VECTOR3_H

#include "types/math/math_funcs.h"
#include "types/typedefs.h"

// Point and direction of three single-precision floats. A plain value type:
// no virtual operations, no heap storage.
class Vector3 {
public:
	float x, y, z;

	constexpr Vector3() :
			x(0), y(0), z(0) {}
	constexpr Vector3(float p_x, float p_y, float p_z) :
			x(p_x), y(p_y), z(p_z) {}

	Vector3 &set(float p_x, float p_y, float p_z) {
		x = p_x;
		y = p_y;
		z = p_z;
		return *this;
	}
	Vector3 &set(const Vector3 &p_v) {
		x = p_v.x;
		y = p_v.y;
		z = p_v.z;
		return *this;
	}
	// Axis 0, 1 or 2; any other axis is reported and ignored.
	void set(int p_axis, float p_value);

	float get_x() const { return x; }
	float get_y() const { return y; }
	float get_z() const { return z; }
	void set_x(float p_x) { x = p_x; }
	void set_y(float p_y) { y = p_y; }
	void set_z(float p_z) { z = p_z; }

	void zero() { x = y = z = 0; }
	Vector3 &neg() {
		x = -x;
		y = -y;
		z = -z;
		return *this;
	}
	Vector3 &abs() {
		x = Math::absf(x);
		y = Math::absf(y);
		z = Math::absf(z);
		return *this;
	}
	Vector3 &add(const Vector3 &p_v) {
		x += p_v.x;
		y += p_v.y;
		z += p_v.z;
		return *this;
	}
	Vector3 &sub(const Vector3 &p_v) {
		x -= p_v.x;
		y -= p_v.y;
		z -= p_v.z;
		return *this;
	}
	// Each component takes p_v's when that is smaller (min) or greater (max).
	Vector3 &min(const Vector3 &p_v) {
		if (p_v.x < x) x = p_v.x;
		if (p_v.y < y) y = p_v.y;
		if (p_v.z < z) z = p_v.z;
		return *this;
	}
	Vector3 &max(const Vector3 &p_v) {
		if (p_v.x > x) x = p_v.x;
		if (p_v.y > y) y = p_v.y;
		if (p_v.z > z) z = p_v.z;
		return *this;
	}
	// Negative components become 0.
	Vector3 &adjust_min_bounds() {
		if (x < 0) x = 0;
		if (y < 0) y = 0;
		if (z < 0) z = 0;
		return *this;
	}
	// Divides x and y by z, then z = 1 (no check for z = 0).
	Vector3 &cartesianize() {
		x = x / z;
		y = y / z;
		z = 1;
		return *this;
	}

	// A zero vector is left as it is by every normalizing operation.
	Vector3 &set_length(float p_len);
	Vector3 &normalize() {
		float l = length();
		if (l != 0) {
			float inv = 1.0f / l;
			x *= inv;
			y *= inv;
			z *= inv;
		}
		return *this;
	}
	Vector3 get_normalized() const {
		Vector3 v = *this;
		v.normalize();
		return v;
	}
	bool is_normalized() const;
	bool is_zero() const { return x == 0 && y == 0 && z == 0; }
	bool is_almost_zero() const { return squared_length() < 1e-10; }

	bool cmp(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	bool operator==(const Vector3 &p_v) const { return cmp(p_v); }
	// True only when every component is strictly less (not an ordering).
	bool operator<(const Vector3 &p_v) const { return x < p_v.x && y < p_v.y && z < p_v.z; }

	float squared_length() const { return x * x + y * y + z * z; }
	// The single-precision root is the double one rounded (a square root
	// survives the double rounding), only cheaper.
	float length() const { return std::sqrt(x * x + y * y + z * z); }
	float distance_to(const Vector3 &p_v) const { return (p_v - *this).length(); }
	float squared_distance_to(const Vector3 &p_v) const { return (p_v - *this).squared_length(); }

	float dot(const Vector3 &p_v) const { return x * p_v.x + y * p_v.y + z * p_v.z; }
	static Vector3 cross(const Vector3 &p_a, const Vector3 &p_b) {
		return Vector3(p_a.y * p_b.z - p_a.z * p_b.y,
				p_a.z * p_b.x - p_a.x * p_b.z,
				p_a.x * p_b.y - p_a.y * p_b.x);
	}
	Vector3 &set_as_cross_of(const Vector3 &p_a, const Vector3 &p_b) {
		*this = cross(p_a, p_b);
		return *this;
	}
	Vector3 &set_as_cross_with(const Vector3 &p_v) {
		*this = cross(*this, p_v);
		return *this;
	}
	// (b - a) x (c - a), normalized; collinear points give the zero vector.
	Vector3 &set_as_normal_of(const Vector3 &p_a, const Vector3 &p_b, const Vector3 &p_c);

	static Vector3 lerp(const Vector3 &p_a, const Vector3 &p_b, float p_t) {
		return Vector3(p_a.x + p_t * (p_b.x - p_a.x),
				p_a.y + p_t * (p_b.y - p_a.y),
				p_a.z + p_t * (p_b.z - p_a.z));
	}
	// Hermite point from a (tangent b) to d (tangent c); this becomes it.
	Vector3 &cubic(const Vector3 &p_a, const Vector3 &p_b, const Vector3 &p_c, const Vector3 &p_d, float p_t);

	float cos_with(const Vector3 &p_v) const;
	float angle_with(const Vector3 &p_v) const;
	Vector3 project(const Vector3 &p_w) const;
	Vector3 reflect(const Vector3 &p_n) const;
	// Motion along a surface of normal direction p_n, weakened by how much it
	// pushes into the surface.
	Vector3 slide(const Vector3 &p_n) const;
	Vector3 get_orthogonal_vector() const;
	bool is_colinear_with(const Vector3 &p_v) const;

	// Rounds every component to the grid of p_step.
	void snap(float p_step);
	// Turns about p_axis (right-handed); the component along the axis is
	// dropped and the full length kept.
	void rotate(const Vector3 &p_axis, float p_angle);

	Vector3 operator+(const Vector3 &p_v) const { return Vector3(x + p_v.x, y + p_v.y, z + p_v.z); }
	Vector3 operator-(const Vector3 &p_v) const { return Vector3(x - p_v.x, y - p_v.y, z - p_v.z); }
	Vector3 operator*(const Vector3 &p_v) const { return Vector3(x * p_v.x, y * p_v.y, z * p_v.z); }
	Vector3 operator/(const Vector3 &p_v) const { return Vector3(x / p_v.x, y / p_v.y, z / p_v.z); }
	Vector3 operator*(float p_f) const { return Vector3(x * p_f, y * p_f, z * p_f); }
	Vector3 operator/(float p_f) const {
		float inv = 1.0f / p_f;
		return Vector3(x * inv, y * inv, z * inv);
	}
	Vector3 operator-() const { return Vector3(-x, -y, -z); }
};

#endif
