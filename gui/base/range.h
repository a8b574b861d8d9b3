#ifndef GUI_BASE_RANGE_H
#define GUI_BASE_RANGE_H

#include "types/signals/signals.h"
#include "types/string/ustring.h"

namespace GUI {

// A bounded number: minimum, maximum, value, step and page, with signals for
// changes of the limits and of the value. Widgets use it only through the
// virtual operations, so scripts may supply their own.
class RangeBase {
public:
	Signal<Method> range_changed_signal;
	Signal<Method1<double>> value_changed_signal;

	virtual void set_min(double p_min) = 0;
	virtual double get_min() const = 0;
	virtual void set_max(double p_max) = 0;
	virtual double get_max() const = 0;
	virtual void set(double p_value) = 0;
	virtual double get() const = 0;
	virtual void set_step(double p_step) = 0;
	virtual double get_step() const = 0;
	virtual void set_page(double p_page) = 0;
	virtual double get_page() const = 0;
	// The value as a fraction of the span; 0 for an empty span.
	virtual double get_unit_value() const;
	virtual void set_unit_value(double p_unit);
	// The value with as many decimals as the step has, at most 4.
	virtual String get_as_text() const;
	virtual void set_valid(bool p_valid) = 0;
	virtual bool is_valid() const = 0;
	virtual ~RangeBase() {}

	// Decimal places of a step, at most 4: 0.25 has 2.
	static int step_decimals(double p_step);
	// Limits first, the value last, so it is clamped against the new ones.
	void config(double p_min, double p_max, double p_value, double p_step);
	void step_increment();
	void step_decrement();
};

// The stored range that widgets own by default: 0 to 100, value 0, step 1,
// page 0. set clamps the value to [min, max - page] and snaps it to the step;
// changing the limits or the step does not move the value (only set_page,
// which keeps it below max - page). Every setter of a limit, the step, the
// page or validity emits range_changed_signal; a value that changes emits
// value_changed_signal with the new value.
class Range : public RangeBase {
	double min;
	double max;
	double value;
	double step;
	double page;
	bool valid;

public:
	void set_min(double p_min) override;
	double get_min() const override { return min; }
	void set_max(double p_max) override;
	double get_max() const override { return max; }
	// Clamps to [min, max - page], then snaps to the step. Compares with the
	// stored value before snapping.
	void set(double p_value) override;
	double get() const override { return value; }
	void set_step(double p_step) override;
	double get_step() const override { return step; }
	void set_page(double p_page) override;
	double get_page() const override { return page; }
	void set_valid(bool p_valid) override;
	bool is_valid() const override { return valid; }

	Range();
	~Range() override;
};

} // namespace GUI

#endif
