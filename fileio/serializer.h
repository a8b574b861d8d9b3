#ifndef FILEIO_SERIALIZER_H
#define FILEIO_SERIALIZER_H

#include "types/image/color.h"
#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

class Variant;

// Little-endian binary writer. Implementations provide the primitives; the
// math and colour values are written here on top of them. Every operation
// appends after what was written before: there is no seeking and no framing.
class Serializer {
public:
	virtual void add_int8(signed char p_value) = 0;
	virtual void add_uint8(unsigned char p_value) = 0;
	// Moves the bytes in one step. Counts of 0 or less write nothing.
	virtual void add_uint8_array(const unsigned char *p_data, int p_count) = 0;
	virtual void add_int16(short p_value) = 0;
	virtual void add_uint16(unsigned short p_value) = 0;
	virtual void add_uint16_array(const unsigned short *p_data, int p_count) = 0;
	virtual void add_int32(int p_value) = 0;
	virtual void add_uint32(unsigned int p_value) = 0;
	virtual void add_uint32_array(const unsigned int *p_data, int p_count) = 0;
	virtual void add_int64(long long p_value) = 0;
	virtual void add_uint64(unsigned long long p_value) = 0;
	virtual void add_uint64_array(const unsigned long long *p_data, int p_count) = 0;
	virtual void add_float(float p_value) = 0;
	virtual void add_float_array(const float *p_data, int p_count) = 0;
	virtual void add_double(double p_value) = 0;
	virtual void add_double_array(const double *p_data, int p_count) = 0;
	// The text as UTF-8 up to its first 0 character; the form depends on the
	// implementation (each reader reads only its own writer's strings).
	virtual void add_string(String p_string) = 0;
	// The variant's own binary form.
	virtual void add_variant(const Variant &p_variant) = 0;

	// x, y, z as floats.
	virtual void add_vector3(const Vector3 &p_vector);
	// The sixteen elements in storage order, each as a double.
	virtual void add_matrix4(const Matrix4 &p_matrix);
	// Normal x, y, z and the distance, as doubles.
	virtual void add_plane(const Plane &p_plane);
	// Position, then size, as vectors.
	virtual void add_rect3(const Rect3 &p_rect);
	// x, y, z, w as doubles.
	virtual void add_quat(const Quat &p_quat);
	// r, g, b, a as bytes.
	virtual void add_color(const Color &p_color);

	virtual ~Serializer() {}

protected:
	// What every add_variant does: hands the writer to the variant.
	static void write_variant(const Variant &p_variant, Serializer *p_serializer);
};

#endif
