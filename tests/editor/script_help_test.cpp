/*
 * Checks the help given to script writers: word lists, completion, parameter paths, the scan for
 * handlers, the call around the caret and the worked examples. Most tests pass short strings
 * straight to the help functions, and completion reads a view of one engine that is built once and
 * shared. The examples go further: scriptOf() makes a whole script of each, which is then typed
 * into an editor, compiled and played for ten seconds in an engine of its own. Many checks rest on
 * counts and positions in the tables, so adding or moving an entry means changing the numbers here
 * as well.
 */
#include "editor/script_help/script_help.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include "code_editor/code_editor.h"
#include "code_editor/text_editor.h"
#include "editor/pages/script_page.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "script/compiler.h"
#include "script/program.h"
#include "script/script_param_resolver.h"
#include "script/script_runtime.h"
#include "engine/dsp/sequencing/note_context.h"
#include "engine/synth_view.h"
#include "editor_rig.h"

namespace {
namespace script_help_test {

namespace {

using namespace lumo::editor;
using Strings = std::vector<std::string>;

// Built on the first call and returned by all later ones. It is never deleted, so no destructor
// runs at exit while the static view made from it still exists.
lumo::dsp::SynthEngine& sharedEngine() {
    static auto* engine = [] {
        auto* e = new lumo::dsp::SynthEngine(makeScriptRuntime);
        e->prepare(48000.0, 512);
        return e;
    }();
    return *engine;
}

// The shared engine as the editor reads it.
const lumo::instrument::SynthView* sharedView() {
    // The view below is static and is built from these objects, so they are static as well and
    // last as long as it does.
    static const lumo::instrument::LiveSnapshot live;
    static const std::atomic<double> rate{48000.0};
    static const lumo::instrument::SynthView::Tables tables;
    static const lumo::instrument::SynthView view(sharedEngine(), tables, sharedEngine(), live, rate);
    return &view;
}

Strings complete(std::string_view word, bool inString = false, bool inComment = false) {
    Strings out;
    lumo::ui::CompletionRequest request;
    // The word travels as a pointer and a length, so it need not end in a null character. It must
    // stay alive until complete() returns.
    request.word = word.data();
    request.wordLength = word.size();
    request.inString = inString;
    request.inComment = inComment;
    request.suggestions = &out;
    ScriptPage::complete(sharedView(), request);
    return out;
}

TEST(ScriptHelp, WordListsFollowTheLanguage) {
    ASSERT_EQ(scriptKeywords().size(), 17u);
    EXPECT_EQ(scriptKeywords().front(), "on");
    EXPECT_EQ(scriptKeywords().back(), "false");
    ASSERT_EQ(scriptEventNames().size(), 10u);
    EXPECT_EQ(scriptEventNames().back(), "cc");
    const Strings names = builtinNames();
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.front(), "sin");
    EXPECT_EQ(names.back(), "skip");
    // The ASSERT protects the index 6 on the next line, as the one on the 10 event names protects
    // back().
    ASSERT_EQ(handlerTemplates().size(), 10u);
    EXPECT_STREQ(handlerTemplates()[6].signature, "cc(1)");
    // Every template compiles as the script page adds it.
    lumoscript::ScriptParamResolver resolver;
    for (const auto& t : handlerTemplates()) {
        lumoscript::Program program;
        EXPECT_TRUE(lumoscript::compile(handlerTemplateText(t), resolver, program)) << t.signature;
    }
}

TEST(ScriptHelp, TemplateTextLeavesAnEmptyLineBeforeEnd) {
    // Expected are the header, the description as # lines, one empty line to write in, and the
    // closing end. An added line in the template's description would show here first.
    EXPECT_EQ(handlerTemplateText(handlerTemplates()[0]),
              "on init\n# Runs once when the script loads.\n"
              "# Reads: bpm (host tempo), time (seconds since load), playing (transport).\n\nend\n");
}

// Matches keep the order of the tables and are not sorted: "a" gives "after" before "and", and
// "aftertouch" before "abs". "release" comes twice because two lists hold it and repeats are not
// merged. A word that is already complete is not offered again, so "on" gives nothing, and neither
// does the full id "osc1_wt_pos" in a string. Inside a comment nothing is offered, even for an
// empty word.
TEST(ScriptHelp, CompletionOffersByPrefixInTableOrder) {
    const struct {
        const char* word;
        bool inString;
        bool inComment;
        Strings expected;
    } cases[] = {
        {"re", false, false, {"repeat", "release", "release"}},
        {"on", false, false, {}},
        {"cl", false, false, {"clamp"}},
        {"a", false, false, {"after", "and", "aftertouch", "abs"}},
        {"held", false, false, {"held_count", "held_pitch"}},
        {"filt", false, true, {}},
        {"", false, true, {}},
        {"osc1_wt_pos", true, false, {}},
        {"zz", true, false, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.word, c.inString, c.inComment), c.expected) << c.word;
    // An empty word offers all 59 names outside strings.
    EXPECT_EQ(complete("").size(), 59u);
}

TEST(ScriptHelp, CompletionInsideAStringOffersParameterIdsInRowOrder) {
    Strings expected;
    lumoscript::ScriptParamResolver resolver;
    // Builds the expected list from the parameter table itself: rows with the prefix that the
    // resolver accepts, in table order. The row and stepped results are needed for the call but
    // not looked at.
    for (const auto& def : lumo::instrument::paramDefs) {
        std::uint32_t row = 0;
        bool stepped = false;
        if (std::string_view(def.id).starts_with("filt_") && resolver.resolve(def.id, row, stepped))
            expected.emplace_back(def.id);
    }
    // Keeps the comparison from passing on two empty lists, and makes expected[0] valid.
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(complete("filt_", true), expected);
    EXPECT_EQ(expected[0], "filt_type");
    // The order routings are not the script's.
    for (const auto& id : expected) EXPECT_NE(id, "filt_dist_order");
}

TEST(ScriptHelp, ParameterPathsComeFromTheResolverOnce) {
    // This call with a real view has to come first: the null view passed further down is answered
    // from the list that is already kept.
    const ScriptParamPaths& paths = scriptParamPaths(sharedView());
    // Both lists are read with one index below, so a difference in length must end the test here.
    ASSERT_EQ(paths.ids.size(), paths.groups.size());
    EXPECT_LE(paths.ids.size(), 381u);
    EXPECT_GT(paths.ids.size(), 300u);
    std::map<std::string, std::string> group;
    for (std::size_t i = 0; i < paths.ids.size(); ++i) group[paths.ids[i]] = paths.groups[i];
    // Looked up with count(), because operator[] on a map would insert the missing id with an
    // empty group.
    for (const char* refused : {"fx_chain_order", "filt_dist_order", "script_depth"})
        EXPECT_EQ(group.count(refused), 0u) << refused;
    EXPECT_EQ(group["osc1_wt_pos"], "Osc");
    EXPECT_EQ(group["filt_cutoff"], "Filter");
    // Later calls return the same list, whatever engine they pass.
    EXPECT_EQ(&scriptParamPaths(nullptr), &paths);
    // Built from an engine without a script runtime, the same ids.
    lumo::dsp::SynthEngine bare;
    const lumo::instrument::LiveSnapshot live;
    const std::atomic<double> rate{44100.0};
    const lumo::instrument::SynthView::Tables tables;
    const lumo::instrument::SynthView bareView(bare, tables, bare, live, rate);
    // Uses the function that collects the ids anew; scriptParamPaths() would return the kept list
    // without looking at this view.
    EXPECT_EQ(collectScriptParamPaths(&bareView).ids, paths.ids);
}

TEST(ScriptHelp, ScanHandlersFindsHeaderLines) {
    const std::string text = "var x = 0\n"
                             "on init\n"
                             "end\n"
                             "  on\tnote # every voice\n"
                             "onset = 1\n"
                             "on\n"
                             "on   # nothing\n"
                             "\ton cc(74)  \r\n"
                             "on note";
    const auto entries = scanHandlers(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].line, 2u);
    EXPECT_EQ(entries[0].header, "on init");
    EXPECT_EQ(entries[1].line, 4u);
    EXPECT_EQ(entries[1].header, "on note");
    EXPECT_EQ(entries[2].line, 8u);
    EXPECT_EQ(entries[2].header, "on cc(74)");
    EXPECT_EQ(entries[3].line, 9u);
    EXPECT_TRUE(scanHandlers("").empty());
}

TEST(ScriptHelp, EnclosingCallFollowsOpenCallsStringsAndComments) {
    // The argument is the number of commas at the call's own level, from 0. In "play(60, clamp(x,
    // 0, " the innermost open call is clamp with two commas, so 2; in "play(60, abs(x), " abs is
    // closed and the two commas belong to play. Commas and brackets in a string do not count, nor
    // do closers without an opener. The unknown name foo is passed over for the max around it, but
    // its comma is not added to max.
    const struct {
        const char* line;
        const char* name; // null: none
        std::uint32_t argument;
    } cases[] = {
        {"log(\",(\", ", "log", 1},
        {"x = 1 # max(", nullptr, 0},
        {"max(foo(1,", "max", 0},
        {"clamp(x, ", "clamp", 1},
        {"clamp(x, 1)", nullptr, 0},
        {"play(60, clamp(x, 0, ", "clamp", 2},
        {"play(60, abs(x), ", "play", 2},
        {"modulate(\"filt_", "modulate", 0},
        {"foo(\"abc", nullptr, 0},        // in a string, only the innermost call counts
        {"max(foo(\"abc", nullptr, 0},
        {"))) min(", "min", 0},
        {"(", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto call = enclosingCall(c.line);
        if (c.name == nullptr) {
            EXPECT_FALSE(call.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(call.has_value()) << c.line;
        EXPECT_EQ(call->name, c.name) << c.line;
        EXPECT_EQ(call->argument, c.argument) << c.line;
    }
}

// The split keeps the range with the name, so "pitch: 0..127" is one entry. "random", an unknown
// name and an empty one all give an empty list, so the caller cannot tell from it whether the
// function exists.
TEST(ScriptHelp, ArgumentNamesSplitTheHelpAtCommas) {
    EXPECT_EQ(builtinArgumentNames("clamp"), (Strings{"x", "lo", "hi"}));
    EXPECT_EQ(builtinArgumentNames("play"), (Strings{"pitch: 0..127", "velocity: 0..127", "durationMs"}));
    EXPECT_TRUE(builtinArgumentNames("random").empty());
    EXPECT_TRUE(builtinArgumentNames("nosuch").empty());
    EXPECT_TRUE(builtinArgumentNames("").empty());
}

// ---- the worked examples ----

// The globals an example's names need, by title.
const std::map<std::string, std::vector<std::string>> kNeeds = {
    {"Chord progression", {"Progression step"}}, {"Scale locked melody", {"Melody walk"}},
    {"Phrase mutation", {"Phrase step"}},        {"Count hits", {"Per voice counter"}},
    {"No two alike", {"Round robin"}},           {"Counter reset", {"Global counter"}},
};

// Returns null when no example has the title. scriptOf() uses the result without a check, so the
// titles in kNeeds must match the table letter for letter.
const ScriptSample* sampleTitled(std::string_view title) {
    for (const auto& s : scriptSamples())
        if (title == s.title) return &s;
    return nullptr;
}

// The whole script an example makes: the globals it needs, then its handler.
std::string scriptOf(const ScriptSample& sample) {
    std::string text;
    if (auto it = kNeeds.find(sample.title); it != kNeeds.end())
        for (const auto& title : it->second) text += std::string(sampleTitled(title)->code);
    const std::string group = sample.group;
    // An example of globals has no handler around it. It stands at the top level, followed by an
    // empty note handler.
    if (group == "globals") return text + std::string(sample.code) + "on note\nend\n";
    // The cc event needs a controller number in its header. It is 1 here, the controller that the
    // ten-second run sends.
    text += "on " + (group == "cc" ? std::string("cc(1)") : group) + "\n";
    text += std::string(sample.code);
    // Can be appended directly because the example's code ends with a line feed, which the next
    // test checks.
    text += "end\n";
    return text;
}

TEST(ScriptSamples, RowsAreGroupedCommentedAndEndWithALineFeed) {
    const auto rows = scriptSamples();
    // The ASSERT also covers the fixed indices 11 and 34 below.
    ASSERT_EQ(rows.size(), 42u);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view code = rows[i].code;
        // front() and back() are undefined on an empty view, so an empty example must end the test
        // here.
        ASSERT_FALSE(code.empty()) << rows[i].title;
        EXPECT_EQ(code.front(), '#') << rows[i].title;
        EXPECT_EQ(code.back(), '\n') << rows[i].title;
        EXPECT_TRUE(scanHandlers(code).empty()) << rows[i].title; // no header of its own
        // Groups must come in alphabetical order. Equal neighbours are allowed, so the examples of
        // one group stand together.
        if (i > 0) {
            EXPECT_LE(std::string_view(rows[i - 1].group), std::string_view(rows[i].group)) << i;
        }
    }
    EXPECT_STREQ(rows[11].title, "Global counter");
    EXPECT_EQ(rows[11].code,
              "# A global counter shared across every voice and every event. The\n"
              "# mod matrix has no way to count notes - this is script-only.\n"
              "var note_count = 0\n");
    EXPECT_EQ(rows[34].code,
              "# A non-linear pitchbend curve: gentle near the centre, aggressive at\n"
              "# the extremes. The synth's built-in bend is strictly linear; the\n"
              "# mod-matrix bend source is also linear.\n"
              "modulate(\"master_tune\", value * value * value * 1200)\n");
}

// Types a script into the script page's editor key by key as a person does:
// Enter between lines, and after Enter only the indentation the editor did not
// already give (Backspace where it gave too much).
std::string typedByHand(std::string_view script) {
    lumo::ui::CodeEditor code;
    TextEditor& e = code.editor();
    std::size_t from = 0;
    bool first = true;
    while (from < script.size()) {
        const std::size_t nl = script.find('\n', from);
        const std::string_view line = script.substr(from, nl == std::string_view::npos ? script.npos : nl - from);
        from = nl == std::string_view::npos ? script.size() : nl + 1;
        // Enter is typed before each line but the first, so that the editor's own indentation is
        // there when the line's text is compared with it.
        if (!first) e.typeChar('\n');
        first = false;
        // A line of nothing but blanks counts as indentation in full, since find_first_not_of
        // finds no other character in it.
        const std::size_t indent = line.find_first_not_of(" \t") == line.npos ? line.size() : line.find_first_not_of(" \t");
        for (;;) {
            // What the editor has put between the start of the line and the caret. If the wanted
            // indentation begins with it, the rest of the line is typed from there; otherwise one
            // Backspace is pressed and the text read again. With four blanks given and two wanted,
            // it goes back until at most two are left. Empty text is a prefix of every line, so
            // the loop ends there at the latest.
            const std::string now = e.text({e.currentCursor().caret.line, 0}, e.currentCursor().caret);
            if (line.substr(0, indent).starts_with(now)) {
                for (const char c : line.substr(now.size())) e.typeChar(static_cast<unsigned char>(c));
                break;
            }
            e.backspace(false);
        }
        // The loop above stops once the script is used up, so a closing line feed is never met as
        // a line of its own. It is typed here, and the indentation the editor then gives is
        // removed back to column 0.
        if (nl != std::string_view::npos && from == script.size()) {
            e.typeChar('\n');
            while (e.currentCursor().caret.index > 0) e.backspace(false);
        }
    }
    return e.text();
}

// Hand-typed brackets and quotes come out as written: the editor steps over
// every closer it put in itself, so nothing is doubled or left behind.
TEST(ScriptSamples, EveryExampleTypedByHandComesOutAsWritten) {
    for (const auto& sample : scriptSamples()) {
        SCOPED_TRACE(sample.title);
        const std::string text = scriptOf(sample);
        EXPECT_EQ(typedByHand(text), text);
    }
    for (const HandlerTemplate& handler : handlerTemplates()) {
        SCOPED_TRACE(handler.signature);
        const std::string text = handlerTemplateText(handler);
        EXPECT_EQ(typedByHand(text), text);
    }
    // Short texts with what the editor closes by itself: quotes within brackets, brackets of
    // different kinds inside one another, and closers directly before a line end.
    const std::vector<std::string> lines = {
        "ramp(\"filt_cutoff\", 4000, 80)\n",
        "x = [1, 2]\n",
        "log(1)\n",
        "on note\n  if velocity > 100\n    ramp(\"filt_cutoff\", 4000, 80)\n  end\nend\n",
        "on init\n  log(\"a, b\", [1, {2}], 'c')\nend\n",
    };
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        EXPECT_EQ(typedByHand(text), text);
    }
}

// Every example compiles in its handler and plays ten seconds in the engine
// under notes, clip notes, controllers, bend, pressure and a running
// transport, with no fault and finite audio.
TEST(ScriptSamples, EveryExampleCompilesAndRunsTenSeconds) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kSpan = 64;
    for (const auto& sample : scriptSamples()) {
        SCOPED_TRACE(sample.title);
        const std::string text = scriptOf(sample);
        // A new engine for each example, so that globals, held notes and log messages of one do
        // not carry over to the next.
        lumo::dsp::SynthEngine engine(makeScriptRuntime);
        engine.prepare(kRate, 512);
        engine.setScript(text);
        ScriptRuntime* runtime = scriptRuntimeOf(engine.script());
        ASSERT_NE(runtime, nullptr);
        // The first error is read only when the check fails, since the text streamed after a gtest
        // check is evaluated only then. The ASSERT ends the whole test, so the examples after a
        // broken one are not run.
        ASSERT_TRUE(runtime->errors().empty()) << runtime->errors()[0].line << ": " << runtime->errors()[0].message
                                               << "\n" << text;
        float left[kSpan];
        float right[kSpan];
        float* outs[2] = {left, right};
        // 10 x 48000 / 64 = 7500 calls of 64 frames each.
        const auto calls = static_cast<std::uint32_t>(10.0 * kRate / kSpan);
        double beat = 0.0;
        bool bad = false;
        std::uint32_t seen = 0;
        std::vector<std::string> faults;
        for (std::uint32_t call = 0; call < calls; ++call) {
            // The transport stands still for the first 20 calls, or 1280 frames, so each script
            // meets both a stopped and a running host.
            const bool playing = call >= 20;
            engine.setTransport(120.0, playing, beat);
            // 120 beats a minute are 2 beats a second, so a call of 64 frames moves the position
            // on by 64 / 48000 x 2, about 0.0027 beats.
            if (playing) beat += kSpan / kRate * 2.0;
            // A phrase of notes a quarter second apart, two of them clip notes.
            const std::uint32_t step = call % 188;
            // The key rises by 7 with each new phrase and starts again after five: 40, 47, 54, 61,
            // 68.
            const std::uint32_t key = 40 + (call / 188) % 5 * 7;
            if (step == 0) engine.hostNoteOn(1, key, 0.9f);
            if (step == 40) {
                lumo::dsp::NoteOnContext context;
                context.tag = 4800;
                // The second note, an octave higher, overlaps the first: it sounds from step 40 to
                // 90, the first from step 0 to 150. Both are released before the next phrase
                // changes the key.
                engine.hostNoteOnWithContext(1, key + 12, 0.6f, 7, &context);
            }
            if (step == 90) engine.hostNoteOff(1, key + 12);
            if (step == 150) engine.hostNoteOff(1, key);
            // The controllers sweep their ranges in turn: this one goes from 0 to 1 in tenths, the
            // bend follows a sine between -1 and 1, and the pressure goes from 0 to 1 in ninths.
            if (call % 30 == 5) engine.controlChange(1, 1, static_cast<float>((call / 30) % 11) / 10.0f);
            if (call % 25 == 3) engine.pitchBend(1, std::sin(call * 0.01f));
            if (call % 40 == 9) engine.channelPressure(1, static_cast<float>((call / 40) % 10) / 9.0f);
            engine.render(outs, 2, kSpan);
            for (std::uint32_t i = 0; i < kSpan; ++i) bad = bad || !std::isfinite(left[i]) || !std::isfinite(right[i]);
            // Read after each call and from where the last reading stopped, so a message is looked
            // at once and soon after it was written.
            for (const std::uint32_t end = runtime->logSequence(); seen < end; ++seen) {
                const std::string line = runtime->logMessage(seen);
                if (line.find("fault") != std::string::npos || line.find("suspended") != std::string::npos)
                    faults.push_back(line);
            }
        }
        EXPECT_FALSE(bad);
        // front() on an empty list would be undefined, but the streamed part is evaluated only
        // when the check fails, and then the list has an entry.
        EXPECT_TRUE(faults.empty()) << faults.front();
        // A script that stopped along the way fails here even if no log line said so.
        EXPECT_TRUE(runtime->running());
    }
}

// The tick template's rate is the one the live engine runs the handler at: a
// tick handler that logs once per run, played for two seconds at 48 kHz in
// the host's blocks, logs twice the number the template gives.
TEST(ScriptHelp, TheTickTemplateSaysHowOftenTheHandlerRuns) {
    const HandlerTemplate* tick = nullptr;
    for (const HandlerTemplate& t : handlerTemplates())
        if (std::string_view(t.signature) == "tick") tick = &t;
    ASSERT_NE(tick, nullptr);
    std::cmatch said;
    // Takes the number out of the help text itself, so that text and engine are held against each
    // other. The match refers into the description and copies nothing from it.
    ASSERT_TRUE(std::regex_search(tick->description, said, std::regex("([0-9]+) times a second at 48 kHz")))
        << tick->description;
    const int perSecond = std::stoi(said[1].str());

    editortest::Instrument instrument; // prepared at 48 kHz
    instrument.session.tracked().setScript("on tick\n  log(index)\nend\n");
    instrument.renderBlocks(1); // the program is adopted
    ScriptRuntime* runtime = scriptRuntimeOf(instrument.synth().script());
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(runtime->running());
    // Taken after the block that adopts the script, so runs of the handler during that block are
    // not counted.
    const std::uint32_t before = runtime->logSequence();
    instrument.renderBlocks(375); // 96,000 frames
    // Two seconds must give exactly twice the stated rate: if the text said 100 times a second,
    // the log would have to grow by 200.
    EXPECT_EQ(runtime->logSequence() - before, static_cast<std::uint32_t>(2 * perSecond));
}

} // namespace

} // namespace script_help_test
} // namespace
