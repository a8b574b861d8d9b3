-- The sample game's main script. With the argument "--build" it runs the
-- builder, which fills the object database with the content pack and the
-- sample level; otherwise it plays.

local function has_arg(name)
	local i = 1
	while arg[i] ~= nil do
		if arg[i] == name then
			return true
		end
		i = i + 1
	end
	return false
end

if has_arg("--build") then
	require("builder.lua")
else
	require("scripts/game.lua").run()
end
