-- The object model, persistence and settings classes as scripts see them.
-- Each function is one test, run in a fresh engine state.

local T = {}

local iapi_ops = { "get_type", "is_type", "persist_as", "serialize", "deserialize", "init", "predelete", "get_ID" }

local function override(path, base, funcs, ctors, delete)
	local f = { "tolua__set_instance" }
	for _, name in ipairs(funcs or {}) do
		table.insert(f, name)
	end
	return { path = path, base = base, collect = true, ctors = ctors, delete = delete, funcs = f,
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } }
end

local classes = {
	{ path = "IObj", base = "SignalTarget", collect = true, delete = true,
		funcs = { "get_type_static", "get_type", "is_type", "persist_as", "serialize", "deserialize", "init", "predelete",
			"get_ID" } },
	override("Lua__IObj", "IObj", { "IObj__get_type", "IObj__is_type", "IObj__persist_as", "IObj__init",
		"IObj__predelete" }, true, true),
	{ path = "IAPI", base = "IObj", collect = true, delete = true, funcs = { "set", "get", "get_property_list",
		"get_property_hint", "call", "get_method_list", "serialize", "deserialize", "serialize_creation_params",
		"deserialize_creation_params", "get_dependency_list", "get_ID", "call_changed_signal" },
		vars = { "property_changed_signal" }, readonly = { "property_changed_signal" },
		consts = { OBJ_INVALID_ID = -1 } },
	{ path = "IAPI.PropertyInfo", type = "IAPI::PropertyInfo", collect = true, ctors = true,
		vars = { "type", "path", "usage_flags" }, consts = { USAGE_GENERAL = 1, USAGE_DATABASE = 2, USAGE_EDITING = 4,
		USAGE_NETWORK = 8, USAGE_PERSISTENT = 16, USAGE_CREATION_PARAM = 32, USAGE_DEFAULT = 7, USAGE_SERIALIZE = 11 } },
	{ path = "IAPI.PropertyHint", type = "IAPI::PropertyHint", collect = true, ctors = true,
		vars = { "type", "hint", "description", "default_value" }, consts = { HINT_NONE = 0, HINT_RANGE = 1,
		HINT_ENUM = 2, HINT_FLAGS = 3, HINT_FILE = 4, HINT_IOBJ_TYPE = 5, HINT_SCENE_PATH = 6 } },
	{ path = "IAPI.MethodInfo", type = "IAPI::MethodInfo", collect = true, ctors = true,
		vars = { "name", "parameters", "return_type" } },
	{ path = "IAPI.MethodInfo.ParamInfo", type = "IAPI::MethodInfo::ParamInfo", collect = true, ctors = true,
		vars = { "type", "name", "hint" } },
	override("Lua__IAPI", "IAPI", { "IAPI__get_property_hint", "IAPI__call", "IAPI__get_method_list",
		"IAPI__serialize", "IAPI__deserialize", "IAPI__get_dependency_list", "IAPI__get_ID" }, true, true),
	{ path = "IRefBase" },
	{ path = "IRef_IObj_", type = "IRef<IObj>", base = "IRefBase", collect = true, delete = true },
	{ path = "IAPI_Layer", base = "IAPI", collect = true, ctors = true, delete = true, funcs = { "predelete", "init" } },
	override("Lua__IAPI_Layer", "IAPI_Layer", { "IAPI_Layer__predelete", "IAPI_Layer__init" }, true, true),
	{ path = "IAPI_DB", collect = true, delete = true, funcs = { "get_singleton", "save", "load", "get_type", "get_ID",
		"get_path", "set_path", "get_creation_params", "get_listing" }, consts = { LISTING_PATH = 0, LISTING_TYPE = 1 } },
	{ path = "IAPI_DB.ListingElement", type = "IAPI_DB::ListingElement", collect = true, vars = { "id", "path", "type" } },
	override("Lua__IAPI_DB", "IAPI_DB", {}, true, true),
	{ path = "IAPI_Persist", base = "IObjOwner", collect = true, ctors = true, delete = true, funcs = { "get_singleton",
		"load_db", "get_registered_types", "register_type", "instance_type", "get_creation_param_hints", "load", "save",
		"get_suppliers", "set_db", "get_db", "get_records_used" } },
	override("Lua__IAPI_Persist", "IAPI_Persist", {}, true, true),
	{ path = "GlobalVars", base = "IAPI", collect = true, ctors = true, funcs = { "set", "get", "get_property_list",
		"get_property_hint", "get_singleton", "translate_path", "load_from_file" } },
	override("Lua__GlobalVars", "GlobalVars", { "GlobalVars__set", "GlobalVars__get", "GlobalVars__get_property_list",
		"GlobalVars__get_property_hint" }, true, false),
	{ path = "IObjOnDemand", collect = true, ctors = true, funcs = { "get_ID", "set_ID", "get", "is_valid" } },
	{ path = "SQL_Client", collect = true, delete = true, funcs = { "query", "get_last_insert_ID", "cursor_next",
		"cursor_get_column_name", "cursor_get_column_type", "cursor_get_column", "cursor_is_at_end", "cursor_close",
		"get_custom_string", "make_blob", "transaction_begin", "transaction_end", "transaction_cancel" },
		consts = { CUSTOM_CURRENT_TIMESTAMP = 0 } },
	override("Lua__SQL_Client", "SQL_Client", {}, true, true),
	{ path = "SQL_Client_SQLite", base = "SQL_Client", collect = true, ctors = true, delete = true, funcs = { "query",
		"cursor_next", "cursor_get_column", "make_blob", "test" } },
	override("Lua__SQL_Client_SQLite", "SQL_Client_SQLite", { "SQL_Client_SQLite__query", "SQL_Client_SQLite__make_blob",
		"SQL_Client_SQLite__cursor_next", "SQL_Client_SQLite__transaction_cancel" }, true, true),
	{ path = "IAPI_DB_SQL", base = "IAPI_DB", collect = true, ctors = true, delete = true, funcs = { "save", "load",
		"get_listing" } },
	override("Lua__IAPI_DB_SQL", "IAPI_DB_SQL", { "IAPI_DB_SQL__save", "IAPI_DB_SQL__load", "IAPI_DB_SQL__get_type",
		"IAPI_DB_SQL__get_ID", "IAPI_DB_SQL__get_path", "IAPI_DB_SQL__set_path", "IAPI_DB_SQL__get_creation_params",
		"IAPI_DB_SQL__get_listing" }, true, true),
	{ path = "IAPI_DB_File", base = "IAPI_DB", collect = true, ctors = true, delete = true, funcs = { "save", "load" } },
	override("Lua__IAPI_DB_File", "IAPI_DB_File", { "IAPI_DB_File__save", "IAPI_DB_File__get_listing" }, true, true),
	{ path = "ConfigFile", base = "ConfigApi", collect = true, ctors = true, delete = true, funcs = { "set_section",
		"add_entry", "save", "load", "set_path" } },
	{ path = "ConfigApi", collect = true, delete = true, funcs = { "set_section", "add_entry", "save", "load" },
		vars = { "read_entry_signal", "read_section_begin_signal", "read_section_end_signal", "read_finished_signal",
		"write_entry_signal" }, readonly = { "read_entry_signal", "read_section_begin_signal",
		"read_section_end_signal", "read_finished_signal", "write_entry_signal" } },
	override("Lua__ConfigApi", "ConfigApi", {}, true, true),
	{ path = "IAPIData", base = "IAPI", collect = true, ctors = true, delete = true, funcs = { "set", "get",
		"get_property_list" } },
	override("Lua__IAPIData", "IAPIData", { "IAPIData__set", "IAPIData__get", "IAPIData__get_property_list" }, true,
		true),
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
	-- Pure operations get no base call; operations inherited unchanged neither.
	for _, name in ipairs({ "IAPI__set", "IAPI__get", "IAPI__get_property_list", "IAPI__get_type", "IAPI__init" }) do
		check_eq(rawget(Lua__IAPI, name), nil, "Lua__IAPI." .. name)
	end
	check_eq(rawget(Lua__IObj, "IObj__get_ID"), nil, "pure get_ID")
end

function T.reflection_records()
	local hint = IAPI.PropertyHint(IAPI.PropertyHint.HINT_RANGE, "0,10", Variant(5), "how many")
	check_eq(hint.type, IAPI.PropertyHint.HINT_RANGE, "type")
	check_eq(hint.description, "how many", "the description comes last")
	check_eq(hint.default_value, 5, "default value")
	check_eq(IAPI.PropertyHint(hint).hint, "0,10", "copy")
	check_eq(IAPI.PropertyHint().type, IAPI.PropertyHint.HINT_NONE, "no argument")
	check_eq(IAPI.PropertyHint(IAPI.PropertyHint.HINT_FILE, "*.png").hint, "*.png", "type and hint")
	local info = IAPI.PropertyInfo()
	check_eq(info.usage_flags, IAPI.PropertyInfo.USAGE_DEFAULT, "default usage")
	local param = IAPI.MethodInfo.ParamInfo(Variant.INT, "count")
	check_eq(param.name, "count", "param name")
	check_eq(IAPI.MethodInfo.ParamInfo().type, Variant.NIL, "empty param")
	local m = IAPI.MethodInfo("run")
	m.parameters:push_back(param)
	check_eq(m.parameters:size(), 1, "parameters in place")
	check_eq(m.parameters[0].name, "count", "parameter")
end

function T.iapidata_properties_signal_and_box()
	local data = IAPIData()
	data:set("speed", 3)
	check_eq(data:get("speed"), 3, "get")
	local layer = IAPI_Layer()
	local changed = {}
	check_eq(tolua.type(layer.property_changed_signal), "Signal<Method1<const String&> >", "signal type")
	local h = LuaSignalHandler:create()
	check(h:connect_signal(layer.property_changed_signal, "Signal<Method1<const String&> >", function(path)
		table.insert(changed, path)
	end) >= 0, "connected")
	layer:set("speed", 3)
	check_list(changed, { "speed" }, "property_changed_signal")
	local list = List_IAPI__PropertyInfo_()
	data:get_property_list(list)
	check_eq(list:size(), 1, "one property")
	check_eq(list[0].path, "speed", "listed")
	check_eq(data:call("no_such_method"), nil, "call without arguments")
	local box = get_registry().tolua_irefbox[data]
	check_eq(tolua.type(box), "IRef<IObj>", "keep-alive box")
	check_eq(box:is_null(), false, "holds the object")
	check_eq(data:get_type(), "IAPIData", "type")
	check_eq(IObj.is_type(data, "IAPI"), true, "is an IAPI")
end

-- Deleting a keep-alive box lets go of Lua's reference, as deleting the
-- object does; the box's memory stays with its collector, so the object's
-- userdata never reaches a freed box.
function T.deleting_a_box_releases_the_reference()
	local holder = List_IAPIRef_()
	local data = IAPIData()
	data:set("n", 1)
	holder:push_back(data)
	local box = get_registry().tolua_irefbox[data]
	box:delete()
	check_eq(box:is_null(), true, "the box is empty")
	full_gc()
	check_eq(data:get("n"), 1, "the list still holds the object")
	data = nil
	box = nil
	full_gc()
	check_eq(holder[0]:get("n"), 1, "pushed again, boxed again")
	holder:clear()
	full_gc()
end

-- An object whose properties live in Lua, over the override class.
function T.lua_iapi_answers_the_bound_calls()
	class("ScriptObject", Lua__IAPI)
	function ScriptObject:__init__()
		self.values = {}
	end
	function ScriptObject:set(path, value)
		self.values[path] = value
	end
	function ScriptObject:get(path)
		return self.values[path]
	end
	function ScriptObject:get_property_list(list)
		list:push_back(IAPI.PropertyInfo(Variant.REAL, "height"))
	end
	local obj = ScriptObject:new()
	check_eq(tolua.type(obj), "Lua__IAPI", "type")
	IAPI.set(obj, "height", 12)
	check_eq(IAPI.get(obj, "height"), 12, "the engine's get reaches Lua")
	local list = List_IAPI__PropertyInfo_()
	IAPI.get_property_list(obj, list)
	check_eq(list[0].path, "height", "listed by Lua")
	check_eq(IObj.get_type(obj), "IAPI", "no Lua get_type: the engine's")
	check_eq(obj:IAPI__get_ID(), OBJ_INVALID_ID, "base call")
	check_eq(IAPI.get_property_hint(obj, "height").type, IAPI.PropertyHint.HINT_NONE, "engine's hint")

	local bare = Lua__IAPI()
	bare:tolua__set_instance({})
	check_error("pure-virtual method IAPI::set not implemented.", function()
		IAPI.set(bare, "a", 1)
	end)
	check_error("pure-virtual method IAPI::get not implemented.", function()
		return IAPI.get(bare, "a")
	end)
	check_error("pure-virtual method IAPI::get_property_list not implemented.", function()
		IAPI.get_property_list(bare, List_IAPI__PropertyInfo_())
	end)
end

-- Every operation that the override classes treat as pure raises when the
-- Lua class lacks it, naming the class that declares it.
function T.pure_operations_raise()
	local cases = {
		-- (A bare Lua__IObj cannot be referenced: the persistence registry
		-- keeps reflective objects only.)
		{ Lua__IAPI, IAPI, "IAPI", { { "set", "a", 1 }, { "get", "a" }, { "get_property_list", List_IAPI__PropertyInfo_() } } },
		{ Lua__IAPI_DB, IAPI_DB, "IAPI_DB", { { "save", nil, "p" }, { "load", nil, 1 }, { "get_type", 1, "" },
			{ "get_ID", "p" }, { "get_path", 1 }, { "set_path", 1, "p" },
			{ "get_creation_params", 1, Table_String_Variant_() }, { "get_listing", nil, 0, "", false } } },
		{ Lua__SQL_Client, SQL_Client, "SQL_Client", { { "query", "q" }, { "get_last_insert_ID", "t", "c" },
			{ "cursor_next" }, { "cursor_get_column_name", 0 }, { "cursor_get_column_type", 0 },
			{ "cursor_get_column", 0, 1 }, { "cursor_is_at_end" }, { "cursor_close" }, { "get_custom_string", 0 },
			{ "transaction_begin" }, { "transaction_end" }, { "transaction_cancel" } } },
		{ Lua__ConfigApi, ConfigApi, "ConfigApi", { { "set_section", "s" }, { "add_entry", "k", "v", "c" },
			{ "save" }, { "load" } } },
	}
	check_pure_virtual(cases)
end

-- Lua classes over the database and the settings interfaces answer the
-- engine's calls.
function T.lua_database_and_config_answer()
	class("ScriptDB", Lua__IAPI_DB)
	function ScriptDB:get_ID(path)
		return #path
	end
	function ScriptDB:get_path(id)
		return "object/" .. id
	end
	local db = ScriptDB:new()
	check_eq(IAPI_DB.get_ID(db, "abc"), 3, "get_ID from Lua")
	check_eq(IAPI_DB.get_path(db, 7), "object/7", "get_path from Lua")
	db:delete()
	class("ScriptConfig", Lua__ConfigApi)
	function ScriptConfig:set_section(name)
		self.section = name
	end
	local cfg = ScriptConfig:new()
	ConfigApi.set_section(cfg, "video")
	check_eq(cfg.section, "video", "set_section reached Lua")
	cfg:delete()
end

local reflective_ops = {
	{ "get_type" }, { "is_type", "X" }, { "persist_as" }, { "init" }, { "predelete" }, { "get_ID" },
	{ "serialize", Lua__Serializer(), 0 }, { "deserialize", Lua__Deserializer() },
}
local iapi_ops = {
	{ "get_property_hint", "p", ret = IAPI.PropertyHint }, { "call", "m", List_Variant_() }, { "get_method_list", List_IAPI__MethodInfo_() },
	{ "get_dependency_list", List_int_() },
}
local iapi_data_ops = { { "set", "p", 1 }, { "get", "p" }, { "get_property_list", List_IAPI__PropertyInfo_() } }

local function join(...)
	local out = {}
	for _, list in ipairs({ ... }) do
		for _, e in ipairs(list) do
			table.insert(out, e)
		end
	end
	return out
end

function T.override_lists_dispatch_to_lua()
	check_dispatch(Lua__IAPI(), IAPI, "Lua__IAPI", join(reflective_ops, iapi_ops))
	check_dispatch(Lua__IAPIData(), IAPIData, "Lua__IAPIData", join(reflective_ops, iapi_data_ops, iapi_ops))
	check_dispatch(Lua__IAPI_Layer(), IAPI_Layer, "Lua__IAPI_Layer",
		join(reflective_ops, { { "get_dependency_list", List_int_() } }))
	local settings = Lua__GlobalVars()
	check_dispatch(settings, GlobalVars, "Lua__GlobalVars", join(reflective_ops, iapi_data_ops, iapi_ops))
	settings = nil
	local sql_ops = { { "query", "q" }, { "get_last_insert_ID", "t", "c" }, { "cursor_next" },
		{ "cursor_get_column_name", 0 }, { "cursor_get_column_type", 0 }, { "cursor_get_column", 0, 1 },
		{ "cursor_is_at_end" }, { "cursor_close" }, { "get_custom_string", 0 }, { "transaction_begin" },
		{ "transaction_end" }, { "transaction_cancel" } }
	local sql = Lua__SQL_Client_SQLite(TEST_DIR .. "/dispatch.db")
	check_dispatch(sql, SQL_Client_SQLite, "Lua__SQL_Client_SQLite", sql_ops)
	sql:delete()
	local db_ops = { { "save", nil, "p" }, { "load", nil, 1 }, { "get_type", 1, "" }, { "get_ID", "p" },
		{ "get_path", 1 }, { "set_path", 1, "p" }, { "get_creation_params", 1, Table_String_Variant_() },
		{ "get_listing", List_IAPI_DB__ListingElement_(), 0, "", false } }
	local file_db = Lua__IAPI_DB_File(TEST_DIR)
	check_dispatch(file_db, IAPI_DB_File, "Lua__IAPI_DB_File", db_ops)
	file_db:delete()
	local sql_db = Lua__IAPI_DB_SQL(nil)
	check_dispatch(sql_db, IAPI_DB_SQL, "Lua__IAPI_DB_SQL", db_ops)
	sql_db:delete()
	full_gc()
end

function T.error_texts()
	local cases = {
		{ "invalid 'self' in function 'get'", function() return IAPI.get(nil, "a") end },
		{ "invalid 'self' in function 'IAPI__get_ID'", function() return Lua__IAPI.IAPI__get_ID(nil) end },
		{ "invalid 'self' in function 'tolua__set_instance'", function() return Lua__IAPI.tolua__set_instance(nil, {}) end },
		{ "error in function 'tolua__set_instance'", function() return Lua__IAPI():tolua__set_instance({}, 1) end },
		{ "error in function 'query'", function() return SQL_Client_SQLite(TEST_DIR .. "/e.db"):query({}) end },
		{ "variable '_signal_handler' is read-only", function() Lua__IAPIData()._signal_handler = 1 end },
		{ "variable 'read_entry_signal' is read-only", function()
			ConfigFile(FileAccessMemory()).read_entry_signal = 1
		end },
	}
	for _, c in ipairs(cases) do
		check_error(c[1], c[2])
	end
end

function T.persistence_and_globals()
	local persist = IAPI_Persist:get_singleton()
	check(persist ~= nil, "registry exists")
	local types = List_String_()
	persist:get_registered_types(types)
	check(types:size() >= 0, "types listed")
	local globals = GlobalVars:get_singleton()
	check(globals ~= nil, "globals")
	check(get_registry().tolua_irefbox[globals] ~= nil, "get_singleton is boxed")
	check_eq(rawget(Lua__GlobalVars, "delete"), nil, "no delete")
	check_eq(SQL_Client.CUSTOM_CURRENT_TIMESTAMP, 0, "constant")
	local od = IObjOnDemand(5)
	check_eq(od:get_ID(), 5, "id")
	check_eq(od:is_valid(), true, "valid")
	check_eq(IObjOnDemand():is_valid(), false, "no id")
	-- load: by path or ID, each with or without an instance to fill.
	local data = IAPIData()
	data:set("n", 4)
	check_eq(persist:save(data, "script/data"), OK, "save")
	local id = data:get_ID()
	check(id ~= OBJ_INVALID_ID, "saved under an ID")
	local cases = {
		{ "script/data" }, { "script/data", IAPIData() }, { id }, { id, IAPIData() },
	}
	for i, c in ipairs(cases) do
		local loaded = persist:load(c[1], c[2])
		check(loaded ~= nil, "load case " .. i)
		check_eq(loaded:get("n"), 4, "loaded value, case " .. i)
	end
	check_error("error in function 'load'", function()
		return persist:load({})
	end)
end

function T.sqlite_client_runs_statements()
	local path = TEST_DIR .. "/script.db"
	local sql = SQL_Client_SQLite(path)
	check_eq(sql:query("CREATE TABLE t (a INTEGER, b TEXT)"), OK, "create")
	check_eq(sql:query("INSERT INTO t VALUES (7, 'seven')"), OK, "insert")
	check_eq(sql:query("SELECT a, b FROM t"), OK, "select")
	-- The query stands on its first row.
	check_eq(sql:cursor_get_column_name(1), "b", "column name")
	local v = Variant()
	local err, value = sql:cursor_get_column(0, v)
	check_eq(err, OK, "read a column")
	check_eq(value, 7, "its value, after the result")
	check_eq(sql:cursor_next(), false, "one row only")
	check_eq(sql:query("SELECT nonsense FROM nowhere") ~= OK, true, "a bad statement fails")
	sql:delete()
	check_eq(SQL_Client_SQLite:test(path), true, "the file is a database")
end


-- A client a script derives from the SQLite one sees every statement of a
-- save through its query, the statement that stores the object's row too,
-- with the object's data made by its make_blob; and what it ran is stored.
function T.script_client_sees_every_statement_of_a_save()
	class("WatchingClient", Lua__SQL_Client_SQLite)
	function WatchingClient:__init__()
		self.statements = {}
		self.blobs = {}
	end
	function WatchingClient:query(statement)
		table.insert(self.statements, statement)
		return self:SQL_Client_SQLite__query(statement)
	end
	function WatchingClient:make_blob(bytes)
		local blob = self:SQL_Client_SQLite__make_blob(bytes)
		table.insert(self.blobs, blob)
		return blob
	end
	local client = WatchingClient:new(TEST_DIR .. "/watched.db")
	check_eq(client:query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)"),
		OK, "objects table")
	check_eq(client:query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)"), OK, "dependencies table")
	local db = IAPI_DB_SQL(client)
	local data = IAPIData()
	data:set("n", 4)
	data:set("text", string.rep("level ", 200))
	check_eq(db:save(data, "watched/data"), OK, "save")
	local row
	for _, statement in ipairs(client.statements) do
		if string.find(statement, 'INSERT INTO "objects"', 1, true) then
			row = statement
		end
	end
	check(row ~= nil, "the object's row went through query")
	local data_blob = client.blobs[#client.blobs]
	check(data_blob ~= nil and #data_blob > 1200, "the object's data went through make_blob")
	check(string.find(row, data_blob, 1, true) ~= nil, "the row holds that blob")
	check(string.find(row, "watched/data", 1, true) ~= nil, "the row holds the path")
	-- Overriding query changes what a save runs: the script decides.
	local id = data:get_ID()
	local loaded = IAPIData()
	check_eq(db:load(loaded, id), OK, "load")
	check_eq(loaded:get("n"), 4, "stored as the script ran it")
	check_eq(loaded:get("text"), string.rep("level ", 200), "all of the data")
	db:delete()
	client:delete()
end

-- The registry holds the store a script sets, and the store its client: both
-- live while held, though the script keeps neither, and neither is deleted
-- under them.
function T.the_registry_keeps_the_store_a_script_sets()
	local persist = IAPI_Persist:get_singleton()
	local before = persist:get_db()
	local client = SQL_Client_SQLite(TEST_DIR .. "/set.db")
	check_eq(client:query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)"),
		OK, "objects table")
	check_eq(client:query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)"), OK, "dependencies table")
	local probe = weak_probe(client)
	persist:set_db(IAPI_DB_SQL(client))
	client = nil
	check(survives_gc(probe), "the client lives")
	local data = IAPIData()
	data:set("n", 5)
	check_eq(persist:save(data, "set/data"), OK, "saved through the store")
	check_error("attempt to delete an object another object holds (IAPI_DB_SQL)", function() persist:get_db():delete() end)
	check_error("attempt to delete an object another object holds (SQL_Client_SQLite)", function() probe[1]:delete() end)
	persist:set_db(before)
	check(not survives_gc(probe), "released with the store it replaced")
end

-- A handle of an object of a class a script derived, after its delete: the
-- finalizer ran once, and every use (its Lua methods and fields too) is an
-- error that says the object was deleted.
function T.deleted_script_object_refuses_calls()
	class("CountingClient", Lua__SQL_Client_SQLite)
	local finalized = 0
	function CountingClient:__init__()
		self.count = 0
	end
	function CountingClient:query(statement)
		self.count = self.count + 1
		return self:SQL_Client_SQLite__query(statement)
	end
	function CountingClient:__finalize__()
		finalized = finalized + 1
	end
	local client = CountingClient:new(TEST_DIR .. "/counted.db")
	check_eq(client:query("CREATE TABLE t (a INTEGER)"), OK, "query")
	check_eq(client.count, 1, "counted")
	client:delete()
	check_eq(finalized, 1, "finalized by the delete")
	check_eq(tolua.type(client), "deleted Lua__SQL_Client_SQLite", "type")
	local uses = {
		{ "attempt to index field 'query' of a deleted object (Lua__SQL_Client_SQLite)", function()
			return client:query("SELECT 1")
		end },
		{ "attempt to index field 'count' of a deleted object", function() return client.count end },
		{ "attempt to assign field 'count' of a deleted object", function() client.count = 2 end },
		{ "argument #1 is 'deleted Lua__SQL_Client_SQLite'", function() return SQL_Client.query(client, "SELECT 1") end },
		{ "argument #2 is 'deleted Lua__SQL_Client_SQLite'", function() return IAPI_DB_SQL(client) end },
		{ "attempt to index field 'delete' of a deleted object", function() client:delete() end },
		{ "argument #1 is 'deleted Lua__SQL_Client_SQLite'", function() Lua__SQL_Client_SQLite.delete(client) end },
	}
	for _, u in ipairs(uses) do
		check_error(u[1], u[2])
	end
	full_gc()
	check_eq(finalized, 1, "finalized once")
end

return T
