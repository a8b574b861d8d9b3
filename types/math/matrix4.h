#ifndef TYPES_MATH_MATRIX4_H
#define TYPES_MATH_MATRIX4_H

#include "types/math/plane.h"
#include "types/math/vector3.h"

class Quat;
class Rect3;

// 4x4 transform of sixteen floats in column-major order (OpenGL's): element
// 4 * col + row. Column 0-2 are the X, Y and Z axes, elements 12-14 the
// translation. Column vectors are multiplied from the right, so in A * B
// the transform B acts first.
class Matrix4 {
public:
	float elements[16];

	static const Matrix4 IDENTITY;

	constexpr Matrix4() :
			elements{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } {}
	constexpr Matrix4(float p_e0, float p_e1, float p_e2, float p_e3,
			float p_e4, float p_e5, float p_e6, float p_e7,
			float p_e8, float p_e9, float p_e10, float p_e11,
			float p_e12, float p_e13, float p_e14, float p_e15) :
			elements{ p_e0, p_e1, p_e2, p_e3, p_e4, p_e5, p_e6, p_e7,
				p_e8, p_e9, p_e10, p_e11, p_e12, p_e13, p_e14, p_e15 } {}
	// The rotation of a quaternion (homogeneous form, not normalized).
	explicit Matrix4(const Quat &p_quat);

	// --- Construction and access ---

	Matrix4 &set(float p_e0, float p_e1, float p_e2, float p_e3,
			float p_e4, float p_e5, float p_e6, float p_e7,
			float p_e8, float p_e9, float p_e10, float p_e11,
			float p_e12, float p_e13, float p_e14, float p_e15);
	Matrix4 &set(const Matrix4 &p_m) {
		*this = p_m;
		return *this;
	}
	// One element, column p_col and row p_row (each 0-3).
	Matrix4 &set(int p_col, int p_row, float p_value);
	// Column p_col (0-3) becomes (a, b, c, d); another column is reported.
	void set_col(int p_col, float p_a, float p_b, float p_c, float p_d);
	// Element 4 * col + row; an index outside 0-3 is reported and gives 0.
	float get(int p_col, int p_row) const {
		if (unlikely((unsigned)p_col > 3 || (unsigned)p_row > 3)) {
			return _get_bad_index(p_col, p_row);
		}
		return elements[p_col * 4 + p_row];
	}

	Vector3 get_x() const { return Vector3(elements[0], elements[1], elements[2]); }
	Vector3 get_y() const { return Vector3(elements[4], elements[5], elements[6]); }
	Vector3 get_z() const { return Vector3(elements[8], elements[9], elements[10]); }
	Vector3 get_translation() const { return Vector3(elements[12], elements[13], elements[14]); }
	void set_translation(const Vector3 &p_v) {
		elements[12] = p_v.x;
		elements[13] = p_v.y;
		elements[14] = p_v.z;
	}
	void clear_translation() { elements[12] = elements[13] = elements[14] = 0; }
	// Upper-left 3x3 becomes the identity.
	void clear_rotation_scaling();
	// Lengths of the three axis columns (three rows each).
	Vector3 get_scale() const;

	Matrix4 &load_identity() {
		*this = IDENTITY;
		return *this;
	}
	Matrix4 &load_zero();
	bool is_identity() const { return cmp(IDENTITY); }
	bool is_zero() const;
	bool cmp(const Matrix4 &p_m) const;
	bool operator==(const Matrix4 &p_m) const { return cmp(p_m); }
	void transpose();

	// --- Arithmetic ---

	Matrix4 &add(const Matrix4 &p_a, const Matrix4 &p_b);
	Matrix4 &sub(const Matrix4 &p_a, const Matrix4 &p_b);
	Matrix4 &add(const Matrix4 &p_m) { return add(*this, p_m); }
	Matrix4 &sub(const Matrix4 &p_m) { return sub(*this, p_m); }
	void operator+=(const Matrix4 &p_m) { add(*this, p_m); }
	void operator-=(const Matrix4 &p_m) { sub(*this, p_m); }
	Matrix4 operator+(const Matrix4 &p_m) const {
		Matrix4 r;
		r.add(*this, p_m);
		return r;
	}
	Matrix4 operator-(const Matrix4 &p_m) const {
		Matrix4 r;
		r.sub(*this, p_m);
		return r;
	}
	// this = a * b (either may be this matrix).
	Matrix4 &mul(const Matrix4 &p_a, const Matrix4 &p_b);
	Matrix4 &mul(const Matrix4 &p_m) { return mul(*this, p_m); }
	Matrix4 operator*(const Matrix4 &p_m) const {
		Matrix4 r;
		r.mul(*this, p_m);
		return r;
	}
	// Gauss-Jordan with full pivoting; false (matrix unchanged) when the
	// product of the pivots falls below 1e-7.
	bool set_as_inverse();
	Matrix4 inverse() const {
		Matrix4 r = *this;
		r.set_as_inverse();
		return r;
	}

	// --- Building transforms (radians) ---

	Matrix4 &load_translate(float p_x, float p_y, float p_z);
	Matrix4 &load_translate(const Vector3 &p_v) { return load_translate(p_v.x, p_v.y, p_v.z); }
	Matrix4 &load_scale(float p_x, float p_y, float p_z);
	Matrix4 &load_scale(const Vector3 &p_v) { return load_scale(p_v.x, p_v.y, p_v.z); }
	// The axis must be of unit length; it is not normalized.
	Matrix4 &load_rotate(const Vector3 &p_axis, float p_angle);
	Matrix4 &load_rotate(const Quat &p_quat);
	// Rx(v.x) * Ry(v.y) * Rz(v.z).
	Matrix4 &load_rotate_euler(const Vector3 &p_v);
	// Rz(-c) * Ry(-a) * Rx(-b).
	void set_euler_rotation(float p_a, float p_b, float p_c);
	// The angles of set_euler_rotation back; false at the poles (c = 0).
	bool get_euler_rotation(float &r_a, float &r_b, float &r_c) const;

	// Post-multiplications: this = this * T.
	Matrix4 &translate(float p_x, float p_y, float p_z);
	Matrix4 &translate(const Vector3 &p_v) { return translate(p_v.x, p_v.y, p_v.z); }
	Matrix4 &translate_neg(const Vector3 &p_v) { return translate(-p_v.x, -p_v.y, -p_v.z); }
	Matrix4 &scale(float p_x, float p_y, float p_z);
	Matrix4 &scale(const Vector3 &p_v) { return scale(p_v.x, p_v.y, p_v.z); }
	Matrix4 &rotate_x(float p_angle);
	Matrix4 &rotate_y(float p_angle);
	Matrix4 &rotate_z(float p_angle);
	Matrix4 &rotate(const Vector3 &p_axis, float p_angle);
	Matrix4 &rotate(const Quat &p_quat);
	Matrix4 &rotate_euler(const Vector3 &p_v);

	// The camera's frame in the world (not the view matrix): -Z looks at the
	// target.
	Matrix4 &set_lookat(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up);
	Matrix4 &set_frustum(float p_left, float p_right, float p_bottom, float p_top, float p_near, float p_far);
	// Vertical field of view in degrees; a degenerate call keeps the matrix.
	Matrix4 &set_projection(float p_fov_y, float p_aspect, float p_near, float p_far);
	Matrix4 &set_orthogonal(float p_left, float p_right, float p_bottom, float p_top, float p_near, float p_far);
	// Faces the camera from the object's place; with p_scale the billboard
	// keeps a constant size on screen.
	void set_spherical_billboard(const Matrix4 &p_view, const Matrix4 &p_world, const Matrix4 *p_view_inverse = nullptr, const Vector3 *p_scale = nullptr);
	void set_cylindrical_billboard(const Matrix4 &p_view, const Matrix4 &p_world, const Matrix4 *p_view_inverse = nullptr);
	Matrix4 &rebuild_from_rotated_vector_and_roll(const Vector3 &p_v, const Vector3 &p_w, float p_roll);
	// Gram-Schmidt on the rows of the upper-left 3x3.
	void orthonormalize();

	// --- Applying the matrix ---

	void transform(Vector3 &r_v) const {
		const float *e = elements;
		float x = r_v.x, y = r_v.y, z = r_v.z;
		r_v.x = e[0] * x + e[4] * y + e[8] * z + e[12];
		r_v.y = e[1] * x + e[5] * y + e[9] * z + e[13];
		r_v.z = e[2] * x + e[6] * y + e[10] * z + e[14];
	}
	void transform_copy(const Vector3 &p_v, Vector3 &r_out) const {
		r_out = p_v;
		transform(r_out);
	}
	void transform_no_translation(Vector3 &r_v) const {
		const float *e = elements;
		float x = r_v.x, y = r_v.y, z = r_v.z;
		r_v.x = e[0] * x + e[4] * y + e[8] * z;
		r_v.y = e[1] * x + e[5] * y + e[9] * z;
		r_v.z = e[2] * x + e[6] * y + e[10] * z;
	}
	// The inverse for a rotation-and-translation matrix.
	void inverse_transform(Vector3 &r_v) const {
		const float *e = elements;
		float x = r_v.x - e[12], y = r_v.y - e[13], z = r_v.z - e[14];
		r_v.x = x * e[0] + y * e[1] + z * e[2];
		r_v.y = x * e[4] + y * e[5] + z * e[6];
		r_v.z = x * e[8] + y * e[9] + z * e[10];
	}
	void inverse_transform_no_translation(Vector3 &r_v) const {
		const float *e = elements;
		float x = r_v.x, y = r_v.y, z = r_v.z;
		r_v.x = x * e[0] + y * e[1] + z * e[2];
		r_v.y = x * e[4] + y * e[5] + z * e[6];
		r_v.z = x * e[8] + y * e[9] + z * e[10];
	}
	Plane &transform(Plane &r_plane) const;
	// The box becomes the bounding box of its eight mapped corners.
	void transform_aabb(Rect3 &r_box) const;
	void transform_aabb_no_translation(Rect3 &r_box) const;
	void inverse_transform_aabb(Rect3 &r_box) const;

private:
	float _get_bad_index(int p_col, int p_row) const;
};

#endif
