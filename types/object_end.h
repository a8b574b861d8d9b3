#ifndef TYPES_OBJECT_END_H
#define TYPES_OBJECT_END_H

// Lets a scripting layer hear that an object ends which a script may reach
// without owning it: a member or a part another object frees (a level's
// floor, a widget's range). Such a class calls ObjectEnd::notify(this) in its
// destructor, so whatever ends the object (its owner's delete, a release, a
// reload, a replacement) ends the handles that name it. The address is the
// one scripts are given (the class's own). Unset unless a scripting layer
// installs it; the classes that call it live on the thread that runs the
// scripts.
struct ObjectEnd {
	static inline void (*hook)(const void *p_object) = nullptr;

	static void notify(const void *p_object) {
		if (hook) {
			hook(p_object);
		}
	}
};

#endif
