-- Run by the game program as the main script of a copy of the game's data
-- directory: plays the game as its own main script does, and prints
-- "frames N" after every EVERY frames, so that a test can tell how many
-- frames have run when it reads the program's memory. Nothing else about
-- a frame changes.

local EVERY = 600

local game = require("scripts/game.lua")

local iteration = GameLoop.iteration_user
local frames = 0
function GameLoop:iteration_user(dt)
	frames = frames + 1
	if frames % EVERY == 0 then
		print("frames " .. frames)
		io.stdout:flush()
	end
	return iteration(self, dt)
end

game.run()
