#include "lua/bindings/corvane.h"
#include "os/memory.h"
#include "types/dvector.h"
#include "types/variant.h"

namespace {

int tolua_collect_DVector_Uint8_(lua_State *tolua_S) {
	DVector<Uint8> *self = static_cast<DVector<Uint8> *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (self) {
		memdelete(self);
	}
	return 0;
}

} // namespace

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
