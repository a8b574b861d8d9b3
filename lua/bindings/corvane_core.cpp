#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "os/memory.h"
#include "types/dvector.h"
#include "types/variant.h"

void corvane_register_dvector_byte(lua_State *L) {
	tolua_cclass(L, "DVector_Uint8_", "DVector<Uint8>", "", corvane_collect<DVector<Uint8> >);
	tolua_beginmodule(L, "DVector_Uint8_");
	tolua_endmodule(L);
}

void corvane_register_gui_bootstrap(lua_State *L) {
	// Class tables the prelude extends, for the GUI classes that are not bound
	// (a bound class is never registered again: that would drop its base and
	// collector).
	tolua_module(L, "GUI", 0);
	tolua_beginmodule(L, "GUI");
	static const char *const names[][2] = { { "Container", "GUI::Container" }, { "Label", "GUI::Label" } };
	for (const auto &name : names) {
		lua_pushstring(L, name[0]);
		lua_rawget(L, -2);
		bool bound = !lua_isnil(L, -1);
		lua_pop(L, 1);
		if (!bound) {
			tolua_cclass(L, name[0], name[1], "", nullptr);
			tolua_beginmodule(L, name[0]);
			tolua_endmodule(L);
		}
	}
	tolua_endmodule(L);
}
