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
	singleton = this;
}

Shell::~Shell() {
	// A destroyed service must not stay reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}
