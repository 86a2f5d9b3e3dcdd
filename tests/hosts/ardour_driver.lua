ardour {
	["type"]    = "dsp",
	name        = "Vornelio Test Driver",
	category    = "Utility",
	license     = "MIT",
	author      = "VornelioVSTi tests",
	description = [[Plays a scripted performance into the plug-in behind it: MIDI events at fixed
	sample positions of the transport and a test signal on one audio channel. Silent and without
	events while the transport stands, since Ardour runs plug-ins then too.]]
}

-- render.py fills in the performance. Ardour reads this file once, when the session is created, and
-- a DSP script can open no files, so the schedule is part of the code.
-- events: { position, status, data1, data2 }, in the order they are to be sent.
-- windows: { first, last + 1 }: the sample ranges in which the test signal sounds.
local events = @EVENTS@
local windows = @WINDOWS@

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 1 } }
end

-- The same formula as signal() in render.py: exact multiples of 1/65536 in [-0.5, 0.5), computed
-- rather than stored because a DSP script has little memory.
local function signal (k)
	return ((k * k) % 65521 - 32760) / 65536
end

local function sounding (k)
	for _, w in ipairs (windows) do
		if k >= w[1] and k < w[2] then return true end
	end
	return false
end

-- The MIDI arriving at the track is dropped: only the scripted events reach the instrument.
function dsp_run (_, outs, n_samples)
	local out = outs[1]:array ()
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()
	for i = 1, n_samples do
		local k = start + i - 1
		if rolling and sounding (k) then out[i] = signal (k) else out[i] = 0 end
	end
	if not rolling then return end
	local n = 0
	for _, e in ipairs (events) do
		if e[1] >= start and e[1] < start + n_samples then
			n = n + 1
			midiout[n] = { time = e[1] - start + 1, data = { e[2], e[3], e[4] } }
		end
	end
end
