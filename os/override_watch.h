#ifndef OS_OVERRIDE_WATCH_H
#define OS_OVERRIDE_WATCH_H

#include <atomic>
#include <cstdint>

// Whether a call the engine made into a script's override failed while an
// operation of the engine runs.
//
// A script may implement an engine interface (a file, a main loop, a timer
// service). A failed call of such an override (it raised, gave a refused
// result, or the operation has no implementation) never unwinds the engine:
// the caller gets a safe default (zero, false, null) and goes on, and the
// error is raised again in the script's call that led into the engine once
// that returns. An operation that goes on calling overrides in a loop (a
// reader over a script's file, the frame loop over a script's main loop)
// would go on with defaults for ever: a file whose end flag raises never
// ends, a main loop whose iteration is missing never quits. So such an
// operation watches for a failure and stops at its next step (a loop ends,
// a reader fails), and the script's call raises the error.
//
// A watch sees a failure that the script's call the operation runs under
// will raise (one of the operation's own overrides, or any other error
// kept for that call), and a failure since the watch began that no script
// call will see (the error was reported and dropped). An error a script
// caught with pcall inside an override is no failure of the operation.
// The scripting layer answers (lua/lua_deferred.cpp); with none installed,
// nothing fails.
class OverrideWatch {
public:
	// A mark of now, to be given back to the query.
	typedef uint64_t (*MarkFunc)();
	// Whether the operation that took p_since must stop.
	typedef bool (*FailedFunc)(uint64_t p_since);
	static void set_hooks(MarkFunc p_mark, FailedFunc p_failed);

	OverrideWatch() :
			since(mark()) {}
	// Whether the operation must stop: an override it called failed.
	bool failed() const {
		FailedFunc f = failed_func.load(std::memory_order_acquire);
		return f && f(since);
	}

private:
	uint64_t since;
	static std::atomic<MarkFunc> mark_func;
	static std::atomic<FailedFunc> failed_func;
	static uint64_t mark() {
		MarkFunc f = mark_func.load(std::memory_order_acquire);
		return f ? f() : 0;
	}
};

#endif
