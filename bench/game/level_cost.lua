-- The main script of the level-cost benchmark (bench_level_cost puts it in
-- place of main.lua in a copy of the built data directory, beside a
-- game_override.cfg naming its loopback level server). It plays the game as
-- it stands; once the first frames are drawn it does what one double click
-- on a server level does ("--download N": the download, then the game's own
-- handler: the level read by load_map_response, level.check, and the level
-- shown or refused), prints one line
--
--   level_cost <read+check CPU ms> <handler CPU ms> <handler wall ms> <peak KB over the start> <verdict> <themes>
--
-- and quits. The peak is the highest resident size during the handler less
-- the resident size before it (the downloaded bytes are already held then);
-- <themes> is the size of the theme catalogue after it.
-- "--upload" instead uploads the stored sample level, as the panel's
-- "Upload" button does (without the account), and quits once it is sent.

local function arg_after(name)
	local i = 1
	while arg[i] ~= nil do
		if arg[i] == name then
			return arg[i + 1] or true
		end
		i = i + 1
	end
	return nil
end

local game = require("scripts/game.lua")
local level = require("scripts/level.lua")

local download_id = tonumber(arg_after("--download") or "")
local upload = arg_after("--upload") ~= nil

local function out(line)
	print(line)
	io.stdout:flush()
end

-- A size line of /proc/self/status, in KB.
local function status_kb(key)
	local f = io.open("/proc/self/status", "r")
	if not f then
		return -1
	end
	local text = f:read("*a")
	f:close()
	return tonumber(string.match(text, key .. ":%s*(%d+)")) or -1
end

-- Starts the peak resident size afresh from the current size.
local function reset_peak()
	local f = io.open("/proc/self/clear_refs", "w")
	if f then
		f:write("5")
		f:close()
	end
end

-- The check, timed: the read ends where it starts.
local check = level.check
local timing = {}
function level.check(map)
	timing.check_start = os.clock()
	local ok, why = check(map)
	timing.check_end = os.clock()
	timing.verdict = ok and "passed" or string.gsub("refused:" .. tostring(why), "%s", "_")
	return ok, why
end

local net_handlers = GameLoop.net_handlers
function GameLoop:net_handlers()
	local handlers = net_handlers(self)
	local downloaded = handlers.downloaded
	handlers.downloaded = function(server, id)
		local rss = status_kb("VmRSS")
		reset_peak()
		local wall0 = self.panel.timer:get_tick_ms()
		local cpu0 = os.clock()
		timing.check_start, timing.check_end = nil, nil
		timing.verdict = "unreadable"
		downloaded(server, id)
		local cpu1 = os.clock()
		local wall1 = self.panel.timer:get_tick_ms()
		local peak = status_kb("VmHWM")
		local read_check = (timing.check_end or cpu1) - cpu0
		local data = Quillmere.MapData:get_singleton()
		out(string.format("level_cost %.1f %.1f %d %d %s %d", read_check * 1000, (cpu1 - cpu0) * 1000, wall1 - wall0,
			peak - rss, timing.verdict, data and data:get_floor_count() or -1))
		self.quit = true
	end
	return handlers
end

local iteration = GameLoop.iteration_user
function GameLoop:iteration_user(dt)
	local quit = iteration(self, dt)
	if self.frames == 3 then
		if download_id then
			self:download(download_id)
		elseif upload then
			local extra = Table_String_Variant_()
			extra:set("name", level.NAME)
			extra:set("description", level.DESCRIPTION)
			self.uploading = self.session:get_server():request_upload_map(self.map, extra, 0) == OK
			if not self.uploading then
				out("upload failed")
				self.quit = true
			end
		else
			self.quit = true
		end
	end
	if self.uploading then
		local server = self.session:get_server()
		server:poll()
		local status = server:get_status()
		if status ~= Quillmere.MapServer.STATUS_IN_PROGRESS then
			out(status == Quillmere.MapServer.STATUS_READY and "uploaded" or "upload failed")
			self.uploading = false
			self.quit = true
		end
	end
	return quit or self.quit
end

game.run()
