/*
 * Makes directory objects through a hook that starts out null, so create() reports and returns
 * null until a driver has stored its factory there. copy() works through two FileAccess objects,
 * each freed on every way out.
 */
#include "os/dir_access.h"

#include "os/file_access.h"
#include "os/memory.h"
#include "os/path_translate.h"

DirAccess *(*DirAccess::instance_func)() = nullptr;

DirAccess *DirAccess::create() {
	ERR_FAIL_COND_V(!instance_func, nullptr, "!instance_func", "0");
	return instance_func();
}

String DirAccess::fix_path(const String &p_path) const {
	return path_translate(p_path);
}

Error DirAccess::copy(String p_from, String p_to) {
	FileAccess *fsrc = FileAccess::create();
	ERR_FAIL_COND_V(!fsrc, ERR_UNCONFIGURED, "!fsrc", "ERR_UNCONFIGURED");

	Error err = fsrc->open(p_from, FileAccess::READ);
	if (err) {
		memdelete(fsrc);
		ERR_FAIL_COND_V(err, err, "err", "err");
	}

	FileAccess *fdst = FileAccess::create();
	if (!fdst) {
		memdelete(fsrc);
		ERR_FAIL_COND_V(!fdst, ERR_UNCONFIGURED, "!fdst", "ERR_UNCONFIGURED");
	}

	err = fdst->open(p_to, FileAccess::WRITE);
	if (err) {
		fsrc->close();
		memdelete(fsrc);
		memdelete(fdst);
		ERR_FAIL_COND_V(err, err, "err", "err");
	}

	// The position after seeking to the end gives the size, and the seek back to 0 lets the loop
	// read from the first byte. An empty source gives size 0, so nothing is stored and OK is
	// returned.
	fsrc->seek_end(0);
	Uint32 size = fsrc->get_pos();
	fsrc->seek(0);
	err = OK;
	for (Uint32 i = 0; i < size; i++) {
		if (fsrc->get_error() != OK) {
			err = fsrc->get_error();
			break;
		}
		if (fdst->get_error() != OK) {
			err = fdst->get_error();
			break;
		}
		fdst->store_8(fsrc->get_8());
	}

	fsrc->close();
	fdst->close();
	memdelete(fsrc);
	memdelete(fdst);
	return err;
}

DirAccess::~DirAccess() {
}
