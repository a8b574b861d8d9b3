#include "fileio/iapi_db_file.h"

#include <cstring>

#include "fileio/serializer_file.h"
#include "fileio/stored_stream_read.h"
#include "os/dir_access.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

const Uint32 MAX_NAME_FIELD = 0xFFFF; // P and T, the 0 byte included
const Uint32 MAX_DEPENDENCIES = 0xFFFF; // N
const Uint32 MAX_CREATION_SECTION = 0xFFFFFF; // C

void release(FileAccess *p_file) {
	p_file->close();
	memdelete(p_file);
}

// A whole object file assembled in memory, so that nothing is written until
// every part of it could be made: a save that fails leaves the file it would
// have replaced as it was. Write-only; it grows as needed.
class ObjectFileWriter : public FileAccess {
	Uint8 *data = nullptr;
	Uint32 length = 0;
	Uint32 capacity = 0;
	Uint32 position = 0;
	bool failed = false;

	bool reserve(uint64_t p_size) {
		if (p_size <= capacity) {
			return true;
		}
		// Positions are 32-bit; stay well inside them.
		if (p_size > 0x7FFFFFFFu) {
			failed = true;
			return false;
		}
		uint64_t new_capacity = capacity ? capacity : 256;
		while (new_capacity < p_size) {
			new_capacity *= 2;
		}
		if (new_capacity > 0x7FFFFFFFu) {
			new_capacity = 0x7FFFFFFFu;
		}
		Uint8 *grown = (Uint8 *)Memory::realloc_static(data, (size_t)new_capacity);
		if (!grown) {
			failed = true;
			return false;
		}
		data = grown;
		capacity = (Uint32)new_capacity;
		return true;
	}

public:
	Error open(const String &, int) override { return ERR_UNAVAILABLE; }
	void close() override {}
	bool is_open() const override { return true; }

	void seek(unsigned int p_position) override { position = p_position; }
	void seek_end(int p_position = 0) override { position = (Uint32)((int64_t)length + p_position); }
	Uint32 get_pos() override { return position; }
	Uint32 get_len() override { return length; }
	bool eof_reached() const override { return false; }
	Uint8 get_8() override { return 0; }
	Error get_error() const override { return failed ? ERR_OUT_OF_MEMORY : OK; }

	void store_8(Uint8 p_byte) override { store_buffer(&p_byte, 1); }

	void store_buffer(const Uint8 *p_src, int p_length) override {
		if (p_length <= 0 || failed) {
			return;
		}
		uint64_t end = (uint64_t)position + (uint64_t)p_length;
		if (!reserve(end)) {
			return;
		}
		if (position > length) {
			memset(data + length, 0, position - length);
		}
		memcpy(data + position, p_src, (size_t)p_length);
		position = (Uint32)end;
		if (position > length) {
			length = position;
		}
	}

	bool file_exists(const String &) override { return false; }

	// Scrambles the bytes in place so that a reader with the encrypt flag set
	// reads them back as they were written.
	void scramble() {
		// The inverse of the readers' de-scrambling, whatever it is: for each
		// of the 15 positions of its table, the byte that de-scrambles to b.
		static const struct Inverse {
			Uint8 of[15][256];
			Inverse() {
				for (Uint32 p = 0; p < 15; p++) {
					for (int b = 0; b < 256; b++) {
						of[p][FileAccess::unencrypt((Uint8)b, p)] = (Uint8)b;
					}
				}
			}
		} inverse;
		for (Uint32 i = 0; i < length; i++) {
			data[i] = inverse.of[i % 15][data[i]];
		}
	}

	const Uint8 *get_data() const { return data; }

	~ObjectFileWriter() override {
		if (data) {
			Memory::free_static(data);
		}
	}
};

// Whether a directory entry is named like an object file: the canonical
// decimal form of an integer ("12", "-3"; not "012", "12.old" or "x").
bool is_object_file_name(const String &p_name, int &r_id) {
	if (p_name.empty()) {
		return false;
	}
	r_id = p_name.to_int();
	return String::num(r_id) == p_name;
}

String decode_utf8(const char *p_text) {
	String text;
	// Bytes that are not UTF-8 still arrive, one character each.
	if (text.parse_utf8(p_text)) {
		text = String(p_text);
	}
	return text;
}

} // namespace

String IAPI_DB_File::_file_of(int p_id) const {
	return base_dir + "/" + String::num(p_id);
}

int IAPI_DB_File::get_new_id() {
	// The counter stops at the last ID rather than wrapping into IDs that
	// are in use.
	if (last_id == 0x7FFFFFFF) {
		return -1;
	}
	last_id++;
	return last_id;
}

Error IAPI_DB_File::_open_object(int p_id, FileAccess *&r_file) {
	r_file = nullptr;
	FileAccess *f = FileAccess::create();
	ERR_FAIL_COND_V(!f, ERR_BUG, "!f", "ERR_BUG");
	Error err = f->open(_file_of(p_id), FileAccess::READ);
	if (err) {
		memdelete(f);
		ERR_FAIL_COND_V(err, err, "err", "err");
	}
	f->set_encrypt(true);

	Uint8 hdr[4] = { 0, 0, 0, 0 };
	f->get_buffer(hdr, 4);
	if (memcmp(hdr, "CXID", 4) != 0) {
		release(f);
		ERR_REPORT_COND_V("String(hdr)!=\"CXID\"", "ERR_FILE_UNRECOGNIZED");
		return ERR_FILE_UNRECOGNIZED;
	}
	r_file = f;
	return OK;
}

// Reading past the fields of an object file. Each length is checked against
// its bound as soon as it is read; a bad one releases the file.
#define SKIP_NAME_FIELD(m_file)                                                \
	{                                                                          \
		Uint32 len = m_file->get_32();                                         \
		if (len == 0 || len > MAX_NAME_FIELD) {                                \
			release(m_file);                                                   \
			ERR_REPORT_COND_V("len==0 || len>0xFFFF", "ERR_FILE_CORRUPT");     \
			return ERR_FILE_CORRUPT;                                           \
		}                                                                      \
		m_file->seek(m_file->get_pos() + len);                                 \
	}

#define SKIP_DEPENDENCIES(m_file)                                              \
	{                                                                          \
		Uint32 len = m_file->get_32();                                         \
		if (len > MAX_DEPENDENCIES) {                                          \
			release(m_file);                                                   \
			ERR_REPORT_COND_V("len>0xFFFF", "ERR_FILE_CORRUPT");               \
			return ERR_FILE_CORRUPT;                                           \
		}                                                                      \
		m_file->seek(m_file->get_pos() + len * 4);                             \
	}

Error IAPI_DB_File::get_type(int p_id, String &r_type) {
	FileAccess *f = nullptr;
	Error err = _open_object(p_id, f);
	if (err) {
		return err;
	}
	SKIP_NAME_FIELD(f);

	Uint32 len = f->get_32();
	if (len == 0 || len > MAX_NAME_FIELD) {
		release(f);
		ERR_REPORT_COND_V("len==0 || len>0xFFFF", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	char *tmpbuf = (char *)Memory::alloc_static(len, "IAPI_DB_File::get_type()");
	if (!tmpbuf) {
		release(f);
		ERR_REPORT_COND_V("!tmpbuf", "ERR_OUT_OF_MEMORY");
		return ERR_OUT_OF_MEMORY;
	}
	f->get_buffer((Uint8 *)tmpbuf, (int)len);
	if (tmpbuf[len - 1] != 0) {
		Memory::free_static(tmpbuf);
		release(f);
		ERR_REPORT_COND_V("tmpbuf[len-1]!=0", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	// A file cut short reads as zeros: its end is no terminator.
	if (f->eof_reached()) {
		Memory::free_static(tmpbuf);
		release(f);
		ERR_REPORT_COND_V("f->eof_reached()", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	String type = decode_utf8(tmpbuf);
	Memory::free_static(tmpbuf);
	release(f);
	r_type = type;
	return OK;
}

Error IAPI_DB_File::get_creation_params(int p_id, Table<String, Variant> &r_params) {
	FileAccess *f = nullptr;
	Error err = _open_object(p_id, f);
	if (err) {
		return err;
	}
	SKIP_NAME_FIELD(f);
	SKIP_NAME_FIELD(f);
	SKIP_DEPENDENCIES(f);
	const Uint64 section_len = f->get_32();

	// Read aside: a list that does not fill its section whole adds nothing
	// to the table.
	Table<String, Variant> params;
	err = read_stored_creation_params(StoredStream(f, section_len), params);
	release(f);
	if (err) {
		ERR_REPORT_COND_V("err", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	for (const String *k = params.next(nullptr); k; k = params.next(k)) {
		r_params[*k] = params.get(*k);
	}
	return OK;
}

Error IAPI_DB_File::load(IRef<IAPI> p_iapi, int p_id) {
	ERR_FAIL_COND_V(p_iapi.is_null(), ERR_INVALID_PARAMETER, "p_iapi.is_null()", "ERR_INVALID_PARAMETER");
	FileAccess *f = nullptr;
	Error err = _open_object(p_id, f);
	if (err) {
		return err;
	}
	SKIP_NAME_FIELD(f);
	SKIP_NAME_FIELD(f);
	SKIP_DEPENDENCIES(f);

	Uint32 len = f->get_32();
	if (len == 0 || len > MAX_CREATION_SECTION) {
		release(f);
		ERR_REPORT_COND_V("len==0 || len>0xFFFFFF", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	f->seek(f->get_pos() + len);
	const Uint64 section_len = f->get_32();

	// As for the creation parameters, the stream fills its section exactly,
	// and one that does not (a section cut short, or bytes after the stream)
	// leaves the object as it was.
	err = read_stored_object(StoredStream(f, section_len), p_iapi);
	if (err) {
		release(f);
		ERR_REPORT_COND_V("err", "ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	iapi_set_objid(p_iapi, p_id);
	release(f);
	return OK;
}

#undef SKIP_NAME_FIELD
#undef SKIP_DEPENDENCIES

Error IAPI_DB_File::save(IRef<IAPI> p_iapi, String p_path) {
	ERR_FAIL_COND_V(p_iapi.is_null(), ERR_INVALID_PARAMETER, "p_iapi.is_null()", "ERR_INVALID_PARAMETER");

	List<int> dependencies;
	p_iapi->get_dependency_list(&dependencies);
	String type = p_iapi->persist_as();

	const bool is_new = p_iapi->get_ID() == IAPI::OBJ_INVALID_ID;
	int id = p_iapi->get_ID();
	if (is_new) {
		id = get_new_id();
		if (id == -1) {
			ERR_REPORT_COND_V("id == -1", "FAILED");
			return FAILED;
		}
	}

	if (p_path.empty()) {
		// A stored object keeps its path; any other is named after its ID.
		const String *known = id_table.getptr(id);
		p_path = known && !known->empty() ? *known : "/object_" + String::num(id);
	}

	// What the readers would refuse is not written: the object would be lost.
	CharString path_utf8 = p_path.utf8();
	CharString type_utf8 = type.utf8();
	const Uint32 path_len = (Uint32)path_utf8.length() + 1;
	const Uint32 type_len = (Uint32)type_utf8.length() + 1;
	if (path_len > MAX_NAME_FIELD) {
		ERR_REPORT_COND_V("path_len>0xFFFF", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	if (type_len > MAX_NAME_FIELD) {
		ERR_REPORT_COND_V("type_len>0xFFFF", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	if ((Uint32)dependencies.size() > MAX_DEPENDENCIES) {
		ERR_REPORT_COND_V("dependencies.size()>0xFFFF", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}

	ObjectFileWriter out;
	out.store_buffer((const Uint8 *)"CXID", 4);
	out.store_32(path_len);
	out.store_buffer((const Uint8 *)path_utf8.get_data(), (int)path_len);
	out.store_32(type_len);
	out.store_buffer((const Uint8 *)type_utf8.get_data(), (int)type_len);
	out.store_32((Uint32)dependencies.size());
	for (const List<int>::Iterator *e = dependencies.begin(); e; e = e->next()) {
		out.store_32((Uint32)e->get());
	}

	Serializer_File writer(&out);

	Uint32 section_at = out.get_pos();
	out.store_32(0);
	Error err = p_iapi->serialize_creation_params(&writer);
	if (err != OK) {
		ERR_REPORT_COND_V("err != OK", "err");
		return err;
	}
	Uint32 creation_len = out.get_pos() - section_at - 4;
	if (creation_len == 0 || creation_len > MAX_CREATION_SECTION) {
		ERR_REPORT_COND_V("creation_len==0 || creation_len>0xFFFFFF", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	out.seek(section_at);
	out.store_32(creation_len);
	out.seek_end();

	section_at = out.get_pos();
	out.store_32(0);
	err = p_iapi->serialize(&writer, IAPI::USAGE_SERIALIZE);
	if (err != OK) {
		ERR_REPORT_COND_V("err != OK", "err");
		return err;
	}
	Uint32 data_len = out.get_pos() - section_at - 4;
	out.seek(section_at);
	out.store_32(data_len);
	out.seek_end();

	if (out.get_error() != OK) {
		ERR_REPORT_COND_V("out.get_error() != OK", "ERR_OUT_OF_MEMORY");
		return ERR_OUT_OF_MEMORY;
	}
	out.scramble();

	err = _replace_file(_file_of(id), out.get_data(), out.get_len());
	if (err) {
		return err;
	}

	if (!is_new) {
		// The path the object had before names it no longer.
		const String *old_path = id_table.getptr(id);
		if (old_path && *old_path != p_path) {
			const int *holder = path_table.getptr(*old_path);
			if (holder && *holder == id) {
				path_table.erase(*old_path);
			}
		}
	}
	path_table.set(p_path, id);
	id_table.set(id, p_path);
	// An ID given elsewhere is in use here now: new objects go past it.
	if (id > last_id) {
		last_id = id;
	}
	if (is_new) {
		// Saving it again rewrites this file instead of making another.
		iapi_set_objid(p_iapi, id);
	}
	return OK;
}

Error IAPI_DB_File::_replace_file(const String &p_file, const Uint8 *p_bytes, Uint32 p_length) {
	// The bytes go to a file of their own beside the object's and are read
	// back before that file takes the object's name: a write that stops
	// short (a full disk, a size limit; the file layer does not report it)
	// or a file that cannot be made leaves the stored object as it was.
	const String staged = p_file + ".new";
	DirAccess *dir = DirAccess::create();
	ERR_FAIL_COND_V(!dir, ERR_BUG, "!dir", "ERR_BUG");
	FileAccess *f = FileAccess::create();
	if (!f) {
		memdelete(dir);
		ERR_REPORT_COND_V("!f", "ERR_BUG");
		return ERR_BUG;
	}
	Error err = f->open(staged, FileAccess::WRITE);
	if (err) {
		memdelete(f);
		memdelete(dir);
		ERR_FAIL_COND_V(err, err, "err", "err");
	}
	f->store_buffer(p_bytes, (int)p_length);
	f->close();

	bool same = f->open(staged, FileAccess::READ) == OK && f->get_len() == p_length;
	Uint8 chunk[4096];
	for (Uint32 at = 0; same && at < p_length; at += sizeof(chunk)) {
		const Uint32 n = MIN(p_length - at, (Uint32)sizeof(chunk));
		f->get_buffer(chunk, (int)n);
		same = memcmp(chunk, p_bytes + at, n) == 0;
	}
	release(f);

	if (!same) {
		dir->remove(staged);
		memdelete(dir);
		ERR_REPORT_COND_V("!same", "ERR_FILE_CANT_WRITE");
		return ERR_FILE_CANT_WRITE;
	}
	// One step on POSIX: a reader finds the old file or the new one.
	err = dir->rename(staged, p_file);
	if (err) {
		dir->remove(staged);
		memdelete(dir);
		ERR_FAIL_COND_V(err, ERR_FILE_CANT_WRITE, "err", "ERR_FILE_CANT_WRITE");
	}
	memdelete(dir);
	return OK;
}

int IAPI_DB_File::get_ID(String p_path) {
	const int *id = path_table.getptr(p_path);
	return id ? *id : -1;
}

String IAPI_DB_File::get_path(int p_id) {
	const String *path = id_table.getptr(p_id);
	return path ? *path : String();
}

Error IAPI_DB_File::set_path(int p_id, String p_path) {
	(void)p_id;
	(void)p_path;
	ERR_FAIL_V(ERR_UNAVAILABLE, "ERR_UNAVAILABLE");
}

Error IAPI_DB_File::get_listing(List<ListingElement> *p_list, ListingMode p_mode, String p_filter, bool p_exact) {
	(void)p_list;
	(void)p_mode;
	(void)p_filter;
	(void)p_exact;
	ERR_FAIL_V(ERR_UNAVAILABLE, "ERR_UNAVAILABLE");
}

IAPI_DB_File::IAPI_DB_File(const String &p_directory) :
		base_dir(p_directory),
		last_id(-1) {
	DirAccess *dir = DirAccess::create();
	ERR_FAIL_COND(!dir, "!dir");
	bool err = dir->change_dir(p_directory);
	if (err) {
		memdelete(dir);
		ERR_FAIL_COND(err, "err");
	}
	if (dir->list_dir_begin()) {
		memdelete(dir);
		ERR_FAIL_COND(true, "dir->list_dir_begin()");
	}
	const String current = dir->get_current_dir();

	while (true) {
		bool is_dir = false;
		String name = dir->get_next(&is_dir);
		if (name.empty()) {
			break;
		}
		int id;
		if (!is_object_file_name(name, id)) {
			continue;
		}
		// Every entry named like an object file counts, read or not, so a
		// new object never replaces one.
		if (id > last_id) {
			last_id = id;
		}
		if (is_dir) {
			continue;
		}

		FileAccess *f = FileAccess::create();
		ERR_CONTINUE(!f, "!f");
		Error err_open = f->open(current + "/" + name, FileAccess::READ);
		if (err_open) {
			memdelete(f);
		}
		ERR_CONTINUE(err_open, "err_open");
		f->set_encrypt(true);

		Uint8 hdr[4] = { 0, 0, 0, 0 };
		f->get_buffer(hdr, 4);
		bool bad = memcmp(hdr, "CXID", 4) != 0;
		if (bad) {
			release(f);
		}
		ERR_CONTINUE(bad, "String(hdr)!=\"CXID\"");

		Uint32 len = f->get_32();
		bad = len == 0 || len > MAX_NAME_FIELD;
		if (bad) {
			release(f);
		}
		ERR_CONTINUE(bad, "len==0 || len>0xFFFF");

		char *tmpbuf = (char *)Memory::alloc_static(len, "IAPI_DB_File::IAPI_DB_File()");
		if (!tmpbuf) {
			release(f);
		}
		ERR_CONTINUE(!tmpbuf, "!tmpbuf");
		f->get_buffer((Uint8 *)tmpbuf, (int)len);
		bad = tmpbuf[len - 1] != 0;
		if (bad) {
			Memory::free_static(tmpbuf);
			release(f);
		}
		ERR_CONTINUE(bad, "tmpbuf[len-1]!=0");
		// A file cut short reads as zeros: its end is no terminator.
		bad = f->eof_reached();
		if (bad) {
			Memory::free_static(tmpbuf);
			release(f);
		}
		ERR_CONTINUE(bad, "f->eof_reached()");

		String path = decode_utf8(tmpbuf);
		Memory::free_static(tmpbuf);
		release(f);
		path_table.set(path, id);
		id_table.set(id, path);
	}

	dir->list_dir_end();
	memdelete(dir);
}

IAPI_DB_File::~IAPI_DB_File() {
	path_table.clear();
	id_table.clear();
	base_dir = String();
}
