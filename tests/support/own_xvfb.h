#ifndef TESTS_SUPPORT_OWN_XVFB_H
#define TESTS_SUPPORT_OWN_XVFB_H

#include <string>

// An X server of the test program's own (Xvfb at 1024 x 768 x 24 on a free
// display), so that no other test shares its pointer or focus: without a
// window manager the focus follows the pointer.
namespace own_xvfb {
// Starts it and points DISPLAY at it; false when it could not start. It ends
// with the test program at the latest.
bool start();
// Ends it; call after SDL has left the display, or Xlib ends the process.
void stop();
} // namespace own_xvfb

// The standard output of a shell command, without its trailing line breaks.
std::string output_of(const std::string &p_command);

#endif
