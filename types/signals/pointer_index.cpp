#include "types/signals/pointer_index.h"

#include "os/memory.h"

uint32_t PointerIndex::_home(const void *p_key) const {
	// Fibonacci hashing of the address: the high bits of the product mix
	// every bit of it, the low ones (alignment) carry nothing.
	uint64_t h = (uint64_t)(uintptr_t)p_key * 0x9E3779B97F4A7C15ull;
	return (uint32_t)(h >> 32) & mask;
}

bool PointerIndex::_resize(uint32_t p_slots) {
	Slot *fresh = (Slot *)Memory::calloc_static(p_slots, sizeof(Slot), "PointerIndex");
	if (!fresh) {
		return false;
	}
	Slot *old = slots;
	uint32_t old_count = slots ? mask + 1 : 0;
	slots = fresh;
	mask = p_slots - 1;
	for (uint32_t i = 0; i < old_count; i++) {
		if (!old[i].key) {
			continue;
		}
		uint32_t j = _home(old[i].key);
		while (slots[j].key) {
			j = (j + 1) & mask;
		}
		slots[j] = old[i];
	}
	if (old) {
		Memory::free_static(old);
	}
	return true;
}

void *PointerIndex::find(const void *p_key) const {
	if (!slots) {
		return nullptr;
	}
	for (uint32_t i = _home(p_key); slots[i].key; i = (i + 1) & mask) {
		if (slots[i].key == p_key) {
			return slots[i].value;
		}
	}
	return nullptr;
}

bool PointerIndex::set(const void *p_key, void *p_value) {
	if (slots) {
		for (uint32_t i = _home(p_key); slots[i].key; i = (i + 1) & mask) {
			if (slots[i].key == p_key) {
				slots[i].value = p_value;
				return true;
			}
		}
	}
	uint32_t count = slots ? mask + 1 : 0;
	if ((used + 1) * 2 > count && !_resize(count ? count * 2 : (uint32_t)MIN_SLOTS)) {
		return false;
	}
	uint32_t i = _home(p_key);
	while (slots[i].key) {
		i = (i + 1) & mask;
	}
	slots[i].key = p_key;
	slots[i].value = p_value;
	used++;
	return true;
}

void PointerIndex::erase(const void *p_key) {
	if (!slots) {
		return;
	}
	uint32_t hole = _home(p_key);
	while (slots[hole].key != p_key) {
		if (!slots[hole].key) {
			return;
		}
		hole = (hole + 1) & mask;
	}
	slots[hole].key = nullptr;
	slots[hole].value = nullptr;
	used--;
	// Later entries of the same probe run move back into the hole, so that
	// no lookup stops early at it.
	for (uint32_t j = (hole + 1) & mask; slots[j].key; j = (j + 1) & mask) {
		uint32_t home = _home(slots[j].key);
		// An entry whose home lies cyclically in (hole, j] stays.
		bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
		if (stays) {
			continue;
		}
		slots[hole] = slots[j];
		slots[j].key = nullptr;
		slots[j].value = nullptr;
		hole = j;
	}
	uint32_t count = mask + 1;
	if (used == 0) {
		clear();
	} else if (count > MIN_SLOTS && used * 8 < count) {
		(void)_resize(count / 2); // without memory the larger one stays
	}
}

void PointerIndex::clear() {
	if (slots) {
		Memory::free_static(slots);
	}
	slots = nullptr;
	mask = 0;
	used = 0;
}

PointerIndex::PointerIndex() :
		slots(nullptr), mask(0), used(0) {}

PointerIndex::~PointerIndex() {
	if (slots) {
		Memory::free_static(slots);
	}
}
