#include "fileio/config_file.h"

#include <vector>

#include "os/override_watch.h"
#include "types/error_macros.h"

namespace {
bool is_blank(String::CharType p_c) {
	return p_c >= 0 && p_c <= 32;
}

String strip_end(const String &p_text) {
	int end = p_text.length();
	while (end > 0 && is_blank(p_text[end - 1])) {
		end--;
	}
	return p_text.left(end);
}

// The text of a line, one character per byte, made in one piece: a text
// grown by one character at a time may be copied at every step, which
// makes a long line cost the square of its length. Zero bytes stay
// characters of the text.
String line_text(const std::vector<Uint8> &p_bytes) {
	int len = (int)p_bytes.size();
	std::vector<String::CharType> chars(len + 1, 0);
	for (int i = 0; i < len; i++) {
		chars[i] = p_bytes[i] ? (String::CharType)p_bytes[i] : (String::CharType)1;
	}
	String text(chars.data(), len);
	for (int i = 0; i < len && i < text.length(); i++) {
		if (!p_bytes[i]) {
			text[i] = 0;
		}
	}
	return text;
}

String strip_begin(const String &p_text) {
	int begin = 0;
	int len = p_text.length();
	while (begin < len && is_blank(p_text[begin])) {
		begin++;
	}
	return begin == 0 ? p_text : p_text.substr(begin, len - begin);
}
} // namespace

ConfigFile::ConfigFile(FileAccess *p_file) :
		file(p_file) {
}

ConfigFile::~ConfigFile() {
}

void ConfigFile::set_path(String p_path) {
	path = p_path;
}

void ConfigFile::write_text(const String &p_text) {
	int len = p_text.length();
	if (len == 0) {
		return;
	}
	// One byte per character, "?" above 127.
	CharString bytes = p_text.ascii();
	file->store_buffer((const Uint8 *)bytes.get_data(), len);
}

void ConfigFile::set_section(String p_name) {
	ERR_FAIL_COND(!file->is_open(), "!file->is_open()");
	write_text("\n[" + p_name + "]\n\n");
}

void ConfigFile::add_entry(String p_key, String p_value, String p_comment) {
	ERR_FAIL_COND(!file->is_open(), "!file->is_open()");
	String line = p_key + "=" + p_value + " ";
	if (!p_comment.empty()) {
		line += "; ";
		line += p_comment;
	}
	line += "\n";
	write_text(line);
}

Error ConfigFile::save() {
	ERR_FAIL_COND_V(path == "", ERR_INVALID_PARAMETER, "path==\"\"", "ERR_INVALID_PARAMETER");
	Error err = file->open(path, FileAccess::WRITE);
	ERR_FAIL_COND_V(err, err, "err", "err");
	write_entry_signal.call();
	file->close();
	return OK;
}

Error ConfigFile::load() {
	ERR_FAIL_COND_V(path == "", ERR_INVALID_PARAMETER, "path==\"\"", "ERR_INVALID_PARAMETER");
	Error err = file->open(path, FileAccess::READ);
	ERR_FAIL_COND_V(err, err, "err", "err");

	// A file a script implements answers each call: reading stops at the
	// length it claims even when its end flag never comes, and a call of it
	// that fails ends the load, failed (the script's call raises the error).
	OverrideWatch watch;
	const uint64_t length = file->get_len();
	uint64_t read = 0;
	String section;
	bool at_end = false;
	while (!at_end) {
		// One line: up to and including its line feed, or to the end of the
		// file for a last line that has none. Carriage returns go wherever
		// they are.
		std::vector<Uint8> bytes;
		while (true) {
			if (read >= length || watch.failed()) {
				at_end = true;
				break;
			}
			Uint8 c = file->get_8();
			read++;
			if (file->eof_reached() || watch.failed()) {
				at_end = true;
				break;
			}
			if (c == '\r') {
				continue;
			}
			bytes.push_back(c);
			if (c == '\n') {
				break;
			}
		}
		String line = line_text(bytes);

		int comment = line.find(";");
		if (comment != -1) {
			line = line.left(comment);
		}
		line = strip_end(strip_begin(line));
		if (watch.failed()) {
			break;
		}
		if (line.empty()) {
			continue;
		}

		if (line[0] == '[') {
			if (!section.empty()) {
				read_section_end_signal.call(section);
			}
			// Whatever the last character is, it goes: "[abc" opens "ab".
			int name_len = line.length() - 2;
			section = name_len > 0 ? line.substr(1, name_len) : String();
			read_section_begin_signal.call(section);
			continue;
		}

		int eq = line.find("=");
		if (eq <= 0) {
			continue;
		}
		String key = strip_end(line.left(eq));
		String value = strip_begin(line.substr(eq + 1, line.length() - eq - 1));
		read_entry_signal.call(section, key, value);
	}

	if (watch.failed()) {
		file->close();
		return ERR_FILE_CANT_READ;
	}
	read_finished_signal.call();
	file->close();
	return OK;
}
