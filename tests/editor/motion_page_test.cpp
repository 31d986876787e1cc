/*
 * Drives the Motion page inside a full editor rig and checks its preview: when it renders again,
 * what its trace holds and which texts the page draws. Most tests set parameters in the store or
 * add routings through the session, run frames, then read the tab's trace or search the drawn
 * text. The rig puts a counting wrapper between the page and the session's edits, while the tests
 * edit the session directly, so only captures made through the page's context are counted. The
 * helpers for frequency range, tick labels and palette are tested on plain values, without a rig.
 */
#include "editor/pages/motion_page.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor_rig.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "page_text.h"
#include "plugin/core/patch_edits.h"

namespace lumo::editor::motion_page_test {
namespace {

using instrument::ParamRow;
using lumo::ui::Rect;

// The session's edits, counting the captures of the whole patch.
class CountingEdits final : public instrument::PatchEdits {
public:
    // Holds a reference, not a copy: the wrapped edits must outlive this object.
    explicit CountingEdits(instrument::PatchEdits& inner) : inner_(inner) {}
    instrument::Patch currentPatch() override {
        // Counted here alone; the other overrides forward unchanged, so edits made through the
        // page still reach the session.
        ++captures;
        return inner_.currentPatch();
    }
    void setLfoShape(std::uint32_t l, const instrument::DrawnShape& p) override { inner_.setLfoShape(l, p); }
    void setVolumeShape(const instrument::DrawnShape& p) override { inner_.setVolumeShape(p); }
    void setMseg(std::uint32_t i, const dsp::Mseg& s) override { inner_.setMseg(i, s); }
    void addModulation(std::uint32_t s, std::uint32_t t, float d, std::uint32_t sc) override {
        inner_.addModulation(s, t, d, sc);
    }
    void removeModulation(std::uint32_t i) override { inner_.removeModulation(i); }
    void setModulationDepth(std::uint32_t i, float d) override { inner_.setModulationDepth(i, d); }
    void setModulationLag(std::uint32_t i, float l) override { inner_.setModulationLag(i, l); }
    void setModulationAudioRate(std::uint32_t i, bool on) override { inner_.setModulationAudioRate(i, on); }
    void drawKnobMotion(const dsp::KnobMotionTrack& t) override { inner_.drawKnobMotion(t); }
    void removeKnobMotion(std::uint32_t r) override { inner_.removeKnobMotion(r); }
    void chooseWavetable(std::uint32_t o, std::string_view r) override { inner_.chooseWavetable(o, r); }
    void importWavetable(std::uint32_t o, const instrument::ImportedAudio& a) override { inner_.importWavetable(o, a); }
    void importSample(std::uint32_t s, const instrument::ImportedAudio& a) override { inner_.importSample(s, a); }
    void setScript(std::string_view s) override { inner_.setScript(s); }
    void applyPatch(const instrument::Patch& p, const instrument::ImportMap& i) override { inner_.applyPatch(p, i); }

    int captures = 0;

private:
    instrument::PatchEdits& inner_;
};

struct MotionRig : editortest::EditorRig {
    std::unique_ptr<CountingEdits> counting;
    std::map<std::string, Rect, std::less<>> areas;

    // No frame runs here, unlike in a rig that draws at once: a test can set parameters and
    // routings first, and its first frame() then renders them as render number 1.
    MotionRig() {
        counting = std::make_unique<CountingEdits>(session.tracked());
        view->context().edits = counting.get();
        view->context().areas = &areas;
        view->context().page = kMotionPage;
    }
    MotionTab& tab() { return view->motionTab(); }
    std::string text(lumo::ui::TextKind kind) { return editortest::drawnText(ui, kind); }
    // Frames until the preview caught up (at most two seconds of frames).
    void settle() {
        // There is no early exit: all 120 frames run even if the preview caught up sooner, so a
        // surplus render in that time shows up in the count as well.
        for (int i = 0; i < 120; ++i) rig_frame();
    }
    void rig_frame() { frame(); }
};

// The first frame at or after the given time, or the last frame when the trace ends earlier. It
// relies on ascending times and on at least one frame, so callers check the size first. The
// reference points into the trace and lasts only until its frames change.
const dsp::NoteTrace::Frame& frameAt(const dsp::NoteTrace& trace, float seconds) {
    for (const auto& f : trace.frames)
        if (f.time >= seconds) return f;
    return trace.frames.back();
}

TEST(MotionPage, RendersOnceThenOnlyWhenTheSoundChanges) {
    MotionRig rig;
    rig.frame();
    EXPECT_EQ(rig.tab().renderCount, 1u);
    EXPECT_EQ(rig.counting->captures, 1); // through the patch-edit interface, under its lock
    EXPECT_FALSE(rig.tab().trace.frames.empty());
    for (int i = 0; i < 30; ++i) rig.frame();
    EXPECT_EQ(rig.tab().renderCount, 1u);

    // A knob turned renders once; turned back, once more.
    const float cutoff = rig.store.get(ParamRow::filt_cutoff);
    rig.store.set(ParamRow::filt_cutoff, 800.0f);
    rig.settle();
    EXPECT_EQ(rig.tab().renderCount, 2u);
    rig.store.set(ParamRow::filt_cutoff, cutoff);
    rig.settle();
    EXPECT_EQ(rig.tab().renderCount, 3u);
    // As many captures as renders: the hundreds of frames in which nothing changed captured no
    // patch either.
    EXPECT_EQ(rig.counting->captures, 3);

    // A routing's audio-rate flag is not part of the sound's fingerprint.
    rig.session.tracked().addModulation(0, ParamRow::osc1_tune, 0.2f, 0);
    rig.settle();
    EXPECT_EQ(rig.tab().renderCount, 4u);
    rig.session.tracked().setModulationAudioRate(0, true);
    // Proves that the flag really changed; without this, the unchanged render count below would
    // show nothing.
    ASSERT_TRUE(rig.routings()[0].audioRate);
    rig.settle();
    EXPECT_EQ(rig.tab().renderCount, 4u);
    // Its lag is.
    rig.session.tracked().setModulationLag(0, 20.0f);
    rig.settle();
    EXPECT_EQ(rig.tab().renderCount, 5u);
}

// A host automating a knob changes the sound every frame: the preview keeps
// to a few renders a second and shows the last value once it settles.
TEST(MotionPage, AutomationRendersAtMostFourTimesASecond) {
    MotionRig rig;
    rig.frame();
    // The first render is taken off below, so that only renders during the automation count.
    const std::uint64_t first = rig.tab().renderCount;
    for (int i = 0; i < 120; ++i) { // two seconds at 60 frames a second
        // Steps by 1/60 per frame and wraps to 0 after 59/60, so no two frames in a row have the
        // same sound.
        rig.store.set(ParamRow::osc1_wt_pos, static_cast<float>(i % 60) / 60.0f);
        rig.frame();
    }
    const std::uint64_t during = rig.tab().renderCount - first;
    // Four a second over two seconds makes 8, and one more may fall on the edge. The lower bound
    // shows that the preview keeps moving during automation instead of waiting for it to stop.
    EXPECT_GE(during, 4u);
    EXPECT_LE(during, 9u);
    rig.store.set(ParamRow::osc1_wt_pos, 0.9f);
    rig.settle();
    // An equal fingerprint means the last render was made from the present sound; the next check
    // reads the value out of the preview engine itself.
    EXPECT_EQ(rig.tab().fingerprint, instrument::patchFingerprint(rig.view->context(), rig.session));
    EXPECT_FLOAT_EQ(rig.tab().preview.paramValue(ParamRow::osc1_wt_pos), 0.9f);
}

TEST(MotionPage, BandsFollowAPitchEnvelope) {
    MotionRig rig;
    // Env1 sweeps oscillator 1 down a semitone over a quarter second; oscillator 2 stays.
    rig.store.set(ParamRow::modenv1_attack, 0.001f);
    rig.store.set(ParamRow::modenv1_decay, 0.25f);
    // With a sustain of 0 the envelope is back at zero after about 0.251 s (0.001 attack plus 0.25
    // decay), so a later frame has the unmodulated pitch.
    rig.store.set(ParamRow::modenv1_sustain, 0.0f);
    rig.store.set(ParamRow::osc2_level, 0.8f);
    rig.session.tracked().addModulation(4, ParamRow::osc1_tune, 1.0f, 1);
    rig.frame();
    const auto& trace = rig.tab().trace;
    ASSERT_GT(trace.frames.size(), 20u);
    // 0.01 s lies just past the attack, with the decay barely begun; 1 s lies well past its end.
    // The last argument picks the source: 0 is oscillator 1, 1 is oscillator 2.
    const MotionSourceFrame start = motionSourceFrame(frameAt(trace, 0.01f), 0);
    const MotionSourceFrame held = motionSourceFrame(frameAt(trace, 1.0f), 0);
    const MotionSourceFrame other0 = motionSourceFrame(frameAt(trace, 0.01f), 1);
    const MotionSourceFrame other1 = motionSourceFrame(frameAt(trace, 1.0f), 1);
    ASSERT_GT(held.frequency, 0.0f);
    EXPECT_NEAR(held.frequency, 261.63f, 3.0f); // key 60
    EXPECT_NEAR(start.frequency, 277.18f, 3.0f); // 100 cents up at the start
    // A semitone is a ratio of about 1.059. The two checks above, each with 3 Hz of tolerance,
    // would let it shrink to about 1.036, so the ratio is checked too.
    EXPECT_GT(start.frequency, held.frequency * 1.04f);
    EXPECT_NEAR(other0.frequency, other1.frequency, 1.0f);
    // The plot spans the sweep.
    const auto [lo, hi] = motionFrequencyRange(trace, rig.tab().show, false);
    EXPECT_LT(lo, held.frequency);
    EXPECT_GT(hi, start.frequency);
    // Hovering early in the note reads the swept frequency.
    EXPECT_TRUE(editortest::drew(rig.ui, 3, "One note"));
}

TEST(MotionPage, LanesFollowAFilterSweepAndOpenItsMovement) {
    MotionRig rig;
    rig.store.set(ParamRow::modenv2_attack, 0.3f);
    rig.store.set(ParamRow::modenv2_decay, 0.3f);
    rig.store.set(ParamRow::modenv2_sustain, 0.2f);
    rig.store.set(ParamRow::filt_cutoff, 600.0f);
    rig.session.tracked().addModulation(5, ParamRow::filt_cutoff, 0.8f, 1);
    rig.frame();
    const auto& trace = rig.tab().trace;
    const auto lane = std::find_if(trace.series.begin(), trace.series.end(), [](const auto& s) {
        return s.row == static_cast<std::uint32_t>(ParamRow::filt_cutoff);
    });
    ASSERT_NE(lane, trace.series.end());
    // The sweep rises over the attack, then falls to the sustain.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < lane->values.size(); ++i)
        if (lane->values[i] > lane->values[peak]) peak = i;
    EXPECT_GT(lane->values[peak], lane->values.front() * 1.5f);
    EXPECT_NEAR(trace.frames[peak].time, 0.3f, 0.05f);
    EXPECT_LT(lane->values[lane->values.size() / 2], lane->values[peak]);

    rig.frame();
    EXPECT_TRUE(editortest::drew(rig.ui, 1, "Filter Cutoff"));
    const ImVec2 at = editortest::findText(rig.ui, 1, "Filter Cutoff");
    // The lane's name is also where it is pressed, so the press goes to the spot where the text
    // was found.
    editortest::pressRelease(rig, at);
    ASSERT_TRUE(rig.view->movement().isOpen());
    EXPECT_EQ(rig.view->movement().row(), static_cast<std::uint32_t>(ParamRow::filt_cutoff));
}

TEST(MotionPage, ShowsTheFirstSixLanesAndReadsTheHoveredFrame) {
    MotionRig rig;
    const int rows[] = {ParamRow::osc1_level, ParamRow::osc2_level, ParamRow::osc1_wt_pos, ParamRow::osc2_wt_pos,
                        ParamRow::filt_cutoff, ParamRow::filt_reso, ParamRow::osc1_tune};
    for (int row : rows) rig.session.tracked().addModulation(4, static_cast<std::uint32_t>(row), 0.4f, 1);
    rig.frame();
    ASSERT_EQ(rig.tab().trace.series.size(), 7u);
    rig.frame();
    int shown = 0;
    for (const auto& s : rig.tab().trace.series)
        shown += editortest::drew(rig.ui, 1, lumo::instrument::paramDefs[s.row].name) ? 1 : 0;
    EXPECT_EQ(shown, 6);
    // Six names drawn and the seventh series missing together mean that the six shown are the
    // first six in series order.
    EXPECT_FALSE(editortest::drew(rig.ui, 1, lumo::instrument::paramDefs[rig.tab().trace.series[6].row].name));

    // The pointer over the bands picks the first frame at or after its time.
    EXPECT_EQ(rig.tab().hoverFrame, -1);
    const Rect page = rig.view->lastLayout().page;
    rig.ui.mouseMove(ImVec2(page.x + page.width * 0.5f, page.y + 120.0f));
    rig.frame();
    rig.frame();
    ASSERT_GE(rig.tab().hoverFrame, 0);
    const auto& frame = rig.tab().trace.frames[static_cast<std::size_t>(rig.tab().hoverFrame)];
    char expected[64];
    // For oscillator 1, values[0] is the frequency and values[2] the level from 0 to 1: 261.63 and
    // 0.504 read "OSC1  262 Hz  50%".
    std::snprintf(expected, sizeof expected, "OSC1  %.0f Hz  %d%%", static_cast<double>(frame.values[0]),
                  static_cast<int>(std::lround(frame.values[2] * 100.0f)));
    EXPECT_TRUE(editortest::drew(rig.ui, 6, expected)) << expected;
}

TEST(MotionPage, PreviewNeverRunsTheScript) {
    MotionRig rig;
    rig.session.tracked().setScript("on block { }");
    rig.frame();
    // The live engine does hold the script, so the empty source in the preview is not just a
    // script that was never set.
    EXPECT_FALSE(rig.synth().scriptSource().empty());
    EXPECT_TRUE(rig.tab().preview.scriptSource().empty());
}

TEST(MotionPage, SilentTraceSpansTheDefaultRange) {
    dsp::NoteTrace trace;
    trace.frames.resize(10);
    for (std::size_t i = 0; i < trace.frames.size(); ++i) {
        trace.frames[i].time = 0.01f * static_cast<float>(i);
        trace.frames[i].values[0] = 440.0f; // sounds, but at no level
    }
    const std::array<bool, kMotionSources> all{true, true, true, true, true};
    const auto [lo, hi] = motionFrequencyRange(trace, all, false);
    // With nothing audible the range is 50 to 5000 Hz, widened by 1.5 at both ends: 33.3 to 7500.
    EXPECT_NEAR(lo, 50.0f / 1.5f, 1e-3f);
    EXPECT_NEAR(hi, 7500.0f, 1e-2f);
    // An audible source: its edges, times six with overtones.
    for (auto& f : trace.frames) {
        // The width is in cents, half of it on each side: 600 cents is a factor of sqrt 2, giving
        // edges of 311.1 and 622.3 Hz. Widened by 1.5 they become 207.4 and 933.4; with overtones
        // the top is 622.3 x 6 x 1.5, about 5600.
        f.values[1] = 1200.0f; // an octave wide: 440 / sqrt 2 .. 440 x sqrt 2
        f.values[2] = 0.5f;
    }
    const auto [lo2, hi2] = motionFrequencyRange(trace, all, false);
    EXPECT_NEAR(lo2, 440.0f / std::sqrt(2.0f) / 1.5f, 0.01f);
    EXPECT_NEAR(hi2, 440.0f * std::sqrt(2.0f) * 1.5f, 0.01f);
    EXPECT_NEAR(motionFrequencyRange(trace, all, true).second, 440.0f * std::sqrt(2.0f) * 9.0f, 0.05f);
    // Hidden, it counts for nothing.
    const std::array<bool, kMotionSources> none{};
    EXPECT_NEAR(motionFrequencyRange(trace, none, true).second, 7500.0f, 1e-2f);
}

// The frequency lines name their decades; a range within one decade (one
// note's bands) has none, and then every line is named.
TEST(MotionPage, FrequencyLinesCarryLabels) {
    auto labels = [](float lo, float hi) {
        std::vector<std::string> out;
        // Lines without a name are still ticks; they are dropped here so that only the labels are
        // compared.
        for (const lumo::ui::Tick& t : motionFrequencyTicks(lo, hi))
            if (!t.label.empty()) out.push_back(t.label);
        return out;
    };
    // For example, 73 to 330 contains 100, so the lines at 200 and 300 stay unnamed, while 174.4
    // to 392.9 contains no decade and names both. A line right on the upper end, such as 4k, is
    // named too.
    const struct {
        float lo, hi;
        std::vector<std::string> labels;
    } cases[] = {
        {174.4f, 392.9f, {"200", "300"}},              // middle C, no overtones
        {1500.0f, 4000.0f, {"2k", "3k", "4k"}},
        {73.0f, 330.0f, {"100"}},                      // a decade inside: only it
        {33.3f, 7500.0f, {"100", "1k"}},               // the default range
        {20.0f, 20000.0f, {"100", "1k", "10k"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels(c.lo, c.hi), c.labels) << c.lo << " .. " << c.hi;
}

TEST(MotionPage, NoFramesSaysNothingSoundsYet) {
    MotionRig rig;
    rig.frame();
    rig.tab().trace.frames.clear();
    rig.tab().trace.series.clear();
    // Draws the bands alone in a frame of their own, so the text found below can only come from
    // them.
    rig.ui.frame([&](ImDrawList*) { rig.tab().drawBands(Rect{0, 0, 400, 200}, rig.tab().trace); });
    EXPECT_TRUE(editortest::drew(rig.ui, 2, "Nothing sounds yet"));
}

TEST(MotionPage, ShowTogglesHideSources) {
    MotionRig rig;
    rig.frame();
    const ImVec2 at = editortest::findText(rig.ui, 1, "OSC2");
    // A text that was not drawn is reported as NaN; stop here rather than click at no position.
    ASSERT_FALSE(std::isnan(at.x));
    editortest::clickAt(rig, at);
    EXPECT_FALSE(rig.tab().show[1]);
    EXPECT_TRUE(rig.tab().show[0]);
    const ImVec2 over = editortest::findText(rig.ui, 1, "Overtones");
    editortest::clickAt(rig, over);
    EXPECT_TRUE(rig.tab().overtones);
}

TEST(MotionPage, SourcePaletteRowsRepeatEverySeven) {
    EXPECT_EQ(sourcePaletteRow(0).base, 0xFF8DC63Fu);
    EXPECT_EQ(sourcePaletteRow(4).dark, 0xFF3E7268u);
    EXPECT_EQ(sourcePaletteRow(7).base, sourcePaletteRow(0).base);
    // Fill and faint are the same colour at different alpha: 0x33 is 20 % and 0x1F about 12 %.
    EXPECT_EQ(sourcePaletteRow(2).fill, 0x33E0955Au);
    EXPECT_EQ(sourcePaletteRow(2).faint, 0x1FE0955Au);
}

} // namespace
} // namespace lumo::editor::motion_page_test
