#include "editor/pages/oscillators_page.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/pages/fm_noise_panels.h"
#include "editor/pages/legible.h"
#include "editor/pages/oscillator_source.h"
#include "editor_rig.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/wavetable.h"
#include "engine/param_table.h"
#include "engine/patch.h"
#include "page_input.h"
#include "presets/assets/factory_audio.h"
#include "ui/text/text.h"
#include "ui/window/file_dialog.h"

namespace lumo::editor::oscillators_page_test {
namespace {

using instrument::ParamRow;
using lumo::ui::Rect;

// ---------------------------------------------------------------------------
// Models of the page

TEST(OscillatorsModel, SoloTakesOneAloneThenBringsAllBack) {
    struct Case {
        std::array<bool, 3> current;
        int index;
        std::array<bool, 3> expected;
    };
    const Case cases[] = {
        {{true, true, true}, 0, {true, false, false}},
        {{true, false, false}, 0, {true, true, true}}, // already alone
        {{false, true, false}, 0, {true, false, false}},
        {{false, false, false}, 2, {false, false, true}},
        {{false, false, true}, 2, {true, true, true}},
        {{true, true, true}, 7, {false, false, true}}, // clamped to oscillator 3
    };
    for (const Case& c : cases) EXPECT_EQ(soloOscillators(c.current, c.index), c.expected) << c.index;
}

TEST(OscillatorsModel, SlotsAndTuningRows) {
    EXPECT_STREQ(oscillatorSlot(-3).name, "OSC1");
    EXPECT_STREQ(oscillatorSlot(1).name, "OSC2");
    EXPECT_STREQ(oscillatorSlot(9).name, "OSC3");
    EXPECT_EQ(oscillatorSlots[1].mode, static_cast<std::uint32_t>(ParamRow::osc2_mode));
    EXPECT_EQ(oscillatorSlots[2].grains[6], static_cast<std::uint32_t>(ParamRow::osc3_gran_source));
    // Only oscillator 2 has a degree; the others leave column 3 empty.
    EXPECT_EQ(upperTuningRow(oscillatorSlots[0])[3].row, kNoRow);
    EXPECT_EQ(upperTuningRow(oscillatorSlots[1])[3].row, static_cast<std::uint32_t>(ParamRow::osc2_degree));
    EXPECT_STREQ(upperTuningRow(oscillatorSlots[1])[3].label, "Degree");
    EXPECT_EQ(upperTuningRow(oscillatorSlots[2])[3].row, kNoRow);

    // Columns in use per mode: 7, 6, 5, 3, 7; none for a mode outside 0..4.
    const int used[] = {7, 6, 5, 3, 7};
    for (int mode = -1; mode <= 5; ++mode) {
        const auto row = lowerTuningRow(oscillatorSlots[0], mode);
        int count = 0;
        for (const TuningKnob& k : row) count += k.row != kNoRow ? 1 : 0;
        EXPECT_EQ(count, mode >= 0 && mode <= 4 ? used[mode] : 0) << mode;
    }
    EXPECT_EQ(lowerTuningRow(oscillatorSlots[2], 1)[5].row, static_cast<std::uint32_t>(ParamRow::osc3_ss_mix));
    EXPECT_EQ(lowerTuningRow(oscillatorSlots[1], 2)[4].row, static_cast<std::uint32_t>(ParamRow::osc2_ks_pick_dir));
    EXPECT_EQ(lowerTuningRow(oscillatorSlots[0], 3)[1].row, static_cast<std::uint32_t>(ParamRow::osc1_modal_inharm));
}

// A reason as text; "live" for none.
std::string reason(const char* r) { return r != nullptr ? std::string(r) : std::string("live"); }

TEST(OscillatorsModel, FmReasonsFollowModeAndAlgorithm) {
    const char* off = kFmOffReason;
    const char* simple = kFmSimpleReason;
    const char* op3 = kFmOp3Reason;
    struct Case {
        float mode, algorithm;
        const char* depth;
        const char* ratio;
        const char* envelope[4];
        const char* feedback[4];
    };
    const Case cases[] = {
        // FM off: everything off, whatever the algorithm.
        {0, 3, off, off, {off, off, off, off}, {off, off, off, off}},
        // Two Op Stack: Depth and OP2's feedback only.
        {1, 1, nullptr, simple, {simple, simple, simple, simple}, {simple, nullptr, simple, simple}},
        // The "Off" algorithm under Phase FM reads like Two Op Stack.
        {1, 0, nullptr, simple, {simple, simple, simple, simple}, {simple, nullptr, simple, simple}},
        // Dual Pair: everything.
        {1, 2, nullptr, nullptr, {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}},
        // Stack Of 3 and Dual To One: all but OP3.
        {1, 3, nullptr, nullptr, {nullptr, nullptr, op3, nullptr}, {nullptr, nullptr, op3, nullptr}},
        {1, 4, nullptr, nullptr, {nullptr, nullptr, op3, nullptr}, {nullptr, nullptr, op3, nullptr}},
        // Values round to the nearest choice.
        {0.6f, 2.4f, nullptr, nullptr, {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}},
        // Not a number is no choice at all.
        {NAN, 2, off, off, {off, off, off, off}, {off, off, off, off}},
    };
    for (const Case& c : cases) {
        const FmFlags f = fmFlags(c.mode, c.algorithm);
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.algorithm);
        EXPECT_EQ(reason(fmDepthReason(f)), reason(c.depth));
        EXPECT_EQ(reason(fmRatioReason(f)), reason(c.ratio));
        for (std::size_t op = 0; op < 4; ++op) {
            EXPECT_EQ(reason(fmEnvelopeReason(f, op)), reason(c.envelope[op])) << op;
            EXPECT_EQ(reason(fmFeedbackReason(f, op)), reason(c.feedback[op])) << op;
        }
    }
    // Operator envelopes are four consecutive rows from OP1's attack.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(fmOperators[k].envelope, static_cast<std::uint32_t>(ParamRow::fm_op1_env_a) + 4 * k);
    EXPECT_EQ(fmOperators[1].feedback, static_cast<std::uint32_t>(ParamRow::fm_feedback));
}

TEST(OscillatorSourceModel, SlotsModesAndReferencesCountFromZero) {
    EXPECT_EQ(tableSlotOf(0), 0u);
    EXPECT_EQ(tableSlotOf(1), 1u);
    EXPECT_EQ(tableSlotOf(2), 0u);
    for (int mode : {0, 4}) EXPECT_TRUE(usesWavetable(mode));
    for (int mode : {-1, 1, 2, 3, 5}) EXPECT_FALSE(usesWavetable(mode));
    EXPECT_EQ(oscillatorModeName(2), "Karplus-Strong");
    EXPECT_EQ(oscillatorModeName(5), "?");
    EXPECT_EQ(oscillatorModeName(-1), "?");

    instrument::Patch patch;
    patch.wavetable1 = "t1";
    patch.wavetable2 = "t2";
    patch.sample1 = "s1";
    patch.sample2 = "s2";
    patch.sample3 = "s3";
    // Slot and oscillator indices start at 0: the last one is reachable and
    // one past it is refused rather than read out of bounds.
    EXPECT_EQ(*tableReferenceOf(patch, 0), "t1");
    EXPECT_EQ(*tableReferenceOf(patch, 1), "t2");
    EXPECT_EQ(tableReferenceOf(patch, 2), nullptr);
    EXPECT_EQ(tableReferenceOf(patch, -1), nullptr);
    EXPECT_EQ(*sampleReferenceOf(patch, 0), "s1");
    EXPECT_EQ(*sampleReferenceOf(patch, 2), "s3");
    EXPECT_EQ(sampleReferenceOf(patch, 3), nullptr);
    EXPECT_EQ(sampleReferenceOf(patch, -1), nullptr);
}

TEST(OscillatorSourceModel, SourceNameShowsImportedFileName) {
    instrument::Patch patch;
    EXPECT_EQ(sourceDisplayName(patch, "factory:saw"), "Saw");
    EXPECT_EQ(sourceDisplayName(patch, ""), "Analog Stack");
    EXPECT_EQ(sourceDisplayName(patch, "bundled:wt0"), "Imported");
    instrument::BundledWavetable a;
    a.path = "wt0";
    a.sourceFile = "first.wav";
    instrument::BundledWavetable b = a;
    b.sourceFile = "second.wav";
    instrument::BundledWavetable unnamed = a;
    unnamed.sourceFile.clear();
    instrument::BundledWavetable other = a;
    other.path = "wt01";
    other.sourceFile = "other.wav";
    patch.bundledWavetables = {a, b, unnamed, other};
    EXPECT_EQ(sourceDisplayName(patch, "bundled:wt0"), "second.wav"); // the last named record
    EXPECT_EQ(sourceDisplayName(patch, "bundled:wt01"), "other.wav");
    EXPECT_EQ(sourceDisplayName(patch, "bundled:wt"), "Imported");
}

TEST(OscillatorSourceModel, PickerGroupsTheCatalogue) {
    const PickerLayout layout = pickerLayout();
    ASSERT_EQ(layout.tiles.size(), 10u);
    ASSERT_EQ(layout.headings.size(), 2u);
    EXPECT_TRUE(layout.headings[0].basic);
    EXPECT_FALSE(layout.headings[1].basic);
    // Basic: one row of four under its heading; Character: four, then two.
    EXPECT_FLOAT_EQ(layout.tiles[0].y, 18.0f);
    EXPECT_FLOAT_EQ(layout.tiles[3].x, 300.0f);
    EXPECT_FLOAT_EQ(layout.headings[1].rect.y, 18.0f + 70.0f);
    EXPECT_FLOAT_EQ(layout.tiles[4].y, 88.0f + 18.0f);
    EXPECT_FLOAT_EQ(layout.tiles[4].x, 0.0f);
    EXPECT_FLOAT_EQ(layout.tiles[8].y, 106.0f + 70.0f);
    EXPECT_FLOAT_EQ(layout.tiles[9].x, 100.0f);
    EXPECT_FLOAT_EQ(layout.importHeading.y, 176.0f + 70.0f);
    EXPECT_FLOAT_EQ(layout.importButtons[2].x + layout.importButtons[2].width, 392.0f);
    EXPECT_FLOAT_EQ(layout.height, 246.0f + 18.0f + 24.0f);
}

TEST(OscillatorSourceModel, CurrentFrameIsTheNearestEarliest) {
    EXPECT_EQ(currentFrameIndex(0, 0.5f), 0u);
    EXPECT_EQ(currentFrameIndex(1, 0.9f), 0u);
    EXPECT_EQ(currentFrameIndex(3, 0.25f), 0u); // exactly between frames 0 and 1
    EXPECT_EQ(currentFrameIndex(3, 0.26f), 1u);
    EXPECT_EQ(currentFrameIndex(3, 0.75f), 1u);
    EXPECT_EQ(currentFrameIndex(5, 1.0f), 4u);
    EXPECT_EQ(currentFrameIndex(5, NAN), 0u);
}

// A table of `frames` frames, frame f a sine of amplitude `gain` x (f + 1).
std::shared_ptr<dsp::Wavetable> sineTable(int frames, float gain) {
    std::vector<std::vector<float>> cycles;
    for (int f = 0; f < frames; ++f) {
        std::vector<float> c(2048);
        for (int i = 0; i < 2048; ++i)
            c[static_cast<std::size_t>(i)] =
                gain * static_cast<float>(f + 1) * std::sin(6.283185307f * static_cast<float>(i) / 2048.0f);
        cycles.push_back(std::move(c));
    }
    auto table = std::make_shared<dsp::Wavetable>();
    table->buildFromFrames(cycles);
    return table;
}

TEST(OscillatorSourceModel, FrameCacheTakesAtMostFortyNormalisedFrames) {
    OscillatorSource source;
    // No table (before a patch), and a table that was never built: no frames.
    source.refreshFrames(nullptr, 0, "factory:saw", 1);
    EXPECT_TRUE(source.frames.empty());
    dsp::Wavetable empty;
    empty.frameCount = 4;
    source.refreshFrames(&empty, 0, "factory:saw", 2);
    EXPECT_TRUE(source.frames.empty());

    const auto many = sineTable(64, 0.01f);
    source.refreshFrames(many.get(), 0, "bundled:wt0", 3);
    ASSERT_EQ(source.frames.size(), 40u);
    float peak = 0.0f;
    for (const auto& f : source.frames) {
        ASSERT_EQ(f.size(), 96u);
        for (float v : f) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
    // The last frame is the table's end (the loudest).
    float lastPeak = 0.0f;
    for (float v : source.frames.back()) lastPeak = std::max(lastPeak, std::fabs(v));
    EXPECT_NEAR(lastPeak, 1.0f, 1e-6f);

    // Same key: kept, even for another table; a new stamp rebuilds.
    const auto one = sineTable(1, 0.5f);
    source.refreshFrames(one.get(), 0, "bundled:wt0", 3);
    EXPECT_EQ(source.frames.size(), 40u);
    source.refreshFrames(one.get(), 0, "bundled:wt0", 4);
    EXPECT_EQ(source.frames.size(), 1u);

    // A silent table stays all zero rather than dividing by nothing.
    const auto silent = sineTable(3, 0.0f);
    source.refreshFrames(silent.get(), 1, "bundled:wt1", 4);
    ASSERT_EQ(source.frames.size(), 3u);
    for (const auto& f : source.frames)
        for (float v : f) EXPECT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------------------
// The page through the editor

// A mono 16-bit WAV of `frames` samples of a sawtooth of the given period.
std::filesystem::path writeWav(const std::filesystem::path& path, std::uint32_t frames, std::uint32_t period) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float saw = 2.0f * static_cast<float>(i % period) / static_cast<float>(period) - 1.0f;
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(saw * 20000.0f)));
    }
    return path;
}

struct PageRig : editortest::EditorRig {
    std::map<std::string, Rect, std::less<>> areas;
    std::filesystem::path folder;
    static constexpr std::uint32_t kBlock = 256;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    PageRig() {
        folder = std::filesystem::temp_directory_path() /
                 ("orvanta-osc-page-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        session.newPatch();
        view->context().areas = &areas;
        view->context().page = kOscillatorsPage;
        frame();
        frame();
    }
    ~PageRig() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    OscillatorsTab& tab() { return view->oscillators(); }
    Rect area(std::string_view name) {
        const auto it = areas.find(name);
        EXPECT_NE(it, areas.end()) << name;
        return it == areas.end() ? Rect{} : it->second;
    }
    static ImVec2 centre(const Rect& r) { return ImVec2(r.x + r.width / 2.0f, r.y + r.height / 2.0f); }
    void clickAt(ImVec2 p, bool alt = false) {
        if (alt) ui.key(ImGuiMod_Alt, true);
        editortest::pressRelease(*this, p);
        if (alt) ui.key(ImGuiMod_Alt, false);
        ui.rootFrame(*view, false, 1.0f); // no double click with the next press
    }
    void click(std::string_view name, bool alt = false) { clickAt(centre(area(name)), alt); }
    void drag(ImVec2 from, ImVec2 to) {
        editortest::dragInSteps(*this, from, to, 4);
        ui.rootFrame(*view, false, 1.0f);
    }
    float value(int row) { return store.get(row); }
    void pressEnter() {
        ui.key(ImGuiKey_Enter, true);
        frame();
        ui.key(ImGuiKey_Enter, false);
        frame();
    }

    // Picks choice `index` of the dropdown recorded under `name`: its list
    // opens under the box with rows 20 high, 4 apart, after 2 + 4 of margin.
    void choose(std::string_view name, int index) {
        const Rect box = area(name);
        click(name);
        clickAt(ImVec2(box.x + 30.0f, box.y + box.height + 6.0f + 24.0f * static_cast<float>(index) + 10.0f));
    }

    // The picker's import button of a kind, then the dialog's answer.
    void importThrough(const char* button, lumo::ui::FileDialogResult answer) {
        click("wavetableSource");
        click(button);
        const auto pending = lumo::ui::takeFileDialogRequest(ui.ui());
        ASSERT_TRUE(pending.has_value());
        lumo::ui::deliverFileDialogResult(ui.ui(), pending->owner, std::move(answer));
        frame();
        frame();
    }

    void block() {
        engine->processBlock(left.data(), right.data(), kBlock, [] {});
    }
    // The left channel of a note held from silence.
    std::vector<float> note(int blocks = 24) {
        engine->reset();
        engine->playNote(57, 0.9f, true);
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            block();
            out.insert(out.end(), left.begin(), left.end());
        }
        engine->playNote(57, 0.0f, false);
        return out;
    }
};

double difference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += std::fabs(static_cast<double>(a[i]) - b[i]);
    return sum;
}

double energy(const std::vector<float>& a) {
    double sum = 0.0;
    for (float v : a) sum += static_cast<double>(v) * v;
    return sum;
}

TEST(OscillatorsPage, MuteButtonsMuteAndSolo) {
    PageRig rig;
    const int en[3] = {ParamRow::osc1_enabled, ParamRow::osc2_enabled, ParamRow::osc3_enabled};
    for (int r : en) rig.store.setQuietly(r, 1.0f);
    rig.frame();
    rig.drain();
    rig.click("mute1", true);
    EXPECT_EQ(rig.value(en[0]), 1.0f);
    EXPECT_EQ(rig.value(en[1]), 0.0f);
    EXPECT_EQ(rig.value(en[2]), 0.0f);
    // Each changed flag is one whole edit: begin, value, end.
    const auto changes = rig.drain();
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[0].kind, instrument::ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes[2].kind, instrument::ParamChangeKind::EndGesture);
    rig.click("mute1", true);
    for (int r : en) EXPECT_EQ(rig.value(r), 1.0f) << r;
    rig.click("mute1");
    EXPECT_EQ(rig.value(en[0]), 0.0f);
    EXPECT_EQ(rig.value(en[1]), 1.0f);
    EXPECT_EQ(rig.value(en[2]), 1.0f);
}

TEST(OscillatorsPage, ChoosingSuperSawSetsUpTheStackOnce) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::osc1_mode, 0.0f);
    rig.store.setQuietly(ParamRow::osc1_unison, 2.0f);
    rig.store.setQuietly(ParamRow::osc1_detune, 10.0f);
    rig.frame();
    rig.choose("oscMode", 1);
    EXPECT_EQ(rig.value(ParamRow::osc1_mode), 1.0f);
    EXPECT_EQ(rig.value(ParamRow::osc1_unison), 7.0f);
    EXPECT_EQ(rig.value(ParamRow::osc1_detune), 35.0f);
    // Choosing it again changes nothing; leaving it keeps the values.
    rig.store.setQuietly(ParamRow::osc1_unison, 3.0f);
    rig.choose("oscMode", 1);
    EXPECT_EQ(rig.value(ParamRow::osc1_unison), 3.0f);
    rig.choose("oscMode", 2);
    EXPECT_EQ(rig.value(ParamRow::osc1_mode), 2.0f);
    EXPECT_EQ(rig.value(ParamRow::osc1_unison), 3.0f);
    EXPECT_EQ(rig.value(ParamRow::osc1_detune), 35.0f);
    // The lower row follows the mode: the string knobs show, the unison one not.
    rig.frame();
    EXPECT_TRUE(rig.areas.count("knob/osc1_ks_damping"));
    rig.areas.clear();
    rig.frame();
    EXPECT_FALSE(rig.areas.count("knob/osc1_unison"));
    // Degree only on oscillator 2.
    EXPECT_FALSE(rig.areas.count("knob/osc2_degree"));
    rig.tab().selectedTab = 1;
    rig.frame();
    EXPECT_TRUE(rig.areas.count("knob/osc2_degree"));
}

TEST(OscillatorsPage, ModeSwitchesChangeTheSound) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::osc1_enabled, 1.0f);
    rig.store.setQuietly(ParamRow::osc1_level, 0.8f);
    rig.frame();
    std::vector<std::vector<float>> takes;
    for (int mode = 0; mode <= 3; ++mode) {
        rig.choose("oscMode", mode);
        ASSERT_EQ(rig.value(ParamRow::osc1_mode), static_cast<float>(mode));
        takes.push_back(rig.note());
        EXPECT_GT(energy(takes.back()), 1e-3) << mode;
    }
    for (std::size_t i = 1; i < takes.size(); ++i) EXPECT_GT(difference(takes[0], takes[i]), 1.0) << i;
}

TEST(OscillatorsPage, EachFactoryTableIsChosenWhileTheAudioThreadRenders) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::osc1_enabled, 1.0f);
    rig.store.setQuietly(ParamRow::osc1_mode, 0.0f);
    rig.store.setQuietly(ParamRow::osc1_wt_pos, 0.5f);
    rig.tab().selectedTab = 2; // oscillator 3 plays slot 0, as oscillator 1 does
    rig.frame();

    // An audio thread renders all along; every choice builds its table before
    // taking the lock, so blocks keep coming while the UI thread builds.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        while (!stop.load()) {
            {
                rig.engine->processBlock(l.data(), r.data(), 256, [] {});
            }
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });

    editortest::RecordingUndo undo;
    rig.session.setHostUndo(&undo);
    const std::string wavetable2 = rig.session.currentPatch().wavetable2;
    const auto catalogue = instrument::factoryWavetables();
    const dsp::Wavetable* previous = rig.synth().wavetable(0).get();
    for (const auto& entry : catalogue) {
        const std::string tile = "wtTile" + std::string(entry.id);
        rig.click("wavetableSource");
        const std::uint64_t before = blocks.load();
        rig.click(tile);
        // The audio thread keeps rendering across the choice. However long
        // a loaded machine takes to schedule it, it renders another block; the
        // deadline only ends a wait that would otherwise never end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (blocks.load() <= before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_GT(blocks.load(), before) << entry.id;
        EXPECT_EQ(rig.session.currentPatch().wavetable1, entry.id);
        const dsp::Wavetable* now = rig.synth().wavetable(0).get();
        EXPECT_NE(now, previous) << entry.id;
        previous = now;
        // The popup closed with the click.
        rig.areas.clear();
        rig.frame();
        EXPECT_FALSE(rig.areas.count(tile));
    }
    stop = true;
    audio.join();
    // Oscillator 3's choices all went to slot 0: oscillator 2's table stays.
    EXPECT_EQ(rig.session.currentPatch().wavetable2, wavetable2);
    EXPECT_EQ(undo.calls.back(), "made Choose wavetable");

    // Two tables sound apart.
    rig.click("wavetableSource");
    rig.click("wtTilefactory:sine");
    const auto sine = rig.note();
    rig.click("wavetableSource");
    rig.click("wtTilefactory:saw");
    const auto saw = rig.note();
    EXPECT_GT(energy(sine), 1e-3);
    EXPECT_GT(difference(sine, saw), 1.0);
}

TEST(OscillatorsPage, ImportsAWavetableAndASampleThatSaveAndReload) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::osc2_enabled, 1.0f);
    rig.store.setQuietly(ParamRow::osc2_mode, 0.0f);
    rig.store.setQuietly(ParamRow::osc2_level, 0.8f);
    rig.store.setQuietly(ParamRow::osc1_enabled, 0.0f);
    rig.store.setQuietly(ParamRow::osc3_enabled, 0.0f);
    rig.tab().selectedTab = 1;
    rig.frame();
    const auto before = rig.note();

    const auto scanned = writeWav(rig.folder / "scan.wav", 2048 * 6, 97);
    lumo::ui::FileDialogResult chosen{lumo::ui::kDialogChosen, {scanned.string()}};
    rig.importThrough("importScan", chosen);
    EXPECT_TRUE(rig.tab().source.importError.empty()) << rig.tab().source.importError;
    // Oscillator 2 imports into slot 1.
    EXPECT_EQ(rig.session.currentPatch().wavetable2.rfind("bundled:", 0), 0u);
    EXPECT_EQ(rig.session.currentPatch().wavetable1.rfind("bundled:", 0), std::string::npos);
    ASSERT_TRUE(rig.synth().wavetable(1));
    EXPECT_EQ(rig.synth().wavetable(1)->frameCount, 6);
    EXPECT_EQ(rig.tab().source.frames.size(), 6u);
    const auto afterTable = rig.note();
    EXPECT_GT(difference(before, afterTable), 1.0);

    // A sample into oscillator 2: Granular with the sample as grain source.
    const auto sampleFile = writeWav(rig.folder / "grain.wav", 22050, 211);
    rig.drain();
    rig.importThrough("importSample", {lumo::ui::kDialogChosen, {sampleFile.string()}});
    EXPECT_TRUE(rig.tab().source.importError.empty()) << rig.tab().source.importError;
    EXPECT_EQ(rig.session.currentPatch().sample2.rfind("bundled:", 0), 0u);
    EXPECT_EQ(rig.session.currentPatch().sample1, "");
    EXPECT_EQ(rig.session.currentPatch().sample3, "");
    ASSERT_TRUE(rig.synth().sample(1));
    EXPECT_EQ(rig.value(ParamRow::osc2_mode), 4.0f);
    EXPECT_EQ(rig.value(ParamRow::osc2_gran_source), 1.0f);
    // Two whole store edits after the named sample edit.
    const auto changes = rig.drain();
    int ends = 0;
    for (const auto& c : changes) ends += c.kind == instrument::ParamChangeKind::EndGesture ? 1 : 0;
    EXPECT_EQ(ends, 2);
    const auto afterSample = rig.note();
    EXPECT_GT(energy(afterSample), 1e-4);
    EXPECT_GT(difference(afterTable, afterSample), 1.0);

    // Saved as a user preset and loaded again: both assets come back.
    const auto saved = rig.session.saveUserPresetAs("Imported Sound", "Pads");
    ASSERT_EQ(saved.status, 0u) << saved.message;
    const std::string table = rig.session.currentPatch().wavetable2;
    rig.session.newPatch();
    EXPECT_NE(rig.session.currentPatch().wavetable2, table);
    std::optional<std::uint64_t> index;
    for (std::uint64_t i = 0; i < rig.session.library().presets.size(); ++i)
        if (rig.session.library().presets[i].name == "Imported Sound") index = i;
    ASSERT_TRUE(index.has_value());
    rig.session.loadPreset(*index);
    rig.frame();
    EXPECT_EQ(rig.session.currentPatch().wavetable2, table);
    ASSERT_TRUE(rig.synth().wavetable(1));
    EXPECT_EQ(rig.synth().wavetable(1)->frameCount, 6);
    ASSERT_TRUE(rig.synth().sample(1));
    EXPECT_EQ(rig.value(ParamRow::osc2_mode), 4.0f);
    EXPECT_EQ(rig.tab().source.frames.size(), 6u);
    EXPECT_LT(difference(afterSample, rig.note()), 1e-3 * static_cast<double>(afterSample.size()));
}

TEST(OscillatorsPage, OneCycleOnOscillatorThreeGoesToTheSharedSlot) {
    PageRig rig;
    rig.tab().selectedTab = 2;
    rig.frame();
    const std::string slot1 = rig.session.currentPatch().wavetable2;
    const auto cycle = writeWav(rig.folder / "cycle.wav", 600, 600);
    rig.importThrough("importCycle", {lumo::ui::kDialogChosen, {cycle.string()}});
    EXPECT_TRUE(rig.tab().source.importError.empty()) << rig.tab().source.importError;
    EXPECT_EQ(rig.session.currentPatch().wavetable1.rfind("bundled:", 0), 0u);
    EXPECT_EQ(rig.session.currentPatch().wavetable2, slot1);
    ASSERT_TRUE(rig.synth().wavetable(0));
    EXPECT_EQ(rig.synth().wavetable(0)->frameCount, 1);
    // One frame: the view keeps it, the button names the file.
    EXPECT_EQ(rig.tab().source.frames.size(), 1u);
    EXPECT_EQ(sourceDisplayName(rig.session.currentPatch(), rig.session.currentPatch().wavetable1), "cycle.wav");
    // Oscillator 1 shows the same table.
    rig.tab().selectedTab = 0;
    rig.frame();
    EXPECT_EQ(rig.tab().source.frames.size(), 1u);
    // With one frame, the frames view still sets the position.
    rig.store.setQuietly(ParamRow::osc1_wt_pos, 0.0f);
    const Rect frames = rig.area("wavetableFrames");
    rig.drag(PageRig::centre(frames), ImVec2(PageRig::centre(frames).x, frames.y + frames.height * 0.8f));
    EXPECT_GT(rig.value(ParamRow::osc1_wt_pos), 0.5f);
}

TEST(OscillatorsPage, FailedImportsShowTheirMessage) {
    PageRig rig;
    rig.tab().selectedTab = 0;
    rig.frame();
    const std::string tableBefore = rig.session.currentPatch().wavetable1;

    rig.importThrough("importCycle", {lumo::ui::kDialogFailed, {}});
    EXPECT_EQ(rig.tab().source.importError, "The file dialog did not open.");
    // OK closes the dialog and forgets the message.
    rig.pressEnter();
    EXPECT_TRUE(rig.tab().source.importError.empty());

    // A cancel does nothing.
    rig.importThrough("importCycle", {lumo::ui::kDialogCancelled, {}});
    EXPECT_TRUE(rig.tab().source.importError.empty());

    // A file that is not audio: the import's own message; nothing changes.
    const auto text = rig.folder / "notes.wav";
    std::ofstream(text) << "not audio at all";
    rig.importThrough("importScan", {lumo::ui::kDialogChosen, {text.string()}});
    EXPECT_NE(rig.tab().source.importError.find("notes.wav"), std::string::npos) << rig.tab().source.importError;
    EXPECT_EQ(rig.session.currentPatch().wavetable1, tableBefore);

    // Another dialog pending: the import button asks nothing.
    rig.pressEnter();
    lumo::ui::FileDialogRequest other;
    rig.ui.frame([&](ImDrawList*) { ASSERT_TRUE(lumo::ui::requestFileDialog("someoneElse", other)); });
    rig.tab().source.importKind = 0;
    rig.click("wavetableSource");
    rig.click("importSample");
    EXPECT_EQ(rig.tab().source.importKind, 0);
    const auto pending = lumo::ui::takeFileDialogRequest(rig.ui.ui());
    ASSERT_TRUE(pending.has_value());
    EXPECT_NE(pending->request.title, "Import a granular sample");
}

TEST(OscillatorsPage, ModesWithoutATableDisableThePositionAndTheSource) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::osc1_mode, 2.0f);
    rig.store.setQuietly(ParamRow::osc1_wt_pos, 0.25f);
    rig.frame();
    // Neither the knob nor the frames view move the position.
    const Rect knob = rig.area("knob/osc1_wt_pos");
    rig.drag(PageRig::centre(knob), ImVec2(PageRig::centre(knob).x, PageRig::centre(knob).y - 60.0f));
    const Rect frames = rig.area("wavetableFrames");
    rig.drag(PageRig::centre(frames), ImVec2(PageRig::centre(frames).x, frames.y + 20.0f));
    EXPECT_EQ(rig.value(ParamRow::osc1_wt_pos), 0.25f);
    // The source button opens nothing.
    rig.click("wavetableSource");
    EXPECT_FALSE(rig.areas.count("wtTilefactory:saw"));

    // Back in Wavetable mode the frames view scans: its top is position 0.
    rig.store.setQuietly(ParamRow::osc1_mode, 0.0f);
    rig.frame();
    rig.drag(PageRig::centre(frames), ImVec2(PageRig::centre(frames).x, frames.y + frames.height - 4.0f));
    EXPECT_GT(rig.value(ParamRow::osc1_wt_pos), 0.9f);
}

TEST(OscillatorsPage, FmTabDisablesWhatTheAlgorithmDoesNotUse) {
    PageRig rig;
    rig.tab().selectedTab = kFmTab;
    rig.store.setQuietly(ParamRow::fm_mode, 0.0f);
    rig.store.setQuietly(ParamRow::fm_algorithm, 1.0f);
    rig.areas.clear();
    rig.frame();
    // The FM panel takes the whole main area; there is no wavetable area.
    EXPECT_FALSE(rig.areas.count("wavetable"));
    // "page" is the page with the bottom strip (128) and its gap (10) below it.
    EXPECT_FLOAT_EQ(rig.area("oscillator").height, rig.area("page").height - 138.0f);
    EXPECT_FLOAT_EQ(rig.area("oscillator").width, rig.area("page").width - 260.0f);

    const auto dragKnob = [&](std::string_view id) {
        const Rect k = rig.area(std::string("knob/") + std::string(id));
        rig.drag(PageRig::centre(k), ImVec2(PageRig::centre(k).x, PageRig::centre(k).y - 50.0f));
    };
    // Off: even Depth stays.
    dragKnob("fm_depth");
    EXPECT_EQ(rig.value(ParamRow::fm_depth), 0.0f);

    // Phase FM through its dropdown, then every algorithm.
    rig.choose("fmMode", 1);
    ASSERT_EQ(rig.value(ParamRow::fm_mode), 1.0f);
    dragKnob("fm_depth");
    EXPECT_GT(rig.value(ParamRow::fm_depth), 0.0f);
    struct Case {
        int algorithm;
        bool op3, op1Env, op2Fb;
    };
    for (const Case c : {Case{1, false, false, true}, Case{2, true, true, true}, Case{3, false, true, true},
                         Case{4, false, true, true}}) {
        rig.choose("fmAlgorithm", c.algorithm);
        ASSERT_EQ(rig.value(ParamRow::fm_algorithm), static_cast<float>(c.algorithm));
        const float op3 = rig.value(ParamRow::fm_op3_env_a);
        const float op1 = rig.value(ParamRow::fm_op1_env_a);
        const float op2 = rig.value(ParamRow::fm_feedback);
        dragKnob("fm_op3_env_a");
        dragKnob("fm_op1_env_a");
        dragKnob("fm_feedback");
        EXPECT_EQ(rig.value(ParamRow::fm_op3_env_a) != op3, c.op3) << c.algorithm;
        EXPECT_EQ(rig.value(ParamRow::fm_op1_env_a) != op1, c.op1Env) << c.algorithm;
        EXPECT_EQ(rig.value(ParamRow::fm_feedback) != op2, c.op2Fb) << c.algorithm;
    }
}

TEST(OscillatorsPage, NoiseHandlesFollowOneAxisEach) {
    PageRig rig;
    rig.store.setQuietly(ParamRow::noise_level, 0.5f);
    rig.store.setQuietly(ParamRow::noise_cutoff, 1000.0f);
    rig.store.setQuietly(ParamRow::pick_attack, 0.2f);
    rig.frame();

    // The level handle moves up only with the pointer's height.
    Rect level = rig.area("knob/noise_level");
    rig.drag(PageRig::centre(level), ImVec2(PageRig::centre(level).x - 30.0f, PageRig::centre(level).y - 15.0f));
    EXPECT_GT(rig.value(ParamRow::noise_level), 0.5f);
    EXPECT_EQ(rig.value(ParamRow::noise_cutoff), 1000.0f);
    EXPECT_EQ(rig.tab().noiseDrag, 0);

    // The cutoff handle moves right only with the pointer's x.
    const float levelNow = rig.value(ParamRow::noise_level);
    const Rect cutoff = rig.area("knob/noise_cutoff");
    rig.drag(PageRig::centre(cutoff), ImVec2(PageRig::centre(cutoff).x + 30.0f, PageRig::centre(cutoff).y + 20.0f));
    EXPECT_GT(rig.value(ParamRow::noise_cutoff), 1000.0f);
    EXPECT_EQ(rig.value(ParamRow::noise_level), levelNow);

    // Pick: down lowers the burst; the drag is one gesture on its row.
    rig.drain();
    const Rect pick = rig.area("knob/pick_attack");
    rig.drag(PageRig::centre(pick), ImVec2(PageRig::centre(pick).x, PageRig::centre(pick).y + 10.0f));
    EXPECT_LT(rig.value(ParamRow::pick_attack), 0.2f);
    const auto changes = rig.drain();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().kind, instrument::ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes.back().kind, instrument::ParamChangeKind::EndGesture);
    for (const auto& c : changes) EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::pick_attack));

    // A right-click on the level handle opens its typed entry there.
    level = rig.area("knob/noise_level");
    rig.ui.mouseMove(PageRig::centre(level));
    rig.frame();
    rig.ui.mouseDown(1);
    rig.frame();
    rig.ui.mouseUp(1);
    rig.frame();
    rig.frame(); // the entry takes the keyboard focus
    rig.ui.type("25"); // percent
    rig.frame();
    rig.ui.key(ImGuiKey_Enter, true);
    rig.frame();
    rig.ui.key(ImGuiKey_Enter, false);
    rig.frame();
    EXPECT_NEAR(rig.value(ParamRow::noise_level), 0.25f, 1e-4f);
}

// The page drawn on its own into a harness window.
struct BareRig : editortest::Instrument {
    lumo::ui::test::UiHarness ui{ImVec2(900, 700)};
    std::map<std::string, Rect, std::less<>> areas;
    EditorContext context;
    OscillatorsTab tab;
    BareRig() {
        context = pageContext();
        context.session = &session;
        context.areas = &areas;
    }
    void frame(const Rect& r) {
        areas.clear();
        ui.frame([&](ImDrawList*) { tab.draw(r, context, &session); });
    }
};

TEST(OscillatorsPage, NarrowPagesGiveEverythingToTheRightColumn) {
    BareRig rig;
    rig.frame(Rect{0, 0, 240, 600});
    ASSERT_TRUE(rig.areas.count("oscillator"));
    EXPECT_EQ(rig.areas.at("oscillator").width, 0.0f);
    // The right column's panels take the whole width, and nothing on the page
    // reaches past it.
    for (const char* panel : {"noise", "voice"}) {
        ASSERT_TRUE(rig.areas.count(panel)) << panel;
        EXPECT_EQ(rig.areas.at(panel).x, 0.0f) << panel;
        EXPECT_EQ(rig.areas.at(panel).width, 240.0f) << panel;
    }
    EXPECT_TRUE(rig.areas.count("knob/sub_level"));
    for (const auto& [name, area] : rig.areas) {
        EXPECT_GE(area.x, 0.0f) << name;
        EXPECT_LE(area.x + area.width, 240.0f) << name;
    }

    rig.frame(Rect{0, 0, 900, 600});
    EXPECT_FLOAT_EQ(rig.areas.at("oscillator").width, 900.0f - 260.0f);
    EXPECT_FLOAT_EQ(rig.areas.at("oscillator").height, 600.0f * 0.52f);
    EXPECT_FLOAT_EQ(rig.areas.at("wavetable").y, 600.0f * 0.52f + 10.0f);
}

// At the heights the editor gives the page with the keys panel, the sources
// tray or both below it: the noise and voice choices sit at the top of their
// panels' content and the tuning knobs in two rows of seven while that stays
// legible.
TEST(OscillatorsPage, ShortPagesKeepChoicesOnTopAndTwoTuningRowsWhileLegible) {
    const struct {
        float height;
        bool choicesOnTop;
        bool twoTuningRows;
        float noiseGraph;  // at least
    } cases[] = {
        {592, true, true, 48},  // no strip: the full column
        {478, true, true, 48},  // the sources tray
        {458, true, true, 48},  // the keys panel
        // Both: the sub (114) and voice (146) panels keep a legible row of
        // knobs each only with the noise panel at 64, whose frame and choice
        // leave its graph (in its own 10-unit frame) nothing: the choices go
        // into the title rows and the graph keeps 36. Two legible tuning rows need an oscillator panel of
        // 200 (frame 20, header 24 + 8, 2 x 74) and the wavetable panel 146
        // (frame 40, source row 24 + 8, its Position knob 74): 356 with the
        // gap, 12 more than the page has, so the knobs share one row.
        {344, false, false, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        BareRig rig;
        rig.frame(Rect{0, 0, 1160, c.height});
        const Rect noise = rig.areas.at("noise"), voice = rig.areas.at("voice");
        const Rect noiseMode = rig.areas.at("noiseMode"), voiceMode = rig.areas.at("voiceMode");
        // The title row is the panel's top 30 units.
        EXPECT_EQ(noiseMode.y >= noise.y + 30.0f, c.choicesOnTop);
        EXPECT_EQ(voiceMode.y >= voice.y + 30.0f, c.choicesOnTop);
        EXPECT_FLOAT_EQ(noiseMode.height, 24.0f);
        EXPECT_GE(rig.areas.at("noiseGraph").height, c.noiseGraph);
        const Rect tune = rig.areas.at("knob/osc1_tune"), unison = rig.areas.at("knob/osc1_unison");
        EXPECT_EQ(unison.y > tune.y + tune.height - 1.0f, c.twoTuningRows);
        EXPECT_GE(tune.height, 74.0f);
    }
}

// The tabs' labels keep the tab strip's text size in the 24-unit header row
// (fitted to the strip's 32-unit design they read at 9 px), and the Voice
// panel's Warm and Glide knobs keep at least their legible size, beside the
// bloom slider where stacked above it they would be smaller.
TEST(OscillatorsPage, TabsAndVoiceKnobsKeepTheirTextSize) {
    for (const float height : {592.0f, 478.0f, 458.0f, 344.0f}) {
        SCOPED_TRACE(height);
        BareRig rig;
        rig.frame(Rect{0, 0, 1160, height});
        const lumo::ui::TextStyle style = lumo::ui::textStyle(2);
        const std::string tabs = lumo::ui::test::UiHarness::text(
            lumo::ui::test::UiHarness::glyphs(rig.ui.lastList(), rig.ui.ui().fonts[style.fontIndex], style.size));
        EXPECT_NE(tabs.find("OSC1OSC2OSC3FM"), std::string::npos) << tabs;
        for (const char* knob : {"knob/osc_warmth", "knob/glide_time"}) {
            const Rect r = rig.areas.at(knob);
            EXPECT_GE(std::min(r.width / kKnobDesignWidth, r.height / kKnobDesignHeight),
                      kLegibleKnobHeight / kKnobDesignHeight - 1e-4f)
                << knob;
        }
    }
}

TEST(OscillatorsPage, VoiceKnobsGoWhereTheyShowLarger) {
    // Widths and heights in pixels at UI size 1; the bloom row with its gap is 48.
    const struct {
        float width, height;
        bool shareRow;
    } cases[] = {
        {230, 111, true},   // 63 left above the slider: 0.7 of a knob stacked, 1.2 beside it
        {230, 250, false},  // stacked: 202 high, 115 wide, 1.8 against 1.2
        {230, 160, false},  // stacked 1.24, beside it 1.2 (the width of a third)
        {120, 111, false},  // a third of 120 shows a knob at 0.63, stacked 0.7
    };
    lumo::ui::test::UiHarness ui;
    ui.frame([&](ImDrawList*) {
        for (const auto& c : cases)
            EXPECT_EQ(voiceKnobsShareRow(c.width, c.height, 48.0f), c.shareRow) << c.width << " x " << c.height;
    });
}

TEST(OscillatorsPage, NoTableYetDrawsEmptyViews) {
    // A fresh engine before any patch: the slot may hold no table at all.
    BareRig rig;
    rig.tab.source.refreshFrames(nullptr, 0, "", 0);
    EXPECT_TRUE(rig.tab.source.frames.empty());
    rig.ui.frame([&](ImDrawList*) {
        rig.tab.source.drawCycle(Rect{0, 0, 200, 120}, nullptr, 0.5f);
        rig.tab.source.drawFrames(Rect{210, 0, 200, 120}, rig.context, ParamRow::osc1_wt_pos, true);
    });
    dsp::Wavetable empty;
    rig.ui.frame([&](ImDrawList*) { rig.tab.source.drawCycle(Rect{0, 0, 200, 120}, &empty, 0.5f); });
}

} // namespace
} // namespace lumo::editor::oscillators_page_test
