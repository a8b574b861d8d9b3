#include "game3/variant_file.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "fileio/deserializer_file.h"
#include "fileio/serializer_file.h"
#include "game3/strict_reader.h"
#include "os/dir_access.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/variant_binary.h"

namespace {

// The inline types a file read as data only may make: none.
const std::vector<String> &no_inline_types() {
	static const std::vector<String> types;
	return types;
}

// Reads the values of a file opened as data only with the variant reader's
// walk (walk_variant), held to data as load_var holds them: each value is
// read as load_var would read it, with the same refusals, and dropped, the
// bytes of arrays and images passed over unread, so the walk costs a few
// reads a record whatever the record's size. What it finds is the worst in
// the value: a record the reader refuses, an object record (an inline
// object, or a stored object named by ID, at once or on demand), refused
// before anything is made, or data only.
class DataWalk : public Quillmere::StrictReader {
	bool object;

public:
	enum Found {
		DATA,
		OBJECT,
		CORRUPT
	};

	// Asked only of an object record, which the empty list of types
	// refuses.
	bool accepts_inline_type(const String &p_type) override {
		object = true;
		return StrictReader::accepts_inline_type(p_type);
	}
	bool accepts_object_ids() override {
		object = true;
		return StrictReader::accepts_object_ids();
	}

	Found value() {
		Error err = walk_variant(this);
		if (object) {
			return OBJECT;
		}
		return err == OK && !has_failed() ? DATA : CORRUPT;
	}

	explicit DataWalk(Deserializer *p_in) :
			StrictReader(p_in, false, &no_inline_types()), object(false) {}
};

} // namespace

VariantFile::VariantFile() :
		file(nullptr), data_only(false) {}

VariantFile::~VariantFile() {
	close_file();
}

void VariantFile::close_file() {
	if (file) {
		memdelete(file);
		file = nullptr;
	}
}

void VariantFile::clear() {
	vars.clear();
	close_file();
	data_only = false;
}

Error VariantFile::load(String p_path) {
	return load_head(p_path, false);
}

Error VariantFile::load_data_only(String p_path) {
	return load_head(p_path, true);
}

Error VariantFile::load_head(const String &p_path, bool p_data_only) {
	clear();
	FileAccess *f = FileAccess::create();
	ERR_FAIL_COND_V(!f, ERR_FILE_CANT_OPEN, "!f", "ERR_FILE_CANT_OPEN");
	Error err = f->open(p_path, FileAccess::READ);
	if (err != OK) {
		memdelete(f);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	Variant names, offsets;
	bool corrupt;
	{
		// The head holds names and numbers only, whoever reads the file.
		Deserializer_File in(f);
		Quillmere::StrictReader reader(&in, false, &no_inline_types());
		corrupt = reader.get_variant(names) != OK || reader.get_variant(offsets) != OK || reader.has_failed();
	}
	Variant::Type nt = names.get_type();
	Variant::Type ot = offsets.get_type();
	if (!corrupt) {
		if (nt == Variant::NIL) {
			corrupt = ot != Variant::NIL;
		} else {
			corrupt = nt != Variant::STRING_ARRAY || ot != Variant::INT_ARRAY || names.size() != offsets.size();
		}
	}
	// Every value must start inside the file, after the head.
	int64_t head_end = f->get_pos();
	int64_t len = f->get_len();
	int count = corrupt || nt == Variant::NIL ? 0 : names.size();
	for (int i = 0; i < count && !corrupt; i++) {
		int64_t at = offsets.array_get_int(i);
		corrupt = at < head_end || at >= len;
	}
	bool object = false;
	if (!corrupt && p_data_only) {
		// The values lie one after the other from the head to the end of
		// the file, as the writer lays them: each byte is walked once.
		std::vector<int64_t> starts;
		for (int i = 0; i < count; i++) {
			starts.push_back(offsets.array_get_int(i));
		}
		std::sort(starts.begin(), starts.end());
		Deserializer_File in(f);
		DataWalk walk(&in);
		f->seek((unsigned int)head_end);
		int64_t at = head_end;
		for (size_t i = 0; i < starts.size() && !corrupt && !object; i++) {
			corrupt = starts[i] != at;
			if (!corrupt) {
				DataWalk::Found found = walk.value();
				object = found == DataWalk::OBJECT;
				corrupt = found == DataWalk::CORRUPT;
				at = f->get_pos();
			}
		}
		corrupt = corrupt || (!object && at != len);
	}
	if (object) {
		memdelete(f);
		ERR_PRINT("Variant file holds an object record: nothing loaded.");
		return ERR_FILE_CORRUPT;
	}
	if (corrupt) {
		memdelete(f);
		ERR_PRINT("Corrupt variant file: nothing loaded.");
		return ERR_FILE_CORRUPT;
	}
	for (int i = 0; i < count; i++) {
		Node node;
		node.offset = offsets.array_get_int(i);
		vars.set(names.array_get_string(i), node);
	}
	file = f;
	data_only = p_data_only;
	return OK;
}

Error VariantFile::load_var(String p_name) {
	Node *node = vars.getptr(p_name);
	ERR_FAIL_COND_V(!node, ERR_INVALID_PARAMETER, "!node", "ERR_INVALID_PARAMETER");
	ERR_FAIL_COND_V(!file, ERR_FILE_CANT_OPEN, "!file", "ERR_FILE_CANT_OPEN");
	file->seek((unsigned int)node->offset);
	Deserializer_File in(file);
	Quillmere::StrictReader reader(&in, false, data_only ? &no_inline_types() : nullptr);
	Variant value;
	Error err = reader.get_variant(value);
	ERR_FAIL_COND_V(err != OK, ERR_FILE_CORRUPT, "err != OK", "ERR_FILE_CORRUPT");
	node->value = value;
	node->loaded = true;
	return OK;
}

Variant VariantFile::get(String p_name) const {
	ERR_FAIL_COND_V(!has_var(p_name), Variant(), "!has_var(p_name)", "Variant()");
	const Node *node = vars.getptr(p_name);
	if (!node->loaded) {
		ERR_FAIL_COND_V(((VariantFile *)this)->load_var(p_name) != OK, Variant(), "((VariantFile*)this)->load_var(p_name) != OK",
				"Variant()");
	}
	return node->value;
}

void VariantFile::get_texts(const String *p_names, int p_count, std::string *r_texts, bool *r_held) const {
	struct Wanted {
		int index;
		int offset;
	};
	std::vector<Wanted> wanted;
	wanted.reserve((size_t)(p_count > 0 ? p_count : 0));
	for (int i = 0; i < p_count; i++) {
		r_texts[i].clear();
		const Node *node = vars.getptr(p_names[i]);
		r_held[i] = node != nullptr;
		if (node) {
			// Values already at hand come first: they read nothing.
			wanted.push_back({ i, node->loaded ? -1 : node->offset });
		}
	}
	std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) { return a.offset < b.offset; });
	for (const Wanted &w : wanted) {
		std::string &out = r_texts[w.index];
		if (w.offset >= 0 && file) {
			// A text record is taken as its bytes: decoding it would drop
			// what is not UTF-8 and end it at a 0 byte.
			file->seek((unsigned int)w.offset);
			if (file->get_len() - file->get_pos() >= 5 && file->get_8() == Variant::STRING) {
				uint32_t n = file->get_32();
				if (n <= (uint32_t)INT_MAX && n <= file->get_len() - file->get_pos()) {
					out.resize(n);
					if (n > 0) {
						file->get_buffer((Uint8 *)&out[0], (int)n);
					}
					continue;
				}
			}
		}
		CharString text = get(p_names[w.index]).get_string().utf8();
		out.assign(text.get_data() ? text.get_data() : "", (size_t)text.length());
	}
}

void VariantFile::set(String p_name, const Variant &p_value) {
	Node node;
	node.value = p_value;
	node.loaded = true;
	vars.set(p_name, node);
}

bool VariantFile::has_var(String p_name) const {
	return vars.has(p_name);
}

bool VariantFile::is_loaded(String p_name) const {
	const Node *node = vars.getptr(p_name);
	return node && node->loaded;
}

void VariantFile::load_all_values() {
	ERR_FAIL_COND(!file, "!file");
	const String *key = nullptr;
	while ((key = vars.next(key))) {
		if (!vars.get(*key).loaded) {
			load_var(*key);
		}
	}
}

Variant VariantFile::get_var_list() const {
	Variant list(Variant::STRING_ARRAY, vars.size());
	int i = 0;
	const String *key = nullptr;
	while ((key = vars.next(key))) {
		list.array_set_string(i++, *key);
	}
	return list;
}

Error VariantFile::save(String p_path) {
	// Values still only in the old file are read before anything is
	// written, so saving over the loaded file keeps them.
	load_all_values();
	String temp = p_path + ".part";
	FileAccess *f = FileAccess::create();
	ERR_FAIL_COND_V(!f, ERR_FILE_CANT_OPEN, "!f", "ERR_FILE_CANT_OPEN");
	Error err = f->open(temp, FileAccess::WRITE);
	if (err != OK) {
		memdelete(f);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	Variant names = get_var_list();
	int n = vars.size();
	std::vector<int> positions(n);
	{
		Serializer_File out(f);
		out.add_variant(names);
		unsigned int table_at = f->get_pos();
		Variant table(Variant::INT_ARRAY, n);
		if (n > 0) {
			out.add_variant(table);
		} else {
			out.add_variant(Variant());
		}
		for (int i = 0; i < n; i++) {
			positions[i] = (int)f->get_pos();
			out.add_variant(vars.get(names.array_get_string(i)).value);
			table.array_set_int(i, positions[i]);
		}
		if (n > 0) {
			f->seek(table_at);
			out.add_variant(table);
		}
	}
	err = f->get_error();
	// Closing completes the file on disk before it replaces the target.
	memdelete(f);
	DirAccess *dir = DirAccess::create();
	Error moved = dir ? dir->rename(temp, p_path) : FAILED;
	if (dir) {
		if (moved != OK) {
			dir->remove(temp);
		}
		memdelete(dir);
	}
	ERR_FAIL_COND_V(moved != OK, ERR_FILE_CANT_OPEN, "rename(temp, p_path) != OK", "ERR_FILE_CANT_OPEN");
	for (int i = 0; i < n; i++) {
		Node *node = vars.getptr(names.array_get_string(i));
		node->offset = positions[i];
		node->loaded = true;
	}
	// Every value is in memory; the new file stays open for reading.
	close_file();
	FileAccess *reopened = FileAccess::create();
	if (reopened && reopened->open(p_path, FileAccess::READ) == OK) {
		file = reopened;
	} else if (reopened) {
		memdelete(reopened);
	}
	return err == ERR_FILE_EOF ? OK : err;
}
