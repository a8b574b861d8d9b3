#ifndef GUI_BASE_WALK_H
#define GUI_BASE_WALK_H

#include <vector>

#include "os/memory.h"
#include "types/signals/signal_target.h"

namespace GUI {

// The toolkit's one rule for what it frees while its own code is on the
// stack. A walk over a container's elements, a delivery of input, a focus
// change, a layout or drawing pass and a signal's emission call code that
// may be a script's (an override, a handler), and go on after it with what
// they held: an element, a frame, an item, a range. That code may take the
// toolkit apart meanwhile (clear a container, replace a range, free a
// composite's popup). So every free the toolkit makes of such an object
// while any walk is on the stack is only retired: the object is taken out
// of sight by its caller and freed when the outermost walk returns. One
// depth and one list serve the whole toolkit, which runs on one thread.
//
// Code that goes on after a call into a script still checks what it holds
// (a container's list changed, the focus frame left the window): a retired
// object is whole, but no longer where it was.
//
// A signal's emission counts as a walk (SignalBase::running_emissions): the
// toolkit's emitting code goes on after the handlers, and when the outermost
// emission or walk returns, what waits is freed. The state is the thread's
// own: the toolkit runs on the scripts' thread, and other threads' signals
// find nothing retired.
//
// Engine code that is neither a walk nor an emission may hold a toolkit
// object too (a range's config between its steps, a window's pass between
// its areas) when a script runs below it. The script layer says so (the
// hook given to set_script_hook: engine code that a script reached, or that
// called a script, is on the stack): then what the toolkit frees is retired,
// and everything retired while it said so waits, past the end of the
// outermost walk or emission, for the script layer's next safe point
// (safe_point: no engine code of a script's is on the stack), where the
// list is freed.
//
// A drawing or measuring pass (Pass) is a walk during which scripts
// may read the toolkit and may not change it: the script layer refuses a
// script's call that would (read_only).
class Walk {
public:
	typedef void (*Free)(void *p_object);

private:
	struct Retired {
		void *object;
		Free free;
		const void *kind; // what type the object was retired as
	};

	// One per type: its address names the type (functions may be folded
	// together by a linker, variables are not).
	template <class T>
	struct Kind {
		static constexpr char tag = 0;
	};

	static thread_local int depth;
	static thread_local bool freeing;
	// Something was retired while engine code of a script's was on the
	// stack: the list waits for the script layer's safe point.
	static thread_local bool for_script;
	static thread_local int passes;
	static bool (*script_hook)();
	static bool script_code() { return script_hook && script_hook(); }
	// Whether the list may be freed now: no walk, no emission, no free
	// running, and nothing that waits for the script layer.
	static bool may_free() {
		return depth == 0 && SignalBase::running_emissions == 0 && !freeing && !for_script && !script_code();
	}
	static std::vector<Retired> &retired();
	static void free_retired();
	// Called when the thread's outermost emission returned.
	static void emission_over();
	static void install_hook();

	template <class T>
	static void free_object(void *p_object) {
		memdelete(static_cast<T *>(p_object));
	}

public:
	Walk() { depth++; }
	~Walk() {
		--depth;
		if (!retired().empty() && may_free()) {
			free_retired();
		}
	}
	Walk(const Walk &) = delete;
	Walk &operator=(const Walk &) = delete;

	// A drawing or measuring pass: a walk during which a script's
	// change of a toolkit object is refused (read_only).
	class Pass;
	// Whether a pass is on the stack: scripts may not change the toolkit.
	static bool read_only() { return passes > 0; }

	// Whether a walk, an emission or engine code of a script's is on the
	// stack: what the toolkit frees now waits.
	static bool active() { return depth > 0 || SignalBase::running_emissions > 0 || script_code(); }
	// The script layer tells whether engine code that a script reached, or
	// that called a script, is on this thread's stack (set once).
	static void set_script_hook(bool (*p_hook)()) { script_hook = p_hook; }
	// The script layer's safe point: no engine code of a script's is on the
	// stack. What waits is freed, unless a walk or an emission is running
	// (the next safe point after it returns frees it).
	static void safe_point();
	// Whether something waits to be freed.
	static bool has_retired() { return !retired().empty(); }
	// Frees p_object now, or retires it while a walk is on the stack.
	template <class T>
	static void free(T *p_object) {
		if (!p_object) {
			return;
		}
		if (active()) {
			retire(p_object, &free_object<T>, &Kind<T>::tag);
		} else {
			memdelete(p_object);
		}
	}
	// Each object is retired once, as it would be freed once.
	static void retire(void *p_object, Free p_free, const void *p_kind = nullptr);
	// p_object is being destroyed by its owner (a container or window that
	// holds it went first): its retired entry, if any, is dropped.
	static void forget(const void *p_object) {
		if (!retired().empty()) {
			forget_retired(p_object);
		}
	}
	static void forget_retired(const void *p_object);
	// Calls p_visit with each retired object that T's free would free.
	template <class T, class F>
	static void each_retired(F p_visit) {
		for (const Retired &r : retired()) {
			if (r.kind == &Kind<T>::tag) {
				p_visit(static_cast<T *>(r.object));
			}
		}
	}
	// How many objects wait (for tests).
	static size_t retired_count() { return retired().size(); }
};

class Walk::Pass {
	Walk walk;

public:
	Pass() { passes++; }
	~Pass() { passes--; }
	Pass(const Pass &) = delete;
	Pass &operator=(const Pass &) = delete;
};

} // namespace GUI

#endif
