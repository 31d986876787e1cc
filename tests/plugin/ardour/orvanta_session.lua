-- Plays the plug-in in a headless session of Debian's ardour (a host we did
-- not write), by hand:
--   /usr/lib/ardour7/ardour-vst3-scanner -f build/native-release/plugin/orvanta.vst3
--   VST3_PATH=build/native-release/plugin ardour7-lua tests/plugin/ardour/orvanta_session.lua
-- (with LD_LIBRARY_PATH=/usr/lib/ardour7 for the scanner). Makes a session on
-- the dummy audio backend in /tmp, puts the plug-in on a MIDI track, prints
-- its first parameters and the track's peak meter before and while a note
-- plays.
AudioEngine:set_backend("None (Dummy)", "", "")
os.execute("rm -rf /tmp/orvanta-ardour-session")
local s = create_session("/tmp/orvanta-ardour-session", "sess", 48000)
assert(s, "no session")
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "Orvanta" then info = p end
end
assert(info, "Orvanta not found")
print("found:", info.name, info.creator, info.category)
local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true,
  info, nil, nil, 1, "Orvanta", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, true)
local track = nil
for t in tl:iter() do track = t end
assert(track, "no track")
local pi = nil
local i = 0
while true do
  local proc = track:nth_plugin(i)
  if proc:isnil() then break end
  print("processor", i, proc:display_name())
  pi = proc:to_insert()
  i = i + 1
end
assert(pi and not pi:isnil(), "no plugin insert")
local plug = pi:plugin(0)
print("plugin:", plug:name(), plug:maker(), "params:", plug:parameter_count())
local shown = 0
for j = 0, plug:parameter_count() - 1 do
  if plug:parameter_is_control(j) and shown < 5 then
    local v, ok = ARDOUR.LuaAPI.get_plugin_insert_param(pi, j, ok)
    print(string.format("  param %d %s = %s", j, plug:parameter_label(j), tostring(v)))
    shown = shown + 1
  end
end
local function meter() return track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak) end
ARDOUR.LuaAPI.usleep(300000)
print("peak before note (dBFS):", meter())
local parser = ARDOUR.RawMidiParser()
for _, b in ipairs({0x90, 60, 110}) do
  if parser:process_byte(b) then pi:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer()) end
end
local best = -200
for k = 1, 20 do
  ARDOUR.LuaAPI.usleep(50000)
  best = math.max(best, meter())
end
print("peak while the note plays (dBFS):", best)
for _, b in ipairs({0x80, 60, 0}) do
  if parser:process_byte(b) then pi:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer()) end
end
ARDOUR.LuaAPI.usleep(200000)
close_session()
print("done")
