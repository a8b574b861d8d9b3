#include "support/own_xvfb.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace own_xvfb {

pid_t start() {
	int fds[2];
	if (pipe(fds) != 0) {
		return -1;
	}
	pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		return -1;
	}
	if (pid == 0) {
		close(fds[0]);
		std::string fd = std::to_string(fds[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char *)nullptr);
		_exit(127);
	}
	close(fds[1]);
	// The server writes its display number once it accepts connections.
	std::string number;
	char c;
	while (read(fds[0], &c, 1) == 1 && c != '\n') {
		number += c;
	}
	close(fds[0]);
	if (number.empty()) {
		stop(pid);
		return -1;
	}
	setenv("DISPLAY", (":" + number).c_str(), 1);
	return pid;
}

void stop(pid_t p_pid) {
	if (p_pid > 0) {
		kill(p_pid, SIGTERM);
		waitpid(p_pid, nullptr, 0);
	}
}

} // namespace own_xvfb
