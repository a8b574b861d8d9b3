#ifndef TESTS_SUPPORT_OWN_X_SERVER_H
#define TESTS_SUPPORT_OWN_X_SERVER_H

#include <string>

// An X server of the test program's own (Xvfb, 1024 x 768 x 24, no TCP), so
// that no other test shares its pointer or focus; DISPLAY points at it.
// Programs that use it hold the RESOURCE_LOCK own_x_server in
// tests/CMakeLists.txt.
class Main_SDL;
class VideoMode;

namespace own_x_server {
// Makes the platform object with its window on this server. A fresh server
// under load has been seen to refuse a first window now and then: a
// refused attempt is undone and tried again, for up to the step bound of
// support/step_bound.h.
Main_SDL *create_main(const VideoMode &p_mode);
bool start();
// Ends the server now; otherwise it ends with the program.
void stop();
// Marks every library loaded so far as never to be unloaded. Closing an
// OpenGL window unloads the GL driver libraries; the allocations they keep
// for the process would then come from no named library, and the leak
// checker could not tell them from the program's own.
void pin_loaded_libraries();
// What a shell command prints, without the trailing line break.
std::string output_of(const std::string &p_command);
// Starts a shell command (xdotool, say) in the background; its process id,
// or -1 with a test failure.
int start_command(const std::string &p_command);
// Waits for a command from start_command to end, up to p_bound_ms; false,
// with a test failure, when it ends in failure or not in time (then it is
// ended).
bool end_command(int p_pid, int p_bound_ms = 30000);
// A round trip to the X server on SDL's connection: every event the server
// made before, for the input of a command that has ended, say, is then in
// the connection's queue for SDL to read.
void sync_sdl_display();
} // namespace own_x_server

#endif
