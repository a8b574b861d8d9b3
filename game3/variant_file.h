#ifndef GAME3_VARIANT_FILE_H
#define GAME3_VARIANT_FILE_H

#include <cstdint>
#include <map>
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
	// Sorted by name: what finding a name costs does not depend on how the
	// names of a file from outside hash.
	std::map<String, Node> vars;
	// The file the values not read yet come from; owned.
	FileAccess *file;
	// Opened by load_data_only: every value is read as data only.
	bool data_only;
	// What the reads of the file may still take in memory and in blocks of
	// the dynamic pool; -1: no bound.
	int64_t memory_left;
	int64_t blocks_left;

	VariantFile(const VariantFile &) = delete;
	VariantFile &operator=(const VariantFile &) = delete;

	void close_file();
	Error load_head(const String &p_path, bool p_data_only, int p_max_names, int64_t p_memory_budget, int64_t p_block_budget);

public:
	// A head that does not describe the file (counts that differ, offsets
	// outside it) gives ERR_FILE_CORRUPT and an empty object. What the
	// values read from the file take in memory, the objects they make
	// included, is bounded by the file's size
	// (Deserializer::stored_stream_budget of its bytes), counted as
	// load_data_only counts it: a value that would take more is not read
	// (get reports and gives NIL). A stored object that a value names by ID
	// is loaded once for all its references in the value (for all values
	// in load_all_values); one that cannot be loaded reads as the null
	// reference, and only running out of object records, memory or nesting
	// refuses the value.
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
	// Given bounds (-1: none), the head may name at most p_max_names values
	// (a longer head is refused as corrupt before it is read), and the head
	// and every value read from the file afterwards together take at most
	// p_memory_budget bytes and p_block_budget blocks of the dynamic pool,
	// counted as a level read counts them (StrictReader) before anything is
	// made: a value that would take more is not read (get reports and gives
	// NIL).
	Error load_data_only(String p_path, int p_max_names = -1, int64_t p_memory_budget = -1, int64_t p_block_budget = -1);
	// Writes a temporary file beside the target and renames it over the
	// target: an interrupted save never leaves a partial file.
	Error save(String p_path);
	Variant get(String p_name) const;
	// Each of the p_count named values as text bytes, into r_texts, and
	// whether the file holds it, into r_held: a text value as the file
	// holds it (whatever bytes those are: a 0 byte, bytes that are not
	// UTF-8), a number (INT, REAL) or a BOOL as the UTF-8 of its text form
	// as get gives it (reports included), and any other value (arrays,
	// images, vectors, references, NIL) as "" without reading it, so that
	// no value costs more than a text of its bytes. Names the file does
	// not hold give "" without a report. The values are read in the order
	// they lie in the file, so that asking for several small values moves
	// through the file once instead of back and forth. In a file opened by
	// load_data_only with a memory bound, each text's bytes come out of the
	// bound: false when it cannot pay for them all (the texts are then
	// incomplete), else true. With p_max_bytes of 0 or more, a text longer
	// than that is given as its first p_max_bytes bytes, and of a text
	// value only those are read and paid for.
	bool get_texts(const String *p_names, int p_count, std::string *r_texts, bool *r_held, int64_t p_max_bytes = -1);
	// The type code the named value's record starts with, read without
	// reading the value (the value's type for one in memory); -1 for a name
	// the object does not hold or a value the file cannot hold.
	int get_type_code(String p_name) const;
	// Takes p_bytes, what the caller makes of this file's values, out of
	// the memory bound given to load_data_only: false, with nothing taken,
	// when what is left cannot pay. True without a bound.
	bool reserve_memory(int64_t p_bytes);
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
