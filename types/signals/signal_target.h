#ifndef TYPES_SIGNALS_SIGNAL_TARGET_H
#define TYPES_SIGNALS_SIGNAL_TARGET_H

#include <atomic>
#include <cstdint>

#include "types/signals/pointer_index.h"

class SignalTarget;

// What every signal offers to the receivers it holds connections to, whatever
// its method type.
class SignalBase {
public:
	// Source of every connection ID of every signal in the program. IDs are
	// never reused while the program runs.
	static int32_t connection_count;

	// Emissions with a receiver on this thread's stack. A layer that keeps
	// what it frees while its own code is on the stack (the GUI toolkit's
	// walks) counts them as such: the code that emitted goes on after the
	// handlers. The hook, set once by that layer, is called on the thread
	// whose outermost emission returned.
	static thread_local int running_emissions;
	static std::atomic<void (*)()> outermost_emission_done;
	struct EmissionScope {
		EmissionScope() { running_emissions++; }
		~EmissionScope() {
			if (--running_emissions == 0) {
				void (*done)() = outermost_emission_done.load(std::memory_order_acquire);
				if (done) {
					done();
				}
			}
		}
		EmissionScope(const EmissionScope &) = delete;
		EmissionScope &operator=(const EmissionScope &) = delete;
	};

	virtual void disconnect(int p_id) = 0;
	// Drops every connection whose receiver is p_target. A dying receiver
	// calls this after it has forgotten its own registration for the signal.
	virtual void remove_target(SignalTarget *p_target) = 0;
	virtual ~SignalBase() {}

	// Counts one more connection of this signal at p_target. True when the
	// target already knew the signal, false when a new record was made.
	bool register_at_target(SignalTarget *p_target);
	// Counts one connection less; the record goes with the last one.
	void remove_from_target(SignalTarget *p_target);
};

// Base of every object that signals may call. It keeps, per signal, how many
// of that signal's connections point at it, so that its death can remove
// them all. Not polymorphic: it is a plain part of its owner.
//
// The records form a list, newest first. A receiver that many signals reach
// (an indexer hears the box signal of every object it holds) also gets a
// hash index from signal to record, so that connecting and disconnecting
// cost the same however many signals it already hears.
class SignalTarget {
	friend class SignalBase;

	struct Registration {
		int32_t count;
		SignalBase *signal;
		Registration *prev;
		Registration *next;
	};

	enum {
		// The list alone serves up to this many records; past it the
		// index is made, and dropped again below half of it.
		INDEX_FROM = 8
	};

	Registration *registrations;
	// From signal to record; empty while the list is short.
	PointerIndex index;
	int32_t listed;

	Registration *_find(const SignalBase *p_signal) const;
	void _unlink(Registration *p_record);

public:
	// The same list operations as SignalBase::register_at_target and
	// remove_from_target, seen from the receiver's side.
	bool _register_signal(SignalBase *p_signal);
	void _clear_signal(SignalBase *p_signal);

	// Removes every connection that any signal holds to this object; it can
	// be connected again afterwards.
	void clear_connections();

	SignalTarget() :
			registrations(nullptr), listed(0) {}
	// Connections belong to the object they were made to: a copy starts
	// without any, and assignment keeps the receiver's own.
	SignalTarget(const SignalTarget &) :
			registrations(nullptr), listed(0) {}
	SignalTarget &operator=(const SignalTarget &) { return *this; }
	~SignalTarget();
};

#endif
