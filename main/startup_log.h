#ifndef MAIN_STARTUP_LOG_H
#define MAIN_STARTUP_LOG_H

// Start-up's own ordered log of the drivers it installs whose installation
// the rest of start-up depends on (renderer, platform main object, audio
// output): each entry is written as the step is taken, so the order of the
// start-up sequence can be checked from outside.
namespace StartupLog {

// Appends p_step ("Renderer_GL14::set_as_default") and tells the observer.
void record(const char *p_step);
int count();
// The i-th step, or null.
const char *get(int p_index);
void clear();

// Called with each step as it is recorded; null for none.
extern void (*observer)(const char *p_step);

} // namespace StartupLog

#endif
