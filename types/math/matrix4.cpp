/*
 * Fills, combines and applies 4x4 transforms held in one array of sixteen floats. The load_
 * methods overwrite the whole array, while translate, scale and the rotate family multiply it on
 * the right, so in a chain of calls the last one acts on a vector first. Small local helpers do
 * the work behind several methods: one expands quaternions, one rotates a pair of columns, one
 * maps boxes. The projection and billboard builders write their elements directly, and the longer
 * constructions, such as aligning two vectors, are put together from the simpler ones through mul.
 */
#include "types/math/matrix4.h"

#include "types/math/matrix4_inverse.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"

// Constant-initialized (constexpr constructor), so it is ready before any
// other static constructor runs.
const Matrix4 Matrix4::IDENTITY;

namespace {

// The rotation of a quaternion in the homogeneous form: a quaternion of
// length L rotates and scales by L^2.
void quat_to_elements(const Quat &p_q, float *r_e) {
	// With a unit quaternion xx + yy + zz + ww is 1 and the diagonal equals the familiar 1 - 2 *
	// (yy + zz) form. Other lengths are not corrected: (0, 0, 0, 2) gives 4 on the first three
	// diagonal elements, while e[15] stays 1.
	float x = p_q.x, y = p_q.y, z = p_q.z, w = p_q.w;
	float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
	r_e[0] = xx - yy - zz + ww;
	r_e[1] = 2 * (x * y + w * z);
	r_e[2] = 2 * (x * z - w * y);
	r_e[3] = 0;
	r_e[4] = 2 * (x * y - w * z);
	r_e[5] = yy - xx - zz + ww;
	r_e[6] = 2 * (y * z + w * x);
	r_e[7] = 0;
	r_e[8] = 2 * (x * z + w * y);
	r_e[9] = 2 * (y * z - w * x);
	r_e[10] = ww + zz - xx - yy;
	r_e[11] = 0;
	r_e[12] = 0;
	r_e[13] = 0;
	r_e[14] = 0;
	r_e[15] = 1;
}

} // namespace

Matrix4::Matrix4(const Quat &p_quat) {
	quat_to_elements(p_quat, elements);
}

Matrix4 &Matrix4::set(float p_e0, float p_e1, float p_e2, float p_e3,
		float p_e4, float p_e5, float p_e6, float p_e7,
		float p_e8, float p_e9, float p_e10, float p_e11,
		float p_e12, float p_e13, float p_e14, float p_e15) {
	*this = Matrix4(p_e0, p_e1, p_e2, p_e3, p_e4, p_e5, p_e6, p_e7,
			p_e8, p_e9, p_e10, p_e11, p_e12, p_e13, p_e14, p_e15);
	return *this;
}

Matrix4 &Matrix4::set(int p_col, int p_row, float p_value) {
	ERR_FAIL_INDEX_V(p_col, 4, *this, "p_col", "4");
	ERR_FAIL_INDEX_V(p_row, 4, *this, "p_row", "4");
	elements[p_col * 4 + p_row] = p_value;
	return *this;
}

// Slow path of get(), entered once an index has failed its unsigned test, which also catches
// negative values. One of the two checks then returns 0, so the element read below is not reached
// from there.
float Matrix4::_get_bad_index(int p_col, int p_row) const {
	ERR_FAIL_INDEX_V(p_col, 4, 0, "p_col", "4");
	ERR_FAIL_INDEX_V(p_row, 4, 0, "p_row", "4");
	return elements[p_col * 4 + p_row];
}

void Matrix4::set_col(int p_col, float p_a, float p_b, float p_c, float p_d) {
	ERR_FAIL_INDEX(p_col, 4, "col", "4");
	float *c = &elements[p_col * 4];
	c[0] = p_a;
	c[1] = p_b;
	c[2] = p_c;
	c[3] = p_d;
}

// Elements 3, 7 and 11 and the translation column keep their values.
void Matrix4::clear_rotation_scaling() {
	for (int c = 0; c < 3; c++) {
		for (int r = 0; r < 3; r++) {
			elements[c * 4 + r] = (c == r) ? 1 : 0;
		}
	}
}

// Lengths carry no sign, so mirroring is lost: after load_scale(-2, 3, 1) this gives (2, 3, 1).
Vector3 Matrix4::get_scale() const {
	return Vector3(get_x().length(), get_y().length(), get_z().length());
}

Matrix4 &Matrix4::load_zero() {
	for (int i = 0; i < 16; i++) {
		elements[i] = 0;
	}
	return *this;
}

bool Matrix4::is_zero() const {
	for (int i = 0; i < 16; i++) {
		if (elements[i] != 0) {
			return false;
		}
	}
	return true;
}

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN differs even from
// itself.
bool Matrix4::cmp(const Matrix4 &p_m) const {
	for (int i = 0; i < 16; i++) {
		if (elements[i] != p_m.elements[i]) {
			return false;
		}
	}
	return true;
}

void Matrix4::transpose() {
	for (int c = 0; c < 4; c++) {
		// Starting past the diagonal swaps each pair once; a full loop would swap everything back.
		for (int r = c + 1; r < 4; r++) {
			SWAP(elements[c * 4 + r], elements[r * 4 + c]);
		}
	}
}

Matrix4 &Matrix4::add(const Matrix4 &p_a, const Matrix4 &p_b) {
	for (int i = 0; i < 16; i++) {
		elements[i] = p_a.elements[i] + p_b.elements[i];
	}
	return *this;
}

Matrix4 &Matrix4::sub(const Matrix4 &p_a, const Matrix4 &p_b) {
	for (int i = 0; i < 16; i++) {
		elements[i] = p_a.elements[i] - p_b.elements[i];
	}
	return *this;
}

Matrix4 &Matrix4::mul(const Matrix4 &p_a, const Matrix4 &p_b) {
	// Into a temporary first: either operand may be this matrix.
	const float *a = p_a.elements;
	const float *b = p_b.elements;
	float r[16];
	for (int c = 0; c < 4; c++) {
		const float b0 = b[c * 4 + 0], b1 = b[c * 4 + 1], b2 = b[c * 4 + 2], b3 = b[c * 4 + 3];
		for (int row = 0; row < 4; row++) {
			// Column c of the result is a applied to column c of b. A translation by (1, 0, 0)
			// times a scale of 2 keeps 1 in element 12; the other order gives 2 * 1 = 2 there.
			r[c * 4 + row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
		}
	}
	for (int i = 0; i < 16; i++) {
		elements[i] = r[i];
	}
	return *this;
}

bool Matrix4::set_as_inverse() {
	// Works on the storage as if it were row-major, that is on the
	// transpose: the inverse of the transpose is the transpose of the
	// inverse, so the result lands in the same layout.
	return matrix4_inverse::gauss_jordan(elements);
}

Matrix4 &Matrix4::load_translate(float p_x, float p_y, float p_z) {
	*this = IDENTITY;
	elements[12] = p_x;
	elements[13] = p_y;
	elements[14] = p_z;
	return *this;
}

Matrix4 &Matrix4::load_scale(float p_x, float p_y, float p_z) {
	*this = IDENTITY;
	elements[0] = p_x;
	elements[5] = p_y;
	elements[10] = p_z;
	return *this;
}

Matrix4 &Matrix4::load_rotate(const Vector3 &p_axis, float p_angle) {
	float c = (float)Math::cos(p_angle);
	float s = (float)Math::sin(p_angle);
	float C = 1 - c;
	float x = p_axis.x, y = p_axis.y, z = p_axis.z;
	float *e = elements;
	// For the Z axis and a quarter turn, c = 0 and s = 1 give e[1] = 1 and e[4] = -1, so X turns
	// onto Y.
	e[0] = x * x + (1 - x * x) * c;
	e[1] = x * y * C + z * s;
	e[2] = x * z * C - y * s;
	e[3] = 0;
	e[4] = x * y * C - z * s;
	e[5] = y * y + (1 - y * y) * c;
	e[6] = y * z * C + x * s;
	e[7] = 0;
	e[8] = x * z * C + y * s;
	e[9] = y * z * C - x * s;
	e[10] = z * z + (1 - z * z) * c;
	e[11] = 0;
	e[12] = 0;
	e[13] = 0;
	e[14] = 0;
	e[15] = 1;
	return *this;
}

Matrix4 &Matrix4::load_rotate(const Quat &p_quat) {
	quat_to_elements(p_quat, elements);
	return *this;
}

Matrix4 &Matrix4::load_rotate_euler(const Vector3 &p_v) {
	*this = IDENTITY;
	return rotate_euler(p_v);
}

void Matrix4::set_euler_rotation(float p_a, float p_b, float p_c) {
	*this = IDENTITY;
	// The first call ends up as the leftmost factor. This order puts sin(p_a) in element 2, which
	// get_euler_rotation relies on.
	rotate_z(-p_c);
	rotate_y(-p_a);
	rotate_x(-p_b);
}

bool Matrix4::get_euler_rotation(float &r_a, float &r_b, float &r_c) const {
	const float *e = elements;
	const double half_pi = 3.14159265358979323846 * 0.5;
	r_a = (float)Math::asin(e[2]);
	// At a pole the cosine of a is 0 and b and c turn about the same axis, so only their sum (a =
	// +90 degrees) or difference b - c (a = -90) can be recovered; it goes into r_b. The
	// comparison works because pi / 2 rounded to float, about 1.57079637, lies just above the
	// double half_pi.
	if (r_a < half_pi) {
		if (r_a > -half_pi) {
			r_b = (float)Math::atan2(-e[6], e[10]);
			r_c = (float)Math::atan2(-e[1], e[0]);
			return true;
		}
		r_b = (float)-Math::atan2(e[4], e[5]);
		r_c = 0;
		return false;
	}
	r_b = (float)Math::atan2(e[4], e[5]);
	r_c = 0;
	return false;
}

Matrix4 &Matrix4::translate(float p_x, float p_y, float p_z) {
	float *e = elements;
	// The offset runs along the matrix's own axes: after a scale of 2, translating x by 1 moves it
	// by 2. Row 3 is not updated, which matches a full product only while e[3], e[7] and e[11] are
	// 0.
	e[12] += e[0] * p_x + e[4] * p_y + e[8] * p_z;
	e[13] += e[1] * p_x + e[5] * p_y + e[9] * p_z;
	e[14] += e[2] * p_x + e[6] * p_y + e[10] * p_z;
	return *this;
}

Matrix4 &Matrix4::scale(float p_x, float p_y, float p_z) {
	for (int r = 0; r < 4; r++) {
		elements[r] *= p_x;
		elements[4 + r] *= p_y;
		elements[8 + r] *= p_z;
	}
	return *this;
}

namespace {

// Post-multiplication by a rotation in the plane of columns i and j:
// column i becomes c * Ci + s * Cj, column j becomes -s * Ci + c * Cj.
void rotate_columns(float *e, int p_i, int p_j, float p_angle) {
	float c = (float)Math::cos(p_angle);
	float s = (float)Math::sin(p_angle);
	float *ci = &e[p_i * 4];
	float *cj = &e[p_j * 4];
	for (int r = 0; r < 4; r++) {
		// Both old values are read before either column is written, since each result needs both.
		float a = ci[r], b = cj[r];
		ci[r] = a * c + b * s;
		cj[r] = b * c - a * s;
	}
}

} // namespace

Matrix4 &Matrix4::rotate_x(float p_angle) {
	rotate_columns(elements, 1, 2, p_angle);
	return *this;
}

Matrix4 &Matrix4::rotate_y(float p_angle) {
	// The pair is (2, 0), following the cycle x, y, z, x; (0, 2) would reverse the angle's sign.
	rotate_columns(elements, 2, 0, p_angle);
	return *this;
}

Matrix4 &Matrix4::rotate_z(float p_angle) {
	rotate_columns(elements, 0, 1, p_angle);
	return *this;
}

Matrix4 &Matrix4::rotate(const Vector3 &p_axis, float p_angle) {
	Matrix4 r;
	r.load_rotate(p_axis, p_angle);
	return mul(*this, r);
}

Matrix4 &Matrix4::rotate(const Quat &p_quat) {
	return mul(*this, Matrix4(p_quat));
}

Matrix4 &Matrix4::rotate_euler(const Vector3 &p_v) {
	rotate_x(p_v.x);
	rotate_y(p_v.y);
	rotate_z(p_v.z);
	return *this;
}

Matrix4 &Matrix4::set_lookat(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up) {
	// Z points from the target back to the eye. An eye at (0, 0, 5) looking at the origin with up
	// (0, 1, 0) gives the plain X, Y and Z axes. The eye must differ from the target and p_up must
	// not be parallel to the view direction, or the cross product has no direction.
	Vector3 z = p_eye - p_target;
	z.normalize();
	Vector3 x = Vector3::cross(p_up, z);
	x.normalize();
	Vector3 y = Vector3::cross(z, x);
	y.normalize();
	set(x.x, x.y, x.z, 0,
			y.x, y.y, y.z, 0,
			z.x, z.y, z.z, 0,
			p_eye.x, p_eye.y, p_eye.z, 1);
	return *this;
}

Matrix4 &Matrix4::set_frustum(float p_left, float p_right, float p_bottom, float p_top, float p_near, float p_far) {
	load_zero();
	float *e = elements;
	// Each pair of bounds must differ, as their differences are divisors. Depth goes to -1 at the
	// near plane and 1 at the far one: with near 1 and far 3, e[10] = -2 and e[14] = -3, so z = -3
	// gives 3, divided by w = 3.
	e[0] = 2 * p_near / (p_right - p_left);
	e[5] = 2 * p_near / (p_top - p_bottom);
	e[8] = (p_right + p_left) / (p_right - p_left);
	e[9] = (p_top + p_bottom) / (p_top - p_bottom);
	e[10] = (p_far + p_near) / (p_near - p_far);
	e[11] = -1;
	e[14] = -2 * p_far * p_near / (p_far - p_near);
	return *this;
}

Matrix4 &Matrix4::set_projection(float p_fov_y, float p_aspect, float p_near, float p_far) {
	// Half the angle, in radians.
	double h = p_fov_y * 0.008726646259971648;
	double s = Math::sin(h);
	float depth = p_far - p_near;
	// Tested before anything is written, so that a degenerate call leaves the old matrix whole.
	if (depth == 0 || s == 0 || p_aspect == 0) {
		return *this;
	}
	double k = Math::cos(h) / s;
	*this = IDENTITY;
	float *e = elements;
	e[0] = (float)(k / p_aspect);
	e[5] = (float)k;
	e[10] = -(p_far + p_near) / depth;
	e[11] = -1;
	e[14] = -2 * p_near * p_far / depth;
	// Clears the 1 left by IDENTITY, so that w is exactly -z.
	e[15] = 0;
	return *this;
}

Matrix4 &Matrix4::set_orthogonal(float p_left, float p_right, float p_bottom, float p_top, float p_near, float p_far) {
	load_zero();
	float *e = elements;
	e[0] = 2 / (p_right - p_left);
	e[5] = 2 / (p_top - p_bottom);
	e[10] = -2 / (p_far - p_near);
	e[12] = -(p_right + p_left) / (p_right - p_left);
	e[13] = -(p_top + p_bottom) / (p_top - p_bottom);
	e[14] = -(p_far + p_near) / (p_far - p_near);
	e[15] = 1;
	return *this;
}

void Matrix4::set_spherical_billboard(const Matrix4 &p_view, const Matrix4 &p_world, const Matrix4 *p_view_inverse, const Vector3 *p_scale) {
	// The orientation of the camera, placed where the object stands.
	Matrix4 m;
	if (p_view_inverse) {
		m = *p_view_inverse;
	} else {
		m = p_view;
		m.set_as_inverse();
	}
	for (int i = 12; i < 16; i++) {
		m.elements[i] = p_world.elements[i];
	}
	if (p_scale) {
		// Perspective shrinks things in proportion to distance, so growing with it cancels out: a
		// scale of 0.1 gives a factor of 1 at distance 10 and 2 at distance 20.
		float dist = (p_view * p_world).get_translation().length();
		float sx = dist * p_scale->x, sy = dist * p_scale->y, sz = dist * p_scale->z;
		for (int r = 0; r < 4; r++) {
			m.elements[r] *= sx;
			m.elements[4 + r] *= sy;
			m.elements[8 + r] *= sz;
		}
	}
	*this = m;
}

void Matrix4::set_cylindrical_billboard(const Matrix4 &, const Matrix4 &, const Matrix4 *) {
	// Not supported: the matrix is left as it is.
}

Matrix4 &Matrix4::rebuild_from_rotated_vector_and_roll(const Vector3 &p_v, const Vector3 &p_w, float p_roll) {
	Vector3 v = p_v.get_normalized();
	Vector3 w = p_w.get_normalized();
	Matrix4 roll;
	roll.load_rotate(w, p_roll);
	Matrix4 align;
	Vector3 axis = Vector3::cross(v, w);
	float cosine = v.dot(w);
	if (axis.length() < 0.00001f) {
		// Parallel: nothing to align, or a half turn when they are opposed.
		float s = cosine < 0 ? -1.0f : 1.0f;
		align.load_scale(s, s, 1);
	} else {
		axis.normalize();
		// Rounding can push the cosine of unit vectors just past 1.
		if (cosine > 1) {
			cosine = 1;
		} else if (cosine < -1) {
			cosine = -1;
		}
		// The turn about v x w by the angle between them carries v onto w. Math::acos takes the
		// root of 1 - x * x, a NaN past 1, hence the clamp.
		align.load_rotate(axis, (float)Math::acos(cosine));
	}
	// The alignment acts first, so the roll then turns about w and leaves the aligned vector in
	// place.
	mul(roll, align);
	clear_translation();
	return *this;
}

void Matrix4::orthonormalize() {
	Vector3 rows[3];
	for (int i = 0; i < 3; i++) {
		rows[i] = Vector3(elements[i], elements[4 + i], elements[8 + i]);
	}
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < i; j++) {
			// Earlier rows already have unit length, so the dot product alone is the part to
			// remove. With rows (2, 0, 0) and (3, 4, 0), the first becomes (1, 0, 0) and the
			// second (0, 4, 0), then (0, 1, 0).
			rows[i] = rows[i] - rows[j] * rows[i].dot(rows[j]);
		}
		float l = rows[i].length();
		if (l <= 0.00001f) {
			ERR_PRINT("Null length in vector");
			continue;
		}
		rows[i] = rows[i] / l;
	}
	for (int i = 0; i < 3; i++) {
		elements[i] = rows[i].x;
		elements[4 + i] = rows[i].y;
		elements[8 + i] = rows[i].z;
	}
	elements[3] = elements[7] = elements[11] = 0;
	elements[15] = 1;
}

Plane &Matrix4::transform(Plane &r_plane) const {
	// Maps two points, the one at normal * d and another one normal further. With normal (0, 1,
	// 0), d = 2 and a move of 3 along Y they land at heights 5 and 6, giving the same normal and d
	// = 5. The normal must have unit length, and the matrix must preserve right angles, as
	// rotation, translation and uniform scale do.
	Vector3 p = r_plane.normal * r_plane.d;
	Vector3 q = p + r_plane.normal;
	transform(p);
	transform(q);
	Vector3 n = q - p;
	n.normalize();
	r_plane.normal = n;
	r_plane.d = p.dot(n);
	return r_plane;
}

namespace {

enum AabbMapping {
	MAP_FULL,
	MAP_NO_TRANSLATION,
	MAP_INVERSE
};

void map_aabb(const Matrix4 &p_m, Rect3 &r_box, AabbMapping p_mode) {
	Vector3 lo, hi;
	for (int i = 0; i < 8; i++) {
		// The bits of i choose the corner: 5 (binary 101) takes the far side in x and z and the
		// near one in y.
		Vector3 c(r_box.pos.x + ((i & 1) ? r_box.size.x : 0),
				r_box.pos.y + ((i & 2) ? r_box.size.y : 0),
				r_box.pos.z + ((i & 4) ? r_box.size.z : 0));
		switch (p_mode) {
			case MAP_FULL:
				p_m.transform(c);
				break;
			case MAP_NO_TRANSLATION:
				p_m.transform_no_translation(c);
				break;
			case MAP_INVERSE:
				p_m.inverse_transform(c);
				break;
		}
		// The first corner seeds both bounds; starting from a fixed value could stretch the box to
		// include it.
		if (i == 0) {
			lo = hi = c;
		} else {
			lo.min(c);
			hi.max(c);
		}
	}
	r_box.pos = lo;
	r_box.size = hi - lo;
}

} // namespace

void Matrix4::transform_aabb(Rect3 &r_box) const {
	map_aabb(*this, r_box, MAP_FULL);
}

void Matrix4::transform_aabb_no_translation(Rect3 &r_box) const {
	map_aabb(*this, r_box, MAP_NO_TRANSLATION);
}

// Relies on inverse_transform, so it undoes transform only for rotation and translation. Even then
// a box can grow on the way there and back, since each mapping takes new bounds.
void Matrix4::inverse_transform_aabb(Rect3 &r_box) const {
	map_aabb(*this, r_box, MAP_INVERSE);
}
