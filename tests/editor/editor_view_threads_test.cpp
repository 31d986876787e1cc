// Also built with clang and ThreadSanitizer (clang-checks preset): every page
// of the editor drawn on the main thread while an audio thread plays notes
// through the live engine, as a host runs them. The editor reads the engine
// without its lock; a read of state the audio thread writes is a race the
// sanitizer reports, whichever order the two threads happen to run in.
#include "editor_rig.h"

#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using lumo::instrument::ParamRow;

// Blocks of 256 frames as the plug-in's process runs them, a chord struck and
// released every 40 blocks, until the editor is done and `minimum` blocks ran.
void play(lumo::instrument::LiveEngine& engine, const std::atomic<bool>& editorDone, int minimum) {
    std::vector<float> left(256), right(256);
    const float* channels[2] = {left.data(), right.data()};
    for (int block = 0; block < minimum || !editorDone.load(); ++block) {
        const bool on = block % 40 < 30;
        if (block % 40 == 0 || block % 40 == 30)
            for (std::uint32_t key : {48u, 55u, 60u, 64u}) engine.playNote(key, 0.8f, on);
        std::lock_guard lock(engine.mutex());
        engine.beginBlock();
        engine.scheduler().process(left.data(), right.data(), 2, 256);
        engine.finishBlock(channels, 2, 256, 0.0);
    }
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
    std::thread audio([&] { play(*rig.engine, editorDone, 200); });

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
    editorDone.store(true);
    audio.join();

    // The blocks ran and published what they played.
    EXPECT_GT(rig.engine->view().notesStarted(), 0u);
}
