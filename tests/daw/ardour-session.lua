-- Drives Ardour 7 headless (ardour7-lua) through one job of the DAW suite.
-- Environment: KORVANE_STAGE (create | reopen), KORVANE_FORMAT (VST3 | LV2),
-- KORVANE_PLUGIN (name or LV2 URI), KORVANE_SESSION_DIR, KORVANE_OUT (folder
-- for the values and renders). Prints "FAIL: ..." and exits non-zero on a fault.

local function print (...) io.stderr:write (table.concat ({ ... }, " ") .. "\n") end

local stage  = os.getenv ("KORVANE_STAGE")
local format = os.getenv ("KORVANE_FORMAT")
local plugin_id = os.getenv ("KORVANE_PLUGIN")
local session_dir = os.getenv ("KORVANE_SESSION_DIR")
local out = os.getenv ("KORVANE_OUT")
local rate = 48000
local seconds = 2

local function fail (msg)
	print ("FAIL: " .. msg)
	io.stdout:flush ()
	os.exit (1)
end

local function write_file (path, text)
	local f = io.open (path, "w")
	if not f then fail ("cannot write " .. path) end
	f:write (text)
	f:close ()
end

-- The plug-in's input controls in Ardour's order: label, value, how Ardour
-- presents it (toggle, enumeration with its labels), its range, the format it
-- prints the value with (which carries the unit it read) and its scale.
local function controls (proc)
	local pi = proc:to_insert ()
	local plug = pi:plugin (0)
	local lines = {}
	local n = 0
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) and plug:parameter_is_input (j) then
			local label = plug:parameter_label (j)
			local value = ARDOUR.LuaAPI.get_processor_param (proc, n, true)
			local _, pd = plug:get_parameter_descriptor (j, ARDOUR.ParameterDescriptor ())
			local desc = pd[2]
			local kind = "continuous"
			if desc.toggled then kind = "toggled" end
			if desc.enumeration then
				local names = {}
				for k, v in pairs (ARDOUR.LuaAPI.desc_scale_points (desc)) do
					names[#names + 1] = string.format ("%s=%.9g", k, v)
				end
				table.sort (names)
				kind = "enumeration[" .. table.concat (names, ";") .. "]"
			end
			lines[#lines + 1] = string.format ("%s\t%.9g\t%s\t%.9g\t%.9g\t%s\t%s", label, value, kind, desc.lower, desc.upper,
			                                   desc.print_fmt, desc.logarithmic and "log" or "lin")
		end
		if plug:parameter_is_control (j) then n = n + 1 end
	end
	return table.concat (lines, "\n") .. "\n"
end

local function control_index (proc, wanted)
	local plug = proc:to_insert ():plugin (0)
	local n = 0
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) and plug:parameter_is_input (j) and plug:parameter_label (j) == wanted then
			return n
		end
		if plug:parameter_is_control (j) then n = n + 1 end
	end
	fail ("Ardour shows no control named '" .. wanted .. "'")
end

local function export (name)
	local e = Session:simple_export ()
	e:set_folder (out)
	e:set_name (name)
	e:set_range (0, rate * seconds)
	if not e:set_preset ("6b1f0a52-3c1e-4d0a-9a57-6f5e2c0b7a11") then fail ("export preset not found") end
	if not e:run_export () then fail ("export of " .. name .. " failed") end
end

local function the_plugin (track)
	for i = 0, 8 do
		local p = track:nth_plugin (i)
		if p:isnil () then break end
		if p:display_name () ~= "SinGen" and p:name () ~= "SinGen" then return p end
	end
	fail ("the plug-in is not on the track")
end

-- The settings of the rendered case, by the names hosts show (korvane-host
-- gets the same by ID), and the automated control. The VST3's controls take
-- normalised values, the LV2's plain values in the parameters' units (the
-- same settings: +6 dB, 40 %, 9057.3 Hz, "Tube", ...), and the LV2 4x
-- oversampling, whose latency Ardour must take from the latency port.
local settings = {
	{ "Bass level", 0.75 }, { "Bass drive", 0.4 }, { "Low mid level", 0.3 },
	{ "Treble level", 0.7 }, { "Treble frequency", 0.6 }, { "High mid mode", 1 / 9 },
	{ "Low mid mode", 3 / 9 }, { "Low mid drive", 0.5 }, { "High mid solo", 0 },
}
if format == "LV2" then
	settings = {
		{ "Bass level", 6 }, { "Bass drive", 40 }, { "Low mid level", -4.8 },
		{ "Treble level", 4.8 }, { "Treble frequency", 9057.3 }, { "High mid mode", 1 },
		{ "Low mid mode", 3 }, { "Low mid drive", 50 }, { "High mid solo", 0 },
		{ "Oversampling", 4 }, -- the LV2's port; the VST3 has it in its state only
	}
end
local automated = "High mid level"

local function apply_settings (proc)
	for _, s in ipairs (settings) do
		if not ARDOUR.LuaAPI.set_processor_param (proc, control_index (proc, s[1]), s[2]) then
			fail ("Ardour could not set '" .. s[1] .. "'")
		end
	end
end

-- Lets the engine run the plug-in for a while (the Dummy backend runs in real
-- time): values a host sets reach an LV2 in its next run call.
local function run_engine (ms)
	ARDOUR.LuaAPI.usleep (ms * 1000)
end

local function automation_of (proc)
	local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, control_index (proc, automated))
	if al:isnil () then fail ("no automation lane for '" .. automated .. "'") end
	return al, cl
end

local function automation_control (proc)
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) and plug:parameter_is_input (j) and plug:parameter_label (j) == automated then
			local ac = proc:to_insert ():to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), false)
			if ac:isnil () then fail ("no automation control for '" .. automated .. "'") end
			return ac
		end
	end
	fail ("no control '" .. automated .. "'")
end

local function describe_automation (proc, cl)
	local lines = { "state\t" .. tostring (automation_control (proc):automation_state ()) }
	for e in cl:events ():iter () do
		lines[#lines + 1] = string.format ("%d\t%.9g", e.when:samples (), e.value)
	end
	return table.concat (lines, "\n") .. "\n"
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if stage == "create" then
	local s = create_session (session_dir, "korvane", rate)
	if not s then fail ("Ardour could not create the session") end
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	local gen = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	if gen:isnil () then fail ("Ardour has no SinGen (its test-signal generator)") end
	track:add_processor_by_index (gen, 0, nil, true)
	run_engine (300)
	export ("dry")

	local ptype = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, ptype, "")
	if proc:isnil () then fail ("Ardour does not find the " .. format .. " '" .. plugin_id .. "'") end
	track:add_processor_by_index (proc, 1, nil, true)
	write_file (out .. "/category.txt", ARDOUR.LuaAPI.new_plugin_info (plugin_id, ptype).category .. "\n")
	run_engine (300)
	write_file (out .. "/at-insert.tsv", controls (proc))

	apply_settings (proc)
	run_engine (1500)
	write_file (out .. "/after-set.tsv", controls (proc))
	write_file (out .. "/latency-set.txt", string.format ("%d\n", proc:signal_latency ()))
	export ("wet")

	-- A state load: Ardour's own preset of these settings, saved, a control
	-- moved, the preset loaded. Ardour loads a VST3 preset holding the
	-- plug-in's process lock: a plug-in that calls back into it from there
	-- (restartComponent) hangs it, and the bounded run fails.
	do
		local plug = proc:to_insert ():plugin (0)
		plug:save_preset ("korvane-suite")
		ARDOUR.LuaAPI.set_processor_param (proc, control_index (proc, "Bass level"), 0.1)
		run_engine (300)
		local preset = plug:preset_by_label ("korvane-suite")
		if not preset then fail ("Ardour did not keep the preset it saved") end
		print ("loading the preset")
		if not plug:load_preset (preset) then fail ("Ardour could not load its preset") end
		run_engine (500)
		write_file (out .. "/after-preset.tsv", controls (proc))
	end

	-- Ardour's bypass: the plug-in deactivated.
	proc:deactivate ()
	run_engine (300)
	export ("bypassed")
	proc:activate ()

	-- One control automated: a ramp from the bottom to the top over the second second.
	local al, cl = automation_of (proc)
	local bottom, top = 0.0, 1.0
	if format == "LV2" then bottom, top = -12.0, 12.0 end -- the same ramp in dB
	cl:add (Temporal.timepos_t (rate), bottom, false, true)
	cl:add (Temporal.timepos_t (2 * rate), top, false, true)
	automation_control (proc):set_automation_state (ARDOUR.AutoState.Play)
	write_file (out .. "/automation-saved.tsv", describe_automation (proc, cl))
	run_engine (300)
	export ("automated")

	Session:save_state ("", false, false, false, false, false)
	write_file (out .. "/before-close.tsv", controls (proc))
	print ("created")
elseif stage == "reopen" then
	local s = load_session (session_dir, "korvane")
	if not s then fail ("Ardour could not reopen the session") end
	local track = Session:route_by_name ("Signal"):to_track ()
	if track:isnil () then fail ("the track is gone") end
	local proc = the_plugin (track)
	run_engine (300)
	write_file (out .. "/after-reopen.tsv", controls (proc))
	write_file (out .. "/latency-reopened.txt", string.format ("%d\n", proc:signal_latency ()))
	local al, cl = automation_of (proc)
	write_file (out .. "/automation-reopened.tsv", describe_automation (proc, cl))
	print ("reopened")
else
	fail ("unknown stage " .. tostring (stage))
end

close_session ()
