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
-- With "--show" a level that passed is then shown as the game shows it: its
-- first frame in play mode, then the editor switched on (E) and its first
-- frame, and one more line is printed once both are drawn:
--
--   level_show <CPU ms from the download handler's start> <peak KB over the start> <play frame CPU ms> <edit frame CPU ms>
--
-- With "--frames N" as well, the game then goes on as a player would stay on
-- the level: N frames after two to settle in each of these views, one line
--
--   level_frames <view> <CPU ms median> <CPU ms max> <wall ms median> <wall ms max>
--
-- for each (a frame is one turn of the game's loop: the step, the game's
-- logic, the draw and the swap; CPU time counts the renderer's threads):
-- edit_start (the editor's own cursor), edit_inside (the cursor at the
-- level's centre), then play mode again with the character on the game's
-- start spot (play_start), at the level's first column (play_edge), at its
-- centre (play_inside) and at its last column (play_far_edge), each the
-- nearest cell that holds a block, as the game's start spot is found.
--
-- "--upload" instead uploads the stored sample level, as the panel's
-- "Upload" button does (without the account), and quits once it is sent.
-- With "--write" a level that passed is then written as the panel writes
-- it, in the frame after the one that showed it: Save (GameLoop:save, the
-- level stored in place of the sample level), then Upload as
-- GameLoop:upload gives the level to the level server (the level rule, then
-- the request with the level's own name and description; without the
-- account), and once it is sent one more line is printed, the figures in
-- CPU ms of the game's own thread:
--
--   level_write <Save CPU ms> <Upload request CPU ms> <Upload polls CPU ms> <saved 0/1> <sent 0/1>
--     <rule CPU ms> <longest Upload poll CPU ms>
--
-- The Save and Upload figures hold the whole click, the level rule
-- (level.verdict) it asks first included; the rule's own cost, asked once
-- more just before Save, is given beside them.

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
local show = arg_after("--show") ~= nil
local write = arg_after("--write") ~= nil
-- While a level is written: the frame that showed it and the figures so far.
local writing = nil
local steady_count = tonumber(arg_after("--frames") or "")
-- While a level is shown: the stage (1 the play frame is being drawn, 2 the
-- edit frame) and the figures at the handler's start.
local showing = nil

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

-- The CPU time of the calling thread (the game's, which a write holds), in
-- ms: the scheduler's own count in ns, so that the other threads (audio,
-- the software rasteriser) are not charged to it as os.clock would.
local function thread_cpu_ms()
	local f = io.open("/proc/thread-self/schedstat", "r")
	if not f then
		return os.clock() * 1000
	end
	local ns = tonumber(string.match(f:read("*l") or "", "^(%d+)")) or 0
	f:close()
	return ns / 1e6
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
		if show and timing.verdict == "passed" then
			showing = { stage = 1, cpu0 = cpu0, rss = rss, mark = os.clock(), frame = self.frames }
		elseif write and timing.verdict == "passed" then
			writing = { frame = self.frames }
		else
			self.quit = true
		end
	end
	return handlers
end

-- The views of "--frames", in turn, and the one being timed.
local steady = nil
local STEADY_SETTLE = 2

-- Puts the character on the nearest cell holding a block to column c, row r,
-- as the game puts it on its start spot.
local function place(self, c, r)
	local start = level.START
	level.START = { start[1], c, r }
	self:put_back()
	level.START = start
end

local STEADY_VIEWS = {
	{ "edit_start", function(self) self:set_edit(true) end },
	{ "edit_inside", function(self)
		self.cursor[2] = math.floor(self.map:get_column_count() / 2)
		self.cursor[3] = math.floor(self.map:get_row_count() / 2)
		self:move_cursor(0, 0)
	end },
	{ "play_start", function(self)
		self:set_edit(false)
		self:put_back()
	end },
	{ "play_edge", function(self) place(self, 0, math.floor(self.map:get_row_count() / 2)) end },
	{ "play_inside", function(self)
		place(self, math.floor(self.map:get_column_count() / 2), math.floor(self.map:get_row_count() / 2))
	end },
	{ "play_far_edge", function(self)
		place(self, self.map:get_column_count() - 1, math.floor(self.map:get_row_count() / 2))
	end },
}

local function median(list)
	local sorted = {}
	for i, v in ipairs(list) do
		sorted[i] = v
	end
	table.sort(sorted)
	return sorted[math.floor((#sorted + 1) / 2)]
end

local function largest(list)
	local m = 0
	for _, v in ipairs(list) do
		m = math.max(m, v)
	end
	return m
end

-- One turn of the loop while "--frames" runs: the view is set up, settles,
-- then each turn's time since the last is one frame of it.
local function steady_turn(self)
	local cpu = os.clock()
	local wall = self.panel.timer:get_tick_ms()
	local s = steady
	if s.view and s.seen > STEADY_SETTLE then
		table.insert(s.cpu, (cpu - s.last_cpu) * 1000)
		table.insert(s.wall, wall - s.last_wall)
	end
	if s.view and #s.cpu >= steady_count then
		out(string.format("level_frames %s %.2f %.2f %.1f %.1f", STEADY_VIEWS[s.view][1], median(s.cpu), largest(s.cpu),
			median(s.wall), largest(s.wall)))
		s.view = s.view + 1
		if s.view > #STEADY_VIEWS then
			steady = nil
			self.quit = true
			return
		end
		s.seen = 0
	elseif not s.view then
		s.view = 1
		s.seen = 0
	end
	if s.seen == 0 then
		STEADY_VIEWS[s.view][2](self)
		s.cpu, s.wall = {}, {}
	end
	s.seen = s.seen + 1
	s.last_cpu = os.clock()
	s.last_wall = self.panel.timer:get_tick_ms()
end

local iteration = GameLoop.iteration_user
function GameLoop:iteration_user(dt)
	local quit = iteration(self, dt)
	-- The frame after the handler's was drawn between two iterations.
	if showing and self.frames <= showing.frame then
		-- The handler ran in this iteration: its frame is yet to be drawn.
	elseif showing and showing.stage == 2 then
		local now = os.clock()
		out(string.format("level_show %.1f %d %.1f %.1f", (now - showing.cpu0) * 1000, status_kb("VmHWM") - showing.rss,
			showing.play_ms, (now - showing.mark) * 1000))
		showing = nil
		if steady_count then
			steady = {}
		else
			self.quit = true
		end
	elseif showing and showing.stage == 1 then
		local now = os.clock()
		showing.play_ms = (now - showing.mark) * 1000
		showing.mark = now
		showing.stage = 2
		showing.frame = self.frames
		self:set_edit(true)
	end
	if writing and not writing.save_ms and self.frames > writing.frame then
		-- The rule's share of each click: the verdict as the click asks it.
		local r0 = thread_cpu_ms()
		level.verdict(self.map)
		writing.rule_ms = thread_cpu_ms() - r0
		local c0 = thread_cpu_ms()
		self:save()
		local c1 = thread_cpu_ms()
		-- GameLoop:upload and Session:upload, but for the account.
		local server = self.session:get_server()
		local name, description = self:upload_fields()
		local sent = level.verdict(self.map)
		if sent then
			local extra = Table_String_Variant_()
			extra:set("name", name)
			extra:set("description", description)
			sent = server:request_upload_map(self.map, extra, 0) == OK
		end
		local c2 = thread_cpu_ms()
		writing.save_ms, writing.upload_ms, writing.poll_ms, writing.longest_poll_ms = c1 - c0, c2 - c1, 0, 0
		writing.saved = self.map:get_ID() >= 0
		self.uploading = sent
		if not sent then
			out("upload failed")
			self.quit = true
		end
	end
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
	if steady then
		steady_turn(self)
	end
	if self.uploading then
		local server = self.session:get_server()
		local c0 = thread_cpu_ms()
		server:poll()
		if writing then
			local spent = thread_cpu_ms() - c0
			writing.poll_ms = writing.poll_ms + spent
			writing.longest_poll_ms = math.max(writing.longest_poll_ms, spent)
		end
		local status = server:get_status()
		if status ~= Quillmere.MapServer.STATUS_IN_PROGRESS then
			if writing then
				out(string.format("level_write %.1f %.1f %.1f %d %d %.1f %.1f", writing.save_ms, writing.upload_ms,
					writing.poll_ms, writing.saved and 1 or 0, status == Quillmere.MapServer.STATUS_READY and 1 or 0,
					writing.rule_ms, writing.longest_poll_ms))
			end
			out(status == Quillmere.MapServer.STATUS_READY and "uploaded" or "upload failed")
			self.uploading = false
			self.quit = true
		end
	end
	return quit or self.quit
end

game.run()
