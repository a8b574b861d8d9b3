#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_value.h"
#include "render/renderer.h"
#include "render/surface.h"

#include <vector>

// The rendering functions that its declaration list cannot say, each with
// why: the operations that take native arrays read Lua array tables
// instead, and never let the engine read or write past what the script
// handed over.

namespace {

const int CUSTOM_FORMAT_COUNT = 8;

// The length of the Lua array at p_index (nil counts as empty).
int table_length(lua_State *L, int p_index) {
	return lua_istable(L, p_index) ? (int)lua_objlen(L, p_index) : 0;
}

// Whether position p_index is a table, nil or absent (an optional array).
bool table_or_nil(lua_State *L, int p_index, tolua_Error *r_err) {
	return lua_isnil(L, p_index) || tolua_istable(L, p_index, 1, r_err);
}

// Fills r_values from the first p_count entries of the table at p_index,
// which must all be of the registered type p_type. False when one is not.
template <class T>
bool read_values(lua_State *L, int p_index, int p_count, const char *p_type, std::vector<T> &r_values) {
	r_values.resize((size_t)p_count);
	for (int i = 0; i < p_count; i++) {
		lua_rawgeti(L, p_index, i + 1);
		tolua_Error err;
		if (!tolua_isusertype(L, -1, p_type, 0, &err) || lua_isnil(L, -1)) {
			lua_pop(L, 1);
			return false;
		}
		const T *value = static_cast<const T *>(tolua_tousertype(L, -1, nullptr));
		if (!value) {
			lua_pop(L, 1);
			return false;
		}
		r_values[(size_t)i] = *value;
		lua_pop(L, 1);
	}
	return true;
}

bool read_numbers(lua_State *L, int p_index, int p_count, std::vector<float> &r_values) {
	r_values.resize((size_t)p_count);
	for (int i = 0; i < p_count; i++) {
		lua_rawgeti(L, p_index, i + 1);
		if (!lua_isnumber(L, -1)) {
			lua_pop(L, 1);
			return false;
		}
		r_values[(size_t)i] = (float)lua_tonumber(L, -1);
		lua_pop(L, 1);
	}
	return true;
}

// Hand-written: entries that are no light count as none, which no buffer allows.
// Renderer:render_set_lights(lights [, count]): the lights of a Lua array
// (an entry that is not a light counts as no light); count defaults to the
// array's length and never reaches past it.
int tolua_corvane_Renderer_render_set_lights00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Renderer", 0, &tolua_err) ||
			!tolua_istable(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 3, 1, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'render_set_lights'.", &tolua_err);
		return 0;
	}
	Renderer *self = static_cast<Renderer *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'render_set_lights'", nullptr);
	}
	int length = table_length(tolua_S, 2);
	int count = lua_isnoneornil(tolua_S, 3) ? length : (int)tolua_tonumber(tolua_S, 3, 0);
	if (count > length) {
		count = length;
	}
	std::vector<IRef<Light> > lights((size_t)(count > 0 ? count : 0));
	for (int i = 0; i < count; i++) {
		lua_rawgeti(tolua_S, 2, i + 1);
		tolua_Error err;
		if (tolua_isiobj(tolua_S, -1, 0, &err)) {
			lights[(size_t)i] = corvane_iref_cast<Light>(tolua_toiobj(tolua_S, -1, nullptr));
		}
		lua_pop(tolua_S, 1);
	}
	self->render_set_lights(lights.empty() ? nullptr : lights.data(), count);
	return 0;
}

// Hand-written: several tables measured against one count, the optional ones nil.
// Renderer:render_primitive(points, vertices [, normals, binormals, colors,
// uvs]): arrays of points Vector3 (vertices, normals, binormals), Color
// (colors) and 2 * points numbers (uvs); the optional ones may be nil. An
// array shorter than the point count is refused.
int tolua_corvane_Renderer_render_primitive00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Renderer", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_istable(tolua_S, 3, 0, &tolua_err) ||
			!table_or_nil(tolua_S, 4, &tolua_err) || !table_or_nil(tolua_S, 5, &tolua_err) ||
			!table_or_nil(tolua_S, 6, &tolua_err) || !table_or_nil(tolua_S, 7, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 8, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'render_primitive'.", &tolua_err);
		return 0;
	}
	Renderer *self = static_cast<Renderer *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'render_primitive'", nullptr);
	}
	int points = (int)tolua_tonumber(tolua_S, 2, 0);
	if (points < 0) {
		tolua_error(tolua_S, "invalid point count in function 'render_primitive'", nullptr);
	}
	std::vector<Vector3> vertices, normals, binormals;
	std::vector<Color> colors;
	std::vector<float> uvs;
	bool ok = table_length(tolua_S, 3) >= points && read_values(tolua_S, 3, points, "Vector3", vertices);
	for (int pos = 4; ok && pos <= 5; pos++) {
		if (lua_istable(tolua_S, pos)) {
			ok = table_length(tolua_S, pos) >= points && read_values(tolua_S, pos, points, "Vector3", pos == 4 ? normals : binormals);
		}
	}
	if (ok && lua_istable(tolua_S, 6)) {
		ok = table_length(tolua_S, 6) >= points && read_values(tolua_S, 6, points, "Color", colors);
	}
	if (ok && lua_istable(tolua_S, 7)) {
		ok = table_length(tolua_S, 7) >= points * 2 && read_numbers(tolua_S, 7, points * 2, uvs);
	}
	if (!ok) {
		tolua_error(tolua_S, "array too short or of wrong type in function 'render_primitive'", nullptr);
		return 0;
	}
	self->render_primitive(points, vertices.empty() ? nullptr : vertices.data(),
			lua_istable(tolua_S, 4) ? normals.data() : nullptr,
			lua_istable(tolua_S, 5) ? binormals.data() : nullptr,
			lua_istable(tolua_S, 6) ? colors.data() : nullptr,
			lua_istable(tolua_S, 7) ? uvs.data() : nullptr);
	return 0;
}

// Hand-written: an optional table of up to eight numbers, the missing ones 0.
// Surface:create(primitive, format, flags, array_len [, index_array_len
// [, custom_formats]]): custom_formats is an array of up to eight numbers
// (missing entries are 0) or nil.
int tolua_corvane_Surface_create00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Surface", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 4, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 5, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 6, 1, &tolua_err) ||
			!tolua_istable(tolua_S, 7, 1, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 8, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'create'.", &tolua_err);
		return 0;
	}
	Surface *self = static_cast<Surface *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'create'", nullptr);
	}
	Surface::PrimitiveType primitive = (Surface::PrimitiveType)(int)tolua_tonumber(tolua_S, 2, 0);
	int format = (int)tolua_tonumber(tolua_S, 3, 0);
	int flags = (int)tolua_tonumber(tolua_S, 4, 0);
	int array_len = (int)tolua_tonumber(tolua_S, 5, 0);
	int index_array_len = (int)tolua_tonumber(tolua_S, 6, Surface::NO_INDEX_ARRAY);
	unsigned char formats[CUSTOM_FORMAT_COUNT] = {};
	bool has_formats = lua_istable(tolua_S, 7);
	if (has_formats) {
		for (int i = 0; i < CUSTOM_FORMAT_COUNT; i++) {
			lua_rawgeti(tolua_S, 7, i + 1);
			formats[i] = (unsigned char)(lua_isnumber(tolua_S, -1) ? (int)lua_tonumber(tolua_S, -1) : 0);
			lua_pop(tolua_S, 1);
		}
	}
	self->create(primitive, format, flags, array_len, index_array_len, has_formats ? formats : nullptr);
	return 0;
}

} // namespace

void corvane_register_render_functions(lua_State *L) {
	tolua_beginmodule(L, "Renderer");
	tolua_function(L, "render_set_lights", tolua_corvane_Renderer_render_set_lights00);
	tolua_function(L, "render_primitive", tolua_corvane_Renderer_render_primitive00);
	tolua_endmodule(L);

	tolua_beginmodule(L, "Surface");
	tolua_function(L, "create", tolua_corvane_Surface_create00);
	tolua_endmodule(L);
}
