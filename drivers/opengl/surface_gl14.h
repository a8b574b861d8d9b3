#ifndef DRIVERS_OPENGL_SURFACE_GL14_H
#define DRIVERS_OPENGL_SURFACE_GL14_H

#include "drivers/opengl/material_gl.h"
#include "os/memory.h"
#include "render/surface.h"

// The OpenGL driver's surface: every array but the index array interleaved
// into one vertex record, stored in ARB buffer objects (static draw), or in
// dynamic-pool blocks when the surface has weights (skinning reads them on
// the processor). Laid out once by create; filled by set_array.
class Surface_GL14 : public Surface {
public:
	enum ArrayTarget {
		ARRAY_TARGET_INDEX = 0,
		ARRAY_TARGET_VERTEX = 1
	};

	struct ArrayData {
		// The array type (its bit number in the format).
		int type;
		// Byte offset inside a vertex record; 0 for the index array.
		int offset;
		// Bytes per element.
		int size;
		// Filled by set_array.
		bool configured;
	};

	IRef<Material_GL> material;
	MemoryPoolDynamic_Handle vertex_mem;
	MemoryPoolDynamic_Handle index_mem;
	uint32_t vertex_id;
	uint32_t index_id;
	Rect3 aabb;
	bool use_VBO;
	int array_len;
	// 0 without index array.
	int index_array_len;
	int primitive;
	int format;
	int flags;
	bool configured;
	ArrayData *arrays;
	int array_count;
	int stride;
	// Some vertex colour has an alpha other than 255.
	bool color_alpha;

	// Bytes of one index: 2 while both the indices and the vertices they
	// can name fit 16 bits, else 4; 0 without index storage.
	int get_index_size() const;

	void array_lock(ArrayTarget p_target) const;
	void array_unlock(ArrayTarget p_target) const;
	// Between array_lock and array_unlock of the target.
	void copy_to_array(ArrayTarget p_target, const void *p_src, int p_offset, int p_bytes);
	void copy_from_array(ArrayTarget p_target, void *p_dst, int p_offset, int p_bytes) const;
	// Position of the record of that type in `arrays`, -1 when none.
	int _find_array(ArrayType p_type) const;

	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;

	void set_material(IRef<Material> p_material) override;
	IRef<Material> get_material() const override;
	void set_array(ArrayType p_type, const Variant &p_array) override;
	Variant get_array(ArrayType p_type) const override;
	int get_array_len() const override { return array_len; }
	int get_index_array_len() const override { return index_array_len; }
	int get_format() const override { return format; }
	int get_flags() const override { return flags; }
	void get_custom_array_format_flags(unsigned char *) const override {}
	PrimitiveType get_primitive_type() const override { return (PrimitiveType)primitive; }
	bool has_alpha() const override;
	void create(PrimitiveType p_primitive, int p_format, int p_flags, int p_array_len, int p_index_array_len = NO_INDEX_ARRAY, const unsigned char *p_custom_formats = nullptr) override;
	Rect3 get_AABB() const override { return aabb; }

	// Configured from the six "format/" creation parameters when all are
	// present, else left unconfigured.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Surface_GL14();
	~Surface_GL14() override;
	Surface_GL14(const Surface_GL14 &) = delete;
	Surface_GL14 &operator=(const Surface_GL14 &) = delete;
};

#endif
