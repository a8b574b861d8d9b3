// The readers over a file whose operation failed (as a call of a script's
// override fails: the reader gets a default and goes on) stop at their next
// step. The scripting layer's answer to OverrideWatch is stood in for here by
// a count of failures that the test file bumps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/config_file.h"
#include "fileio/deserializer_file.h"
#include "os/override_watch.h"
#include "support/claiming_file.h"
#include "support/error_capture.h"

namespace {

uint64_t failures = 0;
uint64_t failure_mark() {
	return failures;
}
bool failed_since(uint64_t p_since) {
	return failures != p_since;
}

// Installs the stand-in for the test's scope; nothing fails without it.
struct FailureHooks {
	FailureHooks() {
		failures = 0;
		OverrideWatch::set_hooks(failure_mark, failed_since);
	}
	~FailureHooks() { OverrideWatch::set_hooks(nullptr, nullptr); }
};

// A file in memory that opens by any path, whose byte reads fail from the
// fail_at-th on (0: never): a failed read gives 0 and counts a failure, and
// its end never comes. Reads are counted.
class FailingFile : public ClaimingFile {
public:
	DVector<Uint8> bytes;
	int fail_at = 0;
	int reads = 0;

	explicit FailingFile(const std::string &p_text) {
		if (bytes.resize((int)p_text.size()) != OK) {
			return;
		}
		DVectorWrite<Uint8> w(bytes);
		for (size_t i = 0; i < p_text.size(); i++) {
			w.ptr()[i] = (Uint8)p_text[i];
		}
	}
	Error open(const String &, int) override {
		claimed = (Uint32)bytes.size();
		return FileAccessMemory::open(bytes, READ);
	}
	Uint8 get_8() override {
		reads++;
		if (fail_at > 0 && reads >= fail_at) {
			failures++;
			return 0;
		}
		return ClaimingFile::get_8();
	}
	bool eof_reached() const override { return fail_at > 0 && reads >= fail_at ? false : FileAccessMemory::eof_reached(); }
};

struct Entries : SignalTarget {
	std::vector<std::string> keys;
	bool finished = false;
	void entry(String, String p_key, String) { keys.push_back(p_key.utf8().get_data()); }
	void done() { finished = true; }
};

TEST(OverrideFailure, AConfigLoadEndsAtAFailedReadFailed) {
	FailureHooks hooks;
	struct Case {
		int fail_at;
		Error result;
		std::vector<std::string> keys;
		bool finished;
	} cases[] = {
		{ 0, OK, { "a", "b", "c" }, true },
		// The failed read is in the second line: the first line's entry alone.
		{ 6, ERR_FILE_CANT_READ, { "a" }, false },
		{ 1, ERR_FILE_CANT_READ, {}, false },
	};
	for (const Case &c : cases) {
		FailingFile file("a=1\nb=2\nc=3\n");
		file.fail_at = c.fail_at;
		ConfigFile config(&file);
		config.set_path("any.cfg");
		Entries seen;
		config.read_entry_signal.connect(&seen, &Entries::entry);
		config.read_finished_signal.connect(&seen, &Entries::done);
		EXPECT_EQ(config.load(), c.result) << c.fail_at;
		EXPECT_EQ(seen.keys, c.keys) << c.fail_at;
		EXPECT_EQ(seen.finished, c.finished) << c.fail_at;
		EXPECT_LE(file.reads, 13) << c.fail_at;
	}
}

TEST(OverrideFailure, AConfigLoadReadsNoMoreThanTheLengthSays) {
	Entries seen;
	// The file claims its first line alone.
	struct Short : FailingFile {
		using FailingFile::FailingFile;
		Error open(const String &p_path, int p_mode) override {
			Error err = FailingFile::open(p_path, p_mode);
			claimed = 4;
			return err;
		}
	} shorter("a=1\nb=2\nc=3\n");
	ConfigFile short_config(&shorter);
	short_config.set_path("any.cfg");
	short_config.read_entry_signal.connect(&seen, &Entries::entry);
	EXPECT_EQ(short_config.load(), OK);
	EXPECT_EQ(seen.keys, std::vector<std::string>{ "a" });
	EXPECT_EQ(shorter.reads, 4);
}

TEST(OverrideFailure, ADeserializerNotesAFailedReadAsRunningPastTheEnd) {
	FailureHooks hooks;
	FailingFile file(std::string("\1\0\0\0\2\0\0\0", 8));
	file.open("", FileAccess::READ);
	Deserializer_File reader(&file);
	EXPECT_EQ(reader.get_uint32(), 1u);
	EXPECT_FALSE(reader.ran_past_end());
	file.fail_at = file.reads + 2;
	reader.get_uint32();
	EXPECT_TRUE(reader.ran_past_end());
}

} // namespace
