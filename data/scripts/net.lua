-- Talking to the level server: account creation, upload, listing and
-- download, polled once a frame. Every reply is data: the listing is parsed
-- as lines of text and a downloaded level goes through the level's own
-- reader and the game's level rule; no reply ever reaches a loader of Lua
-- code.

local net = {}

-- A listing reply larger than this is refused whole.
net.MAX_LISTING_BYTES = 65536
net.MAX_LISTING_LINES = 200
net.MAX_FIELD_LENGTH = 64

-- Parses the server's listing: one level a line, "id TAB name TAB designer".
-- Gives the list of {id=, name=, designer=} or nil and the reason. A reply
-- that is oversized, holds control bytes other than TAB, CR and LF, or has a
-- line of another shape is refused whole.
function net.parse_listing(text)
	if type(text) ~= "string" then
		return nil, "no reply"
	end
	if #text > net.MAX_LISTING_BYTES then
		return nil, "listing too large"
	end
	if string.find(text, "[%z\1-\8\11\12\14-\31\127]") then
		return nil, "listing is not text"
	end
	local levels = {}
	for line in string.gmatch(text, "[^\n]+") do
		line = string.gsub(line, "\r$", "")
		if line ~= "" then
			local id, name, designer = string.match(line, "^(%d+)\t([^\t]*)\t([^\t]*)$")
			if not id or #id > 9 then
				return nil, "malformed listing line"
			end
			if #levels >= net.MAX_LISTING_LINES then
				return nil, "listing too long"
			end
			table.insert(levels, {
				id = tonumber(id),
				name = string.sub(name, 1, net.MAX_FIELD_LENGTH),
				designer = string.sub(designer, 1, net.MAX_FIELD_LENGTH),
			})
		end
	end
	return levels
end

-- One server session. `on_status(text)` shows a status line.
local Session = {}
Session.__index = Session

function net.new_session(settings, on_status)
	local self = setmetatable({}, Session)
	self.settings = settings
	self.on_status = on_status
	self.server = nil
	-- The server answered the account question this run (made or refused),
	-- or the question cannot be put (its texts cannot go into a request).
	self.account_done = false
	-- The upload that waits for the account request under way.
	self.pending = nil
	self.step = nil -- "account", "upload", "listing", "download"
	self.sent_any = false
	-- What the request under way replaced ("Upload abandoned"), said with
	-- each of its status lines until it ends.
	self.note = nil
	return self
end

-- The account request is asked for by an Upload, and is abandoned as one.
local STEP_NAMES = { account = "Upload", upload = "Upload", listing = "Listing", download = "Download" }

function Session:status(text)
	if self.note then
		text = self.note .. "; " .. text
	end
	self.on_status(text)
end

-- The request under way has ended: its last line stands alone.
function Session:ended()
	self.step = nil
	self.note = nil
	self.pending = nil
end

function Session:busy()
	return self.step ~= nil
end

-- A request the player asks for while another is under way replaces it:
-- the server abandons the old one (its connection is closed), and the new
-- one's status lines say so.
function Session:abandon()
	self.note = nil
	if not self.step then
		return
	end
	local what = STEP_NAMES[self.step]
	if self.step == "download" then
		what = "Download of level " .. tostring(self.download_id)
	end
	self.server:clear()
	self.step = nil
	self.pending = nil
	self.note = what .. " abandoned"
end

function Session:get_server()
	if not self.server then
		local s = self.settings
		self.server = Quillmere.MapServer(s.host, s.port, s.user, s.password)
	end
	return self.server
end

-- Why the server's last request failed or could not start, in its own words
-- ("the reply was cut short after 1000 of 2000 bytes"); "" from a server
-- that keeps no reason.
local function failure_reason(server)
	local ask = server and server.get_failure_reason
	return ask and tostring(ask(server) or "") or ""
end

-- The verdict of a session given no rule for levels: the level read's own
-- answer (its budget), when the level has one.
local function read_verdict(map)
	local ask = map and map.get_show_refusal
	local why = ask and ask(map) or ""
	return why == "", why
end

-- Asks for the account before the first upload of the run that the server
-- answers, through the polled request path: no frame waits on the server.
-- `pending` is the upload that waits for it; Session:poll starts it when
-- the account is made. Gives true when the request is under way.
function Session:ask_account(pending)
	local s = self.settings
	local server = self:get_server()
	local err = server:request_create_user(s.user, s.password, s.user .. "@localhost", 0)
	if err ~= OK then
		if server:get_account_call() == Quillmere.MapServer.ACCOUNT_CALL_UNREACHED then
			-- No connection could be started: asked again at the next Upload.
			self:status("Cannot reach the level server at " .. s.host .. ":" .. s.port)
		else
			-- Its texts cannot go into a request, which asking again does not
			-- change: later uploads go ahead and report their own failures.
			self.account_done = true
			self:not_started("Account request", err)
		end
		self.note = nil
		return false
	end
	self.step = "account"
	self.pending = pending
	self.sent_any = false
	self:status("Asking the level server for an account...")
	return true
end

-- The account request has ended (`err` is what the server's poll gave, and
-- it is no longer in progress). The question ends for the run once the
-- server answered it, whatever the answer (the account made or refused, or
-- an answer the game cannot use: after a refusal later uploads go ahead and
-- report their own failures); the kind of the call decides, never the words
-- of its reason. A call that got no answer (no connection, one closed or
-- reset before a whole reply header, a server that said nothing in time)
-- leaves it open, and so does a server error (status 500 to 599, from the
-- server or a proxy before it), which says nothing of the account: the
-- next Upload asks again, which costs no frame. The waiting upload starts
-- once the account is made.
function Session:account_ended(err)
	local server = self.server
	local M = Quillmere.MapServer
	local s = self.settings
	local where = s.host .. ":" .. s.port
	local call = server:get_account_call()
	local pending = self.pending
	if call == M.ACCOUNT_CALL_ANSWERED then
		self.account_done = true
	end
	if err == ERR_UNAUTHORIZED then
		server:clear()
		self:ended()
		self:status("Account refused: not authorized")
		return
	end
	if err ~= OK or server:get_status() == M.STATUS_ERROR then
		local why = failure_reason(server)
		server:clear()
		self:ended()
		if call == M.ACCOUNT_CALL_UNREACHED or why == "" then
			self:status("Cannot reach the level server at " .. where)
		elseif err == ERR_TIMEOUT then
			self:status("The level server at " .. where .. " did not answer")
		else
			self:status("Account failed: " .. why)
		end
		return
	end
	local reply = tostring(server:get_request_response() or "")
	if string.sub(reply, 1, 2) ~= "OK" then
		self:ended()
		self:status(reply == "" and "Account failed: the account reply is empty" or "Account refused by the server")
		return
	end
	-- The level may have changed while the account was asked for: the rule
	-- looks at what is sent.
	local ok, why = (pending.verdict or read_verdict)(pending.map)
	if not ok then
		self:ended()
		self:status("Upload refused: " .. why .. ": nothing was sent")
		return
	end
	self.pending = nil
	if pending.took_over then
		-- The Upload it abandoned was only asking for its account, which is
		-- now made: the upload that goes is this one, and its lines stand
		-- alone.
		self.note = nil
	end
	self:start_upload(pending.map, pending.name, pending.description)
end

-- A request that could not start: the status line names why.
function Session:not_started(what, err)
	local why = failure_reason(self.server)
	if why == "" then
		why = "error " .. tostring(err)
	end
	self:status(what .. " could not start: " .. why)
end

-- Starts uploading `map`. Gives true when the request is under way (the
-- account request first, the first time the server is to answer it).
-- `verdict(map)` gives true, or false and why, for a level that may be
-- sent (the game's level rule; without one, the level read's own answer).
-- A level it refuses is not sent, the server is not asked for anything and
-- a request under way goes on (the refusal's line is not one of its lines);
-- otherwise a request under way is abandoned for it.
function Session:upload(map, name, description, verdict)
	local ok, why = (verdict or read_verdict)(map)
	if not ok then
		self.on_status("Upload refused: " .. why .. ": nothing was sent")
		return false
	end
	-- An Upload that replaces one still asking for its account takes the
	-- question over: its lines say the first was abandoned while the
	-- question is asked, not once its own upload goes.
	local took_over = self.step == "account"
	self:abandon()
	if not self.account_done then
		return self:ask_account({ map = map, name = name, description = description, verdict = verdict, took_over = took_over })
	end
	return self:start_upload(map, name, description)
end

function Session:start_upload(map, name, description)
	local extra = Table_String_Variant_()
	extra:set("name", name)
	extra:set("description", description)
	local err = self:get_server():request_upload_map(map, extra, 0)
	if err ~= OK then
		self:not_started("Upload", err)
		self.note = nil
		return false
	end
	self.step = "upload"
	self.sent_any = false
	self:status("Uploading...")
	return true
end

function Session:request_listing()
	local err = self:get_server():request_listing(Quillmere.MapServer.PLAYLIST_ALL, Quillmere.MapServer.COLUMN_NONE,
		Quillmere.MapServer.COLUMN_NONE, "", true, 20, 0)
	if err ~= OK then
		self:not_started("Listing", err)
		self.step = nil
		return false
	end
	self.step = "listing"
	self.pending = nil
	self.sent_any = false
	self:status("Asking for the listing...")
	return true
end

-- Starts downloading level `id`; a request under way is abandoned for it.
function Session:download(id)
	self:abandon()
	local err = self:get_server():request_map(id)
	if err ~= OK then
		self:not_started("Download", err)
		self.note = nil
		return false
	end
	self.step = "download"
	self.download_id = id
	self.sent_any = false
	self:status("Downloading level " .. id .. "...")
	return true
end

-- A failed request: the status line says why, in the server's words (a
-- reply cut short, one past its bound, the status the server answered),
-- and the session is ready for the next one. `err` is what the server's
-- poll gave: ERR_TIMEOUT when no byte moved within the client's bound, or
-- the reply was not in by its deadline or came slower than the least rate
-- the client keeps.
function Session:failed(what, err)
	local server = self.server
	local reason = failure_reason(server)
	if reason == "" then
		-- A server that keeps no reason: what the poll and the progress show.
		local where = self.settings.host .. ":" .. self.settings.port
		if err == ERR_TIMEOUT then
			if self.sent_any then
				reason = "the level server stopped answering or was too slow"
			else
				reason = "no answer from the level server at " .. where
			end
		elseif self.sent_any then
			reason = "the transfer failed"
		else
			reason = "cannot reach the level server at " .. where
		end
	end
	server:clear()
	self:ended()
	self:status(what .. " failed: " .. reason)
end

-- Called once a frame. `handlers` receives the finished results:
-- uploaded(id), listed(levels), downloaded(server).
function Session:poll(handlers)
	if not self.step then
		return
	end
	local server = self.server
	local err = server:poll()
	if self.step == "account" then
		-- Its line says what is asked until it ends.
		if err ~= OK or server:get_status() ~= Quillmere.MapServer.STATUS_IN_PROGRESS then
			self:account_ended(err)
		end
		return
	end
	local progress = server:get_progress() or 0
	if progress > 0 then
		self.sent_any = true
	end
	local step = self.step
	local names = STEP_NAMES
	if err == ERR_UNAUTHORIZED then
		-- The request stays "in progress" for ever: stop polling.
		server:clear()
		self:ended()
		self:status(names[step] .. " refused: not authorized")
		return
	end
	local status = server:get_status()
	if err ~= OK or status == Quillmere.MapServer.STATUS_ERROR then
		self:failed(names[step], err)
		return
	end
	if status == Quillmere.MapServer.STATUS_IN_PROGRESS then
		self:status(string.format("%s: %d%%", names[step], math.floor(progress * 100)))
		return
	end
	if status ~= Quillmere.MapServer.STATUS_READY then
		return
	end
	self:ended()
	if step == "upload" then
		local id = server:get_last_upload_id()
		if not id or id < 0 then
			self:status("Upload refused by the server")
			return
		end
		handlers.uploaded(id)
		self:request_listing()
	elseif step == "listing" then
		local text = tostring(server:get_request_response() or "")
		local levels, why = net.parse_listing(text)
		if not levels then
			self:status("Listing refused: " .. why)
			return
		end
		handlers.listed(levels)
	elseif step == "download" then
		handlers.downloaded(server, self.download_id)
	end
end

return net
