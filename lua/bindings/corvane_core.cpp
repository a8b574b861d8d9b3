#include "lua/bindings/corvane.h"
#include "os/memory.h"
#include "types/dvector.h"
#include "types/variant.h"

namespace {

int tolua_collect_Variant(lua_State *tolua_S) {
	Variant *self = static_cast<Variant *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (self) {
		memdelete(self);
	}
	return 0;
}

int tolua_collect_DVector_Uint8_(lua_State *tolua_S) {
	DVector<Uint8> *self = static_cast<DVector<Uint8> *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (self) {
		memdelete(self);
	}
	return 0;
}

int tolua_corvane_Variant_get_byte_array00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const Variant", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_byte_array'.", &tolua_err);
		return 0;
	}
	const Variant *self = static_cast<const Variant *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'get_byte_array'", nullptr);
	}
	DVector<Uint8> *result = memnew(DVector<Uint8>(self->get_byte_array()));
	tolua_pushusertype(tolua_S, result, "DVector<Uint8>");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

} // namespace

void corvane_register_variant(lua_State *L) {
	tolua_cclass(L, "Variant", "Variant", "", tolua_collect_Variant);
	tolua_beginmodule(L, "Variant");
	tolua_function(L, "get_byte_array", tolua_corvane_Variant_get_byte_array00);
	tolua_endmodule(L);
}

void corvane_register_dvector_byte(lua_State *L) {
	tolua_cclass(L, "DVector_Uint8_", "DVector<Uint8>", "", tolua_collect_DVector_Uint8_);
	tolua_beginmodule(L, "DVector_Uint8_");
	tolua_endmodule(L);
}

void corvane_register_gui_bootstrap(lua_State *L) {
	// Class tables the prelude extends before the GUI classes are bound.
	tolua_module(L, "GUI", 0);
	tolua_beginmodule(L, "GUI");
	tolua_cclass(L, "Container", "GUI::Container", "", nullptr);
	tolua_beginmodule(L, "Container");
	tolua_endmodule(L);
	tolua_cclass(L, "Label", "GUI::Label", "", nullptr);
	tolua_beginmodule(L, "Label");
	tolua_endmodule(L);
	tolua_endmodule(L);
}
