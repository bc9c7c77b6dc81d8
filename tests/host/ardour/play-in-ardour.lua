-- Run by ardour7-lua (from ardour-plays-pattern.sh): headless Ardour sessions on the dummy
-- backend with one MIDI track holding the Quorvel MIDI VST3 and, right after it, the capture
-- script that records every MIDI message the plug-in emits.
--
-- Each phase runs in its own process (QUORVEL_PHASE), as a project is opened anew:
-- "create": a new session gets the track, the plug-in and the capture and is saved; then the
--    plug-in's state in the session file is replaced by a chunk holding the UI-state text
--    (as if the project had been saved with that pattern).
-- "restored": the session is opened, the transport rolls from 0 and the captured notes are
--    checked; Ardour saves the session (asking the plug-in for its state), and the saved state
--    must hold the same text.
-- "reopened": the session Ardour saved is opened and must play the same notes.
-- "looped": the same session plays its loop range over the first two beats.
-- "tempo": the same session with the tempo doubled from beat 4 on.
--
-- Every check that fails prints "FAIL: ..."; the end prints "PASS" when none did.

local session_dir = os.getenv ("QUORVEL_SESSION_DIR")
local ui_state = os.getenv ("QUORVEL_UI_STATE")
local session_name = "quorvel"
local session_file = session_dir .. "/" .. session_name .. ".ardour"
local failures = 0

local function fail (why)
	failures = failures + 1
	print ("FAIL: " .. why)
end

local function abort (why)
	fail (why)
	os.exit (1)
end

-------------------------------------------------------------------------------- bytes
local b64chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function base64_encode (data)
	local out = {}
	for i = 1, #data, 3 do
		local a, b, c = data:byte (i, i + 2)
		local n = (a << 16) | ((b or 0) << 8) | (c or 0)
		local chars = {}
		for j = 1, 4 do
			local k = (n >> (6 * (4 - j))) & 63
			chars[j] = b64chars:sub (k + 1, k + 1)
		end
		if not b then chars[3] = "=" end
		if not c then chars[4] = "=" end
		out[#out + 1] = table.concat (chars)
	end
	return table.concat (out)
end

local function base64_decode (text)
	text = text:gsub ("[^%w%+/=]", "")
	local out = {}
	for i = 1, #text, 4 do
		local n, pad = 0, 0
		for j = 0, 3 do
			local ch = text:sub (i + j, i + j)
			local k = b64chars:find (ch, 1, true)
			if ch == "=" or not k then pad = pad + 1; k = 1 end
			n = (n << 6) | (k - 1)
		end
		local bytes = string.char ((n >> 16) & 255, (n >> 8) & 255, n & 255)
		out[#out + 1] = bytes:sub (1, 3 - pad)
	end
	return table.concat (out)
end

local function xml_escape (text)
	return (text:gsub ("&", "&amp;"):gsub ("<", "&lt;"):gsub (">", "&gt;"):gsub ("\"", "&quot;"))
end

local function xml_unescape (text)
	text = text:gsub ("&#(%d+);", function (n) return utf8.char (tonumber (n)) end)
	text = text:gsub ("&#x(%x+);", function (n) return utf8.char (tonumber (n, 16)) end)
	return (text:gsub ("&quot;", "\""):gsub ("&apos;", "'"):gsub ("&lt;", "<"):gsub ("&gt;", ">"):gsub ("&amp;", "&"))
end

-- The plug-in's state chunk: "VC2!", the text length, the one-line XML element, a zero byte.
local function state_chunk (text)
	local xml = '<?xml version="1.0" encoding="UTF-8"?> <Quorvel version="1.0.0" ui="' .. xml_escape (text) .. '"/>'
	return "VC2!" .. string.pack ("<I4", #xml) .. xml .. "\0"
end

-- The UI-state text inside a component state (whatever the VST3 wrapper appends after it).
local function ui_text_of (component_state)
	local at = component_state:find ("VC2!", 1, true)
	if not at then return nil end
	local length = string.unpack ("<I4", component_state, at + 4)
	local xml = component_state:sub (at + 8, at + 7 + length)
	local ui = xml:match ('<Quorvel version="1.0.0" ui="([^"]*)"/>')
	return ui and xml_unescape (ui)
end

-- Ardour keeps a VST3 plug-in's state in the session file as a base-64 VST3 preset:
-- header ("VST3", version, class ID, offset of the chunk list), the component state, the list.
local function vst3_preset (class_id, component_state)
	local header_size = 48
	return "VST3" .. string.pack ("<i4", 1) .. class_id .. string.pack ("<i8", header_size + #component_state)
		.. component_state
		.. "List" .. string.pack ("<i4", 1) .. "Comp" .. string.pack ("<i8", header_size) .. string.pack ("<i8", #component_state)
end

local function component_state_of (preset)
	if preset:sub (1, 4) ~= "VST3" then return nil end
	local list = string.unpack ("<i8", preset, 41)
	if preset:sub (list + 1, list + 4) ~= "List" then return nil end
	local count = string.unpack ("<i4", preset, list + 5)
	for i = 0, count - 1 do
		local entry = list + 9 + i * 20
		if preset:sub (entry, entry + 3) == "Comp" then
			local offset, size = string.unpack ("<i8<i8", preset, entry + 4)
			return preset:sub (offset + 1, offset + size)
		end
	end
	return nil
end

local function read_file (path)
	local f = io.open (path, "rb")
	if not f then abort ("cannot read " .. path) end
	local data = f:read ("a")
	f:close ()
	return data
end

local function write_file (path, data)
	local f = io.open (path, "wb")
	if not f then abort ("cannot write " .. path) end
	f:write (data)
	f:close ()
end

-- The <chunk> of our plug-in's processor element in the session file.
local function plugin_chunk_pattern ()
	return '(<Processor[^>]-name="Quorvel MIDI"[^>]-type="vst3".-<chunk>)([^<]*)(</chunk>)'
end

-------------------------------------------------------------------------------- the music
-- 120 beats per minute (a new session's tempo) at 48 kHz: a beat is 24000 samples.
local samples_per_beat = 24000
local tolerance = 48 -- samples: Ardour hands the beat position over from its tempo map

-- What the restored one-bar pattern must give in its first 7.5 beats, in order.
local expected = {
	{ 0.0, 0xB0, 123, 0 }, { 0.0, 0x90, 60, 100 }, { 1.0, 0x80, 60, 0 }, { 1.5, 0x90, 64, 90 },
	{ 2.0, 0x80, 64, 0 }, { 2.0, 0x90, 127, 127 }, { 2.25, 0x80, 127, 0 }, { 3.0, 0x90, 67, 1 },
	{ 4.0, 0x80, 67, 0 }, { 4.0, 0x90, 60, 100 }, { 5.0, 0x80, 60, 0 }, { 5.5, 0x90, 64, 90 },
	{ 6.0, 0x80, 64, 0 }, { 6.0, 0x90, 127, 127 }, { 6.25, 0x80, 127, 0 }, { 7.0, 0x90, 67, 1 },
}

-- Where a beat falls: at the session's 120 beats per minute, or, for the "tempo" phase, at
-- 240 from beat 4 on (a beat of 12000 samples).
local tempo_changes = false
local function sample_at (beat)
	if tempo_changes and beat > 4 then return 4 * samples_per_beat + (beat - 4) * samples_per_beat // 2 end
	return beat * samples_per_beat
end

local function describe (e)
	return string.format ("%d %02X %d %d", e[1], e[2], e[3], e[4])
end

-- The stop ends everything: every pitch switched on is switched off, then controller 123.
local function check_stop_ends_everything (phase, events)
	local sounding = {}
	for _, e in ipairs (events) do
		if e[2] == 0x90 then sounding[e[3]] = true elseif e[2] == 0x80 then sounding[e[3]] = nil end
	end
	for pitch in pairs (sounding) do fail (phase .. ": pitch " .. pitch .. " still sounds after the stop") end
	local last = events[#events]
	if not last or last[2] ~= 0xB0 or last[3] ~= 123 then fail (phase .. ": the stop did not end with controller 123") end
end

local function check_events (phase, events)
	local early = {}
	for _, e in ipairs (events) do
		if e[1] < sample_at (7.5) then early[#early + 1] = e end
	end
	if #early ~= #expected then
		fail (string.format ("%s: %d events in the first 7.5 beats, expected %d", phase, #early, #expected))
	end
	for i = 1, math.min (#early, #expected) do
		local want, got = expected[i], early[i]
		local at = sample_at (want[1])
		if got[2] ~= want[2] or got[3] ~= want[3] or got[4] ~= want[4] or math.abs (got[1] - at) > tolerance then
			fail (string.format ("%s: event %d is %s, expected %d %02X %d %d", phase, i, describe (got), at, want[2], want[3], want[4]))
		end
	end

	check_stop_ends_everything (phase, events)
end

-- Ardour loops over the first two beats: every time round the pattern starts again from
-- its own beat 0 with the host's position; the notes of beats 2 and later never come (a
-- plug-in that ran its own clock would play them). Ardour hands over the beat position in
-- ticks of 1/1920 beat, so a note on the loop's end beat may come a few samples before the
-- wrap; the checks allow for that.
local function check_looped_events (phase, events)
	local starts = 0
	for i, e in ipairs (events) do
		local near = function (beat) return math.abs (e[1] - beat * samples_per_beat) <= tolerance end
		if e[2] == 0x90 then
			if e[3] == 60 then
				starts = starts + 1
				if not near (0) then fail (phase .. ": pitch 60 struck away from the loop start: " .. describe (e)) end
			elseif e[3] == 64 then
				if not near (1.5) then fail (phase .. ": pitch 64 struck away from beat 1.5: " .. describe (e)) end
			elseif not (e[3] == 127 and near (2.0)) then
				fail (phase .. ": a note from outside the loop: " .. describe (e))
			end
		end
	end
	if starts < 4 then fail (string.format ("%s: the pattern started %d times in four loops", phase, starts)) end
	if events[1] == nil or events[1][2] ~= 0xB0 or events[1][3] ~= 123 then fail (phase .. ": the loop did not start with controller 123") end

	check_stop_ends_everything (phase, events)
end

-------------------------------------------------------------------------------- the session
local function roll_and_capture (phase, loop)
	local route = Session:route_by_name ("Quorvel")
	if route:isnil () then abort (phase .. ": the session has no track") end
	if route:nth_plugin (0):isnil () or route:nth_plugin (0):name () ~= "Quorvel MIDI" then abort (phase .. ": the plug-in is not loaded") end
	local capture = route:nth_plugin (1)
	if capture:isnil () then abort (phase .. ": no capture after the plug-in") end
	local shm = capture:to_insert ():plugin (0):to_luaproc ():shmem ()

	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
	shm:atomic_set_int (0, 0)
	-- Roll past the checked beats (or four times round the loop); a loaded machine may run
	-- the dummy backend slower than real time.
	local waited = 0
	local function rolled_far_enough ()
		if not loop then return Session:transport_sample () >= sample_at (9) end
		local starts, store = 0, shm:to_int (1):array ()
		for i = 0, shm:atomic_get_int (0) - 1 do
			if store[i * 4 + 2] == 0x90 and store[i * 4 + 3] == 60 then starts = starts + 1 end
		end
		return starts >= 4 and Session:transport_sample () > samples_per_beat
	end
	if loop then
		local range = Session:locations ():auto_loop_location ()
		if not range or range:start ():samples () ~= 0 or range:_end ():samples () ~= 2 * samples_per_beat then
			abort (phase .. ": the session has no loop over the first two beats")
		end
		Session:request_play_loop (true, true)
	else
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	end
	while not rolled_far_enough () and waited < 60 do
		sleep (0.25)
		waited = waited + 0.25
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)

	local events = {}
	local n = shm:atomic_get_int (0)
	local store = shm:to_int (1):array ()
	for i = 0, n - 1 do
		local e = { store[i * 4 + 1], store[i * 4 + 2], store[i * 4 + 3], store[i * 4 + 4] }
		events[#events + 1] = e
		print ("EVENT " .. phase .. " " .. describe (e))
	end
	if loop then check_looped_events (phase, events) else check_events (phase, events) end
end

-- Lua's references to tracks and plug-ins hold them alive; a track collected after
-- close_session unregisters its ports from a gone port manager and crashes Ardour. Every
-- reference is dropped and collected while the session still stands.
local function release_session_objects ()
	collectgarbage ()
	collectgarbage ()
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local phase = os.getenv ("QUORVEL_PHASE")

if phase == "create" then
	-- 1. A session with the track, the plug-in in its fresh state and the capture.
	if not create_session (session_dir, session_name, 48000) then abort ("cannot create a session") end
	local info
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.VST3 and p.name == "Quorvel MIDI" then info = p end
	end
	if not info then abort ("Ardour does not list the Quorvel MIDI VST3") end
	print ("PLUGIN " .. info.name .. " | " .. info.creator .. " | " .. info.category)

	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		false, ARDOUR.PluginInfo (), nil, nil, 1, "Quorvel", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	local track = tracks:front ()
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Quorvel MIDI", ARDOUR.PluginType.VST3, "")
	if plugin:isnil () then abort ("Ardour cannot instantiate the plug-in") end
	if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then abort ("cannot insert the plug-in") end
	local capture = ARDOUR.LuaAPI.new_plugin (Session, "Quorvel Test MIDI Capture", ARDOUR.PluginType.Lua, "")
	if capture:isnil () then abort ("the capture script is missing") end
	if track:add_processor_by_index (capture, 1, nil, true) ~= 0 then abort ("cannot insert the capture script") end
	local outs = plugin:to_insert ():output_streams ()
	print (string.format ("OUTPUTS audio %d midi %d", outs:n_audio (), outs:n_midi ()))
	if outs:n_audio () ~= 2 or outs:n_midi () ~= 1 then fail ("the plug-in does not give stereo audio and MIDI in Ardour") end
	Session:save_state ("", false, false, false, false, false)
	tracks, track, plugin, capture, outs = nil, nil, nil, nil, nil
	release_session_objects ()
	close_session ()

	-- 2. The project as saved with the pattern in the plug-in's state.
	local file = read_file (session_file)
	local class_id = file:match ('<Processor[^>]-name="Quorvel MIDI"[^>]-unique%-id="(%x+)"')
	if not class_id or #class_id ~= 32 then abort ("no class ID of the plug-in in the session file") end
	local replaced
	file, replaced = file:gsub (plugin_chunk_pattern (), function (open, _, close)
		return open .. base64_encode (vst3_preset (class_id, state_chunk (ui_state))) .. close
	end)
	if replaced ~= 1 then abort ("no state of the plug-in in the session file") end
	-- A loop range over the first two beats (one second; times are in Ardour's superclock
	-- units, 282240000 a second), played only by the "looped" phase.
	file, replaced = file:gsub ("<Locations/>", '<Locations><Location id="900001" name="Loop" start="a0" end="a282240000" flags="IsAutoLoop,IsHidden" locked="0" timestamp="1" cue="0"/></Locations>')
	if replaced ~= 1 then abort ("the new session file has another list of locations") end
	write_file (session_file, file)

elseif phase == "restored" or phase == "reopened" or phase == "looped" or phase == "tempo" then
	if not load_session (session_dir, session_name) then abort ("cannot open the session") end
	if phase == "tempo" then
		local map = Temporal.TempoMap.fetch_writable ()
		map:set_tempo (Temporal.Tempo (240, 240, 4), Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * 4))
		Temporal.TempoMap.update (map)
		tempo_changes = true
	end
	roll_and_capture (phase, phase == "looped")
	if phase == "restored" then Session:save_state ("", false, false, false, false, false) end
	release_session_objects ()
	close_session ()

	-- 3. What Ardour saved: the same text.
	if phase == "restored" then
		local _, chunk = read_file (session_file):match (plugin_chunk_pattern ())
		local component = chunk and component_state_of (base64_decode (chunk))
		if not component then
			fail ("the saved session holds no component state of the plug-in")
		elseif ui_text_of (component) ~= ui_state then
			fail ("the saved state holds another text: " .. tostring (ui_text_of (component)))
		end
	end
else
	abort ("unknown phase " .. tostring (phase))
end

print (failures == 0 and "PASS" or string.format ("%d checks failed", failures))
