#ifndef TESTS_SUPPORT_CONNECT_LOOKS_H
#define TESTS_SUPPORT_CONNECT_LOOKS_H

#include <functional>

#include "drivers/libc/tcp_client_posix.h"

// While it exists, every look the POSIX TCP driver takes at a connect under
// way (TcpClientPosix::connect_looks) is followed by the test's hook, given
// the look's number counted from 1. What a server does in the hook has
// happened after that look and before the next, in the client's own
// thread: in that order every run, however the machine schedules threads.
class ConnectLooksHook {
	static ConnectLooksHook *&current() {
		static ConnectLooksHook *instance = nullptr;
		return instance;
	}

	TcpClientPosix::ConnectLooks saved;
	std::function<void(int)> after;
	int count = 0;

	void looked() {
		count++;
		if (after) {
			after(count);
		}
	}
	static int poll(struct pollfd *p_fds, nfds_t p_count, int p_timeout_ms) {
		const int res = current()->saved.poll(p_fds, p_count, p_timeout_ms);
		current()->looked();
		return res;
	}
	static int getsockopt(int p_fd, int p_level, int p_name, void *r_value, socklen_t *r_length) {
		const int res = current()->saved.getsockopt(p_fd, p_level, p_name, r_value, r_length);
		current()->looked();
		return res;
	}

public:
	explicit ConnectLooksHook(std::function<void(int p_look)> p_after) :
			saved(TcpClientPosix::connect_looks),
			after(std::move(p_after)) {
		current() = this;
		TcpClientPosix::connect_looks = { &ConnectLooksHook::poll, &ConnectLooksHook::getsockopt };
	}
	~ConnectLooksHook() {
		TcpClientPosix::connect_looks = saved;
		current() = nullptr;
	}
	ConnectLooksHook(const ConnectLooksHook &) = delete;
	ConnectLooksHook &operator=(const ConnectLooksHook &) = delete;

	// Looks taken so far.
	int looks() const { return count; }
};

#endif
