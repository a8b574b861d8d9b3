// The sample game's reader of the level server's listing: the Lua function
// parse_listing of data/scripts/net.lua, run in a Lua state of its own on
// the input as the reply text. It must answer a list of levels or nil and a
// reason; a Lua error (the game would stop) ends the run, and so does a list
// that breaks the reader's own promises (an id that is not a whole number
// of at most 9 digits, a field over its length, more lines than allowed).
//
// The Lua library is not instrumented, so the fuzzer cannot see into the
// reader: in the fuzz build a generator of its own writes listings line by
// line (tab-separated columns, long fields, CR, NUL and other control bytes,
// missing or extra columns, many lines, oversized replies), and the target
// tells the outcomes apart, each a branch of its own, so that new kinds of
// listing count as new coverage.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

const size_t MAX_FIELD = 64;
const size_t MAX_LINES = 200;
const size_t MAX_BYTES = 65536;

// One distinct function per outcome: calls of different functions stay
// separate branches whatever the optimiser merges, so each outcome is an
// edge of its own for the fuzzer.
volatile int last_outcome;

template <int N>
__attribute__((noinline)) void outcome() {
	last_outcome = N;
}

void fail(const char *p_why) {
	fprintf(stderr, "game_listing: %s\n", p_why);
	abort();
}

// Tells the refusals apart (each its own branch).
void classify_refusal(const std::string &p_reason) {
	if (p_reason == "no reply") {
		fail("a text refused as no reply");
	} else if (p_reason == "listing too large") {
		outcome<20>();
	} else if (p_reason == "listing is not text") {
		outcome<21>();
	} else if (p_reason == "malformed listing line") {
		outcome<22>();
	} else if (p_reason == "listing too long") {
		outcome<23>();
	} else if (p_reason.empty()) {
		fail("a refusal with an empty reason");
	}
}

// Checks one level, and tells the kinds of field apart.
void check_level(const FuzzListedLevel &p_level) {
	if (p_level.id < 0 || p_level.id > 999999999.0 || p_level.id != (double)(long long)p_level.id) {
		fail("an id that is not a whole number of at most 9 digits");
	}
	if (p_level.id == 0) {
		outcome<1>();
	}
	for (const std::string *field : { &p_level.name, &p_level.designer }) {
		if (field->size() > MAX_FIELD) {
			fail("a field longer than its bound");
		}
		if (field->empty()) {
			continue;
		} else if (field->size() == MAX_FIELD) {
			outcome<2>(); // cut, or exactly at the bound
		}
		bool high = false, tab = false;
		for (char c : *field) {
			unsigned char u = (unsigned char)c;
			if (c == '\t' || c == '\n') {
				tab = true;
			} else if (u < 32 && c != '\r') {
				fail("a control byte in a listed field");
			} else if (u >= 128) {
				high = true;
			}
		}
		if (tab) {
			fail("a column separator inside a field");
		}
		if (field->find('\r') != std::string::npos) {
			outcome<24>();
		}
		if (high) {
			outcome<3>();
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	std::vector<FuzzListedLevel> levels;
	std::string reason;
	bool listed = fuzz_parse_listing((const char *)p_data, p_size, levels, reason);
	if (listed) {
		if (p_size > MAX_BYTES) {
			fail("an oversized reply listed");
		}
		if (levels.size() > MAX_LINES) {
			fail("more levels than allowed");
		}
		if (levels.empty()) {
			outcome<4>();
		} else if (levels.size() == 1) {
			outcome<5>();
		} else if (levels.size() < 10) {
			outcome<6>();
		} else if (levels.size() < MAX_LINES) {
			outcome<7>();
		} else {
			outcome<8>(); // exactly at the bound
		}
		for (const FuzzListedLevel &level : levels) {
			check_level(level);
		}
	} else {
		classify_refusal(reason);
	}
	fuzz_verdict(listed);
	return 0;
}

#ifdef FUZZ_WITH_LIBFUZZER

extern "C" size_t LLVMFuzzerMutate(uint8_t *p_data, size_t p_size, size_t p_max_size);

namespace {

typedef std::minstd_rand Rng;

size_t pick(Rng &r_rng, size_t p_count) {
	return p_count ? (size_t)(r_rng() % p_count) : 0;
}

// A field (alphabet 3 is the NUL byte): empty, short, at or around the bound, or long, of plain,
// high, control or pattern bytes.
std::string field(Rng &r_rng) {
	static const size_t lengths[] = { 0, 1, 5, 63, 64, 65, 200, 5000 };
	static const char *const alphabets[] = { "abcdefghij", "\t", "\r", "", "\x01\x1f\x7f", "\xc3\xa9\xff\x80",
		"%[]().*+-?^$", "\"'\\]]==[[" };
	size_t length = lengths[pick(r_rng, sizeof(lengths) / sizeof(lengths[0]))];
	std::string out;
	int kinds = 1 + (int)pick(r_rng, 3);
	std::vector<std::string> chosen;
	for (int k = 0; k < kinds; k++) {
		size_t a = pick(r_rng, sizeof(alphabets) / sizeof(alphabets[0]));
		chosen.push_back(a == 3 ? std::string("\0", 1) : std::string(alphabets[a]));
	}
	// Mostly plain text, with the odd byte of the other kinds.
	for (size_t i = 0; i < length; i++) {
		const std::string &from = (r_rng() % 8 == 0) ? chosen[pick(r_rng, chosen.size())] : chosen[0];
		out.push_back(from[pick(r_rng, from.size())]);
	}
	return out;
}

std::string id(Rng &r_rng) {
	switch (pick(r_rng, 6)) {
		case 0:
			return "";
		case 1:
			return "0";
		case 2:
			return "999999999";
		case 3:
			return "1234567890";
		case 4:
			return "-5";
		default:
			return std::to_string(1 + pick(r_rng, 100000));
	}
}

// One line: mostly three columns, sometimes fewer or more, with LF, CR LF,
// a lone CR or nothing at its end.
std::string line(Rng &r_rng) {
	std::string out = id(r_rng);
	size_t columns = r_rng() % 4 == 0 ? pick(r_rng, 5) : 2;
	for (size_t c = 0; c < columns; c++) {
		out += "\t" + field(r_rng);
	}
	static const char *const ends[] = { "\n", "\r\n", "\n", "\r", "\n\n" };
	out += ends[pick(r_rng, sizeof(ends) / sizeof(ends[0]))];
	return out;
}

std::vector<std::string> split_lines(const std::string &p_text) {
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < p_text.size()) {
		size_t end = p_text.find('\n', start);
		end = end == std::string::npos ? p_text.size() : end + 1;
		lines.push_back(p_text.substr(start, end - start));
		start = end;
	}
	return lines;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *p_data, size_t p_size, size_t p_max_size, unsigned int p_seed) {
	Rng rng(p_seed);
	// A share of plain byte mutations keeps what the generator never writes.
	if (rng() % 4 == 0) {
		return LLVMFuzzerMutate(p_data, p_size, p_max_size);
	}
	std::vector<std::string> lines = split_lines(std::string((const char *)p_data, p_size));
	switch (pick(rng, 7)) {
		case 0: // a new line somewhere
		case 1:
			lines.insert(lines.begin() + (long)pick(rng, lines.size() + 1), line(rng));
			break;
		case 2: // a line replaced
			if (!lines.empty()) {
				lines[pick(rng, lines.size())] = line(rng);
			} else {
				lines.push_back(line(rng));
			}
			break;
		case 3: // a line dropped
			if (!lines.empty()) {
				lines.erase(lines.begin() + (long)pick(rng, lines.size()));
			}
			break;
		case 4: { // many lines: around the line bound
			size_t target = MAX_LINES - 2 + pick(rng, 5);
			while (lines.size() < target) {
				lines.push_back(std::to_string(lines.size() + 1) + "\tn\td\n");
			}
			break;
		}
		case 5: { // one byte of a line changed to a separator or a control byte
			if (!lines.empty()) {
				std::string &l = lines[pick(rng, lines.size())];
				static const char bytes[] = { '\t', '\r', '\0', '\n', '\x0b', ' ', '9' };
				if (!l.empty()) {
					l[pick(rng, l.size())] = bytes[pick(rng, sizeof(bytes))];
				}
			}
			break;
		}
		default: { // a reply around the size bound
			std::string pad = "1\t" + std::string(MAX_BYTES / 2, 'x') + "\tp\n";
			lines.push_back(pad);
			lines.push_back(pad.substr(0, pad.size() - 16 + pick(rng, 32)));
			break;
		}
	}
	std::string out;
	for (const std::string &l : lines) {
		out += l;
	}
	if (out.size() > p_max_size) {
		out.resize(p_max_size);
	}
	memcpy(p_data, out.data(), out.size());
	return out.size();
}

#endif
