#ifndef COLLISION_VOLUME_SEPARATOR_H
#define COLLISION_VOLUME_SEPARATOR_H

#include "collision/volume.h"
#include "types/signals/signal_target.h"

// Receiver of the contacts that separators find. Contacts whose valid flag
// is false are to be ignored.
class VolumeContactHandler {
public:
	virtual void add_contact(const VolumeContact &p_contact, bool p_valid) = 0;
	virtual ~VolumeContactHandler() {}
};

// One pairwise collision test. It says which ordered pairs of volumes it
// takes and, for such a pair, hands every contact it finds to the receiver
// with point_A on the first volume and point_B on the second, whatever roles
// it gives them inside. Separators keep nothing between calls, so one object
// serves every pair of its kind.
class VolumeSeparator : public SignalTarget {
public:
	virtual String get_name() const = 0;
	// Whether this separator takes the pair in exactly this order.
	virtual bool handles(const Volume &p_A, const Volume &p_B) const = 0;
	virtual void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const = 0;
	virtual ~VolumeSeparator() {}

	// One separating-axis test: the intervals [min_A, max_A] and
	// [min_B, max_B] of A and B projected on the axis. False when they are
	// disjoint (outputs untouched). Otherwise the shallower way out for A
	// (+axis by max_B - min_A, or -axis by max_A - min_B, -axis on a tie)
	// replaces the running best when strictly shallower, so the first of
	// equally deep axes wins. r_best_axis always points from B towards A.
	bool test_projection(const Vector3 &p_axis, float &r_best_depth, Vector3 &r_best_axis, float p_min_A, float p_max_A, float p_min_B, float p_max_B) const;
};

// Fixed table of separators in registration order; a pair goes to the first
// one that handles it. The separators are not owned.
class VolumeSeparatorManager {
public:
	enum {
		MAX_VOLUME_SEPARATORS = 8
	};

private:
	VolumeSeparator *volume_separators[MAX_VOLUME_SEPARATORS];
	int32_t volume_separator_count;

public:
	// A full table reports and ignores the separator.
	void register_volume_separator(VolumeSeparator *p_separator);
	// The first registered separator that handles (A, B), else null.
	VolumeSeparator *find_separator(const Volume &p_A, const Volume &p_B) const;
	// Runs the first separator that handles (A, B); none is reported.
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const;

	int get_volume_separator_count() const { return volume_separator_count; }

	VolumeSeparatorManager();
};

#endif
