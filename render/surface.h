#ifndef RENDER_SURFACE_H
#define RENDER_SURFACE_H

#include <climits>
#include <cstdint>

#include "render/material.h"
#include "types/iapi/iapi.h"
#include "types/math/rect3.h"

// One drawable batch of vertex arrays of one primitive type, with an
// optional index array and a material.
class Surface : public IAPI {
public:
	// The array kinds; each FORMAT_ARRAY_ bit is 1 shifted left by its
	// ARRAY_ value. 1, 6, 7, 17 to 21 and 31 name no array.
	enum ArrayType : int {
		ARRAY_VERTEX = 0,
		ARRAY_NORMAL = 2,
		ARRAY_BINORMAL = 3,
		ARRAY_TANGENT = 4,
		ARRAY_COLOR = 5,
		ARRAY_TEX_UV_0 = 8,
		ARRAY_TEX_UV_1 = 9,
		ARRAY_TEX_UV_2 = 10,
		ARRAY_TEX_UV_3 = 11,
		ARRAY_TEX_UV_4 = 12,
		ARRAY_TEX_UV_5 = 13,
		ARRAY_TEX_UV_6 = 14,
		ARRAY_TEX_UV_7 = 15,
		ARRAY_WEIGHTS = 16,
		ARRAY_CUSTOM_0 = 22,
		ARRAY_CUSTOM_1 = 23,
		ARRAY_CUSTOM_2 = 24,
		ARRAY_CUSTOM_3 = 25,
		ARRAY_CUSTOM_4 = 26,
		ARRAY_CUSTOM_5 = 27,
		ARRAY_CUSTOM_6 = 28,
		ARRAY_CUSTOM_7 = 29,
		ARRAY_INDEX = 30
	};

	enum : int {
		FORMAT_ARRAY_VERTEX = 1 << ARRAY_VERTEX,
		FORMAT_ARRAY_NORMAL = 1 << ARRAY_NORMAL,
		FORMAT_ARRAY_BINORMAL = 1 << ARRAY_BINORMAL,
		FORMAT_ARRAY_TANGENT = 1 << ARRAY_TANGENT,
		FORMAT_ARRAY_COLOR = 1 << ARRAY_COLOR,
		FORMAT_ARRAY_TEX_UV_0 = 1 << ARRAY_TEX_UV_0,
		FORMAT_ARRAY_TEX_UV_1 = 1 << ARRAY_TEX_UV_1,
		FORMAT_ARRAY_TEX_UV_2 = 1 << ARRAY_TEX_UV_2,
		FORMAT_ARRAY_TEX_UV_3 = 1 << ARRAY_TEX_UV_3,
		FORMAT_ARRAY_TEX_UV_4 = 1 << ARRAY_TEX_UV_4,
		FORMAT_ARRAY_TEX_UV_5 = 1 << ARRAY_TEX_UV_5,
		FORMAT_ARRAY_TEX_UV_6 = 1 << ARRAY_TEX_UV_6,
		FORMAT_ARRAY_TEX_UV_7 = 1 << ARRAY_TEX_UV_7,
		FORMAT_ARRAY_WEIGHTS = 1 << ARRAY_WEIGHTS,
		FORMAT_ARRAY_CUSTOM_0 = 1 << ARRAY_CUSTOM_0,
		FORMAT_ARRAY_CUSTOM_1 = 1 << ARRAY_CUSTOM_1,
		FORMAT_ARRAY_CUSTOM_2 = 1 << ARRAY_CUSTOM_2,
		FORMAT_ARRAY_CUSTOM_3 = 1 << ARRAY_CUSTOM_3,
		FORMAT_ARRAY_CUSTOM_4 = 1 << ARRAY_CUSTOM_4,
		FORMAT_ARRAY_CUSTOM_5 = 1 << ARRAY_CUSTOM_5,
		FORMAT_ARRAY_CUSTOM_6 = 1 << ARRAY_CUSTOM_6,
		FORMAT_ARRAY_CUSTOM_7 = 1 << ARRAY_CUSTOM_7,
		FORMAT_ARRAY_INDEX = 1 << ARRAY_INDEX
	};

	enum PrimitiveType : int {
		PRIMITIVE_POINTS = 0,
		PRIMITIVE_LINES = 1,
		PRIMITIVE_LINE_STRIP = 2,
		PRIMITIVE_LINE_LOOP = 3,
		PRIMITIVE_TRIANGLES = 4,
		PRIMITIVE_TRIANGLE_STRIP = 5,
		PRIMITIVE_TRIANGLE_FAN = 6
	};

	enum : int {
		NO_INDEX_ARRAY = -1,
		MAX_WEIGHTS = 4,
		// MAX_WEIGHTS pairs of a bone index byte and a weight byte.
		MAX_WEIGHT_BYTES = 8,
		// Surface flag.
		FLAG_PACK_VERTICES = 2,
		// Bounds on a surface's vertex and index counts, far above any real
		// mesh: a stored surface beyond them is refused before its storage
		// is laid out.
		MAX_ARRAY_LEN = 1 << 20,
		MAX_INDEX_ARRAY_LEN = 1 << 22
	};

	// Formats of the custom arrays.
	enum : int {
		CUSTOM_FLOAT = 1,
		CUSTOM_FLOAT_2 = 2,
		CUSTOM_FLOAT_3 = 3,
		CUSTOM_INT32 = 4,
		CUSTOM_INT16 = 5,
		CUSTOM_INT8 = 6
	};

	String get_type() const override;
	bool is_type(String p_type) const override;

	// Where the p_width components of element p_index begin in an array of
	// them, for an index a surface's index array holds (a script's holds
	// any): -p_width, outside every array (each read of it reported by the
	// array), when the index is negative or its components lie past int's
	// range, so that no product wraps onto another element.
	static int component_at(int64_t p_index, int p_width) {
		return p_index >= 0 && p_index * p_width <= (int64_t)INT_MAX - (p_width - 1) ? (int)(p_index * p_width) : -p_width;
	}

	virtual void set_material(IRef<Material> p_material) = 0;
	virtual IRef<Material> get_material() const = 0;
	// Vertex, normal, binormal, tangent: REAL_ARRAY of 3 reals per vertex;
	// colour: INT_ARRAY of one packed colour per vertex; texture
	// coordinates: REAL_ARRAY of 2 reals per vertex; weights: BYTE_ARRAY of
	// MAX_WEIGHT_BYTES per vertex; index: INT_ARRAY of one index per index.
	virtual void set_array(ArrayType p_type, const Variant &p_array) = 0;
	virtual Variant get_array(ArrayType p_type) const = 0;
	virtual int get_array_len() const = 0;
	virtual int get_index_array_len() const = 0;
	virtual int get_format() const = 0;
	virtual int get_flags() const = 0;
	virtual void get_custom_array_format_flags(unsigned char *r_formats) const = 0;
	virtual PrimitiveType get_primitive_type() const = 0;
	virtual bool has_alpha() const = 0;
	virtual void create(PrimitiveType p_primitive, int p_format, int p_flags, int p_array_len, int p_index_array_len = NO_INDEX_ARRAY, const unsigned char *p_custom_formats = nullptr) = 0;
	// The box of the vertex array, in the surface's own space.
	virtual Rect3 get_AABB() const = 0;
};

#endif
