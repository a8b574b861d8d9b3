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
#include "types/iapi/iapi_persist.h"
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
class DataWalk : public Quillmere::ObjectWatchingReader {
public:
	enum Found {
		DATA,
		OBJECT,
		CORRUPT
	};

	Found value() {
		Error err = walk_variant(this);
		if (object) {
			return OBJECT;
		}
		return err == OK && !has_failed() ? DATA : CORRUPT;
	}

	explicit DataWalk(Deserializer *p_in) :
			ObjectWatchingReader(p_in, false) {}
};

// Whether get_texts takes a value of this type code through get: text,
// numbers and BOOL, whose text form is short, and a record of no type the
// reader knows, which get refuses (with its report) at its first byte. Any
// other value gives "" unread: the text form of an array or an image grows
// faster than its bytes.
bool has_short_text(int p_type) {
	switch (p_type) {
		case Variant::NIL:
		case Variant::INT_ARRAY:
		case Variant::REAL_ARRAY:
		case Variant::STRING_ARRAY:
		case Variant::BYTE_ARRAY:
		case Variant::VARIANT_ARRAY:
		case Variant::VECTOR3:
		case Variant::MATRIX4:
		case Variant::PLANE:
		case Variant::RECT3:
		case Variant::QUAT:
		case Variant::COLOR:
		case Variant::IMAGE:
		case Variant::IOBJ:
		case Variant::IOBJ_OD:
			return false;
		default:
			return p_type >= 0;
	}
}

// What one name of the head takes in memory besides its text: the sorted
// map's node (the key, the node and the tree's links and header).
const int64_t HEAD_NAME_MEMORY = (int64_t)(sizeof(String) + sizeof(VariantFile::Node)) + 48;

} // namespace

VariantFile::VariantFile() :
		file(nullptr), data_only(false), memory_left(-1), blocks_left(-1) {}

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
	memory_left = -1;
	blocks_left = -1;
}

Error VariantFile::load(String p_path) {
	return load_head(p_path, false, -1, -1, -1);
}

Error VariantFile::load_data_only(String p_path, int p_max_names, int64_t p_memory_budget, int64_t p_block_budget) {
	return load_head(p_path, true, p_max_names, p_memory_budget, p_block_budget);
}

Error VariantFile::load_head(const String &p_path, bool p_data_only, int p_max_names, int64_t p_memory_budget, int64_t p_block_budget) {
	clear();
	FileAccess *f = FileAccess::create();
	ERR_FAIL_COND_V(!f, ERR_FILE_CANT_OPEN, "!f", "ERR_FILE_CANT_OPEN");
	Error err = f->open(p_path, FileAccess::READ);
	if (err != OK) {
		memdelete(f);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	Variant names, offsets;
	bool corrupt = false;
	if (p_max_names >= 0 && f->get_len() >= 5) {
		// A head naming more values than the bound is refused before its
		// names are read.
		uint8_t type = f->get_8();
		uint32_t n = f->get_32();
		corrupt = type == Variant::STRING_ARRAY && n > (uint32_t)p_max_names;
		f->seek(0);
	}
	// The engine's own files are bounded by their bytes: a few KB of inline
	// objects cannot take hundreds of MB.
	int64_t memory_budget = p_data_only ? p_memory_budget : Deserializer::stored_stream_budget(f->get_len());
	int64_t block_budget = p_data_only ? p_block_budget : -1;
	if (!corrupt) {
		// The head holds names and numbers only, whoever reads the file.
		Deserializer_File in(f);
		Quillmere::StrictReader reader(&in, false, &no_inline_types(), memory_budget, block_budget);
		corrupt = reader.get_variant(names) != OK || reader.get_variant(offsets) != OK || reader.has_failed();
		// The names are kept, each in a node of its own.
		corrupt = corrupt || !reader.reserve_memory((int64_t)names.size() * HEAD_NAME_MEMORY, 0);
		memory_budget = reader.get_memory_left();
		block_budget = reader.get_blocks_left();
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
		// A name written twice keeps its later entry.
		vars[names.array_get_string(i)] = node;
	}
	file = f;
	data_only = p_data_only;
	memory_left = memory_budget;
	blocks_left = block_budget;
	return OK;
}

Error VariantFile::load_var(String p_name) {
	std::map<String, Node>::iterator it = vars.find(p_name);
	Node *node = it == vars.end() ? nullptr : &it->second;
	ERR_FAIL_COND_V(!node, ERR_INVALID_PARAMETER, "!node", "ERR_INVALID_PARAMETER");
	ERR_FAIL_COND_V(!file, ERR_FILE_CANT_OPEN, "!file", "ERR_FILE_CANT_OPEN");
	file->seek((unsigned int)node->offset);
	Deserializer_File in(file);
	Quillmere::StrictReader reader(&in, false, data_only ? &no_inline_types() : nullptr, memory_left, blocks_left);
	Variant value;
	Error err = reader.get_variant(value);
	// What the value takes stays taken while the object holds it.
	memory_left = reader.get_memory_left();
	blocks_left = reader.get_blocks_left();
	ERR_FAIL_COND_V(err != OK, ERR_FILE_CORRUPT, "err != OK", "ERR_FILE_CORRUPT");
	node->value = value;
	node->loaded = true;
	return OK;
}

Variant VariantFile::get(String p_name) const {
	ERR_FAIL_COND_V(!has_var(p_name), Variant(), "!has_var(p_name)", "Variant()");
	const Node *node = &vars.find(p_name)->second;
	if (!node->loaded) {
		ERR_FAIL_COND_V(((VariantFile *)this)->load_var(p_name) != OK, Variant(), "((VariantFile*)this)->load_var(p_name) != OK",
				"Variant()");
	}
	return node->value;
}

bool VariantFile::get_texts(const String *p_names, int p_count, std::string *r_texts, bool *r_held, int64_t p_max_bytes) {
	struct Wanted {
		int index;
		int offset;
	};
	std::vector<Wanted> wanted;
	wanted.reserve((size_t)(p_count > 0 ? p_count : 0));
	for (int i = 0; i < p_count; i++) {
		r_texts[i].clear();
		std::map<String, Node>::const_iterator it = vars.find(p_names[i]);
		r_held[i] = it != vars.end();
		if (r_held[i]) {
			// Values already at hand come first: they read nothing.
			wanted.push_back({ i, it->second.loaded ? -1 : it->second.offset });
		}
	}
	std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) { return a.offset < b.offset; });
	for (const Wanted &w : wanted) {
		std::string &out = r_texts[w.index];
		// A record in the file is left just past its type code.
		int type = get_type_code(p_names[w.index]);
		// A text record is taken as its bytes: decoding it would drop what
		// is not UTF-8 and end it at a 0 byte.
		if (w.offset >= 0 && file && type == Variant::STRING && file->get_len() - file->get_pos() >= 4) {
			uint32_t n = file->get_32();
			if (n <= (uint32_t)INT_MAX && n <= file->get_len() - file->get_pos()) {
				uint32_t take = p_max_bytes >= 0 && (int64_t)n > p_max_bytes ? (uint32_t)p_max_bytes : n;
				if (!reserve_memory((int64_t)take)) {
					return false;
				}
				out.resize(take);
				if (take > 0) {
					file->get_buffer((Uint8 *)&out[0], (int)take);
				}
				continue;
			}
		}
		if (!has_short_text(type)) {
			continue;
		}
		CharString text = get(p_names[w.index]).get_string().utf8();
		int64_t length = text.length();
		if (p_max_bytes >= 0 && length > p_max_bytes) {
			length = p_max_bytes;
		}
		out.assign(text.get_data() ? text.get_data() : "", (size_t)length);
	}
	return true;
}

int VariantFile::get_type_code(String p_name) const {
	std::map<String, Node>::const_iterator it = vars.find(p_name);
	if (it == vars.end()) {
		return -1;
	}
	const Node &node = it->second;
	if (node.loaded || !file) {
		return node.loaded ? (int)node.value.get_type() : -1;
	}
	file->seek((unsigned int)node.offset);
	return file->get_len() - file->get_pos() >= 1 ? (int)file->get_8() : -1;
}

bool VariantFile::reserve_memory(int64_t p_bytes) {
	if (p_bytes < 0 || (memory_left >= 0 && p_bytes > memory_left)) {
		return false;
	}
	if (memory_left >= 0) {
		memory_left -= p_bytes;
	}
	return true;
}

void VariantFile::set(String p_name, const Variant &p_value) {
	Node node;
	node.value = p_value;
	node.loaded = true;
	vars[p_name] = node;
}

bool VariantFile::has_var(String p_name) const {
	return vars.count(p_name) > 0;
}

bool VariantFile::is_loaded(String p_name) const {
	std::map<String, Node>::const_iterator it = vars.find(p_name);
	return it != vars.end() && it->second.loaded;
}

void VariantFile::load_all_values() {
	ERR_FAIL_COND(!file, "!file");
	// The values are one read: a stored object they name by ID is loaded
	// once for all of them.
	IAPI_Persist::ReadScope read;
	for (std::map<String, Node>::iterator it = vars.begin(); it != vars.end(); ++it) {
		if (!it->second.loaded) {
			load_var(it->first);
		}
	}
}

Variant VariantFile::get_var_list() const {
	Variant list(Variant::STRING_ARRAY, (int)vars.size());
	int i = 0;
	for (std::map<String, Node>::const_iterator it = vars.begin(); it != vars.end(); ++it) {
		list.array_set_string(i++, it->first);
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
	int n = (int)vars.size();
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
			out.add_variant(vars[names.array_get_string(i)].value);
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
		Node *node = &vars[names.array_get_string(i)];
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
