/*
 * Hands creation to the stored factory, checking the hook before the call.
 */
#include "os/tcp_client.h"

TCP_Client *(*TCP_Client::create_func)() = nullptr;

TCP_Client *TCP_Client::create() {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "0");
	return create_func();
}
