#include "drivers/libc/dir_access_dirent.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "os/memory.h"

namespace {

const int PATH_BUFFER = 2048;

// Names from the system are UTF-8; anything else is taken byte by byte.
String decode_name(const char *p_name) {
	String s;
	if (s.parse_utf8(p_name)) {
		s = String(p_name);
	}
	return s;
}

} // namespace

DirAccess *DirAccessDirent::create_fs() {
	return memnew(DirAccessDirent);
}

void DirAccessDirent::set_as_default() {
	instance_func = create_fs;
}

bool DirAccessDirent::list_dir_begin() {
	list_dir_end();
	dir_stream = opendir(current_dir.utf8().get_data());
	return dir_stream == nullptr;
}

String DirAccessDirent::get_next(bool *p_is_dir) {
	if (!dir_stream) {
		return String();
	}
	dirent *entry = readdir(dir_stream);
	if (!entry) {
		list_dir_end();
		return String();
	}
	String name = decode_name(entry->d_name);
	if (p_is_dir) {
		// The entry's own type answers for plain files and directories; a
		// link, or a file system that does not say, is looked up (a link
		// counts as what it points to).
		if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
			*p_is_dir = entry->d_type == DT_DIR;
		} else {
			String full = current_dir + "/" + name;
			struct stat st;
			*p_is_dir = stat(full.utf8().get_data(), &st) == 0 && S_ISDIR(st.st_mode);
		}
	}
	return name;
}

void DirAccessDirent::list_dir_end() {
	if (dir_stream) {
		closedir(dir_stream);
		dir_stream = nullptr;
	}
}

int DirAccessDirent::get_drive_count() {
	return 0;
}

String DirAccessDirent::get_drive(int p_drive) {
	(void)p_drive;
	return String();
}

bool DirAccessDirent::change_dir(String p_dir) {
	p_dir = fix_path(p_dir);
	CharString path = p_dir.utf8();

	char previous[PATH_BUFFER];
	bool have_previous = getcwd(previous, PATH_BUFFER) != nullptr;

	// A relative path is taken from this object's directory; when that is
	// gone, only an absolute path can still be reached.
	bool from_current = chdir(current_dir.utf8().get_data()) == 0;
	bool failed;
	if (!from_current && path.get_data()[0] != '/') {
		failed = true;
	} else {
		failed = chdir(path.get_data()) != 0;
	}
	if (!failed) {
		char real[PATH_BUFFER];
		// A directory whose path does not fit keeps the previous one.
		if (getcwd(real, PATH_BUFFER)) {
			current_dir = decode_name(real);
		}
	}
	if (have_previous) {
		if (chdir(previous) != 0) {
			// Nothing better to do: the process directory went away meanwhile.
		}
	}
	return failed;
}

String DirAccessDirent::get_current_dir() {
	return current_dir;
}

bool DirAccessDirent::make_dir(String p_dir) {
	return mkdir(resolve(fix_path(p_dir)).utf8().get_data(), 0775) != 0;
}

String DirAccessDirent::resolve(const String &p_path) const {
	if (p_path.empty() || p_path[0] == '/') {
		return p_path;
	}
	// The process's working directory belongs to nobody in particular; the
	// object's own directory is the one its user navigated to.
	if (!current_dir.empty() && current_dir[current_dir.length() - 1] == '/') {
		return current_dir + p_path;
	}
	return current_dir + "/" + p_path;
}

bool DirAccessDirent::file_exists(String p_file) {
	p_file = resolve(fix_path(p_file));
	struct stat st;
	if (stat(p_file.utf8().get_data(), &st) != 0) {
		return false;
	}
	return !S_ISDIR(st.st_mode);
}

Sint64 DirAccessDirent::get_space_left() {
	struct statvfs vfs;
	if (statvfs(current_dir.utf8().get_data(), &vfs) != 0) {
		return -1;
	}
	return (Sint64)vfs.f_frsize * (Sint64)vfs.f_bfree;
}

Error DirAccessDirent::rename(String p_from, String p_to) {
	p_from = resolve(fix_path(p_from));
	p_to = resolve(fix_path(p_to));
	return ::rename(p_from.utf8().get_data(), p_to.utf8().get_data()) == 0 ? OK : FAILED;
}

Error DirAccessDirent::remove(String p_name) {
	p_name = resolve(fix_path(p_name));
	CharString path = p_name.utf8();
	struct stat st;
	if (stat(path.get_data(), &st) != 0) {
		return FAILED;
	}
	int res = S_ISDIR(st.st_mode) ? rmdir(path.get_data()) : unlink(path.get_data());
	return res == 0 ? OK : FAILED;
}

DirAccessDirent::DirAccessDirent() {
	current_dir = ".";
	change_dir(".");
}

DirAccessDirent::~DirAccessDirent() {
	list_dir_end();
}
