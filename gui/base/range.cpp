/*
 * Implements the arithmetic shared by ranges, written against the virtual accessors, and the
 * stored Range that clamps, snaps and signals. The unit setter, config and the step methods all
 * end in set, so an implementation's own set decides which value is kept.
 */
#include "gui/base/range.h"

#include <cmath>

namespace GUI {

// Rounds to the nearest multiple of the step, counted from 0 and not from the minimum, halves
// upwards: step 5 turns 7 into 5 and 7.5 into 10. A step of 0 means no snapping.
static double snap_to_step(double p_value, double p_step) {
	if (p_step == 0) {
		return p_value;
	}
	return p_step * std::floor(p_value / p_step + 0.5);
}

double RangeBase::get_unit_value() const {
	double span = get_max() - get_min();
	if (span == 0) {
		return 0;
	}
	return (get() - get_min()) / span;
}

void RangeBase::set_unit_value(double p_unit) {
	if (p_unit == 1.0) {
		set(get_max());
		return;
	}
	double v = get_min() + (get_max() - get_min()) * p_unit;
	set(snap_to_step(v, get_step()));
}

int RangeBase::step_decimals(double p_step) {
	int decimals = 0;
	double f = p_step - std::trunc(p_step);
	while (f != 0 && decimals < 4) {
		decimals++;
		// Drops the digit just counted: 0.25 leaves 0.5, then 0, giving 2.
		f = f * 10 - std::trunc(f * 10);
	}
	return decimals;
}

String RangeBase::get_as_text() const {
	return String::num(get(), step_decimals(get_step()));
}

void RangeBase::config(double p_min, double p_max, double p_value, double p_step) {
	set_min(p_min);
	set_max(p_max);
	set_step(p_step);
	set(p_value);
}

void RangeBase::step_increment() {
	set(get() + get_step());
}

void RangeBase::step_decrement() {
	set(get() - get_step());
}

Range::Range() :
		min(0), max(100), value(0), step(1), page(0), valid(true) {}

Range::~Range() {}

void Range::set_min(double p_min) {
	min = p_min;
	range_changed_signal.call();
}

void Range::set_max(double p_max) {
	max = p_max;
	range_changed_signal.call();
}

void Range::set_step(double p_step) {
	step = p_step;
	range_changed_signal.call();
}

void Range::set_valid(bool p_valid) {
	valid = p_valid;
	range_changed_signal.call();
}

void Range::set(double p_value) {
	double limit = max - page;
	if (p_value > limit) {
		p_value = limit;
	}
	// Tested after the upper limit, so min wins when the page is larger than the span.
	if (!(p_value >= min)) {
		p_value = min; // NaN lands here too
	}
	if (p_value == value) {
		return;
	}
	value = snap_to_step(p_value, step);
	value_changed_signal.call(value);
}

void Range::set_page(double p_page) {
	page = p_page;
	// The new page must already be stored, since set clamps against it: with max 100 and page 20,
	// a value of 95 becomes 80.
	if (max - page < value) {
		set(max - page);
	}
	range_changed_signal.call();
}

} // namespace GUI
