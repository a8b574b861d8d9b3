#ifndef OS_TCP_CLIENT_H
#define OS_TCP_CLIENT_H

#include "types/string/ustring.h"
#include "types/typedefs.h"

// Stream-socket client advanced by polling: nothing but a blocking send or
// read waits on the network. A driver installs the factory behind create();
// the caller owns what create() returns and destroys it with memdelete.
class TCP_Client {
public:
	// The factory hook that a driver's set_as_default stores.
	static TCP_Client *(*create_func)();

	virtual Error connect_to_host(String p_host, int p_port) = 0;
	// Bytes sent, 0 while the connection is still being made, -1 on failure.
	// After a failed send, what the peer sent before the connection ended
	// can still be read: a server that refuses a request it has not read
	// whole answers before it closes.
	virtual int send_data(Uint8 *p_data, int p_length, bool p_blocking = true) = 0;
	// Advances the connection; OK while all is well.
	virtual Error poll_data() = 0;
	// Bytes read, 0 when nothing is pending (not blocking), -1 on failure.
	// The bytes that came before the connection ended are handed over
	// first; then the read that finds the end gives what it has (with
	// nothing, 0 at the peer's close and -1 at an error) and the reads
	// after it -1. was_lost tells how it ended.
	virtual int read(Uint8 *p_dest, int p_length, bool p_blocking = true) = 0;
	virtual void disconnect() = 0;
	virtual bool is_connected() = 0;
	virtual int get_local_port() = 0;

	// A new client from the installed driver, or null with a report when
	// none is installed.
	static TCP_Client *create();

	// A blocking send or read that moves no byte for this long returns with
	// what it has moved (0 when nothing), so that its caller can give a
	// silent peer up; 0, the default, lets it wait as long as the peer
	// stays silent.
	void set_blocking_limit_usec(Uint64 p_usec) { blocking_limit_usec = p_usec; }

	// Whether the connection ended in an error (reset by the peer, failed
	// on the network) rather than in the peer's orderly close: a stream
	// without a length of its own is whole only after the latter. Set by
	// the send or read that met the error, cleared by the next connect.
	virtual bool was_lost() const { return false; }

	// Whether the connect was seen to complete: a server took the
	// connection, however soon it then ended it (closed or reset, even
	// before the first look at the connect or the first byte sent). Kept
	// after the connection ends, cleared by the next connect; a connect
	// refused, failed or never answered leaves it false, so it tells a
	// server that took the connection from one that could not be reached.
	virtual bool was_made() const { return false; }

	// Waits at most a short slice for the connection to have bytes to read,
	// to take more bytes (p_to_send), or to complete its connect, whichever
	// comes first, so that a caller both sending and reading waits on both.
	// False at once when there is nothing to wait on (the host name is still
	// being resolved, or the driver cannot wait): the caller then pauses on
	// its own.
	virtual bool wait_ready(bool p_to_send) {
		(void)p_to_send;
		return false;
	}

	virtual ~TCP_Client() {}

protected:
	Uint64 blocking_limit_usec = 0;
};

#endif
