-- Test fixture of ardour-plays-pattern.sh: a pass-through MIDI processor that sits right
-- after the plug-in on the track and records every MIDI message reaching it, stamped with
-- the transport sample of its cycle plus its offset, into shared memory that the session
-- script reads: [0] the count, then four integers per message (sample, status, data 1, data 2).
ardour {
	["type"]    = "dsp",
	name        = "Quorvel Test MIDI Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Quorvel",
	description = [[Records every MIDI event it receives with its transport sample]]
}

local capacity = 4096

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (1 + capacity * 4)
	self:shmem ():clear ()
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end
	local shm = self:shmem ()
	local count = shm:atomic_get_int (0)
	local store = shm:to_int (1):array ()
	local now = Session:transport_sample ()
	for _, e in ipairs (bufs:get_midi (ib):table ()) do
		if count < capacity then
			local d = e:buffer ():array ()
			local base = count * 4
			store[base + 1] = now + e:time ()
			store[base + 2] = d[1]
			store[base + 3] = e:size () > 1 and d[2] or 0
			store[base + 4] = e:size () > 2 and d[3] or 0
			count = count + 1
		end
	end
	shm:atomic_set_int (0, count)
end
