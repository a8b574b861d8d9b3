-- Globals every script finds. So far only the parts the engine itself relies
-- on while the state is set up: the message handler of protected calls, the
-- signal wiring that the registration calls, and the replaced tostring.

function print_traceback(e)
	local co = coroutine.running()
	if co then
		print(debug.traceback(co, e))
	else
		print(debug.traceback(e))
	end
end

-- Gives every engine signal type the methods connect and disconnect.
function add_connect(reg)
	for k, v in pairs(reg) do
		if type(k) == "string" and string.sub(k, 1, 7) == "Signal<" and type(v) == "table" then
			rawset(v, "connect", global_connect_signal)
			rawset(v, "disconnect", global_disconnect_signal)
		end
	end
end

old_tostring = tostring
tostring = variant_tostring
