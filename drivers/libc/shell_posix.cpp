#include "drivers/libc/shell_posix.h"

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

void ShellPosix::execute(String p_path) {
	if (getenv("GNOME_DESKTOP_SESSION_ID")) {
		return;
	}
	if (!getenv("KDEDIR")) {
		return;
	}

	CharString path = p_path.utf8();
	// Everything the child needs is prepared before fork: after it only
	// async-signal-safe calls are allowed.
	char *argv[] = { (char *)"kfmclient", (char *)"exec", (char *)path.get_data(), nullptr };

	pid_t pid = fork();
	if (pid < 0) {
		return;
	}
	if (pid == 0) {
		execvp(argv[0], argv);
		_exit(127);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
}
