#include "lua/lua_value.h"

#include "lua/lua_deferred.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/base/container.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_manager.h"
#include "lua/bindings/tolua_base.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

const char *const IREFBOX = "tolua_irefbox";
const char *const BOX_TYPE = "IRef<IObj>";

int absolute_index(lua_State *L, int p_index) {
	return (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
}

uint32_t djb2(const char *p_text) {
	uint32_t hash = 5381;
	for (const unsigned char *c = (const unsigned char *)p_text; *c; c++) {
		hash = hash * 33 + *c;
	}
	return hash;
}

// The userdata types that convert to a Variant by value, with their hashes
// computed on first use.
enum ValueKind {
	KIND_VARIANT,
	KIND_VECTOR3,
	KIND_MATRIX4,
	KIND_PLANE,
	KIND_RECT3,
	KIND_QUAT,
	KIND_COLOR,
	KIND_IMAGE,
	KIND_IOBJ_OD,
	KIND_NONE
};

struct KnownType {
	const char *name;
	ValueKind kind;
	uint32_t hash;
};

KnownType known_types[] = {
	{ "Variant", KIND_VARIANT, 0 },
	{ "Vector3", KIND_VECTOR3, 0 },
	{ "Matrix4", KIND_MATRIX4, 0 },
	{ "Plane", KIND_PLANE, 0 },
	{ "Rect3", KIND_RECT3, 0 },
	{ "Quat", KIND_QUAT, 0 },
	{ "Color", KIND_COLOR, 0 },
	{ "Image", KIND_IMAGE, 0 },
	{ "IObjOnDemand", KIND_IOBJ_OD, 0 },
};

ValueKind value_kind(const char *p_type) {
	static bool hashed = false;
	if (!hashed) {
		for (KnownType &t : known_types) {
			t.hash = djb2(t.name);
		}
		hashed = true;
	}
	uint32_t hash = djb2(p_type);
	for (const KnownType &t : known_types) {
		if (t.hash == hash && strcmp(t.name, p_type) == 0) {
			return t.kind;
		}
	}
	return KIND_NONE;
}

// The registered type name of the userdata at p_index (absolute), or "".
// Leaves the stack as it was; the text lives in the registry.
const char *type_of(lua_State *L, int p_index) {
	const char *name = tolua_typename(L, p_index);
	lua_pop(L, 1);
	return name ? name : "";
}

template <class T>
const T &userdata_value(lua_State *L, int p_index) {
	return *static_cast<const T *>(tolua_tousertype(L, p_index, nullptr));
}

// Tells an object with a script instance whether Lua's box holds it.
void set_boxed(IObj *p_obj, bool p_boxed) {
	ToluaBase *base = p_obj ? dynamic_cast<ToluaBase *>(p_obj) : nullptr;
	if (base) {
		base->set_lua_boxed(p_boxed);
	}
}

// Pushes irefbox[userdata at p_index].
void push_box_of(lua_State *L, int p_index) {
	lua_pushstring(L, IREFBOX);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	lua_pushvalue(L, p_index);
	lua_rawget(L, -2);
	lua_remove(L, -2);
}

// Empties the box of the userdata at p_index and removes it from the table.
// p_collecting: Lua is collecting that userdata.
void release_box(lua_State *L, int p_index, bool p_collecting) {
	lua_pushstring(L, IREFBOX);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		return;
	}
	lua_pushvalue(L, p_index);
	lua_rawget(L, -2);
	IRef<IObj> *box = nullptr;
	if (lua_isuserdata(L, -1)) {
		tolua_Error err;
		if (tolua_isusertype(L, -1, BOX_TYPE, 0, &err)) {
			box = static_cast<IRef<IObj> *>(tolua_tousertype(L, -1, nullptr));
		}
	}
	lua_pop(L, 1);
	lua_pushvalue(L, p_index);
	lua_pushnil(L);
	lua_rawset(L, -3);
	lua_pop(L, 1);
	if (box) {
		// The box itself goes with its own collector; its reference goes now.
		// Only a boxed object is surely alive: a userdata without a box may
		// point at an object the engine has destroyed.
		ToluaBase *base = box->ptr() ? dynamic_cast<ToluaBase *>(box->ptr()) : nullptr;
		if (base && p_collecting) {
			base->hold_collected_instance(L, p_index);
		}
		// Engine code may still be using the object (a delete from its own
		// signal's handler, a collection inside its operation): Lua's
		// reference is dropped at the next safe point.
		void **slot = lua_isuserdata(L, p_index) ? static_cast<void **>(lua_touserdata(L, p_index)) : nullptr;
		tolua_defer_release(L, *box, slot ? *slot : nullptr);
		set_boxed(box->ptr(), false);
		box->clear();
	}
}

// One conversion of a Lua value (tables nested to any depth) into a
// Variant: it cuts cycles and depth, and bounds what shared tables cost.
struct TableConversion {
	lua_State *L;
	std::vector<const void *> open_tables;
	// Tables converted whole before in this conversion (no cut inside them),
	// each with the deepest level it was converted at. A table shared by
	// several places converts once and its places share the array (arrays
	// copy on write): a script that shares one table at every level would
	// otherwise give exponentially many arrays. A whole conversion comes out
	// the same at that level and at every level nearer the top, and is
	// reused only there.
	struct Converted {
		size_t depth;
		Variant value;
	};
	std::unordered_map<const void *, Converted> converted = {};
	// Cuts made so far (cycles, depth, stack): a table whose conversion
	// made one depends on where it was met and is not reused.
	int cuts = 0;
	// Such a table is converted afresh at every place it is met, so one
	// shared at every level above a cut gives exponentially many
	// conversions. Converting a table again (its length and one) is paid
	// for by first conversions: the work of all repeats stays within the
	// work of first conversions plus a margin, and a repeat beyond that
	// converts to NIL, reported once.
	enum {
		REPEAT_MARGIN = 4096
	};
	std::unordered_set<const void *> seen = {};
	int64_t first_work = 0;
	int64_t repeated_work = 0;
	bool repeats_reported = false;

	Variant convert(int p_index) {
		switch (lua_type(L, p_index)) {
			case LUA_TBOOLEAN:
				return Variant(lua_toboolean(L, p_index) != 0);
			case LUA_TNUMBER:
				return Variant((double)lua_tonumber(L, p_index));
			case LUA_TSTRING: {
				size_t length = 0;
				const char *text = lua_tolstring(L, p_index, &length);
				return Variant(lua_text(text));
			}
			case LUA_TTABLE:
				return convert_table(p_index);
			case LUA_TUSERDATA:
				return convert_userdata(p_index);
			default:
				return Variant();
		}
	}

	Variant convert_table(int p_index) {
		const void *table = lua_topointer(L, p_index);
		for (const void *open : open_tables) {
			if (open == table) {
				cuts++;
				ERR_PRINT("A table that contains itself converts to NIL there.");
				return Variant();
			}
		}
		if (open_tables.size() >= MAX_TABLE_DEPTH) {
			cuts++;
			ERR_PRINT("Tables nested deeper than MAX_TABLE_DEPTH convert to NIL.");
			return Variant();
		}
		auto known = converted.find(table);
		if (known != converted.end() && open_tables.size() <= known->second.depth) {
			return known->second.value;
		}
		if (!lua_checkstack(L, 2)) {
			cuts++;
			ERR_PRINT("Lua stack exhausted while converting a table.");
			return Variant();
		}
		int length = (int)lua_objlen(L, p_index);
		const int64_t work = (int64_t)length + 1;
		if (seen.insert(table).second) {
			first_work += work;
		} else if (repeated_work + work > first_work + REPEAT_MARGIN) {
			cuts++;
			if (!repeats_reported) {
				repeats_reported = true;
				ERR_PRINT("Tables met again more often than their contents pay for convert to NIL.");
			}
			return Variant();
		} else {
			repeated_work += work;
		}
		int cuts_before = cuts;
		Variant array(Variant::VARIANT_ARRAY, length);
		if (array.get_type() != Variant::VARIANT_ARRAY) {
			return Variant();
		}
		open_tables.push_back(table);
		for (int i = 0; i < length; i++) {
			lua_rawgeti(L, p_index, i + 1);
			array.array_set(i, convert(lua_gettop(L)));
			lua_pop(L, 1);
		}
		open_tables.pop_back();
		if (cuts == cuts_before) {
			Converted &c = converted[table];
			if (c.value.get_type() == Variant::NIL || c.depth < open_tables.size()) {
				c.depth = open_tables.size();
				c.value = array;
			}
		}
		return array;
	}

	Variant convert_userdata(int p_index) {
		switch (value_kind(type_of(L, p_index))) {
			case KIND_VARIANT:
				return userdata_value<Variant>(L, p_index);
			case KIND_VECTOR3:
				return Variant(userdata_value<Vector3>(L, p_index));
			case KIND_MATRIX4:
				return Variant(userdata_value<Matrix4>(L, p_index));
			case KIND_PLANE:
				return Variant(userdata_value<Plane>(L, p_index));
			case KIND_RECT3:
				return Variant(userdata_value<Rect3>(L, p_index));
			case KIND_QUAT:
				return Variant(userdata_value<Quat>(L, p_index));
			case KIND_COLOR:
				return Variant(userdata_value<Color>(L, p_index));
			case KIND_IMAGE:
				return Variant(userdata_value<Image>(L, p_index));
			case KIND_IOBJ_OD:
				return Variant(userdata_value<IObjOnDemand>(L, p_index));
			case KIND_NONE:
				break;
		}
		tolua_Error err;
		if (tolua_isiobj(L, p_index, 0, &err)) {
			return Variant(tolua_toiobj(L, p_index, nullptr));
		}
		return Variant();
	}
};

} // namespace

bool tolua_is_registered_type(lua_State *L, const char *p_type) {
	if (!p_type || !*p_type) {
		return false;
	}
	luaL_getmetatable(L, p_type);
	bool registered = lua_istable(L, -1);
	lua_pop(L, 1);
	return registered;
}

int tolua_isiobj(lua_State *L, int p_index, int p_def, tolua_Error *p_err) {
	int index = absolute_index(L, p_index);
	if (p_def && lua_gettop(L) < index) {
		return 1;
	}
	if (lua_isnil(L, index)) {
		return 1;
	}
	if (lua_type(L, index) == LUA_TUSERDATA && tolua_isusertype(L, index, BOX_TYPE, 0, p_err)) {
		return 1;
	}
	return tolua_isusertype(L, index, "IObj", 0, p_err);
}

int tolua_isVariant(lua_State *L, int p_index, int p_def, tolua_Error *p_err) {
	int index = absolute_index(L, p_index);
	if (p_def && lua_gettop(L) < index) {
		return 1;
	}
	switch (lua_type(L, index)) {
		case LUA_TNIL:
		case LUA_TBOOLEAN:
		case LUA_TNUMBER:
		case LUA_TSTRING:
		case LUA_TTABLE:
			return 1;
		case LUA_TUSERDATA: {
			const char *type = type_of(L, index);
			if (strcmp(type, "Variant") == 0) {
				return 1;
			}
			tolua_Error err;
			if (tolua_isiobj(L, index, 0, &err)) {
				return 1;
			}
			// The conversion operators of the Variant class name the other
			// userdata types it takes.
			luaL_getmetatable(L, "Variant");
			if (lua_istable(L, -1)) {
				lua_pushfstring(L, ".%s", type);
				lua_rawget(L, -2);
				bool converts = !lua_isnil(L, -1);
				lua_pop(L, 2);
				if (converts) {
					return 1;
				}
			} else {
				lua_pop(L, 1);
			}
			break;
		}
		default:
			break;
	}
	p_err->index = index;
	p_err->array = 0;
	p_err->type = "Variant";
	return 0;
}

// An override class keeps the name it was pushed under: its engine type
// ("Quillmere::Map" for "Quillmere::Lua__Map") would lose the override's own
// functions, and tolua__set_instance would refuse the object. The class may
// sit inside a module, so the name's last component decides.
static bool names_override_class(const char *p_type) {
	if (!p_type) {
		return false;
	}
	const char *last = p_type;
	for (const char *c = p_type; *c; c++) {
		if (c[0] == ':' && c[1] == ':') {
			last = c + 2;
		}
	}
	return strncmp(last, "Lua__", 5) == 0;
}

void tolua_pushiobj(lua_State *L, const IRef<IObj> &p_obj, const char *p_type, bool p_no_box) {
	if (p_obj.is_null()) {
		lua_pushnil(L);
		return;
	}
	IObj *obj = p_obj.ptr();
	const char *type = "IObj";
	CharString own_type;
	CharString persist_type;
	if (names_override_class(p_type)) {
		type = p_type;
	} else {
		own_type = obj->get_type().utf8();
		if (tolua_is_registered_type(L, own_type.get_data())) {
			type = own_type.get_data();
		} else if (tolua_is_registered_type(L, p_type)) {
			type = p_type;
		} else {
			persist_type = obj->persist_as().utf8();
			if (tolua_is_registered_type(L, persist_type.get_data())) {
				type = persist_type.get_data();
			}
		}
	}
	if (!tolua_is_registered_type(L, type)) {
		// Not even the base type is bound: tolua would read a missing
		// metatable.
		lua_pushnil(L);
		return;
	}
	// Named as every handle is: an object whose handle holds no box ends
	// its handle when it is freed.
	corvane_push_named(L, obj, type);
	if (p_no_box || !lua_isuserdata(L, -1)) {
		return;
	}
	int object = lua_gettop(L);
	push_box_of(L, object);
	bool boxed = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (boxed) {
		return;
	}
	set_boxed(obj, true);
	IRef<IObj> *box = memnew(IRef<IObj>(p_obj));
	if (!box) {
		set_boxed(obj, false);
	}
	ERR_FAIL_COND(!box, "!box");
	lua_pushstring(L, IREFBOX);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		set_boxed(obj, false);
		memdelete(box);
		ERR_PRINT("No keep-alive table: the object is not kept alive by Lua.");
		return;
	}
	lua_pushvalue(L, object);
	tolua_pushusertype(L, box, BOX_TYPE);
	tolua_hand_over(L, lua_gettop(L), box);
	lua_rawset(L, -3);
	lua_pop(L, 1);
	// When Lua collects the object's userdata, its class collector lets go of
	// the box in the same collection. A type registered without a collector
	// would get tolua's default one, which frees the object behind its
	// references' back: its box goes when the weak key does instead.
	if (lua_getmetatable(L, object)) {
		lua_pushstring(L, ".collector");
		lua_rawget(L, -2);
		bool has_collector = lua_isfunction(L, -1);
		lua_pop(L, 2);
		if (has_collector) {
			// Not a hand-over: the object lives by its references, and Lua
			// frees none of its memory. The registration only lets the
			// class collector run for the userdata and drop the box, whose
			// bytes were counted when it was handed over above.
			tolua_register_gc(L, object);
		}
	}
}

void tolua_pushiobj_noref(lua_State *L, IObj *p_obj, const char *p_type) {
	if (!p_obj) {
		lua_pushnil(L);
		return;
	}
	IRef<IObj> ref(p_obj);
	tolua_pushiobj(L, ref, p_type, false);
}

IRef<IObj> tolua_toiobj(lua_State *L, int p_index, void *p_def) {
	int index = absolute_index(L, p_index);
	if (lua_gettop(L) < index) {
		return IRef<IObj>(static_cast<IObj *>(p_def));
	}
	if (lua_type(L, index) != LUA_TUSERDATA) {
		return IRef<IObj>();
	}
	tolua_Error err;
	if (tolua_isusertype(L, index, BOX_TYPE, 0, &err)) {
		const IRef<IObj> *box = static_cast<const IRef<IObj> *>(tolua_tousertype(L, index, nullptr));
		return box ? *box : IRef<IObj>();
	}
	if (tolua_isusertype(L, index, "IObj", 0, &err)) {
		return IRef<IObj>(static_cast<IObj *>(tolua_tousertype(L, index, nullptr)));
	}
	return IRef<IObj>();
}

void tolua_pushVariant(lua_State *L, const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			lua_pushnil(L);
			break;
		case Variant::BOOL:
			lua_pushboolean(L, p_value.get_bool());
			break;
		case Variant::INT:
			lua_pushnumber(L, (lua_Number)p_value.get_int());
			break;
		case Variant::REAL:
			lua_pushnumber(L, (lua_Number)p_value.get_real());
			break;
		case Variant::STRING:
			corvane_push_string(L, p_value.get_string());
			break;
		case Variant::VECTOR3:
			tolua_push_owned(L, p_value.get_vector3(), "Vector3");
			break;
		case Variant::MATRIX4:
			tolua_push_owned(L, p_value.get_matrix4(), "Matrix4");
			break;
		case Variant::PLANE:
			tolua_push_owned(L, p_value.get_plane(), "Plane");
			break;
		case Variant::RECT3:
			tolua_push_owned(L, p_value.get_rect3(), "Rect3");
			break;
		case Variant::QUAT:
			tolua_push_owned(L, p_value.get_quat(), "Quat");
			break;
		case Variant::COLOR:
			tolua_push_owned(L, p_value.get_color(), "Color");
			break;
		case Variant::IMAGE:
			tolua_push_owned(L, p_value.get_image(), "Image");
			break;
		case Variant::IOBJ:
			tolua_pushiobj(L, p_value.get_IOBJ(), "", false);
			break;
		case Variant::IOBJ_OD:
			tolua_push_owned(L, p_value.get_IOBJ_OD(), "IObjOnDemand");
			break;
		default:
			tolua_push_owned(L, p_value, "Variant");
			break;
	}
}

Variant tolua_toVariant(lua_State *L, int p_index, void *p_def) {
	(void)p_def;
	int index = absolute_index(L, p_index);
	if (lua_gettop(L) < index) {
		return Variant();
	}
	int top = lua_gettop(L);
	TableConversion conversion{ L, {} };
	Variant value = conversion.convert(index);
	lua_settop(L, top);
	return value;
}

void tolua_hand_over_bytes(lua_State *L, int p_index, size_t p_bytes) {
	tolua_own_for_script(L, p_index);
	tolua_register_gc(L, p_index);
	LuaManager::count_made(p_bytes);
}

namespace {

// The handles made for the script, as keys (weak): the mark is the
// handle's, so another handle on the same address (a member at the object's
// first byte, a later handle of an object the engine took over) has none.
const char *const SCRIPTS_OWN = "tolua_scripts_own";

void push_scripts_own(lua_State *L) {
	lua_getfield(L, LUA_REGISTRYINDEX, SCRIPTS_OWN);
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	lua_newtable(L);
	lua_newtable(L);
	lua_pushstring(L, "k");
	lua_setfield(L, -2, "__mode");
	lua_setmetatable(L, -2);
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, SCRIPTS_OWN);
}

} // namespace

void tolua_own_for_script(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return;
	}
	int index = (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
	push_scripts_own(L);
	lua_pushvalue(L, index);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

bool tolua_owned_by_script(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return false;
	}
	int index = (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
	push_scripts_own(L);
	lua_pushvalue(L, index);
	lua_rawget(L, -2);
	bool owned = lua_toboolean(L, -1) != 0;
	lua_pop(L, 2);
	return owned;
}

size_t tolua_held_bytes(const String &p_value) {
	return p_value.empty() ? 0 : String::_buffer_size(p_value.length());
}

size_t tolua_held_bytes(const Image &p_value) {
	return p_value.get_data_bytes();
}

size_t tolua_held_bytes(const DVector<String> &p_value) {
	size_t bytes = p_value.get_block_bytes();
	int count = p_value.size();
	if (!p_value.read_lock()) {
		return bytes;
	}
	const String *strings = p_value.read();
	for (int i = 0; strings && i < count; i++) {
		bytes += tolua_held_bytes(strings[i]);
	}
	p_value.read_unlock();
	return bytes;
}

size_t tolua_held_bytes(const Variant &p_value) {
	// Every kind but the inline ones and the string is a payload of its own.
	switch (p_value.get_type()) {
		case Variant::NIL:
		case Variant::BOOL:
		case Variant::INT:
		case Variant::REAL:
			return 0;
		case Variant::STRING:
			return tolua_held_bytes(p_value.get_string());
		case Variant::INT_ARRAY:
			return sizeof(DVector<int>) + tolua_held_bytes(p_value.get_int_array());
		case Variant::REAL_ARRAY:
			return sizeof(DVector<double>) + tolua_held_bytes(p_value.get_real_array());
		case Variant::STRING_ARRAY:
			return sizeof(DVector<String>) + tolua_held_bytes(p_value.get_string_array());
		case Variant::BYTE_ARRAY:
			return sizeof(DVector<Uint8>) + tolua_held_bytes(p_value.get_byte_array());
		case Variant::VARIANT_ARRAY:
			return sizeof(DVector<Variant>) + tolua_held_bytes(p_value.get_variant_array());
		case Variant::VECTOR3:
			return sizeof(Vector3);
		case Variant::MATRIX4:
			return sizeof(Matrix4);
		case Variant::PLANE:
			return sizeof(Plane);
		case Variant::RECT3:
			return sizeof(Rect3);
		case Variant::QUAT:
			return sizeof(Quat);
		case Variant::COLOR:
			return sizeof(Color);
		case Variant::IMAGE: {
			Image image = p_value.get_image();
			return sizeof(Image) + tolua_held_bytes(image);
		}
		case Variant::IOBJ:
			return sizeof(IObjRef);
		case Variant::IOBJ_OD:
			return sizeof(IObjOnDemand);
	}
	return 0;
}

int tolua_iobj_collect(lua_State *L) {
	if (lua_type(L, 1) == LUA_TUSERDATA) {
		release_box(L, 1, true);
	}
	return 0;
}

void tolua_iobj_delete(lua_State *L, int p_index, IObj *p_obj) {
	int index = absolute_index(L, p_index);
	if (!p_obj) {
		return;
	}
	// Without a record the object is plain memory that Lua was handed.
	bool counted = WeakRef<IObj>(p_obj).ptr() != nullptr;
	lua_pushstring(L, "tolua_gc");
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -1)) {
		lua_pushlightuserdata(L, p_obj);
		lua_pushnil(L);
		lua_rawset(L, -3);
	}
	lua_pop(L, 1);
	if (counted) {
		release_box(L, index, false);
	} else if (!tolua_defer_free(L, p_obj, [p_obj](lua_State *) { memdelete(p_obj); })) {
		memdelete(p_obj);
	}
}

int tolua_held_addresses(const GUI::ChildIterator &p_value, const void *r_addresses[4]) {
	// An iterator is its container and a place in it: the element and its
	// frame. Any of them freed (the child's delete, the container's clear,
	// the window's delete) ends the iterator.
	r_addresses[0] = p_value.container;
	r_addresses[1] = p_value.element;
	r_addresses[2] = p_value.frame;
	return 3;
}
