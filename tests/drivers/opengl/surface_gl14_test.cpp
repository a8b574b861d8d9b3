/*
 * Exercises Surface_GL14 through its public calls and through the fields that show how it laid out
 * its storage. Most tests go the same way: make() creates a surface from a format mask and two
 * counts, set_array fills it from a Variant, and get_array or the raw vertex bytes show what was
 * kept. Storage comes in two kinds, GL buffer objects or, for a format with weights, blocks of the
 * dynamic memory pool, and several tests run over both. Refusals are checked by the exact text
 * ErrorCapture collects, so a reworded condition in the driver needs the same change here.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <climits>
#include <string>
#include <vector>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/opengl/material_gl.h"
#include "drivers/opengl/surface_gl14.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "support/engine_env.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/gl_context.h"

namespace {

typedef std::vector<std::string> Messages;

// The size is the number of scalars, not of vertices: two normals are six entries. It is fixed by
// the Variant constructor before the loop, so each index written is already in range.
Variant reals(const std::vector<double> &p_values) {
	Variant v(Variant::REAL_ARRAY, (int)p_values.size());
	for (size_t i = 0; i < p_values.size(); i++) {
		v.array_set_real((int)i, p_values[i]);
	}
	return v;
}

Variant ints(const std::vector<int> &p_values) {
	Variant v(Variant::INT_ARRAY, (int)p_values.size());
	for (size_t i = 0; i < p_values.size(); i++) {
		v.array_set_int((int)i, p_values[i]);
	}
	return v;
}

// Values are given as int and narrowed to one byte, so anything outside 0 to 255 would wrap; the
// callers stay inside that range.
Variant bytes(const std::vector<int> &p_values) {
	Variant v(Variant::BYTE_ARRAY, (int)p_values.size());
	for (size_t i = 0; i < p_values.size(); i++) {
		v.array_set_byte((int)i, (Uint8)p_values[i]);
	}
	return v;
}

// Element by element, so that a difference names its place.
void expect_same(const Variant &p_got, const Variant &p_want, const char *p_what) {
	// ASSERT leaves only this helper when it fails, and the calling test goes on. Type and size
	// are compared first because the loop reads both variants by the type and length of p_want; a
	// nil result therefore stops here instead of being read as an array.
	ASSERT_EQ(p_got.get_type(), p_want.get_type()) << p_what;
	ASSERT_EQ(p_got.size(), p_want.size()) << p_what;
	for (int i = 0; i < p_want.size(); i++) {
		switch (p_want.get_type()) {
			case Variant::REAL_ARRAY:
				ASSERT_EQ(p_got.array_get_real(i), p_want.array_get_real(i)) << p_what << " at " << i;
				break;
			case Variant::INT_ARRAY:
				ASSERT_EQ(p_got.array_get_int(i), p_want.array_get_int(i)) << p_what << " at " << i;
				break;
			case Variant::BYTE_ARRAY:
				ASSERT_EQ(p_got.array_get_byte(i), p_want.array_get_byte(i)) << p_what << " at " << i;
				break;
			default:
				// Reached only when the wanted value is itself of a kind the helper cannot
				// compare, so a new array kind needs its own case above.
				FAIL() << p_what;
		}
	}
}

class SurfaceGL14Test : public GLTest {
protected:
	// Creates with flags 0 and does not check the outcome: a refused create still hands back a
	// surface, just one with configured false. Tests that read the layout therefore assert
	// configured or an expected count first.
	IRef<Surface_GL14> make(int p_format, int p_len, int p_index_len = Surface::NO_INDEX_ARRAY, Surface::PrimitiveType p_primitive = Surface::PRIMITIVE_TRIANGLES) {
		IRef<Surface_GL14> s(memnew(Surface_GL14));
		s->create(p_primitive, p_format, 0, p_len, p_index_len);
		return s;
	}

	static std::vector<uint8_t> vertex_bytes(const IRef<Surface_GL14> &p_surface) {
		// One record of stride bytes per vertex, so array_len records cover the whole vertex
		// storage; indices are kept apart and are not part of it.
		std::vector<uint8_t> out((size_t)(p_surface->stride * p_surface->array_len));
		// The copy has to sit between lock and unlock. Going through the surface's own calls lets
		// the same helper read a buffer object or a pool block without knowing which one it has.
		p_surface->array_lock(Surface_GL14::ARRAY_TARGET_VERTEX);
		p_surface->copy_from_array(Surface_GL14::ARRAY_TARGET_VERTEX, out.data(), 0, (int)out.size());
		p_surface->array_unlock(Surface_GL14::ARRAY_TARGET_VERTEX);
		return out;
	}
};

// Vertex arrays are interleaved in one record: position takes bytes 0 to 11, normal 12 to 23, UV
// 24 to 31, which makes a stride of 32. The index array has an entry in arrays as well, but lives
// in its own buffer.
TEST_F(SurfaceGL14Test, LayoutOfVertexNormalUVAndIndexInBufferObjects) {
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_INDEX;
	struct Case {
		int index_len;
		int index_size;
	} cases[] = { { 100, 2 }, { 65536, 2 }, { 70000, 4 } };
	// All three surfaces have 10 vertices, so the index width here is decided by the number of
	// indices alone: 65536 still gives 2 bytes each, 70000 gives 4.
	for (const Case &c : cases) {
		IRef<Surface_GL14> s = make(format, 10, c.index_len);
		ASSERT_TRUE(s->configured);
		// Asserted, not just expected, because the lines below index arrays[0] to arrays[3].
		ASSERT_EQ(s->array_count, 4);
		EXPECT_EQ(s->arrays[0].type, Surface::ARRAY_VERTEX);
		EXPECT_EQ(s->arrays[0].offset, 0);
		EXPECT_EQ(s->arrays[1].type, Surface::ARRAY_NORMAL);
		EXPECT_EQ(s->arrays[1].offset, 12);
		EXPECT_EQ(s->arrays[2].type, Surface::ARRAY_TEX_UV_0);
		EXPECT_EQ(s->arrays[2].offset, 24);
		EXPECT_EQ(s->arrays[3].type, Surface::ARRAY_INDEX);
		// Offset 0 because indices start their own buffer; they add nothing to the vertex stride.
		EXPECT_EQ(s->arrays[3].offset, 0);
		EXPECT_EQ(s->arrays[3].size, c.index_size) << c.index_len;
		EXPECT_EQ(s->get_index_size(), c.index_size);
		EXPECT_EQ(s->stride, 32);
		EXPECT_TRUE(s->use_VBO);
		EXPECT_TRUE(glIsBufferARB(s->vertex_id));
		EXPECT_TRUE(glIsBufferARB(s->index_id));
		// A surface uses one kind of storage at a time: with buffer objects in place the two pool
		// handles must stay null.
		EXPECT_TRUE(s->vertex_mem.is_null());
		EXPECT_TRUE(s->index_mem.is_null());
		EXPECT_EQ(s->get_index_array_len(), c.index_len);
		EXPECT_EQ(s->get_array_len(), 10);
		EXPECT_EQ(s->get_format(), format);

		GLint size = 0;
		// The size can only be asked of the bound buffer. Binding 0 afterwards matters, since with
		// an element buffer bound GL takes the index pointer of a draw call as an offset into it.
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, s->index_id);
		glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
		// For example 2 * 65536 = 131072 bytes, and 4 * 70000 = 280000 bytes.
		EXPECT_EQ(size, c.index_size * c.index_len);
	}
}

TEST_F(SurfaceGL14Test, IndicesOfMoreThan65536VerticesAre32Bit) {
	// Only three indices, so the vertex count makes the choice this time. With 65536 vertices the
	// highest index is 65535, the last value 16 bits can hold; 70001 vertices need the wider type.
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 70001, 3);
	EXPECT_EQ(s->get_index_size(), 4);
	IRef<Surface_GL14> small = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 65536, 3);
	EXPECT_EQ(small->get_index_size(), 2);
}

TEST_F(SurfaceGL14Test, LayoutWithWeightsLivesInDynamicBlocks) {
	// Position takes 12 bytes, the packed colour 4 and the weights 8, so the weights begin at 16
	// and a record is 24 bytes long.
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_WEIGHTS | Surface::FORMAT_ARRAY_INDEX, 5, 9);
	ASSERT_TRUE(s->configured);
	ASSERT_EQ(s->array_count, 4);
	EXPECT_EQ(s->arrays[0].offset, 0);
	EXPECT_EQ(s->arrays[1].offset, 12);
	EXPECT_EQ(s->arrays[2].offset, 16);
	EXPECT_EQ(s->arrays[2].size, 8);
	EXPECT_EQ(s->stride, 24);
	EXPECT_FALSE(s->use_VBO);
	// Id 0 is never a buffer object in GL, so it stands for having none.
	EXPECT_EQ(s->vertex_id, 0u);
	EXPECT_EQ(s->index_id, 0u);
	ASSERT_FALSE(s->vertex_mem.is_null());
	ASSERT_FALSE(s->index_mem.is_null());
	// 24 * 5 = 120 bytes of vertices and 2 * 9 = 18 bytes of indices, exact sizes with no padding
	// added.
	EXPECT_EQ(Memory::get_size(s->vertex_mem), 24 * 5);
	EXPECT_EQ(Memory::get_size(s->index_mem), 2 * 9);

	ErrorCapture errors;
	// Zero vertices is a legal count: the surface becomes configured with no block at all, and the
	// null handle is not reported as a failed allocation.
	IRef<Surface_GL14> empty = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS, 0);
	EXPECT_TRUE(empty->configured);
	EXPECT_TRUE(empty->vertex_mem.is_null());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SurfaceGL14Test, CreateRefusals) {
	// The same object goes through every refusal below and is then created properly, which shows
	// that a refused create leaves nothing behind that would block a later one.
	IRef<Surface_GL14> s(memnew(Surface_GL14));
	{
		ErrorCapture errors;
		s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_NORMAL, 0, 3);
		EXPECT_EQ(errors.messages(), Messages({ "Condition ' (p_format&FORMAT_ARRAY_VERTEX)==0 ' failed." }));
		EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/surface_gl14.cpp");
		EXPECT_FALSE(s->configured);
	}
	struct Case {
		int primitive;
		int len;
		int index_len;
		const char *message;
	} cases[] = {
		{ 7, 3, -1, "Condition ' p_primitive<0 || p_primitive>6 ' failed." },
		{ -1, 3, -1, "Condition ' p_primitive<0 || p_primitive>6 ' failed." },
		{ 4, -3, -1, "Condition ' p_array_len<0 ' failed." },
		// Counts a stored surface may not carry: refused before any storage.
		{ 4, Surface::MAX_ARRAY_LEN + 1, -1, "Condition ' p_array_len>MAX_ARRAY_LEN ' failed." },
		{ 4, INT_MAX / 16, -1, "Condition ' p_array_len>MAX_ARRAY_LEN ' failed." },
		{ 4, 3, Surface::MAX_INDEX_ARRAY_LEN + 1, "Condition ' p_index_array_len>MAX_INDEX_ARRAY_LEN ' failed." },
		{ 4, 3, INT_MAX / 2, "Condition ' p_index_array_len>MAX_INDEX_ARRAY_LEN ' failed." },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		// The format holds position and normal, a record of 24 bytes. INT_MAX / 16 such records
		// come to about 3.2 billion bytes, more than an int can hold, so the count has to be
		// limited before it is multiplied by the stride. INT_MAX / 2 indices of 4 bytes overflow
		// in the same way.
		s->create((Surface::PrimitiveType)c.primitive, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_INDEX, 0, c.len, c.index_len);
		EXPECT_EQ(errors.messages(), Messages({ c.message }));
		EXPECT_FALSE(s->configured) << c.message;
		// No array table and no GL buffer: the parameters are checked before anything is
		// allocated.
		EXPECT_EQ(s->arrays, nullptr);
		EXPECT_EQ(s->vertex_id, 0u);
	}

	// Flags 2, lines and 4 vertices differ from what the second create asks for, so a getter that
	// returned the newer value would be noticed.
	s->create(Surface::PRIMITIVE_LINES, Surface::FORMAT_ARRAY_VERTEX, 2, 4);
	ASSERT_TRUE(s->configured);
	ErrorCapture errors;
	// A surface can be created once. The second call is refused whole, and the getters below still
	// give the primitive, format, flags and counts of the first.
	s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, 0, 9);
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' configured ' failed." }));
	EXPECT_EQ(s->get_primitive_type(), Surface::PRIMITIVE_LINES);
	EXPECT_EQ(s->get_format(), Surface::FORMAT_ARRAY_VERTEX);
	EXPECT_EQ(s->get_flags(), 2);
	EXPECT_EQ(s->get_array_len(), 4);
	// Without an index array the length reads as 0, whatever marker was passed to create.
	EXPECT_EQ(s->get_index_array_len(), 0);
}

TEST_F(SurfaceGL14Test, WithoutBufferObjectsOnlyWeightedSurfacesAreMade) {
	// GLEW's extension test is a macro that reads the __GLEW_ variable, so overwriting the
	// variable makes the driver see a context without buffer objects.
	GLboolean saved = GLEW_ARB_vertex_buffer_object;
	__GLEW_ARB_vertex_buffer_object = GL_FALSE;
	ErrorCapture errors;
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX, 3);
	IRef<Surface_GL14> weighted = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS, 3);
	// Put back before the checks, because the variable is global to the process and later tests in
	// the same run need buffer objects.
	__GLEW_ARB_vertex_buffer_object = saved;
	// One message for two surfaces: the weighted one lives in pool memory and does not need the
	// extension.
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' !GLEW_ARB_vertex_buffer_object ' failed." }));
	EXPECT_FALSE(s->configured);
	EXPECT_TRUE(weighted->configured);
}

TEST_F(SurfaceGL14Test, IndexBitWithoutIndicesStaysConfiguredWithoutIndexStorage) {
	// Both lengths mean no indices although the format asks for them. That is reported but not
	// refused: the surface is usable for drawing without indices and simply has no index storage.
	for (int len : { 0, -1 }) {
		ErrorCapture errors;
		IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 3, len);
		EXPECT_EQ(errors.messages(), Messages({ "p_index_array_len==NO_INDEX_ARRAY" }));
		EXPECT_TRUE(s->configured);
		EXPECT_EQ(s->get_index_array_len(), 0);
		EXPECT_EQ(s->index_id, 0u);
		errors.clear();
		// With no index storage there is nowhere to put the values, so set_array stops at the
		// length before it looks at the array's contents.
		s->set_array(Surface::ARRAY_INDEX, ints({ 0, 1, 2 }));
		EXPECT_EQ(errors.messages(), Messages({ "Condition ' index_array_len<=0 ' failed." }));
	}
	IRef<Surface_GL14> plain = make(Surface::FORMAT_ARRAY_VERTEX, 3);
	EXPECT_EQ(plain->get_index_array_len(), 0);
}

TEST_F(SurfaceGL14Test, SetArrayChecksTypeAndSizeAndWritesNothingWhenRefused) {
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_INDEX;
	// Two vertices and three indices give the sizes the cases below have to miss: 6 reals for
	// normals, 2 ints for colours, 4 reals for UVs, and index values of 0 or 1.
	IRef<Surface_GL14> s = make(format, 2, 3);
	Variant normals = reals({ 0, 1, 0, 1, 0, 0 });
	Variant colors = ints({ 0x11223344, 0x55667788 });
	Variant uvs = reals({ 0.5, 0.25, 1, 0 });
	Variant indices = ints({ 1, 0, 1 });
	// Known good values go in first. The refused calls must leave them alone, and that is read
	// back after the loop.
	s->set_array(Surface::ARRAY_NORMAL, normals);
	s->set_array(Surface::ARRAY_COLOR, colors);
	s->set_array(Surface::ARRAY_TEX_UV_0, uvs);
	s->set_array(Surface::ARRAY_INDEX, indices);

	struct Case {
		Surface::ArrayType type;
		Variant value;
		const char *message;
	} cases[] = {
		{ Surface::ARRAY_NORMAL, ints({ 1, 2, 3, 4, 5, 6 }), "Condition ' p_array.get_type() != Variant::REAL_ARRAY ' failed." },
		{ Surface::ARRAY_NORMAL, reals({ 9, 9, 9, 9, 9 }), "Condition ' p_array.size() != array_len*3 ' failed." },
		{ Surface::ARRAY_COLOR, reals({ 1, 2 }), "Condition ' p_array.get_type() != Variant::INT_ARRAY ' failed." },
		{ Surface::ARRAY_COLOR, ints({ 7, 7, 7 }), "Condition ' p_array.size() != array_len ' failed." },
		{ Surface::ARRAY_TEX_UV_0, bytes({ 1, 2, 3, 4 }), "Condition ' p_array.get_type() != Variant::REAL_ARRAY ' failed." },
		{ Surface::ARRAY_TEX_UV_0, reals({ 9, 9, 9 }), "Condition ' p_array.size() != array_len*2 ' failed." },
		{ Surface::ARRAY_INDEX, reals({ 0, 1, 1 }), "Condition ' p_array.get_type() != Variant::INT_ARRAY ' failed." },
		{ Surface::ARRAY_INDEX, ints({ 0, 1 }), "Condition ' p_array.size() != index_array_len ' failed." },
		{ Surface::ARRAY_INDEX, ints({ 0, 2, 1 }), "Condition ' index<0 || index>=array_len ' failed." },
		{ Surface::ARRAY_INDEX, ints({ 0, -1, 1 }), "Condition ' index<0 || index>=array_len ' failed." },
		{ Surface::ARRAY_BINORMAL, reals({ 0, 0, 0, 0, 0, 0 }), "Condition ' idx==-1 ' failed." },
		{ (Surface::ArrayType)32, reals({ 0, 0, 0, 0, 0, 0 }), "Index p_type out of size (32)." },
		{ (Surface::ArrayType)-1, reals({ 0, 0, 0, 0, 0, 0 }), "Index p_type out of size (32)." },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		// Wrong types come with the right number of entries and wrong sizes with the right type,
		// so one check fails at a time. The index cases { 0, 2, 1 } and { 0, -1, 1 } begin with a
		// valid 0 where a 1 is stored: a driver that wrote while checking would change the first
		// index before it met the bad one.
		s->set_array(c.type, c.value);
		EXPECT_EQ(errors.messages(), Messages({ c.message }));
	}
	expect_same(s->get_array(Surface::ARRAY_NORMAL), normals, "normals");
	expect_same(s->get_array(Surface::ARRAY_COLOR), colors, "colors");
	expect_same(s->get_array(Surface::ARRAY_TEX_UV_0), uvs, "uvs");
	// Still { 1, 0, 1 }, so the whole index array is checked before the first value is stored.
	expect_same(s->get_array(Surface::ARRAY_INDEX), indices, "indices");

	// One vertex needs 8 weight bytes. Eight ints have the right count but the wrong type, three
	// bytes the right type but the wrong count.
	IRef<Surface_GL14> weighted = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS, 1);
	ErrorCapture errors;
	weighted->set_array(Surface::ARRAY_WEIGHTS, ints({ 1, 2, 3, 4, 5, 6, 7, 8 }));
	weighted->set_array(Surface::ARRAY_WEIGHTS, bytes({ 1, 2, 3 }));
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' p_array.get_type() != Variant::BYTE_ARRAY ' failed.",
										 "Condition ' p_array.size() != array_len*8 ' failed." }));

	IRef<Surface_GL14> unconfigured(memnew(Surface_GL14));
	errors.clear();
	// Before create there is no array table to search, so both directions stop at the configured
	// check; get_array reports it and returns nil.
	unconfigured->set_array(Surface::ARRAY_VERTEX, reals({ 0, 0, 0 }));
	EXPECT_TRUE(unconfigured->get_array(Surface::ARRAY_VERTEX).is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' !configured ' failed.", "Condition ' !configured ' failed. returned: Variant()" }));
}

TEST_F(SurfaceGL14Test, EveryArrayKindReadsBackInBothStorages) {
	const int common = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_BINORMAL |
			Surface::FORMAT_ARRAY_TANGENT | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_TEX_UV_7 |
			Surface::FORMAT_ARRAY_INDEX;
	for (bool weights : { false, true }) {
		// The weights bit alone switches the storage, as the assertion below confirms; the other
		// arrays and their values are the same in both rounds.
		IRef<Surface_GL14> s = make(common | (weights ? Surface::FORMAT_ARRAY_WEIGHTS : 0), 3, 4);
		ASSERT_EQ(s->use_VBO, !weights);
		struct Case {
			Surface::ArrayType type;
			Variant value;
		} cases[] = {
			{ Surface::ARRAY_VERTEX, reals({ 1, 2, 3, -4, 5.5, 6, 0.125, -8, 9 }) },
			{ Surface::ARRAY_NORMAL, reals({ 0, 1, 0, 1, 0, 0, 0, 0, 1 }) },
			{ Surface::ARRAY_BINORMAL, reals({ 0.5, 0.5, 0, 1, 1, 1, -1, -1, -1 }) },
			{ Surface::ARRAY_TANGENT, reals({ 3, 2, 1, 6, 5, 4, 9, 8, 7 }) },
			{ Surface::ARRAY_COLOR, ints({ (int)0xFF0000FF, 0x7F00FF00, (int)0x80FF0000 }) },
			{ Surface::ARRAY_TEX_UV_0, reals({ 0, 0, 1, 0, 1, 1 }) },
			{ Surface::ARRAY_TEX_UV_7, reals({ 0.25, 0.75, 2, 3, -1, 0 }) },
			{ Surface::ARRAY_INDEX, ints({ 2, 1, 0, 2 }) },
			{ Surface::ARRAY_WEIGHTS, bytes({ 0, 255, 1, 0, 2, 0, 3, 0, 4, 128, 5, 127, 0, 0, 0, 0, 7, 1, 8, 2, 9, 3, 10, 249 }) },
		};
		// All arrays are written before any is read. As the vertex arrays share each record, a
		// wrong offset or stride in one of them would overwrite a neighbour, which reading
		// straight after each write would not show.
		for (const Case &c : cases) {
			if (c.type == Surface::ARRAY_WEIGHTS && !weights) {
				continue;
			}
			ErrorCapture errors;
			s->set_array(c.type, c.value);
			EXPECT_EQ(errors.count(), 0u) << errors.last();
		}
		for (const Case &c : cases) {
			if (c.type == Surface::ARRAY_WEIGHTS && !weights) {
				continue;
			}
			// Exact comparison works because every real used here can be held by a 32-bit float
			// without rounding, 0.125 and 5.5 included.
			expect_same(s->get_array(c.type), c.value, weights ? "dynamic storage" : "buffer objects");
		}
		// A colour is stored r, g, b, a: r from bits 0-7.
		std::vector<uint8_t> raw = vertex_bytes(s);
		// The offset is looked up and not written as a number, because it depends on which arrays
		// come before the colour in the record.
		int color_offset = s->arrays[s->_find_array(Surface::ARRAY_COLOR)].offset;
		EXPECT_EQ(raw[color_offset], 0xFF);
		EXPECT_EQ(raw[color_offset + 3], 0xFF);
		// The second vertex, one stride further on, holds 0x7F00FF00: green is 0xFF at byte 1 and
		// alpha 0x7F at byte 3.
		EXPECT_EQ(raw[s->stride + color_offset + 1], 0xFF);
		EXPECT_EQ(raw[s->stride + color_offset + 3], 0x7F);
		// The record begins with the position.
		float x;
		// Copied with memcpy because a vector of bytes promises no alignment or type for reading a
		// float in place. The second position begins with -4.
		memcpy(&x, &raw[s->stride], 4);
		EXPECT_EQ(x, -4.0f);
	}
}

TEST_F(SurfaceGL14Test, SeventyThousandIndicesReadBackUnchanged) {
	const int n = 70000;
	std::vector<int> values(n);
	for (int i = 0; i < n; i++) {
		// The multiplication stays in int: 69999 * 7919 is about 554 million. The remainder
		// scatters the values over 0 to 70000, so neighbouring indices differ widely.
		values[i] = (i * 7919) % 70001;
	}
	// Guarantees one index that does not fit 16 bits: cut to two bytes, 70000 would come back as
	// 4464.
	values[5] = 70000;
	Variant indices = ints(values);

	// With 70000 vertices the highest valid index is 69999, so the single 70000 is enough to
	// refuse the array.
	IRef<Surface_GL14> too_few = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 70000, n);
	{
		ErrorCapture errors;
		too_few->set_array(Surface::ARRAY_INDEX, indices);
		EXPECT_EQ(errors.messages(), Messages({ "Condition ' index<0 || index>=array_len ' failed." }));
		// The refused array does not count as filled, so reading it gives nil and not a block of
		// unset indices.
		EXPECT_TRUE(too_few->get_array(Surface::ARRAY_INDEX).is_nil());
	}

	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 70001, n);
	ASSERT_EQ(s->get_index_size(), 4);
	s->set_array(Surface::ARRAY_INDEX, indices);
	expect_same(s->get_array(Surface::ARRAY_INDEX), indices, "70000 indices");
	// The property path gives the same data as get_array, here checked at the planted index.
	EXPECT_EQ(s->get("array/index").array_get_int(5), 70000);

	for (int i = 0; i < n; i++) {
		values[i] = (i * 7919) % 70000;
	}
	Variant in_range = ints(values);
	// Taking the remainder by 70000 keeps every value at 69999 or below, so the surface that
	// refused before now accepts; the refusal left no lasting mark.
	too_few->set_array(Surface::ARRAY_INDEX, in_range);
	expect_same(too_few->get_array(Surface::ARRAY_INDEX), in_range, "70000 indices of 70000 vertices");
}

TEST_F(SurfaceGL14Test, PositionsGiveTheBoxAndAlphaFollowsTheColours) {
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_COLOR, 3);
	EXPECT_EQ(s->get_AABB(), Rect3());
	// The box is kept as position and size: x runs from -1 to 1, y from 0 to 5 and z from 0 to 3,
	// which gives the corner (-1, 0, 0) and the size (2, 5, 3).
	s->set_array(Surface::ARRAY_VERTEX, reals({ 0, 0, 0, 1, 2, 3, -1, 5, 0 }));
	EXPECT_EQ(s->get_AABB(), Rect3(Vector3(-1, 0, 0), Vector3(2, 5, 3)));
	// Rebuilt from scratch each time, not merged with the old box.
	s->set_array(Surface::ARRAY_VERTEX, reals({ 10, 10, 10, 11, 10, 10, 10, 12, 10 }));
	EXPECT_EQ(s->get_AABB(), Rect3(Vector3(10, 10, 10), Vector3(1, 2, 0)));

	EXPECT_FALSE(s->has_alpha());
	// Alpha is the top byte. A single 0xFE among the three colours makes the surface transparent,
	// and storing colours that are all 0xFF clears that again, so the flag is worked out anew with
	// each colour array.
	s->set_array(Surface::ARRAY_COLOR, ints({ (int)0xFF0000FFu, (int)0xFE00FF00u, (int)0xFFFF0000u }));
	EXPECT_TRUE(s->has_alpha());
	s->set_array(Surface::ARRAY_COLOR, ints({ (int)0xFF0000FFu, (int)0xFF00FF00u, (int)0xFFFF0000u }));
	EXPECT_FALSE(s->has_alpha());
}

// Derived from the driver's own material class, so the surface accepts it. It always claims alpha,
// which lets a test see the material's answer reach the surface.
class AlphaMaterial : public Material_GL {
public:
	bool has_alpha() const override { return true; }
};

// A complete Material that does not derive from Material_GL. It also claims alpha, but the surface
// should never hold it, because its cast to the driver's class fails.
class OtherMaterial : public Material {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	int get_layer() const override { return 0; }
	bool has_alpha() const override { return true; }
	bool has_scissor_enabled() const override { return false; }
	void set_user_data(String) override {}
	String get_user_data() const override { return String(); }
};

TEST_F(SurfaceGL14Test, MaterialOfTheDriverOnly) {
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX, 3);
	IRef<Material> alpha(memnew(AlphaMaterial));
	s->set_material(alpha);
	EXPECT_EQ(s->get_material(), alpha);
	// There is no colour array in this surface, so the alpha can only come from the material.
	EXPECT_TRUE(s->has_alpha());

	ErrorCapture errors;
	s->set_material(IRef<Material>(memnew(OtherMaterial)));
	EXPECT_EQ(errors.messages(), Messages({ "Invalid Type Assignment (safe cast failed)" }));
	// A failed cast leaves the former material in place and does not clear it.
	EXPECT_EQ(s->get_material(), alpha);

	// A nil Variant takes the material away, and the alpha goes with it. The property then accepts
	// the material as an interface reference and hands the same object back.
	s->set("material", Variant());
	EXPECT_TRUE(s->get_material().is_null());
	EXPECT_FALSE(s->has_alpha());
	s->set("material", Variant(alpha));
	EXPECT_EQ(s->get_material(), alpha);
	EXPECT_EQ(s->get("material").get_IOBJ(), alpha);
	EXPECT_EQ(s->get_property_hint("material").type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(s->get_property_hint("material").hint, "Material");
	EXPECT_EQ(s->get_property_hint("array/vertex").type, IAPI::PropertyHint::HINT_NONE);
}

TEST_F(SurfaceGL14Test, Properties) {
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 3, 3);
	List<IAPI::PropertyInfo> list;
	s->get_property_list(&list);
	struct Want {
		const char *path;
		Variant::Type type;
		uint32_t usage;
	} want[] = {
		{ "format/primitive", Variant::INT, 32 },
		{ "format/array", Variant::INT, 32 },
		{ "format/flags", Variant::INT, 32 },
		{ "format/array_len", Variant::INT, 32 },
		{ "format/index_array_len", Variant::INT, 32 },
		{ "format/custom_array", Variant::INT_ARRAY, 32 },
		{ "material", Variant::IOBJ, 7 },
		{ "array/vertex", Variant::REAL_ARRAY, 7 },
		{ "array/index", Variant::INT_ARRAY, 7 },
	};
	// The count is asserted because the loop walks want alongside the list and would run past its
	// end if the list were longer. The order is compared too: creation parameters, then the
	// material, then one entry for each array of the format.
	ASSERT_EQ(list.size(), (int)(sizeof(want) / sizeof(want[0])));
	int i = 0;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next(), i++) {
		EXPECT_EQ(e->get().path, want[i].path);
		EXPECT_EQ(e->get().type, want[i].type) << want[i].path;
		EXPECT_EQ(e->get().usage_flags, want[i].usage) << want[i].path;
	}

	EXPECT_EQ(s->get("format/primitive").get_int(), Surface::PRIMITIVE_TRIANGLES);
	EXPECT_EQ(s->get("format/array").get_int(), Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX);
	EXPECT_EQ(s->get("format/array_len").get_int(), 3);
	EXPECT_EQ(s->get("format/index_array_len").get_int(), 3);
	Variant custom = s->get("format/custom_array");
	EXPECT_EQ(custom.get_type(), Variant::BYTE_ARRAY);
	EXPECT_EQ(custom.size(), 4);
	// Creation parameters are read-only.
	s->set("format/array_len", 9);
	EXPECT_EQ(s->get_array_len(), 3);

	Variant v = reals({ 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	// Setting by path goes through the same storage as set_array, so either way of reading must
	// give the same values.
	s->set("array/vertex", v);
	expect_same(s->get("array/vertex"), v, "array/vertex");
	s->set("array/index", ints({ 2, 0, 1 }));
	expect_same(s->get("array/index"), s->get_array(Surface::ARRAY_INDEX), "array/index");

	{
		ErrorCapture errors;
		// An unknown name below array/ gives nil in silence, as does setting an unknown path; only
		// reading a path outside the known groups is reported.
		EXPECT_TRUE(s->get("array/bogus").is_nil());
		s->set("array/bogus", 1);
		s->set("bogus", 1);
		EXPECT_EQ(errors.count(), 0u);
		EXPECT_TRUE(s->get("bogus").is_nil());
		EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed, returning: Variant()" }));
	}

	IRef<Surface_GL14> unconfigured(memnew(Surface_GL14));
	List<IAPI::PropertyInfo> none;
	// Without a format there is nothing to list, and every read gives nil without a report, the
	// unknown path included.
	unconfigured->get_property_list(&none);
	EXPECT_EQ(none.size(), 0);
	ErrorCapture errors;
	EXPECT_TRUE(unconfigured->get("format/array").is_nil());
	EXPECT_TRUE(unconfigured->get("bogus").is_nil());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SurfaceGL14Test, FactoryNeedsEveryCreationParameter) {
	Table<String, Variant> params;
	params.set("format/primitive", (int)Surface::PRIMITIVE_LINES);
	params.set("format/array", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	params.set("format/flags", 2);
	params.set("format/array_len", 4);
	params.set("format/index_array_len", -1);

	// One parameter short: the factory still returns an object, but does not call it configured.
	// Callers must look at configured and not only for a null reference.
	IRef<Surface_GL14> partial = Surface_GL14::_iapi_default_instance_func("Surface", params);
	ASSERT_FALSE(partial.is_null());
	EXPECT_FALSE(partial->configured);

	params.set("format/custom_array", Variant(Variant::BYTE_ARRAY, 4));
	IRef<Surface_GL14> s = Surface_GL14::_iapi_default_instance_func("Surface", params);
	ASSERT_TRUE(s->configured);
	EXPECT_EQ(s->get_primitive_type(), Surface::PRIMITIVE_LINES);
	EXPECT_EQ(s->get_format(), Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	EXPECT_EQ(s->get_flags(), 2);
	EXPECT_EQ(s->get_array_len(), 4);
	// The object reports the driver's class as its type but is saved under the general name
	// Surface, so stored data is not tied to this driver. is_type answers to both names.
	EXPECT_EQ(s->get_type(), "Surface_GL14");
	EXPECT_EQ(s->persist_as(), "Surface");
	EXPECT_TRUE(s->is_type("Surface"));
	EXPECT_TRUE(s->is_type("Surface_GL14"));
}

TEST_F(SurfaceGL14Test, SavedSurfaceComesBackThroughTheFactory) {
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_INDEX, 3, 6, Surface::PRIMITIVE_LINES);
	Variant vertices = reals({ 1, 2, 3, 4, 5, 6, -7, 8, 9 });
	// The first two colours have an alpha byte of 0 and the third 0xFE, so the restored surface
	// must report alpha without being told.
	Variant colors = ints({ 1, 2, (int)0xFE000000u });
	Variant indices = ints({ 0, 1, 1, 2, 2, 0 });
	s->set_array(Surface::ARRAY_VERTEX, vertices);
	s->set_array(Surface::ARRAY_COLOR, colors);
	s->set_array(Surface::ARRAY_INDEX, indices);

	SerializerArray creation, data;
	// Two streams are needed: the creation parameters must be known before the object exists, and
	// the array contents can only be set once its storage has been laid out.
	ASSERT_EQ(s->serialize_creation_params(&creation), OK);
	ASSERT_EQ(s->serialize(&data, IAPI::USAGE_DATABASE), OK);
	DVector<Uint8> c = creation.get_array(), d = data.get_array();

	Table<String, Variant> params;
	// The deserializer works on the raw pointer, so the lock has to last until the last read from
	// it.
	c.read_lock();
	DeserializerBuffer creation_in(c.read(), c.size());
	ASSERT_EQ(IAPI::deserialize_creation_params(&creation_in, params), OK);
	c.read_unlock();
	IRef<Surface_GL14> back = Surface_GL14::_iapi_default_instance_func("Surface", params);
	ASSERT_TRUE(back->configured);
	d.read_lock();
	DeserializerBuffer data_in(d.read(), d.size());
	EXPECT_EQ(back->deserialize(&data_in), OK);
	d.read_unlock();

	EXPECT_EQ(back->get_primitive_type(), Surface::PRIMITIVE_LINES);
	expect_same(back->get_array(Surface::ARRAY_VERTEX), vertices, "vertices");
	expect_same(back->get_array(Surface::ARRAY_COLOR), colors, "colors");
	expect_same(back->get_array(Surface::ARRAY_INDEX), indices, "indices");
	// The box and the alpha flag are compared as well, since both are derived from the arrays and
	// have to be right after loading.
	EXPECT_EQ(back->get_AABB(), s->get_AABB());
	EXPECT_TRUE(back->has_alpha());
}

TEST_F(SurfaceGL14Test, DestructionDeletesBuffersAndFreesBlocks) {
	GLuint vertex_id, index_id;
	{
		IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 3, 3);
		// The names are copied out because the surface is gone when they are checked. The
		// assertions make sure they were real buffers, or the checks after the block would prove
		// nothing.
		vertex_id = s->vertex_id;
		index_id = s->index_id;
		ASSERT_TRUE(glIsBufferARB(vertex_id));
		ASSERT_TRUE(glIsBufferARB(index_id));
	}
	EXPECT_FALSE(glIsBufferARB(vertex_id));
	EXPECT_FALSE(glIsBufferARB(index_id));

	size_t before = Memory::get_dynamic_mem_usage();
	{
		IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS | Surface::FORMAT_ARRAY_INDEX, 100, 300);
		// Position and weights make 20 bytes, so 100 vertices need 2000 bytes and 300 two-byte
		// indices another 600. The lower bound allows for other pool memory the surface may take;
		// after the block the usage must be back exactly where it was.
		EXPECT_GE(Memory::get_dynamic_mem_usage(), before + 100 * 20 + 300 * 2);
	}
	EXPECT_EQ(Memory::get_dynamic_mem_usage(), before);
}

TEST_F(SurfaceGL14Test, CustomArraysCountAsFilledButStoreNothing) {
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_CUSTOM_0, 2);
	// Only the 12 bytes of the position: the custom array widens no record.
	EXPECT_EQ(s->stride, 12);
	ErrorCapture errors;
	// One real for two vertices is accepted, so no length is checked for this array. Reading it
	// back is refused, because there is nothing stored to return.
	s->set_array(Surface::ARRAY_CUSTOM_0, reals({ 1 }));
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_TRUE(s->get_array(Surface::ARRAY_CUSTOM_0).is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed, returning: Variant()" }));
}

TEST_F(SurfaceGL14Test, BitsThatNameNoArrayTakeNoBytesAndNoProperty) {
	// Four bits are set and four entries are counted, but only position and normal take space, 12
	// bytes each.
	IRef<Surface_GL14> s = make(Surface::FORMAT_ARRAY_VERTEX | (1 << 1) | Surface::FORMAT_ARRAY_CUSTOM_5 | Surface::FORMAT_ARRAY_NORMAL, 2);
	ASSERT_TRUE(s->configured);
	EXPECT_EQ(s->array_count, 4);
	EXPECT_EQ(s->stride, 24);
	ErrorCapture errors;
	// Both arrays have an entry, so the lookup succeeds, and the refusal comes from the kind of
	// array. CUSTOM_5 is refused here although CUSTOM_0 is accepted in the test before.
	s->set_array((Surface::ArrayType)1, reals({ 0, 0, 0, 0, 0, 0 }));
	s->set_array(Surface::ARRAY_CUSTOM_5, reals({ 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(errors.messages(), Messages(2, "Method/Function Failed."));
	List<IAPI::PropertyInfo> list;
	s->get_property_list(&list);
	std::vector<std::string> arrays;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		// Keeps the paths that begin with array/, which drops the creation parameters and the
		// material.
		if (e->get().path.find("array/") == 0) {
			arrays.push_back(e->get().path.ascii().get_data());
		}
	}
	EXPECT_EQ(arrays, std::vector<std::string>({ "array/vertex", "array/normal" }));
}

} // namespace

// An array read back into a block that cannot be had gives nothing (never
// a write through the missing block), in either storage; the surface keeps
// its arrays and the next read gives them.
TEST_F(SurfaceGL14Test, ReadsWithoutMemoryForTheResultGiveNothing) {
	const int common = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_COLOR |
			Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_INDEX;
	struct Case {
		Surface::ArrayType type;
		Variant value;
		const char *message;
	};
	// Each kind names its own resize in the message. Two vertices need 6 reals for positions or
	// normals, 4 for UVs, 2 ints for colours and 16 weight bytes, and there are 3 indices.
	const Case cases[] = {
		{ Surface::ARRAY_VERTEX, reals({ 1, 2, 3, 4, 5, 6 }), "Condition ' out.resize(array_len * n) != OK ' failed. returned: Variant()" },
		{ Surface::ARRAY_NORMAL, reals({ 0, 0, 1, 0, 1, 0 }), "Condition ' out.resize(array_len * n) != OK ' failed. returned: Variant()" },
		{ Surface::ARRAY_COLOR, ints({ 0x11223344, 0x55667788 }), "Condition ' out.resize(array_len) != OK ' failed. returned: Variant()" },
		{ Surface::ARRAY_TEX_UV_0, reals({ 0.5, 0.25, 1, 0 }), "Condition ' out.resize(array_len * n) != OK ' failed. returned: Variant()" },
		{ Surface::ARRAY_INDEX, ints({ 1, 0, 1 }), "Condition ' out.resize(index_array_len) != OK ' failed. returned: Variant()" },
		{ Surface::ARRAY_WEIGHTS, bytes({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }),
				"Condition ' out.resize(array_len * MAX_WEIGHT_BYTES) != OK ' failed. returned: Variant()" },
	};
	for (bool weights : { false, true }) {
		IRef<Surface_GL14> s = make(common | (weights ? Surface::FORMAT_ARRAY_WEIGHTS : 0), 2, 3);
		ASSERT_EQ(s->use_VBO, !weights);
		for (const Case &c : cases) {
			if (c.type == Surface::ARRAY_WEIGHTS && !weights) {
				continue;
			}
			// Filled while memory is plentiful, so that the refused growth below can only be the
			// one for the result.
			s->set_array(c.type, c.value);
		}
		for (const Case &c : cases) {
			if (c.type == Surface::ARRAY_WEIGHTS && !weights) {
				continue;
			}
			ErrorCapture errors;
			Variant got;
			{
				FailingPools pools;
				// The first growth asked of the pools while this object lives is refused; the
				// count of 1 proves the read really met it and did not succeed by another way.
				pools.refuse_growth_nth = 1;
				got = s->get_array(c.type);
				EXPECT_EQ(pools.refused(), 1) << c.message;
			}
			EXPECT_TRUE(got.is_nil()) << c.message;
			EXPECT_EQ(errors.last(), c.message);
			EXPECT_EQ(errors.reports().back().file, "drivers/opengl/surface_gl14.cpp");
			// The pools are normal again once the inner block ends, and the second read must give
			// the full array. A read that left the storage locked or marked as empty would show
			// here.
			expect_same(s->get_array(c.type), c.value, c.message);
		}
	}
}

// Storage blocks of a skinned surface that cannot be had leave the surface
// unconfigured, never laid out over a missing block.
TEST_F(SurfaceGL14Test, SkinnedSurfaceWithoutStorageStaysUnconfigured) {
	// A skinned surface with indices needs two blocks. With 1 the first is refused; with 2 one
	// block has been granted already and must be given back.
	for (int nth : { 1, 2 }) {
		IRef<Surface_GL14> s(memnew(Surface_GL14));
		// Counted before create so that a block left behind by a half-finished layout shows up as
		// a difference.
		const int blocks = test_env::dynamic_pool()->get_total_mem_allocs_used();
		ErrorCapture errors;
		{
			FailingPools pools;
			pools.refuse_growth_nth = nth;
			s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS | Surface::FORMAT_ARRAY_INDEX, 0, 4, 6);
			EXPECT_EQ(pools.refused(), 1);
		}
		EXPECT_EQ(errors.last(), "Condition ' vertex_mem.is_null() || index_mem.is_null() ' failed.") << nth;
		EXPECT_FALSE(s->configured) << nth;
		EXPECT_EQ(s->arrays, nullptr) << nth;
		EXPECT_TRUE(s->vertex_mem.is_null()) << nth;
		EXPECT_TRUE(s->index_mem.is_null()) << nth;
		// A null handle alone would not prove that the granted block was freed; the pool's count
		// of blocks in use does.
		EXPECT_EQ(test_env::dynamic_pool()->get_total_mem_allocs_used(), blocks) << nth;
		// With the memory back the same call lays it out.
		s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS | Surface::FORMAT_ARRAY_INDEX, 0, 4, 6);
		EXPECT_TRUE(s->configured) << nth;
	}
}
