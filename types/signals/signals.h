#ifndef TYPES_SIGNALS_SIGNALS_H
#define TYPES_SIGNALS_SIGNALS_H

#include "os/memory.h"
#include "types/error_macros.h"
#include "types/signals/method.h"
#include "types/signals/signal_target.h"

// Connections of a signal, in the order they were made. Handlers may
// connect, disconnect and emit again on the signal that calls them: an
// emission never frees a connection and never calls one made while it runs;
// both wait for the end of the outermost emission.
template <class M, class... P>
class SignalCommon<M, MethodArgs<P...>> : public SignalBase {
	struct Connection {
		SignalTarget *target;
		Connection *next;
		M method;
		int32_t id;
		bool removed;
		bool added_during_call;

		explicit Connection(const M &p_method) :
				target(nullptr), next(nullptr), method(p_method), id(-1), removed(false), added_during_call(false) {}
	};

	// One per running emission, on the caller's stack, innermost first. When
	// the signal is destroyed under a running emission, the emissions learn
	// it here and stop touching the signal; the outermost one frees the
	// connections it left behind.
	struct Emission {
		Emission *outer;
		bool signal_gone;
		Connection *orphans;
	};

	Connection *connections;
	int32_t emission_depth;
	bool removal_pending;
	bool addition_pending;
	Emission *emissions;

	// Frees records that are already out of the list and deregistered.
	static void _free_records(Connection *p_list) {
		while (p_list) {
			Connection *c = p_list;
			p_list = c->next;
			// Dropping a bound value may run arbitrary code; the list it
			// came from is already consistent.
			c->method.clear();
			memdelete(c);
		}
	}

	// Unlinks every removed record, deregisters it at its receiver, then
	// frees it.
	void _sweep() {
		Connection *dead = nullptr;
		Connection **dead_tail = &dead;
		Connection **link = &connections;
		while (*link) {
			Connection *c = *link;
			if (!c->removed) {
				link = &c->next;
				continue;
			}
			*link = c->next;
			c->next = nullptr;
			*dead_tail = c;
			dead_tail = &c->next;
			if (c->target) {
				remove_from_target(c->target);
				c->target = nullptr;
			}
		}
		_free_records(dead);
	}

	void _removed_some() {
		if (emission_depth > 0) {
			removal_pending = true;
			return;
		}
		_sweep();
		removal_pending = false;
	}

public:
	int connect(const M &p_method) {
		// A plain method may be connected once per signal; methods that own
		// a custom callable never count as duplicates.
		Connection *tail = nullptr;
		for (Connection *c = connections; c; c = c->next) {
			tail = c;
			if (c->removed || p_method.custom || c->method.custom) {
				continue;
			}
			if (c->method.marshall.same_call(p_method.marshall)) {
				return -1;
			}
		}

		Connection *c = new ("") Connection(p_method);
		ERR_FAIL_COND_V(!c, -1, "!c", "-1");
		c->target = p_method.get_instance();
		// A method without receiver is kept, with nothing to register at.
		if (c->target) {
			register_at_target(c->target);
		}
		c->id = connection_count++;
		if (emission_depth > 0) {
			c->added_during_call = true;
			addition_pending = true;
		}
		if (tail) {
			tail->next = c;
		} else {
			connections = c;
		}
		return c->id;
	}

	template <class T, class F>
	int connect(T *p_instance, F p_method) {
		return connect(M(p_instance, p_method));
	}

	void call(P... p) {
		Emission em;
		em.outer = emissions;
		em.signal_gone = false;
		em.orphans = nullptr;
		emissions = &em;
		emission_depth++;

		for (Connection *c = connections; c;) {
			if (!c->removed && !c->added_during_call) {
				// Each connection gets its own copy of by-value arguments.
				c->method.call(p...);
				if (em.signal_gone) {
					// Destroyed by the handler: nothing of the signal is
					// left to touch.
					if (!em.outer) {
						_free_records(em.orphans);
					}
					return;
				}
			}
			c = c->next;
		}

		emissions = em.outer;
		emission_depth--;
		if (emission_depth > 0) {
			return;
		}
		if (removal_pending) {
			_sweep();
			removal_pending = false;
		}
		if (emission_depth == 0 && addition_pending) {
			for (Connection *c = connections; c; c = c->next) {
				c->added_during_call = false;
			}
			addition_pending = false;
		}
	}

	// Removes the first live connection of a method equal to p_method (same
	// object and member function); nothing when there is none.
	void disconnect_method(const M &p_method) {
		for (Connection *c = connections; c; c = c->next) {
			if (c->removed || p_method.custom || c->method.custom) {
				continue;
			}
			if (c->method.marshall.same_call(p_method.marshall)) {
				c->removed = true;
				_removed_some();
				return;
			}
		}
	}

	// Whether any connection is listed (one removed during a running
	// emission counts until that emission ends).
	bool has_connections() const { return connections != nullptr; }

	void disconnect(int p_id) override {
		Connection *c = connections;
		while (c && c->id != p_id) {
			c = c->next;
		}
		if (!c) {
			ERR_PRINT("Invalid connection count.");
			return;
		}
		c->removed = true;
		_removed_some();
	}

	void remove_target(SignalTarget *p_target) override {
		if (!p_target) {
			return;
		}
		for (Connection *c = connections; c; c = c->next) {
			if (c->target != p_target) {
				continue;
			}
			c->removed = true;
			// Deregister now rather than at the sweep: the receiver may be
			// gone by the time a running emission ends.
			remove_from_target(p_target);
			c->target = nullptr;
		}
		_removed_some();
	}

	// Drops the connections made before SignalBase::connection_count had
	// the value p_stamp; later ones stay.
	void clear_before(int32_t p_stamp) {
		bool any = false;
		for (Connection *c = connections; c; c = c->next) {
			if (c->id < p_stamp && !c->removed) {
				c->removed = true;
				any = true;
			}
		}
		if (any) {
			_removed_some();
		}
	}

	void clear() {
		if (emission_depth > 0) {
			ERR_PRINT(" DO NOT CLEAR A SIGNAL IN THE MIDDLE OF A CALL() ");
		}
		for (Connection *c = connections; c; c = c->next) {
			c->removed = true;
		}
		// During an emission the records stay until it ends.
		_removed_some();
	}

	SignalCommon() :
			connections(nullptr), emission_depth(0), removal_pending(false), addition_pending(false), emissions(nullptr) {}
	// Connections are not copied: a copy of a signal starts empty, and
	// assignment keeps the signal's own.
	SignalCommon(const SignalCommon &) :
			SignalCommon() {}
	SignalCommon &operator=(const SignalCommon &) { return *this; }

	~SignalCommon() {
		if (emission_depth > 0) {
			ERR_PRINT(" DO NOT DELETE A SIGNAL IN THE MIDDLE OF A CALL() ");
		}
		clear();
		if (!emissions) {
			return;
		}
		// Destroyed from inside its own emission: deregister everything now,
		// and leave the records to the outermost running emission, which
		// frees them once its handler has returned.
		for (Connection *c = connections; c; c = c->next) {
			if (c->target) {
				remove_from_target(c->target);
				c->target = nullptr;
			}
		}
		Emission *outermost = emissions;
		for (Emission *e = emissions; e; e = e->outer) {
			e->signal_gone = true;
			outermost = e;
		}
		outermost->orphans = connections;
		connections = nullptr;
	}
};

template <class M = Method>
class Signal : public SignalCommon<M, typename M::Args> {
};

#endif
