/*
 * Checks the conversions between an AuditionMotif, a loop length with its notes, and its two
 * document forms, a JSON object and a clip. Motifs come from motifOf or parsed text, and results
 * are flattened to strings by describe or compact, so one comparison covers the loop, every note
 * and their order. The tables pin how values are clamped, defaulted or dropped, and the round
 * trips pin what a write keeps when it is given the object or clip that was read before. Where
 * diagnostics are checked, the full list of codes with their paths is compared, so an extra report
 * fails as well as a lost one.
 */
#include "presets/audition_motif_doc.h"

#include "documents/json_writer.h"
#include "../documents/doc_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {
namespace audition_motif_doc_test {

using namespace lumo::instrument;
using lumo::json::Value;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using Codes = std::vector<std::string>;

namespace {

// "loop|start+length:note@velocity,..." or "none".
std::string describe(const std::optional<AuditionMotif>& motif) {
    // An empty optional prints as a word of its own, so a table row can tell "no motif" from a
    // motif with any loop length.
    if (!motif) return "none";
    std::ostringstream out;
    out << motif->loopBeats << "|";
    for (std::size_t i = 0; i < motif->notes.size(); ++i) {
        const MotifNote& n = motif->notes[i];
        // The stream's default six significant digits let a float velocity of 0.8f print as 0.8,
        // so expected strings can use the short form. Differences beyond the sixth digit do not
        // show here.
        out << (i ? "," : "") << n.startBeat << "+" << n.lengthBeats << ":" << n.note << "@" << n.velocity;
    }
    return out.str();
}

// Takes the notes unfiltered, so a test can build motifs that the reader would never return, such
// as one without notes or with a note ending on the loop's end.
AuditionMotif motifOf(double loop, std::vector<MotifNote> notes) {
    AuditionMotif m;
    m.loopBeats = loop;
    m.notes = std::move(notes);
    return m;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. When the text does
// not read as a clip, the test is marked as failed and the caller goes on with a default clip
// instead of dereferencing an empty optional.
lumo::doc::ClipDocument clipFrom(const std::string& text) {
    lumo::doc::Diagnostics diags;
    auto clip = lumo::doc::readClip(parseOrFail(text), diags);
    EXPECT_TRUE(clip.has_value()) << text;
    return clip ? *clip : lumo::doc::ClipDocument{};
}

} // namespace

TEST(AuditionMotifObject, Writes) {
    // Note keys are made from the position in the list, n1 and then n2, and velocities are written
    // in the short text of the float.
    EXPECT_EQ(compact(writeAuditionMotif(motifOf(4, {{0, 1, 60, 0.8f}, {1.5, 0.25, 67, 1.0f}}))),
              R"({"loopBeats":4,"notes":{"n1":{"startBeat":0,"lengthBeats":1,"note":60,"velocity":0.8},)"
              R"("n2":{"startBeat":1.5,"lengthBeats":0.25,"note":67,"velocity":1}}})");
    // A motif without notes is written with an empty notes object, which the reader turns into
    // "none", so this one does not survive a round trip.
    EXPECT_EQ(compact(writeAuditionMotif(motifOf(8, {}))), R"({"loopBeats":8,"notes":{}})");
    // A note the reader will drop is still written as it is.
    EXPECT_EQ(compact(writeAuditionMotif(motifOf(4, {{3.5, 0.5, 60, 0.3f}}))),
              R"({"loopBeats":4,"notes":{"n1":{"startBeat":3.5,"lengthBeats":0.5,"note":60,"velocity":0.3}}})");
}

// The loop length is clamped before notes are tested against it: 64 becomes 32, so a note from 20
// to 21 stays, and 0.25 becomes 1, so a note ending at 0.5 stays. A motif whose notes are all
// dropped reads as "none", the same as one without any.
TEST(AuditionMotifObject, ReadTable) {
    // The diagnostics column is empty in every row: clamping, dropping and falling back to a
    // default for a wrong type are all silent. The note 4294967356 is 2^32 + 60, which would wrap
    // to a valid 60 if it were narrowed to 32 bits before the range check. Truncation comes before
    // that check, so -0.5 becomes 0 and stays while -1 is dropped.
    const struct { const char* text; const char* motif; Codes diags; } cases[] = {
        {R"({"loopBeats":4,"notes":{"n1":{"startBeat":0,"lengthBeats":1,"note":60,"velocity":0.5}}})", "4|0+1:60@0.5", {}},
        // Only notes that end strictly inside the loop are kept.
        {R"({"loopBeats":4,"notes":{"n1":{"startBeat":3.5,"lengthBeats":0.5}}})", "none", {}},
        {R"({"loopBeats":4,"notes":{"n1":{"startBeat":3.25,"lengthBeats":0.5}}})", "4|3.25+0.5:60@0.8", {}},
        {R"({"loopBeats":4,"notes":{"n1":{"startBeat":3,"lengthBeats":0.5}}})", "4|3+0.5:60@0.8", {}},
        {R"({"notes":{"a":{"startBeat":-0.5}}})", "none", {}},
        {R"({"notes":{"a":{"lengthBeats":0}}})", "none", {}},
        // Loop length: clamped to 1..32, 4 when absent or not a number.
        {R"({"loopBeats":64,"notes":{"a":{"startBeat":20}}})", "32|20+1:60@0.8", {}},
        {R"({"loopBeats":0.25,"notes":{"a":{"startBeat":0,"lengthBeats":0.5}}})", "1|0+0.5:60@0.8", {}},
        {R"({"notes":{"a":{"startBeat":2}}})", "4|2+1:60@0.8", {}},
        {R"({"loopBeats":"8","notes":{"a":{"startBeat":2}}})", "4|2+1:60@0.8", {}},
        {R"({"loopBeats":1e300,"notes":{"a":{"startBeat":30}}})", "32|30+1:60@0.8", {}},
        // Note numbers: truncated toward zero, 0..127 only, huge ones dropped.
        {R"({"notes":{"a":{"note":128}}})", "none", {}},
        {R"({"notes":{"a":{"note":-1}}})", "none", {}},
        {R"({"notes":{"a":{"note":127.9}}})", "4|0+1:127@0.8", {}},
        {R"({"notes":{"a":{"note":-0.5}}})", "4|0+1:0@0.8", {}},
        {R"({"notes":{"a":{"note":1e300}}})", "none", {}},
        {R"({"notes":{"a":{"note":-1e300}}})", "none", {}},
        {R"({"notes":{"a":{"note":4294967356}}})", "none", {}},
        {R"({"notes":{"a":{"note":"64"}}})", "4|0+1:60@0.8", {}},
        // Velocity: clamped to 0..1 in double, 0.8 when absent.
        {R"({"notes":{"a":{"velocity":1.5}}})", "4|0+1:60@1", {}},
        {R"({"notes":{"a":{"velocity":-2}}})", "4|0+1:60@0", {}},
        {R"({"notes":{"a":{"velocity":1e300}}})", "4|0+1:60@1", {}},
        {R"({"notes":{"a":{}}})", "4|0+1:60@0.8", {}},
        // Keys are not looked at; document order is kept; a member that is
        // no object is a note of defaults.
        {R"({"notes":{"n9":{"note":62},"n1":{"note":61},"zz":{"note":200}}})", "4|0+1:62@0.8,0+1:61@0.8", {}},
        {R"({"notes":{"n1":7}})", "4|0+1:60@0.8", {}},
        {R"({"notes":{}})", "none", {}},
        {R"({"notes":[{"note":60}]})", "none", {}},
        {R"({"loopBeats":4})", "none", {}},
        {R"([1,2])", "none", {}},
    };
    for (const auto& c : cases) {
        lumo::doc::Diagnostics diags;
        EXPECT_EQ(describe(readAuditionMotif(parseOrFail(c.text), diags, "/state/auditionMotif")), c.motif) << c.text;
        EXPECT_EQ(codes(diags), c.diags) << c.text;
    }
}

// Values built in memory can hold what no document text can; they read as
// absent and are reported.
TEST(AuditionMotifObject, NonFiniteNumbersReadAsAbsent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Value note = Value::makeObject();
    note.set("startBeat", Value::makeNumber(1));
    note.set("note", Value::makeNumber(nan));
    note.set("velocity", Value::makeNumber(nan));
    // Set last but expected before note and velocity in the codes below, so the expected order is
    // not the order of the members in the object.
    note.set("lengthBeats", Value::makeNumber(inf));
    Value notes = Value::makeObject();
    notes.set("n1", note);
    Value motif = Value::makeObject();
    // Minus infinity gives the default of 4. Were it clamped like a finite number that is too
    // small, the loop would be 1.
    motif.set("loopBeats", Value::makeNumber(-inf));
    motif.set("notes", notes);
    lumo::doc::Diagnostics diags;
    // Only startBeat is finite, so the leading 1 is the one value taken from the note. Three bad
    // numbers do not drop it; each takes its default.
    EXPECT_EQ(describe(readAuditionMotif(motif, diags, "/state/auditionMotif")), "4|1+1:60@0.8");
    EXPECT_EQ(codes(diags), (Codes{"bad-number@/state/auditionMotif/loopBeats",
                                   "bad-number@/state/auditionMotif/notes/n1/lengthBeats",
                                   "bad-number@/state/auditionMotif/notes/n1/note",
                                   "bad-number@/state/auditionMotif/notes/n1/velocity"}));
}

TEST(AuditionMotifObject, RoundTripKeepsUnknownMembersAndNumberTexts) {
    // A newer version's members at the top survive; the numbers keep their
    // texts; notes are written again from the motif.
    const std::string text =
        R"({"loopBeats":8.0,"notes":{"n1":{"startBeat":0.50,"lengthBeats":1,"note":60,"velocity":0.8}},)"
        R"("swing":0.25,"ext":{"com.example":{"a":[1,2]}}})";
    const Value previous = parseOrFail(text);
    const auto motif = readAuditionMotif(previous);
    // Stops the test here when nothing was read, since the optional is dereferenced below.
    ASSERT_TRUE(motif.has_value());
    // Comparing with the original text shows that 8.0 and 0.50 are taken over from the previous
    // object. Written from the motif alone they would be 8 and 0.5.
    EXPECT_EQ(compact(writeAuditionMotif(*motif, previous)), text);

    // A changed motif: the new values are written, the unknown members stay.
    AuditionMotif edited = *motif;
    // The text of a number is kept only while its value is the same: 8.0 gives way to 4 here,
    // while the untouched start stays 0.50.
    edited.loopBeats = 4;
    edited.notes.push_back({2, 0.5, 64, 0.3f});
    EXPECT_EQ(compact(writeAuditionMotif(edited, previous)),
              R"({"loopBeats":4,"notes":{"n1":{"startBeat":0.50,"lengthBeats":1,"note":60,"velocity":0.8},)"
              R"("n2":{"startBeat":2,"lengthBeats":0.5,"note":64,"velocity":0.3}},)"
              R"("swing":0.25,"ext":{"com.example":{"a":[1,2]}}})");

    // Without a previous object (or with one of another kind) nothing is added.
    EXPECT_EQ(compact(writeAuditionMotif(*motif, Value())), compact(writeAuditionMotif(*motif)));
    EXPECT_EQ(compact(writeAuditionMotif(*motif, parseOrFail("[1]"))), compact(writeAuditionMotif(*motif)));
}

TEST(AuditionClip, MotifToClip) {
    // Without an earlier clip, the kind, spec, plugin and grid members are filled in by the
    // conversion. The loop length becomes the clip's length, and each note's start, length, note
    // and velocity become at, len, pitch and vel.
    const auto clip = motifToClip(motifOf(6, {{0, 1, 60, 0.8f}, {2.5, 0.5, 72, 0.1f}}));
    // The velocity is the float's short text, not 0.800000011920929.
    EXPECT_EQ(compact(lumo::doc::writeClip(clip)),
              R"({"kind":"clip","spec":"1.0","plugin":"orvanta","length":6,"grid":"1/16","notes":[)"
              R"({"at":0,"len":1,"pitch":60,"vel":0.8},{"at":2.5,"len":0.5,"pitch":72,"vel":0.1}]})");
    EXPECT_EQ(describe(motifFromClip(clip)), "6|0+1:60@0.8,2.5+0.5:72@0.1");
}

// Clip notes follow other rules than the motif object. Pitch is rounded, not truncated: 60.5 gives
// 61, -0.4 gives 0, and 127.5 gives 128 and is dropped. A missing vel means 1 instead of 0.8, and
// a missing len drops the note instead of giving it a length of 1. The nudge is added to the
// start, so 1 - 0.25 is 0.75.
TEST(AuditionClip, MotifFromClipTable) {
    // Ends in a comma, so each row must supply at least one member; the closing brace is added in
    // the loop below.
    const std::string head = R"({"kind":"clip","spec":"1.0",)";
    const struct { const char* members; const char* motif; } cases[] = {
        {R"("length":4,"notes":[{"at":1,"nudge":-0.25,"len":1,"pitch":60,"vel":0.5}])", "4|0.75+1:60@0.5"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":60.5}])", "4|0+1:61@1"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":60.4}])", "4|0+1:60@1"},
        {R"("length":4,"notes":[{"at":0,"pitch":60}])", "none"},
        {R"("length":4,"notes":[{"at":3.5,"len":0.5,"pitch":60}])", "none"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":127.5}])", "none"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":-0.4}])", "4|0+1:0@1"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":1e300}])", "none"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":-1e300}])", "none"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":60,"vel":3}])", "4|0+1:60@1"},
        {R"("length":4,"notes":[{"at":0,"len":1,"pitch":60,"vel":1e300}])", "4|0+1:60@1"},
        {R"("length":64,"notes":[{"at":20,"len":1,"pitch":60}])", "32|20+1:60@1"},
        {R"("length":0.5,"notes":[{"at":0,"len":0.5,"pitch":60}])", "1|0+0.5:60@1"},
        // A note that names a voice, and one the clip reader kept as written, are skipped.
        {R"("extensions":["com.quorvale.voices/1"],"voices":{"kick":"k"},)"
         R"("length":4,"notes":[{"at":0,"len":1,"voice":"kick"},{"len":1},{"at":1,"len":1,"pitch":48}])",
         "4|1+1:48@1"},
        {R"("length":4,"notes":[])", "none"},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.members + "}";
        EXPECT_EQ(describe(motifFromClip(clipFrom(text))), c.motif) << text;
    }
}

TEST(AuditionClip, NonFiniteClipValuesReadAsAbsent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    lumo::doc::ClipDocument clip;
    clip.length = nan;
    lumo::doc::ClipNote good;
    good.at = 0;
    good.len = 1;
    good.pitch = 60;
    good.vel = nan;
    // Each bad note starts as a copy of good, whose velocity is NaN, so vel is set to a finite
    // number again. That leaves one bad value per note, and the codes show which one was reported.
    lumo::doc::ClipNote badPitch = good;
    badPitch.pitch = nan;
    badPitch.vel = 0.5;
    lumo::doc::ClipNote badStart = good;
    badStart.at = std::numeric_limits<double>::infinity();
    badStart.vel = 0.5;
    clip.notes = {good, badPitch, badStart};
    lumo::doc::Diagnostics diags;
    // A NaN velocity costs the first note only its velocity, which becomes 1, while a bad pitch or
    // start drops the whole note. The NaN length reads as the default loop of 4.
    EXPECT_EQ(describe(motifFromClip(clip, diags, "/audition")), "4|0+1:60@1");
    // The path names the field when just that value is replaced, and the note itself when the note
    // is dropped. Indexes count the clip's notes from 0, dropped ones included.
    EXPECT_EQ(codes(diags), (Codes{"bad-number@/audition/length", "bad-number@/audition/notes/0/vel",
                                   "bad-number@/audition/notes/1", "bad-number@/audition/notes/2"}));
}

TEST(AuditionClip, RoundTripKeepsTheRestOfTheClip) {
    const std::string text =
        R"({"kind":"clip","spec":"1.0","id":"groove","plugin":"orvanta","length":8.0,"grid":"1/8",)"
        R"("tempo":[{"at":0,"bpm":92}],"notes":[{"at":0.0,"len":1,"pitch":60,"vel":0.8}],)"
        R"("mood":"dark","ext":{"com.example":true}})";
    const auto clip = clipFrom(text);
    const auto motif = motifFromClip(clip);
    ASSERT_TRUE(motif.has_value());
    // Both sides go through writeClip, so the comparison shows only what the trip through the
    // motif changes, not how the clip writer lays out its text.
    EXPECT_EQ(compact(lumo::doc::writeClip(motifToClip(*motif, clip))), compact(lumo::doc::writeClip(clip)));

    AuditionMotif edited = *motif;
    // The new note ends at 4 + 2 = 6, inside the loop of 8. The loop length is left alone, which
    // is why its text 8.0 is expected to survive below.
    edited.notes.push_back({4, 2, 65, 0.25f});
    const std::string written = compact(lumo::doc::writeClip(motifToClip(edited, clip)));
    // Looks for fragments instead of the whole text, so the order of the members is not pinned
    // here, and each lost one is reported by itself.
    for (const char* kept : {R"("id":"groove")", R"("grid":"1/8")", R"("tempo":[{"at":0,"bpm":92}])",
                             R"("mood":"dark")", R"("ext":{"com.example":true})", R"("length":8.0)"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept << " in " << written;
    }
    EXPECT_NE(written.find(R"({"at":4,"len":2,"pitch":65,"vel":0.25})"), std::string::npos) << written;
}

} // namespace audition_motif_doc_test
} // namespace
