#ifndef TYPES_PERFORMANCE_METRICS_H
#define TYPES_PERFORMANCE_METRICS_H

#include <climits>

#include "types/image/color.h"
#include "types/list.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/typedefs.h"

// Process-wide profiler: wall-clock microseconds for three sections of a
// frame and, inside each, for named areas that code brackets with begin_area
// and end_area. Everything is static. Only the main thread books and reads.
class PerformanceMetrics {
public:
	// A fixed underlying type: any int that a caller casts in is a value of
	// the type, and out-of-range ones are refused by the index checks.
	enum Section : int {
		SECTION_PROCESS,
		SECTION_PHYSICS,
		SECTION_DRAW,
		SECTION_MAX
	};

	struct SectionTime {
		Uint64 total_time; // all closed section frames
		Uint64 frame_time; // the last closed section frame
		Uint64 begin_time; // tick of the last begin_section_frame
		SectionTime() :
				total_time(0), frame_time(0), begin_time(0) {}
	};

	struct Area {
		Color color;
		Uint64 total_time;
		Uint64 frame_time;
		Uint64 accum; // booked in the current section frame so far
		Uint64 from; // tick of the open begin_area, 0 while idle
		Uint64 max;
		Uint64 min;
		Uint64 average;
		int count;
		Area() :
				color(0, 0, 0, 255), total_time(0), frame_time(0), accum(0), from(0), max(0), min(0), average(0), count(0) {}
	};

	// The areas of one section by name. Entries never move while they
	// exist, and only clear and erase free one: both move the generation
	// on, so that a pointer kept together with the generation it was found
	// in is known to be stale once they ran.
	class AreaTable : public Table<String, Area> {
		Uint64 generation = 1;

	public:
		Uint64 get_generation() const { return generation; }
		bool erase(const String &p_key) {
			generation++;
			return Table<String, Area>::erase(p_key);
		}
		void clear() {
			generation++;
			Table<String, Area>::clear();
		}
		AreaTable() {}
		AreaTable(const AreaTable &) = delete;
		AreaTable &operator=(const AreaTable &) = delete;
	};

	static SectionTime section_time[SECTION_MAX];
	static AreaTable section_perf[SECTION_MAX];

	struct AreaName;

private:
	static Area *_create_area(Section p_section, const String &p_name);
	// The area of the name in the section, or null when there is none yet.
	static Area *_find_area(Section p_section, const AreaName &p_name);
	// The area a kept name reached last in a valid section, while it is
	// still there; else null.
	static Area *_known_area(Section p_section, const AreaName &p_name);
	static void _begin_area_at(Section p_section, const AreaName &p_name, Uint64 p_now);
	static void _end_area_at(Section p_section, const AreaName &p_name, Uint64 p_now);
	// The bookings of begin_area and end_area on an area found (or not) by
	// its name.
	static void _begin_at(Section p_section, Area *p_area, const String &p_name, Uint64 p_now);
	static void _end_at(Area *p_area, Uint64 p_now);
	// The bookings of an end on a running area.
	static void _book_end(Area *p_area, Uint64 p_now);
	// (p_average * p_count + p_value) / (p_count + 1), truncated, as unsigned
	// 64-bit arithmetic gives it, without the division where it can be spared:
	// it runs at every end of an area, and areas are timed per pair and per
	// contact. With no wrap in the sum, writing the value as the average plus a
	// difference d leaves average + floor(d / (count + 1)), which is the
	// average itself for 0 <= d <= count, one less for -(count + 1) <= d < 0,
	// and otherwise a division of d alone (in 32 bits when it fits).
	static Uint64 _next_average(Uint64 p_average, Uint64 p_count, Uint64 p_value) {
		const Uint64 divisor = p_count + 1;
		Uint64 product;
		Uint64 sum;
		if (divisor == 0) {
			return p_average;
		}
		if (__builtin_mul_overflow(p_average, p_count, &product) || __builtin_add_overflow(product, p_value, &sum)) {
			return (p_average * p_count + p_value) / divisor;
		}
		if (p_value >= p_average) {
			const Uint64 up = p_value - p_average;
			if (up < divisor) {
				return p_average;
			}
			if ((up | divisor) <= 0xFFFFFFFFu) {
				return p_average + (Uint32)up / (Uint32)divisor;
			}
			return p_average + up / divisor;
		}
		// floor(-down / divisor) = -ceil(down / divisor), down > 0.
		const Uint64 down = p_average - p_value;
		if (down <= divisor) {
			return p_average - 1;
		}
		if ((down | divisor) <= 0xFFFFFFFFu) {
			return p_average - ((Uint32)(down - 1) / (Uint32)divisor + 1);
		}
		return p_average - ((down - 1) / divisor + 1);
	}

public:
	static void begin_section_frame(Section p_section);
	static void end_section_frame(Section p_section);
	static Uint64 get_section_total_time(Section p_section);
	static Uint64 get_section_frame_time(Section p_section);

	static void begin_area(Section p_section, const String &p_name);
	static void end_area(Section p_section, const String &p_name);

	// For areas that end and begin at the same moment: one clock read
	// (false without the clock service, and then nothing is booked), then
	// the same bookings as end_area and begin_area at that tick.
	static bool read_clock(Uint64 &r_now);
	static void begin_area_at(Section p_section, const String &p_name, Uint64 p_now);
	static void end_area_at(Section p_section, const String &p_name, Uint64 p_now);

	// An area's name with its hash worked out once, for areas timed on
	// every pair or contact of a step; the same bookings as by name. It
	// also keeps the area it last reached in each section, so that a
	// booking looks the name up only on its first use and after the
	// section's table lost an entry.
	struct AreaName {
		String name;
		Uint32 hash;
		mutable Area *area[SECTION_MAX];
		mutable Uint64 generation[SECTION_MAX];
		explicit AreaName(const char *p_name) :
				name(p_name), hash(name.hash()), area(), generation() {}
	};
	static void begin_area(Section p_section, const AreaName &p_name);
	static void end_area(Section p_section, const AreaName &p_name);
	// Inline for the usual case (a valid section, the area known and in the
	// expected state); everything else, refusals included, goes the long
	// way.
	static void begin_area_at(Section p_section, const AreaName &p_name, Uint64 p_now) {
		Area *m = _known_area(p_section, p_name);
		if (m && m->from == 0) {
			m->from = p_now;
			return;
		}
		_begin_area_at(p_section, p_name, p_now);
	}
	static void end_area_at(Section p_section, const AreaName &p_name, Uint64 p_now) {
		Area *m = _known_area(p_section, p_name);
		if (m && m->from != 0) {
			_book_end(m, p_now);
			return;
		}
		_end_area_at(p_section, p_name, p_now);
	}

	static Uint64 get_area_total_time(Section p_section, const String &p_name);
	static Uint64 get_area_frame_time(Section p_section, const String &p_name);
	// The three statistics restart when read: max at 0, min at the largest
	// value, average at no samples.
	static Uint64 get_area_max(Section p_section, const String &p_name);
	static Uint64 get_area_min(Section p_section, const String &p_name);
	static Uint64 get_area_average(Section p_section, const String &p_name);
	static Color get_area_color(Section p_section, const String &p_name);
	static void get_area_list(Section p_section, List<String> &r_list);

	static void print();
};

inline void PerformanceMetrics::_book_end(Area *p_area, Uint64 p_now) {
	Area *m = p_area;
	m->accum += p_now - m->from;
	m->from = 0;
	// The mean is over the running accumulation at each end, truncated.
	m->average = _next_average(m->average, (Uint64)m->count, m->accum);
	// An area timed per contact and never read would pass the int's range
	// within hours; from there on each end weighs as one of the most
	// samples the count holds.
	if (m->count < INT_MAX) {
		m->count++;
	}
	if (m->accum > m->max) {
		m->max = m->accum;
	}
	if (m->accum < m->min) {
		m->min = m->accum;
	}
}

inline PerformanceMetrics::Area *PerformanceMetrics::_known_area(Section p_section, const AreaName &p_name) {
	if ((unsigned)p_section >= (unsigned)SECTION_MAX) {
		return nullptr;
	}
	Area *m = p_name.area[p_section];
	return m && p_name.generation[p_section] == section_perf[p_section].get_generation() ? m : nullptr;
}

#endif
