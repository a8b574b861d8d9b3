-- What the game-script cases files share: running a case, checking inside
-- one, and an object database holding the sample pack. Copied beside the
-- cases file as a module of its data directory.

local M = {}

-- Runs `fn` and prints "PASS name", or "FAIL name: why" with its error.
function M.case(name, fn)
	local ok, err = pcall(fn)
	print((ok and "PASS " or "FAIL ") .. name .. (ok and "" or (": " .. tostring(err))))
end

-- Fails the case with `what`, naming the caller's line.
function M.expect(cond, what)
	if not cond then
		error(what, 2)
	end
end

-- The items placed on `map`'s cells, counted cell by cell.
function M.item_count(map)
	local n = 0
	for f = 0, map:get_floor_count() - 1 do
		for c = 0, map:get_column_count() - 1 do
			for r = 0, map:get_row_count() - 1 do
				if map:has_item(f, c, r) then
					n = n + 1
				end
			end
		end
	end
	return n
end

-- An SQLite object database in `file` with the game's two tables, made the
-- store of every save and load and holding the sample pack as the builder
-- stores it: its themes' scenes and, with `with_items`, its items' scenes,
-- without meshes (levels store their blocks as references into it).
-- Without a window no engine type is registered; the scenes' is. Gives the
-- SQL client and the store, which the registry does not hold.
function M.sample_pack_db(file, with_items)
	local content = require("scripts/content.lua")
	local sql = SQL_Client_SQLite(file)
	assert(sql:query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)") == OK)
	assert(sql:query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)") == OK)
	local db = IAPI_DB_SQL(sql)
	local persist = IAPI_Persist:get_singleton()
	persist:set_db(db)
	content.register()
	LuaIAPIFactory:get_singleton():register_type("SceneNode", function()
		return SceneNode()
	end, false)
	for n = 0, #content.THEMES - 1 do
		assert(persist:save(SceneNode(), content.pack_path("floors", n)) == OK)
	end
	if with_items then
		for n = 0, #content.ITEMS - 1 do
			assert(persist:save(Quillmere.MapItemScene(), content.pack_path("items", n)) == OK)
		end
	end
	assert(persist:save(SamplePack:new(), content.PACK_PATH) == OK)
	return sql, db
end

return M
