#ifndef TESTS_SUPPORT_PROC_STATE_H
#define TESTS_SUPPORT_PROC_STATE_H

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

// What the system says of a process or a thread at the moment it is read:
// for a test to wait on what another thread or process did (sleeps in a
// lock, used processor time, holds a descriptor) instead of on how long it
// had.

// A process's or thread's stat line.
struct TaskStat {
	// The scheduling state ('R' running, 'S' sleeping, ...); 0 when the
	// line could not be read (the task is gone).
	char state = 0;
	// The processor time it has used (user and system), in ms; -1 when the
	// line could not be read.
	int64_t cpu_ms = -1;
};

// The stat line of process p_process or, with p_thread, of that thread of
// it.
inline TaskStat task_stat(pid_t p_process, pid_t p_thread = 0) {
	std::string path = "/proc/" + std::to_string((int)p_process);
	if (p_thread != 0) {
		path += "/task/" + std::to_string((int)p_thread);
	}
	std::ifstream in(path + "/stat");
	const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	TaskStat out;
	// "id (name) S ...": the name may hold anything but ends at the last ')'.
	const size_t name_end = stat.rfind(')');
	if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 1] != ' ') {
		return out;
	}
	out.state = stat[name_end + 2];
	// After the name: the state, then ten fields, then utime and stime.
	std::istringstream fields(stat.substr(name_end + 1));
	std::string field;
	for (int i = 0; i < 11 && fields >> field; i++) {
	}
	long long user = 0, system = 0;
	if (fields >> user >> system) {
		out.cpu_ms = (int64_t)(user + system) * 1000 / sysconf(_SC_CLK_TCK);
	}
	return out;
}

// The descriptors this process has open, each with what it names (a file's
// path, "socket:[inode]", ...), as listed when read; the descriptor that
// reads the list is not in it, nor one closed before its name was read.
inline std::map<int, std::string> open_descriptors() {
	std::map<int, std::string> out;
	DIR *dir = opendir("/proc/self/fd");
	if (!dir) {
		return out;
	}
	const int own = dirfd(dir);
	while (const dirent *entry = readdir(dir)) {
		if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
			continue;
		}
		const int fd = atoi(entry->d_name);
		char target[4096];
		const ssize_t length = readlinkat(own, entry->d_name, target, sizeof(target));
		if (fd != own && length >= 0) {
			out[fd] = std::string(target, (size_t)length);
		}
	}
	closedir(dir);
	return out;
}

#endif
