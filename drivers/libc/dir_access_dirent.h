#ifndef DRIVERS_LIBC_DIR_ACCESS_DIRENT_H
#define DRIVERS_LIBC_DIR_ACCESS_DIRENT_H

#include <dirent.h>

#include "os/dir_access.h"

// Directory driver over the POSIX directory calls. It keeps its own absolute
// current directory and resolves relative paths against it; only change_dir
// touches the process's working directory, and only during the call.
class DirAccessDirent : public DirAccess {
	DIR *dir_stream = nullptr;
	String current_dir;

	// p_path (already translated) as the system should see it: a relative
	// path is joined to the current directory.
	String resolve(const String &p_path) const;

	static DirAccess *create_fs();

public:
	bool list_dir_begin() override;
	String get_next(bool *p_is_dir = nullptr) override;
	void list_dir_end() override;

	// There are no drives.
	int get_drive_count() override;
	String get_drive(int p_drive) override;

	bool change_dir(String p_dir) override;
	String get_current_dir() override;
	// Mode 0775 less the umask; parents are not created.
	bool make_dir(String p_dir) override;

	bool file_exists(String p_file) override;

	Sint64 get_space_left() override;

	Error rename(String p_from, String p_to) override;
	Error remove(String p_name) override;

	static void set_as_default();

	DirAccessDirent();
	~DirAccessDirent() override;
};

#endif
