#ifndef GAME3_MAP_SERVER_H
#define GAME3_MAP_SERVER_H

#include "game3/map.h"
#include "game3/map_budget.h"
#include "os/http_client.h"
#include "types/dvector.h"
#include "types/image/image.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

namespace Quillmere {

// Every character escaped as "%" and its code in lower-case hexadecimal
// (a backslash before a backslash); "" for a text with a code above 255.
String urlencode(const String &p_text);
// The user-information scrambler: reversed text, each code combined with a
// fixed 10-character key.
String encr(const String &p_text, bool p_forward);

// The level-server client and the local cache of downloaded levels, one
// variant file per level at "res://local/map_" followed by its number.
class MapServer {
public:
	enum Status {
		STATUS_NONE = 0,
		STATUS_IN_PROGRESS = 1,
		STATUS_READY = 2,
		STATUS_ERROR = 3
	};

	enum RequestType {
		REQUEST_NONE = 0,
		REQUEST_GET = 1,
		REQUEST_UPLOAD_MAP = 2,
		REQUEST_DOWNLOAD_MAP = 3,
		REQUEST_ACCOUNT = 4
	};

	enum PlayList {
		PLAYLIST_OWN = 1,
		PLAYLIST_NEW = 2,
		PLAYLIST_STARRED = 3,
		PLAYLIST_MOST_RATED = 4,
		PLAYLIST_MOST_PLAYED = 5,
		PLAYLIST_ALL = 6,
		PLAYLIST_CLUB = 7,
		PLAYLIST_GAMES = 8,
		PLAYLIST_LOTD = 9
	};

	enum {
		// No level download larger than this is accepted (the level budget's).
		MAX_BODY_SIZE = MAX_LEVEL_DOWNLOAD_BYTES,
		// Every other reply (listings, logins, uploads, accounts) is short
		// text: one larger than this ends its request with STATUS_ERROR as
		// soon as its length or its bytes pass it.
		MAX_REPLY_SIZE = 1024 * 1024,
		// The most one poll reads of a reply body, and the most it copies
		// of a block the body outgrew. The game polls once a frame, so a
		// large reply arrives over many short polls (256 or more for a 64 MB
		// level) instead of holding the frame until it is whole.
		POLL_READ_BYTES = 256 * 1024,
		// The first block of a body without Content-Length; the block
		// doubles whenever the body fills it, up to the reply's bound.
		FIRST_BODY_BLOCK = 64 * 1024
	};

	// The most create_user holds the frame: from the start of its connect
	// to the end of its reply, and so also the longest it waits without a
	// byte moving. The reply is a line of text, so a server that answers at
	// all answers well within it; and the frame it holds is one the player
	// sees stop, so the bound is short.
	static constexpr Uint64 CREATE_USER_TIMEOUT_USEC = 1500000ULL;
	// How long create_user waits (CREATE_USER_TIMEOUT_USEC); tests may
	// lower it.
	static Uint64 create_user_timeout_usec;
	// A create_user call whose connection the server ends without a whole
	// reply header within this much of the request going out ended quickly
	// (ACCOUNT_CALL_ENDED): closed or reset by the server, or by what
	// forwards to it, as soon as the request came, which is a round trip or
	// two on any network a player uses.
	static constexpr Uint64 ACCOUNT_CALL_QUICK_USEC = 250000ULL;

	// What the last account call (create_user, or request_create_user once
	// it has ended) came to (get_account_call), so that a caller can tell
	// whether the server answered, and whether asking again may reach a
	// server that has not seen the account.
	enum AccountCall {
		// No request went out: no call yet, a polled call still under way
		// or abandoned, the call's texts cannot go into a request
		// ("ERROR"), or the client refused to make the request (the reason
		// says so).
		ACCOUNT_CALL_NONE = 0,
		// The server's reply header came whole (its status is known), and
		// for create_user before the bound: the text create_user gave, or
		// the polled request's reply, is the server's answer (an account, a
		// refusal, or an answer that cannot be used: a status other than
		// 200 and the server errors, a reply empty, cut short, past its
		// bound or holding a 0 byte).
		ACCOUNT_CALL_ANSWERED = 1,
		// No connection was made: the connect was refused or failed (and
		// before the bound), or the client could not start one: no server
		// has seen the account.
		ACCOUNT_CALL_UNREACHED = 2,
		// The connection was made and then closed or reset before a whole
		// reply header (no byte, or part of a status line or header):
		// before a byte of the request went out, however soon (as the
		// connect completed, or at the first send, with or without a byte
		// of an answer first), or within ACCOUNT_CALL_QUICK_USEC of the
		// request going out. No server answered it, and it cost the caller
		// no wait of the server's making.
		ACCOUNT_CALL_ENDED = 3,
		// No whole answer came and the call held the caller: its bound
		// passed (create_user's, "ERR_TIMEOUT" once a byte went either way;
		// a bound of the polled request), or the server ended the
		// connection before a whole reply header only after
		// ACCOUNT_CALL_QUICK_USEC. The server may have made the account,
		// and a blocking call asked again may hold the caller as long
		// again.
		ACCOUNT_CALL_NO_ANSWER = 4,
		// The server's reply header came whole with a server error (status
		// 500 to 599: a server failing on the request, a proxy answering
		// 502 or 503 while its server restarts). It says nothing of the
		// account, which may or may not have been made, and asking again
		// later may be answered.
		ACCOUNT_CALL_SERVER_ERROR = 5
	};

	enum Column {
		COLUMN_NONE = 0,
		COLUMN_NAME = 1,
		COLUMN_RATING = 2,
		COLUMN_AUTHOR = 3,
		COLUMN_DOWNLOADS = 4
	};

private:
	String host;
	int port;
	String user;
	String password;
	HTTPClient request_client;
	String response_text;
	// The reply's block. A body without Content-Length is read into a block
	// larger than what has arrived (received), trimmed at the close.
	DVector<Uint8> response_data;
	int received;
	// The body's length as its reply header gives it, from the poll in
	// which the header came; -1 before that and for a body that runs to
	// the close.
	int body_size;
	// The block such a body outgrew, and how much of it has been copied
	// into the new one.
	DVector<Uint8> outgrown;
	int outgrown_copied;
	int request_type;
	int status;
	// A reply without Content-Length: its body runs to the close.
	bool read_to_close;
	// The request's reply must be text (listing, login, upload).
	bool text_reply;
	// Its connection closed; the body is whole once the outgrown block is
	// copied.
	bool body_ended;
	// Why the last request failed or could not start (get_failure_reason).
	String failure;
	// What the last account call came to (AccountCall).
	int account_call;
	// The clock before the poll that sent the first bytes of the polled
	// account request; 0 before that.
	Uint64 account_sent_at;

	MapServer(const MapServer &) = delete;
	MapServer &operator=(const MapServer &) = delete;

	// p_credentials: whether the request carries the user's Authorization
	// line (an account request carries none: the account is what it asks
	// for).
	Error _start(const String &p_path, int p_type, const Table<String, Variant> *p_fields, bool p_text_reply = false,
			const String &p_boundary = String(), bool p_credentials = true);
	// What one blocking account call over the path p_path came to: the
	// kind, and either the text create_user gives or why it gives "" and
	// the condition of the step that failed (its report names it).
	struct AccountOutcome {
		int call;
		String text;
		String why;
		const char *condition;
	};
	AccountOutcome _exchange_account(const String &p_path) const;
	// What an account call that ended without a whole answer came to, by
	// what its client saw; p_sent_at as account_sent_at.
	static int _ended_account_call(const HTTPClient &p_client, Uint64 p_sent_at);
	// Takes the framing of the reply header that has just come in: its body
	// size, or a body that runs to the close; a body this client cannot
	// frame, or one over the reply's bound, ends the request.
	Error _frame_body();
	// Whether the reply holds no 0 byte.
	bool _reply_is_text() const;
	// The body is whole: STATUS_READY, unless the request's reply must be
	// text and holds a 0 byte, which ends it with STATUS_ERROR.
	Error _body_whole();
	// Reads at most p_want body bytes into the reply after those received:
	// get_data's count (-1 once the connection is gone), or -2 when the
	// reply's block cannot be written.
	int _read_body(int p_want);
	// Ends the request with STATUS_ERROR, p_why its failure reason: the
	// connection is closed and what had arrived is dropped, so no part of a
	// failed reply stays readable. An account request's kind is taken from
	// what the connection saw before it goes.
	Error _fail(const String &p_why);
	// _fail for a read that the HTTP client ended: ERR_TIMEOUT when no byte
	// had moved within its bound or the request passed a deadline (the
	// reason says so), else FAILED with _ended_text's words.
	Error _fail_reading(const String &p_why = String());
	// A request that cannot start: p_why is kept as the failure reason.
	Error _refuse(Error p_error, const String &p_why);
	// "the download bound of B" for a level download, else "the reply
	// bound of B".
	static String _bound_text(int p_type);
	// Why p_client refused the reply's header of a request of type p_type,
	// in words ("the reply is not HTTP"); "" when it refused none.
	static String _refused_text(const HTTPClient &p_client, int p_type);
	// A body running to the close whose connection failed otherwise.
	String _lost_text() const;
	// "cannot reach the level server at host:port": the words of
	// ACCOUNT_CALL_UNREACHED, a connect that failed.
	String _unreachable_text() const;
	// "no answer from the level server at host:port": the words of a bound
	// that passed before any byte went either way (ACCOUNT_CALL_NO_ANSWER),
	// a connect never answered.
	String _no_answer_text() const;
	// Why a request of type p_type whose client p_client ended without a
	// whole answer (and within its bounds) failed, in the same words for
	// the polled requests and the blocking account call: the connection
	// ended while the request was being sent, a reply header the client
	// refused, else p_why where given, else the status the server
	// answered, a server that could not be reached (no connection was
	// made), or a connection that ended before a header it can read.
	String _ended_text(const HTTPClient &p_client, int p_type, const String &p_why = String()) const;
	// Copies the next share of the outgrown block into the reply's block.
	Error _copy_outgrown();
	Error _poll_to_close();
	// The most the current request's reply may hold.
	int _reply_limit() const;

public:
	Error request_listing(PlayList p_playlist, Column p_sort, Column p_filter_col, String p_filter, bool p_desc, int p_page_size, int p_page);
	Error request_login(String p_path);
	Error request_get(String p_path);
	Error request_map(int p_id);
	// The account request, polled as any other: the same request
	// create_user sends (no Authorization line), its reply read with
	// get_request_response once ready (the server's text, "OK" for an
	// account made). A server that refuses it with status 401 gives
	// ERR_UNAUTHORIZED from poll, as for other requests. When the request
	// ends (ready, failed, or 401) get_account_call() says what it came to,
	// as for create_user: ANSWERED once a whole reply header came (and
	// SERVER_ERROR for one with a status of 500 to 599), UNREACHED when no
	// connection was made (the connect refused or failed, or the client
	// could not start one), ENDED when the connection was made and ended
	// before a whole reply header, before any of the request went out or
	// within ACCOUNT_CALL_QUICK_USEC of it going out, NO_ANSWER when a
	// bound of the request passed or it ended
	// before a whole reply header only later. Texts that cannot go into
	// the request refuse it (FAILED, ACCOUNT_CALL_NONE), as does a request
	// the client cannot make; the reason says which.
	Error request_create_user(String p_user, String p_password, String p_email, int p_avatar);
	// The body's parts are separated by the fixed multipart boundary; when
	// a part holds its delimiter line (CR LF "--" and the boundary), by that
	// boundary followed by a drawn suffix that no part holds, so that no
	// level or text is refused for what it holds.
	Error request_upload_map(IRef<Map> p_map, Table<String, Variant> p_extra, int p_unused = 0);
	// Advances the request under way: a poll reads at most the reply
	// header's limit (HTTPClient::HEADER_SIZE_MAX) of its header, and the
	// poll that completes the header takes its framing (a body of length 0
	// is then ready) and leaves the body's bytes to the polls after it,
	// each of which reads at most POLL_READ_BYTES. A request that moves
	// no byte for longer than the no-progress bound
	// (HTTPClient::IDLE_TIMEOUT_USEC), or that passes its deadline (its
	// reply header within HTTPClient::HEADER_TIMEOUT_USEC, its body at
	// HTTPClient::MIN_BYTES_PER_SEC at least), ends: STATUS_ERROR, and this
	// poll gives ERR_TIMEOUT. A new request abandons the one under way.
	Error poll();
	// The no-progress bound and the deadlines of the requests that follow;
	// tests lower them.
	void set_idle_timeout_usec(Uint64 p_usec) { request_client.set_idle_timeout_usec(p_usec); }
	void set_deadlines(const HTTPClient::Deadlines &p_deadlines) { request_client.set_deadlines(p_deadlines); }
	// A listing, login or upload reply is text: one that holds a 0 byte is
	// refused, STATUS_ERROR, in the poll that completes it.
	int get_status() const;
	float get_progress() const;
	// The body's size from the poll in which the reply header comes in,
	// however much of the body has been read; for a body that runs to the
	// close, the bytes read so far, and once it is ready its whole size.
	// -1 while no reply header is in, and after a failure.
	int get_request_size() const;
	// Why the last request failed (STATUS_ERROR) or could not start, in
	// words for the player: "the reply was cut short after N of M bytes",
	// "the reply is N bytes, past the download bound of B", "the server
	// answered status S", and the like; "" from the start of the next
	// request or clear on, until that one fails.
	String get_failure_reason() const { return failure; }
	// The reply as text, one character per byte. A listing, login or
	// upload reply holding a 0 byte never gets here (see get_status). Other
	// replies (a level download, request_get) may be bytes of any kind:
	// their text leaves out 0 bytes, and get_request_response_vector gives
	// the bytes as they came.
	String get_request_response();
	DVector<Uint8> get_request_response_vector() const;
	int get_last_upload_id();
	Error load_map_response(IRef<Map> p_map);
	// Abandons the request under way. Every request starts here, also one
	// that is then refused, so that no earlier reply stays readable.
	void clear();
	// The server's reply as text; "ERR_UNAUTHORIZED" when it refused the
	// credentials; "ERR_TIMEOUT" when it took the connection but its reply
	// was not whole within the bound; "" (with a report) when the server
	// cannot be reached in time or the reply is no text (holds a 0 byte, or
	// is empty or over MAX_REPLY_SIZE).
	// When it gives "", get_failure_reason() says why in the words a
	// failed request uses (the server cannot be reached, its connect was
	// never answered, the status it answered, a connection that ended before a reply header, a reply
	// empty, past its bound, cut short or holding a 0 byte, a request the
	// client could not make); with any other text it leaves the reason as
	// it was. The request under way is untouched. get_account_call()
	// tells what the call came to.
	String create_user(String p_user, String p_password, String p_email, int p_avatar);
	int get_account_call() const { return account_call; }
	String set_user_info(String p_text) { return encr(p_text, true); }
	String get_user_info(String p_text) { return encr(p_text, false); }

	/* local cache */

	enum {
		// The most values one cache file may name. The game stores "map",
		// "id", "image" and the nine descriptive values the listing shows;
		// the rest leaves room for a few of a caller's own. A table with
		// more is not stored, and a file naming more is refused unread.
		MAX_CACHE_NAMES = 64,
		// The most bytes of one value the cache listing shows: a longer
		// text is cut before it is escaped, at the start of a character
		// where the bound falls inside a UTF-8 one, and only the bytes kept
		// are read. The game's own texts are far shorter: names and
		// designers of a server listing are cut to 64 bytes, a level's
		// description is a few sentences.
		LISTING_TEXT_BYTES = 4096,
		// The most characters of the whole listing text. A file whose
		// record would take it past this is left out with every file after
		// it, and one report says how many were left out.
		LISTING_MAX_CHARACTERS = 2 * 1024 * 1024
	};

	// The cache holds data only (bytes, numbers, text): a table whose
	// values hold an object (other than the level under "map", stored as
	// its bytes), or that holds more than MAX_CACHE_NAMES values, is
	// refused with ERR_INVALID_DATA and nothing is written.
	Error store_local_map(Table<String, Variant> p_table, String p_path = String());
	// The downloaded level under the table's "id", in the default file.
	Error store_local_map_response(Table<String, Variant> p_table);
	// Every read of a cache file takes it as data from outside
	// (VariantFile::load_data_only): a file holding an object record
	// anywhere is refused whole, with a report, and nothing is made. Each
	// read pays as a level read does: a head naming more than
	// MAX_CACHE_NAMES values is refused unread, and the head and the
	// values read take at most Map::READ_MEMORY_BUDGET and
	// Map::READ_BLOCK_BUDGET. A "map" or "image" that is no byte array is
	// refused before it is read.
	Error load_local_map(int p_id, IRef<Map> p_map, String p_path = String());
	// The screenshot's pixels, too, come out of the read's memory budget
	// (its PNG head is checked before it is decoded).
	Image get_local_screenshot(int p_id);
	// Lua source text returning one record per cache file that holds data
	// only (other files are left out, with a report); each value is a
	// string literal that gives back the bytes the file holds: a text as
	// its bytes, a number or a boolean as its text form, any other value
	// (an array, an image, a vector, NIL) as the empty text, unread; each
	// cut to LISTING_TEXT_BYTES. The texts of a file come out of the file's
	// read budget (a file that would take more is left out, with a report),
	// and the listing as a whole holds at most LISTING_MAX_CHARACTERS. The
	// four arguments have no effect.
	String get_local_listing(Column p_sort = COLUMN_NONE, Column p_filter_col = COLUMN_NONE, String p_filter = String(), bool p_desc = false);

	MapServer(String p_host, int p_port = 80, String p_user = String(), String p_password = String());
};

} // namespace Quillmere

#endif
