// The preset session: loads, saves and exports against a scratch user folder,
// the unsaved-changes state, the own undo history and the host's, and the
// tracked edits with their undo names, over a real live engine.
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"

#include "../presets/presets_test_support.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/preset_names.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace preset_session_test {

using namespace lumo::instrument;
using presetstest::ScratchFolder;

namespace {

namespace fs = std::filesystem;

// Rows whose values tell the sounds apart in these tests.
const int kCutoffRow = paramIndexForId("filt_cutoff");
const int kDriveRow = paramIndexForId("filt_drive");

PresetEntry entryOf(std::string name, std::string category, bool factory, float cutoff) {
    PresetEntry e;
    e.name = name;
    e.category = category;
    e.factory = factory;
    e.bank = factory ? "pad" : "";
    e.id = factory ? slugify(name) : "";
    e.editPatch().name = std::move(name);
    e.editPatch().category = std::move(category);
    e.editPatch().parameters.push_back({"filt_cutoff", cutoff});
    return e;
}

class RecordingUndo final : public HostUndo {
public:
    void beginChange() override { calls.push_back("begin"); }
    void changeMade(std::string_view name) override { calls.push_back("made " + std::string(name)); }
    void requestUndo() override { calls.push_back("undo"); }
    void requestRedo() override { calls.push_back("redo"); }
    bool canUndo() const override { return true; }
    bool canRedo() const override { return false; }
    const std::string& undoName() const override { return undoText; }
    const std::string& redoName() const override { return redoText; }

    std::vector<std::string> calls;
    std::string undoText = "host step";
    std::string redoText;
};

struct Rig {
    explicit Rig(fs::path folder, std::vector<PresetEntry> entries = {})
        : engine(std::make_unique<LiveEngine>(store)),
          session(PresetLibrary::fromEntries(entries.empty() ? defaultEntries() : std::move(entries)), store,
                  engine->edits(), std::move(folder)) {
        engine->prepare(48000.0, 256);
    }
    static std::vector<PresetEntry> defaultEntries() {
        return {entryOf("Warm Pad", "Pad", true, 900.0f), entryOf("Deep Bass", "Bass", true, 300.0f)};
    }
    std::size_t indexOf(std::string_view name) const {
        const auto i = findPresetByName(session.library().presets, name);
        EXPECT_TRUE(i.has_value()) << name;
        return i.value_or(0);
    }

    ParamStore store;
    std::unique_ptr<LiveEngine> engine;
    PresetSession session;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path bankFolder(const fs::path& root, std::string_view bank) {
    return root / std::string(kUserPresetPluginFolder) / std::string(bank);
}

lumo::dsp::SampleBuffer sampleOf(std::vector<float> left, std::vector<float> right) {
    lumo::dsp::SampleBuffer s;
    s.length = static_cast<std::int32_t>(left.size());
    s.sampleRate = 22050.0;
    s.left = std::move(left);
    s.right = std::move(right);
    return s;
}

ImportedAudio sampleImport(lumo::dsp::SampleBuffer buffer, std::vector<std::uint8_t> blob) {
    ImportedAudio a;
    a.sample = std::make_shared<lumo::dsp::SampleBuffer>(std::move(buffer));
    a.blob = std::move(blob);
    a.displayName = "kick";
    a.fileName = "kick.wav";
    a.ok = true;
    return a;
}

} // namespace

// The host learns of every change it cannot see as a parameter value: each
// editor-side change below tells it once (a drag of a shape, many edits in
// one gesture, once when the mouse comes up); a sound the host hands over
// tells it nothing, and neither does a simple-mode description that did not
// change.
TEST(PresetSession, ChangesTheHostCannotSeeAreToldOnce) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;
    int told = 0;
    s.setChangedBehindHost([&] { ++told; });
    DrawnShape shape{};
    shape.fill(0.25f);
    PatchBundle handed;
    handed.patch = t.session.library().presets[0].patch();
    SimpleMeta simple;
    simple.timbreName = "glass";

    struct Step {
        const char* what;
        std::function<void()> act;
        int expected;
    };
    const Step steps[] = {
        {"preset load from the browser", [&] { s.loadPreset(t.indexOf("Deep Bass")); }, 1},
        {"routing", [&] { s.tracked().addModulation(0, kCutoffRow, 0.5f, 0); }, 1},
        {"routing depth outside a gesture", [&] { s.tracked().setModulationDepth(0, 0.25f); }, 1},
        {"shape drawn in one drag",
         [&] {
             s.tracked().setGesture(true);
             for (int i = 0; i < 12; ++i) {
                 shape[static_cast<std::size_t>(i)] = 0.5f;
                 s.tracked().setLfoShape(1, shape);
             }
             s.tracked().setGesture(false);
         },
         1},
        {"a gesture without edits",
         [&] {
             s.tracked().setGesture(true);
             s.tracked().setGesture(false);
         },
         0},
        {"script applied", [&] { s.tracked().setScript("on note\nend\n"); }, 1},
        {"the simple mode describes the loaded sound", [&] { s.setSimpleMeta(SimpleMeta{}); }, 0},
        {"simple-mode choice", [&] { s.setSimpleMeta(simple); }, 1},
        {"the same simple-mode description again", [&] { s.setSimpleMeta(simple); }, 0},
        {"back to the advanced mode", [&] { s.setSimpleMeta(std::nullopt); }, 1},
        {"undo", [&] { s.undo(); }, 1},
        {"redo", [&] { s.redo(); }, 1},
        {"new sound", [&] { s.newPatch(); }, 1},
        {"a sound the host hands over", [&] { s.applyLoadedPreset(handed, false); }, 0},
        {"a sound the host hands over, edited", [&] { s.applyLoadedPreset(handed, true); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        told = 0;
        step.act();
        EXPECT_EQ(told, step.expected);
    }
}

// One session through a user's working day: statuses, names, the unsaved
// state and the files on disk after each step.
TEST(PresetSession, LoadSaveExportAgainstAUserFolder) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;

    s.loadPreset(t.indexOf("Warm Pad"));
    EXPECT_EQ(s.currentName(), "Warm Pad");
    EXPECT_FLOAT_EQ(t.store.get(kCutoffRow), 900.0f);
    EXPECT_FALSE(s.hasUnsavedChanges());
    EXPECT_EQ(s.saveCurrentPreset().status, 1u) << "a factory preset is never saved over";

    t.store.set(kDriveRow, 0.25f);  // an edit in the editor
    EXPECT_TRUE(s.hasUnsavedChanges());

    struct SaveAs {
        const char* name;
        const char* category;
        std::uint32_t status;
        const char* bank;  // where the file lands when saved
        const char* id;
    };
    const SaveAs saves[] = {
        {"  My Pad  ", "", 0, "uncategorized", "my-pad"},
        {"my pad", "Pad", 3, nullptr, nullptr},          // the name in other letter case
        {"   ", "Pad", 2, nullptr, nullptr},              // spaces alone
        {"Warm pad", "Pad", 3, nullptr, nullptr},         // a factory name
        {"My:Pad", "", 0, "uncategorized", "my-pad-2"},  // slug taken in the bank
        {"My/Pad", "", 0, "uncategorized", "my-pad-3"},
        {"My Pad", "Bass", 3, nullptr, nullptr},
        {"Low Pad", "Bass", 0, "bass", "low-pad"},
    };
    for (const SaveAs& c : saves) {
        SCOPED_TRACE(c.name);
        const auto r = s.saveUserPresetAs(c.name, c.category);
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0) continue;
        const fs::path file = bankFolder(root.path(), c.bank) / (std::string(c.id) + ".json");
        ASSERT_TRUE(fs::exists(file));
        EXPECT_NE(slurp(file).find("\"filt_drive\""), std::string::npos);
        EXPECT_FALSE(s.hasUnsavedChanges());
        ASSERT_TRUE(s.currentIndex());
        EXPECT_EQ(s.library().presets[*s.currentIndex()].id, c.id);
    }
    EXPECT_EQ(s.currentName(), "Low Pad");

    // Save over the current user preset: the same file, the new value.
    t.store.set(kDriveRow, 0.5f);
    EXPECT_TRUE(s.hasUnsavedChanges());
    EXPECT_EQ(s.saveCurrentPreset().status, 0u);
    EXPECT_FALSE(s.hasUnsavedChanges());
    EXPECT_NE(slurp(bankFolder(root.path(), "bass") / "low-pad.json").find("0.5"), std::string::npos);

    // Export leaves the unsaved state as it was, both ways.
    t.store.set(kDriveRow, 0.75f);
    const fs::path exported = root.path() / "exported.lumo";
    EXPECT_EQ(s.exportPreset(exported).status, 0u);
    EXPECT_TRUE(fs::file_size(exported) > 0);
    EXPECT_TRUE(s.hasUnsavedChanges());
    const auto failed = s.exportPreset(root.path() / "missing" / "x.lumo");
    EXPECT_EQ(failed.status, 5u);
    EXPECT_EQ(failed.message.rfind("Could not write ", 0), 0u) << failed.message;

    // A fresh instance lists the saved presets and loads one back from disk.
    Rig again(root.path(), [&] {
        auto entries = loadUserPresets(root.path(), {});
        entries.push_back(entryOf("Warm Pad", "Pad", true, 900.0f));
        return entries;
    }());
    again.session.loadPreset(again.indexOf("Low Pad"));
    EXPECT_FLOAT_EQ(again.store.get(kDriveRow), 0.5f);
    EXPECT_EQ(again.session.currentName(), "Low Pad");
    EXPECT_EQ(again.session.saveCurrentPreset().status, 0u);
    EXPECT_EQ(again.session.presetRecord().document.id, "low-pad");

    // No user folder: nothing can be saved.
    Rig nowhere(fs::path{});
    EXPECT_EQ(nowhere.session.saveUserPresetAs("Anything", "Pad").status, 4u);
}

TEST(PresetSession, WholeSoundChangesAndTheirNames) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;

    s.openPreset(PatchBundle{});
    EXPECT_EQ(s.currentName(), "Init");
    EXPECT_EQ(s.undoName(), "open preset");
    EXPECT_FALSE(s.currentIndex());

    s.loadPreset(t.indexOf("Deep Bass"));
    EXPECT_EQ(s.undoName(), "load Deep Bass");
    const std::uint64_t loads = s.loadCounter();

    // A section preset marks the sound edited and keeps its name.
    PresetEntry section = entryOf("Bright", "", false, 7000.0f);
    section.editPatch().scope = PatchScope::Filter;
    Rig withSection(root.path(), {entryOf("Deep Bass", "Bass", true, 300.0f), section});
    withSection.session.loadPreset(0);
    withSection.session.loadSectionPreset(0);
    EXPECT_TRUE(withSection.session.hasUnsavedChanges());
    EXPECT_EQ(withSection.session.currentName(), "Deep Bass");
    EXPECT_FLOAT_EQ(withSection.store.get(kCutoffRow), 7000.0f);

    s.newPatch();
    EXPECT_EQ(s.currentName(), "Init");
    EXPECT_EQ(s.undoName(), "New");
    EXPECT_EQ(s.loadCounter(), loads + 1);

    // Out of range: nothing at all, not even an undo step.
    s.loadPreset(99);
    s.loadSectionPreset(99);
    EXPECT_EQ(s.undoName(), "New");
}

// The host learns of value changes the session makes by itself only through
// its listener: once per change, with the new values already in the store;
// a sound the host hands over, or a step that changes nothing, is not told.
TEST(PresetSession, ValueChangesOfItsOwnAreToldOnce) {
    ScratchFolder root;
    PresetEntry section = entryOf("Bright", "", false, 7000.0f);
    section.editPatch().scope = PatchScope::Filter;
    Rig t(root.path(), {entryOf("Warm Pad", "Pad", true, 900.0f), entryOf("Deep Bass", "Bass", true, 300.0f), section});
    PresetSession& s = t.session;
    std::vector<float> told;  // the cutoff each time the listener ran
    s.setOwnValuesChanged([&] { told.push_back(t.store.get(kCutoffRow)); });
    PatchBundle opened;
    opened.patch.name = "Opened";
    opened.patch.parameters.push_back({"filt_cutoff", 1234.0f});
    PatchBundle fromHost;
    fromHost.patch.name = "From host";
    fromHost.patch.parameters.push_back({"filt_cutoff", 555.0f});
    const float initCutoff = paramDefs[static_cast<std::size_t>(kCutoffRow)].defaultValue;

    const struct Step {
        const char* what;
        std::function<void()> act;
        std::optional<float> told;  // the cutoff told, or nothing told
    } steps[] = {
        {"load", [&] { s.loadPreset(t.indexOf("Deep Bass")); }, 300.0f},
        {"section load", [&] { s.loadSectionPreset(0); }, 7000.0f},
        {"new", [&] { s.newPatch(); }, initCutoff},
        {"open", [&] { s.openPreset(opened); }, 1234.0f},
        {"undo", [&] { s.undo(); }, initCutoff},
        {"redo", [&] { s.redo(); }, 1234.0f},
        {"a sound from the host", [&] { s.applyLoadedPreset(fromHost, false); }, std::nullopt},
        {"a load past the list", [&] { s.loadPreset(99); }, std::nullopt},
        {"a section load past the list", [&] { s.loadSectionPreset(99); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        told.clear();
        step.act();
        if (!step.told) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_FLOAT_EQ(told[0], *step.told);
    }

    // With the host's undo service the host undoes: nothing of the session's own.
    RecordingUndo host;
    s.setHostUndo(&host);
    told.clear();
    s.undo();
    s.redo();
    EXPECT_TRUE(told.empty());
}

TEST(PresetSession, OwnHistoryKeepsFourStepsAndRedoIsClearedByANewChange) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;
    const std::size_t pad = t.indexOf("Warm Pad"), bass = t.indexOf("Deep Bass");

    // Six changes: Init -> Pad -> Bass -> Pad -> Bass -> Pad -> Bass.
    for (int i = 0; i < 6; ++i) s.loadPreset(i % 2 == 0 ? pad : bass);
    const char* expected[] = {"Warm Pad", "Deep Bass", "Warm Pad", "Deep Bass"};
    for (const char* name : expected) {
        ASSERT_TRUE(s.canUndo());
        s.undo();
        EXPECT_EQ(s.currentName(), name);
    }
    EXPECT_FALSE(s.canUndo());
    s.undo();  // the fifth does nothing
    EXPECT_EQ(s.currentName(), "Deep Bass");
    EXPECT_FLOAT_EQ(t.store.get(kCutoffRow), 300.0f);

    ASSERT_TRUE(s.canRedo());
    EXPECT_EQ(s.redoName(), "load Warm Pad");
    s.redo();
    EXPECT_EQ(s.currentName(), "Warm Pad");
    EXPECT_FLOAT_EQ(t.store.get(kCutoffRow), 900.0f);
    s.newPatch();
    EXPECT_FALSE(s.canRedo());
}

TEST(PresetSession, HostUndoNamesWholeSoundChangesAndTakesOverUndo) {
    ScratchFolder root;
    Rig t(root.path());
    RecordingUndo host;
    t.session.setHostUndo(&host);

    t.session.loadPreset(t.indexOf("Deep Bass"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"made load Deep Bass"}));
    EXPECT_FLOAT_EQ(t.store.get(kCutoffRow), 300.0f) << "named after the load";

    t.session.undo();
    t.session.redo();
    EXPECT_EQ(host.calls.back(), "redo");
    EXPECT_EQ(t.session.currentName(), "Deep Bass") << "the host undoes, not the session";
    EXPECT_EQ(t.session.undoName(), "host step");
}

TEST(PresetSession, TrackedEditsNameGesturesForTheHost) {
    ScratchFolder root;
    Rig t(root.path());
    RecordingUndo host;
    PresetSession::Tracked& edits = t.session.tracked();

    edits.addModulation(0, static_cast<std::uint32_t>(kCutoffRow), 0.5f, 0);  // no host undo yet: counted only
    EXPECT_EQ(edits.editCount(), 1u);
    EXPECT_TRUE(t.session.hasUnsavedChanges());
    t.session.setHostUndo(&host);

    edits.addModulation(0, static_cast<std::uint32_t>(kDriveRow), 0.5f, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"made Add modulation"}));

    host.calls.clear();
    edits.setGesture(true);
    for (int i = 0; i < 40; ++i) edits.setModulationDepth(0, static_cast<float>(i) / 40.0f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin"}));
    edits.setGesture(false);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "made Modulation depth"}));

    host.calls.clear();
    edits.setGesture(true);
    edits.setGesture(false);  // a gesture without an edit says nothing
    EXPECT_TRUE(host.calls.empty());

    const std::uint32_t before = edits.editCount();
    edits.currentPatch();
    edits.applyPatch(Patch{}, {});
    EXPECT_EQ(edits.editCount(), before);
}

TEST(PresetSession, ImportsAreMirroredIntoThePatchAndItsAssets) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;
    PresetSession::Tracked& edits = s.tracked();
    const std::string key = sampleAssetKey(1);

    // Identical channels: one channel. A NaN never equals itself: two.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        lumo::dsp::SampleBuffer buffer;
        std::uint32_t channels;
    };
    const Case cases[] = {
        {"mono as two equal channels", sampleOf({0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}), 1},
        {"channels differ", sampleOf({0.1f, -0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}), 2},
        {"NaN in both", sampleOf({0.1f, nan}, {0.1f, nan}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits.importSample(1, sampleImport(c.buffer, {1, 2, 3}));
        EXPECT_EQ(s.currentPatch().sample2, "bundled:" + key);
        ASSERT_EQ(s.currentPatch().bundledSamples.size(), 1u) << "a second import replaces the record";
        EXPECT_EQ(s.currentPatch().bundledSamples[0].channels, c.channels);
        EXPECT_EQ(s.currentPatch().bundledSamples[0].length, c.buffer.length);
        EXPECT_EQ(s.assets().at(key), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(edits.importCount(), 3u);

    edits.chooseWavetable(0, "factory:sine");
    EXPECT_EQ(s.currentPatch().wavetable1, "factory:sine");
    EXPECT_EQ(s.assets().count(key), 1u) << "choosing a wavetable leaves the sample alone";
    EXPECT_EQ(s.documentRecord(s.currentPatch()).imports.count(key), 1u);
}

// An index no oscillator or slot has changes nothing at all: the session's
// patch and assets, the engine's sound and the counts stay as they were.
TEST(PresetSession, TrackedEditsWithABadIndexChangeNothing) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;
    PresetSession::Tracked& edits = s.tracked();
    edits.importSample(0, sampleImport(sampleOf({0.5f}, {0.5f}), {9}));
    const Patch patchBefore = s.currentPatch();
    const ImportMap assetsBefore = s.assets();
    const Patch engineBefore = edits.currentPatch();
    const std::uint32_t editsBefore = edits.editCount();
    const std::uint64_t importsBefore = edits.importCount();

    lumo::dsp::Wavetable table;
    ImportedAudio wave;
    wave.wavetable = std::make_shared<lumo::dsp::Wavetable>(table);
    wave.blob = {7};
    wave.ok = true;

    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"chooseWavetable 2", [&] { edits.chooseWavetable(2, "factory:sine"); }},
        {"chooseWavetable max", [&] { edits.chooseWavetable(0xFFFFFFFFu, "factory:sine"); }},
        {"importWavetable 2", [&] { edits.importWavetable(2, wave); }},
        {"importSample 3", [&] { edits.importSample(3, sampleImport(sampleOf({0.1f}, {0.1f}), {8})); }},
        {"importSample max", [&] { edits.importSample(0xFFFFFFFFu, sampleImport(sampleOf({0.1f}, {0.1f}), {8})); }},
        {"importSample without a sample", [&] { edits.importSample(0, ImportedAudio{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        EXPECT_EQ(s.currentPatch().wavetable1, patchBefore.wavetable1);
        EXPECT_EQ(s.currentPatch().wavetable2, patchBefore.wavetable2);
        EXPECT_EQ(s.currentPatch().sample1, patchBefore.sample1);
        EXPECT_EQ(s.currentPatch().bundledSamples.size(), patchBefore.bundledSamples.size());
        EXPECT_TRUE(s.currentPatch().bundledWavetables.empty());
        EXPECT_EQ(s.assets(), assetsBefore);
        const Patch engineNow = edits.currentPatch();
        EXPECT_EQ(engineNow.wavetable1, engineBefore.wavetable1);
        EXPECT_EQ(engineNow.wavetable2, engineBefore.wavetable2);
        EXPECT_EQ(engineNow.sample1, engineBefore.sample1);
        EXPECT_EQ(edits.editCount(), editsBefore);
        EXPECT_EQ(edits.importCount(), importsBefore);
    }
}

// A sound from the host named like a user preset of another bank is not that
// preset: saving it over must never replace the other bank's file.
TEST(PresetSession, SavingOverNeverWritesIntoAnotherBanksFile) {
    ScratchFolder root;
    {
        Rig maker(root.path());
        maker.store.set(kDriveRow, 0.125f);
        ASSERT_EQ(maker.session.saveUserPresetAs("Glow", "Bass").status, 0u);
    }
    const fs::path bassFile = bankFolder(root.path(), "bass") / "glow.json";
    const std::string bassBytes = slurp(bassFile);

    Rig t(root.path(), [&] {
        auto entries = loadUserPresets(root.path(), {});
        entries.push_back(entryOf("Warm Pad", "Pad", true, 900.0f));
        return entries;
    }());
    PatchBundle fromHost;
    fromHost.patch.name = "Glow";
    fromHost.patch.category = "Pad";

    struct Case {
        const char* name;
        std::string key;
        bool sameFile;  // the entry found by name is the sound's own preset
    };
    const Case cases[] = {
        {"another bank's preset", "user:pad/glow", false},
        {"no key", "", false},
        {"the same preset", "user:bass/glow", true},
        {"the same preset, renamed in the state", "user:bass/glow", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name).ends_with("renamed in the state")) fromHost.patch.name = "Afterglow";
        t.session.applyLoadedPreset(fromHost, true, c.key);
        EXPECT_EQ(t.session.currentName(), fromHost.patch.name);
        EXPECT_TRUE(t.session.hasUnsavedChanges());
        t.store.set(kDriveRow, 0.875f);
        const auto r = t.session.saveCurrentPreset();
        if (!c.sameFile) {
            EXPECT_FALSE(t.session.currentIndex());
            EXPECT_EQ(r.status, 1u);
            EXPECT_EQ(slurp(bassFile), bassBytes);
        } else {
            ASSERT_TRUE(t.session.currentIndex());
            EXPECT_EQ(r.status, 0u);
            EXPECT_NE(slurp(bassFile), bassBytes);
        }
    }
    EXPECT_FALSE(fs::exists(bankFolder(root.path(), "pad")));
}

#if !defined(_WIN32)
// An export over an existing file when the disk is full: the file keeps its
// bytes (a library preset exported over still loads), the status names the
// path and the system's reason, and no temporary file stays.
TEST(PresetSession, ExportOnAFullDiskKeepsTheFileItWouldReplace) {
    ScratchFolder root;
    {
        Rig maker(root.path());
        maker.store.set(kDriveRow, 0.125f);
        ASSERT_EQ(maker.session.saveUserPresetAs("Glow", "Bass").status, 0u);
    }
    Rig t(root.path());
    t.session.loadPreset(t.indexOf("Warm Pad"));
    const fs::path exported = root.path() / "exported.json";
    ASSERT_EQ(t.session.exportPreset(exported).status, 0u);
    for (const fs::path& file : {exported, bankFolder(root.path(), "bass") / "glow.json"}) {
        SCOPED_TRACE(file.string());
        const std::string before = slurp(file);
        t.store.set(kDriveRow, 0.75f);
        PresetSession::SaveResult result;
        {
            const presetstest::FullDisk full(64);
            result = t.session.exportPreset(file);
        }
        EXPECT_EQ(result.status, 5u);
        EXPECT_EQ(result.message, "Could not write " + file.string() + ": " + std::strerror(EFBIG));
        EXPECT_EQ(slurp(file), before);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        for (const std::string& name : names) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
    lumo::doc::Diagnostics d;
    EXPECT_TRUE(findUserPreset(root.path() / "orvanta", "bass", "glow", d).has_value());
}
#endif

// A user preset beside a newer version's copy of it: saving over the preset
// keeps the copy and says so; when the newer copy is what the bank shows,
// the save is refused and the message says why.
TEST(PresetSession, SavingOverKeepsANewerVersionsFile) {
    for (const bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst);
        ScratchFolder root;
        {
            Rig maker(root.path());
            ASSERT_EQ(maker.session.saveUserPresetAs("One", "Pad").status, 0u);
        }
        const fs::path bank = bankFolder(root.path(), "pad");
        const fs::path newer = bank / (newerFirst ? "a.lumo" : "one.lumo");
        const presetstest::Bytes newerBytes = presetstest::newerVersionPackage("one", "One");
        presetstest::writeFile(newer, newerBytes);
        Rig t(root.path(), loadUserPresets(root.path(), {}));
        t.session.loadPreset(t.indexOf("One"));
        t.store.set(kDriveRow, 0.5f);
        const PresetSession::SaveResult result = t.session.saveCurrentPreset();
        const std::string newerText = newer.string();
        if (newerFirst) {
            EXPECT_EQ(result.status, 5u);
            EXPECT_EQ(result.message, newerText +
                                          " holds the preset pad/one as a newer version wrote it (format version 2); "
                                          "it was kept and nothing was saved: save the sound under another name");
            EXPECT_TRUE(t.session.hasUnsavedChanges());
        } else {
            EXPECT_EQ(result.status, 0u);
            EXPECT_EQ(result.message, newerText +
                                          " holds the preset pad/one as a newer version wrote it (format version 2) "
                                          "and was kept; the preset was saved as one.json");
            EXPECT_NE(slurp(bank / "one.json").find("0.5"), std::string::npos);
        }
        EXPECT_EQ(slurp(newer), std::string(newerBytes.begin(), newerBytes.end()));
    }
}

// Saving a new preset shifts the library's indices; an undo step taken before
// must come back to its own entry, not to whatever sits at its old index now.
TEST(PresetSession, UndoAfterASaveFindsItsPresetByKey) {
    ScratchFolder root;
    Rig t(root.path());
    PresetSession& s = t.session;
    s.loadPreset(t.indexOf("Deep Bass"));
    s.newPatch();
    ASSERT_EQ(s.saveUserPresetAs("Aardvark", "Bass").status, 0u);  // sorts before "Deep Bass"
    s.undo();                                                          // back to Deep Bass
    EXPECT_EQ(s.currentName(), "Deep Bass");
    ASSERT_TRUE(s.currentIndex());
    EXPECT_EQ(s.library().presets[*s.currentIndex()].name, "Deep Bass");
    EXPECT_EQ(s.saveCurrentPreset().status, 1u) << "a factory preset";
}

// The phrase player hears of every applied or saved sound's motif, and a
// saved preset carries the motif the player is using.
TEST(PresetSession, MotifsGoToThePhrasePlayerAndComeBackInSaves) {
    struct Phrases final : PresetPhrases {
        void setPresetMotif(const std::optional<AuditionMotif>& m) override { handed.push_back(m); }
        const AuditionMotif* motifInUse() const override { return &inUse; }
        std::vector<std::optional<AuditionMotif>> handed;
        AuditionMotif inUse{2.0, {{0.0, 0.5, 67, 0.9f}}};
    };
    ScratchFolder root;
    PresetEntry withMotif = entryOf("Hook", "Lead", true, 2000.0f);
    withMotif.editPatch().auditionMotif = AuditionMotif{4.0, {{1.0, 0.25, 72, 0.5f}}};
    Rig t(root.path(), {withMotif, entryOf("Deep Bass", "Bass", true, 300.0f)});
    Phrases phrases;
    t.session.setPhrasePlayer(&phrases);

    t.session.loadPreset(t.indexOf("Hook"));
    t.session.loadPreset(t.indexOf("Deep Bass"));
    ASSERT_EQ(phrases.handed.size(), 2u);
    ASSERT_TRUE(phrases.handed[0].has_value());
    EXPECT_EQ(phrases.handed[0]->notes.at(0).note, 72);
    EXPECT_FALSE(phrases.handed[1].has_value());

    ASSERT_EQ(t.session.saveUserPresetAs("Riff", "Lead").status, 0u);
    ASSERT_EQ(phrases.handed.size(), 3u);
    ASSERT_TRUE(phrases.handed[2].has_value()) << "a save hands over the saved motif";
    EXPECT_EQ(phrases.handed[2]->notes.at(0).note, 67);
    PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    const auto reread = loadUserPreset(root.path(), "lead", "riff", record, diagnostics);
    ASSERT_TRUE(reread.has_value());
    ASSERT_TRUE(reread->patch.auditionMotif.has_value());
    EXPECT_EQ(reread->patch.auditionMotif->loopBeats, 2.0);
    EXPECT_EQ(reread->patch.auditionMotif->notes.at(0).note, 67);
}

} // namespace preset_session_test
} // namespace
