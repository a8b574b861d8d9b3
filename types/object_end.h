#ifndef TYPES_OBJECT_END_H
#define TYPES_OBJECT_END_H

#include <atomic>
#include <cstddef>

// Lets a scripting layer hear that an object ends in place: its memory stays
// and its slot takes another object of the same class (a catalogue's floor
// theme cleared to the default), so no free tells the memory layer's free
// hook (os/memory.h), which ends the handles of everything freed. Such code
// calls ObjectEnd::notify with the object, and the handles that name any
// address within it (the object, a member, an element of an array member)
// end, as at a free of its memory. Unset unless a scripting layer installs
// it; it may be called on any thread.
struct ObjectEnd {
	typedef void (*Hook)(const void *p_object, size_t p_size);
	static inline std::atomic<Hook> hook{ nullptr };

	// The whole extent of the object ends: its size comes from its type.
	template <class T>
	static void notify(const T *p_object) {
		notify_extent(p_object, sizeof(T));
	}

	static void notify_extent(const void *p_begin, size_t p_size) {
		Hook h = hook.load(std::memory_order_acquire);
		if (h) {
			h(p_begin, p_size);
		}
	}
};

#endif
