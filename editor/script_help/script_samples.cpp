// The worked examples of the script page's "Samples" menu: each is what goes
// inside one handler (or, for "globals", at the top of the script), opening
// with comment lines that say what it does and why it takes a script. Rows
// are ordered by group; the menu puts a heading before each new group.
// Examples that use a global name the row of "globals" that declares it.
#include "editor/script_help/script_help.h"

#include <array>

namespace lumo::editor {
namespace {

using namespace std::string_view_literals;

// Rows of one group must stay adjacent, or its heading would appear twice. Variable names tie rows
// together: chord_step, walk_deg, rr_last, phrase_step, hits and note_count are declared under
// "globals" and used elsewhere, so rename them in both places. "Strum release" likewise repeats
// the offsets 4 and 7 from "Strum" to name the same notes. Scaling follows each event's range:
// with controller values up to 127, floor(127 * 6 / 128) is 5, so "Discrete switch" stays within 0
// to 5. The array size must equal the row count; a larger one would add rows with null group and
// title.
constexpr std::array<ScriptSample, 42> kSamples = {{
    {"aftertouch", "Pressure triggers note",
     "# Lean into the keys to fire a high accent note. In the matrix pressure\n"
     "# can only move a control; starting a note from it takes a script.\n"
     "if value > 0.85\n"
     "  play(72, 60, 80)\n"
     "end\n"sv},
    {"beat", "Polyrhythm",
     "# Four against six: a low root every 4th beat and a fifth every 6th, so\n"
     "# the two meet only every 12 beats. The arpeggiator plays one cycle at\n"
     "# a time; layering cycles of different lengths takes a script.\n"
     "if index % 4 == 0\n"
     "  play(36, 110, 200)\n"
     "end\n"
     "if index % 6 == 0\n"
     "  play(43, 80, 150)\n"
     "end\n"sv},
    {"beat", "Evolving pattern",
     "# A line that climbs one semitone a beat and starts again every 12\n"
     "# beats, counted from the host's beat: it never loses its place when\n"
     "# the song jumps, which no pattern of the arpeggiator can follow.\n"
     "play(60 + (index % 12), 90, 100)\n"sv},
    {"beat", "Random octave bass",
     "# A bass note on every beat somewhere in the octave above C1, new each\n"
     "# time. The arpeggiator only plays what is held; this plays on its own.\n"
     "play(36 + floor(random() * 13), 100, 160)\n"sv},
    {"beat", "Chord progression",
     "# I - vi - IV - V in the patch's key, one chord root a bar, held until\n"
     "# the next bar. Needs \"Progression step\" (globals). A progression that\n"
     "# walks by itself through bars exists only in a script.\n"
     "if beat_in_bar() < 1\n"
     "  release(degree(0))\n"
     "  release(degree(5))\n"
     "  release(degree(3))\n"
     "  release(degree(4))\n"
     "  if chord_step == 0\n"
     "    hold(degree(0), 90, 0)\n"
     "  elif chord_step == 1\n"
     "    hold(degree(5), 90, 0)\n"
     "  elif chord_step == 2\n"
     "    hold(degree(3), 90, 0)\n"
     "  else\n"
     "    hold(degree(4), 90, 0)\n"
     "  end\n"
     "  chord_step = (chord_step + 1) % 4\n"
     "end\n"sv},
    {"beat", "Swing",
     "# The root on the beat and the fifth on a late off-beat: the second\n"
     "# eighth comes 18 percent behind its straight place, at any tempo.\n"
     "# The arpeggiator's steps are always straight.\n"
     "play(degree(0), 100, 120)\n"
     "after (30000 / bpm) * 1.18\n"
     "  play(degree(4), 80, 120)\n"
     "end\n"sv},
    {"beat", "Bar aware fill",
     "# Every 8th bar the arpeggiator runs faster with ratchets and the filter\n"
     "# opens, then settles back for the next phrase. Knowing where the bar\n"
     "# is takes a script.\n"
     "if bar() % 8 == 7\n"
     "  set(\"arp_rate\", 5)\n"
     "  set(\"arp_ratchet\", 3)\n"
     "  modulate(\"filt_cutoff\", 1500)\n"
     "else\n"
     "  set(\"arp_rate\", 2)\n"
     "  set(\"arp_ratchet\", 1)\n"
     "  modulate(\"filt_cutoff\", 0)\n"
     "end\n"sv},
    {"beat", "Scale locked melody",
     "# A melody that wanders up and down the scale a step or two at a time\n"
     "# and is pulled back towards the root when it strays. Needs \"Melody walk\"\n"
     "# (globals). A random walk that remembers where it is needs a script.\n"
     "walk_deg = walk_deg + random_int(-2, 2)\n"
     "if walk_deg > 4\n"
     "  walk_deg = walk_deg - 2\n"
     "elif walk_deg < -4\n"
     "  walk_deg = walk_deg + 2\n"
     "end\n"
     "play(degree(walk_deg), 90, 200)\n"sv},
    {"cc", "Wheel triggers chord",
     "# Push the mod wheel past half way to play a C major chord. The matrix\n"
     "# can only turn a controller into modulation, never into notes.\n"
     "# Controller values run from 0 to 127.\n"
     "if value > 63.5\n"
     "  play(60, 100, 200)\n"
     "  play(64, 100, 200)\n"
     "  play(67, 100, 200)\n"
     "end\n"sv},
    {"cc", "Discrete switch",
     "# Turns a controller into a six-way switch of filter types: each sixth of\n"
     "# its travel picks one. The matrix sweeps, it never steps.\n"
     "set(\"filt_type\", floor(value * 6 / 128))\n"sv},
    {"globals", "Per voice counter",
     "# A counter each voice keeps for itself. The mod matrix has no memory\n"
     "# per voice - this is script-only.\n"
     "voice var hits = 0\n"sv},
    {"globals", "Global counter",
     "# A global counter shared across every voice and every event. The\n"
     "# mod matrix has no way to count notes - this is script-only.\n"
     "var note_count = 0\n"sv},
    {"globals", "Deterministic randomness",
     "# Every random() and random_int() draws the same sequence each time the\n"
     "# patch plays, so a random pattern becomes a part you can rely on.\n"
     "seed 42\n"sv},
    {"globals", "Progression step",
     "# Where the chord progression stands (0 to 3); the beat handler of\n"
     "# \"Chord progression\" moves it on every bar.\n"
     "var chord_step = 0\n"sv},
    {"globals", "Melody walk",
     "# The scale degree the wandering melody of \"Scale locked melody\" is on.\n"
     "var walk_deg = 0\n"sv},
    {"globals", "Round robin",
     "# The last variation played and the one picked now, for \"No two alike\".\n"
     "var rr_last = -1\n"
     "var rr_pick = 0\n"sv},
    {"globals", "Phrase step",
     "# For \"Phrase mutation\": how long a pause ends a phrase (in beats), when\n"
     "# the last key went down (seconds) and how far into the phrase we are.\n"
     "const phrase_beats = 1.0\n"
     "var last_key_time = -99\n"
     "var phrase_step = 0\n"sv},
    {"init", "One shot setup",
     "# Runs once as the script starts: a place to set things up and say so in\n"
     "# the console below.\n"
     "log(\"script loaded\")\n"sv},
    {"key", "Play in key",
     "# Every key plays the nearest note of the patch's scale, so no note can\n"
     "# sound wrong. Changes the note before the chord and arpeggiator see it.\n"
     "pitch = scale_quantize(pitch)\n"sv},
    {"key", "Soft touch",
     "# A gentler velocity curve: light playing comes out louder, full force\n"
     "# stays full. Applies to the chord and arpeggiator notes too.\n"
     "velocity = 127 * pow(velocity / 127, 0.6)\n"sv},
    {"key", "Keyboard split",
     "# Keys below middle C play nothing, leaving them free for another\n"
     "# instrument. Dropping notes takes a script.\n"
     "if pitch < 60\n"
     "  skip()\n"
     "end\n"sv},
    {"key", "Strum",
     "# Each key adds the third and the fifth of the scale a moment later, like\n"
     "# a strummed guitar; \"Strum release\" lets them go with the key. The\n"
     "# chord section plays its notes all at once.\n"
     "after 22\n"
     "  hold(scale_quantize(pitch + 4), velocity * 0.9, 0)\n"
     "end\n"
     "after 44\n"
     "  hold(scale_quantize(pitch + 7), velocity * 0.8, 0)\n"
     "end\n"sv},
    {"key", "Phrase mutation",
     "# Notes played close together climb the scale and soften, so a repeated\n"
     "# key becomes a rising, fading phrase; a pause starts over. Needs\n"
     "# \"Phrase step\" (globals). Only a script remembers the notes before.\n"
     "if time - last_key_time > phrase_beats * 60 / bpm\n"
     "  phrase_step = 0\n"
     "else\n"
     "  phrase_step = phrase_step + 1\n"
     "end\n"
     "last_key_time = time\n"
     "pitch = clamp(scale_quantize(pitch + min(phrase_step, 4) * 2), 0, 127)\n"
     "velocity = clamp(velocity - phrase_step * 6, 1, 127)\n"sv},
    {"key", "Ghost notes",
     "# Short clip notes (under 120 ms) play quieter, as ghost notes, while long\n"
     "# ones keep their touch. Only a script sees a note's length up front.\n"
     "if length > 0 and length < 120\n"
     "  velocity = velocity * 0.55\n"
     "end\n"sv},
    {"note", "Velocity threshold",
     "# Only hard hits open the filter, quickly: a switch at a velocity, not a\n"
     "# smooth scale as a velocity routing gives.\n"
     "if velocity > 100\n"
     "  ramp(\"filt_cutoff\", 4000, 80)\n"
     "end\n"sv},
    {"note", "Pitch bucket",
     "# Low notes get more resonance than the middle, high notes none: steps\n"
     "# by register rather than a straight key-tracking line.\n"
     "if pitch < 48\n"
     "  modulate(\"filt_reso\", 0.3)\n"
     "elif pitch < 72\n"
     "  modulate(\"filt_reso\", 0.1)\n"
     "end\n"sv},
    {"note", "Bloom then decay",
     "# Each note opens the filter fast, holds a moment, then closes it slowly:\n"
     "# a shape with its own timing per voice, without using an envelope.\n"
     "ramp(\"filt_cutoff\", 4000, 80)\n"
     "after 200\n"
     "  ramp(\"filt_cutoff\", 0, 600)\n"
     "end\n"sv},
    {"note", "Count hits",
     "# Every third note is a little louder: an accent that counts. Needs \"Per\n"
     "# voice counter\" (globals). Counting takes a script.\n"
     "hits = hits + 1\n"
     "if hits % 3 == 0\n"
     "  modulate(\"master_vol\", 0.2)\n"
     "end\n"sv},
    {"note", "Relative pitch layer",
     "# Hard hits add a quieter fifth above, for a fuller accent; soft notes\n"
     "# stay single. A layer that depends on touch takes a script.\n"
     "if velocity > 100\n"
     "  play(pitch + 7, 70, 250)\n"
     "end\n"sv},
    {"note", "Random pan scatter",
     "# Each voice starts at its own place in the stereo field, so chords\n"
     "# spread wide. Unlike a random LFO, each note keeps its place.\n"
     "modulate(\"osc1_pan\", (random() - 0.5) * 1.6)\n"sv},
    {"note", "Follow the key",
     "# The first key of a phrase sets the patch's key, so \"Play in key\" and\n"
     "# the scale-aware examples follow where you play.\n"
     "if held_count() == 1\n"
     "  set(\"scale_root\", held_pitch(0) % 12)\n"
     "end\n"sv},
    {"note", "No two alike",
     "# Four slight variations of wavetable position, pan and tuning, never the\n"
     "# same one twice in a row, like the round robin of a sampled instrument.\n"
     "# Needs \"Round robin\" (globals).\n"
     "rr_pick = random_int(0, 3)\n"
     "if rr_pick == rr_last\n"
     "  rr_pick = (rr_pick + 1) % 4\n"
     "end\n"
     "rr_last = rr_pick\n"
     "modulate(\"osc1_wt_pos\", rr_pick * 0.08)\n"
     "modulate(\"osc1_pan\", (rr_pick - 1.5) * 0.2)\n"
     "modulate(\"osc1_tune\", (rr_pick - 1.5) * 4)\n"sv},
    {"note", "Harmonise in key",
     "# Adds a third above each note, the right one for the patch's scale\n"
     "# (major or minor as the key needs), a little softer than the note.\n"
     "play(scale_quantize(pitch + 4), velocity * 0.7, 400)\n"sv},
    {"note", "Swell to the note end",
     "# Clip notes open the filter over exactly their length; notes played\n"
     "# live (length 0) over 800 ms. Only a script knows how long a note is.\n"
     "if length > 0\n"
     "  ramp(\"filt_cutoff\", 3000, length)\n"
     "else\n"
     "  ramp(\"filt_cutoff\", 3000, 800)\n"
     "end\n"sv},
    {"pitchbend", "Cubic bend",
     "# A non-linear pitchbend curve: gentle near the centre, aggressive at\n"
     "# the extremes. The synth's built-in bend is strictly linear; the\n"
     "# mod-matrix bend source is also linear.\n"
     "modulate(\"master_tune\", value * value * value * 1200)\n"sv},
    {"release", "Post release echo",
     "# An octave echo 200 ms after each key comes up, quiet and short.\n"
     "# Notes that start on a release take a script.\n"
     "after 200\n"
     "  play(pitch + 12, 50, 120)\n"
     "end\n"sv},
    {"release", "Darken the tail",
     "# The filter closes as the key comes up, so the release tail darkens.\n"
     "ramp(\"filt_cutoff\", -3000, 500)\n"sv},
    {"release", "Strum release",
     "# Lets go of the notes \"Strum\" (key) held for this key.\n"
     "release(scale_quantize(pitch + 4))\n"
     "release(scale_quantize(pitch + 7))\n"sv},
    {"tick", "Stepped wavetable",
     "# The wavetable position jumps in four steps across each beat: a\n"
     "# rhythmic timbre sequence locked to the tempo.\n"
     "modulate(\"osc1_wt_pos\", floor(phase * 4) / 4)\n"sv},
    {"tick", "Asymmetric pulse",
     "# The filter sits open for 70 percent of each beat and closed for the\n"
     "# rest: a pulse whose shape no LFO wave offers.\n"
     "if phase < 0.7\n"
     "  modulate(\"filt_cutoff\", 2000)\n"
     "else\n"
     "  modulate(\"filt_cutoff\", -1000)\n"
     "end\n"sv},
    {"tick", "Trance gate",
     "# Silences the second half of every beat: a hard gate locked to the\n"
     "# host's beat.\n"
     "if phase > 0.5\n"
     "  modulate(\"master_vol\", -1)\n"
     "else\n"
     "  modulate(\"master_vol\", 0)\n"
     "end\n"sv},
    {"transport", "Counter reset",
     "# Starts counting afresh each time the host starts playing. Needs \"Global\n"
     "# counter\" (globals).\n"
     "if playing\n"
     "  note_count = 0\n"
     "  log(\"transport started\")\n"
     "end\n"sv},
}};

} // namespace

// The span views the constant table itself, so nothing is copied and rows keep their address and
// index for the life of the process. The titles and groups are pointers to string literals and the
// code is a view of one, so a caller may hold on to them without owning them. Rows come in table
// order, and a caller that wants one group has to pick it out by the text of its group field.
std::span<const ScriptSample> scriptSamples() { return kSamples; }

} // namespace lumo::editor
