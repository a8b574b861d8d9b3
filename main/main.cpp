/*
 * Makes the platform object through the installed driver function and tracks the latest one, whose
 * base constructor registers the engine types before publishing it as singleton.
 */
#include "main/main.h"

#include "types/error_macros.h"

Main *Main::singleton = nullptr;
Main::CreateFunc Main::create_func = nullptr;
void (*Main::frame_end_func)() = nullptr;

Main *Main::create(const VideoMode &p_mode) {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "__null");
	return create_func(p_mode);
}

Main::Main() {
	register_engine_types();
	singleton = this;
}

Main::~Main() {
	// Never hand out a destroyed object.
	if (singleton == this) {
		singleton = nullptr;
	}
}
