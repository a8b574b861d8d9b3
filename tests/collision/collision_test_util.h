#ifndef TESTS_COLLISION_COLLISION_TEST_UTIL_H
#define TESTS_COLLISION_COLLISION_TEST_UTIL_H

#include <memory>
#include <random>
#include <vector>

#include "collision/volume_separator.h"
#include "types/math/math_test_util.h"
#include "types/math/quat.h"
#include "support/test_time.h"
#include "types/performance_metrics.h"

// Keeps every contact it is handed, in order, with its valid flag.
class ContactRecorder : public VolumeContactHandler {
public:
	std::vector<VolumeContact> contacts;
	std::vector<bool> valid;

	void add_contact(const VolumeContact &p_contact, bool p_valid) override {
		contacts.push_back(p_contact);
		valid.push_back(p_valid);
	}
};

// How many times a physics timing area has been closed (0 when it never
// existed), and whether it is open now.
inline int physics_area_count(const char *p_name) {
	const PerformanceMetrics::Area *a = PerformanceMetrics::section_perf[PerformanceMetrics::SECTION_PHYSICS].getptr(p_name);
	return a ? a->count : 0;
}
inline bool physics_area_open(const char *p_name) {
	const PerformanceMetrics::Area *a = PerformanceMetrics::section_perf[PerformanceMetrics::SECTION_PHYSICS].getptr(p_name);
	return a && a->from != 0;
}

// A rigid transform: rotation about a unit axis, then translation.
inline Matrix4 rigid(const Vector3 &p_axis, float p_angle, const Vector3 &p_origin) {
	Matrix4 m;
	m.load_rotate(p_axis.get_normalized(), p_angle);
	m.set_translation(p_origin);
	return m;
}

// Random rigid poses for comparisons; a fixed seed keeps failures
// reproducible.
class RandomPoses {
	std::mt19937 rng;

public:
	explicit RandomPoses(unsigned p_seed) :
			rng(p_seed) {}

	float uniform(float p_from, float p_to) {
		return std::uniform_real_distribution<float>(p_from, p_to)(rng);
	}

	Vector3 vector(float p_extent) {
		return Vector3(uniform(-p_extent, p_extent), uniform(-p_extent, p_extent), uniform(-p_extent, p_extent));
	}

	Vector3 unit() {
		for (;;) {
			Vector3 v = vector(1);
			float l = v.length();
			if (l > 0.1f && l <= 1) {
				return v / l;
			}
		}
	}

	Matrix4 pose(float p_extent) {
		return rigid(unit(), uniform(-3.14159f, 3.14159f), vector(p_extent));
	}
};

#endif
