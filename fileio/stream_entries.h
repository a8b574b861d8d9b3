#ifndef FILEIO_STREAM_ENTRIES_H
#define FILEIO_STREAM_ENTRIES_H

#include <cstdint>

// The entries a property stream gives for the elements of an object whose
// element count is one number of that stream. The object's setter notes
// each element entry it takes; its deserialize reads the stream inside a
// Reading and refuses the object when the count outruns the entries.
// Outside a stream nothing is counted.
class StreamEntries {
	bool reading = false;
	int64_t count = 0;

public:
	void note() {
		if (reading) {
			count++;
		}
	}

	// While it lives the entries are counted from none; the tally of a
	// read it interrupts comes back when it goes.
	class Reading {
		StreamEntries &tally;
		const bool outer_reading;
		const int64_t outer_count;

	public:
		explicit Reading(StreamEntries &p_tally) :
				tally(p_tally),
				outer_reading(p_tally.reading),
				outer_count(p_tally.count) {
			tally.reading = true;
			tally.count = 0;
		}
		~Reading() {
			tally.reading = outer_reading;
			tally.count = outer_count;
		}
		Reading(const Reading &) = delete;
		Reading &operator=(const Reading &) = delete;

		int64_t entries() const { return tally.count; }
	};
};

#endif
