#include "drivers/sdl/main_sdl.h"

#include "main/driver_stub_calls.h"

void Main_SDL::set_as_default() {
	DriverStubCalls::record("Main_SDL::set_as_default");
}
