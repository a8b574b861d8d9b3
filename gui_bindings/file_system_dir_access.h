#ifndef GUI_BINDINGS_FILE_SYSTEM_DIR_ACCESS_H
#define GUI_BINDINGS_FILE_SYSTEM_DIR_ACCESS_H

#include "gui/base/file_system.h"

class DirAccess;

// The toolkit's file system over one engine directory accessor of its own,
// so the dialogs see the engine's virtual paths and directory driver.
class FileSystem_DirAccess : public GUI::FileSystem {
	DirAccess *dir_access; // owned; null when none could be made

public:
	bool list_dir_begin() override;
	String get_next(bool *p_is_dir = nullptr) override;
	void list_dir_end() override;
	int get_drive_count() override;
	String get_drive(int p_drive) override;
	bool change_dir(String p_dir) override;
	String get_current_dir() override;
	bool make_dir(String p_dir) override;
	bool file_exists(String p_file) override;
	bool rename(String p_from, String p_to) override;
	bool remove(String p_name) override;

	static GUI::FileSystem *create_fs();
	// Makes this the toolkit's file system.
	static void set_as_default();

	FileSystem_DirAccess();
	~FileSystem_DirAccess() override;
};

#endif
