#ifndef TESTS_SUPPORT_OWN_XVFB_H
#define TESTS_SUPPORT_OWN_XVFB_H

#include <sys/types.h>

// An X server of the test's own (Xvfb on a free display), for tests that
// send X input: no other test shares its pointer or focus. The test program
// is registered so that no two such servers start at once.
namespace own_xvfb {
// Starts the server and points DISPLAY at it; its process id, or -1 when
// it could not be started.
pid_t start();
// Ends a server start() gave.
void stop(pid_t p_pid);
} // namespace own_xvfb

#endif
