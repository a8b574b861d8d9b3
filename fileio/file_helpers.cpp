/*
 * Moves whole files between disk and memory, as text or as raw bytes. Each function creates its
 * own file object, opens it, transfers the contents, then closes and deletes it, so calls share no
 * state. A failed open is reported after the object is deleted, without a close.
 */
#include "fileio/file_helpers.h"

#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {
// Read in blocks, appended a block at a time: growing the text by single
// characters would copy it over and over.
const int READ_BLOCK = 4096;
}

String FileHelpers::read_file_to_string(const String &p_path) {
	String ret;
	FileAccess *fa = FileAccess::create();
	ERR_FAIL_COND_V(!fa, ret, "!fa", "ret");
	if (fa->open(p_path, FileAccess::READ) != OK) {
		memdelete(fa);
		ERR_FAIL_V(ret, "\"\"");
	}
	Uint32 left = fa->get_len();
	Uint8 bytes[READ_BLOCK];
	String::CharType chars[READ_BLOCK];
	while (left > 0) {
		// The comparison is made unsigned, before the cast, so a length above INT_MAX cannot turn
		// negative. A file of 10000 bytes goes in blocks of 4096, 4096 and 1808.
		int n = left > (Uint32)READ_BLOCK ? READ_BLOCK : (int)left;
		fa->get_buffer(bytes, n);
		// A text built from characters stops at the first 0, so a 0 byte
		// goes in as 1 and is put right afterwards.
		for (int i = 0; i < n; i++) {
			chars[i] = bytes[i] ? bytes[i] : 1;
		}
		String piece(chars, n);
		for (int i = 0; i < n; i++) {
			if (!bytes[i]) {
				piece[i] = 0;
			}
		}
		ret += piece;
		left -= (Uint32)n;
	}
	fa->close();
	memdelete(fa);
	return ret;
}

Error FileHelpers::write_string_to_file(const String &p_path, const String &p_text) {
	FileAccess *fa = FileAccess::create();
	ERR_FAIL_COND_V(!fa, FAILED, "!fa", "FAILED");
	if (fa->open(p_path, FileAccess::WRITE) != OK) {
		memdelete(fa);
		ERR_FAIL_V(FAILED, "FAILED");
	}
	CharString utf8 = p_text.utf8();
	// The length leaves out the terminating 0, so none is written to the file.
	fa->store_buffer((const Uint8 *)utf8.get_data(), utf8.length());
	Error err = fa->get_error();
	fa->close();
	memdelete(fa);
	return err;
}

Error FileHelpers::read_file_to_buffer(const String &p_path, DVector<Uint8> &r_buffer) {
	FileAccess *fa = FileAccess::create();
	ERR_FAIL_COND_V(!fa, FAILED, "!fa", "FAILED");
	if (fa->open(p_path, FileAccess::READ) != OK) {
		memdelete(fa);
		ERR_FAIL_V(FAILED, "FAILED");
	}
	Uint32 len = fa->get_len();
	Error err = OK;
	// The array is sized with an int, so a length above 2147483647 is refused before the cast
	// could make it negative.
	if (len > (Uint32)INT32_MAX) {
		err = ERR_OUT_OF_MEMORY;
	} else {
		err = r_buffer.resize((int)len);
	}
	if (err == OK && len > 0) {
		DVectorWrite<Uint8> guard(r_buffer);
		Uint8 *dst = guard.ptr();
		if (dst) {
			fa->get_buffer(dst, (int)len);
		} else {
			err = ERR_LOCKED;
		}
	}
	if (err == OK) {
		// Asked only when nothing failed earlier, so a resize or lock error is not overwritten,
		// and before the file object is deleted.
		err = fa->get_error();
	}
	fa->close();
	memdelete(fa);
	return err;
}

Error FileHelpers::write_buffer_to_file(const String &p_path, const DVector<Uint8> &p_buffer) {
	FileAccess *fa = FileAccess::create();
	ERR_FAIL_COND_V(!fa, FAILED, "!fa", "FAILED");
	if (fa->open(p_path, FileAccess::WRITE) != OK) {
		memdelete(fa);
		ERR_FAIL_V(FAILED, "FAILED");
	}
	int len = p_buffer.size();
	if (len > 0) {
		DVectorRead<Uint8> guard(p_buffer);
		fa->store_buffer(guard.ptr(), guard.size());
	}
	Error err = fa->get_error();
	fa->close();
	memdelete(fa);
	return err;
}
