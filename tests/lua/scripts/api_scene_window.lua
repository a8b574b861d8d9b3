-- A whole scene run by a Lua main loop in a real window: the platform
-- object, a Lua subclass of the scene main loop, a camera and a rigid body
-- falling towards a static plane. Run by the window test program.

local T = {}

function T.lua_scene_loop_runs_ten_frames_in_a_window()
	local mode = VideoMode()
	mode.width = 640
	mode.height = 480
	local main = Main:create(mode)
	check(main ~= nil, "platform object")
	check(window_size() ~= nil, "window opened: " .. main:get_window_error())
	pin_gl_libraries()
	check(rawequal(Main:get_singleton(), main), "singleton")

	class("FallLoop", Lua__SceneMainLoop)
	function FallLoop:__init__()
		self.frames = 0
		self.times = {}
		self.heights = {}
		self.drawn = 0
	end
	function FallLoop:on_frame(dt)
		table.insert(self.times, dt)
	end
	function FallLoop:iteration_user(dt)
		self.frames = self.frames + 1
		table.insert(self.heights, self.body:get_global_matrix():get_translation().y)
		return self.frames >= 10
	end
	function FallLoop:draw_user()
		self.drawn = self.drawn + 1
	end

	local loop = FallLoop:new()
	local root = SceneNode()
	root:set_name("root")
	local camera = CameraNode()
	local place = Matrix4()
	place:set_translation(Vector3(0, 0, 10))
	camera:set_local_matrix(place)
	root:add_child(camera)
	local floor = CollisionNode()
	floor:set_volume(PlaneVolume(Plane(Vector3(0, 1, 0), -30)))
	root:add_child(floor)
	local body = RigidBodyNode()
	body:set_volume(SphereVolume(0.5))
	body:set_mass(1)
	root:add_child(body)
	loop.body = body
	check(loop.frame_process_signal:connect(loop, "on_frame") >= 0, "frame handler connected")
	loop:set_process_flags(Node.MODE_FLAG_GAME)
	loop:set_scene_tree(root)
	camera:set_as_current()
	check(body:is_inside_scene_tree(), "body in the tree")
	check(body:get_rigid_body() ~= nil, "body made")

	main:set_main_loop(loop)
	main:run()

	check_eq(loop.frames, 10, "iteration_user ran ten times")
	check_eq(#loop.times, 10, "the handler ran each processed frame")
	check(loop.drawn >= 10, "drawn each frame")
	-- The body's height follows the world's step: velocity takes gravity
	-- and the linear damping, then moves the body, every frame with a time.
	-- A body that was still (speed 0.1 or less at the step's start) for
	-- more than 0.2 s freezes for at least 2 s, longer than the frames
	-- after it last: on a loaded machine a short first frame and a long
	-- second one freeze the body at the top of its fall.
	local v, y, still, frozen = 0, 0, 0, false
	for i, dt in ipairs(loop.times) do
		-- A longer step is cut to 0.2 in single precision.
		check(dt >= 0 and dt <= 0.2000001, "frame time " .. dt)
		if dt > 0 and not frozen then
			still = still + dt
			if v * v > 0.01 then
				still = 0
			end
			frozen = still > 0.2
			if not frozen then
				v = (v - 9.8 * dt) * (1 - 0.1 * dt)
				y = y + v * dt
			end
		end
		check(math.abs(loop.heights[i] - y) < 1e-3 * (1 + math.abs(y)),
			"height of frame " .. i .. ": " .. loop.heights[i] .. " against " .. y)
	end
	check(frozen or loop.heights[10] < 0, "the body fell")
	check(loop.heights[10] > -29.5, "above the plane")

	-- The platform object holds its main loop for as long as it lives.
	loop:set_scene_tree(nil)
	main:delete()
	loop:delete()
end

-- The main script's first line as the mode's constructor takes it.
function T.video_mode_arguments_open_a_window_of_that_size()
	local main = Main:create(VideoMode(320, 200, false, false))
	check(main ~= nil, "platform object")
	check(window_size() ~= nil, "window opened: " .. main:get_window_error())
	pin_gl_libraries()
	local width, height = window_size()
	check_eq(width, 320, "window width")
	check_eq(height, 200, "window height")
	local mode = main:get_video_mode()
	check_eq(mode.width, 320, "mode width")
	check_eq(mode.height, 200, "mode height")
	check_eq(mode.fullscreen, false, "windowed")
	check_eq(mode.resizable, false, "not resizable")
	main:delete()
end

-- A main loop a script implements whose frame fails: the run ends at the
-- next step, and the script's call of run raises the error. (The window
-- test program bounds the frames, so that a run that never ends fails.)
function T.a_main_loop_that_fails_ends_its_run()
	class("FailingLoop", Lua__MainLoop)
	function FailingLoop:init() self.journal = { "init" } end
	function FailingLoop:event(e) end
	function FailingLoop:request_quit() end
	function FailingLoop:draw() table.insert(self.journal, "draw") end
	function FailingLoop:finish() table.insert(self.journal, "finish") end
	local raise_draw = function(self) error("draw fails") end
	local cases = {
		{ "missing iteration", nil, nil, "pure-virtual method MainLoop::iteration not implemented.", "init,finish" },
		{ "raising iteration", function(self) error("iteration fails") end, nil, "iteration fails", "init,finish" },
		{ "raising draw", function(self) return false end, raise_draw, "draw fails", "init,finish" },
	}
	for _, case in ipairs(cases) do
		local name, iteration, draw, raised, journal = case[1], case[2], case[3], case[4], case[5]
		local main = Main:create(VideoMode(160, 120, false, false))
		check(main ~= nil, "platform object")
		check(window_size() ~= nil, "window opened: " .. main:get_window_error())
		pin_gl_libraries()
		local loop = FailingLoop:new()
		loop.iteration = iteration
		loop.draw = draw
		main:set_main_loop(loop)
		check_error(raised, function() main:run() end)
		check_eq(table.concat(loop.journal, ","), journal, name)
		main:delete()
		loop:delete()
	end
end

return T
