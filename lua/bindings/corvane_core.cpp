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
