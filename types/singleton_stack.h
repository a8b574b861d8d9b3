#ifndef TYPES_SINGLETON_STACK_H
#define TYPES_SINGLETON_STACK_H

// The current instance of a class that normally has one object but of which
// scripts may construct more (the settings store, the object database): the
// newest live instance is current. When the current one is destroyed, the
// one constructed before it becomes current again, or none, so the current
// pointer never dangles. Destroying an instance that is not current just
// takes it out of the line.
//
// The instances are chained through an Entry that each of them holds, so
// there is no capacity and nothing is allocated:
//
//	class Settings {
//		SingletonStack<Settings>::Entry singleton_entry;
//	public:
//		static Settings *get_singleton() { return SingletonStack<Settings>::get(); }
//		Settings() : singleton_entry(this) {}
//		~Settings() { singleton_entry.leave(); ... }
//	};
//
// Calling leave() first in the destructor keeps a half-destroyed object from
// being reached through get() while the rest of the destructor runs; the
// Entry's own destructor leaves as well, for classes that need no such care.
// Used by one thread at a time, like the objects it tracks.
template <class T>
class SingletonStack {
public:
	class Entry {
		friend class SingletonStack;

		T *object;
		Entry *below;
		Entry *above;
		bool in_stack;

	public:
		// Makes p_object current. A null object only holds the place.
		explicit Entry(T *p_object) :
				object(p_object), below(nullptr), above(nullptr), in_stack(false) {
			if (!p_object) {
				return;
			}
			below = top;
			if (top) {
				top->above = this;
			}
			top = this;
			in_stack = true;
		}

		// Takes the instance out; when it was current, the one below it
		// becomes current. Calling it again does nothing.
		void leave() {
			if (!in_stack) {
				return;
			}
			if (above) {
				above->below = below;
			} else {
				top = below;
			}
			if (below) {
				below->above = above;
			}
			below = nullptr;
			above = nullptr;
			in_stack = false;
		}

		// An entry stands for one object: a copy of the object must make its
		// own entry with its own address.
		Entry(const Entry &) = delete;
		Entry &operator=(const Entry &) = delete;

		~Entry() { leave(); }
	};

	// The newest live instance, or null when none is left.
	static T *get() { return top ? top->object : nullptr; }

private:
	static inline Entry *top = nullptr;
};

#endif
