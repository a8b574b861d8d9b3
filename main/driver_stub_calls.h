#ifndef MAIN_DRIVER_STUB_CALLS_H
#define MAIN_DRIVER_STUB_CALLS_H

// Start-up installs drivers of subsystems that do not exist yet (renderer,
// platform main object, GUI file system, audio output). Until they do,
// their stand-ins keep the calls made on them, in order, so the start-up
// sequence can be checked.
namespace DriverStubCalls {

// Appends p_call ("Renderer_GL14::set_as_default") and tells the observer.
void record(const char *p_call);
int count();
// The i-th call, or null.
const char *get(int p_index);
void clear();

// Called with each call as it is recorded; null for none.
extern void (*observer)(const char *p_call);

} // namespace DriverStubCalls

#endif
