#ifndef FILEIO_DESERIALIZER_H
#define FILEIO_DESERIALIZER_H

#include "types/image/color.h"
#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

class Variant;

// Little-endian binary reader, the mirror of Serializer. Every operation
// consumes bytes from the current position; it cannot be rewound.
class Deserializer {
public:
	virtual signed char get_int8() = 0;
	virtual unsigned char get_uint8() = 0;
	virtual void get_uint8_array(unsigned char *p_dest, int p_count) = 0;
	virtual short get_int16() = 0;
	virtual unsigned short get_uint16() = 0;
	virtual void get_uint16_array(unsigned short *p_dest, int p_count) = 0;
	virtual int get_int32() = 0;
	virtual unsigned int get_uint32() = 0;
	virtual void get_uint32_array(unsigned int *p_dest, int p_count) = 0;
	virtual long long get_int64() = 0;
	virtual unsigned long long get_uint64() = 0;
	virtual void get_uint64_array(unsigned long long *p_dest, int p_count) = 0;
	virtual float get_float() = 0;
	virtual void get_float_array(float *p_dest, int p_count) = 0;
	virtual double get_double() = 0;
	virtual void get_double_array(double *p_dest, int p_count) = 0;
	virtual String get_string() = 0;
	// Reads into r_variant through the variant's own binary form.
	virtual Error get_variant(Variant &r_variant) = 0;
	// Bytes left to read, so that a count read from the stream can be
	// checked before anything is allocated for it; -1 when the reader
	// cannot tell.
	virtual int64_t get_remaining_bytes() { return -1; }
	// Whether an object of this type may be made from an inline record of
	// this stream. Streams the engine stored itself hold any registered
	// type; a reader of outside data narrows it to what its writer writes.
	virtual bool accepts_inline_type(const String &) { return true; }
	// Whether a record naming a stored object by its ID may be read from
	// this stream (the object is loaded through the persistence registry,
	// at once or on demand). Streams the engine stored itself may hold
	// them; a reader of outside data whose writer writes none refuses them.
	virtual bool accepts_object_ids() { return true; }
	// Asked before p_bytes of memory, in p_blocks blocks of the dynamic pool
	// (a block for each array), are taken for what is read (array elements
	// and values at their in-memory size, and the objects a stream makes):
	// false refuses them, and the record is not read. Without a budget
	// (set_memory_budget) every request is granted; a reader of outside
	// data may keep a budget of its own.
	virtual bool reserve_memory(int64_t p_bytes, int p_blocks);
	// Bounds what the reads of this reader take in memory, counted as
	// reserve_memory counts it: -1 removes the bound. A reader of stored
	// values gives its stream stored_stream_budget of its bytes, so that a
	// few bytes cannot make objects that take hundreds of megabytes.
	void set_memory_budget(int64_t p_bytes) { memory_budget = p_bytes; }
	// What the reads may still take; -1 without a bound.
	int64_t get_memory_budget() const { return memory_budget; }
	// The budget of a stored stream of p_stream_bytes: a fixed allowance,
	// room for a few large objects of any stream, and a multiple of its
	// bytes, far above what the engine's own streams make of theirs.
	static int64_t stored_stream_budget(int64_t p_stream_bytes);
	enum {
		STORED_MEMORY_BASE = 16 * 1024 * 1024,
		STORED_MEMORY_PER_BYTE = 256
	};
	// Passes over the next p_count bytes as reading them would, without
	// holding them: what a walk of the variant form does with the bytes of
	// arrays and images. This reads them into a small buffer; a reader that
	// can move through its source without reading overrides it.
	virtual void skip_bytes(int64_t p_count);
	// Passes over the next string as get_string would read it, with the
	// same checks, without making it: what a walk does with text values.
	// This reads and drops it; a reader that can check a string without
	// decoding it overrides it.
	virtual void skip_string() { get_string(); }

	// Three floats into a zero vector.
	virtual Vector3 get_vector3();
	// Sixteen doubles narrowed to floats, into an identity matrix.
	virtual Matrix4 get_matrix4();
	// Four doubles narrowed to floats.
	virtual Plane get_plane();
	// Two vectors into a zero box.
	virtual Rect3 get_rect3();
	// Four doubles narrowed to floats, into the identity rotation.
	virtual Quat get_quat();
	// Four bytes into (0, 0, 0, 255).
	virtual Color get_color();

	virtual ~Deserializer() {}

protected:
	// What every get_variant does: hands the reader to the variant.
	static Error read_variant(Variant &r_variant, Deserializer *p_deserializer);

private:
	int64_t memory_budget = -1;
};

#endif
