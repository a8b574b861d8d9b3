#ifndef FILEIO_STORED_STREAM_READ_H
#define FILEIO_STORED_STREAM_READ_H

#include "types/error_list.h"
#include "types/iapi/iapi.h"
#include "types/table.h"
#include "types/typedefs.h"

class FileAccess;

// The bytes of one stream of a stored object, as an object store holds
// them: a blob in memory, or a section of an open file that starts at the
// file's position when this is made (the file may hold fewer bytes than the
// section's length says). The caller keeps the bytes or the file alive
// while the stream is read.
struct StoredStream {
	const Uint8 *bytes = nullptr;
	FileAccess *file = nullptr;
	Uint32 at = 0; // the section's first byte in the file
	Uint64 length = 0;

	StoredStream(const Uint8 *p_bytes, int p_length);
	StoredStream(FileAccess *p_file, Uint64 p_length);
};

// How an object store reads what it stored. A stream must end exactly where
// its bytes do: one that runs past them (a blob or section cut short, whose
// missing bytes read as zeros) or stops before them (bytes after it, which
// the next save would drop without a word) is not what was stored, and is
// refused with ERR_FILE_CORRUPT and a report of which it was.
//
// The read is one read of the persistence registry (an object the stream
// names many times is loaded once), and what it makes is bounded by the
// stream's bytes (Deserializer::stored_stream_budget of those the stream
// has).

// An object's property stream: passed over first (pass_over_object_stream:
// nothing made or loaded), so that a stream that does not read whole leaves
// the object as it was; only then does the object read it. ERR_FILE_CORRUPT
// when the pass refuses it, otherwise what the object's reading gives (or
// ERR_FILE_CORRUPT when it does not end where the bytes do).
Error read_stored_object(const StoredStream &p_stream, const IRef<IAPI> &p_object);

// A creation parameter list, read into r_params (existing entries stay,
// those of the list are set). On a refusal r_params holds part of the list,
// which would build a different object: the caller reads into a table of
// its own, or empties it. What the list's reading gives,
// or ERR_FILE_CORRUPT when it does not end where the bytes do.
Error read_stored_creation_params(const StoredStream &p_stream, Table<String, Variant> &r_params);

#endif
