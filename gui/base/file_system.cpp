/*
 * Resolves paths by entering the directory through the virtual calls and reading back where that
 * led.
 */
#include "gui/base/file_system.h"

namespace GUI {

FileSystem *(*FileSystem::instance_func)() = nullptr;

String FileSystem::get_abs_dir_path(String p_dir) {
	String saved = get_current_dir();
	change_dir(p_dir);
	String result = get_current_dir();
	// Without this, relative paths given later would start from p_dir.
	change_dir(saved);
	return result;
}

String FileSystem::get_abs_file_path(String p_file) {
	int slash = -1;
	for (int i = p_file.length() - 1; i >= 0; i--) {
		if (p_file[i] == '/') {
			slash = i;
			break;
		}
	}
	if (slash < 0) {
		// A bare name lies in the current directory.
		return get_current_dir() + "/" + p_file;
	}
	String dir = p_file.substr(0, slash);
	// For "a/b.txt" slash is 1: dir is "a", file the last 7 - 1 - 1 = 5 characters.
	String file = p_file.substr(slash + 1, p_file.length() - slash - 1);
	return get_abs_dir_path(dir) + "/" + file;
}

FileSystem::~FileSystem() {
}

} // namespace GUI
