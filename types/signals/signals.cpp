#include "types/signals/signals.h"

int32_t SignalBase::connection_count = 0;

SignalTarget::Registration *SignalTarget::_find(const SignalBase *p_signal) const {
	for (Registration *r = registrations; r; r = r->next) {
		if (r->signal == p_signal) {
			return r;
		}
	}
	return nullptr;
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
	r->next = registrations;
	registrations = r;
	return false;
}

void SignalTarget::_clear_signal(SignalBase *p_signal) {
	Registration **link = &registrations;
	while (*link) {
		Registration *r = *link;
		if (r->signal == p_signal) {
			r->count--;
			if (r->count <= 0) {
				*link = r->next;
				memdelete(r);
			}
			return;
		}
		link = &r->next;
	}
}

void SignalTarget::clear_connections() {
	while (registrations) {
		// Unlinked before the signal hears of it, so that the signal's own
		// bookkeeping finds nothing left to count here.
		Registration *r = registrations;
		registrations = r->next;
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
