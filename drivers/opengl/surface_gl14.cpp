/*
 * Stores a surface as interleaved vertex records plus a separate index block, and converts between
 * that storage and the arrays of the property system. create fixes the layout once; set_array and
 * get_array then use it to place and find each array, and both refuse to work before it has
 * succeeded. Surfaces without weights live in GL buffer objects, those with weights in the dynamic
 * memory pool, and array_lock, the two copy functions and array_unlock hide the difference. The
 * layout is listed as creation parameters, which the instance factory hands back to create before
 * the arrays are set.
 */
#include "drivers/opengl/surface_gl14.h"

#include <GL/glew.h>

#include <climits>
#include <cstring>

namespace {

// The property name of each array type; empty where the type names no
// array.
const char *array_name(int p_type) {
	// The position in the table is the array type number. set, get and get_property_list all go
	// through it, so a name that was saved finds the same array on loading.
	static const char *names[32] = {
		"array/vertex", "", "array/normal", "array/binormal", "array/tangent", "array/color", "", "",
		"array/tex_uv_0", "array/tex_uv_1", "array/tex_uv_2", "array/tex_uv_3", "array/tex_uv_4", "array/tex_uv_5", "array/tex_uv_6", "array/tex_uv_7",
		"array/weight_0", "", "", "", "", "", "array/custom_0", "array/custom_1",
		"array/custom_2", "array/custom_3", "", "", "", "", "array/index", ""
	};
	return (p_type >= 0 && p_type < 32) ? names[p_type] : "";
}

// Groups the array types that share an element layout and the same checks in set_array.
// KIND_CUSTOM and KIND_INDEX take no room in the vertex record; KIND_NONE stands for a type number
// that names no array.
enum ElementKind {
	KIND_NONE,
	KIND_VECTOR,
	KIND_COLOR,
	KIND_UV,
	KIND_WEIGHTS,
	KIND_CUSTOM,
	KIND_INDEX
};

ElementKind element_kind(int p_type) {
	switch (p_type) {
		case Surface::ARRAY_VERTEX:
		case Surface::ARRAY_NORMAL:
		case Surface::ARRAY_BINORMAL:
		case Surface::ARRAY_TANGENT:
			return KIND_VECTOR;
		case Surface::ARRAY_COLOR:
			return KIND_COLOR;
		case Surface::ARRAY_WEIGHTS:
			return KIND_WEIGHTS;
		case Surface::ARRAY_CUSTOM_0:
		case Surface::ARRAY_CUSTOM_1:
		case Surface::ARRAY_CUSTOM_2:
		case Surface::ARRAY_CUSTOM_3:
			return KIND_CUSTOM;
		case Surface::ARRAY_INDEX:
			return KIND_INDEX;
		default:
			if (p_type >= Surface::ARRAY_TEX_UV_0 && p_type <= Surface::ARRAY_TEX_UV_7) {
				return KIND_UV;
			}
			return KIND_NONE;
	}
}

// Must agree with the types set_array demands, otherwise a listed property could not be set back.
Variant::Type property_type(int p_type) {
	switch (element_kind(p_type)) {
		case KIND_VECTOR:
		case KIND_UV:
			return Variant::REAL_ARRAY;
		case KIND_COLOR:
		case KIND_INDEX:
			return Variant::INT_ARRAY;
		case KIND_WEIGHTS:
			return Variant::BYTE_ARRAY;
		default:
			return Variant::NIL;
	}
}

// Bytes of one element in the vertex record.
int element_size(int p_type) {
	switch (element_kind(p_type)) {
		case KIND_VECTOR:
			return 12;
		case KIND_COLOR:
			return 4;
		case KIND_UV:
			return 8;
		case KIND_WEIGHTS:
			return Surface::MAX_WEIGHT_BYTES;
		// Indices have a block of their own and custom arrays are not stored, so neither widens
		// the record.
		default:
			return 0;
	}
}

// GL reads positions, normals, coordinates and indices in the host's own
// byte order; a colour is four bytes r, g, b, a in memory, r taken from bits
// 0-7 of the packed int whatever the host.
void put_color(uint8_t *p_dst, uint32_t p_value) {
	// The value 0x80FF4020 is stored as the bytes 0x20, 0x40, 0xFF, 0x80: r 32, g 64, b 255, a
	// 128.
	p_dst[0] = (uint8_t)(p_value & 0xFF);
	p_dst[1] = (uint8_t)((p_value >> 8) & 0xFF);
	p_dst[2] = (uint8_t)((p_value >> 16) & 0xFF);
	p_dst[3] = (uint8_t)((p_value >> 24) & 0xFF);
}

uint32_t get_color(const uint8_t *p_src) {
	return (uint32_t)p_src[0] | ((uint32_t)p_src[1] << 8) | ((uint32_t)p_src[2] << 16) | ((uint32_t)p_src[3] << 24);
}

template <class T>
void put_native(uint8_t *p_dst, T p_value) {
	// memcpy, because a byte pointer into a record carries no promise of alignment for T.
	memcpy(p_dst, &p_value, sizeof(T));
}

template <class T>
T get_native(const uint8_t *p_src) {
	T value;
	memcpy(&value, p_src, sizeof(T));
	return value;
}

// A scratch block of the static pool for one whole storage.
class Scratch {
	// Null when no bytes were asked for or the allocation failed, so callers test ptr() before
	// use. The destructor frees the block, which covers the early returns hidden in the error
	// macros.
	uint8_t *mem;

public:
	uint8_t *ptr() { return mem; }
	explicit Scratch(int p_bytes) :
			mem(p_bytes > 0 ? (uint8_t *)Memory::alloc_static((size_t)p_bytes, "Surface_GL14 scratch") : nullptr) {}
	~Scratch() {
		if (mem) {
			Memory::free_static(mem);
		}
	}
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;
};

} // namespace

String Surface_GL14::get_type() const {
	return "Surface_GL14";
}

bool Surface_GL14::is_type(String p_type) const {
	return p_type == "Surface_GL14" || Surface::is_type(p_type);
}

String Surface_GL14::persist_as() const {
	return "Surface";
}

// Bytes per index, 2 or 4; 0 when the format has no index array or the surface was created without
// indices.
int Surface_GL14::get_index_size() const {
	int idx = _find_array(ARRAY_INDEX);
	return idx < 0 ? 0 : arrays[idx].size;
}

// --- Storage access ---

void Surface_GL14::array_lock(ArrayTarget p_target) const {
	// The copy functions act on whatever buffer is bound, so each copy must sit between array_lock
	// and array_unlock of the same target.
	if (use_VBO) {
		if (p_target == ARRAY_TARGET_VERTEX) {
			glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_id);
		} else {
			glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, index_id);
		}
	} else {
		const MemoryPoolDynamic_Handle &mid = p_target == ARRAY_TARGET_VERTEX ? vertex_mem : index_mem;
		Memory::lock(mid);
	}
}

void Surface_GL14::array_unlock(ArrayTarget p_target) const {
	if (use_VBO) {
		// Binding 0 is needed for later drawing: while an array buffer stays bound, GL takes
		// vertex pointers as offsets into it.
		glBindBufferARB(p_target == ARRAY_TARGET_VERTEX ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	} else {
		const MemoryPoolDynamic_Handle &mid = p_target == ARRAY_TARGET_VERTEX ? vertex_mem : index_mem;
		Memory::unlock(mid);
	}
}

void Surface_GL14::copy_to_array(ArrayTarget p_target, const void *p_src, int p_offset, int p_bytes) {
	if (use_VBO) {
		glBufferSubDataARB(p_target == ARRAY_TARGET_VERTEX ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB, p_offset, p_bytes, p_src);
		return;
	}
	const MemoryPoolDynamic_Handle &mid = p_target == ARRAY_TARGET_VERTEX ? vertex_mem : index_mem;
	// The sum is made in 64 bits so that it cannot wrap past the comparison; a copy that would
	// overrun the block is refused whole.
	ERR_FAIL_COND((long long)p_bytes + p_offset > Memory::get_size(mid), "p_bytes+p_offset > Memory::get_size( mid )");
	uint8_t *dst = (uint8_t *)Memory::get(mid);
	ERR_FAIL_COND(!dst, "!dst");
	memcpy(dst + p_offset, p_src, (size_t)p_bytes);
}

void Surface_GL14::copy_from_array(ArrayTarget p_target, void *p_dst, int p_offset, int p_bytes) const {
	if (use_VBO) {
		glGetBufferSubDataARB(p_target == ARRAY_TARGET_VERTEX ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB, p_offset, p_bytes, p_dst);
		return;
	}
	const MemoryPoolDynamic_Handle &mid = p_target == ARRAY_TARGET_VERTEX ? vertex_mem : index_mem;
	ERR_FAIL_COND((long long)p_bytes + p_offset > Memory::get_size(mid), "p_bytes+p_offset > Memory::get_size( mid )");
	const uint8_t *src = (const uint8_t *)Memory::get(mid);
	ERR_FAIL_COND(!src, "!src");
	memcpy(p_dst, src + p_offset, (size_t)p_bytes);
}

int Surface_GL14::_find_array(ArrayType p_type) const {
	// create makes one record per format bit, so at most one matches. A result of -1 means the
	// format lacks the type.
	for (int i = 0; i < array_count; i++) {
		if (arrays[i].type == (int)p_type) {
			return i;
		}
	}
	return -1;
}

// --- Layout ---

void Surface_GL14::create(PrimitiveType p_primitive, int p_format, int p_flags, int p_array_len, int p_index_array_len, const unsigned char *) {
	// The layout is fixed for good once create succeeds. After a refused or failed attempt the
	// surface is unchanged and create may be called again.
	ERR_FAIL_COND(configured, "configured");
	// Positions are compulsory, which also keeps the stride above zero.
	ERR_FAIL_COND((p_format & FORMAT_ARRAY_VERTEX) == 0, "(p_format&FORMAT_ARRAY_VERTEX)==0");
	// Stored surfaces come from files: whatever they say must not lay out
	// storage that the drawing code would misread or overrun.
	ERR_FAIL_COND((int)p_primitive < 0 || (int)p_primitive > 6, "p_primitive<0 || p_primitive>6");
	ERR_FAIL_COND(p_array_len < 0, "p_array_len<0");
	ERR_FAIL_COND(p_array_len > MAX_ARRAY_LEN, "p_array_len>MAX_ARRAY_LEN");
	ERR_FAIL_COND(p_index_array_len > MAX_INDEX_ARRAY_LEN, "p_index_array_len>MAX_INDEX_ARRAY_LEN");

	uint32_t bits = (uint32_t)p_format;
	// One record per set bit, even for bits that name no array. The loop below advances r for each
	// set bit, so it fills exactly this many records.
	int count = __builtin_popcount(bits);
	// Weighted surfaces stay in main memory, where the processor can deform them; the others go to
	// buffer objects.
	bool vbo = (p_format & FORMAT_ARRAY_WEIGHTS) == 0;
	// Without the buffer-object entry points there is nothing to call.
	ERR_FAIL_COND(vbo && !GLEW_ARB_vertex_buffer_object, "!GLEW_ARB_vertex_buffer_object");
	bool has_index = (p_format & FORMAT_ARRAY_INDEX) != 0;

	// Positions, normals, colours and one set of coordinates add up to 12 + 12 + 4 + 8 = 36 bytes
	// per vertex.
	int record_bytes = 0;
	for (int t = 0; t < 32; t++) {
		if ((bits & (1u << t)) && t != ARRAY_INDEX) {
			record_bytes += element_size(t);
		}
	}
	// 16-bit indices only while every vertex they can name fits too.
	int index_size = (p_index_array_len <= 65536 && p_array_len <= 65536) ? 2 : 4;
	// The products are 64-bit, so an oversized layout is caught by the check below instead of
	// wrapping. With 300 indices into 100 vertices, the index block is 2 * 300 = 600 bytes.
	long long vertex_bytes = (long long)record_bytes * p_array_len;
	long long index_bytes = (has_index && p_index_array_len > 0) ? (long long)index_size * p_index_array_len : 0;
	ERR_FAIL_COND(vertex_bytes > INT_MAX || index_bytes > INT_MAX, "size overflow");

	ArrayData *records = memnew_arr(ArrayData, count);
	if (!records) {
		return;
	}

	// From here on the layout is built in locals and moved to the members only at the end. Each
	// failure frees what was made so far, so a half-built surface is never seen.
	int offset = 0;
	int r = 0;
	GLuint new_index_id = 0;
	MemoryPoolDynamic_Handle new_index_mem;
	int new_index_len = 0;
	for (int t = 0; t < 32; t++) {
		if (!(bits & (1u << t))) {
			continue;
		}
		ArrayData &a = records[r++];
		a.type = t;
		a.offset = 0;
		a.size = 0;
		a.configured = false;
		if (t != ARRAY_INDEX) {
			// Offsets follow the ascending type numbers: in the 36-byte example positions start at
			// 0, normals at 12, colours at 24 and coordinates at 28.
			a.offset = offset;
			a.size = element_size(t);
			offset += a.size;
			continue;
		}
		// Reported but not fatal: the record stays with size 0, the surface is still created, and
		// set_array later refuses an index array for it.
		if (p_index_array_len <= 0) {
			ERR_PRINT("p_index_array_len==NO_INDEX_ARRAY");
			continue;
		}
		if (vbo) {
			glGenBuffersARB(1, &new_index_id);
			if (new_index_id == 0) {
				memdelete_arr(records);
				ERR_REPORT_COND("index_id==0");
				return;
			}
			glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, new_index_id);
			// Null data only reserves the bytes. The full size is needed now, because the sub-data
			// writes of copy_to_array cannot enlarge a buffer.
			glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLsizeiptrARB)index_bytes, nullptr, GL_STATIC_DRAW_ARB);
			glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
		} else {
			new_index_mem = Memory::alloc_dynamic((int)index_bytes, "Surface_GL14 indices");
		}
		new_index_len = p_index_array_len;
		a.size = index_size;
	}

	MemoryPoolDynamic_Handle new_vertex_mem;
	GLuint new_vertex_id = 0;
	if (!vbo) {
		// A surface without vertices has nothing to store.
		if (vertex_bytes > 0) {
			new_vertex_mem = Memory::alloc_dynamic((int)vertex_bytes, "Surface_GL14 vertices");
		}
		// Storage that cannot be had (reported) leaves the surface as it
		// was, never laid out over a missing block.
		if ((vertex_bytes > 0 && new_vertex_mem.is_null()) || (new_index_len > 0 && new_index_mem.is_null())) {
			// One of the two blocks may have been allocated although the other failed; it has no
			// owner yet.
			if (!new_vertex_mem.is_null()) {
				Memory::free_dynamic(new_vertex_mem);
			}
			if (!new_index_mem.is_null()) {
				Memory::free_dynamic(new_index_mem);
			}
			memdelete_arr(records);
			ERR_REPORT_COND("vertex_mem.is_null() || index_mem.is_null()");
			return;
		}
	} else {
		glGenBuffersARB(1, &new_vertex_id);
		if (new_vertex_id == 0) {
			// The index buffer made in the loop above is known only to this local and would leak
			// otherwise.
			if (new_index_id) {
				glDeleteBuffersARB(1, &new_index_id);
			}
			memdelete_arr(records);
			ERR_REPORT_COND("vertex_id==0");
			return;
		}
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, new_vertex_id);
		glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)vertex_bytes, nullptr, GL_STATIC_DRAW_ARB);
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	}

	arrays = records;
	array_count = count;
	use_VBO = vbo;
	index_id = new_index_id;
	index_mem = new_index_mem;
	index_array_len = new_index_len;
	vertex_id = new_vertex_id;
	vertex_mem = new_vertex_mem;
	stride = offset;
	array_len = p_array_len;
	format = p_format;
	flags = p_flags;
	primitive = p_primitive;
	configured = true;
}

// --- Arrays ---

void Surface_GL14::set_array(ArrayType p_type, const Variant &p_array) {
	ERR_FAIL_COND(!configured, "!configured");
	ERR_FAIL_INDEX((int)p_type, 32, "p_type", "32");
	int idx = _find_array(p_type);
	ERR_FAIL_COND(idx == -1, "idx==-1");
	ArrayData &a = arrays[idx];

	ElementKind kind = element_kind(p_type);
	// Type and exact length are checked before any storage is touched. With 4 vertices, positions
	// need 12 numbers, coordinates 8 and colours 4.
	switch (kind) {
		case KIND_VECTOR:
			ERR_FAIL_COND(p_array.get_type() != Variant::REAL_ARRAY, "p_array.get_type() != Variant::REAL_ARRAY");
			ERR_FAIL_COND(p_array.size() != array_len * 3, "p_array.size() != array_len*3");
			break;
		case KIND_COLOR:
			ERR_FAIL_COND(p_array.get_type() != Variant::INT_ARRAY, "p_array.get_type() != Variant::INT_ARRAY");
			ERR_FAIL_COND(p_array.size() != array_len, "p_array.size() != array_len");
			break;
		case KIND_UV:
			ERR_FAIL_COND(p_array.get_type() != Variant::REAL_ARRAY, "p_array.get_type() != Variant::REAL_ARRAY");
			ERR_FAIL_COND(p_array.size() != array_len * 2, "p_array.size() != array_len*2");
			break;
		case KIND_WEIGHTS:
			ERR_FAIL_COND(p_array.get_type() != Variant::BYTE_ARRAY, "p_array.get_type() != Variant::BYTE_ARRAY");
			ERR_FAIL_COND(p_array.size() != array_len * MAX_WEIGHT_BYTES, "p_array.size() != array_len*8");
			break;
		case KIND_CUSTOM:
			// No storage: the array only counts as filled.
			a.configured = true;
			return;
		case KIND_INDEX:
			ERR_FAIL_COND(index_array_len <= 0, "index_array_len<=0");
			ERR_FAIL_COND(p_array.get_type() != Variant::INT_ARRAY, "p_array.get_type() != Variant::INT_ARRAY");
			ERR_FAIL_COND(p_array.size() != index_array_len, "p_array.size() != index_array_len");
			break;
		default:
			ERR_FAIL();
	}

	if (kind == KIND_INDEX) {
		DVector<int> values = p_array.get_int_array();
		DVectorRead<int> guard(values);
		const int *src = guard.ptr();
		// An index naming no vertex would make the rasterizer read past
		// the vertex storage: the whole array is refused.
		bool in_range = src != nullptr;
		// A null pointer from the guard counts as out of range, and in_range is tested before
		// src[j] is read.
		for (int j = 0; in_range && j < index_array_len; j++) {
			in_range = src[j] >= 0 && src[j] < array_len;
		}
		if (!in_range) {
			ERR_REPORT_COND("index<0 || index>=array_len");
			return;
		}
		int esize = a.size;
		int bytes = esize * index_array_len;
		Scratch scratch(bytes);
		uint8_t *dst = scratch.ptr();
		if (!dst) {
			ERR_REPORT_COND("!dst");
			return;
		}
		// Narrowing loses nothing: 2-byte indices are chosen only for at most 65536 vertices, so
		// the largest accepted index is 65535.
		if (esize == 2) {
			for (int j = 0; j < index_array_len; j++) {
				put_native<uint16_t>(dst + j * 2, (uint16_t)src[j]);
			}
		} else {
			for (int j = 0; j < index_array_len; j++) {
				put_native<uint32_t>(dst + j * 4, (uint32_t)src[j]);
			}
		}
		array_lock(ARRAY_TARGET_INDEX);
		copy_to_array(ARRAY_TARGET_INDEX, dst, 0, bytes);
		array_unlock(ARRAY_TARGET_INDEX);
		a.configured = true;
		return;
	}

	// The whole vertex storage is patched at once: the other arrays' bytes
	// are read back and written again unchanged, so the storage ends up as
	// element-by-element writes would leave it, with one transfer each way.
	int total = stride * array_len;
	Scratch scratch(total);
	uint8_t *buf = scratch.ptr();
	// Without vertices the total is 0 and there is no block, so an empty surface stops here and
	// the first position is not read below.
	ERR_FAIL_COND(!buf, "!dst");
	// An array that fills the record alone overwrites every byte, so nothing needs reading back.
	// Otherwise the neighbours' bytes must be fetched first, or the final copy would replace them
	// with the scratch block's undefined contents.
	bool whole_record = a.size == stride;
	array_lock(ARRAY_TARGET_VERTEX);
	if (!whole_record) {
		copy_from_array(ARRAY_TARGET_VERTEX, buf, 0, total);
	}

	switch (kind) {
		case KIND_VECTOR: {
			DVector<double> values = p_array.get_real_array();
			DVectorRead<double> guard(values);
			const double *src = guard.ptr();
			const int offset = a.offset;
			const int step = stride;
			for (int v = 0; v < array_len; v++) {
				uint8_t *e = buf + v * step + offset;
				// Doubles are narrowed to float, so get_array may return a slightly different
				// number: 0.1 comes back as about 0.1000000015.
				put_native<float>(e, (float)src[v * 3]);
				put_native<float>(e + 4, (float)src[v * 3 + 1]);
				put_native<float>(e + 8, (float)src[v * 3 + 2]);
			}
			if (p_type == ARRAY_VERTEX) {
				// The box of the positions as stored, rebuilt from the first.
				Vector3 lo((float)src[0], (float)src[1], (float)src[2]);
				Vector3 hi = lo;
				// Positions (1,0,0), (-2,3,0) and (0,1,5) give lo (-2,0,0) and hi (1,3,5), hence a
				// box at lo with size (3,3,5).
				for (int v = 1; v < array_len; v++) {
					Vector3 p((float)src[v * 3], (float)src[v * 3 + 1], (float)src[v * 3 + 2]);
					lo.min(p);
					hi.max(p);
				}
				aabb = Rect3(lo, hi - lo);
			}
		} break;
		case KIND_COLOR: {
			DVector<int> values = p_array.get_int_array();
			DVectorRead<int> guard(values);
			const int *src = guard.ptr();
			// Worked out afresh from the whole array for has_alpha. One vertex with alpha below
			// 255 is enough: 0x80FFFFFF has alpha 128 and sets the flag.
			color_alpha = false;
			for (int v = 0; v < array_len; v++) {
				uint32_t c = (uint32_t)src[v];
				put_color(buf + v * stride + a.offset, c);
				if ((c >> 24) != 255) {
					color_alpha = true;
				}
			}
		} break;
		case KIND_UV: {
			DVector<double> values = p_array.get_real_array();
			DVectorRead<double> guard(values);
			const double *src = guard.ptr();
			for (int v = 0; v < array_len; v++) {
				uint8_t *e = buf + v * stride + a.offset;
				put_native<float>(e, (float)src[v * 2]);
				put_native<float>(e + 4, (float)src[v * 2 + 1]);
			}
		} break;
		case KIND_WEIGHTS: {
			DVector<Uint8> values = p_array.get_byte_array();
			DVectorRead<Uint8> guard(values);
			const Uint8 *src = guard.ptr();
			for (int v = 0; v < array_len; v++) {
				// The weight bytes are copied as they come, without being scaled or checked.
				memcpy(buf + v * stride + a.offset, src + v * MAX_WEIGHT_BYTES, MAX_WEIGHT_BYTES);
			}
		} break;
		default:
			break;
	}

	copy_to_array(ARRAY_TARGET_VERTEX, buf, 0, total);
	array_unlock(ARRAY_TARGET_VERTEX);
	a.configured = true;
}

Variant Surface_GL14::get_array(ArrayType p_type) const {
	ERR_FAIL_COND_V(!configured, Variant(), "!configured", "Variant()");
	ERR_FAIL_INDEX_V((int)p_type, 32, Variant(), "p_type", "32");
	int idx = _find_array(p_type);
	ERR_FAIL_COND_V(idx == -1, Variant(), "idx==-1", "Variant()");
	const ArrayData &a = arrays[idx];
	// An array that is in the format but was never set is refused, because create leaves its bytes
	// in the storage undefined.
	ERR_FAIL_COND_V(!a.configured, Variant(), "!a.configured", "Variant()");

	ElementKind kind = element_kind(p_type);
	if (kind == KIND_INDEX) {
		ERR_FAIL_COND_V(index_array_len <= 0, Variant(), "index_array_len<=0", "Variant()");
		int esize = a.size;
		Scratch scratch(esize * index_array_len);
		uint8_t *buf = scratch.ptr();
		ERR_FAIL_COND_V(!buf, Variant(), "!src", "Variant()");
		array_lock(ARRAY_TARGET_INDEX);
		copy_from_array(ARRAY_TARGET_INDEX, buf, 0, esize * index_array_len);
		array_unlock(ARRAY_TARGET_INDEX);
		DVector<int> out;
		ERR_FAIL_COND_V(out.resize(index_array_len) != OK, Variant(), "out.resize(index_array_len) != OK", "Variant()");
		{
			DVectorWrite<int> guard(out);
			int *dst = guard.ptr();
			ERR_FAIL_COND_V(guard.size() != index_array_len, Variant(), "guard.size() != index_array_len", "Variant()");
			for (int j = 0; j < index_array_len; j++) {
				dst[j] = esize == 2 ? (int)get_native<uint16_t>(buf + j * 2) : (int)get_native<uint32_t>(buf + j * 4);
			}
		}
		Variant v;
		// The write guard's scope has closed by now, so the vector is no longer open for writing
		// when it is handed over.
		v.set_int_array(out);
		return v;
	}
	// Custom arrays can count as configured, yet they have no bytes to return.
	if (kind == KIND_NONE || kind == KIND_CUSTOM) {
		ERR_FAIL_V(Variant(), "Variant()");
	}

	int total = stride * array_len;
	// The whole storage is read even for a single array and then picked apart by stride and
	// offset. In the 36-byte example, the normal of vertex 2 starts at 2 * 36 + 12 = 84.
	Scratch scratch(total);
	uint8_t *buf = scratch.ptr();
	ERR_FAIL_COND_V(!buf, Variant(), "!src", "Variant()");
	array_lock(ARRAY_TARGET_VERTEX);
	copy_from_array(ARRAY_TARGET_VERTEX, buf, 0, total);
	array_unlock(ARRAY_TARGET_VERTEX);

	Variant v;
	switch (kind) {
		case KIND_VECTOR:
		case KIND_UV: {
			int n = kind == KIND_VECTOR ? 3 : 2;
			DVector<double> out;
			ERR_FAIL_COND_V(out.resize(array_len * n) != OK, Variant(), "out.resize(array_len * n) != OK", "Variant()");
			{
				DVectorWrite<double> guard(out);
				double *dst = guard.ptr();
				ERR_FAIL_COND_V(guard.size() != array_len * n, Variant(), "guard.size() != array_len * n", "Variant()");
				for (int i = 0; i < array_len; i++) {
					const uint8_t *e = buf + i * stride + a.offset;
					for (int k = 0; k < n; k++) {
						dst[i * n + k] = get_native<float>(e + 4 * k);
					}
				}
			}
			v.set_real_array(out);
		} break;
		case KIND_COLOR: {
			DVector<int> out;
			ERR_FAIL_COND_V(out.resize(array_len) != OK, Variant(), "out.resize(array_len) != OK", "Variant()");
			{
				DVectorWrite<int> guard(out);
				int *dst = guard.ptr();
				ERR_FAIL_COND_V(guard.size() != array_len, Variant(), "guard.size() != array_len", "Variant()");
				for (int i = 0; i < array_len; i++) {
					// An alpha of 128 or more lands in the sign bit, so opaque black, 0xFF000000,
					// comes out as -16777216. set_array casts back to unsigned and stores the same
					// four bytes.
					dst[i] = (int)get_color(buf + i * stride + a.offset);
				}
			}
			v.set_int_array(out);
		} break;
		case KIND_WEIGHTS: {
			DVector<Uint8> out;
			ERR_FAIL_COND_V(out.resize(array_len * MAX_WEIGHT_BYTES) != OK, Variant(), "out.resize(array_len * MAX_WEIGHT_BYTES) != OK", "Variant()");
			{
				DVectorWrite<Uint8> guard(out);
				Uint8 *dst = guard.ptr();
				ERR_FAIL_COND_V(guard.size() != array_len * MAX_WEIGHT_BYTES, Variant(), "guard.size() != array_len * MAX_WEIGHT_BYTES", "Variant()");
				for (int i = 0; i < array_len; i++) {
					memcpy(dst + i * MAX_WEIGHT_BYTES, buf + i * stride + a.offset, MAX_WEIGHT_BYTES);
				}
			}
			v.set_byte_array(out);
		} break;
		default:
			break;
	}
	return v;
}

// --- Material ---

void Surface_GL14::set_material(IRef<Material> p_material) {
	// Another class reports and keeps the material held before.
	material = p_material;
}

IRef<Material> Surface_GL14::get_material() const {
	return material;
}

bool Surface_GL14::has_alpha() const {
	if (!material.is_null() && material->has_alpha()) {
		return true;
	}
	return color_alpha;
}

// --- Properties ---

void Surface_GL14::set(String p_path, const Variant &p_value) {
	// Before create there is no layout to write to, so values are dropped without a report. The
	// format/ properties are ignored here even afterwards, since they count only as creation
	// parameters.
	if (!configured) {
		return;
	}
	if (p_path == "material") {
		set_material(IRef<Material>(p_value.get_IOBJ()));
		return;
	}
	if (p_path.find("array/") == 0) {
		// The prefix test above keeps the table's empty names from ever matching.
		for (int t = 0; t < 32; t++) {
			if (p_path == array_name(t)) {
				set_array((ArrayType)t, p_value);
				return;
			}
		}
	}
}

Variant Surface_GL14::get(String p_path) const {
	if (!configured) {
		return Variant();
	}
	if (p_path == "format/primitive") {
		return Variant(primitive);
	}
	if (p_path == "format/array") {
		return Variant(format);
	}
	if (p_path == "format/flags") {
		return Variant(flags);
	}
	if (p_path == "format/array_len") {
		return Variant(array_len);
	}
	if (p_path == "format/index_array_len") {
		return Variant(index_array_len);
	}
	if (p_path == "format/custom_array") {
		return Variant(Variant::BYTE_ARRAY, 4);
	}
	if (p_path == "material") {
		return Variant(IRef<IObj>(material));
	}
	if (p_path.find("array/") == 0) {
		for (int t = 0; t < 32; t++) {
			if (p_path == array_name(t)) {
				return get_array((ArrayType)t);
			}
		}
		// An unknown array name gives nil quietly, while other unknown paths are reported at the
		// end.
		return Variant();
	}
	ERR_FAIL_V(Variant(), "Variant()");
}

void Surface_GL14::get_property_list(List<PropertyInfo> *p_list) const {
	if (!configured) {
		return;
	}
	// The instance factory needs all six creation parameters to rebuild the layout.
	p_list->push_back(PropertyInfo(Variant::INT, "format/primitive", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "format/array", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "format/flags", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "format/array_len", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "format/index_array_len", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT_ARRAY, "format/custom_array", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::IOBJ, "material", USAGE_DEFAULT));
	for (int i = 0; i < array_count; i++) {
		int t = arrays[i].type;
		// A bit that names no array has no property a file could name.
		if (*array_name(t) == 0) {
			continue;
		}
		p_list->push_back(PropertyInfo(property_type(t), array_name(t), USAGE_DEFAULT));
	}
}

IAPI::PropertyHint Surface_GL14::get_property_hint(String p_path) const {
	if (p_path == "material") {
		return PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Material");
	}
	return PropertyHint();
}

IRef<IAPI> Surface_GL14::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	// If a parameter is missing or create refuses the values, the surface is still returned, only
	// unconfigured; the skeleton's factory returns null when its count is missing.
	// format/custom_array has to be present, but its value is not read.
	Surface_GL14 *surface = memnew(Surface_GL14);
	if (p_params.has("format/primitive") && p_params.has("format/array") && p_params.has("format/flags") &&
			p_params.has("format/array_len") && p_params.has("format/index_array_len") && p_params.has("format/custom_array")) {
		surface->create((PrimitiveType)p_params.get("format/primitive").get_int(), p_params.get("format/array").get_int(),
				p_params.get("format/flags").get_int(), p_params.get("format/array_len").get_int(),
				p_params.get("format/index_array_len").get_int(), nullptr);
	}
	return IRef<IAPI>(surface);
}

Surface_GL14::Surface_GL14() :
		vertex_id(0), index_id(0), use_VBO(false), array_len(0), index_array_len(0), primitive(0), format(0), flags(0), configured(false), arrays(nullptr), array_count(0), stride(0), color_alpha(false) {
}

Surface_GL14::~Surface_GL14() {
	if (vertex_id) {
		// A non-zero name was made in create through the same extension, so this entry point is
		// loaded. The GL context must still be current.
		glDeleteBuffersARB(1, &vertex_id);
	}
	if (index_id) {
		glDeleteBuffersARB(1, &index_id);
	}
	// Pool blocks exist only for weighted surfaces, so a handle and a buffer name are never both
	// set for the same data.
	if (!vertex_mem.is_null()) {
		Memory::free_dynamic(vertex_mem);
	}
	if (!index_mem.is_null()) {
		Memory::free_dynamic(index_mem);
	}
	if (arrays) {
		memdelete_arr(arrays);
	}
	material.clear();
}
