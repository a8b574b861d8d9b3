/*
 * Keeps the two ends of a connection in step: a receiver's counted records of the signals that
 * reach it, and a signal's ordered list of connections with one chain per receiver. Each side
 * starts with plain list walks and adds a hash index once it has more than eight entries; when the
 * index cannot get memory, the list goes on answering. A connection must leave its receiver's
 * chain before it is unlinked, because the chain and the index still point at it.
 */
#include "types/signals/signals.h"

int32_t SignalBase::connection_count = 0;
thread_local int SignalBase::running_emissions = 0;
std::atomic<void (*)()> SignalBase::outermost_emission_done{ nullptr };

SignalTarget::Registration *SignalTarget::_find(const SignalBase *p_signal) const {
	// An index with entries holds every record, so a miss in it is final and needs no walk.
	if (index.size()) {
		return (Registration *)index.find(p_signal);
	}
	for (Registration *r = registrations; r; r = r->next) {
		if (r->signal == p_signal) {
			return r;
		}
	}
	return nullptr;
}

void SignalTarget::_unlink(Registration *p_record) {
	if (p_record->prev) {
		p_record->prev->next = p_record->next;
	} else {
		registrations = p_record->next;
	}
	if (p_record->next) {
		p_record->next->prev = p_record->prev;
	}
	listed--;
	if (!index.size()) {
		return;
	}
	// The index is made at the ninth record and survives down to four, so a count moving around
	// eight does not rebuild it each time.
	if (listed < INDEX_FROM / 2) {
		// A short list serves alone again.
		index.clear();
	} else {
		index.erase(p_record->signal);
	}
}

bool SignalTarget::_register_signal(SignalBase *p_signal) {
	Registration *r = _find(p_signal);
	if (r) {
		r->count++;
		return true;
	}
	r = memnew(Registration);
	ERR_FAIL_COND_V(!r, false, "!r", "false");
	r->count = 1;
	r->signal = p_signal;
	r->prev = nullptr;
	r->next = registrations;
	if (registrations) {
		registrations->prev = r;
	}
	registrations = r;
	listed++;
	if (index.size()) {
		if (!index.set(p_signal, r)) {
			index.clear(); // out of memory: the list alone answers
		}
	} else if (listed > INDEX_FROM) {
		// The new record is already linked, so this walk files it too. After a failed attempt the
		// index is empty, and the next new signal tries again.
		for (Registration *e = registrations; e; e = e->next) {
			if (!index.set(e->signal, e)) {
				index.clear();
				break;
			}
		}
	}
	return false;
}

void SignalTarget::_clear_signal(SignalBase *p_signal) {
	Registration *r = _find(p_signal);
	if (!r) {
		return;
	}
	r->count--;
	if (r->count <= 0) {
		_unlink(r);
		memdelete(r);
	}
}

void SignalTarget::clear_connections() {
	while (registrations) {
		// Unlinked before the signal hears of it, so that the signal's own
		// bookkeeping finds nothing left to count here.
		Registration *r = registrations;
		_unlink(r);
		// Read out before the record is freed.
		SignalBase *signal = r->signal;
		memdelete(r);
		signal->remove_target(this);
	}
}

SignalTarget::~SignalTarget() {
	clear_connections();
}

bool SignalBase::register_at_target(SignalTarget *p_target) {
	if (!p_target) {
		return false;
	}
	return p_target->_register_signal(this);
}

void SignalBase::remove_from_target(SignalTarget *p_target) {
	if (!p_target) {
		return;
	}
	p_target->_clear_signal(this);
}

void SignalLinks::_index_all() {
	for (SignalLink *l = first; l; l = l->next) {
		// Only chain heads are filed, one key per receiver.
		if (l->target && !l->peer_prev && !by_target.set(l->target, l)) {
			by_target.clear(); // out of memory: the list alone answers
			return;
		}
	}
	indexed = true;
}

SignalLink *SignalLinks::first_at(const SignalTarget *p_target) const {
	if (indexed) {
		return (SignalLink *)by_target.find(p_target);
	}
	for (SignalLink *l = first; l; l = l->next) {
		if (l->target == p_target) {
			// The first match in list order need not be the head: A, B, C chain as A, C, B, and
			// once A leaves, C is the head while B comes first in the list.
			while (l->peer_prev) {
				l = l->peer_prev;
			}
			return l;
		}
	}
	return nullptr;
}

void SignalLinks::append(SignalLink *p_link) {
	p_link->next = nullptr;
	p_link->prev = last;
	if (last) {
		last->next = p_link;
	} else {
		first = p_link;
	}
	last = p_link;
	listed++;

	// Cleared before the lookup, which may walk the list, find this very link and follow its
	// peer_prev.
	p_link->peer_prev = nullptr;
	p_link->peer_next = nullptr;
	if (p_link->target) {
		SignalLink *head = first_at(p_link->target);
		if (head && head != p_link) {
			// Right behind the head: the head stays, the index with it.
			p_link->peer_prev = head;
			p_link->peer_next = head->peer_next;
			if (head->peer_next) {
				head->peer_next->peer_prev = p_link;
			}
			head->peer_next = p_link;
		} else if (indexed && !by_target.set(p_link->target, p_link)) {
			by_target.clear();
			indexed = false;
		}
	}
	if (!indexed && listed > INDEX_FROM) {
		_index_all();
	}
}

void SignalLinks::leave_target(SignalLink *p_link) {
	if (!p_link->target) {
		return;
	}
	if (p_link->peer_prev) {
		p_link->peer_prev->peer_next = p_link->peer_next;
	} else if (indexed) {
		// The head leaves: the next of the chain heads it now.
		if (p_link->peer_next) {
			by_target.set(p_link->target, p_link->peer_next); // the key exists: nothing to allocate
		} else {
			by_target.erase(p_link->target);
		}
	}
	if (p_link->peer_next) {
		p_link->peer_next->peer_prev = p_link->peer_prev;
	}
	p_link->peer_prev = nullptr;
	p_link->peer_next = nullptr;
	// Cleared last, because the index needed it as the key.
	p_link->target = nullptr;
}

void SignalLinks::unlink(SignalLink *p_link) {
	if (p_link->prev) {
		p_link->prev->next = p_link->next;
	} else {
		first = p_link->next;
	}
	if (p_link->next) {
		p_link->next->prev = p_link->prev;
	} else {
		last = p_link->prev;
	}
	p_link->prev = nullptr;
	p_link->next = nullptr;
	listed--;
	if (indexed && listed < INDEX_FROM / 2) {
		// A short list serves alone again.
		by_target.clear();
		indexed = false;
	}
}
