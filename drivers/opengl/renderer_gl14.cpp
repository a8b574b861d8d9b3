#include "drivers/opengl/renderer_gl14.h"

#include "main/driver_stub_calls.h"

void Renderer_GL14::set_as_default() {
	DriverStubCalls::record("Renderer_GL14::set_as_default");
}
