/*
 * Routes a pair of volumes to a registered separator and times the work in two nested performance
 * areas. Registration fills the table that the lookup scans, and the chosen separator gets the
 * caller's handler and adds contacts to it directly. The pair is tried only in the order given,
 * without swapping A and B.
 */
#include "collision/volume_separator.h"

#include "collision/separating_axis.h"

#include "types/performance_metrics.h"

bool VolumeSeparator::test_projection(const Vector3 &p_axis, float &r_best_depth, Vector3 &r_best_axis, float p_min_A, float p_max_A, float p_min_B, float p_max_B) const {
	return test_separating_axis(p_axis, r_best_depth, r_best_axis, p_min_A, p_max_A, p_min_B, p_max_B);
}

VolumeSeparatorManager::VolumeSeparatorManager() :
		volume_separator_count(0) {
	for (int i = 0; i < MAX_VOLUME_SEPARATORS; i++) {
		volume_separators[i] = nullptr;
	}
}

void VolumeSeparatorManager::register_volume_separator(VolumeSeparator *p_separator) {
	// Valid slots are 0 to 7, so at a count of 8 the store below would write past the array.
	ERR_FAIL_COND(volume_separator_count >= MAX_VOLUME_SEPARATORS, "volume_separator_count >=MAX_VOLUME_SEPARATORS");
	volume_separators[volume_separator_count++] = p_separator;
}

VolumeSeparator *VolumeSeparatorManager::find_separator(const Volume &p_A, const Volume &p_B) const {
	// Registration order decides between overlapping separators, so a narrow one must be
	// registered before a broader one.
	for (int i = 0; i < volume_separator_count; i++) {
		if (volume_separators[i]->handles(p_A, p_B)) {
			return volume_separators[i];
		}
	}
	return nullptr;
}

void VolumeSeparatorManager::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	// Made once: the outer area costs no allocation per query.
	static const String outer_area = "VolumeSeparatorManager separate";
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, outer_area);

	VolumeSeparator *separator = find_separator(p_A, p_B);
	if (!separator) {
		ERR_PRINT("No Separator Found");
		// This early exit has to close the outer area itself to keep begin and end calls paired.
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, outer_area);
		return;
	}

	String area = String("VolumeSeparatorManager separate ") + separator->get_name();
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, area);
	separator->separate(p_A, p_A_transform, p_B, p_B_transform, p_handler);
	// The inner area closes first, mirroring the order of opening.
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, area);
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, outer_area);
}
