#ifndef TESTS_SUPPORT_VARIANT_FILE_WRITER_H
#define TESTS_SUPPORT_VARIANT_FILE_WRITER_H

#include <functional>
#include <string>

#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "os/file_access.h"
#include "scene/nodes/particle_system_node.h"

// Writes into p_file, open for writing at its start, a variant file of one
// value named p_name, laid out as the file's writer lays it out: the names,
// the offsets, then the value p_value writes.
inline void write_one_value_variant_file(FileAccess *p_file, const String &p_name, const std::function<void(Serializer *)> &p_value) {
	Serializer_File out(p_file);
	Variant names(Variant::STRING_ARRAY, 1);
	names.array_set_string(0, p_name);
	out.add_variant(names);
	// The offsets: a type byte, a count and one offset.
	Variant offsets(Variant::INT_ARRAY, 1);
	offsets.array_set_int(0, (int)p_file->get_pos() + 9);
	out.add_variant(offsets);
	p_value(&out);
}

// A value record of p_count particle system nodes written inline, each as
// short as a node's stream can be: its type, no creation parameters, and
// its capacity unless it is the default.
inline void add_inline_particle_nodes(Serializer *p_out, int p_count, int p_capacity) {
	p_out->add_uint8(Variant::VARIANT_ARRAY);
	p_out->add_uint32((uint32_t)p_count);
	for (int i = 0; i < p_count; i++) {
		p_out->add_uint8(Variant::IOBJ);
		p_out->add_uint8(2); // written inline
		p_out->add_string("ParticleSystemNode");
		p_out->add_string(String());
		p_out->add_string("ParticleSystemNode");
		if (p_capacity != ParticleSystemNode::DEFAULT_MAX_PARTICLES) {
			p_out->add_string("max_particles");
			p_out->add_variant(Variant(p_capacity));
		}
		p_out->add_string(String());
	}
}

// A value record of p_count references to stored objects, each written as
// a writer writes a reference to a stored object: by its ID. The i-th names
// p_id + i * p_id_step (all the one object p_id by default).
inline void add_object_references(Serializer *p_out, int p_count, int p_id, int p_id_step = 0) {
	p_out->add_uint8(Variant::VARIANT_ARRAY);
	p_out->add_uint32((uint32_t)p_count);
	for (int i = 0; i < p_count; i++) {
		p_out->add_uint8(Variant::IOBJ);
		p_out->add_uint8(1); // by ID
		p_out->add_uint32((uint32_t)(p_id + i * p_id_step));
	}
}

// The same array holding the integers 0 to p_count - 1 in place of the
// references.
inline void add_integers(Serializer *p_out, int p_count) {
	p_out->add_uint8(Variant::VARIANT_ARRAY);
	p_out->add_uint32((uint32_t)p_count);
	for (int i = 0; i < p_count; i++) {
		p_out->add_uint8(Variant::INT);
		p_out->add_uint32((uint32_t)i);
	}
}

// The data of an object database row holding an IAPIData of one value
// named p_name, which p_value writes, as hex digits for an SQL blob
// literal (X'...').
inline std::string data_row_hex(const String &p_name, const std::function<void(Serializer *)> &p_value) {
	SerializerArray row;
	row.add_string("IAPIData");
	row.add_string(p_name);
	p_value(&row);
	row.add_string(String());
	DVector<Uint8> bytes = row.get_array();
	std::string hex;
	const char *digits = "0123456789ABCDEF";
	for (int i = 0; i < bytes.size(); i++) {
		hex += digits[bytes.get(i) >> 4];
		hex += digits[bytes.get(i) & 15];
	}
	return hex;
}

#endif
