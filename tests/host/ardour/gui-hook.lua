-- Ardour's GUI runs this as an editor hook (installed by ardour_gui_test.py in the test's own
-- ui_scripts): on every tick of the GUI thread's 0.1 s timer it notes the time, so the test
-- sees how long the GUI thread was kept from its timers, and it carries out the commands the
-- test appends to command.txt: "mixer" (show the mixer), "save". Each command done
-- is noted in done.txt. The folder comes from QUORVEL_ARDOUR_IO.
local folder = os.getenv ("QUORVEL_ARDOUR_IO")
local ticks = io.open (folder .. "/ticks.txt", "a")
local done = 0
local actions = { mixer = { "Common", "show-mixer" }, save = { "Common", "Save" } }

return function (signal, ref, ...)
	if signal ~= LuaSignal.LuaTimerDS then return end
	ticks:write (string.format ("%d\n", ARDOUR.LuaAPI.monotonic_time ()))
	ticks:flush ()
	local f = io.open (folder .. "/command.txt", "r")
	if not f then return end
	local commands = {}
	for line in f:lines () do commands[#commands + 1] = line end
	f:close ()
	for i = done + 1, #commands do
		done = i
		local log = io.open (folder .. "/done.txt", "a")
		log:write (commands[i], "\n")
		log:close ()
		local action = actions[commands[i]]
		if action then Editor:access_action (action[1], action[2]) end
	end
end
