#ifndef OS_HTTP_CLIENT_H
#define OS_HTTP_CLIENT_H

#include <vector>

#include "os/tcp_client.h"
#include "types/dvector.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/typedefs.h"

class Variant;

// One HTTP/1.1 request at a time over a TCP_Client, advanced by polling:
// GET with an optional byte range, multipart/form-data POST, both with
// optional Basic authorization. The body is handed over undecoded.
//
// Calling order: construct, connect, get or post, poll on each frame until
// STATUS_DATA_READY or STATUS_ERROR, get_data until the body is complete,
// close; connect again for the next request.
class HTTPClient {
public:
	enum Status {
		STATUS_NONE = 0,
		STATUS_CONNECTED = 1,
		STATUS_SENDING = 2,
		STATUS_WAITING_REPLY = 3,
		STATUS_WAITING_DATA = 4, // never entered
		STATUS_DATA_READY = 5,
		STATUS_ERROR = 6
	};

	enum {
		// A response header that does not end within this many bytes is
		// refused.
		HEADER_SIZE_MAX = 65536
	};

	// A request during which no byte is sent or received for longer than
	// this ends in STATUS_ERROR (has_timed_out). The time counts from the
	// request (get or post), so resolving the host name and a connect that
	// is never answered are bounded by it too; a transfer that keeps moving
	// bytes, however slowly, is never cut.
	static constexpr Uint64 IDLE_TIMEOUT_USEC = 15 * 1000000ULL;

	// Besides the no-progress bound, every request has an overall deadline,
	// so that a server sending a byte now and then cannot hold it for ever.
	//
	// The reply header must be complete within HEADER_TIMEOUT_USEC of the
	// request, plus the time the request's own bytes take at
	// MIN_BYTES_PER_SEC (an upload's level): resolving the host name,
	// connecting, sending and the server's answer all count. A server
	// answers a request in well under a second; the rest is room for a
	// slow or busy connection.
	static constexpr Uint64 HEADER_TIMEOUT_USEC = 30 * 1000000ULL;
	// The body must keep up with MIN_BYTES_PER_SEC: from BODY_GRACE_USEC
	// after the header on, a body that has brought fewer bytes than the rate
	// gives for the time since ends the request, so a body of known length
	// takes at most BODY_GRACE_USEC plus its length at that rate. The rate
	// (16 kbit/s) is below any connection a player uses today, so a real
	// download is not cut, and far above one byte every few seconds. The
	// grace lets a transfer start slowly (a connection waking up, the
	// server filling its buffers) and is what a transfer that is ahead may
	// spend on a pause.
	static constexpr Uint32 MIN_BYTES_PER_SEC = 2048;
	static constexpr Uint64 BODY_GRACE_USEC = 15 * 1000000ULL;

	// Why the last request failed, where the client can tell: a reply
	// header it refused, a request the connection ended while it was being
	// sent, a reply whose connection was lost.
	enum Failure {
		FAILURE_NONE = 0,
		// The connection ended while the request was being sent, before a
		// whole reply header came. (What the server sends is read while the
		// request is sent: a whole header that comes first ends the request
		// with that answer, as any reply does.)
		FAILURE_SEND_ENDED = 1,
		// The reply does not start with an HTTP status line.
		FAILURE_NOT_HTTP = 2,
		// The reply header is longer than HEADER_SIZE_MAX bytes.
		FAILURE_HEADER_TOO_LONG = 3,
		// The reply header holds a 0 byte.
		FAILURE_HEADER_ZERO_BYTE = 4,
		// A line of the reply header is no "name: value" field.
		FAILURE_HEADER_LINE = 5,
		// The Content-Length is a number of bytes past what the client
		// counts (2^31 - 1); get_refused_value gives it.
		FAILURE_LENGTH_TOO_LARGE = 6,
		// The Content-Length is no decimal number (get_refused_value).
		FAILURE_LENGTH_UNREADABLE = 7,
		// The Content-Range total is no number of bytes the client counts.
		FAILURE_RANGE_UNREADABLE = 8,
		// The connection was lost (reset, failed on the network) before the
		// body's end.
		FAILURE_LOST = 9
	};

	// The deadlines a request is held to; tests scale them down.
	struct Deadlines {
		Uint64 header_usec = HEADER_TIMEOUT_USEC;
		// 0: no rate is asked (nor is the request's size added to the
		// header's time).
		Uint32 min_bytes_per_sec = MIN_BYTES_PER_SEC;
		Uint64 body_grace_usec = BODY_GRACE_USEC;
	};

private:
	TCP_Client *connection;
	String header;
	String http_version;
	int http_status;
	int total_size;
	String content_type;
	// What the last reply header said of its body's framing.
	bool content_length_given;
	String transfer_encoding;
	int status;
	int bytes_left;
	String host;
	int port;
	String username;
	String password;
	int delimiter_match;
	// The reply as it is read while its header is open: the header's bytes
	// and, once its end has come, the body bytes that came in the same read.
	// Room for HEADER_SIZE_MAX bytes and the one more that tells a header
	// too long, so that what is waiting is read in one call.
	std::vector<Uint8> head_block;
	// Bytes in head_block.
	int head_length;
	// Once the header is in: the next of the body bytes in head_block that
	// get_data hands over before it reads the connection again.
	int early_body_pos;
	DVector<Uint8> request;
	int request_sent;
	// Some byte of the request has gone out.
	bool sent_any;
	// Some byte of the reply has come in.
	bool received_any;
	Uint64 idle_timeout_usec;
	// When the request last moved a byte (or was made).
	Uint64 last_progress_usec;
	bool timed_out;
	Deadlines deadlines;
	// When the request was made, and then when its reply header was in.
	Uint64 phase_start_usec;
	// What the request may take until its reply header is in.
	Uint64 header_allowance_usec;
	// Body bytes read since the header.
	int64_t body_received;
	// Why the request failed (Failure), and the header value refused.
	int failure;
	String refused_value;

	void _mark_progress();
	// True, with a report and STATUS_ERROR, when the request has moved no
	// byte for longer than the bound.
	bool _idle_too_long();
	// Starts the header's deadline for a request of p_size bytes.
	void _start_deadline(int p_size);
	// True, with a report and STATUS_ERROR, when the header is not in by
	// its deadline or the body has fallen behind the minimum rate.
	bool _past_deadline();
	// Puts the text's bytes into the request buffer and starts sending.
	Error _queue_request(const String &p_text);
	// One round of poll(). With p_wait a round that would find nothing to
	// do waits on the connection instead (the blocking get).
	Error _poll(bool p_wait);
	// Sends what the connection takes, and reads what the server has sent
	// meanwhile: a whole reply header ends the request.
	void _send(bool p_wait);
	// Reads what has come of the reply header, at most to its bound; the
	// bytes read, -1 when the read failed (STATUS_ERROR).
	int _read_header(bool p_wait);
	// Forgets what was read of a reply.
	void _reset_reply();
	// Hands over up to p_length body bytes that came with the header.
	int _take_early_body(Uint8 *p_dest, int p_length);
	void _parse_header();
	// Ends the request: STATUS_ERROR for p_failure.
	void _refuse(int p_failure);

public:
	Error connect(String p_host, int p_port);
	void set_username_password(String p_user, String p_password);
	// The no-progress bound of the requests that follow (IDLE_TIMEOUT_USEC
	// until set), measured on the Time service's clock (the system's while
	// there is none). A blocking call waits on the socket at most this long
	// for a byte.
	void set_idle_timeout_usec(Uint64 p_usec);
	// The clock every bound of a request is held on, in microseconds: the
	// Time service's, the system's steady clock while there is none. A
	// caller holding a bound of its own over requests holds it on this
	// clock too.
	static Uint64 clock_usec();
	// The deadlines of the requests that follow (the defaults until set),
	// on the same clock as the no-progress bound.
	void set_deadlines(const Deadlines &p_deadlines) { deadlines = p_deadlines; }
	const Deadlines &get_deadlines() const { return deadlines; }
	// Whether the request ended because no byte moved within the bound or
	// it passed its deadline.
	bool has_timed_out() const { return timed_out; }
	// Whether the server took the connection: bytes of the request went
	// out. Kept until close, so it tells a server that never answered from
	// one that could not be reached.
	bool has_sent() const { return sent_any; }
	// Whether some byte of the reply came, however little or unreadable.
	// Kept until close or the next request, so it tells a server that
	// answered, even half, from one that ended the connection first.
	bool has_received() const { return received_any; }
	// Whether the connection of the request was made: the server took it,
	// however soon it then ended it, even before a byte went either way (a
	// reset as the connect completed, or before the first send). Kept until
	// close or the next connect, so it tells a server that took the
	// connection and ended it from one that could not be reached.
	bool has_connected() const { return status != STATUS_NONE && connection && connection->was_made(); }

	Error get(String p_path, int p_from = -1, int p_to = -1, bool p_blocking = true);
	// 0 when the request is queued; -1 when the request text or its buffer
	// could not grow (nothing is queued: no request goes out with a piece
	// missing); FAILED for a path, host or field name that cannot go into a
	// header, or a boundary that is not 1 to MAX_BOUNDARY_LENGTH letters,
	// digits, "-", "_" or ".". The parts are separated by p_boundary, the
	// fixed one when it is empty; the caller sees to it that no part holds
	// its delimiter line (CR LF "--" and the boundary).
	int post(String p_path, const Table<String, Variant> &p_fields, const String &p_boundary = String());
	enum {
		MAX_BOUNDARY_LENGTH = 70
	};

	Error poll();

	int get_status() const { return status; }
	// Why the request failed (Failure): FAILURE_NONE while it has not, and
	// for a failure the client names no reason for (a status code other
	// than 200 and 206, a body cut short by the server's close, a bound
	// passed).
	int get_failure() const { return failure; }
	// The header value refused (FAILURE_LENGTH_TOO_LARGE,
	// FAILURE_LENGTH_UNREADABLE), without its surrounding blanks.
	String get_refused_value() const { return refused_value; }
	int get_http_status() const { return http_status; }
	int data_left() const { return bytes_left; }
	int get_total_file_size() const;
	// Whether the last reply header carried a Content-Length.
	bool has_content_length() const { return content_length_given; }
	// The last reply header's Transfer-Encoding, "" when it had none.
	String get_transfer_encoding() const { return transfer_encoding; }
	// Body bytes read (0 when none is pending yet), or -1. Blocking, it
	// waits on the connection until p_length bytes (at most the bytes still
	// expected, when that is known) have arrived, the server has closed, or
	// no byte has come for the no-progress bound. A body still expected
	// that brings no byte for longer than the bound, or that falls behind
	// the minimum rate, ends the request: STATUS_ERROR and -1. So does a
	// connection that ends before the body's Content-Length, or that is
	// lost (FAILURE_LOST) before the body is known whole: a body without
	// Content-Length ends only with the server's orderly close.
	int get_data(Uint8 *p_dest, int p_length, bool p_blocking = false);
	float get_progress(float p_send_weight, float p_receive_weight) const;

	void close();

	HTTPClient(String p_user = String(), String p_password = String(), bool p_unused = false);
	~HTTPClient();
};

#endif
