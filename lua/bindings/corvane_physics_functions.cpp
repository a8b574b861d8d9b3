#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_value.h"
#include "physics/physics.h"
#include "physics/physics_body.h"

// The physics function that its declaration list cannot say.

namespace {

const int SEPARATION_CONTACTS = 32;

// Hand-written: a query and a sum of its contacts, not one native call.
// Physics:intersect_volume_and_fetch_separation(volume, transform, vector
// [, mask]): the sum of the separations of the contacts that the world's
// query reports for the volume placed at the transform (at most 32), as a
// new vector owned by Lua. A nil volume is reported and touches nothing.
int tolua_corvane_Physics_intersect_volume_and_fetch_separation00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Physics", 0, &tolua_err) ||
			!tolua_isiobj(tolua_S, 2, 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 3, &tolua_err) || !tolua_isusertype(tolua_S, 3, "const Matrix4", 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 4, &tolua_err) || !tolua_isusertype(tolua_S, 4, "const Vector3", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 5, 1, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 6, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'intersect_volume_and_fetch_separation'.", &tolua_err);
		return 0;
	}
	Physics *self = static_cast<Physics *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'Physics_intersect_volume_and_fetch_separation'", nullptr);
	}
	IRef<Volume> volume = corvane_iref_cast<Volume>(tolua_toiobj(tolua_S, 2, nullptr));
	const Matrix4 &transform = *static_cast<const Matrix4 *>(tolua_tousertype(tolua_S, 3, nullptr));
	const Vector3 &vector = *static_cast<const Vector3 *>(tolua_tousertype(tolua_S, 4, nullptr));
	Uint32 mask = corvane_tonumber<Uint32>(tolua_tonumber(tolua_S, 5, (lua_Number)PhysicsBody::FLAGS_ALL));
	// The engine code may call a script's overrides: their errors come back
	// here once it has returned.
	ToluaBoundCall tolua_bound(tolua_S);
	Vector3 sum;
	if (volume.is_null()) {
		ERR_PRINT("Condition ' volume.is_null() ' failed.");
	} else {
		BroadPhase::ContactData contacts[SEPARATION_CONTACTS];
		int count = 0;
		self->intersect_volume_and_fetch_contacts(volume, transform, vector, contacts, &count, SEPARATION_CONTACTS, mask);
		if (count > SEPARATION_CONTACTS) {
			count = SEPARATION_CONTACTS;
		}
		for (int i = 0; i < count; i++) {
			sum = sum + contacts[i].dir;
		}
	}
	tolua_push_owned<Vector3>(tolua_S, sum, "Vector3");
	tolua_bound.raise_kept();
	return 1;
}

} // namespace

void corvane_register_physics_functions(lua_State *L) {
	tolua_beginmodule(L, "Physics");
	tolua_function(L, "intersect_volume_and_fetch_separation", tolua_corvane_Physics_intersect_volume_and_fetch_separation00);
	tolua_endmodule(L);
}
