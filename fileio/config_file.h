#ifndef FILEIO_CONFIG_FILE_H
#define FILEIO_CONFIG_FILE_H

#include "fileio/config_api.h"
#include "os/file_access.h"

// ConfigApi over a file. One byte is one character both ways; characters
// above 127 are written as "?". Text from ";" on is a comment (quotes do not
// protect it), "[name]" opens a section, "key=value" is an entry, and every
// other line is ignored. Values are written as given: nothing is quoted.
class ConfigFile : public ConfigApi {
	FileAccess *file; // the creator's; never freed here
	String path;

	void write_text(const String &p_text);

public:
	// The path that load and save open, through the file's path translation.
	void set_path(String p_path);

	// Reads the whole file, emitting the reading signals as it goes, then
	// read_finished_signal. A last line without a line feed is read too.
	// No more bytes are read than the file's length says. A call of the
	// file that failed (a script's file whose operation raised) ends the
	// load: ERR_FILE_CANT_READ, with no read_finished_signal.
	Error load() override;
	// Opens the file for writing (emptied or created), emits
	// write_entry_signal once and closes it.
	Error save() override;
	// A line feed, "[name]" and two line feeds.
	void set_section(String p_name) override;
	// "key=value " then "; comment" when there is one, then a line feed.
	void add_entry(String p_key, String p_value, String p_comment = "") override;

	explicit ConfigFile(FileAccess *p_file);
	~ConfigFile() override;
};

#endif
