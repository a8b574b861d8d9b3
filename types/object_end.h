#ifndef TYPES_OBJECT_END_H
#define TYPES_OBJECT_END_H

#include <atomic>

// Lets a scripting layer hear that an object ends which a script may reach
// without owning it: a member or a part another object frees (a level's
// floor, a widget's range). Such a class calls ObjectEnd::notify(this) in its
// destructor, so whatever ends the object (its owner's delete, a release, a
// reload, a replacement) ends the handles that name it. A container that
// frees its elements in place (a list's element, a table's value) notifies
// each element's address as it frees it. The address is the one scripts are
// given. Unset unless a scripting layer installs it. It may be called on any
// thread: the layer acts only on an end on the thread that runs its scripts
// (what other threads free, scripts never reached).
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
