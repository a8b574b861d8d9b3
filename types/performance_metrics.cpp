/*
 * Keeps timing figures in microseconds for sections and for named areas inside them, in static
 * tables. A begin call stores a clock reading in the area and the matching end call passes its own
 * reading on to be booked. end_section_frame then turns what each area has accumulated into its
 * frame and total times, so those getters show nothing newer than the last section end. Areas can
 * be reached by plain name or through an AreaName, which remembers the area it found for each
 * section.
 */
#include "types/performance_metrics.h"

#include "os/time.h"

// Both arrays are indexed directly by the section, which is why the public calls check its range
// first.
PerformanceMetrics::SectionTime PerformanceMetrics::section_time[SECTION_MAX];
PerformanceMetrics::AreaTable PerformanceMetrics::section_perf[SECTION_MAX];

namespace {

// Timing needs the clock service; before it exists (early start-up, tools
// without a platform layer) timing calls book nothing.
inline bool clock_now(Uint64 &r_now) {
	Time *time = Time::get_singleton();
	// On failure r_now stays unwritten, so callers must return before using their uninitialised
	// reading.
	if (!time) {
		return false;
	}
	r_now = time->get_ticks_usec();
	return true;
}

} // namespace

PerformanceMetrics::Area *PerformanceMetrics::_create_area(Section p_section, const String &p_name) {
	// The entry is stored first and then looked up, so the pointer refers to the Area in the table
	// and not to the temporary. Callers here come after a failed lookup, so no existing figures
	// are replaced.
	section_perf[p_section].set(p_name, Area());
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, nullptr, "!m", "__null");

	// The colour comes from the name alone, so an area keeps it between runs.
	unsigned int r = 0;
	for (int i = 0; i < p_name.length(); i++) {
		// The low bytes of the characters are summed modulo 256, and the other two channels follow
		// 85 and 170 further on, wrapping too. "AB" gives 65 + 66 = 131, then 216 and 45. Letter
		// order does not matter, so "BA" has the same colour.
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
	// begin_time is not cleared, so every end needs its own begin: a second end would add the span
	// since the same begin to the total again.
	SectionTime &st = section_time[p_section];
	Uint64 elapsed = now - st.begin_time;
	st.total_time += elapsed;
	st.frame_time = elapsed;

	Table<String, Area> &table = section_perf[p_section];
	for (const String *k = table.next(nullptr); k; k = table.next(k)) {
		Area *m = table.getptr(*k);
		// The accumulated time joins the total and replaces the frame time. Clearing accum keeps
		// it from counting again next frame, and an area with nothing booked shows 0. The start
		// mark from is left alone, so an area still open stays open.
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

// The reading comes from the caller, so one clock call can serve several bookings.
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
	// from doubles as the running mark, with 0 meaning not started. A nested begin of the same
	// area is therefore reported and the first start stands, and p_now has to be non-zero.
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
	// Unlike a begin, an end never creates an area: an unknown name or one that is not running is
	// reported and books nothing.
	ERR_FAIL_COND(!m, "!m");
	ERR_FAIL_COND(m->from == 0, "m->from==0");

	_book_end(m, p_now);
}

PerformanceMetrics::Area *PerformanceMetrics::_find_area(Section p_section, const AreaName &p_name) {
	Area *m = _known_area(p_section, p_name);
	if (m) {
		return m;
	}
	// The hash stored in p_name spares hashing the string again. The result, even a null one, is
	// noted in p_name together with the table's generation, separately for each section.
	m = section_perf[p_section].getptr_hashed(p_name.name, p_name.hash);
	p_name.area[p_section] = m;
	p_name.generation[p_section] = section_perf[p_section].get_generation();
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
	// The area is known by now, so this makes no second lookup by name.
	_begin_at(p_section, m, p_name.name, p_now);
}

void PerformanceMetrics::_end_area_at(Section p_section, const AreaName &p_name, Uint64 p_now) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	// A null from _find_area is passed on, as _end_at does the reporting.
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
	// Reading resets the maximum, so each call covers only the time since the previous one, and
	// two readers would take values from each other.
	m->max = 0;
	return v;
}

Uint64 PerformanceMetrics::get_area_min(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	Uint64 v = m->min;
	// The reset value is the largest possible, so that any shorter time can replace it. A second
	// read with nothing booked in between returns UINT64_MAX.
	m->min = UINT64_MAX;
	return v;
}

Uint64 PerformanceMetrics::get_area_average(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, 0, "p_section", "SECTION_MAX");
	Area *m = section_perf[p_section].getptr(p_name);
	ERR_FAIL_COND_V(!m, 0, "!m", "0");
	Uint64 v = m->average;
	// The average and its sample count are cleared together, so the old samples carry no weight in
	// the next average.
	m->average = 0;
	m->count = 0;
	return v;
}

Color PerformanceMetrics::get_area_color(Section p_section, const String &p_name) {
	ERR_FAIL_INDEX_V(p_section, SECTION_MAX, Color(0, 0, 0, 255), "p_section", "SECTION_MAX");
	const Area *m = section_perf[p_section].getptr(p_name);
	// An unknown area is reported and answered with opaque black.
	ERR_FAIL_COND_V(!m, Color(0, 0, 0, 255), "!m", "Color(0,0,0)");
	return m->color;
}

void PerformanceMetrics::get_area_list(Section p_section, List<String> &r_list) {
	ERR_FAIL_INDEX(p_section, SECTION_MAX, "p_section", "SECTION_MAX");
	const Table<String, Area> &table = section_perf[p_section];
	// Names are appended in the table's own order; what r_list already holds stays.
	for (const String *k = table.next(nullptr); k; k = table.next(k)) {
		r_list.push_back(*k);
	}
}

void PerformanceMetrics::print() {
}
