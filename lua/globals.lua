-- Globals every script finds: the message handler of protected calls,
-- module loading, the entry points of script resources, the connection of
-- engine signals to Lua methods, Lua-side slots and signals, the declarative
-- GUI builder and the engine's tostring.

local _G = _G
local unpack = unpack
local select = select
local type = type
local setmetatable = setmetatable

-- Environment of modules required with a private environment: their global
-- assignments stay in it, every other name reads the real global.
local env_mt = { __index = _G }

-- Arguments packed with their count, so that trailing nils survive.
local function get_arg(...)
	return { n = select("#", ...), ... }
end

-- A new packed table: the n entries of p_a, then the n entries of p_b.
local function join_tables(p_a, p_b)
	local t = { n = p_a.n + p_b.n }
	for i = 1, p_a.n do
		t[i] = p_a[i]
	end
	for i = 1, p_b.n do
		t[p_a.n + i] = p_b[i]
	end
	return t
end

local function tcopy(p_table)
	local t = {}
	for k, v in pairs(p_table) do
		t[k] = v
	end
	return t
end

-- Message handler of every protected call the engine makes.
function print_traceback(e)
	local co = coroutine.running()
	if co then
		print(debug.traceback(co, e))
	else
		print(debug.traceback(e))
	end
end

function ERROR(msg)
	print(debug.traceback("ERROR: " .. tostring(msg)))
end

-- Required modules by resolved name. Values are weak: a module whose result
-- nothing else holds is loaded again by the next require.
_global_scripts = setmetatable({}, { __mode = "v" })

-- Runs a compiled module and caches what it returned (true for nothing).
local function run_module(p_name, p_chunk, p_new_env)
	if p_new_env then
		setfenv(p_chunk, setmetatable({}, env_mt))
	end
	local ret = p_chunk()
	if ret == nil or ret == false then
		_global_scripts[p_name] = true
	else
		_global_scripts[p_name] = ret
	end
	return ret
end

-- Loads the module `fname` from the files or the object database, as the
-- load mode says, and returns its first result. Names that are not absolute
-- and carry no drive or "res://" live below "res://". A loaded module is
-- cached; `force` loads it again. With `new_env` the module runs in a
-- private environment.
function require(fname, new_env, force)
	if type(fname) ~= "string" then
		error("bad argument #1 to 'require' (string expected, got " .. type(fname) .. ")", 2)
	end
	if not (string.sub(fname, 1, 1) == "/" or string.find(fname, "^.:") or string.sub(fname, 1, 6) == "res://") then
		fname = "res://" .. fname
	end

	if not force then
		local cached = _global_scripts[fname]
		if cached ~= nil then
			return cached
		end
	end

	local manager = LuaManager:get_singleton()
	if not manager then
		error("require: no script manager to load " .. fname, 2)
	end
	local mode = manager:get_load_mode()
	-- The message of a file that exists but does not compile.
	local compile_error

	if mode == LuaManager.MODE_FILESYSTEM or mode == LuaManager.MODE_FILESYSTEM_DATABASE then
		local err, chunk = manager:load_file(fname, "")
		if err == OK then
			return run_module(fname, chunk, new_env)
		end
		if err == ERR_FILE_UNRECOGNIZED then
			compile_error = chunk
		end
	end

	if mode == LuaManager.MODE_DATABASE or mode == LuaManager.MODE_FILESYSTEM_DATABASE then
		local path = string.gsub(fname, "res:/", "")
		local persist = IAPI_Persist and IAPI_Persist:get_singleton()
		local db = persist and persist:get_db()
		local id = db and db:get_ID(path) or OBJ_INVALID_ID
		if id == OBJ_INVALID_ID then
			print("script " .. path .. " not found in database")
			return nil
		end
		-- The registry reports an object it cannot load.
		local object = persist:load(id)
		if not object then
			return nil
		end
		local err, chunk = manager:load_buffer(object:get("script_code"):get_byte_array(), fname, "")
		if err ~= OK then
			-- load_buffer reported the message.
			print(debug.traceback(chunk))
			return nil
		end
		return run_module(fname, chunk, new_env)
	end

	if compile_error then
		print(debug.traceback(compile_error))
	end
	print("file " .. fname .. " not found")
	return nil
end

-- Allocates the script instance of an engine object (or of nothing).
function instance_script(class, self)
	return class:__alloc_instance(self)
end

function construct_script(class, self)
	class:__construct_instance(self)
end

-- Receives the connections of receivers that have no handler of their own.
_global_signal_handler = LuaSignalHandler:create()

-- Connects an engine signal to a method (a function or a method name) of
-- `instance`, with extra arguments bound after the signal's. The
-- connection id, or -1.
function global_connect_signal(signal, instance, method, ...)
	if not signal or not method then
		return -1
	end
	local handler = instance._signal_handler or _global_signal_handler
	if not handler then
		return -1
	end
	return handler:connect_signal(signal, tolua.type(signal), LuaSlot(instance, method, ...))
end

-- Gives every engine signal type (registered under "Signal<...>") the
-- methods connect and disconnect.
function add_connect(reg)
	for k, v in pairs(reg) do
		if type(k) == "string" and string.sub(k, 1, 7) == "Signal<" and type(v) == "table" then
			rawset(v, "connect", global_connect_signal)
			rawset(v, "disconnect", global_disconnect_signal)
		end
	end
end

-- A callable bound to a receiver and one of its methods, or to a plain
-- function, with extra arguments appended to every call. The receiver and
-- the method are held weakly: a slot never keeps its receiver alive.
LuaSlot = {}
LuaSlot.__index = LuaSlot
setmetatable(LuaSlot, {
	__call = function(self, ...)
		return LuaSlot.new(self, ...)
	end,
})

local weak_values = { __mode = "v" }
local weak_keys = { __mode = "k" }

function LuaSlot:new(rcv_instance, method, ...)
	local slot = setmetatable({}, LuaSlot)
	slot.bind = get_arg(...)
	if rcv_instance then
		slot.instance = setmetatable({ p = rcv_instance, m = method }, weak_values)
	else
		slot.method = method
		slot.static = true
	end
	slot.coro = coroutine.running()
	return slot
end

function LuaSlot:__call(...)
	local args = get_arg(...)
	if self.bind and self.bind.n > 0 then
		args = join_tables(args, self.bind)
	end

	if self.static then
		if self.method == nil then
			return nil
		end
		return self.method(unpack(args, 1, args.n))
	end

	local receiver = self.instance.p
	if receiver == nil then
		return
	end
	local method = self.instance.m
	if type(method) == "string" then
		local name = method
		method = receiver[name]
		if method == nil then
			error("slot method '" .. name .. "' not found in its receiver", 2)
		end
	elseif method == nil then
		error("slot method was collected", 2)
	end
	return method(receiver, unpack(args, 1, args.n))
end

LuaSlot.call = LuaSlot.__call

-- Keeps `col` alive for as long as the slot lives (and its receiver does).
function LuaSlot:set_connection_collector(col)
	if self.static or not self.instance then
		return
	end
	local receiver = self.instance.p
	if receiver == nil then
		return
	end
	self.collector = setmetatable({ [receiver] = col }, weak_keys)
end

weak_val_mt = { __mode = "v" }
weak_key_mt = { __mode = "k" }

-- A signal in Lua: its slots are called in connection order. There is no
-- disconnect.
LuaSignal = {}
LuaSignal.__index = LuaSignal
setmetatable(LuaSignal, {
	__call = function(self)
		return LuaSignal.new(self)
	end,
})

function LuaSignal:new()
	return setmetatable({ slot_list = {} }, LuaSignal)
end

function LuaSignal:connect(instance, method, ...)
	table.insert(self.slot_list, LuaSlot(instance, method, ...))
end

-- Slots connected during the emission are called from the next one on.
function LuaSignal:__call(...)
	local slots = self.slot_list
	for i = 1, #slots do
		slots[i](...)
	end
end

LuaSignal.emit = LuaSignal.__call

-- Keys of a GUI description that are not widget properties.
local gui_reserved = { type = true, add_args = true, init = true, add = true, name = true }

-- Builds the widget tree that `tree` describes below `parent`, storing named
-- widgets in `root`. Each widget is made and added to its parent before its
-- properties are set and its children built; its init runs once its whole
-- subtree exists. A plain string stands for a label.
function load_gui(root, tree, parent)
	if type(tree) == "string" then
		tree = { type = { GUI.Label, tree } }
	end

	local obj
	local wtype = tree.type
	if wtype then
		if wtype[1] then
			obj = wtype[1]:new(unpack(wtype, 2, table.maxn(wtype)))
		else
			obj = wtype:new()
		end

		if parent then
			local add_args = tcopy(tree.add_args or {})
			table.insert(add_args, add_args.self_pos or 1, obj)
			if type(tree.add) == "function" then
				tree.add(obj, parent, root, tree)
			else
				parent:add(unpack(add_args, 1, table.maxn(add_args)))
			end
		end

		local name = tree.name
		if name then
			local current = root[name]
			if current == nil then
				root[name] = obj
			else
				-- A list holding the widgets of that name; a widget that is a
				-- table (it has its class as metatable) is not such a list.
				if type(current) ~= "table" or getmetatable(current) ~= nil then
					current = { current }
					root[name] = current
				end
				table.insert(current, obj)
			end
		end
	else
		obj = parent
	end

	for k, v in pairs(tree) do
		if type(k) == "string" and not gui_reserved[k] then
			obj[k] = v
		end
	end

	for _, child in ipairs(tree) do
		load_gui(root, child, obj)
	end

	if type(tree.init) == "function" then
		tree.init(obj, parent, root, tree)
	end
	return obj
end

-- add on every container: add_frame on containers of several children,
-- set_frame on those of one. Returns the frame.
local function global_add_frame(self, frame, ...)
	if self.add_frame then
		self:add_frame(frame, ...)
	else
		self:set_frame(frame, ...)
	end
	return frame
end

if GUI and GUI.Container then
	rawset(GUI.Container, "add", global_add_frame)
end

-- Running the chunk again must not make old_tostring the replacement,
-- which calls old_tostring.
if tostring ~= variant_tostring then
	old_tostring = tostring
end
if variant_tostring then
	tostring = variant_tostring
end
