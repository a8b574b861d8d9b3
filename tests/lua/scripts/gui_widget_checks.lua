-- What the widget scripts share: the probe of the override classes. Loaded
-- before each case of those scripts.

-- Per override class (rows of the class name after "Lua__" and the set of
-- operations it lists), whether each of five operations the engine calls
-- reaches the Lua instance: a listed one does, any other stays the C++
-- one. Dialog windows (made on `win`) are probed with skin_changed only.
function check_override_operations(overridable, win)
	local made = {
		ArrowButton = function(c) return c(GUI.UP) end,
		ScrollBar = function(c) return c(GUI.VERTICAL) end,
		Slider = function(c) return c(GUI.HORIZONTAL) end,
		FileDialog = function(c) return c(win) end,
		PopUpMenu = function(c) return c(win) end,
	}
	local probes = { "get_type", "skin_changed", "window_hid", "focus_leave", "mouse_leave" }
	for _, row in ipairs(overridable) do
		local name, listed = row[1], row[2]
		local class = GUI["Lua__" .. name]
		local object = made[name] and made[name](class) or class()
		local reached = {}
		local instance = {}
		for _, op in ipairs(probes) do
			instance[op] = function()
				reached[op] = true
				return "Lua" .. name
			end
		end
		object:tolua__set_instance(instance)
		local is_window = made[name] and (name == "FileDialog" or name == "PopUpMenu")
		for _, op in ipairs(is_window and { "skin_changed" } or probes) do
			local owner = is_window and GUI.Window or GUI.Frame
			owner[op](object)
			check_eq(reached[op] or false, listed[op] or false, "Lua__" .. name .. " " .. op)
		end
	end
	full_gc()
end
