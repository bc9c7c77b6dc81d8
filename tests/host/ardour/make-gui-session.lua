-- Run by ardour7-lua (from ardour_gui_test.py): a new session on the dummy backend with one
-- MIDI track holding the Quorvel MIDI VST3, saved for Ardour's GUI to open.
local dir = os.getenv ("QUORVEL_SESSION_DIR")
AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (dir, "quorvel", 48000) then print ("FAIL: cannot create a session"); os.exit (1) end
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
	false, ARDOUR.PluginInfo (), nil, nil, 1, "Quorvel", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Quorvel MIDI", ARDOUR.PluginType.VST3, "")
if plugin:isnil () then print ("FAIL: Ardour cannot instantiate the plug-in"); os.exit (1) end
if tracks:front ():add_processor_by_index (plugin, 0, nil, true) ~= 0 then print ("FAIL: cannot insert the plug-in"); os.exit (1) end
Session:save_state ("", false, false, false, false, false)
-- Lua's references hold the track alive; they go while the session still stands.
tracks, plugin = nil, nil
collectgarbage ()
collectgarbage ()
close_session ()
print ("SESSION READY")
