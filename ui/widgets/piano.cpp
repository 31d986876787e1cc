/*
 * Provides a playable piano and a value wheel. The piano turns mouse and computer key input into
 * note events that it returns to the caller, and keeps what is held in a per-widget state in the
 * UI context. Each frame it first ends notes left over from a gap in drawing, then lays out the
 * keys, handles input and finally paints, so the picture shows the state after this frame's input.
 * The wheel follows the same order, but edits a parameter directly between beginEdit and endEdit.
 */
#include "ui/widgets/piano.h"
#include "ui/widgets/list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {
namespace {

struct KeyRow {
    ImGuiKey key;
    // Offset from the movable base note, not a note number.
    std::int32_t semitone;
    const char* label;
};

// The row number also indexes the down and sounding arrays. The two keyboard rows overlap at
// semitones 12 to 16, so comma and Q play the same note; that is why held notes are counted rather
// than flagged.
constexpr KeyRow kKeys[kComputerKeyCount] = {
    {ImGuiKey_Z, 0, "Z"},          {ImGuiKey_S, 1, "S"},          {ImGuiKey_X, 2, "X"},
    {ImGuiKey_D, 3, "D"},          {ImGuiKey_C, 4, "C"},          {ImGuiKey_V, 5, "V"},
    {ImGuiKey_G, 6, "G"},          {ImGuiKey_B, 7, "B"},          {ImGuiKey_H, 8, "H"},
    {ImGuiKey_N, 9, "N"},          {ImGuiKey_J, 10, "J"},         {ImGuiKey_M, 11, "M"},
    {ImGuiKey_Comma, 12, ","},     {ImGuiKey_L, 13, "L"},         {ImGuiKey_Period, 14, "."},
    {ImGuiKey_Semicolon, 15, ";"}, {ImGuiKey_Slash, 16, "/"},     {ImGuiKey_Q, 12, "Q"},
    {ImGuiKey_2, 13, "2"},         {ImGuiKey_W, 14, "W"},         {ImGuiKey_3, 15, "3"},
    {ImGuiKey_E, 16, "E"},         {ImGuiKey_R, 17, "R"},         {ImGuiKey_5, 18, "5"},
    {ImGuiKey_T, 19, "T"},         {ImGuiKey_6, 20, "6"},         {ImGuiKey_Y, 21, "Y"},
    {ImGuiKey_7, 22, "7"},         {ImGuiKey_U, 23, "U"},         {ImGuiKey_I, 24, "I"},
    {ImGuiKey_9, 25, "9"},         {ImGuiKey_O, 26, "O"},         {ImGuiKey_0, 27, "0"},
    {ImGuiKey_P, 28, "P"},
};

constexpr HelpRow kHelpRows[] = {
    {"Z S X D C V G B H N J M , L . ; /", "Notes up from the base note"},
    {"Q 2 W 3 E R 5 T 6 Y 7 U I 9 O 0 P", "Notes an octave higher"},
    {"Shift", "Hold released notes, like a sustain pedal"},
};

// Every piano drawn in a context, so that their notes can be ended together.
struct PianoRegistry {
    // Ids rather than pointers; each state is looked up again when its notes are ended.
    std::vector<ImGuiID> states;
};

PianoRegistry& registry(UiContext& ui) { return ui.state<PianoRegistry>(ImHashStr("lumo.ui.piano.registry")); }

// The remainder of a negative number is negative in C++, so 12 is added before the second one: -1
// gives -1, then 11.
int pitchClass(std::int32_t n) { return ((n % 12) + 12) % 12; }

// Counts the white keys before n. For a black key this is the index of the white key to its right,
// whose left edge is the boundary the black key sits on: from first 60, note 61 gives 1.
std::int32_t whiteIndex(const KeyLayout& l, std::int32_t n) {
    std::int32_t count = 0;
    for (std::int32_t k = l.first; k < n; ++k)
        if (!isBlackKey(k)) ++count;
    return count;
}

// Right and bottom edges are excluded, so two adjoining keys never both claim a point.
bool holds(const Rect& r, ImVec2 p) { return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height; }

// Tests for an entry, not for a positive count: a note kept by Shift stays in counts with 0.
bool heldByKeys(const ComputerKeys& keys, std::int32_t n) {
    return keys.counts.count(n) != 0 || keys.sustained.count(n) != 0;
}

void gradient(ImDrawList* list, ImVec2 a, ImVec2 b, std::uint32_t top, std::uint32_t bottom) {
    // Written as negated comparisons so that NaN corners are rejected along with empty boxes.
    if (!(b.x > a.x) || !(b.y > a.y)) return;
    const ImU32 t = toImColour(top), u = toImColour(bottom);
    list->AddRectFilledMultiColor(a, b, t, t, u, u);
}

void octaveArrow(ImDrawList* list, const Rect& rect, ImU32 colour, float d) {
    // The direction d is 1 or -1 and mirrors the triangle about the centre.
    const float u = rect.width * 0.16f;
    const ImVec2 c(rect.x + rect.width / 2.0f, rect.y + rect.height / 2.0f);
    list->AddTriangleFilled(ImVec2(c.x - 0.7f * u * d, c.y - u), ImVec2(c.x - 0.7f * u * d, c.y + u),
                            ImVec2(c.x + 0.9f * u * d, c.y), colour);
}

// Ends what a piano holds, mouse note first, then the computer keys.
void releaseAll(PianoState& st, std::vector<NoteKeyEvent>& out) {
    if (st.mouseNote >= 0) out.push_back({st.mouseNote, false, 1.0f});
    // Clearing the note here means that a second call returns no further events.
    st.mouseNote = -1;
    const auto keys = releaseComputerKeys(st.keys);
    out.insert(out.end(), keys.begin(), keys.end());
}

} // namespace

bool isBlackKey(std::int32_t note) {
    switch (pitchClass(note)) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
    }
}

KeyLayout keyLayout(const Rect& area, std::int32_t low, std::int32_t high) {
    KeyLayout l;
    l.area = area;
    // The range is widened to start and end on white keys, so that no black key hangs over an
    // edge: 61 to 70 becomes 60 to 71. A reversed range shrinks to the first key alone.
    l.first = isBlackKey(low) ? low - 1 : low;
    l.last = isBlackKey(high) ? high + 1 : high;
    l.last = std::max(l.last, l.first);
    l.whiteCount = 0;
    // Ranges are MIDI-sized; a wild one is cut so the count stays small.
    if (static_cast<std::int64_t>(l.last) - l.first > 1024) l.last = l.first + 1024;
    for (std::int32_t n = l.first; n <= l.last; ++n)
        if (!isBlackKey(n)) ++l.whiteCount;
    // For 60 to 71 in a width of 700 there are 7 white keys of 100 each, and black keys 62 wide.
    l.whiteWidth = l.whiteCount > 0 ? std::max(area.width, 0.0f) / static_cast<float>(l.whiteCount) : 0.0f;
    l.blackWidth = l.whiteWidth * 0.62f;
    l.blackHeight = std::max(area.height, 0.0f) * 0.62f;
    return l;
}

// Gives the rectangle used for hit testing and for painting black keys, so both agree on where a
// black key is.
Rect keyRect(const KeyLayout& l, std::int32_t n) {
    const float wi = static_cast<float>(whiteIndex(l, n));
    if (!isBlackKey(n)) return {wi * l.whiteWidth + l.area.x, l.area.y, std::max(l.whiteWidth, 0.0f),
                                std::max(l.area.height, 0.0f)};
    // Black keys are shifted off the boundary by a fraction of the white width; pitch class 8
    // stays centred. With white keys 100 wide and the area at x 0, note 61 starts at 100 - 8 - 31
    // = 61 and ends at 123.
    float offset = 0.0f;
    switch (pitchClass(n)) {
    case 1: offset = -0.08f; break;
    case 3: offset = 0.08f; break;
    case 6: offset = -0.10f; break;
    case 10: offset = 0.10f; break;
    default: break;
    }
    return {wi * l.whiteWidth + l.area.x + offset * l.whiteWidth - l.blackWidth / 2.0f, l.area.y,
            std::max(l.blackWidth, 0.0f), std::max(l.blackHeight, 0.0f)};
}

// Black keys are searched first because they lie over the white ones, whose rectangles run the
// full height. Outside the area the result is -1.
std::int32_t keyAt(const KeyLayout& l, ImVec2 p) {
    if (l.first > l.last || l.whiteCount == 0 || !holds(l.area, p)) return -1;
    for (std::int32_t n = l.first; n <= l.last; ++n)
        if (isBlackKey(n) && holds(keyRect(l, n), p)) return n;
    for (std::int32_t n = l.first; n <= l.last; ++n)
        if (!isBlackKey(n) && holds(keyRect(l, n), p)) return n;
    return -1;
}

ImGuiKey computerKey(int row) { return row >= 0 && row < kComputerKeyCount ? kKeys[row].key : ImGuiKey_None; }

// The first matching row wins, so a note reachable from both keyboard rows shows the lower row's
// label. The result is empty when no key plays the note.
std::string_view computerKeyLabel(const ComputerKeys& keys, std::int32_t note) {
    for (const KeyRow& row : kKeys)
        if (keys.base + row.semitone == note) return row.label;
    return {};
}

std::vector<NoteKeyEvent> releaseComputerKeys(ComputerKeys& keys) {
    // The set merges both sources, so a note found in each still gets a single note-off, in
    // ascending order.
    std::set<std::int32_t> notes = keys.sustained;
    for (const auto& [n, count] : keys.counts) notes.insert(n);
    std::vector<NoteKeyEvent> out;
    for (std::int32_t n : notes) out.push_back({n, false, 1.0f});
    keys.counts.clear();
    keys.sustained.clear();
    // The down flags are left alone on purpose: a key that is still pressed stays silent until it
    // is lifted and pressed again.
    keys.sounding.fill(-1);
    return out;
}

// Compares the stored key state with the keyboard in three passes: lifted keys, then notes held by
// Shift, then new presses. Lifting first lets a note end and start again within one frame in the
// right order.
std::vector<NoteKeyEvent> pollComputerKeys(ComputerKeys& keys) {
    if (keyboardBusy()) {
        auto out = releaseComputerKeys(keys);
        // The flags follow the real keys while typing, so a key still held when the text field or
        // popup closes does not start a note.
        for (int row = 0; row < kComputerKeyCount; ++row) keys.down[row] = ImGui::IsKeyDown(kKeys[row].key);
        return out;
    }
    const ImGuiIO& io = ImGui::GetIO();
    std::vector<NoteKeyEvent> out;
    for (int row = 0; row < kComputerKeyCount; ++row) {
        if (!keys.down[row] || ImGui::IsKeyDown(kKeys[row].key)) continue;
        keys.down[row] = false;
        // The note is the one recorded at the press, because the base may have moved since. It is
        // -1 when the press made no sound or its note has already been ended.
        const std::int32_t n = keys.sounding[row];
        keys.sounding[row] = -1;
        const auto it = n >= 0 ? keys.counts.find(n) : keys.counts.end();
        if (it == keys.counts.end()) continue;
        // With comma and Q both down the count is 2; lifting one leaves 1 and the note sounds on.
        if (--it->second < 1) {
            if (io.KeyShift) {
                // The entry stays in counts with 0, which is how the note remains shown as held
                // and how a new press knows to strike it again.
                keys.sustained.insert(n);
            } else {
                out.push_back({n, false, 1.0f});
                keys.counts.erase(it);
                keys.sustained.erase(n);
            }
        }
    }
    if (!io.KeyShift) {
        // Iterates over a copy because the loop erases from the set.
        const std::set<std::int32_t> copy = keys.sustained;
        for (std::int32_t n : copy) {
            if (keys.counts[n] == 0) {
                out.push_back({n, false, 1.0f});
                keys.counts.erase(n);
                keys.sustained.erase(n);
            }
        }
    }
    for (int row = 0; row < kComputerKeyCount; ++row) {
        if (keys.down[row] || !ImGui::IsKeyDown(kKeys[row].key)) continue;
        // Marked before the modifier test, so a shortcut such as Ctrl+Z uses up the press and
        // letting go of Ctrl first does not play Z. Shift is absent from that test since it only
        // sustains.
        keys.down[row] = true;
        if (io.KeyCtrl || io.KeyAlt || io.KeySuper) continue;
        const std::int32_t n = keys.base + kKeys[row].semitone;
        keys.sounding[row] = n;
        if (keys.counts[n]++ == 0) {
            // A note that Shift still holds is ended before it is struck again, so note-ons and
            // note-offs stay paired.
            if (keys.sustained.erase(n) != 0) out.push_back({n, false, 1.0f});
            out.push_back({n, true, 1.0f});
        }
    }
    return out;
}

HelpSection computerKeyboardHelp() { return {"Computer keyboard", kHelpRows}; }

// The notes are cleared from the states as they are collected, so the caller has to deliver the
// returned events.
std::vector<NoteKeyEvent> releasePianos(UiContext& ui) {
    std::vector<NoteKeyEvent> out;
    for (ImGuiID id : registry(ui).states) releaseAll(ui.state<PianoState>(id), out);
    return out;
}

namespace {

// A piano that was not drawn in the previous frame comes back with nothing held.
void releaseIfSkipped(PianoState& st, std::vector<NoteKeyEvent>& events) {
    const int frameNow = ImGui::GetFrameCount();
    // Drawn in frame 10 and next in frame 12, 12 > 11 counts as a gap. The note-offs come out in
    // the frame in which the piano returns. A negative lastFrame skips the test.
    if (st.lastFrame >= 0 && frameNow > st.lastFrame + 1) {
        releaseAll(st, events);
        // Keys that are already down are taken as old presses, so they do not sound on return.
        for (int row = 0; row < kComputerKeyCount; ++row) st.keys.down[row] = ImGui::IsKeyDown(kKeys[row].key);
    }
    st.lastFrame = frameNow;
}

struct PianoAreas {
    Rect panel;
    Rect keys;
};

// The octave panel takes the left edge when the computer keys are on; the keys get the rest.
PianoAreas pianoAreas(const Rect& area, bool computerKeys, float s) {
    const float areaW = std::max(area.width, 0.0f), areaH = std::max(area.height, 0.0f);
    PianoAreas out;
    out.keys = {area.x, area.y, areaW, areaH};
    if (computerKeys) {
        // The panel takes 30% of the width, up to 56 units. At scale 1 a width of 400 gives a
        // panel of 56, a gap of 8 and 336 for the keys; a width of 100 gives 30, 8 and 62.
        const float pw = std::clamp(std::min(areaW * 0.3f, 56.0f * s), 0.0f, areaW);
        out.panel = {area.x, area.y, pw, areaH};
        const float rest = areaW - pw;
        const float gap = std::min(8.0f * s, rest);
        out.keys = {area.x + pw + gap, area.y, std::max(rest - gap, 0.0f), areaH};
    }
    return out;
}

// The computer keys start an octave below the middle of the shown range.
void chooseComputerBase(PianoState& st, const KeyLayout& layout) {
    // Summed in 64 bits so that two large note numbers cannot overflow.
    const std::int32_t mid = static_cast<std::int32_t>((static_cast<std::int64_t>(layout.first) + layout.last) / 2);
    // For 36 to 96 the middle is 66, its octave starts at 60, and the base becomes 48.
    std::int32_t base = mid - pitchClass(mid) - 12;
    base = base > layout.last ? layout.last : std::max(base, layout.first);
    st.keys.base = base;
    // Set once, so later octave shifts by the user are kept.
    st.baseChosen = true;
}

// Press, glide and release of the mouse note; the velocity comes from how far down the key was pressed.
void mouseNotes(PianoState& st, const KeyLayout& layout, const Interaction& in, ImVec2 p,
                std::vector<NoteKeyEvent>& events) {
    if (in.held) {
        const std::int32_t n = keyAt(layout, p);
        // Gliding off the keys gives -1 and keeps the current note until the button is released.
        if (n >= 0 && n != st.mouseNote) {
            float velocity = st.mouseVelocity;
            // Only a fresh note measures velocity; a glide carries on with the velocity of its
            // press.
            if (in.pressed || st.mouseNote < 0) {
                const Rect r = keyRect(layout, n);
                // The top of a key gives 0.35 and the bottom 1.0, so halfway down gives 0.675. A
                // black key is measured over its own shorter height.
                velocity = ((p.y - r.y) * 0.65f) / std::max(r.height, 1.0f) + 0.35f;
                velocity = velocity > 1.0f ? 1.0f : (velocity < 0.05f ? 0.05f : velocity);
            }
            // The new note starts before the old one ends, so a glide overlaps without a silent
            // gap.
            events.push_back({n, true, velocity});
            if (st.mouseNote >= 0) events.push_back({st.mouseNote, false, 1.0f});
            st.mouseVelocity = velocity;
            st.mouseNote = n;
        }
    } else if (st.mouseNote >= 0) {
        events.push_back({st.mouseNote, false, 1.0f});
        st.mouseNote = -1;
    }
}

// The octave buttons and base note name, then this frame's computer key presses.
void computerKeysPanel(PianoState& st, const KeyLayout& layout, const Rect& panel, ImDrawList* list, float s,
                       std::vector<NoteKeyEvent>& events) {
    // At most half the panel each, so the two buttons never overlap.
    const float b = std::min(24.0f * s, panel.width * 0.5f);
    const float rowY = panel.y + (panel.height - b) / 2.0f;
    const bool down = iconButton(
        "octaveDown", {panel.x, rowY, b, b},
        [](ImDrawList* l, const Rect& r, ImU32 c) { octaveArrow(l, r, c, -1.0f); }, "Computer keys an octave down",
        false);
    const bool up = iconButton(
        "octaveUp", {panel.x + panel.width - b, rowY, b, b},
        [](ImDrawList* l, const Rect& r, ImU32 c) { octaveArrow(l, r, c, 1.0f); }, "Computer keys an octave up",
        false);
    if (down || up) {
        const std::int32_t shift = up ? 12 : -12;
        // Sounding notes end before the octave moves; keys still down have to be pressed again to
        // play at the new pitch.
        const auto released = releaseComputerKeys(st.keys);
        events.insert(events.end(), released.begin(), released.end());
        const std::int32_t base = st.keys.base + shift;
        // The base may go an octave below the first key, from where the upper keyboard row still
        // starts on that key.
        st.keys.base = base > layout.last ? layout.last : std::max(base, layout.first - 12);
    }
    drawLabel(list, {panel.x, rowY + b + 2.0f * s, panel.width, 12.0f * s}, noteName(st.keys.base), 0,
              palette(Col::TextDim), 1);
    // Polled after the buttons, so a press in this frame already uses the new base.
    const auto polled = pollComputerKeys(st.keys);
    events.insert(events.end(), polled.begin(), polled.end());
}

// Everything the key drawing shares for one frame.
struct KeyPainter {
    ImDrawList* list;
    float s;
    // These refer to locals and arguments of piano(), so the painter must not outlive that call.
    const KeyLayout& layout;
    const Rect& keysArea;
    const PianoOptions& options;
    const PianoState& st;
    // The note under the pointer, or -1 when no key should be tinted.
    std::int32_t hover;

    bool highlighted(std::int32_t n) const {
        return std::find(options.highlighted.begin(), options.highlighted.end(), n) != options.highlighted.end();
    }
    // The mouse note counts in any case, computer keys only while their option is on.
    bool held(std::int32_t n) const { return n == st.mouseNote || (options.computerKeys && heldByKeys(st.keys, n)); }

    void whiteKey(std::int32_t n) const {
        // Half a unit is taken off each side, which leaves a one-unit line between white keys.
        const Rect r{static_cast<float>(whiteIndex(layout, n)) * layout.whiteWidth + keysArea.x + 0.5f * s,
                     keysArea.y, std::max(layout.whiteWidth - s, 0.0f), keysArea.height};
        // The gradient has square corners, so it stops 4 units above the bottom and the rounded
        // strip covers the rest.
        gradient(list, r.min(), ImVec2(r.x + r.width, r.y + r.height - 4.0f * s), palette(Col::KeyWhite), palette(Col::KeyWhiteShade));
        rectFilled(list, {r.x, r.y + r.height - 8.0f * s, r.width, 8.0f * s}, palette(Col::KeyWhiteShade), 4.0f);
        // The held fill replaces the other two tints, while highlight and hover may lie over each
        // other.
        if (held(n)) {
            rectFilled(list, r, palette(Col::AccentFill), 4.0f);
            list->AddRectFilled(ImVec2(r.x + s, r.y + r.height - 3.0f * s), ImVec2(r.x + r.width - s, r.y + r.height),
                                toImColour(palette(Col::Accent)));
        } else {
            if (highlighted(n)) rectFilled(list, r, options.highlightColour, 4.0f);
            if (n == hover) rectFilled(list, r, palette(Col::AccentTint), 4.0f);
        }
        whiteKeyLabels(n, {r.x + s, r.y + 3.0f * s, std::max(r.width - 2.0f * s, 0.0f), std::max(r.height - 6.0f * s, 0.0f)});
    }

    // The octave's note name, then the computer key above it, stacked up from the bottom of the key.
    void whiteKeyLabels(std::int32_t n, Rect inner) const {
        // Pitch class 0 limits the names to one per octave. The rectangle is a copy that shrinks
        // with each label: at scale 1 an inner height of 20 gives the name 12 and leaves 8 for the
        // computer key.
        if (options.noteNames && pitchClass(n) == 0) {
            const float h = std::min(12.0f * s, inner.height);
            inner.height -= h;
            drawLabel(list, {inner.x, inner.y + inner.height, inner.width, h}, noteName(n), 0, palette(Col::TextDisabled), 1);
        }
        if (options.computerKeys) {
            const std::string_view label = computerKeyLabel(st.keys, n);
            if (!label.empty()) {
                const float h = std::min(12.0f * s, inner.height);
                inner.height -= h;
                drawLabel(list, {inner.x, inner.y + inner.height, inner.width, h}, label, 0, palette(Col::AccentDark), 1);
            }
        }
    }

    void blackKey(std::int32_t n) const {
        const Rect r = keyRect(layout, n);
        // The shadow is the same shape one unit lower and is drawn first, so only its bottom edge
        // shows.
        rectFilled(list, {r.x, r.y + s, r.width, r.height}, palette(Col::KeyShadow), 4.0f);
        rectFilled(list, r, palette(Col::KeyBlack), 4.0f);
        gradient(list, ImVec2(r.x + 2.0f * s, r.y),
                 ImVec2(r.x + 2.0f * s + std::max(r.width - 4.0f * s, 0.0f), r.y + std::max(r.height - 6.0f * s, 0.0f)),
                 palette(Col::KeyBlackSheen), palette(Col::KeyBlack));
        // Unlike on white keys, just one tint applies here: held, then highlighted, then hovered.
        if (held(n)) rectFilled(list, r, palette(Col::AccentDark), 4.0f);
        else if (highlighted(n)) rectFilled(list, r, options.highlightColour, 4.0f);
        else if (n == hover) rectFilled(list, r, palette(Col::AccentTint), 4.0f);
        if (options.computerKeys) {
            const std::string_view label = computerKeyLabel(st.keys, n);
            if (!label.empty())
                drawLabel(list, {r.x, r.y + r.height - 16.0f * s, r.width, 12.0f * s}, label, 0, palette(Col::TextDim), 1);
        }
    }

    // White keys first, black keys over them, then the shadow under the top edge.
    void keys() const {
        if (layout.whiteCount <= 0) return;
        for (std::int32_t n = layout.first; n <= layout.last; ++n)
            if (!isBlackKey(n)) whiteKey(n);
        for (std::int32_t n = layout.first; n <= layout.last; ++n)
            if (isBlackKey(n)) blackKey(n);
        gradient(list, keysArea.min(), ImVec2(keysArea.x + keysArea.width, keysArea.y + 4.0f * s), palette(Col::KeyShadow),
                 palette(Col::ShadowEnd));
    }
};

} // namespace

// The events come in the order they have to be played: leftovers from a gap, the mouse, then the
// computer keys. Mouse and computer keys are tracked apart, so a note held by both gets an on and
// an off from each.
std::vector<NoteKeyEvent> piano(const char* id, const Rect& area, const PianoOptions& options) {
    std::vector<NoteKeyEvent> events;
    UiContext& ui = *context();
    const float s = scale();
    // Keeps the fixed names used below, such as keys and octaveDown, distinct for each piano.
    ImGui::PushID(id);
    const ImGuiID stateId = ImGui::GetID("state");
    auto& known = registry(ui).states;
    // Enrolled once per id, at the first draw, so that releasePianos can reach the state.
    if (std::find(known.begin(), known.end(), stateId) == known.end()) known.push_back(stateId);
    PianoState& st = ui.state<PianoState>(stateId);
    ImDrawList* list = ImGui::GetWindowDrawList();

    releaseIfSkipped(st, events);
    const PianoAreas areas = pianoAreas(area, options.computerKeys, s);
    const KeyLayout layout = keyLayout(areas.keys, options.lowNote, options.highNote);
    // Needs the finished layout, as the base is derived from the range after widening.
    if (options.computerKeys && !st.baseChosen) chooseComputerBase(st, layout);

    HitTarget target;
    target.shape = 3;
    target.rect = areas.keys;
    target.cursor = ImGuiMouseCursor_Hand;
    const Interaction in = interact("keys", target);
    const ImVec2 p = in.pointer;
    mouseNotes(st, layout, in, p, events);
    if (options.computerKeys) computerKeysPanel(st, layout, areas.panel, list, s, events);

    // No hover tint while the button is held, since the pressed key already shows its own fill.
    const std::int32_t hover = in.hovered && !in.held ? keyAt(layout, p) : -1;
    KeyPainter{list, s, layout, areas.keys, options, st, hover}.keys();
    ImGui::PopID();
    return events;
}

ImVec2 wheelSize() {
    const float s = scale();
    return {28.0f * s, 120.0f * s};
}

namespace {

struct WheelBoxes {
    Rect body;
    Rect caption;
    Rect inner;
};

// The wheel's body above its caption, and the well inside the body.
WheelBoxes wheelBoxes(const Rect& b, float s) {
    // The caption takes its height first and the body gets what is left. At scale 1 a 28 by 120
    // box gives a body 104 high and a well of 22 by 98.
    const float h = std::max(std::min(16.0f * s, b.height), 0.0f);
    WheelBoxes out;
    out.body = {b.x, b.y, b.width, std::max(b.height - h, 0.0f)};
    out.caption = {b.x, b.y + out.body.height, b.width, h};
    out.inner = {out.body.x + 3.0f * s, out.body.y + 3.0f * s, std::max(out.body.width - 6.0f * s, 0.0f),
                 std::max(out.body.height - 6.0f * s, 0.0f)};
    return out;
}

// Drag edits relative to where the press started; release may spring back; a double click resets.
void wheelEdits(const Interaction& in, ImGuiID dragKey, const Rect& inner, Param& param, bool springBack,
                WheelResult& result) {
    const ParamInfo& info = param.info();
    ImGuiStorage* cells = ImGui::GetStateStorage();
    // Skips values that are not finite or equal the current one, so changed reports real changes
    // only.
    const auto setIfDifferent = [&](float v) {
        if (!std::isfinite(v) || v == param.value()) return;
        param.setValue(v);
        result.changed = true;
    };
    if (in.pressed) {
        const float t0 = normalizedValue(param);
        // The position is kept in the window's storage as a normalized number and moves on from
        // there, so the drag does not depend on reading the value back.
        cells->SetFloat(dragKey, std::isfinite(t0) ? t0 : 0.0f);
        param.beginEdit();
    }
    if (in.held && in.dy != 0.0f) {
        const float fine = in.ctrl ? 0.1f : 1.0f;
        // Screen y grows downwards, hence the minus. In a well 98 high, moving up by 49 adds 0.5,
        // or 0.05 with Ctrl.
        float t = cells->GetFloat(dragKey, 0.0f) - (in.dy / std::max(inner.height, 1.0f)) * fine;
        t = std::clamp(t, 0.0f, 1.0f);
        // Storing the clamped position lets the wheel respond at once when a drag past the end
        // turns back.
        cells->SetFloat(dragKey, t);
        setIfDifferent(clamp(info, fromNormalized(info, t)));
    }
    if (in.released) {
        // The return to the default comes before endEdit, so it belongs to the same edit as the
        // drag.
        if (springBack) setIfDifferent(clamp(info, info.def));
        param.endEdit();
    }
    if (in.doubleClicked) {
        const float v = clamp(info, info.def);
        if (std::isfinite(v)) {
            // A reset is a complete edit of its own and reports a change even if the value was
            // already the default.
            param.beginEdit();
            param.setValue(v);
            param.endEdit();
            result.changed = true;
        }
    }
}

// The frame, the well and its ridges, which roll with the value, and the shading at both ends.
void wheelWell(ImDrawList* list, const WheelBoxes& w, float t, float s) {
    const Rect& inner = w.inner;
    rectFilled(list, w.body, palette(Col::Frame), 4.0f);
    rectOutline(list, w.body, palette(Col::Border), 4.0f, 1.0f);
    rectFilled(list, inner, palette(Col::WheelWell), 4.0f);
    const float innerBottom = inner.y + inner.height;
    // The spacing has to be positive, or the loop below would never advance.
    if (inner.width > 4.0f * s && 6.0f * s > 0.0f) {
        // The offset wraps at one spacing, so the ridges seem to roll on: with a well 98 high and
        // t at 0.5, 24.5 wraps to 0.5.
        for (float y = inner.y + std::fmod(inner.height * t * 0.5f, 6.0f * s); y < innerBottom; y += 6.0f * s)
            list->AddLine(ImVec2(inner.x + 2.0f * s, y), ImVec2(inner.x + inner.width - 2.0f * s, y),
                          toImColour(palette(Col::WheelRidge)), s);
    }
    gradient(list, inner.min(), ImVec2(inner.x + inner.width, inner.y + inner.height * 0.3f), palette(Col::WheelShade), palette(Col::ShadowEnd));
    gradient(list, ImVec2(inner.x, innerBottom - inner.height * 0.3f), ImVec2(inner.x + inner.width, innerBottom),
             palette(Col::ShadowEnd), palette(Col::WheelShade));
}

// The fill from the rest position to the handle, the rest mark, the handle and the flash after a change.
void wheelHandle(ImDrawList* list, const Rect& b, const WheelBoxes& w, float t, const ParamInfo& info,
                 const WheelOptions& options, const Interaction& in, float flash, float s) {
    const Rect& inner = w.inner;
    const float innerBottom = inner.y + inner.height;
    // A wheel that springs back or spans zero rests at its default; any other is filled from the
    // bottom.
    const bool centred = options.springBack || (info.min < 0.0f && info.max > 0.0f);
    // The travel is shorter by the handle's height of 8 units, which keeps the handle inside the
    // well. At scale 1 a well of 98 leaves 90, and t at 0.5 puts the centre 49 above the bottom.
    const float travel = inner.height - 8.0f * s;
    const float handleY = innerBottom - 4.0f * s - travel * t;
    float zeroT = 0.0f;
    if (centred) {
        zeroT = toNormalized(info, info.def);
        if (!std::isfinite(zeroT)) zeroT = 0.0f;
    }
    const float zeroY = innerBottom - 4.0f * s - travel * zeroT;
    // Less than half a pixel of fill is not drawn.
    if (std::fabs(handleY - zeroY) > 0.5f)
        list->AddRectFilled(ImVec2(inner.x, std::min(handleY, zeroY)), ImVec2(inner.x + inner.width, std::max(handleY, zeroY)),
                            toImColour((options.colour & 0x00FFFFFFu) | 0x40000000u));
    if (centred)
        list->AddLine(ImVec2(b.x, zeroY), ImVec2(b.x + 3.0f * s, zeroY), toImColour(palette(Col::TextDim)), s);
    const float pad = (in.hovered || in.held) ? s : 0.0f;
    list->AddRectFilled(ImVec2(inner.x - pad, handleY - 4.0f * s), ImVec2(inner.x + inner.width + pad, handleY + 4.0f * s),
                        toImColour(mixColour(options.colour, palette(Col::Accent), flash)), 2.0f * s);
    if (flash > 0.0f) {
        const auto alpha = static_cast<std::uint32_t>(std::lround(std::clamp(flash, 0.0f, 1.0f) * 255.0f));
        rectOutline(list, w.body, palette(Col::Accent, alpha), 4.0f, 1.5f);
    }
}

} // namespace

WheelResult wheel(const char* id, const Rect& area, Param& param, const WheelOptions& options) {
    WheelResult result;
    const ParamInfo& info = param.info();
    ItemBox box = placeItem(area, Sizing{0, 0.0f}, wheelSize(), static_cast<std::int32_t>(options.align), 1);
    const float s = scale();
    const Rect& b = box.rect;
    const WheelBoxes w = wheelBoxes(b, s);

    HitTarget target;
    target.shape = 3;
    target.rect = w.body;
    target.dragAxis = 2;
    target.cursor = ImGuiMouseCursor_ResizeNS;
    target.tooltip = options.tooltip != nullptr ? options.tooltip : (info.tooltip.empty() ? nullptr : info.tooltip.c_str());
    // Hashed before the id is pushed, at the same level at which interact receives it.
    const ImGuiID wheelId = ImGui::GetID(id);
    const Interaction in = interact(id, target);
    ImGui::PushID(id);
    const ImGuiID dragKey = ImGui::GetID("drag");
    ImGui::PopID();
    // Edits run before the value is read for drawing, so the handle shows this frame's movement.
    wheelEdits(in, dragKey, w.inner, param, options.springBack, result);
    result.hovered = in.hovered;
    result.held = in.held;

    ImDrawList* list = ImGui::GetWindowDrawList();
    float t = normalizedValue(param);
    // Tested before the clamp, because clamp would pass a NaN through.
    if (!std::isfinite(t)) t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float flash = flashLevel(wheelId, 0.5f);
    wheelWell(list, w, t, s);
    wheelHandle(list, b, w, t, info, options, in, flash, s);
    drawLabel(list, w.caption, options.label != nullptr ? std::string_view(options.label) : std::string_view(info.name), 1,
              palette(Col::TextDim), 1);
    endItem(box);
    return result;
}

} // namespace lumo::ui
