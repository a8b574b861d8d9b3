#ifndef FUZZ_TARGETS_LUA_OBJECTS_HARNESS_H
#define FUZZ_TARGETS_LUA_OBJECTS_HARNESS_H

#include "support/lua_script_chunks.h"

// The part of the script objects target's harness that the programs of both
// its grammars run first: the end of a program deletes what it made, and
// the helpers that handlers, overrides and ticks call. It reads the
// globals S, PERSIST and TIMERS that each grammar's own harness sets.
const char *const SHARED_HARNESS = R"lua(-- What a script makes with new (or a create) is the script's to delete:
-- Lua's collector leaves it. The end of the program deletes what is left
-- of it, as a script that cleans up after itself does.
)lua" LUA_CHUNK_MADE R"lua(function finish()
	S = {}
	pcall(function() PERSIST:set_db(nil) end)
	for pass = 1, 3 do
		collectgarbage()
		for i = #MADE, 1, -1 do
			local o = MADE[i]
			if string.sub(tolua.type(o), 1, 8) == "deleted " or pcall(function() o:delete() end) then
				table.remove(MADE, i)
			end
		end
	end
	collectgarbage()
end
function fire(f)
	return function() pcall(f) end
end
function call_hook(self)
	pcall(function()
		local f = self.on_call
		if f then
			self.on_call = nil
			f()
		end
	end)
end
function tick(ms)
	advance_clock(ms)
	local list = {}
	for t in pairs(TIMERS) do
		list[#list + 1] = t
	end
	for _, t in ipairs(list) do
		pcall(function() t:poll() end)
	end
end
function click(b)
	local p = GUI.Point(1, 1)
	b:mouse_button(p, GUI.BUTTON_LEFT, true, 0)
	b:mouse_button(p, GUI.BUTTON_LEFT, false, 0)
end
)lua";

#endif
