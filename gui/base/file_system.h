#ifndef GUI_BASE_FILE_SYSTEM_H
#define GUI_BASE_FILE_SYSTEM_H

#include "types/string/ustring.h"

namespace GUI {

// What the toolkit knows of files: directory browsing for its dialogs. Each
// object has its own current directory. Bool results are true on failure.
class FileSystem {
public:
	// Makes a new file system object (the caller owns it); null until a
	// driver installs one.
	static FileSystem *(*instance_func)();

	virtual bool list_dir_begin() = 0;
	// The next entry name; empty when the listing is over.
	virtual String get_next(bool *p_is_dir = nullptr) = 0;
	virtual void list_dir_end() = 0;
	virtual int get_drive_count() = 0;
	virtual String get_drive(int p_drive) = 0;
	virtual bool change_dir(String p_dir) = 0;
	virtual String get_current_dir() = 0;
	virtual bool make_dir(String p_dir) = 0;
	virtual bool file_exists(String p_file) = 0;
	// The absolute form of a directory path; a directory that cannot be
	// entered gives the current directory.
	virtual String get_abs_dir_path(String p_dir);
	// The absolute form of the directory part, "/", and the file name.
	virtual String get_abs_file_path(String p_file);
	virtual bool rename(String p_from, String p_to) = 0;
	virtual bool remove(String p_name) = 0;

	virtual ~FileSystem();
};

} // namespace GUI

#endif
