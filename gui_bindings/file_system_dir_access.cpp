/*
 * Adapts the engine's directory accessor to the toolkit's file system interface by forwarding each
 * call. For the operations that can fail, a result of true means failure, which is also the answer
 * when there is no accessor; file_exists is different, where true means found.
 */
#include "gui_bindings/file_system_dir_access.h"

#include "os/dir_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

FileSystem_DirAccess::FileSystem_DirAccess() {
	dir_access = DirAccess::create();
	// A failed creation is reported, but the object still exists with a null accessor, which is
	// why each method tests it.
	ERR_FAIL_COND(!dir_access, "!dir_access");
}

FileSystem_DirAccess::~FileSystem_DirAccess() {
	if (dir_access) {
		memdelete(dir_access);
	}
}

// Without an accessor every operation fails or gives an empty name.

bool FileSystem_DirAccess::list_dir_begin() {
	return dir_access ? dir_access->list_dir_begin() : true;
}

String FileSystem_DirAccess::get_next(bool *p_is_dir) {
	return dir_access ? dir_access->get_next(p_is_dir) : String();
}

void FileSystem_DirAccess::list_dir_end() {
	if (dir_access) {
		dir_access->list_dir_end();
	}
}

int FileSystem_DirAccess::get_drive_count() {
	return dir_access ? dir_access->get_drive_count() : 0;
}

String FileSystem_DirAccess::get_drive(int p_drive) {
	return dir_access ? dir_access->get_drive(p_drive) : String();
}

bool FileSystem_DirAccess::change_dir(String p_dir) {
	return dir_access ? dir_access->change_dir(p_dir) : true;
}

String FileSystem_DirAccess::get_current_dir() {
	return dir_access ? dir_access->get_current_dir() : String();
}

bool FileSystem_DirAccess::make_dir(String p_dir) {
	return dir_access ? dir_access->make_dir(p_dir) : true;
}

bool FileSystem_DirAccess::file_exists(String p_file) {
	return dir_access ? dir_access->file_exists(p_file) : false;
}

bool FileSystem_DirAccess::rename(String p_from, String p_to) {
	// The accessor returns an error code here, so it is compared with OK to give true on failure.
	return dir_access ? dir_access->rename(p_from, p_to) != OK : true;
}

bool FileSystem_DirAccess::remove(String p_name) {
	return dir_access ? dir_access->remove(p_name) != OK : true;
}

GUI::FileSystem *FileSystem_DirAccess::create_fs() {
	return memnew(FileSystem_DirAccess);
}

void FileSystem_DirAccess::set_as_default() {
	// Installs the factory, not an object; file systems that already exist are unaffected.
	GUI::FileSystem::instance_func = &FileSystem_DirAccess::create_fs;
}
