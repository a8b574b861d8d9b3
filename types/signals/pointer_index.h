#ifndef TYPES_SIGNALS_POINTER_INDEX_H
#define TYPES_SIGNALS_POINTER_INDEX_H

#include <cstdint>

// A hash map from one pointer to another, for the bookkeeping of signals
// and their receivers: open addressing with linear probing on the static
// pool, at most half full, shrinking again as entries go. No key is null.
// An insertion that needs more memory than there is reports false and
// leaves the index as it was; the owners then fall back to their lists.
class PointerIndex {
	struct Slot {
		const void *key;
		void *value;
	};

	Slot *slots;
	uint32_t mask; // slot count - 1, a power of two minus one
	uint32_t used;

	uint32_t _home(const void *p_key) const;
	[[nodiscard]] bool _resize(uint32_t p_slots);

public:
	enum {
		MIN_SLOTS = 16
	};

	// The value filed under p_key; null when there is none.
	void *find(const void *p_key) const;
	// Files p_value under p_key, replacing what was there. False when
	// memory ran out (the index is then unchanged).
	bool set(const void *p_key, void *p_value);
	void erase(const void *p_key);
	// Forgets every entry and gives the memory back.
	void clear();
	uint32_t size() const { return used; }

	PointerIndex();
	PointerIndex(const PointerIndex &) = delete;
	PointerIndex &operator=(const PointerIndex &) = delete;
	~PointerIndex();
};

#endif
