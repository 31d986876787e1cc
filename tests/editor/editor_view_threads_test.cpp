// Also built with clang and ThreadSanitizer (clang-checks preset): every page
// of the editor drawn on the main thread while an audio thread plays notes
// through the live engine and now and then resets it, as a host runs them. The
// editor reads the engine without its lock; a read of state the audio thread
// writes is a race the sanitizer reports, whichever order the two threads
// happen to run in.
#include "editor_rig.h"

#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/param_table.h"
#include "engine/synth_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {
namespace editor_view_threads_test {

namespace {

using lumo::instrument::ParamRow;

// Blocks of 256 frames as the plug-in's process runs them, a chord struck and
// released every 40 blocks and the host's reset (which prepares the engine
// again) every 4, until the editor is done and `minimum` blocks ran: far more
// often than a host resets, so that the sanitizer still holds a reset's
// writes when the editor reads. The resets are counted without ordering
// anything between the threads.
void play(lumo::instrument::LiveEngine& engine, const std::atomic<bool>& editorDone, int minimum,
          std::atomic<int>& resets) {
    std::vector<float> left(256), right(256);
    for (int block = 0; block < minimum || !editorDone.load(); ++block) {
        const bool on = block % 40 < 30;
        if (block % 40 == 0 || block % 40 == 30)
            for (std::uint32_t key : {48u, 55u, 60u, 64u}) engine.playNote(key, 0.8f, on);
        if (block % 4 == 3) {
            engine.reset();
            resets.fetch_add(1, std::memory_order_relaxed);
        }
        engine.processBlock(left.data(), right.data(), 256, [] {});
    }
}

// Every read of the editor's view of the engine once; a sum, so none is
// left out.
double readView(const lumo::instrument::SynthView& view) {
    double sum = view.sampleRate() + static_cast<double>(view.routings().size() + view.knobMotions().size());
    for (std::uint32_t i = 0; i < 2; ++i) sum += view.wavetable(i) ? 1.0 : 0.0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        sum += static_cast<double>(view.macroName(i).size());
        sum += view.lfoShapeTable(static_cast<std::int32_t>(i))[17];
    }
    for (std::int32_t i = 0; i < 2; ++i) sum += static_cast<double>(view.mseg(i)->points.size());
    sum += view.volumeShape()[100] + (view.isDefaultVolumeShape() ? 1.0 : 0.0);
    sum += static_cast<double>(view.tapeSeed() + view.scriptSource().size() + view.notesStarted());
    return sum;
}

} // namespace

TEST(EditorViewThreads, PagesReadTheEngineWhileItPlays) {
    editortest::EditorRig rig;
    // Global and per-voice modulation, the arpeggiator and the chord, so that
    // every meter, ring and step the pages show is moving.
    auto& edits = rig.session.tracked();
    edits.addModulation(0, ParamRow::filt_cutoff, 0.5f, 0);    // LFO1
    edits.addModulation(4, ParamRow::osc1_wt_pos, 0.6f, 1);    // Env1, per voice
    edits.addModulation(21, ParamRow::filt_reso, 0.3f, 1);     // MSEG1
    for (const auto& [row, value] : {std::pair{ParamRow::lfo1_depth, 0.8f}, {ParamRow::arp_enabled, 1.0f},
                                     {ParamRow::chord_enabled, 1.0f}})
        rig.store.set(row, value);
    rig.view->setKeysShown(true);
    rig.view->setSourcesShown(true);

    std::atomic<bool> editorDone{false};
    std::atomic<int> resets{0};
    // As the host's activation: from here on the audio thread owns the engine.
    rig.engine->setActive(true);
    std::thread audio([&] { play(*rig.engine, editorDone, 200, resets); });

    lumo::editor::EditorContext& context = rig.view->context();
    for (std::int32_t page = 0; page < lumo::editor::kAdvancedPageCount; ++page) {
        context.page = page;
        for (int f = 0; f < 4; ++f) rig.frame();
    }
    rig.view->movement().request(ParamRow::filt_cutoff, lumo::ui::Rect{60.0f, 160.0f, 56.0f, 56.0f});
    for (int f = 0; f < 3; ++f) rig.frame();
    context.mode = lumo::editor::kSimpleMode;
    for (std::int32_t page : {lumo::editor::kSimpleSoundPage, lumo::editor::kSimpleMotionPage}) {
        context.simplePage = page;
        for (int f = 0; f < 4; ++f) rig.frame();
    }
    // The view's patch reads in a tight loop, no frame in between to order
    // them against the audio thread, across twenty more resets.
    const int resetsBefore = resets.load(std::memory_order_relaxed);
    double sum = 0.0;
    while (resets.load(std::memory_order_relaxed) < resetsBefore + 20) sum += readView(*context.engine);
    editorDone.store(true);
    audio.join();
    EXPECT_TRUE(std::isfinite(sum));

    // The blocks ran and published what they played.
    EXPECT_GT(rig.engine->view().notesStarted(), 0u);
}

} // namespace editor_view_threads_test
} // namespace
