#ifndef TESTS_SUPPORT_CLICK_CLOCK_H
#define TESTS_SUPPORT_CLICK_CLOCK_H

#include <cstdint>

#include "drivers/sdl/event_translator_sdl.h"

// The SDL event translator's clock, by which it tells a double click, is
// the test's while a ClickClock exists: the translator reads ms, which only
// the test moves, so that input arriving in frames whose length the
// machine's load decides is timed as the test says. The clock it replaced
// comes back when it goes, however the test ends.
class ClickClock {
	uint32_t (*saved)();
	static uint32_t read() { return ms; }

public:
	// What the translator reads, in ms.
	static inline uint32_t ms = 0;

	ClickClock() :
			saved(EventTranslator_SDL::get_ticks) { EventTranslator_SDL::get_ticks = read; }
	~ClickClock() { EventTranslator_SDL::get_ticks = saved; }
	ClickClock(const ClickClock &) = delete;
	ClickClock &operator=(const ClickClock &) = delete;
};

#endif
