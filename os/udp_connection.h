#ifndef OS_UDP_CONNECTION_H
#define OS_UDP_CONNECTION_H

#include "types/typedefs.h"

// Datagram socket interface. No driver exists in this system, so
// can_create() stays false; the debug channel checks it before use.
class UDPConnection {
public:
	// The factory hook that a driver's set_as_default stores.
	static UDPConnection *(*create_func)();

	// A peer: IPv4 address in network byte order and a port.
	struct Address {
		Uint32 host = 0;
		int port = -1;
	};

	// Binds the local end to a port (0: any).
	virtual Error listen(int p_port) = 0;
	// Sends one datagram of p_length bytes to the peer; bytes sent or -1.
	virtual int send(const Address &p_peer, const Uint8 *p_data, int p_length) = 0;
	// Whether a received datagram is waiting.
	virtual bool has_pending() = 0;
	// Size in bytes of the waiting datagram, 0 when none.
	virtual int get_pending_size() = 0;
	// Copies the waiting datagram (at most p_max bytes) and its sender
	// without taking it away; bytes copied or -1.
	virtual int peek(Uint8 *p_dest, int p_max, Address &r_from) = 0;
	// Takes the waiting datagram away.
	virtual void pop() = 0;
	virtual void close() = 0;
	virtual bool is_open() const = 0;

	static bool can_create();
	// A new connection from the installed driver, or null with a report when
	// none is installed. The caller owns it.
	static UDPConnection *create();

	virtual ~UDPConnection() {}
};

#endif
