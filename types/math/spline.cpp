#include "types/math/spline.h"

#include "types/typedefs.h"

Spline::Spline() {
	offset_cache_dirty = false;
	length = 0;
}

int Spline::get_point_count() const {
	return points.size();
}

void Spline::set_point_count(int p_count) {
	ERR_FAIL_COND(p_count > MAX_POINTS, "p_count > MAX_POINTS");
	if (points.resize(p_count) != OK) {
		return; // the array reported why and keeps its points
	}
	offset_cache_dirty = true;
}

int Spline::add_point(const Vector3 &p_point) {
	points.push_back(p_point);
	offset_cache_dirty = true;
	return points.size() - 1;
}

void Spline::set_point(int p_idx, const Vector3 &p_point) {
	ERR_FAIL_INDEX(p_idx, points.size(), "p_idx", "points.size()");
	points.set(p_idx, p_point);
	offset_cache_dirty = true;
}

Vector3 Spline::get_point(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, points.size(), Vector3(), "p_idx", "points.size()");
	return points.get(p_idx);
}

float Spline::get_length() const {
	if (offset_cache_dirty) {
		rebuild_offset_cache();
	}
	return length;
}

void Spline::rebuild_offset_cache() const {
	int n = points.size();
	bool sized = offset_cache.resize(n) == OK;
	length = 0;
	DVectorRead<Vector3> points_guard(points);
	DVectorWrite<float> offsets_guard(offset_cache);
	// A cache that could not be sized or locked (reported) stays unused and
	// dirty: with no length, interpolate answers the first point, and the
	// next call tries again.
	bool built = n == 0 || (sized && points_guard.size() == n && offsets_guard.size() == n);
	if (n > 0 && built) {
		const Vector3 *p = points_guard.ptr();
		float *o = offsets_guard.ptr();
		float sum = 0;
		for (int i = 1; i < n; i++) {
			o[i] = p[i - 1].distance_to(p[i]);
			sum += o[i];
		}
		length = sum;
		o[0] = 0;
		if (length > 0) {
			float inv = 1.0f / length;
			for (int i = 1; i < n; i++) {
				o[i] = o[i] * inv + o[i - 1];
			}
		} else {
			// Every point in one place: there is no fraction to divide out
			// (the quotients would not be numbers); all entries stay 0.
			for (int i = 1; i < n; i++) {
				o[i] = 0;
			}
		}
	}
	offset_cache_dirty = !built;
}

Vector3 Spline::interpolate(float p_t) const {
	if (offset_cache_dirty) {
		rebuild_offset_cache();
	}
	// Written so that a non-number is refused too.
	ERR_FAIL_COND_V(!(p_t >= 0 && p_t <= 1), Vector3(), "p_t < 0 || p_t > 1", "Vector3()");

	int n = points.size();
	if (n == 0) {
		return Vector3();
	}
	if (p_t == 0) {
		return points.get(0);
	}
	if (p_t == 1 || n == 1) {
		return points.get(n - 1);
	}
	if (!(length > 0)) {
		return points.get(0); // all points coincide
	}

	DVectorRead<Vector3> points_guard(points);
	DVectorRead<float> offsets_guard(offset_cache);
	if (points_guard.size() < n || offsets_guard.size() < n) {
		return Vector3(); // a lock failed and has been reported
	}
	const Vector3 *p = points_guard.ptr();
	const float *o = offsets_guard.ptr();

	int lo = 0;
	int hi = n - 1;
	int mid = 0;
	while (lo <= hi) {
		mid = (lo + hi) / 2;
		if (p_t == o[mid]) {
			break;
		}
		if (p_t > o[mid]) {
			lo = mid + 1;
		} else {
			hi = mid - 1;
		}
	}
	int i = mid;
	if (p_t < o[i]) {
		i--;
	}

	Vector3 result;
	if (i >= n - 1) {
		// Rounding left the last entry below 1 and t lies above it: the
		// path ends at the last point.
		result = p[n - 1];
	} else {
		if (i < 0) {
			i = 0;
		}
		float span = o[i + 1] - o[i];
		// A segment of repeated points has no width: t is at its start.
		float u = span > 0 ? (p_t - o[i]) / span : 0.0f;
		const Vector3 &a = p[i];
		const Vector3 &b = p[i + 1];
		result = Vector3(a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u);
	}

	return result;
}
