-- Class system of the scripts.
--
-- class(name, base) makes the class table `name` (a global) deriving from
-- another Lua class, from a class name, or from an engine class of the
-- script API. Instances of classes that derive from an engine class are the
-- engine objects themselves (userdata) whose peer table holds the Lua part;
-- deriving from the engine's override class (Lua__ + class name) lets the
-- engine call the Lua methods.
--
-- Constructors run along the chain: each class's own __parent_args__ turns
-- its arguments into its parent's, the engine object is made first (by the
-- root class's __alloc__), then each class's own __init__ runs from the root
-- down to the leaf. class.finalize runs each class's own __finalize__ from
-- the leaf up to BaseClass, whose finalizer ends the instance's signal
-- connections.

if type(class) ~= "table" then
	class = {}
end

local class = class

class._global_objects = {}

class.BaseClass = class.BaseClass or {}
local BaseClass = class.BaseClass
BaseClass[".classname"] = "BaseClass"
BaseClass.__index = BaseClass

local _G = _G
local unpack = unpack
local select = select
local rawget = rawget
local getmetatable = getmetatable
local setmetatable = setmetatable

_G.BaseClass = BaseClass

-- Arguments packed with their count, so that trailing nils survive.
local function pack(...)
	return { n = select("#", ...), ... }
end

local function unpack_args(p_args)
	return unpack(p_args, 1, p_args.n)
end

-- Whether `p_class` is `p_other` or derives from it.
local function derives_from(p_class, p_other)
	local c = p_class
	while c ~= nil do
		if c == p_other then
			return true
		end
		c = getmetatable(c)
	end
	return false
end

setmetatable(class, {
	__call = function(self, name, base)
		class.create(self, name, base)
	end,
})

function class.create(self, name, base)
	-- Redefining a class keeps its table, so existing instances see the new
	-- methods.
	local c = _G[name]
	if type(c) ~= "table" then
		c = {}
	end
	c[".classname"] = name
	c.__index = c

	if type(base) == "string" then
		base = class._global_objects[base]
	end

	local parent
	local base_type = tolua.type(base)
	if type(base_type) == "string" and string.sub(base_type, 1, 6) == "class " then
		-- An engine class: the root of the Lua chain allocates it.
		c[".tolua_base"] = base
		c.__alloc__ = class.alloc_tolua_base
		parent = BaseClass
	else
		parent = base or BaseClass
	end

	-- A class among its own ancestors would make every lookup and every
	-- finalization loop for ever.
	if type(parent) == "table" and derives_from(parent, c) then
		error("class " .. tostring(name) .. " cannot derive from itself", 2)
	end

	setmetatable(c, parent)
	_G[name] = c
	class._global_objects[name] = c
end

function BaseClass.new(self, ...)
	return BaseClass.new_instance(self, nil, ...)
end

function BaseClass.new_instance(Class, instance, ...)
	local o = Class:__alloc_instance(instance)
	return Class:__construct_instance(o, ...)
end

-- The instance, not yet initialised: a new table, or the given engine
-- object with a new peer table.
function BaseClass.__alloc_instance(Class, instance)
	local t = {}
	local o = instance or t
	if type(instance) == "userdata" then
		tolua.setpeer(instance, t)
	end
	if not o._signal_handler then
		t._signal_handler = LuaSignalHandler:create()
	end
	setmetatable(t, Class)
	return o
end

function BaseClass.__construct_instance(Class, o, ...)
	return class.init_object(Class, o, pack(...)) or o
end

-- Initialises `obj` as an instance of the class `mt` with the packed
-- arguments `arg`: the parent's level first, then mt's own __init__.
function class.init_object(mt, obj, arg)
	local parent_args = arg
	local parent_args_func = rawget(mt, "__parent_args__")
	if parent_args_func then
		parent_args = pack(parent_args_func(obj, unpack_args(arg)))
	end

	local init_parent = rawget(mt, "__init_parent__")
	if init_parent then
		init_parent(obj, parent_args, mt)
	else
		obj = BaseClass.__init_parent__(obj, parent_args, mt) or obj
	end

	local init = rawget(mt, "__init__")
	if init then
		init(obj, unpack_args(arg))
	end
	return obj
end

-- Initialises the part of the instance that belongs to mt's parent. At the
-- root of a chain over an engine class, this is where the engine object is
-- made: it becomes the instance, with the instance table as its peer.
function BaseClass:__init_parent__(arg, mt)
	local t = getmetatable(mt)
	if not t then
		return self
	end
	if t == BaseClass then
		if type(self) == "table" and self.__alloc__ then
			local o = self:__alloc__(unpack_args(arg))
			if o ~= nil and type(o) ~= "table" then
				tolua.setpeer(o, self)
				if o.tolua__set_instance then
					o:tolua__set_instance(o)
				end
				return o
			end
			if o ~= nil then
				return o
			end
		end
		return self
	end
	return class.init_object(t, self, arg)
end

-- Runs every level's own finalizer, from the instance's class up to
-- BaseClass.
function class.finalize(obj)
	local t = obj
	if type(obj) == "userdata" then
		t = tolua.getpeer(obj)
	end
	if t == nil then
		return
	end
	local mt = getmetatable(t)
	while type(mt) == "table" do
		local finalize = rawget(mt, "__finalize__")
		if finalize then
			finalize(obj)
		end
		if mt == BaseClass then
			break
		end
		mt = getmetatable(mt)
	end
end

-- The engine object of an instance is Lua's (its collector frees it once
-- nothing holds it, and the instance's finalizers run then), unless an
-- engine owner takes it (a container its frame). The base's constructor
-- that gives Lua the object is new_local; a base without one is made with
-- new.
function class.alloc_tolua_base(Class, ...)
	local base = Class[".tolua_base"]
	local make = base.new_local or base.new
	return make(base, ...)
end

-- Instance lookup for tables that wrap an engine object: the table, then
-- its class chain, then the engine object.
function class.base__index(self, key)
	local v = rawget(self, key)
	if v ~= nil then
		return v
	end
	local mt = getmetatable(self)
	if mt then
		v = mt[key]
		if v ~= nil then
			return v
		end
	end
	local c_instance = rawget(self, ".c_instance")
	if c_instance then
		return c_instance[key]
	end
	return nil
end

-- Makes the table instance wrap the engine object `ins`: the object's
-- override calls the table's methods, and the table is accepted wherever the
-- object's type is expected.
function BaseClass:set_c_instance(ins)
	if ins.tolua__set_instance then
		ins:tolua__set_instance(self)
	end
	tolua.inherit(self, ins)
	getmetatable(self).__index = class.base__index
end

-- A new instance of the class that the script p_script returns.
function class.instance_from_script(p_script, page)
	local c = require(p_script)
	if type(c) ~= "table" then
		error("script " .. tostring(p_script) .. " did not return a class", 2)
	end
	return c:new(page)
end

-- Ends every engine-signal connection made through the instance's handler.
function BaseClass:__finalize__()
	local handler = self._signal_handler
	if not handler then
		return
	end
	-- Lua may collect the instance and its handler in one cycle and runs
	-- their finalizers in an order of its own: a handler it collected first
	-- has ended its connections already.
	if tolua.type(handler) == "LuaSignalHandler" and LuaSignalHandler.is_collected(handler) then
		return
	end
	handler:clear_connections()
end

function BaseClass:__init__()
end
