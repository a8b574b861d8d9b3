#ifndef OS_FILE_ACCESS_H
#define OS_FILE_ACCESS_H

#include "types/dvector.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

// Byte-level file access through the installed driver. Multi-byte values are
// little-endian unless the endian-swap flag asks for big-endian. The caller
// owns the object and destroys it with memdelete.
class FileAccess {
	bool endian_swap = false;
	bool encrypt = false;

public:
	enum {
		READ = 1,
		WRITE = 2,
		READ_WRITE = 3,
	};

	// Factory hook, stored by a driver's set_as_default.
	static FileAccess *(*create_func)();

	virtual Error open(const String &p_path, int p_mode) = 0;
	virtual void close() = 0;
	virtual bool is_open() const = 0;

	virtual void seek(unsigned int p_position) = 0;
	virtual void seek_end(int p_position = 0) = 0;
	virtual Uint32 get_pos() = 0;
	virtual Uint32 get_len() = 0;

	virtual bool eof_reached() const = 0;

	virtual Uint8 get_8() = 0;
	virtual Uint16 get_16();
	virtual Uint32 get_32();
	virtual Uint64 get_64();
	// Reads p_length bytes into p_dest; failures show in eof_reached/get_error.
	virtual void get_buffer(Uint8 *p_dest, int p_length);

	virtual Error get_error() const = 0;

	virtual void store_8(Uint8 p_byte) = 0;
	virtual void store_16(Uint16 p_value);
	virtual void store_32(Uint32 p_value);
	virtual void store_64(Uint64 p_value);
	virtual void store_buffer(const Uint8 *p_src, int p_length);

	virtual bool file_exists(const String &p_path) = 0;

	// What tells one state of the open file from another: the file it is
	// (device and node), its length and the times of its last write and of
	// its last change of any kind, to the nanosecond. Equal stamps of two
	// opens say the file was not changed between them, as far as the
	// system's clock tells (a rewrite of the same length in place within
	// one tick of the file system's clock keeps its times).
	struct Stamp {
		uint64_t device = 0;
		uint64_t node = 0;
		uint64_t length = 0;
		int64_t written_ns = 0;
		int64_t changed_ns = 0;
		bool operator==(const Stamp &p_other) const {
			return device == p_other.device && node == p_other.node && length == p_other.length && written_ns == p_other.written_ns &&
					changed_ns == p_other.changed_ns;
		}
	};
	// The open file's stamp; false when the driver cannot tell (a caller
	// then takes the file as changed).
	virtual bool get_stamp(Stamp *r_stamp) const {
		(void)r_stamp;
		return false;
	}

	virtual ~FileAccess();

	void set_endian_swap(bool p_swap) { endian_swap = p_swap; }
	bool get_endian_swap() const { return endian_swap; }
	// Scrambled files: a driver that supports it de-scrambles every byte read.
	void set_encrypt(bool p_encrypt) { encrypt = p_encrypt; }
	bool get_encrypt() const { return encrypt; }

	// A new file from the installed driver; null (with a report) without one.
	static FileAccess *create();

	// Every path a driver opens or tests goes through here.
	String fix_path(const String &p_path) const;

	// The byte a scrambled file holds at p_position, de-scrambled.
	static Uint8 unencrypt(Uint8 p_byte, Uint32 p_position);

protected:
	// De-scrambles p_length bytes read from positions p_position onwards.
	static void unencrypt_buffer(Uint8 *p_data, size_t p_length, Uint32 p_position);
};

// Reads a byte array held in memory as a read-only file. Never the default
// driver; made directly.
class FileAccessMemory : public FileAccess {
	DVector<Uint8> data;
	Uint32 length = 0;
	const Uint8 *read_ptr = nullptr;
	bool opened = false;
	Uint32 position = 0;
	// Set by a read that went past the end; a seek, open or close clears it.
	bool eof = false;

public:
	// A memory file has no path: always ERR_UNAVAILABLE.
	Error open(const String &p_path, int p_mode) override;
	void close() override;
	bool is_open() const override;

	void seek(unsigned int p_position) override;
	// Goes to the end whatever the offset.
	void seek_end(int p_position = 0) override;
	Uint32 get_pos() override;
	Uint32 get_len() override;

	// True once a read has gone past the end, until the next seek.
	bool eof_reached() const override;

	// At or past the end: 0, and the position stays.
	Uint8 get_8() override;
	void get_buffer(Uint8 *p_dest, int p_length) override;

	Error get_error() const override;

	// Read-only: reports and writes nothing.
	void store_8(Uint8 p_byte) override;

	bool file_exists(const String &p_path) override;

	~FileAccessMemory() override;

	// Opens over p_data (shared, and locked while open); READ only.
	virtual Error open(const DVector<Uint8> &p_data, int p_mode);

	// A memory file is never the default driver: reports, installs nothing.
	static void set_as_default();
};

#endif
