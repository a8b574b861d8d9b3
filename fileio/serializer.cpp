/*
 * Breaks math and colour values down into the primitive writes of a concrete Serializer. No tags
 * or counts are added, so a reader has to take the parts back in the same order and widths.
 */
#include "fileio/serializer.h"

#include "types/variant.h"

// The binary form of a value belongs to Variant; writers only forward to it.
void Serializer::write_variant(const Variant &p_variant, Serializer *p_serializer) {
	p_variant.serialize(p_serializer);
}

void Serializer::add_vector3(const Vector3 &p_vector) {
	add_float(p_vector.x);
	add_float(p_vector.y);
	add_float(p_vector.z);
}

void Serializer::add_matrix4(const Matrix4 &p_matrix) {
	for (int i = 0; i < 16; i++) {
		// Each element is widened, making 128 bytes per matrix.
		add_double((double)p_matrix.elements[i]);
	}
}

void Serializer::add_plane(const Plane &p_plane) {
	add_double((double)p_plane.normal.x);
	add_double((double)p_plane.normal.y);
	add_double((double)p_plane.normal.z);
	add_double((double)p_plane.d);
}

void Serializer::add_rect3(const Rect3 &p_rect) {
	// Goes through the virtual add_vector3, so overriding that changes rectangles too.
	add_vector3(p_rect.pos);
	add_vector3(p_rect.size);
}

void Serializer::add_quat(const Quat &p_quat) {
	add_double((double)p_quat.x);
	add_double((double)p_quat.y);
	add_double((double)p_quat.z);
	add_double((double)p_quat.w);
}

void Serializer::add_color(const Color &p_color) {
	add_uint8(p_color.r);
	add_uint8(p_color.g);
	add_uint8(p_color.b);
	add_uint8(p_color.a);
}
