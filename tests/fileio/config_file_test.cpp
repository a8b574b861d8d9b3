/*
 * Drives ConfigFile over real files in a temporary directory, comparing the exact signals a load
 * emits and the exact bytes a save leaves. For loading, Recorder turns signals into lines of text,
 * so a whole run compares as one vector. For saving, control goes the other way: save() emits
 * write_entry_signal, and the connected handler calls back into set_section() and add_entry()
 * while the file is open. Both directions need the path set and the handlers connected beforehand.
 * ErrorCapture supplies the reports that the failure tests compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/config_file.h"
#include "support/posix_file_test.h"
#include "support/error_capture.h"

namespace {

// Characters from 128 up become their number in angle brackets, so 233 gives "<233>" and a failed
// comparison stays readable. A NUL is below 128 and goes through unchanged, so expected strings
// that hold one need an explicit length.
std::string narrow(const String &p_text) {
	std::string s;
	for (int i = 0; i < p_text.length(); i++) {
		String::CharType c = p_text[i];
		if (c < 128) {
			s += (char)c;
		} else {
			s += "<" + std::to_string((int)c) + ">";
		}
	}
	return s;
}

// Writes down every signal of a ConfigApi in order.
class Recorder : public SignalTarget {
public:
	std::vector<std::string> events;

	// An entry read before any header has an empty section, which leaves nothing before the first
	// bar: "entry |a|1".
	void entry(String p_section, String p_key, String p_value) {
		events.push_back("entry " + narrow(p_section) + "|" + narrow(p_key) + "|" + narrow(p_value));
	}
	void begin(String p_section) { events.push_back("begin " + narrow(p_section)); }
	void end(String p_section) { events.push_back("end " + narrow(p_section)); }
	void finished() { events.push_back("finished"); }

	// Must run before load(), as events are noted at the moment they are emitted.
	void listen(ConfigApi *p_config) {
		p_config->read_entry_signal.connect(this, &Recorder::entry);
		p_config->read_section_begin_signal.connect(this, &Recorder::begin);
		p_config->read_section_end_signal.connect(this, &Recorder::end);
		p_config->read_finished_signal.connect(this, &Recorder::finished);
	}
};

// Writes a fixed content when asked to.
class Writer : public SignalTarget {
public:
	ConfigFile *config = nullptr;

	void write() {
		// Added before set_section(), so this entry stands at the top of the file with no header
		// above it. The third argument is the comment, and an empty one leaves out the semicolon.
		config->add_entry("top", "1", "");
		config->set_section("audio");
		config->add_entry("sw_gain", "0.5", "loudness");
		config->add_entry("name", "\"a b\"", "");
	}
};

class ConfigFileTest : public PosixFileTest {
protected:
	// Text is copied by iterators, so a NUL byte reaches the file like any other. The checks are
	// EXPECT and not ASSERT because ASSERT returns without a value, which a function with a result
	// cannot do. The shared fa must be closed again once load() returns.
	std::vector<std::string> load_text(const std::string &p_text) {
		TempDir::write(dir / "in.cfg", Bytes(p_text.begin(), p_text.end()));
		ConfigFile config(fa);
		config.set_path(path("in.cfg"));
		Recorder r;
		r.listen(&config);
		EXPECT_EQ(config.load(), OK);
		EXPECT_FALSE(fa->is_open());
		return r.events;
	}
	std::string file_text(const std::string &p_name) {
		Bytes b = TempDir::read(dir / p_name);
		return std::string(b.begin(), b.end());
	}
};

typedef std::vector<std::string> Events;

} // namespace

TEST_F(ConfigFileTest, LoadLines) {
	struct Case {
		const char *name;
		std::string text;
		Events events;
	};
	// Rows list all events, the closing "finished" included. An "end" comes when a further header
	// arrives and the section before it has a name, so the last section gets none: "[a] [b]" ends
	// a but not b. Texts with a NUL give their length, since a plain literal would stop there:
	// "a=1\0b\nc=2\n" is 10 bytes.
	const Case cases[] = {
		{ "entry before any section", "a=1\n", { "entry |a|1", "finished" } },
		{ "blanks around key and value", "  key \t=  value  \n", { "entry |key|value", "finished" } },
		{ "first = splits", "a=b=c\n", { "entry |a|b=c", "finished" } },
		{ "empty value", "a=\n", { "entry |a|", "finished" } },
		{ "line starting with =", "=x\n   =y\nz\n", { "finished" } },
		{ "comment even inside quotes", "a=\"x;y\"\n; whole line\n", { "entry |a|\"x", "finished" } },
		{ "CRLF is LF", "[s]\r\na=1\r\n", { "begin s", "entry s|a|1", "finished" } },
		{ "CR anywhere is dropped", "a=1\rb=2\r\n", { "entry |a|1b=2", "finished" } },
		{ "header with comment", "[sec] ; note\nk=v\n", { "begin sec", "entry sec|k|v", "finished" } },
		{ "header loses its last character", "[abc\n", { "begin ab", "finished" } },
		{ "name not trimmed", "[ a ]\n", { "begin  a ", "finished" } },
		{ "two sections", "[a]\nx=1\n[b]\ny=2\n",
				{ "begin a", "entry a|x|1", "end a", "begin b", "entry b|y|2", "finished" } },
		{ "empty sections end nothing", "[]\nx=1\n[\n[c]\n",
				{ "begin ", "entry |x|1", "begin ", "begin c", "finished" } },
		{ "byte 233 is character 233", "k=\xE9\n", { "entry |k|<233>", "finished" } },
		{ "last line without line feed", "a=1\nb=2", { "entry |a|1", "entry |b|2", "finished" } },
		{ "only a last line", "[s]", { "begin s", "finished" } },
		{ "empty file", "", { "finished" } },
		{ "NUL byte is a character", std::string("a=1\0b\nc=2\n", 10),
				{ std::string("entry |a|1\0b", 12), "entry |c|2", "finished" } },
		{ "NUL byte inside a value", std::string("k=a\0b\n", 6), { std::string("entry |k|a\0b", 12), "finished" } },
		{ "NUL byte trimmed as a blank", std::string("\0k\0=\0v\0\n", 8), { "entry |k|v", "finished" } },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(load_text(c.text), c.events) << c.name;
	}
}

// A line is read whole however long it is, and in time linear in its
// length (a hostile file of one long line must not stall the reader).
TEST_F(ConfigFileTest, LongLinesLoadWhole) {
	// Both an entry and a header are made long, and the events are compared whole, so a line cut
	// or split at some buffer size would show up as a different event.
	std::string value(200000, 'v');
	std::string name(100000, 's');
	EXPECT_EQ(load_text("k=" + value + "\n[" + name + "]\n"), (Events{ "entry |k|" + value, "begin " + name, "finished" }));
}

TEST_F(ConfigFileTest, LoadWithoutHandlers) {
	TempDir::write(dir / "in.cfg", { 'a', '=', '1', '\n' });
	ConfigFile config(fa);
	config.set_path(path("in.cfg"));
	EXPECT_EQ(config.load(), OK);
}

TEST_F(ConfigFileTest, LoadFailures) {
	// One ConfigFile and one Recorder serve all three failures, so the check at the end covers
	// them together: a failed load may not even emit "finished".
	ConfigFile config(fa);
	Recorder r;
	r.listen(&config);
	{
		ErrorCapture cap;
		EXPECT_EQ(config.load(), ERR_INVALID_PARAMETER);
		// The report quotes the failed condition as it is spelled in the source, so rewording that
		// condition breaks this comparison.
		EXPECT_EQ(cap.last(), "Condition ' path==\"\" ' failed. returned: ERR_INVALID_PARAMETER");
		EXPECT_EQ(cap.reports()[0].file, "fileio/config_file.cpp");
	}
	{
		config.set_path(path("missing.cfg"));
		ErrorCapture cap;
		EXPECT_EQ(config.load(), ERR_FILE_CANT_OPEN);
		EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
	}
	{
		// A directory is no file.
		config.set_path(String(dir.str().c_str()));
		ErrorCapture cap;
		EXPECT_EQ(config.load(), ERR_FILE_CANT_OPEN);
	}
	EXPECT_TRUE(r.events.empty());
}

TEST_F(ConfigFileTest, SaveWritesWhatHandlersAdd) {
	ConfigFile config(fa);
	config.set_path(path("out.cfg"));
	Writer w;
	w.config = &config;
	config.write_entry_signal.connect(&w, &Writer::write);
	EXPECT_EQ(config.save(), OK);
	EXPECT_FALSE(fa->is_open());
	// set_section() puts a blank line before and after its header. Entries end in a space,
	// followed by "; " and the comment when there is one, hence "top=1 " but "sw_gain=0.5 ;
	// loudness".
	EXPECT_EQ(file_text("out.cfg"), "top=1 \n\n[audio]\n\nsw_gain=0.5 ; loudness\nname=\"a b\" \n");

	// And it reads back.
	ConfigFile reader(fa);
	reader.set_path(path("out.cfg"));
	Recorder r;
	r.listen(&reader);
	EXPECT_EQ(reader.load(), OK);
	// The comment and the space before it are gone after reading. No "end audio" appears because
	// no header follows.
	EXPECT_EQ(r.events, (Events{ "entry |top|1", "begin audio", "entry audio|sw_gain|0.5", "entry audio|name|\"a b\"", "finished" }));
}

TEST_F(ConfigFileTest, SaveEmptiesTheFileAndWritesOneBytePerCharacter) {
	// The old content is 100 bytes and the new one 12, so leftovers would be seen if save() did
	// not empty the file first.
	TempDir::write(dir / "out.cfg", Bytes(100, 'x'));
	ConfigFile config(fa);
	config.set_path(path("out.cfg"));
	struct Handler : SignalTarget {
		ConfigFile *config;
		void write() {
			String s = "k";
			s += (String::CharType)233;
			config->set_section("s");
			config->add_entry(s, "v", "");
		}
	} h;
	h.config = &config;
	config.write_entry_signal.connect(&h, &Handler::write);
	EXPECT_EQ(config.save(), OK);
	// Character 233 is written as "?", although a byte 233 loads as character 233, so such a
	// character does not survive a save and a load.
	EXPECT_EQ(file_text("out.cfg"), "\n[s]\n\nk?=v \n");
}

TEST_F(ConfigFileTest, WritingWhileClosedWritesNothing) {
	ConfigFile config(fa);
	ErrorCapture cap;
	// No save() is running, so the file is closed. Both calls report and return, one report
	// apiece, and the ASSERT on the count guards the indexing below it.
	config.set_section("a");
	config.add_entry("k", "v", "c");
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.messages()[0], "Condition ' !file->is_open() ' failed.");
	EXPECT_EQ(cap.messages()[1], "Condition ' !file->is_open() ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "fileio/config_file.cpp");
}

TEST_F(ConfigFileTest, SaveFailures) {
	ConfigFile config(fa);
	bool called = false;
	struct Flag : SignalTarget {
		bool *called;
		void write() { *called = true; }
	} flag;
	flag.called = &called;
	config.write_entry_signal.connect(&flag, &Flag::write);
	{
		// In both failures save() gives up before emitting its signal, so a handler does not run
		// without an open file to write to.
		ErrorCapture cap;
		EXPECT_EQ(config.save(), ERR_INVALID_PARAMETER);
		EXPECT_EQ(cap.last(), "Condition ' path==\"\" ' failed. returned: ERR_INVALID_PARAMETER");
	}
	{
		config.set_path(path("no/such/dir/out.cfg"));
		ErrorCapture cap;
		EXPECT_EQ(config.save(), ERR_FILE_CANT_OPEN);
		EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
	}
	EXPECT_FALSE(called);
}

TEST_F(ConfigFileTest, PathGoesThroughTranslation) {
	// A lambda without captures can still use a static local. The value is assigned separately
	// because a static initializer would run just once, while dir may differ on a repeated run.
	static std::string base;
	base = dir.str();
	path_translate_func = [](const String &p_path) {
		String s = p_path;
		s.replace("res://", String((base + "/").c_str()));
		return s;
	};
	TempDir::write(dir / "game.cfg", { '[', 'x', ']', '\n' });
	ConfigFile config(fa);
	config.set_path("res://game.cfg");
	Recorder r;
	r.listen(&config);
	EXPECT_EQ(config.load(), OK);
	EXPECT_EQ(r.events, (Events{ "begin x", "finished" }));
}
