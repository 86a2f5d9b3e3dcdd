-- Run by ardour7-lua: builds a session around the VST 3 plug-in with the Dummy backend and exports it
-- offline (freewheeling) to a 32-bit float WAV. With a length to reopen with, it then saves the session
-- (Ardour keeps the plug-in's state in it), closes it, opens it again, takes the driver out and exports
-- that many frames of the loop as the session brought it back. What Ardour reports goes to a report
-- file, one fact a line, fields separated by "|", for vst3_render.py to judge.
--
-- Usage: ardour7-lua ardour_vst3_session.lua <session folder, must not exist> <scenario.lua> <report>
--        <export folder> <export preset id> <plug-in class id> <frames to export after reopening, or 0>

local session_dir, scenario_file, report_file, export_dir, preset_id, uid, reopen =
	arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], tonumber (arg[7])
local scenario = dofile (scenario_file)
local report = assert (io.open (report_file, "w"))

local function put (...)
	local fields = {}
	for i, v in ipairs ({...}) do fields[i] = tostring (v) end
	report:write (table.concat (fields, "|"), "\n")
	report:flush ()
end

local function die (message)
	put ("error", message)
	report:close ()
	print ("ERROR: " .. message)
	os.exit (1)
end

-- Values as 32-bit floats print exactly with 9 significant digits.
local function float (v) return string.format ("%.9g", v) end

if AudioEngine:set_backend ("None (Dummy)", "", ""):isnil () then die ("no Dummy backend") end
local s = create_session (session_dir, "render", scenario.rate)
if not s then die ("create_session failed") end
put ("rate", s:nominal_sample_rate ())
put ("block", s:get_block_size ())

-- A scenario may give the session a tempo map: one tempo and one meter from the start, which Ardour
-- hands the plug-in in each block's process context.
if scenario.tempo then
	local t = scenario.tempo
	local tm = Temporal.TempoMap.fetch_writable ()
	tm:set_tempo (Temporal.Tempo (t[1], t[1], t[2]), Temporal.timepos_t (0))
	tm:set_meter (Temporal.Meter (t[3], t[4]), Temporal.timepos_t (0))
	Temporal.TempoMap.update (tm)
	tm = nil
	local map = Temporal.TempoMap.read ()
	put ("tempo", map:quarters_per_minute_at (Temporal.timepos_t (0)))
	map = nil
end

-- A MIDI track whose plug-ins may have audio inputs (strict I/O off): the driver feeds the MIDI and the
-- test signal into the plug-in's event bus and its input, its two outputs go to the track's outputs.
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1, "Loop",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size () ~= 1 then die ("no MIDI track") end
local track = tracks:front ()

local driver = ARDOUR.LuaAPI.new_luaproc (s, "Vornelio Test Driver")
if driver:isnil () then die ("the driver script was not found") end
local instrument = ARDOUR.LuaAPI.new_plugin (s, uid, ARDOUR.PluginType.VST3, "")
if instrument:isnil () then die ("Ardour does not list the VST 3 plug-in " .. uid .. " (scan cache)") end
if track:add_processor_by_index (driver, 0, nil, true) ~= 0 then die ("cannot add the driver") end
if track:add_processor_by_index (instrument, 1, nil, true) ~= 0 then die ("cannot add the plug-in") end

local function chain (t)
	local names = {}
	for i = 0, 9 do
		local p = t:nth_plugin (i)
		if p:isnil () then break end
		names[#names + 1] = p:name ()
	end
	return table.concat (names, ",")
end
put ("chain", chain (track))

-- The parameters the plug-in lists, as Ardour reads them (normalized, 0 to 1).
local function report_values (key, insert)
	local plugin = insert:to_plugininsert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		local _, refs = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
		put (key, i, refs[2].label, float (ARDOUR.LuaAPI.get_processor_param (insert, i, true)))
	end
end

local function export (name, frames)
	local e = s:simple_export ()
	e:set_name (name)
	e:set_folder (export_dir)
	e:set_range (0, frames)
	if not e:set_preset (preset_id) then die ("no export preset " .. preset_id) end
	if not e:check_outputs () then die ("nothing to export") end
	if not e:run_export () then die ("the export " .. name .. " failed") end
	put ("export", export_dir .. "/" .. name .. ".wav")
	-- run_export returns once the last block is written, while the engine thread still takes the
	-- export's graph apart; a session closed at that moment frees the same objects from two threads.
	ARDOUR.LuaAPI.usleep (2000000)
end

local insert = instrument:to_plugininsert ()
local plugin = insert:plugin (0)
local ins, outs = insert:input_streams (), insert:output_streams ()
put ("streams", ins:n_audio (), ins:n_midi (), outs:n_audio (), outs:n_midi ())
put ("plugin", plugin:name (), plugin:maker (), plugin:unique_id (), plugin:parameter_count ())
report_values ("parameter", instrument)
-- A scenario's settings, each a normalized value of one of the parameters Ardour lists.
for _, action in ipairs (scenario.actions) do
	if action[1] ~= "param" then die ("unknown action " .. tostring (action[1])) end
	if not ARDOUR.LuaAPI.set_processor_param (instrument, action[2], action[3]) then
		die ("cannot set parameter " .. action[2])
	end
	put ("action", table.unpack (action))
end
if #scenario.actions > 0 then report_values ("parameter after actions", instrument) end
export ("render", scenario.frames)

if reopen > 0 then
	-- Ardour keeps the plug-in's state (its loop) in the session while it goes on running it, and gives
	-- it back when the session is opened again.
	s:save_state ("", false, false, false, false, false)
	-- Nothing of the first session may outlive it: a reference held past its end stalls the next close.
	tracks, track, driver, instrument, insert, plugin, ins, outs = nil, nil, nil, nil, nil, nil, nil, nil
	collectgarbage ()
	close_session ()
	s = load_session (session_dir, "render")
	if not s then die ("load_session failed") end
	local route = s:route_by_name ("Loop")
	if route:isnil () then die ("the reopened session has no track Loop") end
	track = route:to_track ()
	put ("reopened chain", chain (track))
	driver, instrument = track:nth_plugin (0), track:nth_plugin (1)
	if instrument:isnil () then die ("the reopened session has no plug-in") end
	-- Without the driver the plug-in hears silence and no MIDI: only the loop sounds.
	if track:remove_processor (driver, nil, true) ~= 0 then die ("cannot remove the driver") end
	put ("after removing the driver", chain (track))
	report_values ("control after reopening", instrument)
	export ("reopened", reopen)
	track, driver, instrument = nil, nil, nil
end
report:close ()
collectgarbage ()
close_session ()
