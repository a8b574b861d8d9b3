/*
 * Runs a private Xvfb as a child process, learning its display number through a pipe, and captures
 * what shell commands print.
 */
#include "own_xvfb.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace own_xvfb {

namespace {
pid_t xvfb_pid = -1;
} // namespace

bool start() {
	int fds[2];
	if (pipe(fds) != 0) {
		return false;
	}
	xvfb_pid = fork();
	if (xvfb_pid == 0) {
		close(fds[0]);
		// The server never outlives the test program.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		std::string fd = std::to_string(fds[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char *)nullptr);
		_exit(127);
	}
	// Without this the parent would hold a write end itself, and the read below would never see
	// the end of the pipe if the server failed to start.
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
	return true;
}

void stop() {
	// The check matters: kill with -1 would signal every process it may.
	if (xvfb_pid > 0) {
		kill(xvfb_pid, SIGTERM);
		waitpid(xvfb_pid, nullptr, 0);
		xvfb_pid = -1;
	}
}

} // namespace own_xvfb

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
