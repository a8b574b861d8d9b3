/*
 * Builds the composite reads, such as vectors, matrices and colors, from the primitive reads a
 * subclass supplies. It also keeps the memory budget, which reserve_memory draws down and
 * stored_stream_budget sizes from a stream's length.
 */
#include "fileio/deserializer.h"

#include "os/override_watch.h"
#include "types/variant.h"

// The binary form of a value belongs to Variant; readers only forward to it.
Error Deserializer::read_variant(Variant &r_variant, Deserializer *p_deserializer) {
	return r_variant.deserialize(p_deserializer);
}

bool Deserializer::reserve_memory(int64_t p_bytes, int p_blocks) {
	if (p_bytes < 0 || p_blocks < 0) {
		return false;
	}
	if (memory_budget < 0) {
		return true;
	}
	if (p_bytes > memory_budget) {
		return false;
	}
	// The budget only shrinks here: from 100, a request for 60 leaves 40, and a following one for
	// 50 is refused and still leaves 40.
	memory_budget -= p_bytes;
	return true;
}

int64_t Deserializer::stored_stream_budget(int64_t p_stream_bytes) {
	if (p_stream_bytes < 0) {
		p_stream_bytes = 0;
	}
	// A stream of 1000 bytes gets 16777216 + 256000 = 17033216 bytes.
	return (int64_t)STORED_MEMORY_BASE + p_stream_bytes * (int64_t)STORED_MEMORY_PER_BYTE;
}

void Deserializer::skip_bytes(int64_t p_count) {
	unsigned char scratch[4096];
	// A reader a script implements whose read failed ends the skip.
	OverrideWatch watch;
	while (p_count > 0 && !watch.failed()) {
		// A skip of 10000 bytes reads 4096, 4096 and then 1808.
		int chunk = p_count < (int64_t)sizeof(scratch) ? (int)p_count : (int)sizeof(scratch);
		get_uint8_array(scratch, chunk);
		p_count -= chunk;
	}
}

Vector3 Deserializer::get_vector3() {
	Vector3 v;
	v.x = get_float();
	v.y = get_float();
	v.z = get_float();
	return v;
}

Matrix4 Deserializer::get_matrix4() {
	Matrix4 m;
	for (int i = 0; i < 16; i++) {
		m.elements[i] = (float)get_double();
	}
	return m;
}

Plane Deserializer::get_plane() {
	Plane p;
	// These are doubles, 24 bytes in all, so get_vector3, which takes three floats, cannot replace
	// them.
	p.normal.x = (float)get_double();
	p.normal.y = (float)get_double();
	p.normal.z = (float)get_double();
	p.d = (float)get_double();
	return p;
}

Rect3 Deserializer::get_rect3() {
	Rect3 r;
	r.pos = get_vector3();
	r.size = get_vector3();
	return r;
}

Quat Deserializer::get_quat() {
	Quat q;
	q.x = (float)get_double();
	q.y = (float)get_double();
	q.z = (float)get_double();
	q.w = (float)get_double();
	return q;
}

Color Deserializer::get_color() {
	Color c(0, 0, 0, 255);
	c.r = get_uint8();
	c.g = get_uint8();
	c.b = get_uint8();
	c.a = get_uint8();
	return c;
}
