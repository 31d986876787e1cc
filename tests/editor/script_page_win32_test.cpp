// The script page in the real Win32 child window, driven the way a host's
// message loop delivers input: key downs posted to the window and turned into
// characters by TranslateMessage (with the thread's key state saying which
// modifiers are held), characters an input method sends straight as WM_CHAR,
// and mouse messages with the cursor placed there too. Run under wine.
#if defined(_WIN32)

#include <windows.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "code_editor/text_editor.h"
#include "editor/movement/movement_editor.h"
#include "editor/pages/script_page.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/win32/embedded_window.h"
#include "win32/host_window.h"
#include "win32/message_pump.h"

namespace {
namespace script_page_win32_test {

namespace {

using lumo::ui::test::inputQueued;
using lumo::ui::test::pumpFrames;
using lumo::ui::test::pumpUntil;

constexpr int kWidth = 1000;
constexpr int kHeight = 620;

struct PageView final : lumo::ui::View {
    editortest::Instrument instrument;
    lumo::editor::MovementEditor movement;
    lumo::editor::EditorContext context;
    lumo::editor::ScriptPage page;
    PageView() {
        context = instrument.pageContext();
        context.movement = &movement;
    }
    void draw(const lumo::ui::FrameInfo&) override { page.draw(lumo::ui::Rect{0, 0, kWidth, kHeight}, context); }
};

// The page in a child window of a host window, a few frames drawn.
struct Window {
    lumo::ui::test::HostWindow host{kWidth, kHeight};
    PageView view;
    lumo::ui::win32::EmbeddedWindow window{&view, lumo::ui::ViewOptions{}};
    bool attached = false;
    Window() {
        window.setScale(1.0f);
        attached = window.attach(host.hwnd);
        if (attached) {
            EXPECT_TRUE(pumpFrames(child(), 3)) << "the window draws no frames";
            // Each key here is let go once its press has been drawn, which on
            // a loaded machine can take longer than the UI library's repeat
            // delay: a press is a press, never a held key that repeats.
            window.context()->imgui->IO.KeyRepeatDelay = 1000.0f;
        }
    }
    HWND child() const { return window.handle(); }
    TextEditor& editor() { return view.page.codeEditor().editor(); }

    // What was posted to the window has arrived: no key or mouse message for
    // it is left in the queue, the UI library has taken every event into a
    // frame (it spreads some over the next frames), and two more frames show
    // what they did (a scroll lands in the frame after the wheel).
    void settle() {
        const auto taken = [&] {
            const lumo::ui::UiContext* ui = window.context();
            return !inputQueued(child()) && ui != nullptr && ui->imgui->InputEventsQueue.Size == 0;
        };
        ASSERT_TRUE(pumpUntil(taken)) << "the posted input was not taken";
        ASSERT_TRUE(pumpFrames(child(), 2)) << "the window stopped drawing";
    }

    // Holds or lets go of a key in this thread's key state, which
    // TranslateMessage and the modifier checks read, then posts the message.
    void key(UINT vk, bool down) {
        BYTE state[256];
        GetKeyboardState(state);
        state[vk] = down ? 0x80 : 0x00;
        if (vk == VK_SHIFT || vk == VK_CONTROL) state[vk == VK_SHIFT ? VK_LSHIFT : VK_LCONTROL] = state[vk];
        SetKeyboardState(state);
        const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
        const LPARAM lp = 1 | (static_cast<LPARAM>(scan) << 16) | (down ? 0 : (LPARAM{3} << 30));
        PostMessageW(child(), down ? WM_KEYDOWN : WM_KEYUP, vk, lp);
        settle();
    }
    void press(UINT vk, bool ctrl = false) {
        if (ctrl) key(VK_CONTROL, true);
        key(vk, true);
        key(vk, false);
        if (ctrl) key(VK_CONTROL, false);
    }
    // Text as keystrokes of the keyboard layout (Shift where the layout wants
    // it); the message loop makes the characters. A character the layout has
    // no key for comes as an input method sends it, a WM_CHAR of its own.
    void type(std::wstring_view text) {
        for (const wchar_t c : text) {
            const SHORT scan = VkKeyScanW(c);
            if (scan == -1 || (scan & 0x600) != 0) {
                character(c);
                continue;
            }
            const bool shift = (scan & 0x100) != 0;
            if (shift) key(VK_SHIFT, true);
            key(static_cast<UINT>(scan & 0xFF), true);
            key(static_cast<UINT>(scan & 0xFF), false);
            if (shift) key(VK_SHIFT, false);
        }
    }
    void character(wchar_t unit) {
        PostMessageW(child(), WM_CHAR, unit, 1);
        settle();
    }

    // Client coordinates of a place in the text (the middle of its glyph).
    POINT at(std::uint64_t line, std::uint64_t index) {
        const TextEditor::ViewMetrics m = editor().viewMetrics();
        const float x = m.origin.x + m.textStart + (static_cast<float>(index) + 0.5f) * m.advance;
        const float y = m.origin.y + (static_cast<float>(line) + 0.5f) * m.lineHeight;
        return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    }
    void mouse(UINT message, POINT p, WPARAM buttons = 0) {
        POINT screen = p;
        ClientToScreen(child(), &screen);
        SetCursorPos(screen.x, screen.y);
        PostMessageW(child(), message, buttons, MAKELPARAM(p.x, p.y));
        settle();
    }
    void click(POINT p, bool right = false) {
        mouse(WM_MOUSEMOVE, p);
        mouse(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, p, right ? MK_RBUTTON : MK_LBUTTON);
        mouse(right ? WM_RBUTTONUP : WM_LBUTTONUP, p);
    }
    // A click into the text, then frames until the editor has drawn itself
    // as the window that takes the keys (it asks for text input then).
    void clickIntoText(POINT p) {
        click(p);
        ASSERT_TRUE(pumpUntil([&] {
            pumpFrames(child(), 1);
            return window.context()->imgui->IO.WantTextInput;
        })) << "the editor never took the keyboard";
    }
    void wheel(POINT p, int notches) {
        POINT screen = p;
        ClientToScreen(child(), &screen);
        SetCursorPos(screen.x, screen.y);
        PostMessageW(child(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches), MAKELPARAM(screen.x, screen.y));
        settle();
    }
};

std::string clipboardText() {
    std::string out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* w = static_cast<const wchar_t*>(GlobalLock(h))) {
            for (const wchar_t* p = w; *p != 0; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

TEST(ScriptPageWindow, KeysTypedThroughTheMessageLoopComeOutAsTyped) {
    Window w;
    ASSERT_TRUE(w.attached);
    w.clickIntoText(w.at(0, 0));
    w.type(L"log(1)");
    w.press(VK_RETURN);
    // The editor put the ")" in itself and the typed one stepped over it: no
    // stray closer moves down with Enter.
    EXPECT_EQ(w.view.page.codeEditor().text(), "log(1)\n");
    EXPECT_EQ(w.view.page.codeEditor().cursorPosition().line, 2);
    EXPECT_EQ(w.view.page.codeEditor().cursorPosition().column, 1);

    w.type(L"x = [\"a\", 2]");
    EXPECT_EQ(w.view.page.codeEditor().text(), "log(1)\nx = [\"a\", 2]");

    // A character beyond the 16-bit range arrives as a surrogate pair and is
    // held as one replacement character; a Latin letter comes through as is.
    w.character(0xD83C);
    w.character(0xDFB5);
    w.character(0x00E9);
    EXPECT_EQ(w.view.page.codeEditor().text(), "log(1)\nx = [\"a\", 2]\xEF\xBF\xBD\xC3\xA9");

    // Ctrl+A and Ctrl+C put the whole text on the system clipboard; the
    // letters typed with Ctrl held insert nothing.
    w.press(VK_BACK);
    w.press(VK_BACK);
    w.press('A', true);
    w.press('C', true);
    EXPECT_EQ(clipboardText(), "log(1)\nx = [\"a\", 2]");
    EXPECT_EQ(w.view.page.codeEditor().text(), "log(1)\nx = [\"a\", 2]");
}

TEST(ScriptPageWindow, WheelDoubleClickAndRightClick) {
    Window w;
    ASSERT_TRUE(w.attached);
    std::string script;
    for (int i = 0; i < 120; ++i) script += "var value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    w.editor().setText(script);
    ASSERT_TRUE(pumpFrames(w.child(), 2));
    w.click(w.at(0, 0));
    ASSERT_EQ(w.editor().viewMetrics().firstVisibleRow, 0u);

    // Three notches down scroll the text.
    w.wheel(w.at(2, 2), -3);
    const std::uint64_t top = w.editor().viewMetrics().firstVisibleRow;
    EXPECT_GT(top, 0u);

    // A double click on a word selects it. The UI library tells a double click
    // by the time between the presses; a user with a long double-click time
    // keeps a loaded machine's slow frames from splitting it in two.
    w.window.context()->imgui->IO.MouseDoubleClickTime = 10.0f;
    const POINT word = w.at(top + 1, 6);
    w.click(word);
    w.mouse(WM_LBUTTONDOWN, word, MK_LBUTTON);
    w.mouse(WM_LBUTTONUP, word);
    // The word "value_<n>" of the line under the mouse (the view may have
    // settled by part of a row since the metrics were read).
    const TextEditor::Cursor picked = w.editor().currentCursor();
    const std::uint64_t line = picked.start().line;
    EXPECT_GE(line, top);
    EXPECT_LE(line, top + 2);
    EXPECT_EQ(picked.start().index, 4u);
    EXPECT_EQ(w.editor().text(picked.start(), picked.end()), "value_" + std::to_string(line));

    // A right click selects nothing and opens nothing: the selection stays and
    // typing replaces it.
    w.click(w.at(top + 3, 1), true);
    EXPECT_EQ(w.editor().currentCursor().start(), picked.start());
    EXPECT_EQ(w.editor().currentCursor().end(), picked.end());
    w.type(L"z");
    EXPECT_EQ(w.editor().text({line, 0}, {line, 7}), "var z =");
}

} // namespace

} // namespace script_page_win32_test
} // namespace

#endif
