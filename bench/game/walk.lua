-- The main script of the sample game's walk benchmark (bench_game_walk puts
-- it in place of main.lua in a copy of the built data directory). It plays
-- the game as it stands, with a scripted walk in place of the player's keys:
-- from "ready" on it prints "frame" after every frame and quits when the
-- walk is over. With the argument "--empty" the level is left empty, so the
-- same window, GUI, character and music show over an empty scene.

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

local game = require("scripts/game.lua")

local WALK_MS = 10000
local KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT = 186, 187, 188, 189
-- From the start cell: along the row, down the level, back, up and along
-- again; the arrows each held for two seconds.
local WALK = { KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP, KEY_RIGHT }

if has_arg("--empty") then
	function GameLoop:load_stored_level()
		return nil, "empty (benchmark)"
	end
end

local iteration = GameLoop.iteration_user

function GameLoop:iteration_user(dt)
	if self.walk_start then
		local elapsed = self.panel.timer:get_tick_ms() - self.walk_start
		local leg = math.min(math.floor(elapsed * #WALK / WALK_MS) + 1, #WALK)
		for _, key in ipairs(WALK) do
			self.keys[key] = false
		end
		self.keys[WALK[leg]] = true
		if elapsed >= WALK_MS then
			self.quit = true
		end
	end
	local quit = iteration(self, dt)
	if self.frames >= 2 then
		if not self.walk_start then
			self.walk_start = self.panel.timer:get_tick_ms()
		end
		print("frame")
		io.stdout:flush()
	end
	return quit
end

game.run()
