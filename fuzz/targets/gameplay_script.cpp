// The text of a level's "gameplay_script" as the gameplay-script resolver
// takes it: once with each byte as one character (so that NUL, control
// codes and characters past ASCII reach it), once decoded as UTF-8 up to
// the first NUL, as the level readers give it. Whatever path the resolver
// gives must lie directly inside the gameplay folder; anything else stops
// the run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game3/map.h"

namespace {

void fail(const char *p_why, const std::string &p_path) {
	fprintf(stderr, "gameplay_script: %s: '%s'\n", p_why, p_path.c_str());
	abort();
}

// Checks the resolver's answer for p_name; true when it named a script.
bool check(const String &p_name) {
	String path = "unchanged";
	bool ok = Quillmere::resolve_gameplay_script(p_name, path);
	std::string given;
	for (int i = 0; i < path.length(); i++) {
		String::CharType c = path[i];
		given.push_back(c > 0 && c < 128 ? (char)c : '?');
	}
	if (!ok || p_name.length() == 0) {
		if (path.length() != 0) {
			fail("a path without a script", given);
		}
		return false;
	}
	const std::string folder = "res://gameplay/";
	if (given.compare(0, folder.size(), folder) != 0) {
		fail("outside the folder", given);
	}
	std::string rest = given.substr(folder.size());
	if (rest.empty() || rest == "." || rest == "..") {
		fail("no file name", given);
	}
	for (char c : rest) {
		if (c == '/' || c == '\\' || c == ':' || c == '?' || (unsigned char)c < 32 || c == 127) {
			fail("a separator, drive, control code or foreign character", given);
		}
	}
	if (rest.size() < 5 || rest.compare(rest.size() - 4, 4, ".lua") != 0 || rest[0] == '.') {
		fail("not a script name", given);
	}
	if (path != String(folder.c_str()) + p_name) {
		fail("not the name asked for", given);
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	// Names are short: a longer input only repeats the same checks.
	if (p_size > 4096) {
		return 0;
	}
	String bytes;
	for (size_t i = 0; i < p_size; i++) {
		bytes += (String::CharType)p_data[i];
	}
	bool named = check(bytes);
	std::vector<char> text(p_data, p_data + p_size);
	text.push_back(0);
	String decoded;
	decoded.parse_utf8(text.data());
	check(decoded);
	fuzz_verdict(named);
	return 0;
}
