-- Run by ardour7-lua: builds a session around the VST 3 plug-in with the Dummy backend and exports it
-- offline (freewheeling) to a 32-bit float WAV. What Ardour reports goes to a report file, one fact a
-- line, fields separated by "|", for vst3_render.py to judge.
--
-- Usage: ardour7-lua ardour_vst3_session.lua <session folder, must not exist> <scenario.lua> <report>
--        <export folder> <export preset id> <plug-in class id>

local session_dir, scenario_file, report_file, export_dir, preset_id, uid =
	arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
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
for i = 0, plugin:parameter_count () - 1 do
	local _, refs = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
	put ("parameter", i, refs[2].label, float (ARDOUR.LuaAPI.get_processor_param (instrument, i, true)))
end

local e = s:simple_export ()
e:set_name ("render")
e:set_folder (export_dir)
e:set_range (0, scenario.frames)
if not e:set_preset (preset_id) then die ("no export preset " .. preset_id) end
if not e:check_outputs () then die ("nothing to export") end
if not e:run_export () then die ("the export failed") end
put ("export", export_dir .. "/render.wav")
report:close ()
-- run_export returns once the last block is written, while the engine thread still takes the export's
-- graph apart; closing the session at that moment frees the same objects from two threads.
ARDOUR.LuaAPI.usleep (2000000)
close_session ()
