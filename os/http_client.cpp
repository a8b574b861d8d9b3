#include "os/http_client.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "os/memory.h"
#include "os/time.h"
#include "types/variant.h"

namespace {

const char *const BOUNDARY = "----------JiXKTNfWAMfhIrWkg5CGJP";
const char *const HEADER_END = "\r\n\r\n";
// Room for the digits of the body length and the header's closing CR LF
// CR LF, filled in once the body is complete.
const int LENGTH_RESERVED_BYTES = 14;
// The pause of a blocking get between rounds while the connection is still
// being made (resolving the name or connecting).
const Uint32 CONNECT_PAUSE_USEC = 1000;

// Request text put together piece by piece. A piece that cannot be added
// (memory ran out) marks the text failed, so that the caller refuses the
// request instead of sending it with a piece missing.
class RequestText {
	String text;
	bool failed = false;

	void _added(int p_before, int p_count) {
		if (text.length() != p_before + p_count) {
			failed = true;
		}
	}

public:
	RequestText &operator<<(const char *p_piece) {
		const int before = text.length();
		text += p_piece;
		_added(before, (int)strlen(p_piece));
		return *this;
	}
	RequestText &operator<<(const String &p_piece) {
		const int before = text.length();
		text += p_piece;
		_added(before, p_piece.length());
		return *this;
	}
	RequestText &operator<<(int p_number) {
		char digits[16];
		snprintf(digits, sizeof(digits), "%d", p_number);
		return *this << (const char *)digits;
	}
	void fail() { failed = true; }
	bool ok() const { return !failed; }
	const String &get() const { return text; }
};

String base64(const CharString &p_text) {
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	const Uint8 *src = (const Uint8 *)p_text.get_data();
	int len = p_text.length();
	String res;
	for (int i = 0; i < len; i += 3) {
		Uint32 group = (Uint32)src[i] << 16;
		if (i + 1 < len) {
			group |= (Uint32)src[i + 1] << 8;
		}
		if (i + 2 < len) {
			group |= (Uint32)src[i + 2];
		}
		res += (String::CharType)alphabet[(group >> 18) & 63];
		res += (String::CharType)alphabet[(group >> 12) & 63];
		res += (String::CharType)(i + 1 < len ? alphabet[(group >> 6) & 63] : '=');
		res += (String::CharType)(i + 2 < len ? alphabet[group & 63] : '=');
	}
	return res;
}

// A request line or header value must not carry spaces or control
// characters: a CR or LF would let the text add header lines of its own.
bool is_header_token(const String &p_text) {
	for (int i = 0; i < p_text.length(); i++) {
		String::CharType c = p_text[i];
		if ((c >= 0 && c < 33) || c == 127) {
			return false;
		}
	}
	return true;
}

// A form field name goes between double quotes in a part header.
bool is_field_name(const String &p_text) {
	for (int i = 0; i < p_text.length(); i++) {
		String::CharType c = p_text[i];
		if ((c >= 0 && c < 32) || c == 127 || c == '"') {
			return false;
		}
	}
	return true;
}

// A multipart boundary the body can carry and the Content-Type header can
// name unquoted.
bool is_boundary(const String &p_text) {
	if (p_text.length() < 1 || p_text.length() > HTTPClient::MAX_BOUNDARY_LENGTH) {
		return false;
	}
	for (int i = 0; i < p_text.length(); i++) {
		const String::CharType c = p_text[i];
		const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
		if (!allowed) {
			return false;
		}
	}
	return true;
}

// The text without the blanks around it.
String trim_blanks(const String &p_text) {
	int len = p_text.length();
	int i = 0;
	while (i < len && (p_text[i] == ' ' || p_text[i] == '\t')) {
		i++;
	}
	while (len > i && (p_text[len - 1] == ' ' || p_text[len - 1] == '\t')) {
		len--;
	}
	return p_text.substr(i, len - i);
}

bool is_digit(String::CharType p_c) {
	return p_c >= '0' && p_c <= '9';
}

// Whether the text is one or more decimal digits.
bool is_digits(const String &p_text) {
	for (int i = 0; i < p_text.length(); i++) {
		if (!is_digit(p_text[i])) {
			return false;
		}
	}
	return p_text.length() > 0;
}

// A non-negative decimal number that fits an int; surrounding blanks are
// allowed.
bool parse_size(const String &p_text, int &r_value) {
	const String digits = trim_blanks(p_text);
	if (!is_digits(digits)) {
		return false;
	}
	int64_t value = 0;
	for (int i = 0; i < digits.length(); i++) {
		value = value * 10 + (digits[i] - '0');
		if (value > INT_MAX) {
			return false;
		}
	}
	r_value = (int)value;
	return true;
}

// Appends raw bytes to the request buffer.
Error append_bytes(DVector<Uint8> &p_data, const Uint8 *p_bytes, int p_count) {
	if (p_count <= 0) {
		return OK;
	}
	int old_size = p_data.size();
	Error err = p_data.resize(old_size + p_count);
	if (err) {
		return err;
	}
	DVectorWrite<Uint8> guard(p_data);
	memcpy(guard.ptr() + old_size, p_bytes, (size_t)p_count);
	return OK;
}

// Makes the header text of its p_count bytes (none of them 0) at once.
// False when the text could not be had (reported): a header with a piece
// missing must not be read.
bool header_text(String &r_header, const Uint8 *p_bytes, int p_count) {
	r_header = String::from_bytes(p_bytes, p_count);
	ERR_FAIL_COND_V(r_header.length() != p_count, false, "r_header.length() != p_count", "false");
	return true;
}

// The text's bytes, one per character; false when they could not all be
// had (memory ran out, or the text holds a 0 character).
bool text_bytes(const String &p_text, CharString &r_bytes) {
	r_bytes = p_text.ascii();
	return r_bytes.length() == p_text.length();
}

// Adds the Basic Authorization line when there is a user name.
void add_credentials(RequestText &r_text, const String &p_user, const String &p_password) {
	if (p_user.empty()) {
		return;
	}
	RequestText pair;
	pair << p_user << ":" << p_password;
	CharString bytes;
	if (!pair.ok() || !text_bytes(pair.get(), bytes)) {
		r_text.fail();
		return;
	}
	String code = base64(bytes);
	if (code.length() != (bytes.length() + 2) / 3 * 4) {
		r_text.fail();
		return;
	}
	r_text << "Authorization: Basic " << code << "\r\n";
}

// Reads up to p_length bytes from the connection. Waiting, the first byte
// is awaited on the socket (at most the no-progress bound) and the rest is
// whatever has come with it, so that the caller looks at its bounds between
// two such reads however slowly the bytes come. A close after the first
// byte shows in the next read.
int read_some(TCP_Client *p_connection, Uint8 *p_dest, int p_length, bool p_wait) {
	if (!p_wait) {
		return p_connection->read(p_dest, p_length, false);
	}
	int got = p_connection->read(p_dest, 1, true);
	if (got > 0 && p_length > 1) {
		const int more = p_connection->read(p_dest + 1, p_length - 1, false);
		got += more > 0 ? more : 0;
	}
	return got;
}

} // namespace

Uint64 HTTPClient::clock_usec() {
	const Time *time = Time::get_singleton();
	if (time) {
		return time->get_ticks_usec();
	}
	return (Uint64)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HTTPClient::_mark_progress() {
	last_progress_usec = clock_usec();
}

bool HTTPClient::_idle_too_long() {
	const Uint64 now = clock_usec();
	if (now < last_progress_usec) {
		// Another clock took over: the wait starts again on it.
		last_progress_usec = now;
		return false;
	}
	if (now - last_progress_usec <= idle_timeout_usec) {
		return false;
	}
	ERR_PRINT("No byte from or to the server within the time limit");
	status = STATUS_ERROR;
	timed_out = true;
	return true;
}

void HTTPClient::_start_deadline(int p_size) {
	phase_start_usec = clock_usec();
	body_received = 0;
	header_allowance_usec = deadlines.header_usec;
	if (deadlines.min_bytes_per_sec > 0 && p_size > 0) {
		header_allowance_usec += (Uint64)p_size * 1000000ULL / deadlines.min_bytes_per_sec;
	}
}

bool HTTPClient::_past_deadline() {
	const Uint64 now = clock_usec();
	if (now < phase_start_usec) {
		// Another clock took over: the phase starts again on it.
		phase_start_usec = now;
		return false;
	}
	const char *report = nullptr;
	if (status == STATUS_DATA_READY) {
		if (deadlines.min_bytes_per_sec == 0) {
			return false;
		}
		// Below 2^44 bytes (16 TB) the product stays inside 64 bits.
		const Uint64 allowed = deadlines.body_grace_usec + (Uint64)body_received * 1000000ULL / deadlines.min_bytes_per_sec;
		if (now - phase_start_usec <= allowed) {
			return false;
		}
		report = "Reply body slower than the minimum rate";
	} else {
		if (now - phase_start_usec <= header_allowance_usec) {
			return false;
		}
		report = "No reply header from the server within the time limit";
	}
	ERR_PRINT(report);
	status = STATUS_ERROR;
	timed_out = true;
	return true;
}

void HTTPClient::set_idle_timeout_usec(Uint64 p_usec) {
	idle_timeout_usec = p_usec;
	if (connection) {
		connection->set_blocking_limit_usec(p_usec);
	}
}

Error HTTPClient::_queue_request(const String &p_text) {
	CharString bytes;
	// A request with a piece missing must not go out.
	ERR_FAIL_COND_V(!text_bytes(p_text, bytes), ERR_OUT_OF_MEMORY, "!text_bytes(p_text, bytes)", "ERR_OUT_OF_MEMORY");
	request.clear();
	Error err = append_bytes(request, (const Uint8 *)bytes.get_data(), bytes.length());
	ERR_FAIL_COND_V(err, err, "err", "err");
	_reset_reply();
	request_sent = 0;
	status = STATUS_SENDING;
	timed_out = false;
	sent_any = false;
	_mark_progress();
	_start_deadline(request.size());
	return OK;
}

Error HTTPClient::connect(String p_host, int p_port) {
	ERR_FAIL_COND_V(!connection, FAILED, "!connection", "FAILED");
	Error err = connection->connect_to_host(p_host, p_port);
	if (err != OK) {
		return err;
	}
	host = p_host;
	port = p_port;
	status = STATUS_CONNECTED;
	return OK;
}

void HTTPClient::set_username_password(String p_user, String p_password) {
	username = p_user;
	password = p_password;
}

Error HTTPClient::get(String p_path, int p_from, int p_to, bool p_blocking) {
	if (status != STATUS_CONNECTED) {
		ERR_PRINT("Error: not connected (or already sent a request)");
		return FAILED;
	}
	if (!is_header_token(p_path) || !is_header_token(host)) {
		ERR_PRINT("Request path or host holds a space or control character");
		return FAILED;
	}

	RequestText text;
	text << "GET " << p_path << " HTTP/1.1\r\n";
	text << "Host: " << host << "\r\n";
	if (p_from != -1 && p_to > p_from) {
		text << "Range: bytes=" << p_from << "-" << p_to << "\r\n";
	}
	text << "Connection: close\r\n";
	add_credentials(text, username, password);
	text << "\r\n";
	// A request with a line missing must not go out.
	ERR_FAIL_COND_V(!text.ok(), ERR_OUT_OF_MEMORY, "!text.ok()", "ERR_OUT_OF_MEMORY");

	Error err = _queue_request(text.get());
	if (err) {
		return err;
	}
	if (!p_blocking) {
		return OK;
	}
	// Each round waits on the connection when there is nothing to do yet,
	// so a slow server costs no processor time.
	while (true) {
		Error poll_err = _poll(true);
		if (status == STATUS_DATA_READY) {
			return OK;
		}
		if (poll_err != OK || status == STATUS_ERROR) {
			ERR_PRINT("Error recieving headers");
			return FAILED;
		}
	}
}

int HTTPClient::post(String p_path, const Table<String, Variant> &p_fields, const String &p_boundary) {
	const String boundary = p_boundary.empty() ? String(BOUNDARY) : p_boundary;
	if (!is_boundary(boundary)) {
		ERR_PRINT("Multipart boundary holds a character other than a letter, a digit, \"-\", \"_\" or \".\", or is too long");
		return FAILED;
	}
	String req_host = host;
	String req_path = p_path;

	const Variant *action = p_fields.getptr("action");
	if (action) {
		String url = action->get_string();
		int start = url.find("//");
		if (start != -1) {
			start += 2;
			int end = url.find("//", start);
			const int rest_length = end == -1 ? url.length() - start : end - start;
			String rest = url.substr(start, rest_length);
			int slash = rest.find("/");
			if (slash == -1) {
				req_host = rest;
				req_path = "/";
			} else {
				req_host = rest.left(slash);
				req_path = rest.substr(slash, rest.length() - slash);
			}
			// Pieces cut short (memory ran out) would send the request
			// elsewhere.
			const bool whole = rest.length() == rest_length && !req_path.empty() &&
					(slash == -1 || (req_host.length() == slash && req_path.length() == rest_length - slash));
			ERR_FAIL_COND_V(!whole, -1, "!whole", "-1");
		}
	}

	if (!is_header_token(req_path) || !is_header_token(req_host)) {
		ERR_PRINT("Request path or host holds a space or control character");
		return FAILED;
	}
	for (const String *key = p_fields.next(nullptr); key; key = p_fields.next(key)) {
		if (!is_field_name(*key)) {
			ERR_PRINT("Form field name holds a quote or control character");
			return FAILED;
		}
	}

	RequestText head;
	head << "POST " << req_path << " HTTP/1.1\r\n";
	head << "Host: " << req_host << "\r\n";
	head << "Connection: close\r\n";
	add_credentials(head, username, password);
	head << "Content-Type: multipart/form-data; boundary=" << boundary << "\r\n";
	head << "Content-Length: ";
	// A request with a header line missing must not go out.
	ERR_FAIL_COND_V(!head.ok(), -1, "!head.ok()", "-1");
	CharString head_bytes;
	ERR_FAIL_COND_V(!text_bytes(head.get(), head_bytes), -1, "!text_bytes(head.get(), head_bytes)", "-1");
	const int header_length = head_bytes.length();
	const int length_reserved_bytes = LENGTH_RESERVED_BYTES;

	DVector<Uint8> data;
	ERR_FAIL_COND_V(data.resize(header_length + length_reserved_bytes) != OK, -1, "data.resize(header_length + length_reserved_bytes )", "-1");
	{
		DVectorWrite<Uint8> guard(data);
		memcpy(guard.ptr(), head_bytes.get_data(), (size_t)header_length);
	}

	for (const String *key = p_fields.next(nullptr); key; key = p_fields.next(key)) {
		const Variant &value = p_fields.get(*key);
		RequestText part;
		part << "--" << boundary << "\r\n";
		part << "Content-Disposition: form-data; name=\"" << *key << "\"";
		bool is_file = value.get_type() == Variant::BYTE_ARRAY;
		DVector<Uint8> file;
		if (is_file) {
			part << "; filename=\"" << *key << "\"\r\n";
			part << "Content-Type: application/octet-stream\r\n\r\n";
			file = value.get_byte_array();
		} else {
			part << "\r\n\r\n";
			part << value.get_string();
		}
		ERR_FAIL_COND_V(!part.ok(), -1, "!part.ok()", "-1");
		CharString part_bytes;
		ERR_FAIL_COND_V(!text_bytes(part.get(), part_bytes), -1, "!text_bytes(part.get(), part_bytes)", "-1");
		const int file_size = file.size();
		const int64_t field_size64 = (int64_t)part_bytes.length() + file_size + 2;
		const int old_size = data.size();
		ERR_FAIL_COND_V(old_size + field_size64 > INT_MAX, -1, "data.resize(old_size + field_size)", "-1");
		const int field_size = (int)field_size64;
		ERR_FAIL_COND_V(data.resize(old_size + field_size) != OK, -1, "data.resize(old_size + field_size)", "-1");
		DVectorWrite<Uint8> guard(data);
		Uint8 *w = guard.ptr() + old_size;
		memcpy(w, part_bytes.get_data(), (size_t)part_bytes.length());
		w += part_bytes.length();
		if (file_size > 0) {
			DVectorRead<Uint8> file_bytes(file);
			memcpy(w, file_bytes.ptr(), (size_t)file_size);
			w += file_size;
		}
		w[0] = '\r';
		w[1] = '\n';
	}

	// The closing delimiter ends the body. The CR LF that would follow it
	// is not counted in Content-Length, so it is not sent either: a server
	// that reads exactly Content-Length bytes would otherwise find two
	// unread bytes and may reset the connection before its reply arrives.
	RequestText closing;
	closing << "--" << boundary << "--";
	CharString final;
	ERR_FAIL_COND_V(!closing.ok() || !text_bytes(closing.get(), final), -1, "!text_bytes(closing.get(), final)", "-1");
	const int final_length = final.length();
	const int old_size = data.size();
	ERR_FAIL_COND_V(data.resize(old_size + final_length) != OK, -1, "data.resize(old_size + final.length())", "-1");
	{
		DVectorWrite<Uint8> guard(data);
		memcpy(guard.ptr() + old_size, final.get_data(), (size_t)final_length);
	}

	// Close the reserved gap: the digits of the length and the blank line
	// go right after "Content-Length: ", and the body moves up behind them.
	const int body_start = header_length + length_reserved_bytes;
	const int body_length = data.size() - body_start;
	char digits[16];
	const int digit_count = snprintf(digits, sizeof(digits), "%d", body_length);
	const int fill = digit_count + 4;
	{
		DVectorWrite<Uint8> guard(data);
		Uint8 *w = guard.ptr();
		memcpy(w + header_length, digits, (size_t)digit_count);
		memcpy(w + header_length + digit_count, HEADER_END, 4);
		memmove(w + header_length + fill, w + body_start, (size_t)body_length);
	}
	ERR_FAIL_COND_V(data.resize(header_length + fill + body_length) != OK, -1, "data.resize(header_length + fill + body_length)", "-1");

	request = data;
	_reset_reply();
	request_sent = 0;
	status = STATUS_SENDING;
	timed_out = false;
	sent_any = false;
	_mark_progress();
	_start_deadline(request.size());
	return 0;
}

Error HTTPClient::poll() {
	return _poll(false);
}

Error HTTPClient::_poll(bool p_wait) {
	if (status == STATUS_DATA_READY) {
		// The header is in: the body is get_data's to read, and get_data
		// tells the server's close after the body (or ending a body without
		// Content-Length) from a body cut short. The connection polled here
		// would call a close the server made a failure, whatever the body.
		return OK;
	}
	Error err = connection ? connection->poll_data() : FAILED;
	if (err != OK) {
		ERR_PRINT("poll_data failed");
		status = STATUS_ERROR;
		return err;
	}
	switch (status) {
		case STATUS_SENDING:
			_send(p_wait);
			break;
		case STATUS_WAITING_REPLY:
		case STATUS_WAITING_DATA:
			_read_header(p_wait);
			break;
		default:
			// Nothing was asked, the header is in, or the transfer failed:
			// an error stays final until close.
			return OK;
	}
	if (status == STATUS_SENDING || status == STATUS_WAITING_REPLY || status == STATUS_WAITING_DATA) {
		if (!_idle_too_long()) {
			_past_deadline();
		}
	}
	return OK;
}

void HTTPClient::_send(bool p_wait) {
	const int size = request.size();
	int sent = 0;
	if (size > request_sent) {
		// A step sends what the connection takes at once; a blocking get
		// waits below, on both directions.
		DVectorRead<Uint8> guard(request);
		sent = connection->send_data((Uint8 *)guard.ptr() + request_sent, size - request_sent, false);
	}
	if (sent == -1) {
		ERR_PRINT("send_data failed");
	} else if (sent > 0) {
		sent_any = true;
		_mark_progress();
		request_sent += sent;
	}
	if (sent != -1 && request_sent >= size) {
		request.clear();
		request_sent = 0;
		status = STATUS_WAITING_REPLY;
		return;
	}
	// A server may answer a request it has not read whole: it refuses an
	// upload past its bound, or a request line too long, from the header
	// alone. What it sends is read while the request is sent (no more than
	// a header may hold), so that its answer is seen however long it then
	// waits before it closes, or whether it reads the rest at all. Once a
	// whole reply header is in, the request ends with it: the rest is not
	// sent.
	const int got = _read_header(false);
	if (got >= 0 && status != STATUS_SENDING) {
		request.clear();
		request_sent = 0;
		return;
	}
	if (got < 0 || sent == -1 || !connection->is_connected()) {
		// The connection ended while the request was being sent, before a
		// whole reply header came.
		status = STATUS_ERROR;
		failure = FAILURE_SEND_ENDED;
		return;
	}
	if (p_wait && sent == 0 && got == 0) {
		// Nothing moved: wait until the connection can take bytes or has
		// some to read. Before there is a socket to wait on (the host name
		// is still being resolved) the next round comes after a short
		// pause.
		if (!connection->wait_ready(true)) {
			const Time *time = Time::get_singleton();
			if (time) {
				time->delay_usec(CONNECT_PAUSE_USEC);
			}
		}
	}
}

void HTTPClient::_reset_reply() {
	failure = FAILURE_NONE;
	received_any = false;
	refused_value = String();
	header = String();
	delimiter_match = 0;
	head_length = 0;
	early_body_pos = 0;
}

int HTTPClient::_read_header(bool p_wait) {
	if (head_block.size() != (size_t)HEADER_SIZE_MAX + 1) {
		head_block.resize((size_t)HEADER_SIZE_MAX + 1);
	}
	// What is waiting is read in one call, up to the byte that would make
	// the header too long: a header sent at once costs one read, not one
	// per byte, and a poll reads no more than the header may hold. Bytes
	// past the header's end are body bytes, kept for get_data.
	Uint8 *block = head_block.data();
	const int room = HEADER_SIZE_MAX + 1 - head_length;
	const int got = read_some(connection, block + head_length, room, p_wait);
	if (got < 0) {
		ERR_PRINT("Error reading header");
		status = STATUS_ERROR;
		return got;
	}
	if (got == 0) {
		return 0;
	}
	received_any = true;
	_mark_progress();
	const int end = head_length + got;
	for (int i = head_length; i < end; i++) {
		const Uint8 byte = block[i];
		if (byte == 0) {
			// No header carries a zero byte; the text could not hold it.
			_refuse(FAILURE_HEADER_ZERO_BYTE);
			return got;
		}
		if (i >= HEADER_SIZE_MAX) {
			ERR_PRINT("Response header too long");
			_refuse(FAILURE_HEADER_TOO_LONG);
			return got;
		}
		if (byte == (Uint8)HEADER_END[delimiter_match]) {
			delimiter_match++;
		} else {
			delimiter_match = 0;
		}
		if (delimiter_match == 4) {
			head_length = end;
			early_body_pos = i + 1;
			if (!header_text(header, block, i + 1)) {
				status = STATUS_ERROR;
				return got;
			}
			_parse_header();
			return got;
		}
	}
	head_length = end;
	return got;
}

int HTTPClient::_take_early_body(Uint8 *p_dest, int p_length) {
	const int waiting = head_length - early_body_pos;
	if (waiting <= 0 || p_length <= 0) {
		return 0;
	}
	const int count = waiting < p_length ? waiting : p_length;
	memcpy(p_dest, head_block.data() + early_body_pos, (size_t)count);
	early_body_pos += count;
	return count;
}

void HTTPClient::_refuse(int p_failure) {
	failure = p_failure;
	status = STATUS_ERROR;
}

void HTTPClient::_parse_header() {
	// The body is framed by this header alone: nothing of a reply abandoned
	// before its end carries over.
	content_length_given = false;
	transfer_encoding = String();
	bytes_left = 0;
	total_size = 0;
	// "HTTP/" and, after the version, three digits of the status.
	if (header.left(5) != "HTTP/" || header.length() < 12 || !is_digit(header[9]) || !is_digit(header[10]) || !is_digit(header[11])) {
		_refuse(FAILURE_NOT_HTTP);
		return;
	}
	http_version = header.substr(5, 3);
	http_status = header.substr(9, 3).to_int();
	if (http_status != 200 && http_status != 206) {
		status = STATUS_ERROR;
		return;
	}

	const int len = header.length();
	int pos = header.find("\n") + 1;
	while (true) {
		int lf = header.find("\n", pos);
		// The last LF closes the empty line that ends the header.
		if (lf == -1 || lf >= len - 2) {
			break;
		}
		String line = header.substr(pos, lf - pos);
		pos = lf + 1;
		if (line.length() > 0 && line[line.length() - 1] == '\r') {
			line = line.left(line.length() - 1);
		}
		if (line.empty()) {
			continue;
		}
		int colon = line.find(":");
		if (colon == -1) {
			_refuse(FAILURE_HEADER_LINE);
			return;
		}
		String name = line.left(colon);
		int value_start = colon + 1;
		while (value_start < line.length() && (line[value_start] == ' ' || line[value_start] == '\t')) {
			value_start++;
		}
		String value = line.substr(value_start, line.length() - value_start);

		if (name.nocasecmp_to("content-type") == 0) {
			content_type = value;
		} else if (name.nocasecmp_to("content-length") == 0) {
			int length = 0;
			if (!parse_size(value, length)) {
				ERR_PRINT("Invalid Content-Length in response header");
				refused_value = trim_blanks(value);
				_refuse(is_digits(refused_value) ? FAILURE_LENGTH_TOO_LARGE : FAILURE_LENGTH_UNREADABLE);
				return;
			}
			bytes_left = length;
			content_length_given = true;
			if (http_status == 200) {
				total_size = length;
			}
		} else if (name.nocasecmp_to("transfer-encoding") == 0) {
			transfer_encoding = value;
		} else if (name.nocasecmp_to("content-range") == 0) {
			int slash = value.find("/");
			String total = slash == -1 ? String() : value.substr(slash + 1, value.length() - slash - 1);
			if (total.strip_edges() != "*") {
				int size = 0;
				if (!parse_size(total, size)) {
					ERR_PRINT("Invalid Content-Range in response header");
					_refuse(FAILURE_RANGE_UNREADABLE);
					return;
				}
				total_size = size;
			}
		}
	}
	status = STATUS_DATA_READY;
	// The body's rate counts from here.
	phase_start_usec = clock_usec();
	body_received = 0;
}

int HTTPClient::get_total_file_size() const {
	ERR_FAIL_COND_V(status != STATUS_DATA_READY, -1, "connection.status != STATUS_DATA_READY", "-1");
	return total_size;
}

int HTTPClient::get_data(Uint8 *p_dest, int p_length, bool p_blocking) {
	ERR_FAIL_COND_V(status != STATUS_DATA_READY, -1, "connection.status != STATUS_DATA_READY", "-1");
	int length = p_length;
	if (p_blocking && bytes_left > 0 && bytes_left < length) {
		// No waiting for bytes that will never come.
		length = bytes_left;
	}
	// A body still expected is held to the bounds.
	auto expected = [this]() { return bytes_left > 0 || !content_length_given; };
	// Bytes that came with the header go first.
	int total = _take_early_body(p_dest, length);
	if (total > 0) {
		_mark_progress();
		body_received += total;
		bytes_left -= total;
	}
	bool gone = false;
	while (total < length) {
		// The deadline is looked at between rounds: a server sending a byte
		// now and then cannot hold a blocking call.
		const int got = read_some(connection, p_dest + total, length - total, p_blocking);
		if (got < 0) {
			gone = true;
			break;
		}
		if (got == 0) {
			break;
		}
		total += got;
		_mark_progress();
		body_received += got;
		bytes_left -= got;
		if (!p_blocking) {
			break;
		}
		if (expected() && _past_deadline()) {
			return -1;
		}
	}
	if (gone && total == 0) {
		// The connection is gone. The server's close is the normal end once
		// the body is complete, and the end of a body without
		// Content-Length; before that the body was cut short. A connection
		// lost in an error (a reset) ends no body: one not known whole
		// fails.
		const bool lost = connection->was_lost();
		if (bytes_left > 0 || (lost && expected())) {
			ERR_PRINT("Error reading data");
			status = STATUS_ERROR;
			if (lost) {
				failure = FAILURE_LOST;
			}
		}
		return -1;
	}
	if (total == 0 && expected() && _idle_too_long()) {
		// A body still expected that has stopped coming.
		return -1;
	}
	if (expected() && _past_deadline()) {
		// A body still expected that comes too slowly: the bytes of this
		// read go with the rest of the request.
		return -1;
	}
	return total;
}

float HTTPClient::get_progress(float p_send_weight, float p_receive_weight) const {
	switch (status) {
		case STATUS_SENDING: {
			int size = request.size();
			return size > 0 ? p_send_weight * ((float)request_sent / (float)size) : 0.0f;
		}
		case STATUS_WAITING_REPLY:
			return p_send_weight;
		case STATUS_DATA_READY:
			if (total_size <= 0) {
				return p_send_weight;
			}
			return p_send_weight + p_receive_weight * ((float)(total_size - bytes_left) / (float)total_size);
		default:
			return 0.0f;
	}
}

void HTTPClient::close() {
	if (connection) {
		connection->disconnect();
	}
	status = STATUS_NONE;
	request.clear();
	request_sent = 0;
	http_status = 0;
	_reset_reply();
	timed_out = false;
	sent_any = false;
}

HTTPClient::HTTPClient(String p_user, String p_password, bool) :
		connection(TCP_Client::create()),
		http_status(0),
		total_size(0),
		content_length_given(false),
		status(STATUS_NONE),
		bytes_left(0),
		port(0),
		username(p_user),
		password(p_password),
		delimiter_match(0),
		head_length(0),
		early_body_pos(0),
		request_sent(0),
		sent_any(false),
		received_any(false),
		idle_timeout_usec(IDLE_TIMEOUT_USEC),
		last_progress_usec(0),
		timed_out(false),
		phase_start_usec(0),
		header_allowance_usec(0),
		body_received(0),
		failure(FAILURE_NONE) {
	if (connection) {
		connection->set_blocking_limit_usec(idle_timeout_usec);
	}
}

HTTPClient::~HTTPClient() {
	if (connection) {
		memdelete(connection);
	}
}
