#pragma once

// A resolver made without its worker thread, so that it answers "127.0.0.1"
// at once, with the POSIX TCP driver as the default client: what the tests
// of clients that talk to a loopback server ask for. The caller memdeletes
// it.

#include "drivers/libc/tcp_client_posix.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "os/thread.h"

inline Resolver *resolver_at_once() {
	TcpClientPosix::set_as_default();
	Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
	Thread::create_func = nullptr;
	Resolver *resolver = memnew(Resolver);
	Thread::create_func = saved;
	return resolver;
}
