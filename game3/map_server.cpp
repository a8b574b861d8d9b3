// The level-server client: accounts, uploads, listings and downloads over
// HTTP, polled once a frame in bounded steps, and the local cache of
// downloaded levels ("local/map_<id>") with its listing and screenshots.

#include "game3/map_server.h"

#include "fileio/deserializer_buffer.h"
#include "fileio/image_loader_png_read.h"
#include "fileio/png_mem_compress.h"
#include "fileio/serializer_array.h"
#include "game3/variant_file.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "os/dir_access.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "os/time.h"
#include "types/global_vars.h"

namespace Quillmere {

// A downloaded level is read whole: the read may take as much memory as the
// largest download, and no more.
static_assert((long long)Map::READ_MEMORY_BUDGET == (long long)MapServer::MAX_BODY_SIZE,
		"a level read's memory budget is the level download bound");

namespace {

const char *const LOCAL_PREFIX = "res://local/map_";

// The listing's keys, in the order they are written.
const char *const LISTING_KEYS[] = { "id", "name", "designer", "rating", "downloads", "description", "my_rating", "game_type",
	"pack_id", "next_level_id" };
const int LISTING_KEY_COUNT = (int)(sizeof(LISTING_KEYS) / sizeof(LISTING_KEYS[0]));

// Whether a server took the request's connection: it was made (however
// soon the server then ended it), or a byte went either way. A connection
// reset as its connect completed, or before the first send, reached a
// server as surely as one that brought an answer: only a connect that
// failed or was never answered did not.
bool reached_server(const HTTPClient &p_client) {
	return p_client.has_connected() || p_client.has_sent() || p_client.has_received();
}

// Whether a Lua literal holds the byte as it is; any other is written as
// a decimal escape ("\ddd").
bool is_plain_in_literal(unsigned char p_c) {
	return p_c >= 0x20 && p_c < 0x7F && p_c != '"' && p_c != '\\';
}

// A Lua string literal that gives p_bytes back byte for byte: printable
// ASCII as it is, every other byte (and the quote and the backslash) as a
// three-digit decimal escape, so the literal is ASCII whatever the text
// holds (a 0 byte, a line break, a CR, bytes that are not UTF-8) and no
// text can end it early.
void append_lua_literal(std::string &r_out, const std::string &p_bytes) {
	r_out += '"';
	for (unsigned char c : p_bytes) {
		if (is_plain_in_literal(c)) {
			r_out += (char)c;
		} else {
			r_out += '\\';
			r_out += (char)('0' + c / 100);
			r_out += (char)('0' + c / 10 % 10);
			r_out += (char)('0' + c % 10);
		}
	}
	r_out += '"';
}

// Cuts a listed text to LISTING_TEXT_BYTES. r_text holds one byte past the
// bound when it is longer, the one that tells whether the bound falls
// inside a UTF-8 character: the cut then moves back to that character's
// start (at most three bytes, so bytes that are no UTF-8 lose no more).
void cut_listed_text(std::string &r_text) {
	size_t end = MapServer::LISTING_TEXT_BYTES;
	if (r_text.size() <= end) {
		return;
	}
	for (int back = 0; back < 3 && end > 0 && ((unsigned char)r_text[end] & 0xC0) == 0x80; back++) {
		end--;
	}
	r_text.resize(end);
}

// Whether p_value holds an object anywhere, which the variant writer would
// write as an object record (a null reference is written as data).
bool holds_object(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::IOBJ:
			return !p_value.get_IOBJ().is_null();
		case Variant::IOBJ_OD:
			return true;
		case Variant::VARIANT_ARRAY:
			for (int i = 0; i < p_value.size(); i++) {
				if (holds_object(p_value.array_get(i))) {
					return true;
				}
			}
			return false;
		default:
			return false;
	}
}

String default_path(int p_id) {
	return String(LOCAL_PREFIX) + String::num(p_id);
}

// The characters append_lua_literal writes for p_bytes.
int64_t lua_literal_length(const std::string &p_bytes) {
	int64_t n = 2;
	for (unsigned char c : p_bytes) {
		n += is_plain_in_literal(c) ? 1 : 4;
	}
	return n;
}

// A cache file is data from outside: every read of one takes the bounds
// of a level read.
Error open_cache_file(VariantFile &r_file, const String &p_path) {
	return r_file.load_data_only(p_path, MapServer::MAX_CACHE_NAMES, LEVEL_BUDGET[FIGURE_MEMORY].bound, LEVEL_BUDGET[FIGURE_POOL_BLOCKS].bound);
}

// What the pixels of the PNG p_bytes take once decoded, by its head (the
// IHDR chunk first, 8-bit samples); -1 for bytes that start no PNG the
// decoder takes (no IHDR first, a size past Image's bounds, a colour type
// without a format).
int64_t png_pixel_bytes(const DVector<Uint8> &p_bytes) {
	static const Uint8 SIGNATURE[16] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
	if (p_bytes.size() < 26) {
		return -1;
	}
	DVectorRead<Uint8> b(p_bytes);
	if (memcmp(b.ptr(), SIGNATURE, sizeof(SIGNATURE)) != 0) {
		return -1;
	}
	const Uint8 *h = b.ptr() + 16;
	int64_t width = ((int64_t)h[0] << 24) | ((int64_t)h[1] << 16) | ((int64_t)h[2] << 8) | h[3];
	int64_t height = ((int64_t)h[4] << 24) | ((int64_t)h[5] << 16) | ((int64_t)h[6] << 8) | h[7];
	Image::Format format;
	int pixel = 0;
	if (width > Image::MAX_WIDTH || height > Image::MAX_HEIGHT || !png_color_type_format(h[9], format, pixel)) {
		return -1;
	}
	// An indexed image also holds its palette.
	return width * height * pixel + (format == Image::FORMAT_INDEXED ? 256 * 4 : 0);
}

} // namespace

namespace {

const char *const MULTIPART_BOUNDARY = "----------JiXKTNfWAMfhIrWkg5CGJP";
// The suffix drawn for the boundary when a part holds the fixed one. With 62
// characters a place, the largest upload holds a drawn boundary with a
// chance far below one in 10^20: one draw is all it takes, and
// BOUNDARY_DRAWS only bounds the cost of an upload that could hold them.
const int BOUNDARY_SUFFIX_LENGTH = 16;
const int BOUNDARY_DRAWS = 8;
const char *const USER_INFO_KEY = "qM7rTw2Lkz";

// Whether some part's content, as the HTTP client sends it (a byte array as
// its bytes, any other value as the 8-bit text of get_string), holds the
// delimiter line of p_boundary: CR LF "--" and the boundary, where the CR LF
// may also be the one that ends the part's header.
bool part_holds_delimiter(const Table<String, Variant> &p_fields, const std::string &p_boundary) {
	const std::string line = "\r\n--" + p_boundary;
	const std::string_view after_header = std::string_view(line).substr(2);
	const String *key = nullptr;
	while ((key = p_fields.next(key))) {
		const Variant &value = p_fields.get(*key);
		bool held = false;
		auto look = [&](const char *p_bytes, size_t p_size) {
			const std::string_view content(p_bytes, p_size);
			held = content.substr(0, after_header.size()) == after_header || content.find(line) != std::string_view::npos;
		};
		if (value.get_type() == Variant::BYTE_ARRAY) {
			DVector<Uint8> bytes = value.get_byte_array();
			DVectorRead<Uint8> read(bytes);
			look((const char *)read.ptr(), (size_t)read.size());
		} else {
			const CharString text = value.get_string().ascii();
			look(text.get_data() ? text.get_data() : "", (size_t)text.length());
		}
		if (held) {
			return true;
		}
	}
	return false;
}

// The fixed boundary followed by BOUNDARY_SUFFIX_LENGTH drawn letters and
// digits.
std::string drawn_boundary() {
	static const char characters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
	static std::mt19937 generator(std::random_device{}());
	std::uniform_int_distribution<int> pick(0, (int)sizeof(characters) - 2);
	std::string boundary = MULTIPART_BOUNDARY;
	for (int i = 0; i < BOUNDARY_SUFFIX_LENGTH; i++) {
		boundary += characters[pick(generator)];
	}
	return boundary;
}

String setting_text(const char *p_name) {
	GlobalVars *settings = GlobalVars::get_singleton();
	if (!settings) {
		return String();
	}
	Variant v = settings->get(p_name);
	return v.get_type() == Variant::NIL ? String() : v.get_string();
}

// Text that goes into a URL unescaped: control codes are refused, a space
// is sent as "%20".
bool url_text(const String &p_text, String &r_out) {
	r_out = String();
	// Made in one piece: a text grown a character at a time would copy
	// itself once a character, a cost that grows with the square of a long
	// text's length.
	std::vector<String::CharType> out;
	out.reserve((size_t)p_text.length());
	for (int i = 0; i < p_text.length(); i++) {
		String::CharType c = p_text[i];
		if (c < 32 || c == 127) {
			return false;
		}
		if (c == ' ') {
			out.insert(out.end(), { '%', '2', '0' });
		} else {
			out.push_back(c);
		}
	}
	if (!out.empty()) {
		r_out = String(out.data(), (int)out.size());
	}
	return true;
}

// Why a request the client refused to make could not start: a text it
// cannot put into a request, or memory that ran out building it.
const char *const UNSENT_TEXT = "the request could not be made: a field name, the path or the host holds a character a request "
								"cannot carry, or memory ran out";

// The words a reply that fails to be read is given, the same for the
// polled requests and for the blocking account call, so that one failure
// reads alike whichever path met it.
String cut_short_text(int p_received, int p_size) {
	return "the reply was cut short after " + String::num(p_received) + " of " + String::num(p_size) + " bytes";
}
String past_bound_text(int p_size, const String &p_bound) {
	return "the reply is " + String::num(p_size) + " bytes, past " + p_bound;
}
const char *const NOT_TEXT = "the reply holds a 0 byte, so it is no text";
const char *const NO_MEMORY_TEXT = "memory ran out for the reply";

// The account request's path (after the base path): false when a text
// cannot go into it (a user name holding a control code; a password or
// e-mail that is empty or holds a code above 255).
bool account_path(const String &p_user, const String &p_password, const String &p_email, int p_avatar, String &r_path) {
	String user;
	if (!url_text(p_user, user)) {
		return false;
	}
	const String pass = urlencode(p_password);
	const String email = urlencode(p_email);
	if (pass.length() == 0 || email.length() == 0) {
		return false;
	}
	r_path = "/create_user.php?user=" + user + "&pass=" + pass + "&email=" + email + "&avatar=" + String::num(p_avatar);
	return true;
}

// Reads on into a body of p_size bytes at p_body, after the r_received
// already there, read after read until the body is whole, p_budget bytes
// have come, a read finds nothing waiting or, before a read, p_stop()
// holds. The bytes read, or -1 when a read failed (the client tells
// whether the body was cut short or too slow).
template <typename Stop>
int read_body_share(HTTPClient &p_client, Uint8 *p_body, int p_size, int &r_received, int p_budget, Stop p_stop) {
	int read = 0;
	while (r_received < p_size && read < p_budget && !p_stop()) {
		const int want = p_size - r_received < p_budget - read ? p_size - r_received : p_budget - read;
		const int got = p_client.get_data(p_body + r_received, want);
		if (got < 0) {
			return -1;
		}
		if (got == 0) {
			break;
		}
		r_received += got;
		read += got;
	}
	return read;
}

} // namespace

Uint64 MapServer::create_user_timeout_usec = MapServer::CREATE_USER_TIMEOUT_USEC;

String urlencode(const String &p_text) {
	// Made in one piece, as url_text does: a password or e-mail of many
	// thousand characters would otherwise copy its text once a character.
	static const char digits[] = "0123456789abcdef";
	std::vector<String::CharType> out;
	// A backslash, "%" and two digits at most for a code up to 255.
	out.reserve((size_t)p_text.length() * 4);
	for (int i = 0; i < p_text.length(); i++) {
		const String::CharType c = p_text[i];
		if (c > 255) {
			return String();
		}
		if (c == '\\') {
			out.push_back('\\');
		}
		out.push_back('%');
		// The code in lower-case hexadecimal without leading zeros, as
		// String::hex writes it (the code 0 adds "%" alone).
		char code[8];
		int length = 0;
		for (Uint32 v = (Uint32)c; v != 0; v >>= 4) {
			code[length++] = digits[v & 0xF];
		}
		while (length > 0) {
			out.push_back((String::CharType)code[--length]);
		}
	}
	return out.empty() ? String() : String(out.data(), (int)out.size());
}

String encr(const String &p_text, bool p_forward) {
	int n = p_text.length();
	// Filled in place: a combined code may be 0, which the text keeps.
	std::vector<String::CharType> placeholder((size_t)n + 1, (String::CharType)'x');
	placeholder[n] = 0;
	String out(placeholder.data(), n);
	for (int j = 0; j < n; j++) {
		int k = p_forward ? j : n - 1 - j;
		out[j] = p_text[n - 1 - j] ^ (String::CharType)USER_INFO_KEY[k % 10];
	}
	return out;
}

MapServer::MapServer(String p_host, int p_port, String p_user, String p_password) :
		host(p_host),
		port(p_port),
		user(p_user),
		password(p_password),
		received(0),
		body_size(-1),
		outgrown_copied(0),
		request_type(REQUEST_NONE),
		status(STATUS_NONE),
		read_to_close(false),
		text_reply(false),
		body_ended(false),
		account_call(ACCOUNT_CALL_NONE),
		account_sent_at(0) {}

Error MapServer::_refuse(Error p_error, const String &p_why) {
	failure = p_why;
	return p_error;
}

String MapServer::_lost_text() const {
	return "the connection was lost after " + String::num(received) + " bytes of the reply";
}

String MapServer::_refused_text(const HTTPClient &p_client, int p_type) {
	// A header value goes into the words as printable ASCII, and no longer
	// than a number of bytes is.
	const int SHOWN = 20;
	const String value = p_client.get_refused_value();
	switch (p_client.get_failure()) {
		case HTTPClient::FAILURE_NOT_HTTP:
			return "the reply is not HTTP";
		case HTTPClient::FAILURE_HEADER_TOO_LONG:
			return "the reply header is longer than " + String::num((int)HTTPClient::HEADER_SIZE_MAX) + " bytes";
		case HTTPClient::FAILURE_HEADER_ZERO_BYTE:
			return "the reply header holds a 0 byte";
		case HTTPClient::FAILURE_HEADER_LINE:
			return "the reply header holds a line that is no header field";
		case HTTPClient::FAILURE_RANGE_UNREADABLE:
			return "the reply names a range the client cannot read";
		case HTTPClient::FAILURE_LENGTH_TOO_LARGE: {
			// Its digits, past every bound (they do not fit an int).
			int first = 0;
			while (first < value.length() - 1 && value[first] == '0') {
				first++;
			}
			const String digits = value.substr(first, value.length() - first);
			if (digits.length() > SHOWN) {
				return "the reply names a length of more than " + String::num(SHOWN) + " digits, past " + _bound_text(p_type);
			}
			return "the reply names a length of " + digits + " bytes, past " + _bound_text(p_type);
		}
		case HTTPClient::FAILURE_LENGTH_UNREADABLE: {
			String shown;
			for (int i = 0; i < value.length() && i < SHOWN; i++) {
				const String::CharType c = value[i];
				shown += (c >= 32 && c < 127) ? String::chr(c) : String("?");
			}
			if (value.length() > SHOWN) {
				shown += "...";
			}
			return "the reply names a length the client cannot read: \"" + shown + "\"";
		}
		default:
			return String();
	}
}

String MapServer::_bound_text(int p_type) {
	return p_type == REQUEST_DOWNLOAD_MAP ? "the download bound of " + String::num((int)MAX_BODY_SIZE)
										  : "the reply bound of " + String::num((int)MAX_REPLY_SIZE);
}

Error MapServer::_start(const String &p_path, int p_type, const Table<String, Variant> *p_fields, bool p_text_reply,
		const String &p_boundary, bool p_credentials) {
	clear();
	request_client.set_username_password(p_credentials ? user : String(), p_credentials ? password : String());
	if (request_client.connect(host, port) != 0) {
		ERR_REPORT_COND_V("request_client.connect(host, port) != 0", "FAILED");
		return _refuse(FAILED, "the client cannot connect to " + host + ":" + String::num(port));
	}
	String url = setting_text("http_base_path") + p_path;
	// A request refused here is one of the client's own making.
	const String unsent = UNSENT_TEXT;
	if (p_fields) {
		if (request_client.post(url, *p_fields, p_boundary) != 0) {
			ERR_REPORT_COND_V("request_client.post(\"/upload_map.php\", p_extra) == -1", "FAILED");
			return _refuse(FAILED, unsent);
		}
	} else if (request_client.get(url, -1, -1, false) != OK) {
		ERR_REPORT_COND_V("request_client.get(url, -1, -1, false) != OK", "FAILED");
		return _refuse(FAILED, unsent);
	}
	// Let go of the last reply's block: a resize would first copy it when
	// its holder still shares it.
	response_data = DVector<Uint8>();
	outgrown = DVector<Uint8>();
	response_text = String();
	received = 0;
	body_size = -1;
	outgrown_copied = 0;
	read_to_close = false;
	body_ended = false;
	request_type = p_type;
	text_reply = p_text_reply;
	account_sent_at = 0;
	status = STATUS_IN_PROGRESS;
	return OK;
}

Error MapServer::request_create_user(String p_user, String p_password, String p_email, int p_avatar) {
	clear();
	account_call = ACCOUNT_CALL_NONE;
	String path;
	if (!account_path(p_user, p_password, p_email, p_avatar, path)) {
		ERR_REPORT_COND_V("!account_path(p_user, p_password, p_email, p_avatar)", "FAILED");
		return _refuse(FAILED, "the account's name, password or e-mail cannot go into a request");
	}
	const Error err = _start(path, REQUEST_ACCOUNT, nullptr, true, String(), false);
	// A client that could not start a connection left none: no server can
	// have seen the account. One that refused the request keeps its
	// connection unused, and the call is NONE.
	if (err != OK && request_client.get_status() == HTTPClient::STATUS_NONE) {
		account_call = ACCOUNT_CALL_UNREACHED;
	}
	return err;
}

Error MapServer::request_get(String p_path) {
	clear();
	String path;
	if (!url_text(p_path, path)) {
		ERR_REPORT_COND_V("!url_text(p_path)", "FAILED");
		return _refuse(FAILED, "the path holds a control character");
	}
	return _start(path, REQUEST_GET, nullptr);
}

Error MapServer::request_login(String p_path) {
	clear();
	String path;
	if (!url_text(p_path, path)) {
		ERR_REPORT_COND_V("!url_text(p_path)", "FAILED");
		return _refuse(FAILED, "the path holds a control character");
	}
	String version;
	url_text(setting_text("quil_version"), version);
	return _start(path + "?ver=" + version, REQUEST_GET, nullptr, true);
}

Error MapServer::request_listing(PlayList p_playlist, Column p_sort, Column p_filter_col, String p_filter, bool p_desc, int p_page_size, int p_page) {
	clear();
	String filter;
	if (!url_text(p_filter, filter)) {
		ERR_REPORT_COND_V("!url_text(p_filter)", "FAILED");
		return _refuse(FAILED, "the filter holds a control character");
	}
	String path = String("/get_map_listing.php?sort=") + String::num((int)p_sort) + "&filter_col=" + String::num((int)p_filter_col) +
			"&filter=" + filter + "&desc=" + (p_desc ? "1" : "0") + "&page_size=" + String::num(p_page_size) + "&page=" +
			String::num(p_page) + "&playlist=" + String::num((int)p_playlist);
	return _start(path, REQUEST_GET, nullptr, true);
}

Error MapServer::request_map(int p_id) {
	return _start(String("/get_map.php?mid=") + String::num(p_id), REQUEST_DOWNLOAD_MAP, nullptr);
}

Error MapServer::request_upload_map(IRef<Map> p_map, Table<String, Variant> p_extra, int) {
	clear();
	if (p_map.is_null()) {
		ERR_REPORT_COND_V("p_map.is_null()", "FAILED");
		return _refuse(FAILED, "there is no level to upload");
	}
	SerializerArray out;
	// A level that is not written (one its readers would refuse) is not
	// sent: nothing goes to the server.
	Error written = p_map->serialize(&out, Map::FILE_USAGE_FLAGS);
	if (written != OK) {
		ERR_REPORT_COND_V("written != OK", "written");
		const String why = p_map->get_show_refusal();
		return _refuse(written, why.length() ? "the level cannot be written: " + why
											 : "the level cannot be written (error " + String::num((int)written) + ")");
	}
	Variant bytes;
	bytes.set_byte_array(out.get_array());
	p_extra.set("data", bytes);
	// A part holding the delimiter line would end its part early, and the
	// server would take the rest for parts of their own. Peers may rely on
	// the fixed boundary, so it stays whenever no part holds it.
	std::string boundary = MULTIPART_BOUNDARY;
	for (int draws = 0; part_holds_delimiter(p_extra, boundary); draws++) {
		if (draws == BOUNDARY_DRAWS) {
			ERR_REPORT_COND_V("part_holds_delimiter(p_extra, boundary)", "FAILED");
			return _refuse(FAILED, "every boundary drawn is held by a part of the upload");
		}
		boundary = drawn_boundary();
	}
	return _start("/upload_map.php", REQUEST_UPLOAD_MAP, &p_extra, true, String(boundary.c_str()));
}

int MapServer::_reply_limit() const {
	return request_type == REQUEST_DOWNLOAD_MAP ? (int)MAX_BODY_SIZE : (int)MAX_REPLY_SIZE;
}

int MapServer::_read_body(int p_want) {
	DVectorWrite<Uint8> guard(response_data);
	if (!guard.ptr() || guard.size() - received < p_want) {
		return -2;
	}
	return request_client.get_data(guard.ptr() + received, p_want);
}

Error MapServer::_fail(const String &p_why) {
	failure = p_why;
	status = STATUS_ERROR;
	if (request_type == REQUEST_ACCOUNT) {
		account_call = _ended_account_call(request_client, account_sent_at);
	}
	request_client.close();
	// Let go of the blocks rather than resize them: a resize would first
	// copy a block still shared with an earlier reply's holder.
	response_data = DVector<Uint8>();
	outgrown = DVector<Uint8>();
	received = 0;
	body_size = -1;
	outgrown_copied = 0;
	body_ended = false;
	return FAILED;
}

String MapServer::_unreachable_text() const {
	return "cannot reach the level server at " + host + ":" + String::num(port);
}

String MapServer::_no_answer_text() const {
	return "no answer from the level server at " + host + ":" + String::num(port);
}

String MapServer::_ended_text(const HTTPClient &p_client, int p_type, const String &p_why) const {
	const bool sent = p_client.has_sent();
	const bool reached = reached_server(p_client);
	if (p_client.get_failure() == HTTPClient::FAILURE_SEND_ENDED && (sent || !p_client.has_received())) {
		// No whole answer came before the end (one that came ends the
		// request with its status): the request did not go out whole. (A
		// connection that brought part of an answer before a byte of the
		// request went out ended before a reply header: said below.)
		return String("the connection ended") +
				(p_type == REQUEST_UPLOAD_MAP ? " while the upload was being sent" : " while the request was being sent");
	}
	const String refused = _refused_text(p_client, p_type);
	if (refused.length() > 0) {
		return refused;
	}
	if (p_why.length() > 0) {
		return p_why;
	}
	const int code = p_client.get_http_status();
	if (code != 0 && code != 200 && code != 206) {
		return "the server answered status " + String::num(code);
	}
	if (!reached) {
		return _unreachable_text();
	}
	return "the connection ended before a reply header the client can read";
}

Error MapServer::_fail_reading(const String &p_why) {
	// What the client shows of the failure goes with its connection.
	const bool idle = request_client.has_timed_out();
	// A server took the connection, whether or not a byte then moved.
	const bool reached = reached_server(request_client);
	String why;
	if (idle) {
		why = reached ? String("the level server stopped answering or was too slow") : _no_answer_text();
	} else {
		why = _ended_text(request_client, request_type, p_why);
	}
	_fail(why);
	return idle ? ERR_TIMEOUT : FAILED;
}

Error MapServer::_copy_outgrown() {
	int left = outgrown.size() - outgrown_copied;
	if (left <= 0) {
		return OK;
	}
	int step = left < POLL_READ_BYTES ? left : POLL_READ_BYTES;
	{
		DVectorRead<Uint8> from(outgrown);
		DVectorWrite<Uint8> to(response_data);
		if (!from.ptr() || !to.ptr() || to.size() < from.size()) {
			return FAILED;
		}
		memcpy(to.ptr() + outgrown_copied, from.ptr() + outgrown_copied, (size_t)step);
	}
	outgrown_copied += step;
	if (outgrown_copied == outgrown.size()) {
		outgrown = DVector<Uint8>();
		outgrown_copied = 0;
	}
	return OK;
}

Error MapServer::_poll_to_close() {
	// The body runs to the close. It is read into a block that doubles when
	// full, up to the reply's bound: the new block takes the new bytes at
	// once, and the bytes of the block it outgrew are copied into it a share
	// per poll, so that no poll copies the whole body. At the close the
	// block is trimmed to the body.
	if (_copy_outgrown() != OK) {
		return _fail(NO_MEMORY_TEXT);
	}
	const int limit = _reply_limit();
	int budget = POLL_READ_BYTES;
	while (!body_ended && budget > 0) {
		int capacity = response_data.size();
		if (received == capacity) {
			if (received >= limit) {
				// Full to the bound: the close makes the body whole, one more
				// byte refuses it.
				Uint8 extra = 0;
				int got = request_client.get_data(&extra, 1);
				if (got == 0) {
					return OK;
				}
				if (got > 0) {
					ERR_PRINT("Reply body over the size limit");
					return _fail("the reply is more than " + String::num(limit) + " bytes, past " + _bound_text(request_type));
				}
				if (request_client.get_status() == HTTPClient::STATUS_ERROR) {
					// Not the close: the server stopped sending.
					return _fail_reading(_lost_text());
				}
				body_ended = true;
				break;
			}
			if (outgrown.size() > 0) {
				// The last block's bytes are still on their way into this
				// one: the next poll reads on.
				return OK;
			}
			int64_t size = capacity < FIRST_BODY_BLOCK ? (int64_t)FIRST_BODY_BLOCK : (int64_t)capacity * 2;
			if (size > limit) {
				size = limit;
			}
			{
				DVector<Uint8> grown;
				if (grown.resize((int)size) != OK) {
					return _fail("memory ran out for " + String::num((int)size) + " bytes of the reply");
				}
				outgrown = response_data;
				response_data = grown;
			}
			outgrown_copied = 0;
			capacity = (int)size;
		}
		int want = capacity - received < budget ? capacity - received : budget;
		int got = _read_body(want);
		if (got == -2) {
			return _fail(NO_MEMORY_TEXT);
		}
		if (got == 0) {
			return OK;
		}
		if (got < 0) {
			if (request_client.get_status() == HTTPClient::STATUS_ERROR) {
				// Not the close: the server stopped sending.
				return _fail_reading(_lost_text());
			}
			body_ended = true;
			break;
		}
		received += got;
		budget -= got;
	}
	if (!body_ended || outgrown.size() > 0) {
		// The rest of the body, or of the copy, comes with the next polls.
		return OK;
	}
	if (response_data.resize(received) != OK) {
		return _fail("memory ran out for " + String::num(received) + " bytes of the reply");
	}
	request_client.close();
	return _body_whole();
}

Error MapServer::poll() {
	if (status != STATUS_IN_PROGRESS) {
		return OK;
	}
	if (read_to_close) {
		return _poll_to_close();
	}
	const bool header_was_in = request_client.get_status() == HTTPClient::STATUS_DATA_READY;
	const Uint64 before_poll = request_type == REQUEST_ACCOUNT && !account_sent_at ? HTTPClient::clock_usec() : 0;
	request_client.poll();
	if (before_poll && request_client.has_sent()) {
		account_sent_at = before_poll;
	}
	if (request_client.get_status() == HTTPClient::STATUS_ERROR) {
		if (request_client.get_http_status() == 401) {
			if (request_type == REQUEST_ACCOUNT) {
				account_call = ACCOUNT_CALL_ANSWERED;
			}
			return ERR_UNAUTHORIZED;
		}
		// The connection goes too: a server that was given up on is not
		// left an open line.
		return _fail_reading();
	}
	if (request_client.get_status() != HTTPClient::STATUS_DATA_READY || request_type == REQUEST_NONE) {
		return OK;
	}
	if (!header_was_in) {
		// The header came in this poll: reading and parsing it (up to its
		// size limit) and taking its framing is this poll's share, and the
		// body's block and bytes start with the next, so that no poll pays
		// for both.
		return _frame_body();
	}
	if (response_data.size() == 0 && response_data.resize(body_size) != OK) {
		return _fail("memory ran out for the reply of " + String::num(body_size) + " bytes");
	}
	int got = 0;
	{
		DVectorWrite<Uint8> block(response_data);
		if (!block.ptr() || block.size() != body_size) {
			return _fail(NO_MEMORY_TEXT);
		}
		got = read_body_share(request_client, block.ptr(), body_size, received, POLL_READ_BYTES, []() { return false; });
	}
	if (got < 0) {
		// Cut short before its length, stopped, or too slow.
		return _fail_reading(cut_short_text(received, body_size));
	}
	if (received == body_size) {
		return _body_whole();
	}
	return OK;
}

Error MapServer::_frame_body() {
	// Bodies this client cannot frame are refused before anything is
	// allocated for them.
	if (request_client.get_transfer_encoding().length() > 0) {
		ERR_PRINT("Reply with a transfer encoding");
		return _fail("the reply comes in a transfer encoding, which the client does not read");
	}
	if (!request_client.has_content_length()) {
		read_to_close = true;
		return OK;
	}
	const int size = request_client.data_left();
	if (size < 0 || size > _reply_limit()) {
		ERR_PRINT("Reply body over the size limit");
		return _fail(past_bound_text(size, _bound_text(request_type)));
	}
	body_size = size;
	if (size == 0) {
		return _body_whole();
	}
	return OK;
}

float MapServer::get_progress() const {
	if (status == STATUS_NONE) {
		return 0.0f;
	}
	return request_client.get_progress(0.5f, 0.5f);
}

int MapServer::get_request_size() const {
	if (status == STATUS_ERROR) {
		return -1;
	}
	if (status == STATUS_READY) {
		// Whole, also a body that ran to the close (its connection is gone).
		return response_data.size();
	}
	if (request_client.get_status() != HTTPClient::STATUS_DATA_READY) {
		return -1;
	}
	return read_to_close ? received : body_size;
}

bool MapServer::_reply_is_text() const {
	DVectorRead<Uint8> guard(response_data);
	return guard.size() == 0 || memchr(guard.ptr(), 0, (size_t)guard.size()) == nullptr;
}

Error MapServer::_body_whole() {
	// Looked at once, when the body is whole: a text reply is at most
	// MAX_REPLY_SIZE bytes.
	if (text_reply && !_reply_is_text()) {
		ERR_PRINT("Reply that must be text holds a 0 byte");
		return _fail(NOT_TEXT);
	}
	status = STATUS_READY;
	if (request_type == REQUEST_ACCOUNT) {
		account_call = ACCOUNT_CALL_ANSWERED;
	}
	return OK;
}

int MapServer::get_status() const {
	return status;
}

String MapServer::get_request_response() {
	// A reply that must be text and holds a 0 byte never gets ready: its
	// text would lose the 0 bytes and say something else than the server
	// sent.
	ERR_FAIL_COND_V(status != STATUS_READY, String(), "status != STATUS_READY", "String()");
	if (response_text.length() == 0) {
		// Made whole in one allocation: appending a character at a time
		// costs a call into the pool for every byte.
		DVectorRead<Uint8> bytes(response_data);
		response_text = String::from_bytes(bytes.ptr(), bytes.size());
	}
	return response_text;
}

DVector<Uint8> MapServer::get_request_response_vector() const {
	ERR_FAIL_COND_V(status != STATUS_READY, DVector<Uint8>(), "status != STATUS_READY", "DVector<Uint8>()");
	return response_data;
}

int MapServer::get_last_upload_id() {
	ERR_FAIL_COND_V(status != STATUS_READY, -1, "status != STATUS_READY", "-1");
	String text = get_request_response();
	if (text.find("OK") != 0) {
		return -1;
	}
	int end = text.find("\r");
	if (end < 0) {
		end = text.find("\n");
	}
	if (end < 0) {
		end = text.length();
	}
	if (end <= 3) {
		return 0;
	}
	return text.substr(3, end - 3).to_int();
}

Error MapServer::load_map_response(IRef<Map> p_map) {
	ERR_FAIL_COND_V(status != STATUS_READY, FAILED, "status != STATUS_READY", "FAILED");
	ERR_FAIL_COND_V(p_map.is_null(), FAILED, "p_map.is_null()", "FAILED");
	DVectorRead<Uint8> guard(response_data);
	Error err;
	{
		DeserializerBuffer in(guard.ptr(), guard.size());
		err = p_map->load_stream(&in, true);
	}
	return err;
}

void MapServer::clear() {
	request_client.close();
	request_type = REQUEST_NONE;
	status = STATUS_NONE;
	failure = String();
}

int MapServer::_ended_account_call(const HTTPClient &p_client, Uint64 p_sent_at) {
	if (p_client.has_timed_out()) {
		return ACCOUNT_CALL_NO_ANSWER;
	}
	const int code = p_client.get_http_status();
	if (code >= 500 && code <= 599) {
		return ACCOUNT_CALL_SERVER_ERROR;
	}
	if (code != 0) {
		return ACCOUNT_CALL_ANSWERED;
	}
	if (!p_client.has_sent()) {
		// No byte of the request went out, yet a server took the connection
		// (its connect completed, or a byte of an answer came): it ended it
		// at once, as the connect completed or at the first send, which is
		// no wait of its making and no sign of the account. The same
		// whenever the reset lands, before or after the client's first look
		// at its connect. Only a connect that failed reached no server.
		return reached_server(p_client) ? ACCOUNT_CALL_ENDED : ACCOUNT_CALL_UNREACHED;
	}
	// Counted from the request going out, not from the call's start: the
	// first name lookup of a run may take a while, and a connection the
	// server ended at once is no wait of the server's making.
	const Uint64 now = HTTPClient::clock_usec();
	return now > p_sent_at && now - p_sent_at > ACCOUNT_CALL_QUICK_USEC ? ACCOUNT_CALL_NO_ANSWER : ACCOUNT_CALL_ENDED;
}

MapServer::AccountOutcome MapServer::_exchange_account(const String &p_path) const {
	HTTPClient client;
	// Without a byte for the whole wait the request ends, also where no
	// clock service is there to end the wait below.
	client.set_idle_timeout_usec(create_user_timeout_usec);
	// The bound is held on the clock of the client's own bounds, and looked
	// at between every two steps of the call (a poll, a read of the body):
	// whatever the server sends, the call ends at most one step past it.
	const Uint64 start = HTTPClient::clock_usec();
	auto out_of_time = [&]() {
		const Uint64 now = HTTPClient::clock_usec();
		return now > start && now - start > create_user_timeout_usec;
	};
	// The clock as it read before the poll that sent the request's first
	// bytes, so that nothing the server did after them is counted before.
	Uint64 sent_at = 0;
	// A step that found nothing to do rests before the next.
	const Time *time = Time::get_singleton();
	auto rest = [time]() {
		if (time) {
			time->delay_usec(1000);
		} else {
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	};
	// The condition each failure is reported with is the step's that
	// failed: the connect, the request's answer, the body's size, a read.
	auto failed = [](int p_call, const char *p_condition, const String &p_why) {
		return AccountOutcome{ p_call, String(), p_why, p_condition };
	};
	const char *const NOT_ANSWERED = "client.get_http_status() != 401";
	// Out of time: a server that took the connection did not answer (in
	// time); one whose connect was never answered gave no answer either,
	// in the polled request's words for it. Either way the call held the
	// caller for its bound.
	auto no_answer = [&]() {
		return reached_server(client) ? AccountOutcome{ ACCOUNT_CALL_NO_ANSWER, "ERR_TIMEOUT", String(), nullptr }
									  : failed(ACCOUNT_CALL_NO_ANSWER, NOT_ANSWERED, _no_answer_text());
	};
	if (client.connect(host, port) != 0) {
		return failed(ACCOUNT_CALL_UNREACHED, "client.connect(host, port) != 0", _unreachable_text());
	}
	// Not blocking, get only makes the request: a refusal is the client's
	// own, and no server has seen it.
	if (client.get(setting_text("http_base_path") + p_path, -1, -1, false) != OK) {
		return failed(ACCOUNT_CALL_NONE, "client.get(url, -1, -1, false) != OK", UNSENT_TEXT);
	}
	while (client.get_status() != HTTPClient::STATUS_DATA_READY && client.get_status() != HTTPClient::STATUS_ERROR) {
		const Uint64 before_poll = HTTPClient::clock_usec();
		client.poll();
		if (!sent_at && client.has_sent()) {
			sent_at = before_poll;
		}
		if (client.get_status() != HTTPClient::STATUS_DATA_READY && client.get_status() != HTTPClient::STATUS_ERROR) {
			if (out_of_time()) {
				return no_answer();
			}
			rest();
		}
	}
	if (client.get_status() == HTTPClient::STATUS_ERROR) {
		if (client.has_timed_out()) {
			return no_answer();
		}
		const int call = _ended_account_call(client, sent_at);
		if (client.get_http_status() == 401) {
			return AccountOutcome{ call, "ERR_UNAUTHORIZED", String(), nullptr };
		}
		return failed(call, NOT_ANSWERED, _ended_text(client, REQUEST_ACCOUNT));
	}
	// From here on the server's answer has come, whatever it holds.
	const int size = client.data_left();
	if (size <= 0) {
		return failed(ACCOUNT_CALL_ANSWERED, "size <= 0", "the account reply is empty");
	}
	if (size > MAX_REPLY_SIZE) {
		return failed(ACCOUNT_CALL_ANSWERED, "size > MAX_REPLY_SIZE", past_bound_text(size, _bound_text(REQUEST_ACCOUNT)));
	}
	// The body is read in shares of at most READ_BLOCK, the bound looked at
	// before every read, and made text once.
	const int READ_BLOCK = 64 * 1024;
	std::vector<Uint8> body((size_t)size);
	int read = 0;
	while (read < size) {
		const int before = read;
		const int got = read_body_share(client, body.data(), size, read, READ_BLOCK, out_of_time);
		if (got < 0) {
			if (client.has_timed_out()) {
				return no_answer();
			}
			return failed(ACCOUNT_CALL_ANSWERED, "client.get_data(chr, 1) == -1", cut_short_text(read, size));
		}
		if (memchr(body.data() + before, 0, (size_t)got) != nullptr) {
			return failed(ACCOUNT_CALL_ANSWERED, "memchr(body, 0, size) != nullptr", NOT_TEXT);
		}
		if (read < size) {
			if (out_of_time()) {
				return no_answer();
			}
			if (got == 0) {
				rest();
			}
		}
	}
	const String text = String::from_bytes(body.data(), size);
	// A text cut short (memory ran out) would say something else.
	if (text.length() != size) {
		return failed(ACCOUNT_CALL_ANSWERED, "text.length() != size", NO_MEMORY_TEXT);
	}
	return AccountOutcome{ ACCOUNT_CALL_ANSWERED, text, String(), nullptr };
}

String MapServer::create_user(String p_user, String p_password, String p_email, int p_avatar) {
	account_call = ACCOUNT_CALL_NONE;
	String path;
	if (!account_path(p_user, p_password, p_email, p_avatar, path)) {
		return "ERROR";
	}
	const AccountOutcome outcome = _exchange_account(path);
	account_call = outcome.call;
	if (outcome.why.length() > 0) {
		// The one way the call fails: "" with why, as a failed request keeps
		// it. The report names the step's condition that failed, as every
		// failed condition is reported, and then why in words.
		failure = outcome.why;
		const String report = String("Condition ' ") + (outcome.condition ? outcome.condition : "") +
				" ' failed. returned: String(). Account call failed: " + outcome.why;
		ERR_PRINT(report.ascii().get_data());
		return String();
	}
	return outcome.text;
}

Error MapServer::store_local_map(Table<String, Variant> p_table, String p_path) {
	ERR_FAIL_COND_V(!p_table.has("map"), ERR_INVALID_DATA, "!p_table.has(\"map\")", "ERR_INVALID_DATA");
	ERR_FAIL_COND_V(!p_table.has("id"), ERR_INVALID_DATA, "!p_table.has(\"id\")", "ERR_INVALID_DATA");
	// Every read of the cache refuses a file naming more.
	ERR_FAIL_COND_V(p_table.size() > MAX_CACHE_NAMES, ERR_INVALID_DATA, "p_table.size() > MAX_CACHE_NAMES", "ERR_INVALID_DATA");
	int id = p_table.get("id").get_int();
	Variant map_value = p_table.get("map");
	if (map_value.get_type() == Variant::IOBJ) {
		IRef<Map> map_iobj = IRef<Map>(map_value.get_IOBJ());
		ERR_FAIL_COND_V(map_iobj.is_null(), ERR_INVALID_DATA, "map_iobj.is_null()", "ERR_INVALID_DATA");
		ERR_FAIL_COND_V(map_iobj->get_id() == -1, ERR_INVALID_DATA, "map_iobj->get_id() == -1", "ERR_INVALID_DATA");
		SerializerArray out;
		// A level that is not written leaves the cache as it was.
		Error written = map_iobj->serialize(&out, Map::FILE_USAGE_FLAGS);
		ERR_FAIL_COND_V(written != OK, written, "written != OK", "written");
		Variant bytes;
		bytes.set_byte_array(out.get_array());
		// The stored number and the default file both follow the level.
		id = map_iobj->get_id();
		p_table.set("id", Variant(id));
		p_table.set("map", bytes);
	} else {
		ERR_FAIL_COND_V(id == -1, ERR_INVALID_DATA, "p_table[\"id\"] == -1", "ERR_INVALID_DATA");
	}
	// The cache holds data only and is read as such: a value holding an
	// object would make a file that every read refuses.
	const String *key = nullptr;
	while ((key = p_table.next(key))) {
		ERR_FAIL_COND_V(holds_object(p_table.get(*key)), ERR_INVALID_DATA, "holds_object(p_table[key])", "ERR_INVALID_DATA");
	}
	VariantFile vf;
	key = nullptr;
	while ((key = p_table.next(key))) {
		vf.set(*key, p_table.get(*key));
	}
	return vf.save(p_path.length() ? p_path : default_path(id));
}

Error MapServer::store_local_map_response(Table<String, Variant> p_table) {
	ERR_FAIL_COND_V(status != STATUS_READY, FAILED, "status != STATUS_READY", "FAILED");
	Variant bytes;
	DVector<Uint8> copy;
	// A copy that cannot be had (reported) stores nothing: the cache must
	// not hold an empty level in place of the one downloaded.
	ERR_FAIL_COND_V(copy.resize(response_data.size()) != OK, ERR_OUT_OF_MEMORY, "copy.resize(response_data.size()) != OK", "ERR_OUT_OF_MEMORY");
	if (response_data.size() > 0) {
		DVectorWrite<Uint8> out(copy);
		DVectorRead<Uint8> in(response_data);
		memcpy(out.ptr(), in.ptr(), (size_t)in.size());
	}
	bytes.set_byte_array(copy);
	p_table.set("map", bytes);
	return store_local_map(p_table, String());
}

Error MapServer::load_local_map(int p_id, IRef<Map> p_map, String p_path) {
	ERR_FAIL_COND_V(p_map.is_null(), ERR_INVALID_PARAMETER, "p_map.is_null()", "ERR_INVALID_PARAMETER");
	VariantFile vf;
	Error err = open_cache_file(vf, p_path.length() ? p_path : default_path(p_id));
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	ERR_FAIL_COND_V(!vf.has_var("map"), FAILED, "!vf.has_var(\"map\")", "FAILED");
	// Only bytes are read: any other value is refused unread.
	ERR_FAIL_COND_V(vf.get_type_code("map") != Variant::BYTE_ARRAY, ERR_FILE_CORRUPT, "vf.get_type_code(\"map\") != Variant::BYTE_ARRAY",
			"ERR_FILE_CORRUPT");
	Variant map_value = vf.get("map");
	ERR_FAIL_COND_V(map_value.get_type() != Variant::BYTE_ARRAY, ERR_FILE_CORRUPT, "map_value.get_type() != Variant::BYTE_ARRAY",
			"ERR_FILE_CORRUPT");
	DVector<Uint8> bytes = map_value.get_byte_array();
	DVectorRead<Uint8> guard(bytes);
	{
		// The stream is checked whole before the level is cleared: a corrupt
		// entry leaves the level as it was.
		DeserializerBuffer in(guard.ptr(), guard.size());
		err = p_map->load_stream(&in, true, true);
	}
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	return err;
}

Image MapServer::get_local_screenshot(int p_id) {
	VariantFile vf;
	Error err = open_cache_file(vf, default_path(p_id));
	ERR_FAIL_COND_V(err != OK, Image(), "err != OK", "Image()");
	ERR_FAIL_COND_V(!vf.has_var("image"), Image(), "!vf.has_var(\"image\")", "Image()");
	// Only bytes are read: any other value is refused unread.
	ERR_FAIL_COND_V(vf.get_type_code("image") != Variant::BYTE_ARRAY, Image(), "vf.get_type_code(\"image\") != Variant::BYTE_ARRAY", "Image()");
	Variant image = vf.get("image");
	ERR_FAIL_COND_V(image.get_type() != Variant::BYTE_ARRAY, Image(), "image.get_type() != Variant::BYTE_ARRAY", "Image()");
	DVector<Uint8> png = image.get_byte_array();
	// The decoded pixels come out of the same budget, before they are made.
	int64_t pixels = png_pixel_bytes(png);
	ERR_FAIL_COND_V(pixels < 0, Image(), "pixels < 0", "Image()");
	ERR_FAIL_COND_V(!vf.reserve_memory(pixels), Image(), "!vf.reserve_memory(pixels)", "Image()");
	return PNG_MemCompress::uncompress(png);
}

String MapServer::get_local_listing(Column, Column, String, bool) {
	DirAccess *da = DirAccess::create();
	ERR_FAIL_COND_V(!da, String(), "!da", "String()");
	// Every literal is ASCII, so the listing is built as bytes in one
	// growing buffer and made a String in one allocation at the end.
	std::string out = "return {\n";
	GlobalVars *settings = GlobalVars::get_singleton();
	String dir = (settings ? settings->get("path/resources").get_string() : String(".")) + "/local/";
	if (da->change_dir(dir)) {
		memdelete(da);
		ERR_PRINT("Condition ' da->change_dir(dir) ' failed.");
		return String(L"return {\n}");
	}
	String current = da->get_current_dir();
	if (da->list_dir_begin()) {
		memdelete(da);
		ERR_PRINT("Condition ' da->list_dir_begin() ' failed.");
		return String(L"return {\n}");
	}
	// The keys as strings once, not once per file.
	String keys[LISTING_KEY_COUNT];
	for (int i = 0; i < LISTING_KEY_COUNT; i++) {
		keys[i] = LISTING_KEYS[i];
	}
	// The closing "}" has its room kept from the start.
	const size_t budget = (size_t)LISTING_MAX_CHARACTERS - 1;
	int left_out = 0;
	bool is_dir = false;
	for (String entry = da->get_next(&is_dir); entry.length() > 0; entry = da->get_next(&is_dir)) {
		if (is_dir) {
			continue;
		}
		if (left_out > 0) {
			// The listing is full: the rest is counted, not read.
			left_out++;
			continue;
		}
		// A file holding anything but data is left out.
		VariantFile vf;
		ERR_CONTINUE(open_cache_file(vf, current + "/" + entry) != OK, "vf.load_data_only(file) != OK");
		// The short values lie between the large ones (level, picture):
		// read in file order, each block of the file is read once. Of a
		// long text, no more is read than the cut keeps (and the byte after
		// it, which tells where a character starts).
		std::string texts[LISTING_KEY_COUNT];
		bool held[LISTING_KEY_COUNT];
		ERR_CONTINUE(!vf.get_texts(keys, LISTING_KEY_COUNT, texts, held, (int64_t)LISTING_TEXT_BYTES + 1),
				"!vf.get_texts(keys, LISTING_KEY_COUNT, texts, held)");
		// The record's length before it is made: escaped, a byte may take
		// four characters.
		size_t length = 6;
		for (int i = 0; i < LISTING_KEY_COUNT; i++) {
			if (held[i]) {
				cut_listed_text(texts[i]);
				length += (size_t)keys[i].length() + 5 + (size_t)lua_literal_length(texts[i]);
			}
		}
		if (out.size() + length > budget) {
			left_out = 1;
			continue;
		}
		out += "\t{ ";
		for (int i = 0; i < LISTING_KEY_COUNT; i++) {
			if (!held[i]) {
				continue;
			}
			out += LISTING_KEYS[i];
			out += " = ";
			append_lua_literal(out, texts[i]);
			out += ", ";
		}
		out += "},\n";
	}
	da->list_dir_end();
	memdelete(da);
	if (left_out > 0) {
		ERR_PRINT(("Cache listing over its budget: " + std::to_string(left_out) + " files left out.").c_str());
	}
	out += "}";
	return String::from_bytes((const uint8_t *)out.data(), (int64_t)out.size());
}

} // namespace Quillmere
