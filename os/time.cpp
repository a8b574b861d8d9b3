#include "os/time.h"

Time *Time::singleton = nullptr;

Time *Time::get_singleton() {
	return singleton;
}

Time::Time() {
	singleton = this;
}

Time::~Time() {
	// A destroyed service must not stay reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}
