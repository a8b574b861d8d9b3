#ifndef OS_DIR_ACCESS_H
#define OS_DIR_ACCESS_H

#include "types/string/ustring.h"
#include "types/typedefs.h"

// Directory listing and navigation through the installed driver. Operations
// answering bool return true on failure. The caller owns the object and
// destroys it with memdelete.
class DirAccess {
public:
	// Factory hook, stored by a driver's set_as_default.
	static DirAccess *(*instance_func)();

	// Starts listing the current directory; true when it cannot be opened.
	virtual bool list_dir_begin() = 0;
	// The next entry's name, or "" once the listing is over. When p_is_dir
	// is given it receives whether the entry is a directory.
	virtual String get_next(bool *p_is_dir = nullptr) = 0;
	virtual void list_dir_end() = 0;

	virtual int get_drive_count() = 0;
	virtual String get_drive(int p_drive) = 0;

	virtual bool change_dir(String p_dir) = 0;
	virtual String get_current_dir() = 0;
	virtual bool make_dir(String p_dir) = 0;

	// True for an existing entry that is not a directory.
	virtual bool file_exists(String p_file) = 0;

	// Free bytes on the current directory's file system; -1 when unknown.
	virtual Sint64 get_space_left() = 0;

	// Copies a file byte by byte through the installed file driver.
	virtual Error copy(String p_from, String p_to);
	virtual Error rename(String p_from, String p_to) = 0;
	virtual Error remove(String p_name) = 0;

	virtual ~DirAccess();

	// A new object from the installed driver; null (with a report) without one.
	static DirAccess *create();

	// Every path a driver opens or tests goes through here.
	String fix_path(const String &p_path) const;
};

#endif
