-- A new instance in a headless ardour session shows what it plays: puts the
-- plug-in on a MIDI track of a session on the dummy backend (in the folder
-- ORVANTA_SESSION names) and prints the values ardour shows for a few
-- parameters the start sound sets away from their defaults, one line each:
--   value <name> = <value>
local folder = os.getenv("ORVANTA_SESSION")
assert(folder and folder ~= "", "ORVANTA_SESSION names no folder")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(folder, "values", 48000)
assert(s, "no session")
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "Orvanta" then info = p end
end
assert(info, "Orvanta not found")
local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true,
  info, nil, nil, 1, "Orvanta", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, true)
local track = nil
for t in tl:iter() do track = t end
assert(track, "no track")
local pi = track:nth_plugin(0):to_insert()
assert(not pi:isnil(), "no plugin insert")
local plug = pi:plugin(0)
local wanted = { ["Osc1 Unison"] = true, ["Master Volume"] = true, ["Attack"] = true, ["Tape Bypass"] = true }
for j = 0, plug:parameter_count() - 1 do
  local label = plug:parameter_label(j)
  if wanted[label] then
    local v, ok = ARDOUR.LuaAPI.get_plugin_insert_param(pi, j, ok)
    print(string.format("value %s = %.4f", label, v))
  end
end
close_session()
print("done")
