/*
 * can_create() tests for a factory silently, whereas create() reports a missing one.
 */
#include "os/udp_connection.h"

UDPConnection *(*UDPConnection::create_func)() = nullptr;

bool UDPConnection::can_create() {
	return create_func != nullptr;
}

UDPConnection *UDPConnection::create() {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "0");
	return create_func();
}
