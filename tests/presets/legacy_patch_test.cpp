// Earlier versions' preset texts read into patches: every key, keys of other
// types, numbers the patch cannot hold, the tape-tone conversion and texts
// that are not presets.
#include "presets/legacy/legacy_patch.h"

#include "engine/dsp/modulation/knob_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace {
namespace legacy_patch_test {

namespace {

using lumo::instrument::legacyTapeTone;
using lumo::instrument::Patch;
using lumo::instrument::PatchScope;
using lumo::instrument::readLegacyPatch;

// Every field of a patch as one text, floats with enough digits to tell any
// two apart, so two patches compare whole and a failure shows the difference.
std::string describe(const Patch& p) {
    std::ostringstream o;
    // Nine significant digits keep neighbouring floats apart: 0.1f prints as 0.100000001 and the
    // next float up as 0.100000009, while the default six digits would print 0.1 for both. The
    // expected texts below depend on this setting.
    o.precision(9);
    // The scope is printed as its number, so "oscillators" shows up as scope=1 in the expected
    // text.
    o << "name=" << p.name << " v=" << p.version << " scope=" << static_cast<std::uint32_t>(p.scope)
      << " cat=" << p.category << " cx=" << p.complexity << " tags=[";
    for (const auto& t : p.tags) o << t << ",";
    // Where the line breaks fall matters: linesWith picks whole lines by how they start, and the
    // expected texts below include the breaks. Moving a group to another line means changing both.
    o << "] fx=" << p.effectTarget << " wt=" << p.wavetable1 << "|" << p.wavetable2 << " smp=" << p.sample1 << "|"
      << p.sample2 << "|" << p.sample3 << "\nbw=[";
    for (const auto& w : p.bundledWavetables)
        o << "{" << w.path << "," << w.name << "," << w.sourceFile << "," << w.frameCount << "," << w.frameSize << "}";
    o << "] bs=[";
    for (const auto& s : p.bundledSamples)
        o << "{" << s.path << "," << s.name << "," << s.sourceFile << "," << s.length << "," << s.channels << ","
          << s.sourceRate << "}";
    o << "]\nparams=[";
    // Printed in stored order without sorting, so a comparison also covers the order in which the
    // reader leaves the parameters.
    for (const auto& q : p.parameters) o << q.id << "=" << q.value << ",";
    o << "]\nroutes=[";
    for (const auto& r : p.modRoutings)
        o << "{" << r.source << "," << r.target << "," << r.depth << "," << r.scope << "," << r.audioRate << ","
          << r.slewMs << "}";
    o << "]\nlfo=[";
    for (const auto& l : p.lfoShapes) {
        o << "{" << l.lfo << ":";
        for (float x : l.points) o << x << ",";
        o << "}";
    }
    o << "]\nmseg=[";
    for (const auto& m : p.msegs) {
        o << "{" << m.mseg << " s" << m.shape.sustain << " l" << m.shape.loopStart << ".." << m.shape.loopEnd << ":";
        for (const auto& pt : m.shape.points) o << "(" << pt.time << "," << pt.value << "," << pt.curve << ")";
        o << "}";
    }
    o << "]\nsteps=[";
    for (const auto& s : p.stepSeqs) {
        o << "{" << s.index << " n" << s.length << ":";
        for (float x : s.values) o << x << ",";
        o << "}";
    }
    o << "]\nmotions=[";
    for (const auto& k : p.knobMotions) {
        o << "{" << k.param << "," << k.lengthSeconds << "," << k.amount << ":";
        for (const auto& pt : k.points) o << "(" << pt.t << "," << pt.value << "," << pt.curve << ")";
        o << "}";
    }
    o << "]\nmacros=" << p.macros[0] << "," << p.macros[1] << "," << p.macros[2] << "," << p.macros[3]
      << " names=" << p.macroNames[0] << "|" << p.macroNames[1] << "|" << p.macroNames[2] << "|" << p.macroNames[3]
      << " mpe=" << p.mpeEnabled << " shaper=[";
    for (float x : p.volumeShaper) o << x << ",";
    o << "] mode=" << p.savedFromMode << " script=" << p.script << " motif=" << p.auditionMotif.has_value()
      << "\nsimple=" << p.savedFromSimple;
    const auto& m = p.simpleMeta;
    o << " mv=" << m.metaVersion << " timbre=" << m.timbreName << "|" << m.timbreCategory << " blocks=";
    for (auto b : m.blockSteps) o << b << ",";
    o << " char=[";
    for (const auto& c : m.character) o << c.name << "=" << c.amount << ",";
    o << "] pad=" << m.padX << "," << m.padY << "," << m.padActive << " fx=[";
    for (const auto& e : m.effects) o << "{" << e.name << "," << e.on << "," << e.amount << "," << e.variantPosition << "}";
    o << "]";
    return o.str();
}

// NaN can stand for "no entry" because the reader drops numbers that do not fit a finite float, so
// no entry it makes can hold NaN. Callers must test the result with isnan, as NaN equals nothing.
float tapeTone(const Patch& p) {
    for (const auto& q : p.parameters)
        if (q.id == "tape_tone") return q.value;
    return std::numeric_limits<float>::quiet_NaN();
}

// The Part's examples: 0.5 converts to about 0.15609339, 1.0 to about 0.31425938.
constexpr float kToneOfHalf = 0.15609339f;

// Many values are chosen to differ from what an unread field would hold, so a missed key shows up:
// sustain is 0 against a default of 1, frameSize 1024 against 2048, and metaVersion 2 against the
// 1 that a block without it gets. The strays test skipping: the 3 among the tags is left out and
// the list closes up, while the 7 among the macro names leaves its slot empty, so "Space" stays
// fourth.
TEST(LegacyPatch, EveryKeyFillsItsField) {
    const Patch p = readLegacyPatch(R"({
      "name": "Glass Pad", "version": 6, "scope": "oscillators", "effectTarget": "delay",
      "tags": {"category": "pad", "complexity": "simple", "character": ["warm", 3, "wide"]},
      "wavetable1": "factory:vocal", "wavetable2": "bundled:wavetables/osc2.f32",
      "sample1": "factory_sample:breath", "sample2": "", "sample3": "bundled:samples/osc3.f32",
      "bundledWavetables": [{"path": "wavetables/osc2.f32", "name": "Glass", "sourceFile": "glass.wav",
                             "frameCount": 12, "frameSize": 1024}],
      "bundledSamples": [{"path": "samples/osc3.f32", "name": "Hit", "sourceFile": "hit.flac",
                          "length": 44100, "channels": 2, "sourceRate": 96000.5}],
      "parameters": {"osc1_tune": 7, "filter_cutoff": 0.25},
      "modRoutings": [{"source": "lfo1", "target": "filter_cutoff", "depth": -0.5, "scope": "per_voice",
                       "audioRate": true, "slewMs": 12.5}],
      "lfoShapes": [{"lfo": 2, "table": [0.5, true, false, -1]}],
      "msegs": [{"mseg": 1, "sustain": 0, "loopStart": 0, "loopEnd": 1,
                 "points": [{"t": 0, "v": -1, "c": 0.5}, {"t": 2, "v": 1}]}],
      "stepSeqs": [{"stepseq": 1, "length": 8, "values": [0.25, -0.5]}],
      "knobMotions": [{"target": "filter_cutoff", "length": 2.5, "amount": 0.75,
                       "points": [{"t": 0, "v": 0, "c": 0}, {"t": 1, "v": 1, "c": -0.25}]}],
      "macros": [0.1, 0.2, 0.3, 0.4], "macroNames": ["Bright", "Air", 7, "Space"],
      "mpeEnabled": true, "volumeShaper": {"table": [0, 1, 0.5]},
      "savedFromMode": "beginner", "script": "on note { }",
      "simpleMeta": {"timbreName": "Glass", "timbreCategory": "Keys", "blockSteps": [0, 1, 2, 3, 4],
                     "metaVersion": 2, "character": [{"id": "tone", "pos": 0.75}],
                     "padX": 0.25, "padY": 0.125, "padActive": true,
                     "effects": [{"id": "reverb", "on": true, "amount": 0.625, "character": 0.375}]},
      "unknownKey": {"kept": "nowhere"}
    })");
    // Some of this is not in the text as such. The parameters come back ordered by id, the
    // booleans in the LFO table become 1 and 0, the second MSEG point gets curve 0 for its absent
    // "c", and the two step values are filled up with zeros to 16 while the length stays 8. The
    // unknown key leaves no trace.
    EXPECT_EQ(describe(p),
              "name=Glass Pad v=6 scope=1 cat=pad cx=simple tags=[warm,wide,] fx=delay "
              "wt=factory:vocal|bundled:wavetables/osc2.f32 smp=factory_sample:breath||bundled:samples/osc3.f32\n"
              "bw=[{wavetables/osc2.f32,Glass,glass.wav,12,1024}] bs=[{samples/osc3.f32,Hit,hit.flac,44100,2,96000.5}]\n"
              "params=[filter_cutoff=0.25,osc1_tune=7,]\n"
              "routes=[{lfo1,filter_cutoff,-0.5,per_voice,1,12.5}]\n"
              "lfo=[{2:0.5,1,0,-1,}]\n"
              "mseg=[{1 s0 l0..1:(0,-1,0.5)(2,1,0)}]\n"
              "steps=[{1 n8:0.25,-0.5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,}]\n"
              "motions=[{filter_cutoff,2.5,0.75:(0,0,0)(1,1,-0.25)}]\n"
              "macros=0.100000001,0.200000003,0.300000012,0.400000006 names=Bright|Air||Space mpe=1 "
              "shaper=[0,1,0.5,] mode=beginner script=on note { } motif=0\n"
              "simple=1 mv=2 timbre=Glass|Keys blocks=0,1,2,3,4, char=[tone=0.75,] pad=0.25,0.125,1 "
              "fx=[{reverb,1,0.625,0.375}]");
}

// Each of these differs from {"name":"A","version":6} only in keys of a type
// the reader does not take, elements it skips, or numbers beyond the float
// range: the patch must be the same.
TEST(LegacyPatch, KeysOfOtherTypesAndUnusableNumbersAreSkipped) {
    // The baseline is itself read from a text, at version 6, so that the tape-tone step stays out
    // of it. Without a version the reader would append a tape_tone entry to the parameters.
    const std::string baseline = describe(readLegacyPatch(R"({"name":"A","version":6})"));
    // Several entries look usable but are not. 1e39 and -1e300 are valid JSON numbers beyond the
    // float range of about 3.4e38, so they are skipped instead of stored as infinity. An LFO shape
    // is dropped when nothing in its table is usable, and an MSEG or knob motion when its list
    // yields fewer than two points, so the lists in the patch stay empty as in the baseline.
    const char* const cases[] = {
        R"("scope":3)",
        R"("scope":null)",
        R"("effectTarget":1)",
        R"("tags":[])",
        R"("tags":{"category":1,"complexity":false,"character":"warm"})",
        R"("tags":{"character":[1,null,{},[]]})",
        R"("wavetable1":1,"wavetable2":null,"sample1":[],"sample2":{},"sample3":true)",
        R"("bundledWavetables":{"path":"x"})",
        R"("bundledWavetables":[1,"x",null,[]],"bundledSamples":[true,2.5])",
        R"("parameters":[1,2])",
        R"("parameters":{"a":"1","b":true,"c":null,"d":[1],"e":{},"f":1e39,"g":-1e300})",
        R"("modRoutings":{"source":"lfo1"})",
        R"("modRoutings":[1,"lfo1"])",
        R"("lfoShapes":[{"lfo":1,"table":"x"},{"lfo":1},{"table":[]},{"table":["x",null,{},[],1e40]}])",
        R"("msegs":[{"points":[]},{"points":[{"t":0,"v":0}]},{"points":[1,2,3]}])",
        R"("stepSeqs":"x","knobMotions":{})",
        R"("knobMotions":[{"target":"a","points":[{"t":0}]},{"target":"b"},{"points":[1,2]}])",
        R"("macros":{})",
        R"("macros":[1])",
        R"("macros":["a","b",true,null])",
        R"("macros":[1e39,-1e39])",
        R"("macroNames":"x")",
        R"("macroNames":[1,2,null,{}])",
        R"("mpeEnabled":1)",
        R"("mpeEnabled":"true")",
        R"("volumeShaper":[1,2])",
        R"("volumeShaper":{"table":{}})",
        R"("volumeShaper":{"points":[1,2]})",
        R"("savedFromMode":1,"script":["x"])",
        R"("simpleMeta":[])",
        R"("simpleMeta":"yes")",
        R"("simpleMeta":null)",
    };
    for (const char* extra : cases) {
        // A case is spliced in behind the version, so it must be one or more complete members
        // without outer braces or a comma at either end. The version has to stay 6 to match the
        // baseline.
        const std::string text = std::string(R"({"name":"A","version":6,)") + extra + "}";
        EXPECT_EQ(describe(readLegacyPatch(text)), baseline) << text;
    }
}

// One or more members to splice into a version 6 preset, and the piece of describe() they should
// produce. The piece is searched for anywhere in the description, so it may also be part of a
// line, such as "shaper=[0.25,1,]".
struct FieldCase {
    const char* text;
    const char* expected;  // the lines of describe() that hold the fields
};

// Keeps the lines that start with one of the prefixes, which are given in one string separated by
// blanks; "simple=" picks the last line of describe(). getline removes the line break and it is
// put back here, so the last line ends in one as well, though describe() writes none there.
std::string linesWith(const std::string& description, const std::string& prefixes) {
    std::istringstream in(description);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream wanted(prefixes);
        std::string prefix;
        while (wanted >> prefix) {
            if (line.rfind(prefix, 0) == 0) out += line + "\n";
        }
    }
    return out;
}

// Element records: defaults for absent or mistyped members, the element
// dropped only where the format says so.
TEST(LegacyPatch, ElementRecordsTakeWhatTheyCanAndDropOnlyEmptyShapes) {
    // Two ways of skipping must not be mixed up. Where position has meaning the slot stays: the
    // step values [1,"x",0.5,...] become 1,0,0.5. Where only the sequence counts the list closes
    // up: the LFO table [1,"x",null,false,{},0.5] becomes 1,0,0.5, its 0 coming from false. In a
    // points list an object counts as a point even with no usable member, so [{},{"v":0.5},"x"]
    // still reaches the two points a knob motion needs.
    const FieldCase cases[] = {
        // Records with no usable member keep their defaults.
        {R"("bundledWavetables":[{"path":1,"name":2,"sourceFile":3,"frameCount":"9","frameSize":true}])",
         "bw=[{,,,0,2048}] bs=[]\n"},
        {R"("bundledSamples":[{"length":"1","channels":null,"sourceRate":"48000"}])",
         "bw=[] bs=[{,,,0,1,44100}]\n"},
        {R"("modRoutings":[{}])", "routes=[{,,0,global,0,0}]\n"},
        {R"("modRoutings":[{"scope":""},{"scope":7},{"scope":"per_note_capture","depth":"1","audioRate":1}])",
         "routes=[{,,0,global,0,0}{,,0,global,0,0}{,,0,per_note_capture,0,0}]\n"},
        {R"("stepSeqs":[{"stepseq":"1","length":16.5,"values":"x"}])",
         "steps=[{0 n16:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,}]\n"},
        // Values only when numbers; elements past 16 ignored.
        {R"("stepSeqs":[{"values":[1,"x",0.5,true,null,1e39,6,7,8,9,10,11,12,13,14,15,16,17]}])",
         "steps=[{0 n16:1,0,0.5,0,0,0,6,7,8,9,10,11,12,13,14,15,}]\n"},
        // An MSEG without points keeps the default shape (its indexes still read).
        {R"("msegs":[{"mseg":1,"loopStart":0,"loopEnd":2}])",
         "mseg=[{1 s1 l0..2:(0,-1,0.300000012)(0.400000006,1,-0.300000012)(1.5,-1,0)}]\n"},
        // Point members that are not numbers read as 0; non-object points are skipped.
        {R"("msegs":[{"points":[{"t":"1","v":null,"c":1e39},7,{"t":1,"v":1,"c":1}]}])",
         "mseg=[{0 s1 l-1..-1:(0,0,0)(1,1,1)}]\n"},
        {R"("knobMotions":[{"target":"a","length":"2","amount":null,"points":[{},{"v":0.5},"x"]}])",
         "motions=[{a,1,1:(0,0,0)(0,0.5,0)}]\n"},
        // Knob-motion points go in time order.
        {R"("knobMotions":[{"target":"a","points":[{"t":0.5,"v":1},{"t":0.25,"v":0.5}]}])",
         "motions=[{a,1,1:(0.25,0.5,0)(0.5,1,0)}]\n"},
        // Shape tables skip what is neither a number nor a boolean.
        {R"("lfoShapes":[{"table":[1,"x",null,false,{},0.5]}])", "lfo=[{0:1,0,0.5,}]\n"},
        {R"("volumeShaper":{"table":[0.25,"x",true,[]]})", "shaper=[0.25,1,]"},
        {R"("macros":[0.1,0.2,0.3])", "macros=0.100000001,0.200000003,0,0"},
        {R"("macros":[0.5,"x",0.7,0.8,0.9])", "macros=0.5,0,0.699999988,0.800000012"},
        // Parameters keep their numbers in byte order of their ids.
        {R"("parameters":{"b":1,"a":2,"B":3,"\u00e9":4,"c":false})", "params=[B=3,a=2,b=1,\xC3\xA9=4,]\n"},
    };
    for (const FieldCase& c : cases) {
        // Version 6 also matters for the parameters case, whose expected list has four entries; an
        // earlier version would bring in a converted tape_tone as a fifth.
        const std::string text = std::string(R"({"name":"A","version":6,)") + c.text + "}";
        const std::string got = describe(readLegacyPatch(text));
        // Only the named piece is compared, so a change to other fields passes unnoticed here; the
        // full description is printed on failure to show what was read instead.
        EXPECT_NE(got.find(c.expected), std::string::npos) << text << "\n--- got:\n" << got;
    }
}

// A knob motion keeps its first points in time, as many as the engine plays.
TEST(LegacyPatch, KnobMotionPointsBeyondTheLimitAreLeftOut) {
    std::string points;
    // Times are written from 99 down to 0, so the reader has to sort before it cuts. If it cut
    // first, it would keep the latest points and the first kept time would be above 0. This tells
    // the two apart only while kKnobMotionMaxPoints is below 100.
    for (int i = 99; i >= 0; --i) points += std::string(i == 99 ? "" : ",") + R"({"t":)" + std::to_string(i) + "}";
    const auto patch =
        readLegacyPatch(R"({"name":"A","version":6,"knobMotions":[{"target":"a","points":[)" + points + "]}]}");
    ASSERT_EQ(patch.knobMotions.size(), 1u);
    const auto& kept = patch.knobMotions[0].points;
    // Stops the test on a wrong count, since the loop below runs over whatever was kept and would
    // pass on an empty list.
    ASSERT_EQ(kept.size(), lumo::dsp::kKnobMotionMaxPoints);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].t, static_cast<float>(i)) << i;
}

// Integers keep their low 32 bits; floats in integer-or-float fields are
// truncated toward zero and saturate; fields that take integers only ignore
// floats.
TEST(LegacyPatch, IntegerFieldsTruncateKeepLow32BitsOrSaturate) {
    // One number text is put into three fields that convert it differently, and each member is the
    // result expected from one of them.
    struct Case {
        const char* value;
        std::uint32_t frameCount;  // "number" field: saturating
        std::uint32_t lfo;         // "integer" field: low 32 bits, floats ignored
        std::int32_t stepLength;   // "integer" i32 field, default 16
    };
    // Whether the text is an integer or a float decides the path. -1 is an integer and keeps its
    // low 32 bits, 0xFFFFFFFF, while -3.5 is a float and saturates at 0 in the unsigned field.
    // 4294967297 is 2^32 + 1, which leaves 1. 2147483648 is 2^31, which the signed step length
    // reads as INT32_MIN. The lowest 64-bit integer has 32 zero bits at its end and gives 0.
    // Floats leave the integer-only fields at their defaults, 0 for the LFO index and 16 for the
    // step length.
    const Case cases[] = {
        {"12", 12, 12, 12},
        {"12.9", 12, 0, 16},
        {"-3.5", 0, 0, 16},
        {"-1", 0xFFFFFFFFu, 0xFFFFFFFFu, -1},
        {"4294967297", 1, 1, 1},
        {"2147483648", 0x80000000u, 0x80000000u, INT32_MIN},
        {"18446744073709551615", 0xFFFFFFFFu, 0xFFFFFFFFu, -1},
        {"-9223372036854775808", 0, 0, 0},
        {"1e300", 0xFFFFFFFFu, 0, 16},
        {"-1e300", 0, 0, 16},
        {"4294967295.9", 0xFFFFFFFFu, 0, 16},
        {"18446744073709551616", 0xFFFFFFFFu, 0, 16},  // beyond u64: a float to the parser
    };
    for (const Case& c : cases) {
        const std::string v = c.value;
        // The LFO shape needs its table of one value: without a usable entry the whole shape would
        // be dropped and there would be no index to look at. The other two records are kept with
        // just the one member.
        const Patch p = readLegacyPatch(R"({"name":"A","version":6,"bundledWavetables":[{"frameCount":)" + v +
                                        R"(}],"lfoShapes":[{"lfo":)" + v + R"(,"table":[1]}],"stepSeqs":[{"length":)" +
                                        v + "}]}");
        // These three must stop the test, because the lines below take element 0 of each list.
        ASSERT_EQ(p.bundledWavetables.size(), 1u) << v;
        ASSERT_EQ(p.lfoShapes.size(), 1u) << v;
        ASSERT_EQ(p.stepSeqs.size(), 1u) << v;
        EXPECT_EQ(p.bundledWavetables[0].frameCount, c.frameCount) << v;
        EXPECT_EQ(p.lfoShapes[0].lfo, c.lfo) << v;
        EXPECT_EQ(p.stepSeqs[0].length, c.stepLength) << v;
    }
}

TEST(LegacyPatch, SimpleMetaSetsTheFlagAndItsBlock) {
    // The block steps have five slots that keep their position: 2.0 and "x" are not integers and
    // give -1, 4294967299 is 2^32 + 3 and gives 3, and the sixth value is ignored. A character or
    // effect without a text id is dropped, while one with an id gets 0.5 for an absent or mistyped
    // amount. The pad falls back to 0.5 on both axes, for a text and for a number beyond the float
    // range, and padActive accepts only a boolean, so 1 leaves it off.
    const Patch p = readLegacyPatch(R"({"name":"A","version":6,"simpleMeta":{
        "timbreName": 1, "blockSteps": [2, 2.0, "x", -7, 4294967299, 9],
        "character": [{"id":"warm","pos":0.25}, {"id":"air"}, {"id":"bad","pos":"1"}, {"pos":1}, "s", {"id":3}],
        "padX": "0.1", "padY": 1e39, "padActive": 1,
        "effects": [{"id":"delay"}, {"id":"tape","on":true,"amount":0.125,"character":1}, {"on":true}, 4]}})");
    EXPECT_EQ(linesWith(describe(p), "simple="),
              "simple=1 mv=1 timbre=| blocks=2,-1,-1,-7,3, char=[warm=0.25,air=0.5,bad=0.5,] pad=0.5,0.5,0 "
              "fx=[{delay,0,0.5,0.5}{tape,1,0.125,1}]\n");

    // The presence of the object sets the flag, even when it is empty. An empty block also moves
    // metaVersion from the patch's default of 2 to 1, so a block without a version can be told
    // from no block at all. Fields are checked one by one because these texts carry no version and
    // so also gain a tape_tone entry.
    const Patch empty = readLegacyPatch(R"({"name":"A","simpleMeta":{}})");
    EXPECT_TRUE(empty.savedFromSimple);
    EXPECT_EQ(empty.simpleMeta.metaVersion, 1u);
    EXPECT_EQ(readLegacyPatch(R"({"name":"A","simpleMeta":{"metaVersion":2}})").simpleMeta.metaVersion, 2u);

    const Patch none = readLegacyPatch(R"({"name":"A"})");
    EXPECT_FALSE(none.savedFromSimple);
    EXPECT_EQ(none.simpleMeta.metaVersion, 2u);  // untouched default
}

TEST(LegacyPatch, ScopeNamesAndTheirFallback) {
    // Names are matched with their case: "Filter" falls back to Complete, although "filter" is a
    // scope of its own, as the tape-tone cases below show by leaving its tone alone.
    const std::pair<const char*, PatchScope> cases[] = {
        {"complete", PatchScope::Complete},  {"oscillators", PatchScope::Oscillators},
        {"effect_tape", PatchScope::Tape},   {"effect_stutter", PatchScope::Stutter},
        {"Filter", PatchScope::Complete},    {"bogus", PatchScope::Complete},
        {"", PatchScope::Complete},
    };
    for (const auto& [name, scope] : cases) {
        const Patch p = readLegacyPatch(std::string(R"({"name":"A","version":6,"scope":")") + name + "\"}");
        EXPECT_EQ(p.scope, scope) << name;
    }
}

// Documents below version 6 of the scopes that hold the tape get its tone
// converted, or the converted default appended; every patch leaves version 6.
TEST(LegacyPatch, TapeToneStep) {
    // The entry count is there beside the tone because tapeTone looks only at the first match; a
    // default appended next to an existing entry would go unseen without it.
    struct Case {
        const char* text;
        float tone;  // NaN: no tape_tone entry
        std::size_t entries;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Complete, effects and effect_tape hold the tape, and an unknown scope counts as complete, so
    // their 0.5 becomes about 0.156; for effect_delay and filter it stays 0.5. The old tone 0.1
    // lies below the conversion's floor and gives 0. Version 7 is not below 6, so its tone is
    // kept, yet the patch still leaves as 6. For the large versions, 2147483648 is negative as a
    // signed number, 4294967297 leaves 1, and both get converted; 4294967302 is 2^32 + 6, leaves 6
    // and does not.
    const Case cases[] = {
        {R"({"name":"A","version":5,"scope":"complete","parameters":{"tape_tone":0.5}})", kToneOfHalf, 1},
        {R"({"name":"A","version":6})", none, 0},
        {R"({"name":"A"})", kToneOfHalf, 1},
        {R"({"name":"A","version":5,"scope":"effect_delay","parameters":{"tape_tone":0.5}})", 0.5f, 1},
        {R"({"name":"A","version":5,"scope":"filter","parameters":{"tape_tone":0.5}})", 0.5f, 1},
        {R"({"name":"A","version":5,"scope":"filter"})", none, 0},
        {R"({"name":"A","version":5,"scope":"effects","parameters":{"tape_tone":1}})", 0.31425938f, 1},
        {R"({"name":"A","version":5,"scope":"effect_tape","parameters":{"tape_tone":0.1}})", 0.0f, 1},
        {R"({"name":"A","version":5,"scope":"no-such-scope"})", kToneOfHalf, 1},
        {R"({"name":"A","version":7,"parameters":{"tape_tone":0.5}})", 0.5f, 1},
        // The version's low 32 bits, compared signed.
        {R"({"name":"A","version":-1})", kToneOfHalf, 1},
        {R"({"name":"A","version":2147483648})", kToneOfHalf, 1},
        {R"({"name":"A","version":4294967297})", kToneOfHalf, 1},
        {R"({"name":"A","version":4294967302})", none, 0},
        // A version that is not an integer counts as 1.
        {R"({"name":"A","version":6.0})", kToneOfHalf, 1},
        {R"({"name":"A","version":"6"})", kToneOfHalf, 1},
        // A tone beyond the float range is no entry, so the default is appended.
        {R"({"name":"A","version":5,"parameters":{"tape_tone":1e300}})", kToneOfHalf, 1},
    };
    for (const Case& c : cases) {
        const Patch p = readLegacyPatch(c.text);
        EXPECT_EQ(p.version, 6u) << c.text;
        EXPECT_EQ(p.parameters.size(), c.entries) << c.text;
        // An expected NaN needs its own branch, because EXPECT_NEAR fails whenever either side is
        // NaN, even if both are.
        if (std::isnan(c.tone)) {
            EXPECT_TRUE(std::isnan(tapeTone(p))) << c.text;
        } else {
            EXPECT_NEAR(tapeTone(p), c.tone, 5e-8) << c.text;
        }
    }
}

TEST(LegacyTapeTone, Table) {
    const float inf = std::numeric_limits<float>::infinity();
    // The result does not rise over the whole input range. Zero, negative values and NaN give 0.5,
    // small positive values up to about 0.271 give 0, and from there it climbs back towards 0.5.
    // The upper end is where 1 - 0.85 old reaches zero, at 1 / 0.85 or about 1.1765; beyond that
    // the logarithm behind the cutoff has no real value, so the limit is returned.
    const std::pair<float, float> cases[] = {
        {0.0f, 0.5f},
        {-1.0f, 0.5f},
        {-inf, 0.5f},
        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        // fc = 2000 Hz where 1 - 0.85 old = exp(-2000 x 2 pi / 48000), old = 0.2709819...
        {0.2709f, 0.0f},
        {0.2711f, 0.00012456f},
        {0.5f, kToneOfHalf},
        {1.0f, 0.31425938f},
        // Past 1 / 0.85 the old cutoff is unbounded: the limit 0.5.
        {1.0f / 0.85f + 1e-6f, 0.5f},
        {2.0f, 0.5f},
        {inf, 0.5f},
        {std::numeric_limits<float>::max(), 0.5f},
    };
    for (const auto& [old, tone] : cases) {
        const float got = legacyTapeTone(old);
        EXPECT_TRUE(std::isfinite(got)) << old;
        EXPECT_NEAR(got, tone, 2e-6) << old;
    }
    // Rises with the old tone between the floor and the pole's limit.
    float last = 0.0f;
    // The range stays inside the climbing part, above the floor at about 0.271 and below the limit
    // at about 1.1765. Starting lower or ending higher would meet flat stretches, where the strict
    // comparisons fail.
    for (float old = 0.28f; old < 1.17f; old += 0.01f) {
        const float got = legacyTapeTone(old);
        EXPECT_GT(got, last) << old;
        EXPECT_LT(got, 0.5f) << old;
        last = got;
    }
}

TEST(LegacyPatch, TextsThatAreNotPresetsGiveTheDefaultPatch) {
    // A refused text must give an untouched Patch, without the tape-tone step. That sets it apart
    // from an object with no version, which is read and gains a tape_tone entry.
    const std::string defaults = describe(Patch{});
    // Only strict JSON with an object at the top is read, so one fault anywhere refuses the whole
    // text: a trailing comma, a comment, single quotes, NaN, a byte that is not UTF-8, or a second
    // document behind the first. 1e999 belongs here because it does not even fit a double, whereas
    // 1e39 in the tests above fits one and costs only its own entry.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        R"({"name":"A",})",
        R"({"name":"A"} // saved by 0.3)",
        R"(/* old */ {"name":"A"})",
        R"({'name':'A'})",
        R"({"name":"A","version":NaN})",
        R"({"name":"A","macros":[1e999,1]})",
        R"({"name":"A","macros":[-Infinity,1]})",
        "{\"name\":\"A\xff\"}",
        R"({"name":"A"}{"name":"B"})",
        "[]",
        R"(["name","A"])",
        "1",
        R"("A")",
        "null",
        "true",
    };
    for (const std::string& text : cases) {
        const Patch p = readLegacyPatch(text);
        EXPECT_TRUE(p.name.empty()) << text;
        // The empty name alone does not prove a refusal, as the nameless object below shows, so
        // the whole patch is compared as well.
        EXPECT_EQ(describe(p), defaults) << text;
    }
    // An object without a name is read, yet its name stays empty.
    const Patch nameless = readLegacyPatch(R"({"script":"x","name":5})");
    EXPECT_TRUE(nameless.name.empty());
    EXPECT_EQ(nameless.script, "x");
}

TEST(LegacyPatch, DeepNestingAndLongTextsDoNotEndTheProgram) {
    // The brackets are balanced, so this is valid JSON nested 100000 deep under a key that takes
    // an object. A reader using a stack frame for each level could run out of stack here. The
    // value has to be passed over like other mistyped tags, with the name still read.
    const std::string deep = std::string(R"({"name":"A","tags":)") + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    EXPECT_EQ(readLegacyPatch(deep).name, "A");
    // The same depth without closing brackets is not valid JSON, so the result is the default
    // patch with its empty name.
    EXPECT_TRUE(readLegacyPatch(std::string(100000, '[')).name.empty());
}

} // namespace

} // namespace legacy_patch_test
} // namespace
