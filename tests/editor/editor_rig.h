#pragma once
// A real instrument (store, live engine, preset session) behind an editor view
// in the toolkit's headless harness: tests act as a user would and read the
// effect back from the store, the session and the engine.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/view/editor_context.h"
#include "editor/view/editor_view.h"
#include "engine/param_store.h"
#include "plugin/core/host_undo.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "presets/settings/settings.h"
#include "tests/support/live_engine_access.h"
#include "ui_fixture.h"

namespace editortest {

class RecordingUndo final : public lumo::instrument::HostUndo {
public:
    void beginChange() override { calls.push_back("begin"); }
    void changeMade(std::string_view name) override { calls.push_back("made " + std::string(name)); }
    void requestUndo() override {}
    void requestRedo() override {}
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    const std::string& undoName() const override { return none; }
    const std::string& redoName() const override { return none; }

    std::vector<std::string> calls;
    std::string none;
};

// Every change a store queued for the host since the last call.
inline std::vector<lumo::instrument::ParamChange> drainChanges(lumo::instrument::ParamStore& store) {
    std::vector<lumo::instrument::ParamChange> out;
    lumo::instrument::ParamChange c;
    while (store.pop(c)) out.push_back(c);
    return out;
}

struct Instrument {
    Instrument()
        : engine(std::make_unique<lumo::instrument::LiveEngine>(store)),
          session(lumo::instrument::PresetLibrary::fromEntries({}), store, engine->edits(),
                  std::filesystem::temp_directory_path() / "orvanta-editor-tests") {
        engine->prepare(48000.0, 256);
    }

    // The engine behind the live engine, for tests that look inside it.
    lumo::dsp::SynthEngine& synth() { return lumo::instrument::LiveEngineTestAccess::synth(*engine); }
    // `count` blocks of 256 frames through processBlock, as the plug-in's
    // process renders them; the last block's output stays in `output`.
    void renderBlocks(int count) {
        for (int b = 0; b < count; ++b) engine->processBlock(output[0].data(), output[1].data(), 256, [] {});
    }
    // A context for a page or a control drawn on its own: this store, the
    // session's tracked edits and the engine; the rest is left to the rig.
    lumo::editor::EditorContext pageContext() {
        lumo::editor::EditorContext context;
        context.store = &store;
        context.edits = &session.tracked();
        context.engine = &synthView;
        return context;
    }
    const std::vector<lumo::dsp::ModRouting>& routings() { return synth().modMatrix().routings; }
    // Every change the store queued for the host since the last call.
    std::vector<lumo::instrument::ParamChange> drain() { return drainChanges(store); }

    std::array<std::vector<float>, 2> output{std::vector<float>(256), std::vector<float>(256)};
    lumo::instrument::ParamStore store;
    std::unique_ptr<lumo::instrument::LiveEngine> engine;
    lumo::instrument::PresetSession session;
    // The engine as the editor reads it (through the snapshot for what plays).
    lumo::instrument::SynthView synthView = engine->view();
};

// A view at the plug-in's design size with the live engine as its performance.
struct EditorRig : Instrument {
    explicit EditorRig(lumo::Settings* settings = nullptr)
        : ui(ImVec2(1200, 860)),
          view(std::make_unique<lumo::editor::EditorView>(store, session, synthView, settings, hooks())) {}

    lumo::editor::EditorHooks hooks() {
        lumo::editor::EditorHooks h;
        h.performance = engine.get();
        h.snapshot = &engine->snapshot();
        h.scope = &engine->scopeCapture();
        return h;
    }
    void frame() { ui.rootFrame(*view); }

    lumo::ui::test::UiHarness ui;
    std::unique_ptr<lumo::editor::EditorView> view;
};

} // namespace editortest
