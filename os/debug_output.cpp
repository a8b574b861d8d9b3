#include "os/debug_output.h"

#include "types/global_vars.h"

#include <cstdarg>
#include <cstring>

#include "os/memory.h"
#include "os/resolver.h"
#include "os/udp_connection.h"
#include "types/variant.h"

namespace {

// The UDP channel. Plain globals: the channel is for one thread, and the
// re-entry flag only guards against a report made while a message is being
// produced.
UDPConnection::Address peer; // address 0: not resolved yet
UDPConnection *udp = nullptr;
int udp_message_count = 0;
bool inside_udp_printf = false;
char outbuf[512];

// The line collector.
char buf[256];
int ofs = 0;

// Reads the settings "udp_printf_host" and "udp_printf_port" into r_host
// and r_port. False while no settings store exists, which sends every
// message to standard output.
bool read_peer_settings(Variant &r_host, Variant &r_port) {
	GlobalVars *settings = GlobalVars::get_singleton();
	if (!settings) {
		return false;
	}
	r_host = settings->get("udp_printf_host");
	r_port = settings->get("udp_printf_port");
	return true;
}

int print_locally(const char *p_format, va_list p_args) {
	int res = vprintf(p_format, p_args);
	inside_udp_printf = false;
	return res;
}

} // namespace

int udp_printf(const char *p_format, ...) {
	va_list args;
	va_start(args, p_format);

	if (inside_udp_printf) {
		int res = vprintf(p_format, args);
		va_end(args);
		return res;
	}
	inside_udp_printf = true;

	if (!udp) {
		if (UDPConnection::can_create()) {
			udp = UDPConnection::create();
		}
		if (!udp) {
			int res = print_locally(p_format, args);
			va_end(args);
			return res;
		}
	}

	if (peer.host == 0) {
		Variant host;
		Variant port;
		if (!read_peer_settings(host, port)) {
			int res = print_locally(p_format, args);
			va_end(args);
			return res;
		}
		Resolver *resolver = Resolver::get_singleton();
		if (host.get_type() == Variant::STRING && resolver) {
			unsigned long address = 0;
			peer.host = resolver->lookup_blocking(host.get_string(), address) == OK ? (Uint32)address : 0;
		}
		peer.port = port.get_int();
		if (peer.host == 0) {
			int res = print_locally(p_format, args);
			va_end(args);
			return res;
		}
	}

	int prefix = snprintf(outbuf, sizeof(outbuf), "%i: ", udp_message_count);
	udp_message_count++;
	if (prefix < 0) {
		prefix = 0;
	}
	int res = vsnprintf(outbuf + prefix, sizeof(outbuf) - (size_t)prefix, p_format, args);
	va_end(args);

	udp->send(peer, (const Uint8 *)outbuf, (int)strlen(outbuf));
	while (udp->has_pending()) {
		udp->pop();
	}
	inside_udp_printf = false;
	return res;
}

int ld_fputs(const char *p_text, FILE *p_stream) {
	if (p_stream != stdout) {
		return fputs(p_text, p_stream);
	}
	int len = (int)strlen(p_text);
	for (int i = 0; i < len; i++) {
		char c = p_text[i];
		buf[ofs] = c;
		ofs++;
		if (c == '\n' || ofs > 254) {
			buf[ofs] = 0;
			ofs = 0;
		}
	}
	return len;
}

const char *_ld_fputs_buffer() {
	return buf;
}

int _ld_fputs_offset() {
	return ofs;
}
