-- The sample game's main script. The window, scene and GUI classes are not
-- bound to scripts yet, so for now it shows what start-up handed it and
-- returns, which ends the program.

local function show(label, value)
	print(string.format("%-22s %s", label, tostring(value)))
end

print("Quillmere")

print("Arguments:")
local first = -1
while arg[first - 1] ~= nil do
	first = first - 1
end
local i = first
while arg[i] ~= nil do
	show("  arg[" .. i .. "]", arg[i])
	i = i + 1
end

local manager = LuaManager:get_singleton()
local modes = {
	[LuaManager.MODE_FILESYSTEM] = "files",
	[LuaManager.MODE_DATABASE] = "object database",
	[LuaManager.MODE_FILESYSTEM_DATABASE] = "files, then object database",
}
show("Scripts load from:", modes[manager:get_load_mode()] or manager:get_load_mode())

print("Settings:")
local settings = GlobalVars:get_singleton()
for _, key in ipairs({ "path/resources", "script_load_mode", "iapi_db_type", "sqlite_db_file", "audio/sample_ram" }) do
	show("  " .. key, settings:get(key))
end

local persist = IAPI_Persist:get_singleton()
local db = persist and persist:get_db()
show("Object database:", db and "open" or "none")
