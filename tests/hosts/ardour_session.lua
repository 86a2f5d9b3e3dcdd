-- Run by ardour7-lua: builds a session around the instrument with the Dummy backend, applies the
-- scenario's parameter and program settings, and exports the session offline (freewheeling) to a
-- 32-bit float WAV. What Ardour reports about the plug-in goes to a report file, one line per fact,
-- fields separated by "|", for render.py to judge.
--
-- Usage: ardour7-lua ardour_session.lua <session folder, must not exist> <scenario.lua> <report>
--        <export folder> <export preset id>

local session_dir, scenario_file, report_file, export_dir, preset_id = arg[1], arg[2], arg[3], arg[4], arg[5]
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

-- A MIDI track whose plug-ins may have audio inputs (strict I/O off): the driver feeds the MIDI and
-- the test signal, the instrument's two outputs go to the track's outputs and on to the master bus.
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1, "Loop",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size () ~= 1 then die ("no MIDI track") end
local track = tracks:front ()

local driver = ARDOUR.LuaAPI.new_luaproc (s, "Vornelio Test Driver")
if driver:isnil () then die ("the driver script was not found") end
local instrument = ARDOUR.LuaAPI.new_plugin (s, "VornelioVSTi", ARDOUR.PluginType.LXVST, "")
if instrument:isnil () then die ("Ardour does not list the plug-in (scan cache, LXVST_PATH)") end
if track:add_processor_by_index (driver, 0, nil, true) ~= 0 then die ("cannot add the driver") end
if track:add_processor_by_index (instrument, 1, nil, true) ~= 0 then die ("cannot add the instrument") end

local order = {}
for i = 0, 9 do
	local p = track:nth_plugin (i)
	if p:isnil () then break end
	order[#order + 1] = p:name ()
end
put ("chain", table.concat (order, ","))

local insert = instrument:to_plugininsert ()
local plugin = insert:plugin (0)
local ins, outs = insert:input_streams (), insert:output_streams ()
put ("streams", ins:n_audio (), ins:n_midi (), outs:n_audio (), outs:n_midi ())
put ("plugin", plugin:name (), plugin:maker (), plugin:unique_id (), plugin:parameter_count ())

local function report_values (key)
	for i = 0, plugin:parameter_count () - 1 do
		put (key, i, float (ARDOUR.LuaAPI.get_processor_param (instrument, i, true)))
	end
end

for i = 0, plugin:parameter_count () - 1 do
	local _, refs = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
	put ("parameter", i, refs[2].label)
end
report_values ("value")

-- Ardour offers the plug-in's programs as presets "VST:<unique id>:<program number>".
local programs = {}
for record in plugin:get_info ():get_presets (false):iter () do
	local number = tonumber (record.uri:match (":(%d+)$"))
	if number then programs[number] = record end
	put ("program", record.uri, record.label)
end

for _, action in ipairs (scenario.actions) do
	if action[1] == "param" then
		if not ARDOUR.LuaAPI.set_processor_param (instrument, action[2], action[3]) then
			die ("cannot set parameter " .. action[2])
		end
	elseif action[1] == "program" then
		local record = programs[action[2]]
		if not record then die ("no program " .. action[2]) end
		if not plugin:load_preset (record) then die ("cannot load program " .. action[2]) end
	else
		die ("unknown action " .. tostring (action[1]))
	end
	put ("action", table.unpack (action))
end
report_values ("value after actions")

local export = s:simple_export ()
export:set_name ("render")
export:set_folder (export_dir)
export:set_range (0, scenario.frames)
if not export:set_preset (preset_id) then die ("no export preset " .. preset_id) end
if not export:check_outputs () then die ("nothing to export") end
if not export:run_export () then die ("the export failed") end
put ("export", export_dir .. "/render.wav")
report:close ()
-- run_export returns once the last block is written, while the engine thread still takes the export's
-- graph apart; closing the session at that moment frees the same objects from two threads. Half a
-- second was not always enough on two busy cores.
ARDOUR.LuaAPI.usleep (2000000)
close_session ()
