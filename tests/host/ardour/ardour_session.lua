-- Ardour side of the Ardour host test, run by run_ardour_test.py through ardourN-lua (Ardour 7 or 8).
--
--   record FORMAT DIR NAME PARAMS SECONDS MANIFEST
--       new 48 kHz session with one stereo track fed by the dummy backend's sine generators and
--       KARVELON as its first insert; sets PARAMS, records SECONDS and saves. Also lists what
--       Ardour's discovery found of KARVELON.
--   check FORMAT DIR NAME PARAMS MANIFEST [NEWNAME NEWPARAMS]
--       loads snapshot NAME and checks that KARVELON and PARAMS came back; with NEWNAME, sets
--       NEWPARAMS, saves them as snapshot NEWNAME and checks that one the same way after a reload.
--   preset FORMAT DIR NAME PRESET PARAMS NEWNAME MANIFEST
--       loads snapshot NAME and finds the plug-in's preset labelled PRESET among those Ardour
--       lists for it. LV2: loads it as a user picks it from Ardour's preset menu, saves snapshot
--       NEWNAME and reloads it. VST3: stops there (see load_preset).
--
-- FORMAT is VST3 or LV2. PARAMS is "Name=value,..." with the host's normalised 0..1 values, keyed
-- by the parameter names Ardour shows. Facts the comparison needs go to MANIFEST as key=value
-- lines, and last "finished=record" or "finished=check": Ardour 8's tools can abort as they exit,
-- and that line tells a step that got to its end from one that did not. Every failure raises a
-- Lua error, which makes ardourN-lua exit non-zero.

local PLUGIN_NAME = "KARVELON"
local TRACK_NAME = "Sine"
local SAMPLE_RATE = 48000
-- The parameters in the order a host lists them.
local PARAMETER_NAMES = { "Mode", "Drive", "Follow", "Mix", "Output", "Bypass", "A Type", "B Sensitivity" }
-- Values go through the plug-in's parameter objects and come back as doubles: the float
-- conversions on the way stay far below any parameter step.
local VALUE_TOLERANCE = 1e-5
-- The "Sine Wave 1K, 1/3 Oct" generators have fixed frequencies (port 5 is 1 kHz, port 6 about
-- 1.26 kHz), so every run records the same tones. Both sit where the processing is flat.
local DEVICE = "Sine Wave 1K, 1/3 Oct"
local INPUT_PORTS = { "system:capture_5", "system:capture_6" }
-- Every wait below polls at this interval and gives up after a bounded number of polls.
local POLL_SECONDS = 0.02

-- VST3 or LV2, from the command line.
FORMAT = nil
local function plugin_type ()
	return FORMAT == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
end

local function log (...)
	local parts = {}
	for _, v in ipairs ({ ... }) do parts[#parts + 1] = tostring (v) end
	io.stderr:write (table.concat (parts, " ") .. "\n")
end

local function fail (message)
	error ("ardour test: " .. message, 0)
end

local function wait_until (what, seconds, predicate)
	for _ = 1, math.ceil (seconds / POLL_SECONDS) do
		if predicate () then return end
		sleep (POLL_SECONDS)
	end
	if not predicate () then fail ("timed out waiting for " .. what) end
end

local function parse_params (text)
	local values = {}
	for item in string.gmatch (text, "[^,]+") do
		local name, value = string.match (item, "^%s*(.-)%s*=%s*(%S+)%s*$")
		if not name or not tonumber (value) then fail ("bad parameter item '" .. item .. "'") end
		values[name] = tonumber (value)
	end
	return values
end

local function start_engine ()
	-- Release builds of Ardour hide the dummy backend unless told otherwise.
	ARDOUR.config ():set_hide_dummy_backend (false)
	if AudioEngine:set_backend ("None (Dummy)", "", ""):isnil () then fail ("no dummy backend") end
	if AudioEngine:current_backend_name () ~= "Dummy" then
		fail ("backend is '" .. AudioEngine:current_backend_name () .. "', not the dummy backend")
	end
	if AudioEngine:set_device_name (DEVICE) ~= 0 then fail ("dummy backend refused device " .. DEVICE) end
end

-- The plug-in's eight parameters as Ardour shows them, in order, each with a setter and a getter
-- in host-normalised values. A VST3's parameters are Ardour's control inputs, already 0..1. An
-- LV2's are the patch:writable properties of the bundle, which Ardour offers as property controls
-- in the parameter's own units (its range from the bundle); their values go to the plug-in as
-- patch:Set messages.
local PROPERTY_AUTOMATION = 8 -- Ardour's PluginPropertyAutomation, which its Lua bindings do not name

local function parameter_controls (proc)
	local controls, names = {}, {}
	if FORMAT == "VST3" then
		local plugin = proc:to_insert ():plugin (0)
		local n = 0
		for i = 0, plugin:parameter_count () - 1 do
			if plugin:parameter_is_control (i) and plugin:parameter_is_input (i) then
				local index = n
				local label = plugin:parameter_label (i)
				controls[label] = {
					set = function (value) return ARDOUR.LuaAPI.set_processor_param (proc, index, value) end,
					get = function () return ARDOUR.LuaAPI.get_processor_param (proc, index, true) end,
				}
				names[#names + 1] = label
				n = n + 1
			end
		end
	else
		local automatable = proc:to_automatable ()
		for parameter in automatable:all_automatable_params ():iter () do
			if parameter:type () == PROPERTY_AUTOMATION then
				local control = automatable:automation_control (parameter, false)
				local desc = control:desc ()
				local lower, span = desc.lower, desc.upper - desc.lower
				controls[desc.label] = {
					set = function (value)
						control:set_value (lower + value * span, PBD.GroupControlDisposition.NoGroup)
						return true
					end,
					get = function () return (control:get_value () - lower) / span end,
				}
				names[#names + 1] = desc.label
			end
		end
	end
	if table.concat (names, "|") ~= table.concat (PARAMETER_NAMES, "|") then
		fail ("Ardour lists the parameters as [" .. table.concat (names, ", ") .. "], expected ["
		      .. table.concat (PARAMETER_NAMES, ", ") .. "]")
	end
	return controls
end

local function set_params (proc, values)
	local controls = parameter_controls (proc)
	for name, value in pairs (values) do
		if controls[name] == nil then fail ("no parameter named '" .. name .. "'") end
		if not controls[name].set (value) then fail ("Ardour refused " .. name .. " = " .. value) end
	end
end

-- An LV2's new values reach it as messages with its next run, and the state a save asks it for
-- is its own; so a save waits until the engine has run a few cycles past the change.
local SETTLE_SAMPLES = 8192
local function let_plugin_run ()
	local from = AudioEngine:processed_samples ()
	wait_until ("the engine to run the plug-in with the new values", 5,
	            function () return AudioEngine:processed_samples () >= from + SETTLE_SAMPLES end)
end

local function check_params (proc, values, when)
	local controls = parameter_controls (proc)
	local wrong = {}
	for _, name in ipairs (PARAMETER_NAMES) do
		local expected = values[name]
		if expected ~= nil then
			local actual = controls[name].get ()
			if math.abs (actual - expected) > VALUE_TOLERANCE then
				wrong[#wrong + 1] = string.format ("%s is %.6f, expected %.6f", name, actual, expected)
			end
		end
	end
	if #wrong > 0 then fail (when .. ": " .. table.concat (wrong, "; ")) end
end

local function find_track ()
	local track = Session:route_by_name (TRACK_NAME)
	if track:isnil () or track:to_track ():isnil () then fail ("track '" .. TRACK_NAME .. "' is missing") end
	return track
end

-- The one KARVELON insert on the track; any other count is a failure.
local function find_plugin (track)
	local found, i = nil, 0
	while true do
		local proc = track:nth_plugin (i)
		if proc:isnil () then break end
		if proc:display_name () == PLUGIN_NAME then
			if found then fail ("more than one " .. PLUGIN_NAME .. " on the track") end
			found = proc
		end
		i = i + 1
	end
	if not found then fail (PLUGIN_NAME .. " is not on the track") end
	if not found:active () then fail (PLUGIN_NAME .. " is not active") end
	return found
end

-- Each track input hears exactly its one generator, and the track feeds the master bus that
-- the export reads.
local function check_wiring (track)
	for i, wanted in ipairs (INPUT_PORTS) do
		local port = track:input ():audio (i - 1)
		for c = 1, 8 do
			local source = "system:capture_" .. c
			if port:connected_to (source) ~= (source == wanted) then
				fail (string.format ("track input %d: connection to %s is %s", i, source, tostring (port:connected_to (source))))
			end
		end
		local master = "Master/audio_in " .. i
		wait_until ("track output " .. i .. " to reach the master bus", 5,
		            function () return track:output ():audio (i - 1):connected_to (master) end)
	end
end

local function write_manifest (path, entries)
	local file = io.open (path, "a")
	if not file then fail ("cannot write " .. path) end
	for _, entry in ipairs (entries) do file:write (entry[1] .. "=" .. tostring (entry[2]) .. "\n") end
	file:close ()
end

-- What Ardour's discovery found: one plug-in of this name and format, with what hosts list. (It
-- asks a running session: Ardour's plug-in list is not to be had before one.)
local function scan_entries ()
	local found = {}
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == PLUGIN_NAME and info.type == plugin_type () then found[#found + 1] = info end
	end
	if #found ~= 1 then fail ("Ardour found " .. #found .. " " .. FORMAT .. " plug-ins named " .. PLUGIN_NAME) end
	local info = found[1]
	return {
		{ "scan_name", info.name }, { "scan_vendor", info.creator }, { "scan_category", info.category },
		{ "scan_uid", info.unique_id }, { "scan_n_inputs", info.n_inputs:n_audio () },
		{ "scan_n_outputs", info.n_outputs:n_audio () }, { "scan_n_midi_inputs", info.n_inputs:n_midi () },
		{ "scan_n_midi_outputs", info.n_outputs:n_midi () }, { "scan_path", info.path },
	}
end

local function record (dir, name, params_text, seconds, manifest)
	local params = parse_params (params_text)
	start_engine ()
	if not create_session (dir, name, SAMPLE_RATE) then fail ("could not create the session in " .. dir) end
	if Session:nominal_sample_rate () ~= SAMPLE_RATE then
		fail ("session runs at " .. Session:nominal_sample_rate () .. " Hz")
	end

	-- No input auto-connection: Ardour makes it on another thread, later, and the dummy backend
	-- sums every generator a port is connected to.
	local tracks = Session:new_audio_track (2, 2, nil, 1, TRACK_NAME, ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, false)
	if tracks:size () ~= 1 then fail ("could not add the track") end
	local track = tracks:front ()
	for i, port in ipairs (INPUT_PORTS) do track:input ():audio (i - 1):connect (port) end
	check_wiring (track)

	local proc = ARDOUR.LuaAPI.new_plugin (Session, PLUGIN_NAME, plugin_type (), "")
	if proc:isnil () then fail ("Ardour does not know the " .. FORMAT .. " plug-in " .. PLUGIN_NAME) end
	if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("could not insert " .. PLUGIN_NAME) end
	set_params (proc, params)
	check_params (proc, params, "right after setting")

	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("recording to start", 5, function () return Session:actively_recording () end)
	sleep (seconds)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("the transport to stop", 5, function () return not Session:transport_rolling () end)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	Session:disable_record (false, false)

	-- A session saved with the playhead away from its start exports with a fade-in.
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("the playhead to park at 0", 5, function () return Session:transport_sample () == 0 end)

	check_wiring (track)
	local regions = {}
	for r in track:to_track ():playlist ():region_list ():iter () do regions[#regions + 1] = r end
	if #regions ~= 1 then fail ("expected one recorded region, found " .. #regions) end
	local region = regions[1]:to_audioregion ()
	if region:n_channels () ~= 2 then fail ("the recorded region has " .. region:n_channels () .. " channels") end

	local entries = {
		{ "sample_rate", Session:nominal_sample_rate () },
		{ "session_start", Session:current_start_sample () },
		{ "session_end", Session:current_end_sample () },
		{ "region_position", region:position ():samples () },
		{ "region_start", region:start ():samples () },
		{ "region_length", region:length ():samples () },
		{ "latency_after_insert", proc:signal_latency () },
	}
	for c = 0, 1 do entries[#entries + 1] = { "dry_" .. c, region:source (c):to_filesource ():path () } end
	write_manifest (manifest, entries)
	write_manifest (manifest, scan_entries ())

	Session:save_state ("", false, false, false, false, false)
	log (string.format ("recorded %d samples, %s latency %d", region:length ():samples (), PLUGIN_NAME,
	                    proc:signal_latency ()))
end

local function check_snapshot (dir, name, params, manifest)
	if not load_session (dir, name) then fail ("could not load snapshot " .. name) end
	local proc = find_plugin (find_track ())
	-- Ardour keeps no copy of an LV2's property values in the session: they come back inside the
	-- plug-in's own saved state, out of the host's sight, and the exports show whether they did.
	if FORMAT == "VST3" then check_params (proc, params, "after reloading " .. name) end
	write_manifest (manifest, { { "latency_" .. name, proc:signal_latency () } })
	return proc
end

local function check (dir, name, params_text, manifest, new_name, new_params_text)
	start_engine ()
	local proc = check_snapshot (dir, name, parse_params (params_text), manifest)
	if new_name then
		local new_params = parse_params (new_params_text)
		set_params (proc, new_params)
		let_plugin_run ()
		Session:save_state (new_name, false, false, false, false, false)
		-- Drop the script's references before the session goes away.
		proc = nil
		collectgarbage ()
		close_session ()
		check_snapshot (dir, new_name, new_params, manifest)
	end
end

-- A preset by its label, from the presets Ardour found for the plug-in: a VST3's .vstpreset files
-- in the VST3 preset folders, an LV2's pset:Presets on the LV2 path.
local function load_preset (dir, name, preset, params_text, new_name, manifest)
	start_engine ()
	local proc = check_snapshot (dir, name, {}, manifest)
	local plugin = proc:to_insert ():plugin (0)
	local record = plugin:preset_by_label (preset)
	if record == nil then fail ("Ardour knows no preset '" .. preset .. "' of " .. PLUGIN_NAME) end
	write_manifest (manifest, { { "preset_found", preset } })
	-- Ardour 7's VST3 host runs a plug-in's restartComponent, which JUCE's controller calls while
	-- it takes a preset's state, on the GUI's main loop and waits for it; the headless ardourN-lua
	-- has no such loop, so loading a VST3 preset here would never return.
	if FORMAT == "VST3" then return end
	if not plugin:load_preset (record) then fail ("Ardour could not load the preset '" .. preset .. "'") end
	let_plugin_run ()
	Session:save_state (new_name, false, false, false, false, false)
	proc = nil
	collectgarbage ()
	close_session ()
	check_snapshot (dir, new_name, parse_params (params_text), manifest)
end

local command = arg[1]
FORMAT = arg[2]
if FORMAT ~= "VST3" and FORMAT ~= "LV2" then fail ("FORMAT must be VST3 or LV2, not " .. tostring (FORMAT)) end
if command == "record" and #arg == 7 then
	record (arg[3], arg[4], arg[5], tonumber (arg[6]), arg[7])
	write_manifest (arg[7], { { "finished", command } })
elseif command == "preset" and #arg == 8 then
	load_preset (arg[3], arg[4], arg[5], arg[6], arg[7], arg[8])
	write_manifest (arg[8], { { "finished", command } })
elseif command == "check" and (#arg == 6 or #arg == 8) then
	check (arg[3], arg[4], arg[5], arg[6], arg[7], arg[8])
	write_manifest (arg[6], { { "finished", command } })
else
	fail ("usage: record FORMAT DIR NAME PARAMS SECONDS MANIFEST"
	      .. " | check FORMAT DIR NAME PARAMS MANIFEST [NEWNAME NEWPARAMS]"
	      .. " | preset FORMAT DIR NAME PRESET PARAMS NEWNAME MANIFEST")
end
