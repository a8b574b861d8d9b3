-- The audio classes as scripts see them, over the software audio server
-- without a device. Each function is one test, run in a fresh engine state.

local T = {}

local handler = { "_signal_handler" }

local classes = {
	{ path = "AudioSequencer" },
	{ path = "AudioServer", collect = true, delete = true,
		funcs = { "get_mixer", "get_singleton", "request_output_stream", "cancel_output_stream", "get_stream_mix_rate",
			"play_fx", "change_fx", "get_fx_params", "is_fx_active", "stop_fx", "set_music_volume", "get_music_volume",
			"set_sfx_volume", "get_sfx_volume", "lock", "unlock" } },
	{ path = "AudioServer.FxParams", type = "AudioServer::FxParams", collect = true, ctors = true,
		vars = { "volume", "pan", "depth", "rate_shift", "cutoff", "resonance", "chorus", "reverb" } },
	{ path = "Lua__AudioServer", base = "AudioServer", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler, readonly = handler },
	{ path = "AudioStream", base = "IAPI", collect = true, delete = true,
		funcs = { "call", "get_method_list", "play", "pause", "stop", "set_loop", "has_loop", "get_status", "set_status",
			"get_name", "set_volume", "get_volume", "get_length", "get_pos", "seek", "get_repeats", "get_BPM",
			"get_BPM_sync", "set_audio_type", "get_audio_type" },
		consts = { MUSIC = 0, SFX = 1, PLAY = 0, PAUSE = 1, STOP = 2 } },
	{ path = "Lua__AudioStream", base = "AudioStream", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "AudioStream__call", "AudioStream__get_method_list" },
		vars = handler, readonly = handler },
	{ path = "AudioStreamOGGVorbis", base = "AudioStream", collect = true, ctors = true, delete = true,
		funcs = { "set", "get", "get_property_hint", "get_property_list", "get_status", "set_status", "get_name",
			"set_volume", "get_volume", "get_length", "get_pos", "seek", "get_BPM", "get_BPM_sync", "get_repeats",
			"load_stream", "clear_stream", "poll" } },
	{ path = "Lua__AudioStreamOGGVorbis", base = "AudioStreamOGGVorbis", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "AudioStreamOGGVorbis__set", "AudioStreamOGGVorbis__get",
			"AudioStreamOGGVorbis__get_property_hint", "AudioStreamOGGVorbis__get_property_list",
			"AudioStreamOGGVorbis__get_status", "AudioStreamOGGVorbis__set_status", "AudioStreamOGGVorbis__get_name",
			"AudioStreamOGGVorbis__set_volume", "AudioStreamOGGVorbis__get_volume", "AudioStreamOGGVorbis__get_length",
			"AudioStreamOGGVorbis__get_pos", "AudioStreamOGGVorbis__seek", "AudioStreamOGGVorbis__get_BPM",
			"AudioStreamOGGVorbis__get_BPM_sync", "AudioStreamOGGVorbis__get_repeats" },
		vars = handler, readonly = handler },
	{ path = "AudioSample", base = "IAPI", collect = true, ctors = true, delete = true,
		funcs = { "call", "get_method_list", "IAPI_DEFAULT_INSTANCE_FUNC", "set", "get", "get_property_list",
			"get_property_hint", "is_loaded", "get_sample_ID", "play", "change", "play_multi", "is_playing", "stop",
			"load" } },
	{ path = "Lua__AudioSample", base = "AudioSample", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "AudioSample__call", "AudioSample__get_method_list", "AudioSample__set",
			"AudioSample__get", "AudioSample__get_property_list", "AudioSample__get_property_hint" },
		vars = handler, readonly = handler },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
	check_eq(next(AudioSequencer, nil) == nil or rawget(AudioSequencer, "new") == nil, true, "sequencer has nothing")
	check_eq(rawget(_G, "AudioStreamXM"), nil, "the XM stream is not bound")
	check_eq(rawget(_G, "AudioServerSoftware"), nil, "nor the software server")
	check_eq(AUDIO_FX_INVALID_ID, -1, "invalid effect id")
end

function T.fx_params_defaults_are_plain_writable_numbers()
	local p = AudioServer.FxParams()
	check_list({ p.volume, p.pan, p.depth, p.rate_shift, p.cutoff, p.resonance, p.chorus, p.reverb },
		{ 1, 0.5, 0.5, 1, -1, 0, 0, 0 }, "defaults")
	p.volume = 0.25
	p.cutoff = 2000
	check_eq(p.volume, 0.25, "volume written")
	check_eq(p.cutoff, 2000, "cutoff written")
	check_eq(rawget(AudioServer.FxParams, "delete"), nil, "no delete")
	-- One made with new could never be freed: only its presence is checked.
	check_eq(type(rawget(AudioServer.FxParams, "new")), "function", "new")
end

function T.server_is_reached_through_its_singleton()
	check_eq(rawget(AudioServer, "new"), nil, "no constructor")
	local s = AudioServer:get_singleton()
	check(s ~= nil, "the installed server")
	check_eq(s:get_stream_mix_rate() > 0, true, "mix rate")
	s:set_music_volume(0.5)
	check_eq(s:get_music_volume(), 0.5, "music volume")
	check_eq(s:play_fx(12345), AUDIO_FX_INVALID_ID, "no such sample")
	check(not s:is_fx_active(AUDIO_FX_INVALID_ID), "the invalid effect is not active")
	check_eq(s:get_fx_params(AUDIO_FX_INVALID_ID, AudioServer.FxParams()), ERR_INVALID_PARAMETER, "no such effect")
	s:lock()
	s:unlock()
end

-- A 16-bit mono WAV file of a square wave, written below the test's res://.
local function le(value, bytes)
	local out = {}
	for i = 1, bytes do
		out[i] = string.char(value % 256)
		value = math.floor(value / 256)
	end
	return table.concat(out)
end

local function write_tone(name, frames)
	local data = {}
	for i = 1, frames do
		data[i] = le(i % 64 < 32 and 20000 or (65536 - 20000), 2)
	end
	local pcm = table.concat(data)
	local fmt = "fmt " .. le(16, 4) .. le(1, 2) .. le(1, 2) .. le(22050, 4) .. le(44100, 4) .. le(2, 2) .. le(16, 2)
	local body = "WAVE" .. fmt .. "data" .. le(#pcm, 4) .. pcm
	write_test_file(name, "RIFF" .. le(#body, 4) .. body)
end

function T.samples_load_and_play_as_effects()
	local sample = AudioSample()
	check(not sample:is_loaded(), "empty")
	check_eq(sample:load("res://missing.wav"), ERR_FILE_CANT_OPEN, "missing file")
	write_tone("tone.wav", 22050)
	check_eq(sample:load("res://tone.wav"), OK, "loaded")
	check(sample:is_loaded(), "is_loaded")
	check_eq(type(sample:get_sample_ID()), "number", "the sample id is a number")
	check_eq(mix_frames(256), 0, "silence before playing")
	local p = AudioServer.FxParams()
	p.volume = 0.5
	sample:play(p)
	check(sample:is_playing(), "playing")
	check(mix_frames(1024) > 0, "sound after playing")
	sample:change(p)
	sample:stop()
	mix_frames(256)
	check(not sample:is_playing(), "stopped")
	local id = AudioServer:get_singleton():play_fx(sample:get_sample_ID())
	check(id ~= AUDIO_FX_INVALID_ID, "played through the server")
	mix_frames(64)
	check(AudioServer:get_singleton():is_fx_active(id), "active")
	AudioServer:get_singleton():stop_fx(id)
	sample:play_multi()
	check_eq(sample:get("file"), "res://tone.wav", "file property")
	check_eq(sample:call("is_playing"), nil, "a call with no arguments")
end

function T.ogg_stream_without_data()
	local stream = AudioStreamOGGVorbis()
	check_eq(stream:get_status(), AudioStream.STOP, "stopped")
	check(stream:load_stream("res://missing.ogg") ~= OK, "missing stream refused")
	stream:set_audio_type(AudioStream.SFX)
	check_eq(stream:get_audio_type(), AudioStream.SFX, "audio type")
	stream:set_loop(true)
	check(stream:has_loop(), "loop")
	stream:clear_stream()
end

-- A stream written in Lua: play() sets the play status through the
-- overridden operation.
function T.lua_stream_receives_set_status()
	class("ScriptStream", Lua__AudioStream)
	function ScriptStream:__init__()
		self.statuses = {}
		self.status = AudioStream.STOP
	end
	function ScriptStream:set_status(status)
		table.insert(self.statuses, status)
		self.status = status
	end
	function ScriptStream:get_status()
		return self.status
	end
	local stream = ScriptStream:new()
	check_eq(tolua.type(stream), "Lua__AudioStream", "type")
	stream:play()
	check_eq(stream.statuses[1], 0, "set_status(PLAY) from play()")
	check_eq(AudioStream.get_status(stream), AudioStream.PLAY, "the engine reads Lua's status")
	stream:stop()
	check_eq(stream.statuses[#stream.statuses], AudioStream.STOP, "stop")
	check_error("pure-virtual method AudioStream::get_name not implemented.", function()
		AudioStream.get_name(stream)
	end)
end

function T.lua_server_operations_are_pure()
	local s = Lua__AudioServer()
	s:tolua__set_instance({})
	check_error("pure-virtual method AudioServer::is_fx_active not implemented.", function()
		AudioServer.is_fx_active(s, 1)
	end)
	check_error("pure-virtual method AudioServer::get_stream_mix_rate not implemented.", function()
		AudioServer.get_stream_mix_rate(s)
	end)
	s:delete()
end


-- After delete the script's handle names no stream: every use is an error
-- that says the object was deleted, and the script goes on. A stream that
-- something else still holds lives on, and reaches Lua again as a new handle.
function T.deleted_ogg_stream_refuses_calls()
	local stream = AudioStreamOGGVorbis()
	stream:delete()
	check_eq(tolua.type(stream), "deleted AudioStreamOGGVorbis", "type")
	local uses = {
		{ "attempt to index field 'get_status' of a deleted object (AudioStreamOGGVorbis)", function()
			return stream:get_status()
		end },
		{ "argument #1 is 'deleted AudioStreamOGGVorbis'", function() AudioStreamOGGVorbis.poll(stream, 0.1) end },
		{ "argument #2 is 'deleted AudioStreamOGGVorbis'", function() return Variant(stream) end },
		{ "attempt to index field 'delete' of a deleted object", function() stream:delete() end },
		{ "argument #1 is 'deleted AudioStreamOGGVorbis'", function() AudioStreamOGGVorbis.delete(stream) end },
	}
	for _, u in ipairs(uses) do
		check_error(u[1], u[2])
	end
	full_gc()
	local kept = AudioStreamOGGVorbis()
	kept:set_loop(true)
	local holder = Variant(kept)
	kept:delete()
	check_error("deleted object (AudioStreamOGGVorbis)", function() return kept:has_loop() end)
	local again = holder:get_IOBJ()
	check(not rawequal(again, kept), "a new handle")
	check_eq(again:has_loop(), true, "the same stream")
end

-- A file a script implements over a WAV held in a string: the loader reads
-- it through the script's operations. `fields` replaces some of them. Every
-- call counts; past `bound` calls the file ends (its end flag comes), so
-- that a loader that never stops fails its case instead of hanging it.
local function script_wav(fields, bound)
	local data = "RIFF" .. string.rep("\0", 4) .. "WAVE"
		.. "LIST\4\0\0\0abcd"
		.. "fmt \16\0\0\0\1\0\1\0\34\86\0\0\34\86\0\0\1\0\8\0"
		.. "data\4\0\0\0\128\128\128\128"
	if not ScriptWav then
		class("ScriptWav", Lua__FileAccess)
	end
	local f = ScriptWav:new()
	f.calls, f.pos = 0, 0
	local function count()
		f.calls = f.calls + 1
		return f.calls > bound
	end
	f.open = function(self) self.pos = 0 return OK end
	f.close = function(self) end
	f.get_len = function(self) return #data end
	f.get_pos = function(self) count() return self.pos end
	f.seek = function(self, p) count() self.pos = p end
	f.get_8 = function(self)
		count()
		self.pos = self.pos + 1
		return string.byte(data, self.pos) or 0
	end
	f.eof_reached = function(self) return count() or self.pos > #data end
	for k, v in pairs(fields) do
		f[k] = v
	end
	return f, count
end

function T.a_script_file_that_fails_ends_the_sample_load()
	local bound = 100000
	-- Read as it is, the file gives a sample.
	local f = script_wav({}, bound)
	local id = AudioLoader:load_sample("s.wav", f)
	check(id >= 0, "the honest file loads")
	f:delete()
	-- A seek that does not move, with a position that does not either: the
	-- walk over the chunks would read the same header for ever.
	local count
	f, count = script_wav({
		seek = function(self, p) count() end,
		get_pos = function(self) count() return 12 end,
		eof_reached = function(self) return count() end,
	}, bound)
	check_eq(AudioLoader:load_sample("s.wav", f), -1, "a file that does not move")
	check(f.calls < 100, "the walk stopped at once: " .. f.calls .. " calls")
	f:delete()
	-- An operation of the file that raises: the load fails there and the
	-- call raises its error.
	for _, name in ipairs({ "seek", "eof_reached", "get_pos" }) do
		f, count = script_wav({
			[name] = function(self) count() error("no " .. name) end,
		}, bound)
		check_error("no " .. name, function()
			return AudioLoader:load_sample("s.wav", f)
		end)
		check(f.calls < 100, name .. ": the load stopped at once: " .. f.calls .. " calls")
		f:delete()
	end
end

return T
