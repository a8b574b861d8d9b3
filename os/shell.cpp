#include "os/shell.h"

Shell *Shell::singleton = nullptr;

Shell *Shell::get_singleton() {
	return singleton;
}

void Shell::clipput(String p_text) {
	(void)p_text;
}

String Shell::clipget() {
	return String();
}

Shell::Shell() {
	previous = singleton;
	singleton = this;
}

Shell::~Shell() {
	// A destroyed service must not stay reachable: the shell it replaced
	// becomes the singleton again, and a shell made later that still
	// remembers this one remembers this one's predecessor instead.
	if (singleton == this) {
		singleton = previous;
		return;
	}
	for (Shell *s = singleton; s; s = s->previous) {
		if (s->previous == this) {
			s->previous = previous;
			break;
		}
	}
}
