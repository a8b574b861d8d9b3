#include "types/performance_metrics.h"

#include <climits>

#include "os/time.h"

PerformanceMetrics::SectionTime PerformanceMetrics::section_time[SECTION_MAX];
PerformanceMetrics::AreaTable PerformanceMetrics::section_perf[SECTION_MAX];

namespace {

// Timing needs the clock service; before it exists (early start-up, tools
// without a platform layer) timing calls book nothing.
inline bool clock_now(Uint64 &r_now) {
	Time *time = Time::get_singleton();
	if (!time) {
		return false;
	}
	r_now = time->get_ticks_usec();
	return true;
}

// (p_average * p_count + p_value) / (p_count + 1), truncated, as unsigned
// 64-bit arithmetic gives it, without the division where it can be spared:
// it runs at every end of an area, and areas are timed per pair and per
// contact. With no wrap in the sum, writing the value as the average plus a
// difference d leaves average + floor(d / (count + 1)), which is the
// average itself for 0 <= d <= count, one less for -(count + 1) <= d < 0,
// and otherwise a division of d alone (in 32 bits when it fits).
inline Uint64 _next_average(Uint64 p_average, Uint64 p_count, Uint64 p_value) {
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

} // namespace

PerformanceMetrics::Area *PerformanceMetrics::_create_area(Section p_section, const String &p_name) {
	section_perf[p_section].set(p_name, Area());
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, nullptr, "!m", "__null");

	// The colour comes from the name alone, so an area keeps it between runs.
	unsigned int r = 0;
	for (int i = 0; i < p_name.length(); i++) {
		r = (r + ((unsigned int)p_name[i] & 0xFF)) & 0xFF;
	}
	m->color = Color((Uint8)r, (Uint8)((r + 85) & 0xFF), (Uint8)((r + 170) & 0xFF), 255);
	return m;
}

void PerformanceMetrics::begin_section_frame(Section p_section) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	section_time[p_section].begin_time = now;
}

void PerformanceMetrics::end_section_frame(Section p_section) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	SectionTime &st = section_time[p_section];
	Uint64 elapsed = now - st.begin_time;
	st.total_time += elapsed;
	st.frame_time = elapsed;

	Table<String, Area> &table = section_perf[p_section];
	for (const String *k = table.next(nullptr); k; k = table.next(k)) {
		Area *m = table.getptr(*k);
		m->total_time += m->accum;
		m->frame_time = m->accum;
		m->accum = 0;
	}
}

Uint64 PerformanceMetrics::get_section_total_time(Section p_section) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	return section_time[p_section].total_time;
}

Uint64 PerformanceMetrics::get_section_frame_time(Section p_section) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	return section_time[p_section].frame_time;
}

bool PerformanceMetrics::read_clock(Uint64 &r_now) {
	return clock_now(r_now);
}

void PerformanceMetrics::begin_area(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	begin_area_at(p_section, p_name, now);
}

void PerformanceMetrics::begin_area_at(Section p_section, const String &p_name, Uint64 p_now) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	_begin_at(p_section, section_perf[p_section].getptr(p_name), p_name, p_now);
}

void PerformanceMetrics::_begin_at(Section p_section, Area *p_area, const String &p_name, Uint64 p_now) {
	Area *m = p_area;
	if (!m) {
		m = _create_area(p_section, p_name);
		if (!m) {
			return;
		}
	}
	ERR_FAIL_COND(m->from != 0, "m->from!=0");
	m->from = p_now;
}

void PerformanceMetrics::end_area(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	end_area_at(p_section, p_name, now);
}

void PerformanceMetrics::end_area_at(Section p_section, const String &p_name, Uint64 p_now) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	_end_at(section_perf[p_section].getptr(p_name), p_now);
}

void PerformanceMetrics::_end_at(Area *p_area, Uint64 p_now) {
	Area *m = p_area;
	ERR_FAIL_COND(!m, "!m");
	ERR_FAIL_COND(m->from == 0, "m->from==0");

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

PerformanceMetrics::Area *PerformanceMetrics::_find_area(Section p_section, const AreaName &p_name) {
	const Uint64 generation = section_perf[p_section].get_generation();
	if (p_name.area[p_section] && p_name.generation[p_section] == generation) {
		return p_name.area[p_section];
	}
	Area *m = section_perf[p_section].getptr_hashed(p_name.name, p_name.hash);
	p_name.area[p_section] = m;
	p_name.generation[p_section] = generation;
	return m;
}

void PerformanceMetrics::begin_area(Section p_section, const AreaName &p_name) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	begin_area_at(p_section, p_name, now);
}

void PerformanceMetrics::end_area(Section p_section, const AreaName &p_name) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Uint64 now;
	if (!clock_now(now)) {
		return;
	}
	end_area_at(p_section, p_name, now);
}

void PerformanceMetrics::_begin_area_at(Section p_section, const AreaName &p_name, Uint64 p_now) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	Area *m = _find_area(p_section, p_name);
	if (!m) {
		// First booking: the area is made, and kept for the next ones.
		m = _create_area(p_section, p_name.name);
		if (!m) {
			return;
		}
		p_name.area[p_section] = m;
	}
	_begin_at(p_section, m, p_name.name, p_now);
}

void PerformanceMetrics::_end_area_at(Section p_section, const AreaName &p_name, Uint64 p_now) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	_end_at(_find_area(p_section, p_name), p_now);
}

Uint64 PerformanceMetrics::get_area_total_time(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	const Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	return m->total_time;
}

Uint64 PerformanceMetrics::get_area_frame_time(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	const Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	return m->frame_time;
}

Uint64 PerformanceMetrics::get_area_max(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	Uint64 v = m->max;
	m->max = 0;
	return v;
}

Uint64 PerformanceMetrics::get_area_min(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	Uint64 v = m->min;
	m->min = UINT64_MAX;
	return v;
}

Uint64 PerformanceMetrics::get_area_average(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	Uint64 v = m->average;
	m->average = 0;
	m->count = 0;
	return v;
}

Color PerformanceMetrics::get_area_color(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, Color(0, 0, 0, 255), "p_section", "SECTION_MAX");
	const Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, Color(0, 0, 0, 255), "!m", "Color(0,0,0)");
	return m->color;
}

void PerformanceMetrics::get_area_list(Section p_section, List<String> &r_list) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	const Table<String, Area> &table = section_perf[p_section];
	for (const String *k = table.next(nullptr); k; k = table.next(k)) {
		r_list.push_back(*k);
	}
}

void PerformanceMetrics::print() {
}
