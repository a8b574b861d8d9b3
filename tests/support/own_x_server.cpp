#include "support/own_x_server.h"

#include <SDL.h>

#include "drivers/sdl/main_sdl.h"
#include "os/memory.h"
#include "support/sdl_window_id.h"
#include "support/step_bound.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace own_x_server {

namespace {
pid_t xvfb_pid = -1;

// Waits until a client can open the display: on a loaded machine a fresh
// server has been seen to refuse the first connections of a test program.
// Xlib is opened at run time so that test programs need not link it.
bool wait_for_clients(const std::string &p_display) {
	void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
	if (!xlib) {
		return true; // nothing to check with; let the test find out
	}
	typedef void *(*OpenDisplay)(const char *);
	typedef int (*CloseDisplay)(void *);
	OpenDisplay open_display = (OpenDisplay)dlsym(xlib, "XOpenDisplay");
	CloseDisplay close_display = (CloseDisplay)dlsym(xlib, "XCloseDisplay");
	bool ready = false;
	for (step_bound::Clock clock; open_display && close_display && !ready && !clock.expired();) {
		void *display = open_display(p_display.c_str());
		if (display) {
			close_display(display);
			ready = true;
		} else {
			usleep(100000);
		}
	}
	// Xlib stays loaded: the leak checker must still be able to name what
	// it allocated.
	return ready;
}
} // namespace

bool start() {
	int fds[2];
	if (pipe(fds) != 0) {
		return false;
	}
	xvfb_pid = fork();
	if (xvfb_pid == 0) {
		// The server never outlives the test program.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		close(fds[0]);
		// The cap on the GL version is the test client's, not the server's.
		unsetenv("MESA_GL_VERSION_OVERRIDE");
		std::string fd = std::to_string(fds[1]);
		// No reset when the last client leaves: the probe below is such a
		// client, and a loaded server still resetting has been seen to
		// refuse the window's connections that follow.
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset", (char *)nullptr);
		_exit(127);
	}
	close(fds[1]);
	std::string number;
	char c;
	while (read(fds[0], &c, 1) == 1 && c != '\n') {
		number += c;
	}
	close(fds[0]);
	if (number.empty()) {
		return false;
	}
	setenv("DISPLAY", (":" + number).c_str(), 1);
	return wait_for_clients(":" + number);
}

void stop() {
	if (xvfb_pid > 0) {
		kill(xvfb_pid, SIGTERM);
		waitpid(xvfb_pid, nullptr, 0);
		xvfb_pid = -1;
	}
}

void pin_loaded_libraries() {
	dl_iterate_phdr(
			[](struct dl_phdr_info *p_info, size_t, void *) {
				if (p_info->dlpi_name && p_info->dlpi_name[0]) {
					// Takes a reference that is never dropped: the flag is
					// what keeps the library.
					dlopen(p_info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
				}
				return 0;
			},
			nullptr);
}

std::string output_of(const std::string &p_command) {
	std::string out;
	FILE *f = popen(p_command.c_str(), "r");
	if (!f) {
		return out;
	}
	char buf[256];
	while (fgets(buf, sizeof(buf), f)) {
		out += buf;
	}
	pclose(f);
	while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
		out.pop_back();
	}
	return out;
}

int start_command(const std::string &p_command) {
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		execl("/bin/sh", "sh", "-c", p_command.c_str(), (char *)nullptr);
		_exit(127);
	}
	EXPECT_GT(pid, 0) << p_command;
	return pid > 0 ? (int)pid : -1;
}

bool end_command(int p_pid, int p_bound_ms) {
	if (p_pid <= 0) {
		return false;
	}
	const int step_us = 5000;
	for (int waited = 0; waited <= p_bound_ms * 1000; waited += step_us) {
		int status = 0;
		pid_t done = waitpid((pid_t)p_pid, &status, WNOHANG);
		if (done == (pid_t)p_pid) {
			bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
			EXPECT_TRUE(ok) << "command ended with status " << status;
			return ok;
		}
		if (done < 0) {
			ADD_FAILURE() << "command " << p_pid << " cannot be waited for";
			return false;
		}
		usleep(step_us);
	}
	ADD_FAILURE() << "command " << p_pid << " still runs after " << p_bound_ms << " ms";
	kill((pid_t)p_pid, SIGKILL);
	waitpid((pid_t)p_pid, nullptr, 0);
	return false;
}

void sync_sdl_display() {
	void *display = sdl_x_display();
	void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
	typedef int (*Sync)(void *, int);
	Sync sync = xlib ? (Sync)dlsym(xlib, "XSync") : nullptr;
	ASSERT_NE(display, nullptr);
	ASSERT_NE(sync, nullptr);
	sync(display, 0);
}

Main_SDL *create_main(const VideoMode &p_mode) {
	step_bound::Clock clock;
	for (int attempt = 1;; attempt++) {
		Main_SDL *main = static_cast<Main_SDL *>(Main::create(p_mode));
		if (!main || main->get_surface()) {
			return main;
		}
		fprintf(stderr, "own_x_server: window attempt %d: %s\n", attempt, main->get_window_error().utf8().get_data());
		if (clock.expired()) {
			return main;
		}
		memdelete(main);
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		usleep(300000 * std::min(attempt, 3));
	}
}

} // namespace own_x_server
