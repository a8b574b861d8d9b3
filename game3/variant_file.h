#ifndef GAME3_VARIANT_FILE_H
#define GAME3_VARIANT_FILE_H

#include "os/file_access.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// A small file of named values that opens cheaply: its head lists the names
// and where each value starts, so a reader reads only the values it asks
// for.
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

	VariantFile(const VariantFile &) = delete;
	VariantFile &operator=(const VariantFile &) = delete;

	void close_file();

public:
	// A head that does not describe the file (counts that differ, offsets
	// outside it) gives ERR_FILE_CORRUPT and an empty object.
	Error load(String p_path);
	// Writes a temporary file beside the target and renames it over the
	// target: an interrupted save never leaves a partial file.
	Error save(String p_path);
	Variant get(String p_name) const;
	// What get gives for each of the p_count names (reports included), into
	// r_values, and whether the file holds it, into r_held; names the file
	// does not hold give NIL without a report. The values are read in the
	// order they lie in the file, so that asking for several small values
	// moves through the file once instead of back and forth.
	void get_values(const String *p_names, int p_count, Variant *r_values, bool *r_held) const;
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
