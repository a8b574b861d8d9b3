#ifndef TESTS_SUPPORT_TEST_PYTHON_H
#define TESTS_SUPPORT_TEST_PYTHON_H

#include <unistd.h>

#include <cstdlib>
#include <string>

// The interpreter the tests' helper programs (stand-in servers, writers of
// test files) run under: TEST_PYTHON when set, else the system's own, else
// python3 from PATH. A version manager's wrapper first in PATH runs a shell
// script or two before the interpreter: about a second per start, several
// on a loaded machine, and some fixtures start a server for every case.
inline std::string test_python() {
	const char *env = std::getenv("TEST_PYTHON");
	if (env && *env) {
		return env;
	}
	return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

#endif
