#include "fileio/stored_stream_read.h"

#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_persist.h"
#include "types/variant_binary.h"

StoredStream::StoredStream(const Uint8 *p_bytes, int p_length) :
		bytes(p_bytes), length(p_length > 0 ? (Uint64)p_length : 0) {
}

StoredStream::StoredStream(FileAccess *p_file, Uint64 p_length) :
		file(p_file), at(p_file->get_pos()), length(p_length) {
}

namespace {

// A reader over the stream from its first byte, and where it stopped.
class StreamReader {
	const StoredStream &stream;
	DeserializerBuffer *from_bytes = nullptr;
	Deserializer_File *from_file = nullptr;

public:
	explicit StreamReader(const StoredStream &p_stream) :
			stream(p_stream) {
		if (stream.file) {
			if (stream.file->get_pos() != stream.at) {
				stream.file->seek(stream.at);
			}
			from_file = memnew(Deserializer_File(stream.file));
		} else {
			from_bytes = memnew(DeserializerBuffer(stream.bytes, (int)stream.length));
		}
	}

	~StreamReader() {
		if (from_file) {
			memdelete(from_file);
		}
		if (from_bytes) {
			memdelete(from_bytes);
		}
	}

	StreamReader(const StreamReader &) = delete;
	StreamReader &operator=(const StreamReader &) = delete;

	Deserializer *get() {
		if (from_file) {
			return from_file;
		}
		return from_bytes;
	}

	// What the stream's bytes pay for: a section whose length goes past its
	// file's end has only the bytes that are there.
	int64_t budget() const {
		int64_t there = (int64_t)stream.length;
		if (stream.file) {
			there = MIN(there, (int64_t)stream.file->get_len() - (int64_t)stream.at);
		}
		return Deserializer::stored_stream_budget(there);
	}

	// OK when the reading stopped exactly at the stream's last byte.
	Error check_end() {
		bool ran_past = false;
		int64_t left = 0;
		if (from_file) {
			ran_past = from_file->ran_past_end();
			left = (int64_t)stream.at + (int64_t)stream.length - (int64_t)stream.file->get_pos();
		} else {
			ran_past = from_bytes->ran_past_end();
			left = from_bytes->get_remaining_bytes();
		}
		// Past the end (a file section can be read on into the next one).
		ERR_FAIL_COND_V(ran_past || left < 0, ERR_FILE_CORRUPT, "ran_past || left<0", "ERR_FILE_CORRUPT");
		// Short of it: bytes after the stream.
		ERR_FAIL_COND_V(left > 0, ERR_FILE_CORRUPT, "left>0", "ERR_FILE_CORRUPT");
		return OK;
	}
};

typedef Error (*ReadFunc)(Deserializer *p_reader, void *p_target);

// Passes over the stream first when asked, then reads it with p_read: the
// one way both stores read what they stored.
Error read_stream(const StoredStream &p_stream, bool p_pass_first, ReadFunc p_read, void *p_target) {
	if (p_pass_first) {
		StreamReader pass(p_stream);
		Error err = pass_over_object_stream(pass.get());
		if (err == OK) {
			err = pass.check_end();
		}
		if (err != OK) {
			return ERR_FILE_CORRUPT;
		}
	}
	IAPI_Persist::ReadScope read;
	StreamReader reader(p_stream);
	reader.get()->set_memory_budget(reader.budget());
	Error err = p_read(reader.get(), p_target);
	if (err != OK) {
		return err;
	}
	return reader.check_end();
}

Error read_object_properties(Deserializer *p_reader, void *p_object) {
	return (*(const IRef<IAPI> *)p_object)->deserialize(p_reader);
}

Error read_creation_params(Deserializer *p_reader, void *p_params) {
	return IAPI::deserialize_creation_params(p_reader, *(Table<String, Variant> *)p_params);
}

} // namespace

Error read_stored_object(const StoredStream &p_stream, const IRef<IAPI> &p_object) {
	return read_stream(p_stream, true, read_object_properties, (void *)&p_object);
}

Error read_stored_creation_params(const StoredStream &p_stream, Table<String, Variant> &r_params) {
	return read_stream(p_stream, false, read_creation_params, &r_params);
}
