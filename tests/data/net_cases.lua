-- Cases for the game's level-server session (data/scripts/net.lua), run by
-- the game program itself. A fake server stands in for Quillmere.MapServer.
-- Prints "PASS name" or "FAIL name: why" per case, then "done".

local net = require("scripts/net.lua")

-- No reply may reach a loader of Lua code.
local loaders_called = {}
for _, name in ipairs({ "loadstring", "load", "dofile", "loadfile" }) do
	local original = _G[name]
	_G[name] = function(...)
		table.insert(loaders_called, name)
		return original(...)
	end
end

local results = {}
local function case(name, fn)
	local ok, err = pcall(fn)
	if ok and #loaders_called > 0 then
		ok, err = false, "a loader ran: " .. table.concat(loaders_called, ",")
	end
	print((ok and "PASS " or "FAIL ") .. name .. (ok and "" or (": " .. tostring(err))))
	loaders_called = {}
end

local function expect(cond, what)
	if not cond then
		error(what, 2)
	end
end

-- A fake server: `script` lists what each poll answers (with the failure
-- reason the server keeps, if any), what a request that cannot start
-- gives (`start_err`, `start_reason`), and what the account call answers
-- (`account`, `account_reason`) and came to (`account_call`, answered
-- when not given).
local function fake(script)
	local s = { polls = 0, cleared = 0, script = script }
	s.accounts = 0
	-- The account request: refused at its start with `account_start_err`
	-- (and `account_start_reason`), else under way until a poll gives
	-- `account_poll` (ready when not given), its reply `account`.
	function s:request_create_user()
		self.accounts = self.accounts + 1
		self.reason = self.script.account_start_reason
		self.asking = not self.script.account_start_err
		return self.script.account_start_err or OK
	end
	function s:get_account_call()
		return self.script.account_call or Quillmere.MapServer.ACCOUNT_CALL_ANSWERED
	end
	local function start(self)
		self.asking = false
		self.reason = self.script.start_reason
		return self.script.start_err or OK
	end
	s.request_upload_map = start
	function s:request_listing() self.step = "listing"; return start(self) end
	s.request_map = start
	function s:poll()
		if self.asking then
			local a = self.script.account_poll or { err = OK, status = Quillmere.MapServer.STATUS_READY }
			self.current = a
			self.reason = a.reason
			return a.err
		end
		self.polls = self.polls + 1
		local a = self.script.polls[math.min(self.polls, #self.script.polls)]
		self.current = a
		self.reason = a.reason
		return a.err
	end
	function s:get_failure_reason() return self.reason or "" end
	function s:get_progress() return self.current.progress or 0 end
	function s:get_status() return self.current.status end
	function s:get_last_upload_id() return self.script.id or 7 end
	function s:get_request_response()
		if self.asking then
			return self.script.account or "OK"
		end
		return self.script.reply
	end
	function s:clear()
		self.cleared = self.cleared + 1
		self.reason = nil
		self.asking = false
	end
	return s
end

local S = Quillmere.MapServer
local settings = { host = "127.0.0.1", port = 1, user = "u", password = "p" }

-- A session on `server`; unless `asks`, the account question is settled,
-- as after the run's first answer.
local function session(server, asks)
	local statuses = {}
	local sess = net.new_session(settings, function(t) table.insert(statuses, t) end)
	sess.server = server
	sess.account_done = not asks
	return sess, statuses
end

local function handlers(log)
	return {
		uploaded = function(id) table.insert(log, "uploaded " .. id) end,
		listed = function(levels) table.insert(log, "listed " .. #levels) end,
		downloaded = function() table.insert(log, "downloaded") end,
	}
end

case("listing lines parse as data", function()
	local levels = net.parse_listing("3\tCastle\tann\r\n2\tCave\tbob\n")
	expect(levels and #levels == 2, "two levels")
	expect(levels[1].id == 3 and levels[1].name == "Castle" and levels[1].designer == "ann", "first")
	expect(levels[2].id == 2 and levels[2].name == "Cave", "second")
	expect(#net.parse_listing("") == 0, "empty listing")
end)

case("hostile listings are refused whole", function()
	local bad = {
		{ "return os.exit(3)", "malformed" },
		{ "1\tA\tb\nprint('x')\n", "malformed" },
		{ "1\tA\0\tb\n", "not text" },
		{ "\27Lua\81\0\1\4\8", "not text" },
		{ string.rep("1\tA\tb\n", 20000), "too large" },
		{ string.rep("1\tA\tb\n", 300), "too long" },
		{ "1234567890\tA\tb\n", "malformed" },
	}
	for i, c in ipairs(bad) do
		local levels, why = net.parse_listing(c[1])
		expect(levels == nil, "case " .. i .. " accepted")
		expect(string.find(why, c[2], 1, true), "case " .. i .. " reason " .. tostring(why))
	end
end)

case("upload then listing reach the handlers", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_READY, progress = 1 } }, reply = "7\tMine\tu\n" })
	local sess, statuses = session(server)
	local log = {}
	expect(sess:upload({}, "Mine", ""), "upload started")
	sess:poll(handlers(log))
	sess:poll(handlers(log))
	expect(log[1] == "uploaded 7" and log[2] == "listed 1", table.concat(log, ";"))
	expect(not sess:busy(), "idle afterwards")
end)

case("unauthorized stops polling and clears", function()
	local server = fake({ polls = { { err = ERR_UNAUTHORIZED, status = S.STATUS_IN_PROGRESS, progress = 0.5 } } })
	local sess, statuses = session(server)
	sess:upload({}, "Mine", "")
	sess:poll(handlers({}))
	expect(server.cleared == 1, "cleared")
	expect(not sess:busy(), "no longer polling")
	sess:poll(handlers({}))
	expect(server.polls == 1, "polled once only")
	expect(string.find(statuses[#statuses], "not authorized", 1, true), statuses[#statuses])
end)

case("a failed request shows in the status line and the session goes on", function()
	local server = fake({ polls = { { err = FAILED, status = S.STATUS_ERROR, progress = 0 } } })
	local sess, statuses = session(server)
	sess:upload({}, "Mine", "")
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Upload failed: cannot reach the level server at 127.0.0.1:1", statuses[#statuses])
	expect(not sess:busy() and server.cleared == 1, "ready for the next request")
	-- Bytes moved, and the server keeps no reason: the line claims none.
	server.script.polls = { { err = FAILED, status = S.STATUS_ERROR, progress = 0.7 } }
	server.polls = 0
	sess:upload({}, "Mine", "")
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Upload failed: the transfer failed", statuses[#statuses])
	-- The server's reason is the line's, whatever moved.
	for _, progress in ipairs({ 0, 0.7 }) do
		server.script.polls = { { err = FAILED, status = S.STATUS_ERROR, progress = progress, reason = "the server answered status 503" } }
		server.polls = 0
		sess:upload({}, "Mine", "")
		sess:poll(handlers({}))
		expect(statuses[#statuses] == "Upload failed: the server answered status 503", statuses[#statuses])
		expect(not sess:busy(), "free")
	end
end)

case("a request that cannot start says why", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_READY, progress = 1 } }, start_err = FAILED,
		start_reason = "the client cannot connect to 127.0.0.1:1" })
	local sess, statuses = session(server)
	expect(not sess:upload({}, "Mine", ""), "the upload started")
	expect(statuses[#statuses] == "Upload could not start: the client cannot connect to 127.0.0.1:1", statuses[#statuses])
	expect(not sess:download(3), "the download started")
	expect(statuses[#statuses] == "Download could not start: the client cannot connect to 127.0.0.1:1", statuses[#statuses])
	expect(not sess:request_listing(), "the listing started")
	expect(statuses[#statuses] == "Listing could not start: the client cannot connect to 127.0.0.1:1", statuses[#statuses])
	expect(not sess:busy() and server.polls == 0, "a request is under way")
	-- A server that keeps no reason: the error's number.
	server.script.start_reason = nil
	expect(not sess:download(3), "the download started")
	expect(statuses[#statuses] == "Download could not start: error " .. tostring(FAILED), statuses[#statuses])
end)

case("a server that stops answering ends the request with a status line and frees the session", function()
	local server = fake({ polls = {
		{ err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 },
		{ err = ERR_TIMEOUT, status = S.STATUS_ERROR, progress = 0 },
	} })
	local sess, statuses = session(server)
	expect(sess:download(4), "download started")
	sess:poll(handlers({}))
	expect(sess:busy(), "still under way while bytes may come")
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Download failed: the level server stopped answering or was too slow", statuses[#statuses])
	expect(not sess:busy() and server.cleared == 1, "ready for the next request")
	-- Nothing ever moved: the connect was never answered.
	server.script.polls = { { err = ERR_TIMEOUT, status = S.STATUS_ERROR, progress = 0 } }
	server.polls = 0
	expect(sess:download(5), "the next download starts")
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Download failed: no answer from the level server at 127.0.0.1:1", statuses[#statuses])
	expect(not sess:busy(), "free again")
end)

-- An upload asks for the account first (its line says so), polled frame by
-- frame as any request, and starts once the account is made.
local function ask(sess, statuses, log)
	expect(sess:upload({}, "Mine", ""), "the account request did not start: " .. tostring(statuses[#statuses]))
	expect(statuses[#statuses] == "Asking the level server for an account...", statuses[#statuses])
	expect(sess.step == "account", "step " .. tostring(sess.step))
	sess:poll(handlers(log or {}))
end

case("the account is asked for until the server answers, then once per run; an unreachable server is reported", function()
	-- The server's answer once it is reached: the account made, or refused
	-- (the uploads after a refusal go ahead and report their own failures).
	local answers = {
		{ "OK", nil },
		{ "ERR_UNAUTHORIZED", "Account refused: not authorized" },
		{ "ERROR", "Account refused by the server" },
		{ "", "Account failed: the account reply is empty" },
	}
	for _, k in ipairs(answers) do
		local server = fake({ account_call = S.ACCOUNT_CALL_UNREACHED,
			account_poll = { err = FAILED, status = S.STATUS_ERROR, reason = "cannot reach the level server at 127.0.0.1:1" },
			polls = { { err = OK, status = S.STATUS_IN_PROGRESS } } })
		local sess, statuses = session(server, true)
		-- Each upload while the server cannot be reached asks again.
		for try = 1, 2 do
			ask(sess, statuses)
			expect(statuses[#statuses] == "Cannot reach the level server at 127.0.0.1:1", statuses[#statuses])
			expect(not sess:busy(), "still busy")
			expect(server.accounts == try, k[1] .. ": account requests: " .. server.accounts)
		end
		server.script.account, server.script.account_call = k[1], nil
		server.script.account_poll = k[1] == "ERR_UNAUTHORIZED" and { err = ERR_UNAUTHORIZED, status = S.STATUS_IN_PROGRESS } or nil
		ask(sess, statuses)
		if k[2] then
			expect(statuses[#statuses] == k[2], k[1] .. ": " .. statuses[#statuses])
			expect(not sess:busy(), k[1] .. ": still busy")
		else
			expect(statuses[#statuses] == "Uploading..." and sess.step == "upload", k[1] .. ": " .. statuses[#statuses])
		end
		expect(sess:upload({}, "Mine", "") and sess.step == "upload", k[1] .. ": the next upload goes ahead")
		expect(server.accounts == 3, k[1] .. ": account requests: " .. server.accounts)
	end
end)

case("only an answer ends the account question; a call that got none is asked again at the next upload", function()
	-- What the call came to decides, never the words of its reason.
	local ended = "the connection ended before a reply header the client can read"
	local kinds = {
		{ S.ACCOUNT_CALL_ANSWERED, FAILED, "the reply holds a 0 byte, so it is no text",
			"Account failed: the reply holds a 0 byte, so it is no text", 1 },
		{ S.ACCOUNT_CALL_ANSWERED, FAILED, "the server answered status 404", "Account failed: the server answered status 404", 1 },
		-- A server error says nothing of the account.
		{ S.ACCOUNT_CALL_SERVER_ERROR, FAILED, "the server answered status 500", "Account failed: the server answered status 500", 2 },
		{ S.ACCOUNT_CALL_SERVER_ERROR, FAILED, "the server answered status 502", "Account failed: the server answered status 502", 2 },
		{ S.ACCOUNT_CALL_SERVER_ERROR, FAILED, "the server answered status 503", "Account failed: the server answered status 503", 2 },
		{ S.ACCOUNT_CALL_UNREACHED, FAILED, "the level server is somewhere else", "Cannot reach the level server at 127.0.0.1:1", 2 },
		{ S.ACCOUNT_CALL_ENDED, FAILED, ended, "Account failed: " .. ended, 2 },
		{ S.ACCOUNT_CALL_NO_ANSWER, FAILED, ended, "Account failed: " .. ended, 2 },
		{ S.ACCOUNT_CALL_NO_ANSWER, ERR_TIMEOUT, "the level server stopped answering or was too slow",
			"The level server at 127.0.0.1:1 did not answer", 2 },
	}
	for i, k in ipairs(kinds) do
		local server = fake({ account_call = k[1], account_poll = { err = k[2], status = S.STATUS_ERROR, reason = k[3] },
			polls = { { err = OK, status = S.STATUS_IN_PROGRESS } } })
		local sess, statuses = session(server, true)
		ask(sess, statuses)
		expect(statuses[#statuses] == k[4], i .. ": " .. statuses[#statuses])
		expect(not sess:busy() and server.cleared == 1, i .. ": the session is not free")
		server.script.account_call, server.script.account_poll = nil, nil
		if k[5] == 1 then
			expect(sess:upload({}, "Mine", "") and sess.step == "upload", i .. ": the next upload goes ahead")
		else
			ask(sess, statuses)
			expect(sess.step == "upload", i .. ": the upload after the account: " .. statuses[#statuses])
		end
		expect(sess:upload({}, "Mine", "") and sess.step == "upload", i .. ": the upload after it")
		expect(server.accounts == k[5], i .. ": account requests: " .. server.accounts)
	end
end)

case("an account request that cannot start says why", function()
	-- No connection could be started: asked again at the next upload.
	local server = fake({ account_start_err = FAILED, account_call = S.ACCOUNT_CALL_UNREACHED,
		account_start_reason = "the client cannot connect to 127.0.0.1:1", polls = { { err = OK, status = S.STATUS_IN_PROGRESS } } })
	local sess, statuses = session(server, true)
	expect(not sess:upload({}, "Mine", ""), "an upload started")
	expect(statuses[#statuses] == "Cannot reach the level server at 127.0.0.1:1", statuses[#statuses])
	expect(not sess:upload({}, "Mine", "") and server.accounts == 2, "account requests: " .. server.accounts)
	-- Texts the request cannot carry: asking again changes nothing, and
	-- later uploads go ahead and report their own failures.
	server.script.account_call = S.ACCOUNT_CALL_NONE
	server.script.account_start_reason = "the account's name, password or e-mail cannot go into a request"
	expect(not sess:upload({}, "Mine", ""), "an upload started")
	expect(statuses[#statuses] == "Account request could not start: the account's name, password or e-mail cannot go into a request",
		statuses[#statuses])
	expect(sess:upload({}, "Mine", "") and sess.step == "upload" and server.accounts == 3, "account requests: " .. server.accounts)
end)

case("a request from the panel abandons a pending account and upload; the next upload asks again", function()
	local server = fake({ account_poll = { err = OK, status = S.STATUS_IN_PROGRESS },
		polls = { { err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 } } })
	local sess, statuses = session(server, true)
	ask(sess, statuses)
	expect(sess.step == "account" and statuses[#statuses] == "Asking the level server for an account...", statuses[#statuses])
	expect(sess:download(4), "the download starts")
	expect(server.cleared == 1 and sess.pending == nil, "the account request was not abandoned")
	expect(statuses[#statuses] == "Upload abandoned; Downloading level 4...", statuses[#statuses])
	expect(sess:upload({}, "Mine", "") and sess.step == "account", "the next upload does not ask again")
	expect(statuses[#statuses] == "Download of level 4 abandoned; Asking the level server for an account...", statuses[#statuses])
	-- The account is made: the upload starts, and its lines keep the note.
	server.script.account_poll = nil
	sess:poll(handlers({}))
	expect(sess.step == "upload" and statuses[#statuses] == "Download of level 4 abandoned; Uploading...", statuses[#statuses])
	expect(server.accounts == 2, "account requests: " .. server.accounts)
end)

case("an Upload that abandons one asking for its account says so until its own upload goes", function()
	local server = fake({ account_poll = { err = OK, status = S.STATUS_IN_PROGRESS },
		polls = { { err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 }, { err = OK, status = S.STATUS_READY, progress = 1 } },
		reply = "7\tMine\tu\n" })
	local sess, statuses = session(server, true)
	local log = {}
	ask(sess, statuses)
	expect(sess:upload({}, "Mine", "") and sess.step == "account", "the second upload does not ask")
	expect(server.cleared == 1, "the first was not abandoned")
	expect(statuses[#statuses] == "Upload abandoned; Asking the level server for an account...", statuses[#statuses])
	sess:poll(handlers(log))
	expect(statuses[#statuses] == "Upload abandoned; Asking the level server for an account...", statuses[#statuses])
	-- The account is made: the upload that goes is this one.
	server.script.account_poll = nil
	sess:poll(handlers(log))
	expect(sess.step == "upload" and statuses[#statuses] == "Uploading...", statuses[#statuses])
	sess:poll(handlers(log))
	expect(statuses[#statuses] == "Upload: 50%", statuses[#statuses])
	sess:poll(handlers(log))
	expect(log[1] == "uploaded 7" and statuses[#statuses] == "Asking for the listing...", statuses[#statuses])
	-- An Upload that abandons an upload under way still says so.
	server.script.polls = { { err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 } }
	server.polls = 0
	expect(sess:upload({}, "Mine", "") and sess.step == "upload", "the next upload does not go")
	expect(statuses[#statuses] == "Listing abandoned; Uploading...", statuses[#statuses])
	expect(sess:upload({}, "Mine", "") and sess.step == "upload", "the upload after it does not go")
	expect(statuses[#statuses] == "Upload abandoned; Uploading...", statuses[#statuses])
	sess:poll(handlers(log))
	expect(statuses[#statuses] == "Upload abandoned; Upload: 50%", statuses[#statuses])
	expect(server.accounts == 2, "account requests: " .. server.accounts)
end)

case("a level the rule refuses once the account is made is not sent", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_IN_PROGRESS } } })
	local uploads = 0
	function server:request_upload_map() self.asking = false; uploads = uploads + 1; return OK end
	local sess, statuses = session(server, true)
	local why = ""
	local map = { get_show_refusal = function() return why end }
	server.script.account_poll = { err = OK, status = S.STATUS_IN_PROGRESS }
	expect(sess:upload(map, "Mine", ""), "the account request did not start")
	-- The level changes while the account is asked for.
	why = "cell surfaces 65537 past its bound 65536"
	server.script.account_poll = nil
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Upload refused: " .. why .. ": nothing was sent", statuses[#statuses])
	expect(uploads == 0 and not sess:busy(), "the level was sent")
end)

case("a request from the panel abandons the one under way and says so", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 } } })
	local sess, statuses = session(server)
	local log = {}
	expect(sess:download(4), "download started")
	sess:poll(handlers(log))
	expect(sess:busy(), "under way")
	-- A download abandons the download.
	expect(sess:download(5), "the second download starts")
	expect(server.cleared == 1, "the first was abandoned: " .. server.cleared)
	expect(statuses[#statuses] == "Download of level 4 abandoned; Downloading level 5...", statuses[#statuses])
	sess:poll(handlers(log))
	expect(statuses[#statuses] == "Download of level 4 abandoned; Download: 50%", statuses[#statuses])
	-- An upload abandons the download.
	expect(sess:upload({}, "Mine", ""), "the upload starts")
	expect(server.cleared == 2, "the second was abandoned: " .. server.cleared)
	expect(statuses[#statuses] == "Download of level 5 abandoned; Uploading...", statuses[#statuses])
	-- A download abandons the listing that follows an upload.
	server.script.polls = { { err = OK, status = S.STATUS_READY, progress = 1 } }
	server.script.reply = "7\tMine\tu\n"
	server.polls = 0
	sess:poll(handlers(log))
	expect(log[1] == "uploaded 7" and sess.step == "listing", "listing under way: " .. tostring(sess.step))
	expect(statuses[#statuses] == "Asking for the listing...", statuses[#statuses])
	expect(sess:download(6), "the download starts")
	expect(server.cleared == 3, "the listing was abandoned: " .. server.cleared)
	expect(statuses[#statuses] == "Listing abandoned; Downloading level 6...", statuses[#statuses])
	-- Once the new request ends, its last line stands alone.
	sess:poll(handlers(log))
	expect(log[#log] == "downloaded", table.concat(log, ";"))
	expect(not sess:busy(), "free")
	server.script.polls = { { err = FAILED, status = S.STATUS_ERROR, progress = 0.7, reason = "the server answered status 404" } }
	server.polls = 0
	expect(sess:download(7), "a download on a free session")
	expect(statuses[#statuses] == "Downloading level 7...", statuses[#statuses])
	sess:poll(handlers(log))
	expect(statuses[#statuses] == "Download failed: the server answered status 404", statuses[#statuses])
	expect(server.cleared == 4, "cleared after the failure only: " .. server.cleared)
end)

case("a level the reader would refuse is not sent and the status line names the figures", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_READY, progress = 1 } } })
	local uploads = 0
	function server:request_upload_map() uploads = uploads + 1; return OK end
	local sess, statuses = session(server)
	local why = "edit-mode bundles 16900 past its bound 16384, cell surfaces 65537 past its bound 65536"
	local refused = { get_show_refusal = function() return why end }
	expect(not sess:upload(refused, "Big", ""), "the upload started")
	expect(statuses[#statuses] == "Upload refused: " .. why .. ": nothing was sent", statuses[#statuses])
	expect(uploads == 0 and server.accounts == 0 and server.polls == 0, "the server was asked")
	expect(not sess:busy(), "the session is free")
	-- A level within the bounds goes.
	expect(sess:upload({ get_show_refusal = function() return "" end }, "Small", ""), "the next upload")
	expect(uploads == 1, "uploads: " .. uploads)
	-- Refused while a request that replaced another is under way: the
	-- request goes on, and the refusal's line stands alone.
	server.script.polls = { { err = OK, status = S.STATUS_IN_PROGRESS, progress = 0.5 } }
	expect(sess:download(4), "the download starts")
	expect(statuses[#statuses] == "Upload abandoned; Downloading level 4...", statuses[#statuses])
	expect(not sess:upload(refused, "Big", ""), "the upload started")
	expect(statuses[#statuses] == "Upload refused: " .. why .. ": nothing was sent", statuses[#statuses])
	expect(sess:busy() and sess.step == "download" and server.cleared == 1, "the download was abandoned")
	sess:poll(handlers({}))
	expect(statuses[#statuses] == "Upload abandoned; Download: 50%", statuses[#statuses])
end)

case("a binary listing reply shows an error and runs nothing", function()
	local server = fake({ polls = { { err = OK, status = S.STATUS_READY, progress = 1 } }, reply = "\27Lua\81\0" })
	local sess, statuses = session(server)
	local log = {}
	sess:request_listing()
	sess:poll(handlers(log))
	expect(#log == 0, "no handler ran")
	expect(string.find(statuses[#statuses], "Listing refused", 1, true), statuses[#statuses])
end)

-- The bound of one step that waits on the game's own progress or the
-- harness (a request to its end, a server's start), in seconds: it only says
-- how long a broken step takes to fail, so it holds a 12 MB upload of the
-- sanitized game beside twice as many busy processes as cores.
local STEP_S = 300

-- The number in the harness's file `name`.
local function harness_number(name)
	local f = assert(io.open(name, "r"))
	local n = tonumber(f:read("*l"))
	f:close()
	return n
end

-- The harness's directory of signal files.
local SIGNALS = (function()
	local f = io.open("signal_dir", "r")
	if not f then
		return "."
	end
	local dir = f:read("*l")
	f:close()
	return dir
end)()

-- Polls `sess` until its request ends (STEP_S at most); gives the last
-- status line.
local function run_through(sess, statuses, log)
	local deadline = os.time() + STEP_S
	while sess:busy() and os.time() < deadline do
		sess:poll(handlers(log))
	end
	expect(not sess:busy(), "still under way: " .. tostring(statuses[#statuses]))
	return statuses[#statuses]
end

-- The sample level server on the harness's port "late_port", which refuses
-- every connection until the case asks the harness to start it.
case("an upload while the server is down leaves the account to the next upload", function()
	local port = harness_number("late_port")
	local statuses, log = {}, {}
	local sess = net.new_session({ host = "127.0.0.1", port = port, user = "u", password = "p" },
		function(t) table.insert(statuses, t) end)
	local map = Quillmere.Map(2, 2, 1, 4, 4)
	expect(sess:upload(map, "Mine", ""), "the account request did not start")
	run_through(sess, statuses, log)
	expect(statuses[#statuses] == "Cannot reach the level server at 127.0.0.1:" .. port, statuses[#statuses])
	expect(#log == 0, "handled: " .. table.concat(log, ";"))

	-- The server starts.
	local start = assert(io.open("start_late_server", "w"))
	start:close()
	local deadline = os.time() + STEP_S
	local started = io.open("late_server_started", "r")
	while not started do
		expect(os.time() < deadline, "the harness did not start the server")
		started = io.open("late_server_started", "r")
	end
	started:close()
	expect(sess:upload(map, "Mine", ""), "the upload did not start: " .. tostring(statuses[#statuses]))
	run_through(sess, statuses, log)
	expect(log[1] == "uploaded 1", "handled: " .. table.concat(log, ";") .. "; status " .. tostring(statuses[#statuses]))
	-- The listing that follows the upload holds the level.
	run_through(sess, statuses, log)
	expect(log[2] == "listed 1", "handled: " .. table.concat(log, ";") .. "; status " .. tostring(statuses[#statuses]))
end)

-- A line the harness timestamps as it comes: "MARK text".
local function mark(text)
	io.write("MARK " .. text .. "\n")
	io.stdout:flush()
end

-- Whether the harness's signal file `name` exists (its directory is named
-- in the file "signal_dir").
local function signalled(name)
	local f = io.open(SIGNALS .. "/" .. name, "r")
	if f then
		f:close()
	end
	return f ~= nil
end

-- Servers that give the first account call no answer, each in its own way,
-- and answer properly from then on. Each holds the call until the game has
-- polled on, frame after frame, past the click and past the server's having
-- read the request, and has said so ("MARK <name> release"): a click or a
-- poll that waited on the server would never get there (the harness checks
-- that every release came while its server held). Then the server ends the
-- call its way (a close or a reset at a time from the request's arrival,
-- half a status line, silence; one trickles the account's answer; the
-- stopped sample server is continued), and the next Upload (for the one
-- that trickles, the same) asks again, uploads, and the server keeps the
-- level (the harness checks its store).
local ENDED = "Account failed: the connection ended before a reply header the client can read"
local SHAPES = {
	{ "close 0.1", ENDED }, { "close 0.3", ENDED }, { "close 1.0", ENDED }, { "close 1.4", ENDED },
	{ "reset 0.1", ENDED }, { "reset 0.3", ENDED }, { "reset 1.0", ENDED }, { "reset 1.4", ENDED },
	{ "half", ENDED }, { "silent", nil }, { "trickle", nil }, { "stopped", nil },
	-- A server error, from the server or a proxy before it, says nothing
	-- of the account.
	{ "status 500", "Account failed: the server answered status 500" },
	{ "status 502", "Account failed: the server answered status 502" },
	{ "status 503", "Account failed: the server answered status 503" },
}
case("no frame of an Upload waits on the level server; once it answers, the next Upload uploads", function()
	for _, k in ipairs(SHAPES) do
		local name = k[1]
		local port = harness_number(string.gsub(name, "[ .]", "_") .. "_port")
		local statuses, log = {}, {}
		local sess = net.new_session({ host = "127.0.0.1", port = port, user = "u", password = "p" },
			function(t) table.insert(statuses, t) end)
		local map = Quillmere.Map(2, 2, 1, 4, 4)
		mark(name .. " click")
		expect(sess:upload(map, "Mine", ""), name .. ": the account request did not start")
		expect(statuses[#statuses] == "Asking the level server for an account...", name .. ": " .. statuses[#statuses])
		-- Frames go on while the server holds the request (the stopped
		-- server cannot say it has it).
		local deadline = os.time() + STEP_S
		while name ~= "stopped" and not signalled(name .. " seen") do
			expect(os.time() < deadline, name .. ": the server never had the request")
			sess:poll(handlers(log))
		end
		for _ = 1, 20 do
			sess:poll(handlers(log))
		end
		expect(sess.step == "account", name .. ": the account request ended while the server held it: " .. statuses[#statuses])
		mark(name .. " release")
		if name == "silent" then
			-- Still nothing: the next Upload abandons the request and asks again.
			expect(sess:upload(map, "Mine", ""), name .. ": the second account request did not start")
			expect(statuses[#statuses] == "Upload abandoned; Asking the level server for an account...", statuses[#statuses])
		end
		run_through(sess, statuses, log)
		if k[2] then
			expect(statuses[#statuses] == k[2], name .. ": " .. statuses[#statuses])
			expect(#log == 0, name .. ": handled " .. table.concat(log, ";"))
			-- The next Upload asks again.
			expect(sess:upload(map, "Mine", ""), name .. ": the next account request did not start")
			run_through(sess, statuses, log)
		end
		expect(log[1] == "uploaded 1" and log[2] == "listed 1",
			name .. ": " .. table.concat(log, ";") .. "; status " .. tostring(statuses[#statuses]))
	end
end)

-- A session with the stand-in that the harness runs (its port in the file
-- "stand_in_port"), and a function that starts a request on it, polls it to
-- its end and gives the last status line.
local function stand_in_session()
	local statuses = {}
	local sess = net.new_session({ host = "127.0.0.1", port = harness_number("stand_in_port"), user = "u", password = "p" },
		function(t) table.insert(statuses, t) end)
	local function run(start)
		expect(start(), "the request did not start: " .. tostring(statuses[#statuses]))
		return run_through(sess, statuses, {})
	end
	return sess, run
end

-- The level server's own client against the stand-in that the harness runs
-- (its port in the file "stand_in_port"): each failed transfer's line names
-- what failed, never "the server answered with an error" for a reply the
-- game refused or a connection that was cut.
case("each failed transfer names what failed on the status line", function()
	local sess, run = stand_in_session()
	local MiB = 1024 * 1024
	local bound = "the download bound of " .. 64 * MiB
	local cases = {
		{ 1, "the reply was cut short after 1000 of 2000 bytes" },
		{ 2, "the reply is " .. 80 * MiB .. " bytes, past " .. bound },
		{ 3, "the reply is " .. 1024 * MiB .. " bytes, past " .. bound },
		{ 4, "the server answered status 404" },
	}
	for _, c in ipairs(cases) do
		local line = run(function() return sess:download(c[1]) end)
		expect(line == "Download failed: " .. c[2], "level " .. c[1] .. ": " .. line)
	end
	local line = run(function() return sess:request_listing() end)
	expect(line == "Listing failed: the reply holds a 0 byte, so it is no text", line)
end)

-- The level server's own client against the stand-in again: a reply cut
-- short whose close comes in a poll of its own, a reply header the client
-- refuses, and an upload the server refuses while the game is still
-- sending it. Each line names what failed.
case("a failed transfer names what failed whichever poll sees the close", function()
	local sess, run = stand_in_session()
	local past = " bytes, past the download bound of " .. 64 * 1024 * 1024
	local cases = {
		{ 901, "the reply was cut short after 1000 of 2000 bytes" },
		{ 902, "the reply was cut short after 0 of 2000 bytes" },
		{ 909, "the reply was cut short after 100 of 5000 bytes" },
		{ 903, "the reply was cut short after 200000 of 201000 bytes" },
		{ 904, "the reply names a length of 2147483648" .. past },
		{ 905, "the reply names a length of 4294967297" .. past },
		{ 906, "the reply names a length of 18446744073709551617" .. past },
		{ 907, 'the reply names a length the client cannot read: "-1"' },
		{ 908, "the reply is not HTTP" },
	}
	for _, c in ipairs(cases) do
		local line = run(function() return sess:download(c[1]) end)
		expect(line == "Download failed: " .. c[2], "level " .. c[1] .. ": " .. line)
	end
	-- Larger than what the stand-in's and the game's buffers hold between
	-- them: the stand-in answers while the game is still sending. The game
	-- reads the answer as it sends, so the line names the server's status
	-- however the stand-in then ends the connection.
	local map = Quillmere.Map(2, 2, 1, 2, 2)
	local line = run(function() return sess:upload(map, "Big", string.rep("d", 12 * 1024 * 1024)) end)
	expect(line == "Upload failed: the server answered status 400", line)
end)

print("done")
