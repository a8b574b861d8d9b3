#ifndef TYPES_SIGNALS_SIGNALS_H
#define TYPES_SIGNALS_SIGNALS_H

#include "os/memory.h"
#include "types/error_macros.h"
#include "types/signals/method.h"
#include "types/signals/signal_target.h"

// The parts of a connection that its signal's bookkeeping reads, whatever
// the method type.
struct SignalLink {
	// The receiver the connection is registered at; null once it is
	// deregistered, and for a method without receiver.
	SignalTarget *target;
	// The signal's list, in the order the connections were made.
	SignalLink *prev;
	SignalLink *next;
	// The signal's other connections registered at the same receiver.
	SignalLink *peer_prev;
	SignalLink *peer_next;
	int32_t id;
	bool removed;
	bool added_during_call;
};

// The list of a signal's connections, and for each receiver the chain of
// those registered at it. A signal with many connections (a main loop's
// frame signal, heard by every processed node) also gets an index from
// receiver to the head of its chain, so that connecting a receiver, finding
// its duplicate and removing it cost the same however many others there are.
class SignalLinks {
	enum {
		// The list alone serves up to this many connections; past it the
		// index is made, and dropped again below half of it.
		INDEX_FROM = 8
	};

	PointerIndex by_target;
	int32_t listed;
	bool indexed;

	void _index_all();

public:
	SignalLink *first;
	SignalLink *last;

	// The head of the chain of connections registered at p_target; null
	// when there is none.
	SignalLink *first_at(const SignalTarget *p_target) const;
	// Adds a connection at the end of the list and, when it has a target,
	// to that receiver's chain.
	void append(SignalLink *p_link);
	// Takes a connection out of its receiver's chain and clears its target;
	// the caller deregisters it.
	void leave_target(SignalLink *p_link);
	// Takes a connection that has left its target out of the list.
	void unlink(SignalLink *p_link);

	SignalLinks() :
			listed(0), indexed(false), first(nullptr), last(nullptr) {}
	SignalLinks(const SignalLinks &) = delete;
	SignalLinks &operator=(const SignalLinks &) = delete;
};

// Connections of a signal, in the order they were made. Handlers may
// connect, disconnect and emit again on the signal that calls them: an
// emission never frees a connection and never calls one made while it runs;
// both wait for the end of the outermost emission.
template <class M, class... P>
class SignalCommon<M, MethodArgs<P...>> : public SignalBase {
	struct Connection : SignalLink {
		M method;

		explicit Connection(const M &p_method) :
				method(p_method) {
			target = nullptr;
			prev = next = peer_prev = peer_next = nullptr;
			id = -1;
			removed = false;
			added_during_call = false;
		}
	};

	// One per running emission, on the caller's stack, innermost first. When
	// the signal is destroyed under a running emission, the emissions learn
	// it here and stop touching the signal; the outermost one frees the
	// connections it left behind.
	struct Emission {
		Emission *outer;
		bool signal_gone;
		SignalLink *orphans;
	};

	SignalLinks links;
	int32_t emission_depth;
	bool removal_pending;
	bool addition_pending;
	Emission *emissions;

	// Frees records that are already out of the list and deregistered,
	// chained through next.
	static void _free_records(SignalLink *p_list) {
		while (p_list) {
			Connection *c = static_cast<Connection *>(p_list);
			p_list = c->next;
			// Dropping a bound value may run arbitrary code; the list it
			// came from is already consistent.
			c->method.clear();
			memdelete(c);
		}
	}

	// Deregisters a connection at its receiver, if it still is registered.
	void _leave_target(SignalLink *p_link) {
		SignalTarget *t = p_link->target;
		if (t) {
			links.leave_target(p_link);
			remove_from_target(t);
		}
	}

	// Unlinks every removed record, deregisters it at its receiver, then
	// frees it.
	void _sweep() {
		SignalLink *dead = nullptr;
		SignalLink **dead_tail = &dead;
		for (SignalLink *c = links.first; c;) {
			SignalLink *following = c->next;
			if (c->removed) {
				_leave_target(c);
				links.unlink(c);
				*dead_tail = c;
				dead_tail = &c->next;
			}
			c = following;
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

	// A connection just marked removed: outside an emission it goes at
	// once, without a walk of the list.
	void _removed_one(SignalLink *p_link) {
		if (emission_depth > 0) {
			removal_pending = true;
			return;
		}
		_leave_target(p_link);
		links.unlink(p_link);
		_free_records(p_link);
	}

	// The live connection of a plain method equal to p_method; null when
	// there is none. Equal methods call the same object, so only that
	// receiver's chain is searched.
	Connection *_find_same(const M &p_method) const {
		if (p_method.custom) {
			return nullptr;
		}
		SignalTarget *t = p_method.get_instance();
		if (t) {
			for (SignalLink *l = links.first_at(t); l; l = l->peer_next) {
				Connection *c = static_cast<Connection *>(l);
				if (!c->removed && !c->method.custom && c->method.marshall.same_call(p_method.marshall)) {
					return c;
				}
			}
			return nullptr;
		}
		for (SignalLink *l = links.first; l; l = l->next) {
			Connection *c = static_cast<Connection *>(l);
			if (!c->removed && !c->method.custom && c->method.marshall.same_call(p_method.marshall)) {
				return c;
			}
		}
		return nullptr;
	}

public:
	int connect(const M &p_method) {
		// A plain method may be connected once per signal; methods that own
		// a custom callable never count as duplicates.
		if (_find_same(p_method)) {
			return -1;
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
		links.append(c);
		return c->id;
	}

	template <class T, class F>
	int connect(T *p_instance, F p_method) {
		return connect(M(p_instance, p_method));
	}

	void call(P... p) {
		// Most signals of most objects have no receiver: nothing to set up.
		if (!links.first) {
			return;
		}
		EmissionScope scope;
		Emission em;
		em.outer = emissions;
		em.signal_gone = false;
		em.orphans = nullptr;
		emissions = &em;
		emission_depth++;

		for (SignalLink *l = links.first; l;) {
			Connection *c = static_cast<Connection *>(l);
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
			l = c->next;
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
			for (SignalLink *l = links.first; l; l = l->next) {
				l->added_during_call = false;
			}
			addition_pending = false;
		}
	}

	// Removes the first live connection of a method equal to p_method (same
	// object and member function); nothing when there is none.
	void disconnect_method(const M &p_method) {
		Connection *c = _find_same(p_method);
		if (c) {
			c->removed = true;
			_removed_one(c);
		}
	}

	// Whether any connection is listed (one removed during a running
	// emission counts until that emission ends).
	bool has_connections() const { return links.first != nullptr; }

	void disconnect(int p_id) override {
		SignalLink *c = links.first;
		while (c && c->id != p_id) {
			c = c->next;
		}
		if (!c) {
			ERR_PRINT("Invalid connection count.");
			return;
		}
		if (c->removed) {
			// Already waiting for the running emission to end.
			return;
		}
		c->removed = true;
		_removed_one(c);
	}

	void remove_target(SignalTarget *p_target) override {
		if (!p_target) {
			return;
		}
		// Deregistered now rather than at the sweep: the receiver may be
		// gone by the time a running emission ends.
		SignalLink *gone = nullptr;
		for (SignalLink *l = links.first_at(p_target); l;) {
			SignalLink *following = l->peer_next;
			l->removed = true;
			_leave_target(l);
			// Chained through peer_next until they leave the list.
			l->peer_next = gone;
			gone = l;
			l = following;
		}
		if (!gone) {
			return;
		}
		if (emission_depth > 0) {
			for (SignalLink *l = gone; l;) {
				SignalLink *following = l->peer_next;
				l->peer_next = nullptr;
				l = following;
			}
			removal_pending = true;
			return;
		}
		SignalLink *dead = nullptr;
		for (SignalLink *l = gone; l;) {
			SignalLink *following = l->peer_next;
			l->peer_next = nullptr;
			links.unlink(l);
			l->next = dead;
			dead = l;
			l = following;
		}
		_free_records(dead);
	}

	// Drops the connections made before SignalBase::connection_count had
	// the value p_stamp; later ones stay.
	void clear_before(int32_t p_stamp) {
		bool any = false;
		for (SignalLink *c = links.first; c; c = c->next) {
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
		for (SignalLink *c = links.first; c; c = c->next) {
			c->removed = true;
		}
		// During an emission the records stay until it ends.
		_removed_some();
	}

	SignalCommon() :
			emission_depth(0), removal_pending(false), addition_pending(false), emissions(nullptr) {}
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
		for (SignalLink *c = links.first; c; c = c->next) {
			_leave_target(c);
		}
		Emission *outermost = emissions;
		for (Emission *e = emissions; e; e = e->outer) {
			e->signal_gone = true;
			outermost = e;
		}
		outermost->orphans = links.first;
		links.first = nullptr;
		links.last = nullptr;
	}
};

template <class M = Method>
class Signal : public SignalCommon<M, typename M::Args> {
};

#endif
