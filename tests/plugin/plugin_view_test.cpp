// The plug-in view's page in the toolkit's headless harness: what it leaves
// behind when it goes away in the middle of playing or dragging, and when it
// asks the host to flush.
#include "plugin/gui/plugin_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/param_address.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "ui/widgets/piano.h"
#include "../ui/ui_fixture.h"

namespace {
namespace plugin_view_test {

using lumo::instrument::ParamChange;
using lumo::instrument::ParamChangeKind;
using lumo::instrument::ParamStore;
using lumo::instrument::PluginView;
using lumo::instrument::PluginViewLinks;

namespace {

struct NoteCall {
    std::uint32_t note;
    bool on;
    bool operator==(const NoteCall&) const = default;
};

class RecordingPerformance final : public lumo::instrument::Performance {
public:
    void playNote(std::uint32_t note, float, bool on) override { calls.push_back({note, on}); }
    void setModWheel(float) override {}
    std::vector<NoteCall> calls;
};

std::vector<ParamChange> drain(ParamStore& store) {
    std::vector<ParamChange> out;
    ParamChange c;
    while (store.pop(c)) out.push_back(c);
    return out;
}

ImVec2 centre(const lumo::ui::Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

// A white key's lower half, clear of the black keys.
ImVec2 whiteKeyPoint(const lumo::ui::Rect& keys, std::int32_t note) {
    const lumo::ui::KeyLayout layout = lumo::ui::keyLayout(keys, 36, 96);
    const lumo::ui::Rect k = lumo::ui::keyRect(layout, note);
    return {k.x + k.width * 0.5f, k.y + k.height * 0.85f};
}

struct Rig {
    ParamStore store;
    RecordingPerformance performance;
    int flushes = 0;
    lumo::ui::test::UiHarness h;
    std::unique_ptr<PluginView> view;

    explicit Rig(bool hostFlush = true) {
        PluginViewLinks links;
        links.store = &store;
        links.performance = &performance;
        if (hostFlush) links.requestFlush = [this] { ++flushes; };
        view = std::make_unique<PluginView>(std::move(links));
        h.rootFrame(*view);
    }
    void frame() { h.rootFrame(*view); }
};

} // namespace

// The view goes away (the host destroys the GUI) while the mouse still holds
// a key or a knob: the note is released and the gesture ended, once.
TEST(PluginView, TeardownReleasesHeldKeysAndEndsOpenGestures) {
    struct Case {
        const char* what;
        bool onKnob;
    };
    for (const Case& c : {Case{"key held", false}, Case{"knob dragged", true}}) {
        SCOPED_TRACE(c.what);
        Rig r;
        const int row = lumo::instrument::paramIndexForId("osc1_wt_pos");
        ASSERT_FALSE(r.view->placeholder()->knobCells().empty());
        const ImVec2 p = c.onKnob ? centre(r.view->placeholder()->knobCells()[0])
                                  : whiteKeyPoint(r.view->placeholder()->keysArea(), 60);
        r.h.mouseMove(p);
        r.frame();
        r.h.mouseDown();
        r.frame();
        if (c.onKnob) {
            r.h.mouseMove({p.x, p.y - 30.0f});
            r.frame();
        }
        drain(r.store);  // what the press and drag sent; the host has it
        const auto playedBefore = r.performance.calls;
        if (!c.onKnob) {
            ASSERT_EQ(playedBefore, (std::vector<NoteCall>{{60, true}}));
        }

        RecordingPerformance& performance = r.performance;
        const int flushesBefore = r.flushes;
        r.view.reset();  // mouse button still down

        const std::vector<ParamChange> after = drain(r.store);
        // The gesture's end goes to the host without waiting for a block.
        EXPECT_EQ(r.flushes, flushesBefore + (c.onKnob ? 1 : 0));
        if (c.onKnob) {
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].kind, ParamChangeKind::EndGesture);
            EXPECT_EQ(after[0].param, static_cast<std::uint32_t>(row));
            EXPECT_EQ(performance.calls, playedBefore);
        } else {
            EXPECT_TRUE(after.empty());
            EXPECT_EQ(performance.calls, (std::vector<NoteCall>{{60, true}, {60, false}}));
        }
    }
}

// A press and release on a key plays and ends the note; the teardown after it
// sends nothing more, and a knob clicked and released leaves no gesture open.
TEST(PluginView, CompletedPlayingLeavesNothingForTeardown) {
    Rig r;
    const ImVec2 key = whiteKeyPoint(r.view->placeholder()->keysArea(), 64);
    r.h.mouseMove(key);
    r.frame();
    r.h.mouseDown();
    r.frame();
    r.h.mouseUp();
    r.frame();
    const ImVec2 knob = centre(r.view->placeholder()->knobCells()[2]);
    r.h.mouseMove(knob);
    r.frame();
    r.h.mouseDown();
    r.frame();
    r.h.mouseMove({knob.x, knob.y + 20.0f});
    r.frame();
    const int flushesWhileHeld = r.flushes;
    r.h.mouseUp();
    r.frame();
    EXPECT_EQ(r.flushes, flushesWhileHeld + 1) << "the release's gesture end asks for a flush of its own";
    const std::vector<ParamChange> during = drain(r.store);
    ASSERT_GE(during.size(), 2u);
    EXPECT_EQ(during.front().kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(during.back().kind, ParamChangeKind::EndGesture);

    RecordingPerformance& performance = r.performance;
    r.view.reset();
    EXPECT_EQ(performance.calls, (std::vector<NoteCall>{{64, true}, {64, false}}));
    EXPECT_TRUE(drain(r.store).empty());
}

// request_flush follows what the store queued for the host, values and
// gesture begins and ends alike (a gesture's end after the mouse comes up
// changes no value): once after a frame that queued anything (however much),
// never after a frame that queued nothing, and once when the view goes after
// something was queued since its last frame (a drag the teardown ended).
TEST(PluginView, AsksForAFlushAfterFramesThatQueuedAnythingForTheHost) {
    struct Case {
        const char* what;
        std::function<void(ParamStore&)> queue;
        int flushes;
    };
    const Case cases[] = {
        {"nothing", [](ParamStore&) {}, 0},
        {"a value", [](ParamStore& s) { s.set(10, 0.1f); }, 1},
        {"two values", [](ParamStore& s) {
             s.set(10, 0.1f);
             s.set(10, 0.2f);
         }, 1},
        {"a gesture's begin", [](ParamStore& s) { s.beginGesture(10); }, 1},
        {"a gesture's end", [](ParamStore& s) { s.endGesture(10); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        c.queue(r.store);
        r.frame();
        EXPECT_EQ(r.flushes, c.flushes);
        r.frame();  // nothing queued since
        EXPECT_EQ(r.flushes, c.flushes);
        c.queue(r.store);
        r.view.reset();
        EXPECT_EQ(r.flushes, 2 * c.flushes);
    }
    // Edits made before the view existed are not its own.
    ParamStore store;
    store.set(3, 0.5f);
    int flushes = 0;
    PluginViewLinks links;
    links.store = &store;
    links.requestFlush = [&] { ++flushes; };
    PluginView view(std::move(links));
    lumo::ui::test::UiHarness h;
    h.rootFrame(view);
    EXPECT_EQ(flushes, 0);
}

// Without the host's parameter extension the view edits and draws all the same.
TEST(PluginView, DrawsWithoutHostFlushOrPerformance) {
    ParamStore store;
    PluginViewLinks links;
    links.store = &store;
    PluginView view(std::move(links));
    lumo::ui::test::UiHarness h;
    h.rootFrame(view);
    const ImVec2 key = whiteKeyPoint(view.placeholder()->keysArea(), 60);
    h.mouseMove(key);
    h.rootFrame(view);
    h.mouseDown();
    h.rootFrame(view);
    store.set(5, 0.25f);
    h.rootFrame(view);
    EXPECT_EQ(view.placeholder()->heldNotes().size(), 1u);
}

namespace {

// Stands in for the instrument editor's view: counts its frames and sets a value.
struct FactoryProbe {
    static inline int made = 0;
    static inline int drawn = 0;
    static inline lumo::instrument::EditorViewTargets seen;
};

class ProbeView final : public lumo::ui::View {
public:
    explicit ProbeView(ParamStore* store) : store_(store) {}
    void draw(const lumo::ui::FrameInfo&) override {
        ++FactoryProbe::drawn;
        store_->set(0, store_->get(0) == 0.0f ? 1.0f : 0.0f);
    }

private:
    ParamStore* store_;
};

std::unique_ptr<lumo::ui::View> makeProbe(const lumo::instrument::EditorViewTargets& t) {
    ++FactoryProbe::made;
    FactoryProbe::seen = t;
    return std::make_unique<ProbeView>(t.store);
}

} // namespace

TEST(PluginView, TheRegisteredFactoryMakesThePageWhenItsTargetsAreComplete) {
    ParamStore store;
    RecordingPerformance performance;
    auto live = std::make_unique<lumo::instrument::LiveEngine>(store);
    lumo::instrument::PresetSession session(lumo::instrument::PresetLibrary::fromEntries({}), store, live->edits(),
                                            std::filesystem::temp_directory_path() / "orvanta-plugin-view-tests");
    const struct {
        bool complete;
        bool expectEditor;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        FactoryProbe::made = FactoryProbe::drawn = 0;
        int flushes = 0;
        PluginViewLinks links;
        links.store = &store;
        links.performance = &performance;
        links.editor.store = &store;
        links.editor.session = c.complete ? &session : nullptr;
        links.editor.engine = live->view();
        links.editor.performance = &performance;
        links.requestFlush = [&flushes] { ++flushes; };
        lumo::ui::test::UiHarness h;
        PluginView view(std::move(links), &makeProbe);
        EXPECT_EQ(view.editor() != nullptr, c.expectEditor);
        EXPECT_EQ(view.placeholder() == nullptr, c.expectEditor);
        h.rootFrame(view);
        h.rootFrame(view);
        if (c.expectEditor) {
            EXPECT_EQ(FactoryProbe::made, 1);
            EXPECT_EQ(FactoryProbe::drawn, 2);
            EXPECT_EQ(FactoryProbe::seen.performance, &performance);
            // The editor's frames changed a value: the host is asked to flush.
            EXPECT_EQ(flushes, 2);
        } else {
            EXPECT_EQ(FactoryProbe::made, 0);
        }
    }
}

TEST(PluginView, TheFactorySeamStartsEmptyAndKeepsWhatIsRegistered) {
    EXPECT_EQ(lumo::instrument::editorViewFactory(), nullptr);
    lumo::instrument::setEditorViewFactory(&makeProbe);
    EXPECT_EQ(lumo::instrument::editorViewFactory(), &makeProbe);
    lumo::instrument::setEditorViewFactory(nullptr);
}

} // namespace plugin_view_test
} // namespace
