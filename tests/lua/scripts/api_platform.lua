-- The platform layer and file I/O classes as scripts see them. Each
-- function is one test, run in a fresh engine state.

local T = {}

local function override(path, base, funcs, ctors, delete)
	local f = { "tolua__set_instance" }
	for _, name in ipairs(funcs or {}) do
		table.insert(f, name)
	end
	return { path = path, base = base, collect = true, ctors = ctors, delete = delete ~= false, funcs = f,
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } }
end

local fa_funcs = { "open", "close", "is_open", "seek", "seek_end", "get_pos", "get_len", "eof_reached", "get_8",
	"get_error", "store_8", "file_exists" }

local function joined(a, b)
	local out = {}
	for _, list in ipairs({ a, b }) do
		for _, n in ipairs(list) do
			table.insert(out, n)
		end
	end
	return out
end

local function prefixed(prefix, names)
	local out = {}
	for _, n in ipairs(names) do
		table.insert(out, prefix .. n)
	end
	return out
end

local scalar_adds = { "add_int8", "add_uint8", "add_int16", "add_uint16", "add_int32", "add_uint32", "add_int64",
	"add_uint64", "add_float", "add_double", "add_string", "add_variant" }
local scalar_gets = { "get_int8", "get_uint8", "get_int16", "get_uint16", "get_int32", "get_uint32", "get_int64",
	"get_uint64", "get_float", "get_double", "get_string", "get_variant" }
local array_adds = { "add_uint8_array", "add_uint16_array", "add_uint32_array", "add_uint64_array", "add_float_array",
	"add_double_array" }
local array_gets = { "get_uint8_array", "get_uint16_array", "get_uint32_array", "get_uint64_array", "get_float_array",
	"get_double_array" }
local geo_adds = { "add_vector3", "add_matrix4", "add_plane", "add_rect3", "add_quat", "add_color" }
local geo_gets = { "get_vector3", "get_matrix4", "get_plane", "get_rect3", "get_quat", "get_color" }

local classes = {
	{ path = "DirAccess", collect = true, delete = true, funcs = { "list_dir_begin", "get_next", "list_dir_end",
		"get_drive_count", "get_drive", "change_dir", "get_current_dir", "make_dir", "file_exists", "get_space_left",
		"copy", "rename", "remove", "create" } },
	override("Lua__DirAccess", "DirAccess", { "DirAccess__copy" }, true),
	{ path = "FileAccess", collect = true, delete = true, funcs = { "open", "get_16", "get_32", "get_64", "get_buffer",
		"set_endian_swap", "get_endian_swap", "store_16", "store_32", "store_64", "store_buffer", "create",
		"set_encrypt", "get_encrypt", "unencrypt" }, consts = { READ = 1, WRITE = 2, READ_WRITE = 3 } },
	override("Lua__FileAccess", "FileAccess", { "FileAccess__get_16", "FileAccess__get_32", "FileAccess__get_64",
		"FileAccess__get_buffer", "FileAccess__store_16", "FileAccess__store_32", "FileAccess__store_64",
		"FileAccess__store_buffer" }, true),
	{ path = "FileAccessMemory", base = "FileAccess", collect = true, ctors = true, delete = true,
		funcs = (function()
			local f = { "set_as_default" }
			for _, n in ipairs(fa_funcs) do
				table.insert(f, n)
			end
			return f
		end)() },
	override("Lua__FileAccessMemory", "FileAccessMemory", prefixed("FileAccessMemory__", fa_funcs), true),
	{ path = "HTTPClient", collect = true, ctors = true, delete = true, funcs = { "connect", "get", "post", "poll",
		"get_progress", "get_status", "get_http_status", "data_left", "get_data", "get_total_file_size", "close",
		"set_username_password" }, consts = { STATUS_NONE = 0, STATUS_CONNECTED = 1, STATUS_SENDING = 2,
		STATUS_WAITING_REPLY = 3, STATUS_WAITING_DATA = 4, STATUS_DATA_READY = 5, STATUS_ERROR = 6 } },
	{ path = "Keyboard", collect = true, ctors = true, delete = true, funcs = { "get_code_name" } },
	{ path = "KeycodeTranslator", collect = true, ctors = true, delete = true, funcs = { "add_code", "get_code" } },
	{ path = "Mutex", collect = true, delete = true, funcs = { "lock", "unlock", "try_lock", "create" } },
	override("Lua__Mutex", "Mutex", {}, false),
	{ path = "Semaphore", collect = true, delete = true, funcs = { "wait", "try_wait", "wait_with_timeout", "post",
		"get", "create" } },
	override("Lua__Semaphore", "Semaphore", {}, false),
	{ path = "TCP_Client", collect = true, delete = true, funcs = { "connect_to_host", "send_data", "poll_data", "read",
		"disconnect", "is_connected", "get_local_port", "create" } },
	override("Lua__TCP_Client", "TCP_Client", {}, false),
	{ path = "Thread", collect = true, ctors = true, delete = true, funcs = { "get_thread_ID", "wait_to_finish",
		"create" }, consts = { PRIORITY_HIGH = 0, PRIORITY_NORMAL = 1, PRIORITY_LOW = 2 } },
	{ path = "Thread.Settings", type = "Thread::Settings", collect = true, ctors = true, vars = { "priority" } },
	{ path = "Shell", collect = true, funcs = { "get_singleton", "execute", "clipput", "clipget" } },
	override("Lua__Shell", "Shell", { "Shell__clipput", "Shell__clipget" }, true, false),
	{ path = "ImageLoader", collect = true, ctors = true, delete = true, funcs = { "load_image", "open_image",
		"add_image_format_loader" } },
	{ path = "ImageScanLineLoader", collect = true, delete = true, funcs = { "get_width", "get_height", "get_format",
		"get_scanline" } },
	override("Lua__ImageScanLineLoader", "ImageScanLineLoader", {}, false),
	{ path = "ImageFormatLoader", collect = true, delete = true },
	override("Lua__ImageFormatLoader", "ImageFormatLoader", { "ImageFormatLoader__open_image" }, false),
	{ path = "AudioFormatLoader", collect = true, delete = true, funcs = { "load_sample" } },
	override("Lua__AudioFormatLoader", "AudioFormatLoader", {}, true),
	{ path = "AudioLoader", funcs = { "load_sample", "add_audio_format_loader" } },
	{ path = "PNG_MemCompress", funcs = { "compress", "uncompress" } },
	{ path = "Serializer", collect = true, delete = true, funcs = joined(scalar_adds, array_adds) },
	override("Lua__Serializer", "Serializer", prefixed("Serializer__", geo_adds), true),
	{ path = "Deserializer", collect = true, delete = true, funcs = joined(scalar_gets, array_gets) },
	override("Lua__Deserializer", "Deserializer", prefixed("Deserializer__", geo_gets), true),
	{ path = "Serializer_File", base = "Serializer", collect = true, ctors = true, delete = true,
		funcs = joined(scalar_adds, array_adds) },
	override("Lua__Serializer_File", "Serializer_File", prefixed("Serializer_File__", joined(scalar_adds, array_adds)),
		true),
	{ path = "Deserializer_File", base = "Deserializer", collect = true, ctors = true, delete = true,
		funcs = joined(scalar_gets, array_gets) },
	override("Lua__Deserializer_File", "Deserializer_File", prefixed("Deserializer_File__", joined(scalar_gets, array_gets)),
		true),
	{ path = "MD5Checksum", funcs = { "compute" } },
	{ path = "MD5Checksum.Digest", type = "MD5Checksum::Digest", collect = true, ctors = true, funcs = { ".eq", "clear",
		"is_zero", ".const _userdata", "as_string", "from_string" }, vars = { "ZERO", "digest" }, readonly = { "ZERO" } },
	{ path = "FileHelpers", funcs = { "read_file_to_string", "write_string_to_file", "read_file_to_buffer",
		"write_buffer_to_file" } },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
	-- Pure operations have no base call; neither have the ones a class
	-- only inherits.
	check_eq(rawget(Lua__FileAccess, "FileAccess__get_8"), nil, "pure get_8")
	check_eq(rawget(Lua__Serializer, "Serializer__add_int8"), nil, "pure add_int8")
	check_eq(rawget(Lua__FileAccessMemory, "FileAccessMemory__get_16"), nil, "inherited get_16")
end

-- Every operation that the override classes treat as pure raises when the
-- Lua class lacks it, naming the class that declares it.
function T.pure_operations_raise()
	local serializer_ops, deserializer_ops = {}, {}
	for _, n in ipairs({ "add_int8", "add_uint8", "add_int16", "add_uint16", "add_int32", "add_uint32", "add_int64",
		"add_uint64", "add_float", "add_double", "add_string" }) do
		table.insert(serializer_ops, { n, 1 })
	end
	table.insert(serializer_ops, { "add_variant", 1 })
	for _, n in ipairs(scalar_gets) do
		table.insert(deserializer_ops, n == "get_variant" and { n, 1 } or { n })
	end
	local cases = {
		{ Lua__DirAccess, DirAccess, "DirAccess", { { "list_dir_begin" }, { "get_next" }, { "list_dir_end" },
			{ "get_drive_count" }, { "get_drive", 0 }, { "change_dir", "d" }, { "get_current_dir" }, { "make_dir", "d" },
			{ "file_exists", "f" }, { "get_space_left" }, { "rename", "a", "b" }, { "remove", "a" } } },
		{ Lua__FileAccess, FileAccess, "FileAccess", { { "open", "p", 1 }, { "close" }, { "is_open" }, { "seek", 0 },
			{ "seek_end", 0 }, { "get_pos" }, { "get_len" }, { "eof_reached" }, { "get_8" }, { "get_error" },
			{ "store_8", 1 }, { "file_exists", "p" } } },
		{ Lua__Serializer, Serializer, "Serializer", serializer_ops },
		{ Lua__Deserializer, Deserializer, "Deserializer", deserializer_ops },
		{ Lua__AudioFormatLoader, AudioFormatLoader, "AudioFormatLoader", { { "load_sample", "p", nil, n = 3 } } },
	}
	check_pure_virtual(cases)
	local shell = Lua__Shell()
	shell:tolua__set_instance({})
	check_error("pure-virtual method Shell::execute not implemented.", function()
		Shell.execute(shell, "x")
	end)
end

-- A shell made by a script is the one every user reaches while it lives;
-- once collected, the shell it replaced is reached again (never a freed one).
function T.a_collected_script_shell_gives_the_shell_back()
	local before = Shell:get_singleton()
	local function script_shell(name)
		local s = Lua__Shell()
		s:tolua__set_instance({ clipget = function()
			return name
		end })
		return s
	end
	local a = script_shell("a")
	local b = script_shell("b")
	check_eq(Shell:get_singleton():clipget(), "b", "the newest shell")
	b = nil
	full_gc()
	check_eq(Shell:get_singleton():clipget(), "a", "the one b replaced")
	a = nil
	full_gc()
	check_eq(Shell:get_singleton(), before, "the shell before both")
end

-- A serializer written in Lua: the engine's add_vector3 writes the three
-- components through the Lua add_float.
function T.lua_serializer_receives_the_engine_writes()
	class("ScriptWriter", Lua__Serializer)
	function ScriptWriter:add_float(v)
		table.insert(self.out, v)
	end
	local w = ScriptWriter:new()
	w.out = {}
	Serializer.add_vector3(w, Vector3(1, 2, 3))
	check_list(w.out, { 1, 2, 3 }, "components")
	w:delete()
	-- A class returned by value from Lua reaches the engine as a copy.
	class("ScriptReader", Lua__Deserializer)
	function ScriptReader:get_vector3()
		return Vector3(7, 8, 9)
	end
	function ScriptReader:get_color()
		return "not a colour"
	end
	local r = ScriptReader:new()
	local v = Deserializer.get_vector3(r)
	check_eq(v.y, 8, "the Lua result")
	check_error("invalid result of Lua override 'Deserializer::get_color'", function()
		return Deserializer.get_color(r)
	end)
	r:delete()
end

function T.override_lists_dispatch_to_lua()
	local file_ops = { { "get_16" }, { "get_32" }, { "get_64" }, { "store_16", 1 }, { "store_32", 1 },
		{ "store_64", 1 } }
	local f = Lua__FileAccess()
	check_dispatch(f, FileAccess, "Lua__FileAccess", file_ops)
	f:delete()
	local memory_ops = { { "open", DVector_Uint8_(), 1 }, { "open", "p", 1 }, { "close" }, { "is_open" }, { "seek", 0 },
		{ "seek_end", 0 }, { "get_pos" }, { "get_len" }, { "eof_reached" }, { "get_8" }, { "get_error" },
		{ "store_8", 1 }, { "file_exists", "p" } }
	for _, op in ipairs(file_ops) do
		table.insert(memory_ops, op)
	end
	local m = Lua__FileAccessMemory()
	check_dispatch(m, FileAccessMemory, "Lua__FileAccessMemory", memory_ops)
	m:delete()
	local d = Lua__DirAccess()
	check_dispatch(d, DirAccess, "Lua__DirAccess", { { "copy", "a", "b" } })
	d:delete()
	local shell = Lua__Shell()
	check_dispatch(shell, Shell, "Lua__Shell", { { "clipput", "t" }, { "clipget" } })
	local adds = {}
	for _, n in ipairs(scalar_adds) do
		table.insert(adds, { n, 1 })
	end
	for _, n in ipairs({ { "add_vector3", Vector3() }, { "add_matrix4", Matrix4() }, { "add_plane", Plane() },
		{ "add_rect3", Rect3() }, { "add_quat", Quat() }, { "add_color", Color() } }) do
		table.insert(adds, n)
	end
	local gets = {}
	for _, n in ipairs(scalar_gets) do
		table.insert(gets, n == "get_variant" and { n, 1 } or { n })
	end
	for _, n in ipairs({ { "get_vector3", Vector3 }, { "get_matrix4", Matrix4 }, { "get_plane", Plane },
		{ "get_rect3", Rect3 }, { "get_quat", Quat }, { "get_color", Color } }) do
		table.insert(gets, { n[1], ret = n[2] })
	end
	local out = FileAccess:create()
	out:open(TEST_DIR .. "/dispatch.bin", FileAccess.WRITE)
	local s = Lua__Serializer_File(out)
	check_dispatch(s, Serializer_File, "Lua__Serializer_File", adds)
	s:delete()
	out:close()
	out:open(TEST_DIR .. "/dispatch.bin", FileAccess.READ)
	local r = Lua__Deserializer_File(out)
	check_dispatch(r, Deserializer_File, "Lua__Deserializer_File", gets)
	r:delete()
	out:close()
	out:delete()
end

function T.error_texts()
	local cases = {
		{ "invalid 'self' in function 'get_8'", function() return FileAccess.get_8(nil) end },
		{ "invalid 'self' in function 'FileAccess__get_16'", function() return Lua__FileAccess.FileAccess__get_16(nil) end },
		{ "invalid 'self' in function 'as_string'", function() return MD5Checksum.Digest.as_string(nil) end },
		{ "error in function 'compute'", function() return MD5Checksum:compute(5, 6) end },
		{ "error in function 'open'", function() return FileAccessMemory():open({}) end },
		{ "invalid type in variable assignment.", function() MD5Checksum.Digest().digest = {} end },
	}
	for _, c in ipairs(cases) do
		check_error(c[1], c[2])
	end
end

-- A file deleted without close() from a handler the engine called (whose
-- free waits for the engine code below to finish) is written and closed at
-- the delete: a script that opens the same path next and writes it keeps
-- what it wrote, then and after the deferred free.
function T.a_file_deleted_in_a_handler_is_written_at_the_delete()
	local path = TEST_DIR .. "/deleted.bin"
	local function read_back()
		local f = FileAccess:create()
		check_eq(f:open(path, FileAccess.READ), OK, "open for reading")
		local bytes = {}
		for i = 1, f:get_len() do
			bytes[i] = string.char(f:get_8())
		end
		f:close()
		f:delete()
		return table.concat(bytes)
	end
	local shapes = {
		{ "a file", function(f) return function() f:delete() end end },
		{ "a file through a serializer", function(f)
			local s = Serializer_File(f)
			s:add_uint8(0x21)
			return function()
				s:delete()
				f:delete()
			end
		end },
	}
	for _, shape in ipairs(shapes) do
		local name = shape[1]
		local old = FileAccess:create()
		check_eq(old:open(path, FileAccess.WRITE), OK, name .. ": open")
		for _ = 1, 256 do
			old:store_8(0x6F)
		end
		local drop = shape[2](old)
		local seen
		local r = GUI.Range()
		r:config(0, 10, 0, 1)
		local h = LuaSignalHandler:create()
		h:connect_signal(r.value_changed_signal, "Signal<Method1<double> >", function()
			drop()
			check_eq(tolua.type(old), "deleted FileAccess", name .. ": the handle is deleted at once")
			local new = FileAccess:create()
			check_eq(new:open(path, FileAccess.WRITE), OK, name .. ": open again")
			new:store_8(0x4E)
			new:store_8(0x45)
			new:store_8(0x57)
			new:close()
			new:delete()
			seen = read_back()
		end)
		r:set(5)
		check_eq(seen, "NEW", name .. ": what the script wrote, in the handler")
		check_eq(read_back(), "NEW", name .. ": what the script wrote, after the free")
		h:delete()
		r:delete()
	end
end

-- An SQL client deleted in a handler lets its file go at the delete: its
-- cursor, its transaction (rolled back) and its connection close at once,
-- though the client is freed only when the handler is over. A second
-- client's write to the same file on the next line is kept, then and after
-- the free.
function T.an_sql_client_deleted_in_a_handler_lets_its_file_go_at_once()
	local function in_transaction(c)
		check_eq(c:transaction_begin(), OK, "begin")
		check_eq(c:query("INSERT INTO t VALUES (1);"), OK, "a write in the transaction")
	end
	local function on_rows(c)
		check_eq(c:query("SELECT v FROM t;"), OK, "a row query")
		check_eq(c:cursor_is_at_end(), false, "on its first row")
	end
	local shapes = {
		{ "in a transaction", SQL_Client_SQLite, in_transaction },
		{ "on a cursor's rows", SQL_Client_SQLite, on_rows },
		{ "script-derived, in a transaction", Lua__SQL_Client_SQLite, in_transaction },
		{ "script-derived, on a cursor's rows", Lua__SQL_Client_SQLite, on_rows },
		{ "held by a store deleted first", SQL_Client_SQLite, in_transaction, IAPI_DB_SQL },
	}
	-- How many rows of t hold p_value, read by a client of its own.
	local function count(path, value)
		local c = SQL_Client_SQLite(path)
		check_eq(c:query("SELECT count(*) FROM t WHERE v = " .. value .. ";"), OK, "count")
		local err, n = c:cursor_get_column(0, Variant())
		check_eq(err, OK, "the count")
		c:cursor_close()
		c:delete()
		return n
	end
	for i, shape in ipairs(shapes) do
		local name, class, busy, holder = shape[1], shape[2], shape[3], shape[4]
		local path = TEST_DIR .. "/going" .. i .. ".db"
		local setup = SQL_Client_SQLite(path)
		check_eq(setup:query("CREATE TABLE t (v INTEGER);"), OK, name .. ": create")
		check_eq(setup:query("INSERT INTO t VALUES (0);"), OK, name .. ": a row")
		check_eq(setup:query("INSERT INTO t VALUES (0);"), OK, name .. ": a second row")
		setup:delete()
		local old = class(path)
		local store = holder and holder(old)
		busy(old)
		local written
		local r = GUI.Range()
		r:config(0, 10, 0, 1)
		local h = LuaSignalHandler:create()
		h:connect_signal(r.value_changed_signal, "Signal<Method1<double> >", function()
			if store then
				store:delete()
			end
			old:delete()
			check(string.find(tolua.type(old), "^deleted ") ~= nil, name .. ": the handle is deleted at once")
			local new = SQL_Client_SQLite(path)
			written = new:query("INSERT INTO t VALUES (7);")
			new:delete()
		end)
		r:set(5)
		check_eq(written, OK, name .. ": the second client's write, in the handler")
		check_eq(count(path, 7), 1, name .. ": what it wrote is kept")
		check_eq(count(path, 1), 0, name .. ": the deleted client's transaction was rolled back")
		h:delete()
		r:delete()
	end
end

function T.files_write_and_read_back()
	local path = TEST_DIR .. "/data.bin"
	local f = FileAccess:create()
	check(f ~= nil, "a file driver")
	check_eq(f:open(path, FileAccess.WRITE), OK, "open for writing")
	f:store_8(0x12)
	f:store_16(0x3456)
	f:store_32(0x789ABCDE)
	f:store_64(2 ^ 40 + 5)
	f:close()
	check_eq(f:file_exists(path), true, "written")
	check_eq(f:open(path, FileAccess.READ), OK, "open for reading")
	check_eq(f:get_len(), 15, "length")
	check_eq(f:get_8(), 0x12, "byte")
	check_eq(f:get_16(), 0x3456, "16 bits")
	check_eq(f:get_32(), 0x789ABCDE, "32 bits")
	check_eq(f:get_64(), 2 ^ 40 + 5, "64 bits")
	check_eq(f:eof_reached(), false, "not past the end yet")
	f:get_8()
	check_eq(f:eof_reached(), true, "past the end")
	f:seek(1)
	check_eq(f:get_pos(), 1, "seek")
	f:set_endian_swap(true)
	check_eq(f:get_16(), 0x5634, "swapped")
	f:close()
	f:delete()
	-- A created file belongs to the script, which deletes it.
	local missing = FileAccess:create()
	check_eq(missing:open(TEST_DIR .. "/missing", FileAccess.READ) ~= OK, true, "a missing file")
	missing:delete()
end

function T.memory_file_reads_a_byte_array()
	local bytes = DVector_Uint8_()
	for _, b in ipairs({ 1, 2, 3, 4 }) do
		bytes:push_back(b)
	end
	local m = FileAccessMemory()
	check_eq(m:open(bytes), OK, "open over bytes, READ by default")
	check_eq(m:get_len(), 4, "length")
	check_eq(m:get_16(), 0x0201, "little-endian")
	m:seek_end()
	check_eq(m:get_8(), 0, "at the end")
	check_eq(m:get_pos(), 4, "the position stays at the end")
	check_eq(m:open("some/path", FileAccess.READ), ERR_UNAVAILABLE, "no path")
	m:close()
	check_eq(m:is_open(), false, "closed")
end

-- A file served from a Lua string, over the override class; the engine's
-- get_16 reads its two bytes through the Lua get_8.
function T.lua_file_serves_bytes()
	class("StringFile", Lua__FileAccess)
	function StringFile:get_8()
		self.pos = self.pos + 1
		return string.byte(self.text, self.pos) or 0
	end
	function StringFile:eof_reached()
		return self.pos >= #self.text
	end
	local f = StringFile:new()
	f.text, f.pos = "\1\2\255", 0
	check_eq(tolua.type(f), "Lua__FileAccess", "type")
	check_eq(FileAccess.get_8(f), 1, "the Lua get_8")
	f.pos = 0
	check_eq(f:FileAccess__get_16(), 0x0201, "base call assembles little-endian")
	check_eq(FileAccess.get_16(f), 0x00FF, "the last byte, then zero past the end")
	f.pos = 1
	check_eq(FileAccess.get_16(f), 0xFF02, "from the second byte")
	check_error("pure-virtual method FileAccess::get_len not implemented.", function()
		return FileAccess.get_len(f)
	end)
	f:delete()
end

function T.serializer_round_trip_through_files()
	local path = TEST_DIR .. "/values.bin"
	local out = FileAccess:create()
	check_eq(out:open(path, FileAccess.WRITE), OK, "open")
	local s = Serializer_File(out)
	s:add_int8(-5)
	s:add_uint16(65535)
	s:add_int32(-70000)
	s:add_double(0.1)
	s:add_string("héllo")
	s:add_variant(Vector3(1, 2, 3))
	s:add_vector3(Vector3(4, 5, 6))
	s:add_color(Color())
	s:delete()
	out:close()
	out:delete()
	local input = FileAccess:create()
	check_eq(input:open(path, FileAccess.READ), OK, "reopen")
	local d = Deserializer_File(input)
	check_eq(d:get_int8(), -5, "int8")
	check_eq(d:get_uint16(), 65535, "uint16")
	check_eq(d:get_int32(), -70000, "int32")
	check_eq(d:get_double(), 0.1, "double")
	check_eq(d:get_string(), "héllo", "string")
	local err, v = d:get_variant(Variant())
	check_eq(err, OK, "variant")
	check_eq(v.z, 3, "variant value")
	check_eq(d:get_vector3().y, 5, "vector3")
	check_eq(tolua.type(d:get_color()), "Color", "color")
	d:delete()
	input:close()
	input:delete()
end

function T.md5_agrees_with_md5sum()
	local path = TEST_DIR .. "/digest.txt"
	write_test_file("digest.txt", "The quick brown fox jumps over the lazy dog\n")
	local expected = md5_of(path)
	check_eq(MD5Checksum:compute(path):as_string(), expected, "of a file path")
	local bytes = DVector_Uint8_()
	local text = "The quick brown fox jumps over the lazy dog\n"
	for i = 1, #text do
		bytes:push_back(string.byte(text, i))
	end
	check_eq(MD5Checksum:compute(bytes):as_string(), expected, "of a byte array")
	check_eq(MD5Checksum:compute(DVector_Uint8_()):as_string(), "d41d8cd98f00b204e9800998ecf8427e", "of nothing")
	local d = MD5Checksum.Digest(expected)
	-- The raw digest: its 16 bytes, whatever their values.
	local raw = d.digest
	check_eq(#raw, 16, "16 bytes")
	local hex = raw:gsub(".", function(ch)
		return string.format("%02x", string.byte(ch))
	end)
	check_eq(hex, expected, "the bytes of the digest")
	local copy = MD5Checksum.Digest()
	copy.digest = raw .. "past the end"
	check_eq(copy:as_string(), expected, "written back, cut at 16 bytes")
	copy.digest = "\1"
	check_eq(copy:as_string(), "01" .. string.rep("0", 30), "a short text zero-fills")
	check(d == MD5Checksum:compute(path), ".eq")
	check_eq(MD5Checksum.Digest(d):as_string(), expected, "copy")
	d:clear()
	check_eq(d:is_zero(), true, "cleared")
	check_eq(MD5Checksum.Digest.ZERO:is_zero(), true, "the zero digest")
	check_eq(MD5Checksum.Digest.ZERO:as_string(), d:as_string(), "equal to it")
	check_error("variable 'ZERO' is read-only", function()
		MD5Checksum.Digest.ZERO = d
	end)
end

function T.threads_locks_and_classes_without_constructors()
	check_eq(rawget(Lua__Mutex, "new"), nil, "Lua__Mutex")
	check_eq(rawget(Lua__Semaphore, "new"), nil, "Lua__Semaphore")
	check_eq(rawget(Lua__TCP_Client, "new"), nil, "Lua__TCP_Client")
	check_error("error in function 'create'", function()
		return Thread.create(Thread(), nil)
	end)
	check_eq(type(Thread:get_thread_ID()), "number", "thread id")
	local settings = Thread.Settings()
	check_eq(settings.priority, Thread.PRIORITY_NORMAL, "default priority")
	local m = Mutex:create()
	if m then
		m:lock()
		m:unlock()
		check_eq(m:try_lock(), true, "free again")
		m:unlock()
		m:delete()
	end
end

function T.helpers_keys_and_images()
	local path = TEST_DIR .. "/note.txt"
	check_eq(FileHelpers:write_string_to_file(path, "line"), OK, "write")
	check_eq(FileHelpers:read_file_to_string(path), "line", "read")
	local buffer = DVector_Uint8_()
	check_eq(FileHelpers:read_file_to_buffer(path, buffer), OK, "read into a buffer")
	check_eq(buffer:size(), 4, "the buffer is filled in place")
	check_eq(FileHelpers:write_buffer_to_file(path .. ".copy", buffer), OK, "write a buffer")
	check_eq(FileHelpers:read_file_to_string(path .. ".copy"), "line", "copied")
	check_eq(Keyboard:get_code_name(KEY_a), "A", "key name")
	local k = KeycodeTranslator()
	k:add_code(97, KEY_a)
	check_eq(k:get_code(97), KEY_a, "translated")
	check_eq(k:get_code(98), KEY_UNKNOWN, "unknown")
	local img = Image(3, 2, Image.FORMAT_RGB)
	local c = Color()
	c.r, c.g, c.b, c.a = 9, 8, 7, 255
	img:put_pixel(2, 1, c)
	local png = PNG_MemCompress:compress(img)
	check(png:size() > 8, "compressed")
	local back = PNG_MemCompress:uncompress(png)
	check_eq(back:get_width(), 3, "width back")
	check_eq(back:get_pixel(2, 1).g, 8, "pixel back")
	local dir = DirAccess:create()
	check(dir ~= nil, "a directory driver")
	-- The directory operations answer whether they failed.
	check_eq(dir:change_dir(TEST_DIR), false, "change_dir")
	check_eq(dir:get_current_dir(), TEST_DIR, "current directory")
	check_eq(dir:file_exists(TEST_DIR .. "/note.txt"), true, "file_exists")
	check_eq(dir:file_exists(TEST_DIR .. "/absent.txt"), false, "no such file")
	check_eq(dir:make_dir(TEST_DIR .. "/sub"), false, "make_dir")
	check_eq(dir:copy(TEST_DIR .. "/note.txt", TEST_DIR .. "/sub/note.txt"), OK, "copy")
	check_eq(FileHelpers:read_file_to_string(TEST_DIR .. "/sub/note.txt"), "line", "copied by the directory")
	local names = {}
	check_eq(dir:list_dir_begin(), false, "listing")
	local name = dir:get_next()
	while name ~= "" do
		names[name] = true
		name = dir:get_next()
	end
	dir:list_dir_end()
	check(names["note.txt"] and names["sub"], "listed")
	dir:delete()
end

-- A configuration read through a file a script implements: a call of the
-- file that raises ends the load with its error, and a file whose end never
-- comes is read to the length it claims. Past `bound` reads the file ends
-- (its end flag comes), so that a load that never stops fails its case
-- instead of hanging it.
function T.a_script_file_that_fails_ends_the_config_load()
	local bound = 100000
	if not LineFile then
		class("LineFile", Lua__FileAccess)
	end
	local function line_file(text, length, eof)
		local f = LineFile:new()
		f.reads, f.pos = 0, 0
		f.open = function(self) self.pos = 0 return OK end
		f.close = function(self) end
		f.get_len = function(self) return length end
		f.get_8 = function(self)
			self.reads = self.reads + 1
			self.pos = self.pos + 1
			local i = (self.pos - 1) % #text + 1
			return string.byte(text, i)
		end
		f.eof_reached = function(self)
			if self.reads > bound then
				return true
			end
			return eof(self)
		end
		return f
	end
	local cases = {
		{ "raising end flag", function(self) error("no end flag") end, 1e9, "no end flag" },
		{ "end flag never set", function(self) return false end, 8, nil },
	}
	for _, case in ipairs(cases) do
		local name, eof, length, raised = case[1], case[2], case[3], case[4]
		local f = line_file("k=v\n", length, eof)
		local config = ConfigFile(f)
		config:set_path("c.cfg")
		local entries, finished = 0, false
		local handler = {
			entry = function(self, section, key, value) entries = entries + 1 end,
			finished = function(self) finished = true end,
		}
		config.read_entry_signal:connect(handler, "entry")
		config.read_finished_signal:connect(handler, "finished")
		if raised then
			check_error(raised, function() return config:load() end)
			check_eq(entries, 0, name .. ": no entry from a failed read")
			check_eq(finished, false, name .. ": not finished")
		else
			check_eq(config:load(), OK, name)
			check_eq(entries, 2, name .. ": the entries of the claimed length")
			check_eq(finished, true, name .. ": finished")
		end
		check(f.reads <= length + 1, name .. ": the load stopped: " .. f.reads .. " reads")
		config:delete()
		f:delete()
	end
end

return T
