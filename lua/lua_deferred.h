#ifndef LUA_LUA_DEFERRED_H
#define LUA_LUA_DEFERRED_H

#include <cstdint>
#include <functional>
#include <type_traits>

#include "types/iapi/iobj.h"
#include "types/iapi/iref.h"

struct lua_State;

// Frees that scripts ask for, at a point where no engine code uses the object.
//
// A script may delete an object, or let the collector take it, from anywhere:
// a handler of the object's own signal while the toolkit code that emitted it
// goes on, an override called from the middle of one of its operations, a
// collector step that runs inside a query. Engine code on the stack still
// holds the object's address then, with no way to ask whether it is there.
// So the script's handle dies at once (its next use is a Lua error), while
// the object itself is freed later, at a safe point where no engine code that
// a script's call or signal reached is still running:
// - the end of each pass of the frame loop (after the collector's step),
// - the end of a script run that no other Lua code is below,
// - the close of the state (its queue's sentinel is finalized after every
//   object the state made).
// An object whose bound operation is running (ToluaBusy, e.g. the platform
// object's run, inside which the frame loop's safe point comes) waits for a
// later safe point, as does an object whose queued entry says it is in use
// (a toolkit window with a child another object holds).

// A free, given the state (null when the state is closing: nothing may be
// read from it then).
using ToluaFree = std::function<void(lua_State *p_state)>;
// Whether a queued object is still in use at a safe point.
using ToluaInUse = std::function<bool(lua_State *p_state)>;

// Makes the state's queue. A state without one frees at once.
void tolua_deferred_open(lua_State *p_state);
// Whether the state has a queue.
bool tolua_deferred_enabled(lua_State *p_state);

// Queues p_free for p_object. Returns false when the state has no queue
// (the caller frees at once); a second free of an object already queued is
// dropped (returns true): a handle made for a queued object, deleted again,
// frees it once.
bool tolua_defer_free(lua_State *p_state, void *p_object, ToluaFree p_free, ToluaInUse p_in_use = nullptr);
// Queues p_call, keyed by p_key (unique while it waits), for the next safe
// point whatever is busy: the caller may not run it where it is (a
// destructor's). It gets a null state at the state's close, where it must
// not call into Lua. Returns false when the state has no queue.
bool tolua_defer_call(lua_State *p_state, void *p_key, ToluaFree p_call);
// Queues the drop of one reference to an engine object, which scripts named
// by p_address. Returns false when the state has no queue.
bool tolua_defer_release(lua_State *p_state, const IRef<IObj> &p_ref, const void *p_address);
// The engine destroyed p_object itself (a toolkit window its child): its
// queued free, if any, is dropped.
void tolua_deferred_forget(const void *p_object);
// The plain object p_holder, which waits to be freed (queued before this
// call), held p_held: p_held is not freed before it, whatever made the
// holder wait, the state's close included. Nothing is recorded for a holder
// that did not wait.
void tolua_deferred_hold(lua_State *p_state, const void *p_holder, const void *p_held);
// p_hook is called after a queued reference is dropped, with the address
// scripts named the object by (what a holder that went kept is released).
void tolua_deferred_on_release(void (*p_hook)(lua_State *, const void *));
// Whether p_object waits to be freed.
bool tolua_free_is_deferred(const void *p_object);
// How many frees and releases wait.
int tolua_deferred_count(lua_State *p_state);

// A safe point: frees what waits and is not in use.
void tolua_free_deferred(lua_State *p_state);
// The end of a script run: a safe point when no Lua function runs on the
// state (nothing that called into the engine is below).
void tolua_free_deferred_at_top(lua_State *p_state);

// Marks p_object busy for the guard's life: a bound operation of it runs, or
// the engine called into Lua (an override of one of its operations, a
// signal's handler, a script instance's method). While nothing is busy, no
// engine code is below the running script, so a free is done at once; a
// guard given p_drain is a bound operation's, whose end, with nothing else
// busy, is a safe point of p_state.
//
// This build links the C++ Lua library: a Lua error is a C++ exception, so
// the guards of the native frames it crosses (a bound operation's wrapper,
// and the protected call of an engine-to-Lua call) end as it unwinds, and
// their marks go then. A guard's end drains nothing while an exception unwinds
// through it (the state has an error in flight; a free may run Lua or raise,
// which would end the program): the protected call that catches the error
// (the engine's, or a script's pcall, xpcall or coroutine.resume, which are
// replaced to do so) is then a safe point when nothing else is busy. A mark
// whose guard never ends (a guard left in memory that is not unwound) is
// dropped by that protected call, or at the state's next safe point with no
// Lua function running.
class ToluaBusy {
	const void *object;
	const void *state;
	lua_State *drain;
	// Exceptions in flight when the guard began: more at its end means one
	// unwinds through it.
	int unwinding;

public:
	ToluaBusy(const void *p_object, lua_State *p_state, bool p_drain = false);
	~ToluaBusy();
	ToluaBusy(const ToluaBusy &) = delete;
	ToluaBusy &operator=(const ToluaBusy &) = delete;
};
// A script's call of a bound operation (its generated wrapper): the error
// of a call the engine makes into Lua below it, before the engine code
// between has returned, is kept and raised again here once it has, so that
// the script's nearest protected call sees the error value it would have
// seen had the error gone straight through, and no engine frame is unwound.
class ToluaBoundCall {
	lua_State *state;

public:
	explicit ToluaBoundCall(lua_State *p_state);
	~ToluaBoundCall();
	// Raises the error kept for this call, if any: the engine code it ran
	// has returned.
	void raise_kept() {
		if (tolua_errors_kept > 0) {
			raise_kept_now();
		}
	}
	ToluaBoundCall(const ToluaBoundCall &) = delete;
	ToluaBoundCall &operator=(const ToluaBoundCall &) = delete;

	// How many errors wait for a bound call to raise them (all states).
	static thread_local int tolua_errors_kept;

private:
	void raise_kept_now();
};

// What an engine-to-Lua call did.
enum ToluaCallStatus {
	TOLUA_CALL_ABSENT, // there was nothing to call (no Lua override)
	TOLUA_CALL_DONE,
	TOLUA_CALL_FAILED, // a Lua error: the caller goes on with a safe default
};

// What becomes of an error of an engine-to-Lua call.
enum ToluaErrorMode {
	// Kept and raised again in the script's bound call below (an override,
	// a finalizer: the error goes on to the script, as if unprotected);
	// reported and dropped where no bound call is below (the frame loop,
	// the state's close).
	TOLUA_ERROR_KEEP,
	// Printed with its traceback ("print_traceback") and dropped: the
	// caller goes on (a signal's handler, a script callback).
	TOLUA_ERROR_PRINT,
};

// An engine-to-Lua call made on p_object's behalf (an override of one of its
// operations, a signal's handler, a script instance's method, a finalizer):
// the one way engine code calls into Lua. p_object is marked busy for the
// object's life, so that what a script deletes or the collector takes during
// the call (and while its arguments are pushed and its results read) waits
// for a safe point.
//
// In this build a Lua error is a C++ exception, and engine code is not
// written to be unwound: every Lua operation of the call (looking up the
// function, pushing the arguments, the call, reading the results, and the
// collector steps any of them runs) happens inside one protected call, so an
// error ends there and never crosses the engine's frames.
class ToluaEngineCall {
	ToluaBusy busy;
	lua_State *state;

	ToluaCallStatus run_body(bool (*p_body)(lua_State *, void *), void *p_data, ToluaErrorMode p_mode);

public:
	ToluaEngineCall(const void *p_object, lua_State *p_state) :
			busy(p_object, p_state), state(p_state) {}
	// Runs p_body(state) protected: it pushes what it calls, calls it with
	// lua_call and reads its results, leaving the stack as it found it, and
	// returns whether it found something to call. An error anywhere in it
	// leaves the stack as it was and is handled as p_mode says.
	template <class F>
	ToluaCallStatus run(F &&p_body, ToluaErrorMode p_mode = TOLUA_ERROR_KEEP) {
		using Body = typename std::remove_reference<F>::type;
		return run_body([](lua_State *p_state, void *p_data) -> bool { return (*static_cast<Body *>(p_data))(p_state); },
				(void *)&p_body, p_mode);
	}
	// Calls the function below the p_nargs arguments on the stack, protected,
	// under the global message handler "print_traceback", as lua_dbcall
	// does; returns its status.
	int protected_call(int p_nargs, int p_nresults);
	ToluaEngineCall(const ToluaEngineCall &) = delete;
	ToluaEngineCall &operator=(const ToluaEngineCall &) = delete;
};

// A script's call of a bound operation that changes a toolkit object (the
// generator marks them: README, "reads"): a Lua error while the toolkit
// draws or measures (GUI::Walk::read_only), since the pass goes on
// with what it holds of the objects it is drawing or measuring. Raised
// before anything of the call is done.
void tolua_refuse_toolkit_change(lua_State *p_state, const char *p_function);

// The frame loop's pass is over, or the state goes: errors kept for bound
// calls of p_state that are still running (the loop's own run) are reported
// and dropped, since no script below will see them.
void tolua_report_kept_errors(lua_State *p_state);
// Whether the engine operation that took p_since (a mark from
// tolua_override_failure_mark) must stop because an override it called
// failed: an error is kept for the innermost script's call on this thread
// (it will be raised there), or a failure with no script's call below was
// reported and dropped since the mark. The engine asks through
// OverrideWatch (os/override_watch.h), which these answer.
bool tolua_override_failed_since(uint64_t p_since);
uint64_t tolua_override_failure_mark();
// Runs p_function(p_state, p_data) protected; an error is reported and
// dropped. Returns whether it ran without one.
bool tolua_run_protected(lua_State *p_state, void (*p_function)(lua_State *, void *), void *p_data);

bool tolua_is_busy(const void *p_object);
// How many marks there are.
size_t tolua_busy_depth();
// lua_pcall, dropping after an error the marks of the native frames the
// error crossed that are left, and then, with nothing of the state busy,
// freeing what waits.
int tolua_pcall_unwinding(lua_State *p_state, int p_nargs, int p_nresults, int p_errfunc);
// Replaces the state's pcall, xpcall and coroutine.resume with ones that,
// after an error, drop the marks the error left and free what waits as
// tolua_pcall_unwinding does.
void tolua_deferred_protect_pcall(lua_State *p_state);

#endif
