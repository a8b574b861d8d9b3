#ifndef GAME3_VARIANT_FILE_H
#define GAME3_VARIANT_FILE_H

#include <string>

#include "os/file_access.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// A small file of named values that opens cheaply: its head lists the names
// and where each value starts, so a reader reads only the values it asks
// for.
//
// load() is for the engine's and the scripts' own files: a value may be any
// variant, objects included, and reading one makes the objects it names
// (inline objects of any registered type, stored objects by ID). It is not
// for data from outside. A file from outside (the local level cache) is
// opened with load_data_only(), which holds it to data: bytes, numbers,
// text and arrays of them.
class VariantFile {
public:
	struct Node {
		int offset;
		Variant value;
		bool loaded;

		Node() :
				offset(-1), loaded(false) {}
	};

private:
	Table<String, Node> vars;
	// The file the values not read yet come from; owned.
	FileAccess *file;
	// Opened by load_data_only: every value is read as data only.
	bool data_only;

	VariantFile(const VariantFile &) = delete;
	VariantFile &operator=(const VariantFile &) = delete;

	void close_file();
	Error load_head(const String &p_path, bool p_data_only);

public:
	// A head that does not describe the file (counts that differ, offsets
	// outside it) gives ERR_FILE_CORRUPT and an empty object.
	Error load(String p_path);
	// load for a file from outside. The file must be laid out as the writer
	// lays it (the head, then the values one after the other to the end of
	// the file) and hold no object record anywhere: an inline object or a
	// stored object named by ID, at any depth, refuses the whole file with
	// ERR_FILE_CORRUPT and a report before any value is taken, leaving an
	// empty object. The check is the variant reader's own walk of each
	// value (walk_variant): it takes and refuses what reading the value
	// would, without reading the bytes of arrays and images. Values read
	// later are read by the same rule.
	Error load_data_only(String p_path);
	// Writes a temporary file beside the target and renames it over the
	// target: an interrupted save never leaves a partial file.
	Error save(String p_path);
	Variant get(String p_name) const;
	// Each of the p_count named values as text bytes, into r_texts, and
	// whether the file holds it, into r_held: a text value as the file
	// holds it (whatever bytes those are: a 0 byte, bytes that are not
	// UTF-8), any other value as the UTF-8 of its text form as get gives it
	// (reports included). Names the file does not hold give "" without a
	// report. The values are read in the order they lie in the file, so
	// that asking for several small values moves through the file once
	// instead of back and forth.
	void get_texts(const String *p_names, int p_count, std::string *r_texts, bool *r_held) const;
	void set(String p_name, const Variant &p_value);
	bool has_var(String p_name) const;
	bool is_loaded(String p_name) const;
	Error load_var(String p_name);
	void load_all_values();
	Variant get_var_list() const;
	void clear();

	VariantFile();
	~VariantFile();
};

#endif
