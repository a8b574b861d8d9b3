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
// refused attempt is undone and tried again a few times.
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
} // namespace own_x_server

#endif
