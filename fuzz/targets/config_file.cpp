// A configuration file on disk, read by ConfigFile::load with every reading
// signal connected, as the settings reader has them.

#include "fileio/config_file.h"
#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"

namespace {

// Counts what the reader announces, and touches every text it hands over.
class Listener : public SignalTarget {
public:
	int entries = 0;
	int length = 0;

	void entry(String p_section, String p_key, String p_value) {
		entries++;
		length += p_section.length() + p_key.length() + p_value.length();
	}
	void section(String p_name) { length += p_name.length(); }
	void finished() {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	std::string path = fuzz_scratch_dir() + "/settings.cfg";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	FileAccess *file = FileAccess::create();
	if (!file) {
		return 0;
	}
	Error err;
	{
		Listener listener;
		ConfigFile config(file);
		config.read_entry_signal.connect(&listener, &Listener::entry);
		config.read_section_begin_signal.connect(&listener, &Listener::section);
		config.read_section_end_signal.connect(&listener, &Listener::section);
		config.read_finished_signal.connect(&listener, &Listener::finished);
		config.set_path(String::utf8(path.c_str()));
		err = config.load();
	}
	if (file->is_open()) {
		file->close();
	}
	memdelete(file);
	fuzz_verdict(err == OK);
	return 0;
}
