// What the process holds: its resident sizes from /proc (present and peak,
// in KB) and the reset of the peak to the present size, for benchmarks that
// report the memory a step takes.

#ifndef BENCH_PROCESS_H
#define BENCH_PROCESS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The value in KB of a line of /proc/self/status ("VmRSS", "VmHWM"), -1
// when there is none.
inline long process_status_kb(const char *p_key) {
	FILE *f = fopen("/proc/self/status", "r");
	if (!f) {
		return -1;
	}
	char line[256];
	long kb = -1;
	size_t n = strlen(p_key);
	while (fgets(line, sizeof(line), f)) {
		if (strncmp(line, p_key, n) == 0 && line[n] == ':') {
			kb = atol(line + n + 1);
		}
	}
	fclose(f);
	return kb;
}

// Resets the peak resident size to the present one.
inline void process_reset_peak() {
	FILE *clear = fopen("/proc/self/clear_refs", "w");
	if (clear) {
		fputs("5", clear);
		fclose(clear);
	}
}

#endif
