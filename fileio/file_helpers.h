#ifndef FILEIO_FILE_HELPERS_H
#define FILEIO_FILE_HELPERS_H

#include "types/dvector.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

// Whole-file reads and writes through the installed file driver, so paths
// may use the virtual prefixes.
class FileHelpers {
public:
	// One character per byte, valued 0 to 255 (no UTF-8 decoding); an empty
	// String when the file cannot be read.
	static String read_file_to_string(const String &p_path);
	// Replaces the file with the UTF-8 bytes of the text.
	static Error write_string_to_file(const String &p_path, const String &p_text);
	static Error read_file_to_buffer(const String &p_path, DVector<Uint8> &r_buffer);
	// Replaces the file with the bytes of the array (an empty file for an
	// empty array).
	static Error write_buffer_to_file(const String &p_path, const DVector<Uint8> &p_buffer);
};

#endif
