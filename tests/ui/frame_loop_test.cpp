/*
 * Tests the frame loop and the file drop and file dialog state that lives in the UI context, using
 * fakes for the renderer, the window and the system dialog. Timestamps are passed in by hand, so
 * time steps are exact and no test waits. FrameState carries the clock and the in-frame mark from
 * one renderFrameOnly call to the next. A dialog request is queued during a frame, run by the pump
 * between frames, and its result is taken by its owner in a later frame.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/window/file_dialog.h"
#include "ui/window/frame_loop.h"
#include "recording_view.h"
#include "ui_fixture.h"

namespace lumo::ui::frame_loop_test {
namespace {

using test::RecordingView;
using test::UiHarness;

// The clock counts in nanoseconds: two ticks 16 * kMs apart give a dt of 0.016 s.
constexpr std::int64_t kMs = 1'000'000;

// A renderer without a device: starts frames with a fixed step, hands texture
// requests back as done and answers with a chosen present result.
class FakeBackend final : public FrameBackend {
public:
    bool target = true;
    std::int32_t presentResult = 0;
    int newFrames = 0;
    int presents = 0;
    std::function<void()> onNewFrame;

    bool hasTarget() const override { return target; }
    void newFrame() override {
        ++newFrames;
        // ImGui needs a positive step to start later frames. This one is separate from
        // FrameInfo::dt, which comes from the timestamps given to renderFrameOnly.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        if (onNewFrame) onNewFrame();
    }
    std::int32_t renderAndPresent(ImDrawData* data, std::uint32_t) override {
        ++presents;
        EXPECT_NE(data, nullptr);
        // ImGui expects the renderer to answer each texture request. A new texture needs its id
        // before it is marked OK, and one to be destroyed must lose its id before it is marked
        // destroyed. Adding 1 keeps a UniqueID of 0 from turning into the invalid id, which is 0
        // by default.
        for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
            if (tex->Status == ImTextureStatus_WantCreate) tex->SetTexID(static_cast<ImTextureID>(tex->UniqueID + 1));
            if (tex->Status == ImTextureStatus_WantDestroy) {
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            } else {
                tex->SetStatus(ImTextureStatus_OK);
            }
        }
        return presentResult;
    }
};

// Used where only the identity of the host pointer matters, so the commands do nothing.
class NoHost final : public WindowHost {
public:
    void startMove() override {}
    void minimise() override {}
    void toggleMaximise() override {}
    void toggleFullscreen() override {}
    void close() override {}
    bool isMaximised() const override { return false; }
    bool isFullscreen() const override { return false; }
    void setUiSize(float) override {}
};

// The period is 1000 / fps with the fraction dropped: 1000 / 60 gives 16 and 1000 / 144 gives 6.
// Zero and negative rates fall back to the 16 ms of 60 fps.
TEST(UiFrameLoop, TimerPeriodIsWholeMillisecondsPerFrame) {
    const struct {
        std::int32_t fps;
        std::uint32_t ms;
    } cases[] = {{60, 16}, {0, 16}, {-30, 16}, {30, 33}, {144, 6}, {1, 1000}};
    for (const auto& c : cases) EXPECT_EQ(framePeriodMs(c.fps), c.ms) << c.fps;
}

// The scale is dpi / 96, so 120 gives 1.25. These quotients are exact in binary, which allows
// comparing with EXPECT_EQ. A dpi of 0 yields an empty optional rather than a scale of 0.
TEST(UiFrameLoop, DpiGivesTheDisplayScaleAndZeroGivesNone) {
    EXPECT_FALSE(scaleForDpi(0).has_value());
    const struct {
        std::uint32_t dpi;
        float scale;
    } cases[] = {{96, 1.0f}, {120, 1.25f}, {144, 1.5f}, {192, 2.0f}, {48, 0.5f}};
    for (const auto& c : cases) EXPECT_EQ(scaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(UiFrameLoop, ClockStartsAtZeroAndSumsTheSteps) {
    FrameClock clock;
    // The first tick only sets the reference point, so a large starting timestamp does not show up
    // as a huge first step.
    clock.tick(5'000 * kMs);
    EXPECT_EQ(clock.dt, 0.0f);
    EXPECT_EQ(clock.elapsed, 0.0);
    clock.tick(5'016 * kMs);
    EXPECT_FLOAT_EQ(clock.dt, 0.016f);
    // 5050 - 5016 is 34 ms, measured from the previous tick; elapsed is the sum 16 + 34 = 50 ms.
    clock.tick(5'050 * kMs);
    EXPECT_FLOAT_EQ(clock.dt, 0.034f);
    EXPECT_NEAR(clock.elapsed, 0.050, 1e-6);
}

TEST(UiFrameLoop, FrameReportsTimeBoundsContentScaleAndHost) {
    UiHarness h(ImVec2(1200, 860), 1.0f);
    FakeBackend backend;
    backend.presentResult = 0x087A0001; // a success code other than 0 comes back as is
    RecordingView view;
    NoHost host;
    FrameState state;
    EXPECT_EQ(renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 100 * kMs), 0x087A0001);
    // The second call differs in three ways: it has a host, it is framed, and it comes 25 ms
    // later. The shared state is what makes dt 0.025 here instead of 0.
    EXPECT_EQ(renderFrameOnly(&h.ui(), state, backend, view, &host, true, 0, 125 * kMs), 0x087A0001);
    ASSERT_EQ(view.frames.size(), 2u);
    const FrameInfo& first = view.frames[0];
    EXPECT_EQ(first.time, 0.0);
    EXPECT_EQ(first.dt, 0.0f);
    EXPECT_EQ(first.host, nullptr);
    EXPECT_EQ(first.scale, 1.0f);
    const Rect bounds{0, 0, 1200, 860};
    EXPECT_EQ(first.bounds.width, bounds.width);
    EXPECT_EQ(first.bounds.height, bounds.height);
    // Unframed content is inset by 20 on each side: 1200 - 40 = 1160 and 860 - 40 = 820. The
    // framed inset is 25, which gives 1150 by 810.
    const Rect unframed{20, 20, 1160, 820};
    EXPECT_EQ(first.content.x, unframed.x);
    EXPECT_EQ(first.content.y, unframed.y);
    EXPECT_EQ(first.content.width, unframed.width);
    EXPECT_EQ(first.content.height, unframed.height);
    const FrameInfo& second = view.frames[1];
    EXPECT_FLOAT_EQ(second.dt, 0.025f);
    EXPECT_NEAR(second.time, 0.025, 1e-6);
    EXPECT_EQ(second.host, &host);
    const Rect framed{25, 25, 1150, 810};
    EXPECT_EQ(second.content.x, framed.x);
    EXPECT_EQ(second.content.width, framed.width);
    EXPECT_EQ(second.content.height, framed.height);
    EXPECT_FALSE(state.inFrame);

    // The display scale is reported, not the scale-stack product.
    h.ui().setDisplayScale(1.5f);
    renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 150 * kMs);
    EXPECT_EQ(view.frames.back().scale, 1.5f);
    // The inset grows with the display scale: 20 * 1.5 = 30.
    EXPECT_EQ(view.frames.back().content.x, 30.0f);
}

TEST(UiFrameLoop, RefusedFramesDrawNothingAndLeaveTheClock) {
    UiHarness h;
    FakeBackend backend;
    RecordingView view;
    FrameState state;
    // With no context or no render target the call is refused before the backend starts a frame.
    // The clock stays unstarted too, so the first frame that does run still reports a dt of 0.
    EXPECT_EQ(renderFrameOnly(nullptr, state, backend, view, nullptr, false, 0, 0), kFrameRefused);
    backend.target = false;
    EXPECT_EQ(renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 0), kFrameRefused);
    EXPECT_EQ(backend.newFrames, 0);
    EXPECT_TRUE(view.frames.empty());
    EXPECT_FALSE(state.clock.started);
    EXPECT_FALSE(state.inFrame);
}

TEST(UiFrameLoop, AFrameStartedInsideAFrameIsRefused) {
    UiHarness h;
    FakeBackend backend;
    backend.presentResult = 0;
    RecordingView view;
    FrameState state;
    std::vector<std::int32_t> nested;
    // A message loop run from inside the view (a modal dialog of the system)
    // delivers the window's timer and asks for another frame.
    view.body = [&](const FrameInfo&) {
        // The nested call shares the outer call's state, whose inFrame mark is what tells it that
        // a frame is already open. ImGui cannot begin a second frame inside the first.
        nested.push_back(renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 7 * kMs));
    };
    EXPECT_EQ(renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 5 * kMs), 0);
    EXPECT_EQ(nested, std::vector<std::int32_t>{kFrameRefused});
    EXPECT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(backend.presents, 1);
    EXPECT_FALSE(state.inFrame);
    // And the next frame runs again.
    view.body = nullptr;
    EXPECT_EQ(renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 21 * kMs), 0);
    // 21 - 5 = 16 ms. Had the refused call at 7 ms moved the clock, this would be 14 ms.
    EXPECT_FLOAT_EQ(view.frames.back().dt, 0.016f);
}

TEST(UiFrameLoop, TheCallersContextIsCurrentAfterAFrame) {
    UiHarness h;
    UiContext other;
    FakeBackend backend;
    RecordingView view;
    FrameState state;
    UiContext* inside = nullptr;
    view.body = [&](const FrameInfo&) { inside = context(); };
    // Makes other the caller's context. The guard is declared after other, so it is released
    // before other is destroyed.
    ContextGuard guard(other);
    renderFrameOnly(&h.ui(), state, backend, view, nullptr, false, 0, 0);
    EXPECT_EQ(inside, &h.ui());
    EXPECT_EQ(context(), &other);
}

// Follows a drag through its states. Widgets set wanted while a frame is drawn; the end of the
// frame turns that into accepting and clears wanted, so a widget has to ask again in each frame. A
// drop keeps its paths until the end of the next frame.
TEST(UiFileDrop, EndOfFrameAcceptsOnlyWhatAWidgetWantsAndForgetsADrop) {
    UiHarness h;
    FileDrop& drop = h.ui().drop;
    RecordingView view;
    bool want = false;
    view.body = [&](const FrameInfo&) {
        // Asks only while a drag is under way, as a widget would, so the frames after a drop or a
        // leave do not set wanted by themselves.
        if (want && context()->drop.dragging) context()->drop.wanted = true;
    };

    drop.enter({"C:/a.wav", "C:/b.wav"}, ImVec2(10, 20));
    h.rootFrame(view);
    // Nobody asked for files: the drag is declined but the names stay.
    EXPECT_FALSE(drop.accepting);
    EXPECT_TRUE(drop.dragging);
    EXPECT_EQ(drop.paths.size(), 2u);

    want = true;
    drop.over(ImVec2(30, 40));
    h.rootFrame(view);
    EXPECT_TRUE(drop.accepting);
    EXPECT_FALSE(drop.wanted);
    EXPECT_EQ(drop.position.x, 30.0f);

    drop.drop(ImVec2(31, 41));
    EXPECT_TRUE(drop.dropped);
    EXPECT_EQ(drop.paths.size(), 2u); // readable during the frame of the drop
    h.rootFrame(view);
    EXPECT_TRUE(drop.paths.empty());
    EXPECT_FALSE(drop.dragging);
    EXPECT_FALSE(drop.dropped);
    EXPECT_FALSE(drop.accepting);

    // Leaving forgets everything at once.
    drop.enter({"C:/c.wav"}, ImVec2(1, 1));
    h.rootFrame(view);
    // No frame runs between leave and the checks, so leave itself has to do the clearing.
    drop.leave();
    EXPECT_TRUE(drop.paths.empty());
    EXPECT_FALSE(drop.dragging);
    EXPECT_FALSE(drop.accepting);
    // A new drag replaces the names of the last one.
    drop.enter({"C:/d.wav"}, ImVec2(1, 1));
    EXPECT_EQ(drop.paths, std::vector<std::string>{"C:/d.wav"});
}

// A window for the pump: records what the pump asks of it, and lets the
// dialog run frames, re-make the window or go away.
class FakeDialogHost final : public FileDialogHost {
public:
    UiContext* ui = nullptr;
    std::uintptr_t window = 0x1234;
    // Shared so that the flag can outlive the host: the pump gets its own reference and can still
    // read it after the host has gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<std::uintptr_t> started, stopped;
    int shown = 0;
    FileDialogRequest seen;
    FileDialogResult answer{kDialogChosen, {"C:/x.json"}};
    // Runs inside showDialog, before the answer is returned, so whatever it changes has already
    // happened when the pump goes on.
    std::function<void()> duringDialog;

    UiContext* dialogContext() override { return ui; }
    std::uintptr_t dialogWindow() override { return window; }
    void startDialogTimer(std::uintptr_t w) override { started.push_back(w); }
    void stopDialogTimer(std::uintptr_t w) override { stopped.push_back(w); }
    FileDialogResult showDialog(std::uintptr_t, const FileDialogRequest& request) override {
        ++shown;
        seen = request;
        if (duringDialog) duringDialog();
        return answer;
    }
};

// Has two extensions in one filter, so the plan test can tell the joined pattern list from the
// default extension, which is only the first.
FileDialogRequest saveRequest() {
    FileDialogRequest r;
    r.kind = kSaveFile;
    r.title = "Save preset";
    r.filters = {{"Preset", {"json", "lumo"}}};
    r.fileName = "Glue.json";
    return r;
}

TEST(UiFileDialogPump, ShowsThePendingRequestAndDeliversItsResultOnce) {
    UiHarness h;
    FakeDialogHost host;
    host.ui = &h.ui();
    runFileDialog(host, host.alive); // nothing pending
    EXPECT_EQ(host.shown, 0);
    EXPECT_TRUE(host.started.empty());

    bool queued = false;
    // Requests are made inside a frame because the owner's id is built from ImGui's current id
    // scope.
    h.frame([&](ImDrawList*) { queued = requestFileDialog("save", saveRequest()); });
    ASSERT_TRUE(queued);
    // Each flag starts at the opposite of its expected value, so the checks fail if the callback
    // never runs.
    bool nestedRequest = true, busyDuring = false;
    int nestedFrames = 0;
    host.duringDialog = [&] {
        // The dialog's message loop keeps drawing the view; its widgets see the
        // dialog as busy and cannot queue another.
        h.frame([&](ImDrawList*) {
            busyDuring = fileDialogBusy();
            nestedRequest = requestFileDialog("other", saveRequest());
            ++nestedFrames;
        });
    };
    runFileDialog(host, host.alive);
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(host.seen.title, "Save preset");
    EXPECT_EQ(host.started, std::vector<std::uintptr_t>{0x1234});
    // The timer is stopped once, for the same window it was started on. It runs during the dialog
    // so that the view keeps being drawn.
    EXPECT_EQ(host.stopped, std::vector<std::uintptr_t>{0x1234});
    EXPECT_EQ(nestedFrames, 1);
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(nestedRequest);
    EXPECT_FALSE(h.ui().dialogRunning);

    std::optional<FileDialogResult> first, second, wrongId;
    h.frame([&](ImDrawList*) {
        // Asking with another id comes first, to show that it leaves the waiting result in place
        // for "save". The first matching take then removes it, so the second gets nothing.
        wrongId = takeFileDialogResult("other");
        EXPECT_FALSE(fileDialogBusy());
        first = takeFileDialogResult("save");
        second = takeFileDialogResult("save");
    });
    EXPECT_FALSE(wrongId.has_value());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, kDialogChosen);
    EXPECT_EQ(first->paths, std::vector<std::string>{"C:/x.json"});
    EXPECT_FALSE(second.has_value());
    // A second run finds nothing pending.
    runFileDialog(host, host.alive);
    EXPECT_EQ(host.shown, 1);
}

// In all three cases the timer was started before the dialog opened, but afterwards the pump makes
// no stop call and delivers no result. It has to compare the window and the alive flag with what
// held before the dialog.
TEST(UiFileDialogPump, AWindowGoneDuringTheDialogGetsNothing) {
    const struct {
        const char* what;
        bool destroyHost;
        bool remakeWindow;
        bool detach;
    } cases[] = {
        {"host destroyed", true, false, false},
        {"window re-made", false, true, false},
        {"window detached", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiHarness h;
        auto host = std::make_unique<FakeDialogHost>();
        host->ui = &h.ui();
        h.frame([&](ImDrawList*) { requestFileDialog("open", FileDialogRequest{}); });
        // Taken before the dialog runs, as a reference of its own, so the pump's flag does not
        // depend on the host object.
        std::shared_ptr<bool> alive = host->alive;
        FakeDialogHost* raw = host.get();
        raw->duringDialog = [&] {
            if (c.remakeWindow) raw->window = 0x5678;
            if (c.detach) {
                raw->window = 0;
                raw->ui = nullptr;
            }
            if (c.destroyHost) {
                // What the host's destructor does first.
                *alive = false;
                // The host object itself stays allocated here so the pump's
                // use of it would show in what it recorded.
            }
        };
        runFileDialog(*raw, alive);
        EXPECT_EQ(raw->started.size(), 1u);
        EXPECT_TRUE(raw->stopped.empty());
        // The harness still owns the context here, even when the host has let go of it, so a
        // result delivered by mistake would be found.
        EXPECT_TRUE(h.ui().dialogResults.empty());
    }
}

TEST(UiFileDialogQueue, OneRequestPerWindowAndResultsKeptPerOwner) {
    UiHarness h;
    bool first = false, second = false, scoped = false;
    h.frame([&](ImDrawList*) {
        first = requestFileDialog("import", FileDialogRequest{});
        // Refused because the first request is still waiting; the pending kind below shows that it
        // was not overwritten either.
        second = requestFileDialog("export", saveRequest());
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    ASSERT_TRUE(h.ui().pendingDialog.has_value());
    EXPECT_EQ(h.ui().pendingDialog->request.kind, kOpenFiles);
    // Taking the request empties the pending slot and marks the dialog as running in one step, so
    // a second take finds nothing.
    std::optional<PendingFileDialog> taken = takeFileDialogRequest(h.ui());
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(h.ui().pendingDialog.has_value());
    EXPECT_TRUE(h.ui().dialogRunning);
    EXPECT_FALSE(takeFileDialogRequest(h.ui()).has_value());

    // An untaken result is replaced by the owner's next one.
    deliverFileDialogResult(h.ui(), taken->owner, FileDialogResult{kDialogCancelled, {}});
    // Same owner as the line before, so the failed status replaces the cancelled one and the count
    // stays at 1. The take further down reads the failed one.
    deliverFileDialogResult(h.ui(), taken->owner, FileDialogResult{kDialogFailed, {}});
    EXPECT_EQ(h.ui().dialogResults.size(), 1u);

    // Ids are made inside the current id scope: the same name under another
    // scope is another owner.
    std::optional<FileDialogResult> underScope, plain;
    h.frame([&](ImDrawList*) {
        ImGui::PushID("panel");
        // Accepted only because the dialog no longer counts as running once its result is
        // delivered. The take on the next line uses the same scoped id and so does not see the
        // result stored for the plain "import".
        scoped = requestFileDialog("import", FileDialogRequest{});
        underScope = takeFileDialogResult("import");
        ImGui::PopID();
        plain = takeFileDialogResult("import");
    });
    EXPECT_TRUE(scoped);
    EXPECT_FALSE(underScope.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->status, kDialogFailed);
    EXPECT_NE(h.ui().pendingDialog->owner, taken->owner);
}

// Checks how a request becomes dialog options, without opening a dialog. The kind decides which
// fields of the request count; those that do not apply are dropped from the plan without an error.
TEST(UiFileDialogPlan, KindsChooseOptionsTypesAndNames) {
    FileDialogRequest save = saveRequest();
    FileDialogPlan p = planFileDialog(save);
    EXPECT_TRUE(p.saveDialog);
    EXPECT_TRUE(p.overwritePrompt);
    EXPECT_FALSE(p.fileMustExist);
    EXPECT_FALSE(p.pickFolders);
    ASSERT_EQ(p.types.size(), 1u);
    EXPECT_EQ(p.types[0].first, "Preset");
    // Each extension gets a "*." prefix and the results are joined with semicolons. The default
    // extension is the bare first entry of the first filter.
    EXPECT_EQ(p.types[0].second, "*.json;*.lumo");
    EXPECT_EQ(p.defaultExtension, "json");
    EXPECT_EQ(p.fileName, "Glue.json");
    EXPECT_EQ(p.title, "Save preset");

    FileDialogRequest open;
    open.kind = kOpenFiles;
    open.multiSelect = true;
    open.fileName = "ignored.wav";
    open.folder = "C:/Samples";
    // A filter without extensions matches all files and becomes "*.*". For an open request the
    // first filter gives no default extension, although it has some.
    open.filters = {{"Audio", {"wav", "flac", "aif"}}, {"Anything", {}}};
    p = planFileDialog(open);
    EXPECT_FALSE(p.saveDialog);
    EXPECT_TRUE(p.fileMustExist);
    EXPECT_TRUE(p.allowMultiSelect);
    EXPECT_FALSE(p.overwritePrompt);
    ASSERT_EQ(p.types.size(), 2u);
    EXPECT_EQ(p.types[0].second, "*.wav;*.flac;*.aif");
    EXPECT_EQ(p.types[1].second, "*.*");
    EXPECT_TRUE(p.defaultExtension.empty());
    EXPECT_TRUE(p.fileName.empty());
    EXPECT_EQ(p.folder, "C:/Samples");
    open.multiSelect = false;
    EXPECT_FALSE(planFileDialog(open).allowMultiSelect);

    // A folder request ignores its filters and its file name.
    FileDialogRequest folder = open;
    folder.kind = kPickFolder;
    // Switched on again because open.multiSelect was just cleared; otherwise the check that
    // folders allow no multiple selection would prove nothing.
    folder.multiSelect = true;
    folder.fileName = "x";
    p = planFileDialog(folder);
    EXPECT_TRUE(p.pickFolders);
    EXPECT_FALSE(p.allowMultiSelect);
    EXPECT_FALSE(p.fileMustExist);
    EXPECT_TRUE(p.types.empty());
    EXPECT_TRUE(p.fileName.empty());
    EXPECT_EQ(p.folder, "C:/Samples");

    // A save request whose first filter has no patterns sets no default
    // extension, and an unnamed one no file name.
    save.filters = {{"Any", {}}, {"Preset", {"json"}}};
    save.fileName.clear();
    p = planFileDialog(save);
    EXPECT_TRUE(p.defaultExtension.empty());
    EXPECT_TRUE(p.fileName.empty());
    EXPECT_EQ(p.types[0].second, "*.*");
}

} // namespace
} // namespace lumo::ui::frame_loop_test
