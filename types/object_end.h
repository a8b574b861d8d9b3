#ifndef TYPES_OBJECT_END_H
#define TYPES_OBJECT_END_H

#include <atomic>

// Lets a scripting layer hear that an object ends in place: its memory stays
// and its slot takes another object of the same class (a catalogue's floor
// theme cleared to the default), so no free tells the memory layer's free
// hook (os/memory.h), which ends the handles of everything freed. Such code
// calls ObjectEnd::notify with the address scripts were given, and the
// handles that name exactly that address end. Unset unless a scripting
// layer installs it; it may be called on any thread.
struct ObjectEnd {
	typedef void (*Hook)(const void *p_object);
	static inline std::atomic<Hook> hook{ nullptr };

	static void notify(const void *p_object) {
		Hook h = hook.load(std::memory_order_acquire);
		if (h) {
			h(p_object);
		}
	}
};

#endif
