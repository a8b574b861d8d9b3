#ifndef RENDER_TEMPLATES_RENDER_LIST_H
#define RENDER_TEMPLATES_RENDER_LIST_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "os/memory.h"
#include "render/renderer.h"
#include "types/error_macros.h"
#include "types/global_vars.h"
#include "types/iapi/iref.h"
#include "types/image/color.h"
#include "types/math/matrix4.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/sort_array.h"

enum RenderListSortMethod {
	RENDER_LIST_SORT_NONE = 0,
	// Layer, then opaque before transparent, then depth.
	RENDER_LIST_SORT_VISUAL = 1
};

// One frame's drawing calls, recorded into a single byte buffer and replayed
// by the driver's rasterizer. Elements, copies of matrices and point arrays
// and the references that keep resources alive until the next reset are all
// carved from that buffer: recording allocates nothing.
//
// Outside a scene, state changes are elements of their own; inside a scene
// only drawing elements are recorded, each carrying the state in force, and
// the scene's drawing elements are sorted when it ends.
template <class TLight, class TTexture, class TSurface, class TSkeleton, class TMaterial, int MAX_LIGHTS, RenderListSortMethod SORT_METHOD>
class RenderList {
public:
	enum {
		// Bytes that must stay free after an element; covers the data and
		// cache records a recorder stores beside its element.
		GUARD_SIZE = 1024,
		DEFAULT_MAX_ELEMENTS = 32768,
		DEFAULT_BUFFER_SIZE_KB = 6144
	};

	enum ElementKind {
		ELEMENT_CLEAR = 0,
		ELEMENT_SET_LIGHTS = 1,
		ELEMENT_SET_MATRIX = 2,
		ELEMENT_SET_MATERIAL = 3,
		ELEMENT_SET_FOG = 4,
		ELEMENT_UNUSED = 5,
		ELEMENT_SCENE_BEGIN = 6,
		ELEMENT_SCENE_END = 7,
		ELEMENT_SET_TEXTURE = 8,
		ELEMENT_PRIMITIVE = 9,
		ELEMENT_SURFACE = 10,
		ELEMENT_COPY_SCREEN_TO_TEXTURE = 11
	};

	enum PrimitiveFormat {
		PRIMITIVE_POINTS_MASK = 3,
		PRIMITIVE_HAS_NORMALS = 4,
		// Never set by the recorder.
		PRIMITIVE_HAS_BINORMALS = 8,
		PRIMITIVE_HAS_COLORS = 16,
		PRIMITIVE_HAS_UVS = 32
	};

	struct Element {
		int kind;
		Element(int p_kind) :
				kind(p_kind) {}
		virtual ~Element() {}
	};

	struct Visual : public Element {
		const float *world_matrix = nullptr;
		TLight *const *lights = nullptr;
		uint8_t light_count = 0;
		bool has_alpha = false;
		int layer = 0;
		float depth = 0;
		Visual(int p_kind) :
				Element(p_kind) {}
	};

	struct PrimitiveElement : public Visual {
		uint32_t format = 0;
		const Vector3 *vertices = nullptr;
		// Three signed bytes per point.
		const int8_t *normals = nullptr;
		// r, g, b, a per point.
		const Color *colors = nullptr;
		// u, v per point.
		const float *uvs = nullptr;
		TMaterial *material = nullptr;
		TTexture *texture = nullptr;
		PrimitiveElement() :
				Visual(ELEMENT_PRIMITIVE) {}
	};

	struct SurfaceElement : public Visual {
		const Rect3 *aabb = nullptr;
		TSurface *surface = nullptr;
		TSkeleton *skeleton = nullptr;
		// The override material given with the mesh, or null.
		TMaterial *material = nullptr;
		SurfaceElement() :
				Visual(ELEMENT_SURFACE) {}
	};

	struct Clear : public Element {
		uint32_t flags = 0;
		float depth = 0;
		Color color;
		Clear() :
				Element(ELEMENT_CLEAR) {}
	};

	struct SetLights : public Element {
		uint8_t light_count = 0;
		TLight *const *lights = nullptr;
		SetLights() :
				Element(ELEMENT_SET_LIGHTS) {}
	};

	struct SetMatrix : public Element {
		int mode = 0;
		const float *matrix = nullptr;
		SetMatrix() :
				Element(ELEMENT_SET_MATRIX) {}
	};

	struct SetMaterial : public Element {
		TMaterial *material = nullptr;
		SetMaterial() :
				Element(ELEMENT_SET_MATERIAL) {}
	};

	struct SetFog : public Element {
		int mode = 0;
		float density = 0;
		float start = 0;
		float end = 0;
		float index = 0;
		Color color;
		int coord_src = 0;
		SetFog() :
				Element(ELEMENT_SET_FOG) {}
	};

	struct SceneBegin : public Element {
		SceneBegin() :
				Element(ELEMENT_SCENE_BEGIN) {}
	};

	struct SceneEnd : public Element {
		SceneEnd() :
				Element(ELEMENT_SCENE_END) {}
	};

	struct SetTexture : public Element {
		TTexture *texture = nullptr;
		SetTexture() :
				Element(ELEMENT_SET_TEXTURE) {}
	};

	struct CopyScreenToTexture : public Element {
		TTexture *texture = nullptr;
		CopyScreenToTexture() :
				Element(ELEMENT_COPY_SCREEN_TO_TEXTURE) {}
	};

	// Puts a before b: lower layer, then opaque, then opaque front to back
	// and transparent back to front.
	struct _LAD_Comparator {
		bool operator()(const Element *p_a, const Element *p_b) const {
			const Visual *a = static_cast<const Visual *>(p_a);
			const Visual *b = static_cast<const Visual *>(p_b);
			if (a->layer != b->layer) {
				return a->layer < b->layer;
			}
			if (a->has_alpha != b->has_alpha) {
				return !a->has_alpha;
			}
			if (!a->has_alpha) {
				return a->depth < b->depth;
			}
			return a->depth > b->depth;
		}
	};

private:
	struct IRefCache {
		IRef<IAPI> ref;
		IRefCache *next = nullptr;
	};

	int MAX_ELEMENTS;
	int BUFFER_SIZE;
	uint8_t *buffer;
	Element **elements;
	int element_count;
	int buffer_pos;
	bool inside_scene;
	IRefCache *ref_cache;
	TLight **current_lights;
	uint8_t light_count;
	const float *current_matrix[3];
	TMaterial *current_material;
	TTexture *current_texture;

	// Bytes to skip so that the next allocation is aligned.
	int _pad(size_t p_align) const {
		uintptr_t at = (uintptr_t)(buffer + buffer_pos);
		return (int)((p_align - (at % p_align)) % p_align);
	}

	bool is_render_list_full() const {
		return BUFFER_SIZE - buffer_pos < GUARD_SIZE;
	}

	template <class T>
	T *_alloc_element() {
		int pad = buffer ? _pad(alignof(T)) : 0;
		// In int, so that a nearly full buffer gives a negative room rather
		// than a huge unsigned one.
		if ((int)sizeof(T) + pad > (BUFFER_SIZE - buffer_pos - GUARD_SIZE)) {
			ERR_REPORT_COND_V("sizeof(T)>(BUFFER_SIZE-buffer_pos-GUARD_SIZE)", "__null");
			return nullptr;
		}
		if (element_count >= MAX_ELEMENTS) {
			ERR_REPORT_COND_V("element_count>=MAX_ELEMENTS", "__null");
			return nullptr;
		}
		buffer_pos += pad;
		T *e = new (buffer + buffer_pos) T();
		buffer_pos += (int)sizeof(T);
		elements[element_count++] = e;
		return e;
	}

	// Data may use the guard.
	void *_alloc_data(int p_bytes, size_t p_align) {
		int pad = buffer ? _pad(p_align) : 0;
		int to_alloc = p_bytes + pad;
		if (!buffer || to_alloc > (BUFFER_SIZE - buffer_pos)) {
			ERR_REPORT_COND_V("to_alloc>(BUFFER_SIZE-buffer_pos)", "__null");
			return nullptr;
		}
		void *p = buffer + buffer_pos + pad;
		buffer_pos += to_alloc;
		return p;
	}

	// Keeps the resource alive until reset; its object pointer, or null
	// when no record fits (no reference is then held).
	template <class T>
	T *_cache(const IRef<T> &p_ref) {
		if (p_ref.is_null()) {
			return nullptr;
		}
		int pad = buffer ? _pad(alignof(IRefCache)) : 0;
		if (!buffer || (int)sizeof(IRefCache) + pad > (BUFFER_SIZE - buffer_pos)) {
			ERR_REPORT_COND_V("sizeof(IRefCache)>(BUFFER_SIZE-buffer_pos)", "__null");
			return nullptr;
		}
		buffer_pos += pad;
		IRefCache *c = new (buffer + buffer_pos) IRefCache();
		buffer_pos += (int)sizeof(IRefCache);
		c->ref = IRef<IAPI>(p_ref);
		c->next = ref_cache;
		ref_cache = c;
		return p_ref.ptr();
	}

	// Distance in front of the camera of a centre in model space; 0
	// without a camera matrix, and for anything not finite.
	float _depth(const Vector3 &p_center) const {
		if (!current_matrix[Renderer::MATRIX_CAMERA]) {
			return 0;
		}
		Vector3 c = p_center;
		if (current_matrix[Renderer::MATRIX_WORLD]) {
			const float *w = current_matrix[Renderer::MATRIX_WORLD];
			c = Vector3(w[0] * p_center.x + w[4] * p_center.y + w[8] * p_center.z + w[12],
					w[1] * p_center.x + w[5] * p_center.y + w[9] * p_center.z + w[13],
					w[2] * p_center.x + w[6] * p_center.y + w[10] * p_center.z + w[14]);
		}
		const float *m = current_matrix[Renderer::MATRIX_CAMERA];
		Vector3 d(c.x - m[12], c.y - m[13], c.z - m[14]);
		float depth = -(d.x * m[8] + d.y * m[9] + d.z * m[10]);
		return std::isfinite(depth) ? depth : 0.0f;
	}

	void _fill_visual(Visual *p_v) {
		p_v->world_matrix = current_matrix[Renderer::MATRIX_WORLD];
		p_v->lights = current_lights;
		p_v->light_count = light_count;
	}

	void _sort_scene() {
		// elements[element_count-1] is the SceneEnd just recorded.
		int i = element_count - 2;
		bool render_list_valid = true;
		while (true) {
			if (i < 0) {
				render_list_valid = false;
				break;
			}
			int kind = elements[i]->kind;
			if (kind == ELEMENT_SCENE_BEGIN) {
				break;
			}
			if (kind != ELEMENT_PRIMITIVE && kind != ELEMENT_SURFACE) {
				render_list_valid = false;
				break;
			}
			i--;
		}
		if (!render_list_valid) {
			ERR_REPORT_COND("!render_list_valid");
			return;
		}
		if (SORT_METHOD == RENDER_LIST_SORT_VISUAL) {
			SortArray<Element *, _LAD_Comparator> sorter;
			sorter.sort_range(i + 1, element_count - 1, elements);
		}
	}

public:
	int get_element_count() const { return element_count; }
	Element *get_element(int p_index) const {
		ERR_FAIL_INDEX_V(p_index, element_count, nullptr, "p_index", "element_count");
		return elements[p_index];
	}
	// Bytes of the buffer used this frame, and the buffer's capacity.
	int get_buffer_used() const { return buffer_pos; }
	int get_buffer_size() const { return BUFFER_SIZE; }
	int get_max_elements() const { return MAX_ELEMENTS; }
	// The most bytes one mesh surface drawn inside a scene with a world
	// matrix of its own takes: the matrix, the element, the references it
	// keeps (surface, skeleton, material) and its box, each aligned.
	static constexpr int DRAW_BYTES = (int)(16 * sizeof(float) + alignof(float) + sizeof(SurfaceElement) + alignof(SurfaceElement) +
			3 * (sizeof(IRefCache) + alignof(IRefCache)) + sizeof(Rect3) + alignof(Rect3));
	// How many such draws one frame holds, by elements and by bytes.
	int get_draw_capacity() const {
		int by_bytes = BUFFER_SIZE > GUARD_SIZE ? (BUFFER_SIZE - GUARD_SIZE) / DRAW_BYTES : 0;
		return by_bytes < MAX_ELEMENTS ? by_bytes : MAX_ELEMENTS;
	}
	bool is_inside_scene() const { return inside_scene; }
	// The copy of the matrix of that mode set this frame, or null.
	const float *get_current_matrix(int p_mode) const {
		ERR_FAIL_COND_V(p_mode < 0 || p_mode > 2, nullptr, "p_mode<0 || p_mode>2", "__null");
		return current_matrix[p_mode];
	}
	TMaterial *get_current_material() const { return current_material; }
	TTexture *get_current_texture() const { return current_texture; }

	void cmd_clear(unsigned int p_flags, const Color &p_color, float p_depth) {
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		Clear *clear = _alloc_element<Clear>();
		ERR_FAIL_COND(!clear, "!clear");
		clear->flags = p_flags;
		clear->color = p_color;
		clear->depth = p_depth;
	}

	void cmd_set_matrix(int p_matrix_mode, const Matrix4 &p_matrix) {
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		ERR_FAIL_COND(inside_scene && p_matrix_mode != Renderer::MATRIX_WORLD, "inside_scene && p_matrix_mode!=Renderer::MATRIX_WORLD");
		// The driver refuses other modes before they get here; the list
		// never indexes with them either.
		ERR_FAIL_COND(p_matrix_mode < 0 || p_matrix_mode > 2, "p_matrix_mode<0 || p_matrix_mode>2");
		float *matptr = (float *)_alloc_data((int)sizeof(float) * 16, alignof(float));
		ERR_FAIL_COND(!matptr, "!matptr");
		memcpy(matptr, p_matrix.elements, sizeof(float) * 16);
		if (!inside_scene) {
			SetMatrix *set_matrix = _alloc_element<SetMatrix>();
			ERR_FAIL_COND(!set_matrix, "!set_matrix");
			set_matrix->mode = p_matrix_mode;
			set_matrix->matrix = matptr;
		}
		current_matrix[p_matrix_mode] = matptr;
	}

	// R is any reference type that converts to IRef<TLight> with a checked
	// conversion; an entry of another class becomes null.
	template <class R>
	void cmd_set_lights(const R *p_lights, int p_count) {
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		ERR_FAIL_COND(p_count < 0, "p_count<0");
		if (p_count > 255) {
			// The count is kept in 8 bits.
			p_count = 255;
		}
		TLight **lights = nullptr;
		if (p_count > 0) {
			lights = (TLight **)_alloc_data((int)sizeof(TLight *) * p_count, alignof(TLight *));
			ERR_FAIL_COND(!lights, "!lights");
			for (int i = 0; i < p_count; i++) {
				IRef<TLight> l = p_lights[i];
				lights[i] = _cache(l);
			}
		}
		current_lights = lights;
		light_count = (uint8_t)p_count;
		if (!inside_scene) {
			SetLights *set_lights = _alloc_element<SetLights>();
			ERR_FAIL_COND(!set_lights, "!set_lights");
			set_lights->lights = lights;
			set_lights->light_count = (uint8_t)p_count;
		}
	}

	void cmd_set_material(const IRef<TMaterial> &p_material) {
		if (p_material.is_null()) {
			return;
		}
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		current_material = _cache(p_material);
		if (!inside_scene) {
			SetMaterial *set_material = _alloc_element<SetMaterial>();
			ERR_FAIL_COND(!set_material, "!set_material");
			set_material->material = current_material;
		}
	}

	void cmd_set_texture(const IRef<TTexture> &p_texture) {
		ERR_FAIL_COND(p_texture.is_null(), "p_texture.is_null()");
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		current_texture = _cache(p_texture);
		if (!inside_scene) {
			SetTexture *set_texture = _alloc_element<SetTexture>();
			ERR_FAIL_COND(!set_texture, "!set_texture");
			set_texture->texture = current_texture;
		}
	}

	void cmd_set_fog(int p_mode, float p_density, float p_start, float p_end, float p_index, const Color &p_color, int p_coord_src) {
		ERR_FAIL_COND(inside_scene, "inside_scene");
		SetFog *csetfog = _alloc_element<SetFog>();
		ERR_FAIL_COND(!csetfog, "!csetfog");
		csetfog->mode = p_mode;
		csetfog->density = p_density;
		csetfog->start = p_start;
		csetfog->end = p_end;
		csetfog->index = p_index;
		csetfog->color = p_color;
		csetfog->coord_src = p_coord_src;
	}

	void cmd_copy_to_texture(const IRef<TTexture> &p_texture) {
		ERR_FAIL_COND(inside_scene, "inside_scene");
		ERR_FAIL_COND(p_texture.is_null(), "p_texture.is_null()");
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		CopyScreenToTexture *csttexture = _alloc_element<CopyScreenToTexture>();
		ERR_FAIL_COND(!csttexture, "!csttexture");
		csttexture->texture = _cache(p_texture);
	}

	void cmd_scene_begin() {
		ERR_FAIL_COND(inside_scene, "inside_scene");
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		SceneBegin *scene_begin = _alloc_element<SceneBegin>();
		ERR_FAIL_COND(!scene_begin, "!scene_begin");
		inside_scene = true;
	}

	void cmd_scene_end() {
		ERR_FAIL_COND(!inside_scene, "!inside_scene");
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		SceneEnd *scene_end = _alloc_element<SceneEnd>();
		ERR_FAIL_COND(!scene_end, "!scene_end");
		inside_scene = false;
		_sort_scene();
	}

	void cmd_add_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) {
		(void)p_binormals;
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		ERR_FAIL_COND(p_points < 1 || p_points > 4, "p_points<1 || p_points>4");
		ERR_FAIL_COND(!p_vertices, "!p_vertices");
		PrimitiveElement *re = _alloc_element<PrimitiveElement>();
		ERR_FAIL_COND(!re, "!re");
		re->format = (uint32_t)(p_points - 1);

		Vector3 *vertices = (Vector3 *)_alloc_data((int)sizeof(Vector3) * p_points, alignof(Vector3));
		re->vertices = vertices;
		ERR_FAIL_COND(!re->vertices, "!re->vertices");
		for (int i = 0; i < p_points; i++) {
			vertices[i] = p_vertices[i];
		}

		if (p_normals) {
			re->format |= PRIMITIVE_HAS_NORMALS;
			int bytes = (p_points * 3 + 3) & ~3;
			int8_t *normals = (int8_t *)_alloc_data(bytes, 4);
			re->normals = normals;
			ERR_FAIL_COND(!re->normals, "!re->normals");
			memset(normals, 0, bytes);
			for (int i = 0; i < p_points; i++) {
				const float c[3] = { p_normals[i].x, p_normals[i].y, p_normals[i].z };
				for (int j = 0; j < 3; j++) {
					float v = c[j] * 127.0f;
					// NaN packs to 0.
					int n = (v >= 127.0f) ? 127 : (v <= -127.0f) ? -127 : (v == v ? (int)v : 0);
					normals[i * 3 + j] = (int8_t)n;
				}
			}
		}

		if (p_colors) {
			re->format |= PRIMITIVE_HAS_COLORS;
			Color *colors = (Color *)_alloc_data((int)sizeof(Color) * p_points, alignof(Color));
			re->colors = colors;
			ERR_FAIL_COND(!re->colors, "!re->colors");
			for (int i = 0; i < p_points; i++) {
				colors[i] = p_colors[i];
				if (p_colors[i].a != 255) {
					re->has_alpha = true;
				}
			}
		}

		if (p_uvs) {
			re->format |= PRIMITIVE_HAS_UVS;
			float *uvs = (float *)_alloc_data((int)sizeof(float) * 2 * p_points, alignof(float));
			re->uvs = uvs;
			ERR_FAIL_COND(!re->uvs, "!re->uvs");
			memcpy(uvs, p_uvs, sizeof(float) * 2 * p_points);
		}

		re->material = current_material;
		if (re->material && re->material->has_alpha()) {
			re->has_alpha = true;
		}
		if (p_uvs) {
			if (current_texture && current_texture->has_alpha() && !(re->material && re->material->has_scissor_enabled())) {
				re->has_alpha = true;
			}
		} else {
			current_texture = nullptr;
		}

		if (inside_scene) {
			re->layer = re->material ? re->material->get_layer() : 0;
			re->texture = current_texture;
			_fill_visual(re);
			Vector3 center;
			for (int i = 0; i < p_points; i++) {
				center = center + p_vertices[i];
			}
			center = center * (1.0f / (float)p_points);
			re->depth = _depth(center);
		}
	}

	void cmd_add_surface(const IRef<TSurface> &p_surface, const IRef<TSkeleton> &p_skeleton, const IRef<TMaterial> &p_material) {
		ERR_FAIL_COND(is_render_list_full(), "is_render_list_full()");
		ERR_FAIL_COND(p_surface.is_null(), "p_surface.is_null()");
		SurfaceElement *surface_element = _alloc_element<SurfaceElement>();
		ERR_FAIL_COND(!surface_element, "!surface_element");
		surface_element->surface = _cache(p_surface);
		surface_element->skeleton = _cache(p_skeleton);
		surface_element->material = _cache(p_material);
		if (!inside_scene) {
			return;
		}
		_fill_visual(surface_element);
		TSurface *s = p_surface.ptr();
		surface_element->has_alpha = s->has_alpha();
		IRef<TMaterial> own = s->get_material();
		surface_element->layer = own.is_null() ? 0 : own->get_layer();
		Rect3 *aabb = (Rect3 *)_alloc_data((int)sizeof(Rect3), alignof(Rect3));
		surface_element->aabb = aabb;
		ERR_FAIL_COND(!surface_element->aabb, "!surface_element->aabb");
		*aabb = s->get_AABB();
		surface_element->depth = _depth(aabb->pos + aabb->size * 0.5f);
	}

	void reset() {
		for (int i = 0; i < element_count; i++) {
			elements[i]->~Element();
			elements[i] = nullptr;
		}
		element_count = 0;
		buffer_pos = 0;
		inside_scene = false;
		current_lights = nullptr;
		light_count = 0;
		current_matrix[0] = current_matrix[1] = current_matrix[2] = nullptr;
		current_material = nullptr;
		current_texture = nullptr;
		// Most recent first. Dropping a reference may destroy a resource.
		IRefCache *c = ref_cache;
		ref_cache = nullptr;
		while (c) {
			IRefCache *next = c->next;
			c->~IRefCache();
			c = next;
		}
	}

	RenderList() :
			MAX_ELEMENTS(DEFAULT_MAX_ELEMENTS),
			BUFFER_SIZE(DEFAULT_BUFFER_SIZE_KB * 1024),
			buffer(nullptr),
			elements(nullptr),
			element_count(0),
			buffer_pos(0),
			inside_scene(false),
			ref_cache(nullptr),
			current_lights(nullptr),
			light_count(0),
			current_matrix{ nullptr, nullptr, nullptr },
			current_material(nullptr),
			current_texture(nullptr) {
		GlobalVars *gv = GlobalVars::get_singleton();
		int64_t max_elements = DEFAULT_MAX_ELEMENTS;
		int64_t size_kb = DEFAULT_BUFFER_SIZE_KB;
		if (gv) {
			Variant e = gv->get("render/render_list_elements");
			if (e.get_type() != Variant::NIL) {
				max_elements = e.get_int();
			}
			Variant s = gv->get("render/render_list_size_kb");
			if (s.get_type() != Variant::NIL) {
				size_kb = s.get_int();
			}
		}
		// The element array and the buffer must both be addressable with
		// an int.
		if (max_elements <= 0 || size_kb <= 0 || size_kb * 1024 > INT_MAX || max_elements * (int64_t)sizeof(Element *) > INT_MAX) {
			ERR_REPORT_COND("bad render list settings");
			max_elements = DEFAULT_MAX_ELEMENTS;
			size_kb = DEFAULT_BUFFER_SIZE_KB;
		}
		MAX_ELEMENTS = (int)max_elements;
		BUFFER_SIZE = (int)(size_kb * 1024);
		buffer = memnew_arr(uint8_t, (unsigned int)BUFFER_SIZE);
		elements = memnew_arr(Element *, (unsigned int)MAX_ELEMENTS);
		if (!buffer || !elements) {
			// Without storage the list is always full and refuses every
			// recording.
			if (buffer) {
				memdelete_arr(buffer);
			}
			if (elements) {
				memdelete_arr(elements);
			}
			buffer = nullptr;
			elements = nullptr;
			MAX_ELEMENTS = 0;
			BUFFER_SIZE = 0;
		}
	}

	~RenderList() {
		reset();
		if (buffer) {
			memdelete_arr(buffer);
		}
		if (elements) {
			memdelete_arr(elements);
		}
	}

	RenderList(const RenderList &) = delete;
	RenderList &operator=(const RenderList &) = delete;
};

#endif
