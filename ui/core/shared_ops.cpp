/*
 * Provides timing, tooltip, value history and geometry helpers for widgets. Tooltips and captions
 * work together through two lists in the UiContext: widgets register captions while drawing, and
 * itemTooltip picks a side of its item that leaves them readable. Flashes also live in the
 * context, keyed by widget id, whereas a ValueHistory carries its own ring and clock and is driven
 * by the times its caller passes in.
 */
#include "ui/core/shared_ops.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/text/text.h"

namespace lumo::ui {

// Exponential approach: after tau seconds 1 - e^-4, about 98 percent, of the distance is covered.
// Two half steps give the same result as one whole step, so the motion does not depend on the
// frame rate. A tau that is zero, negative or NaN jumps to the target.
float smoothTowards(float current, float target, float dt, float tau) {
    if (!(tau > 0.0f)) return target;
    const float r = current + (target - current) * (1.0f - std::exp(-4.0f * std::max(dt, 0.0f) / tau));
    // Ends the approach, which would otherwise only creep closer.
    if (std::fabs(target - r) < 0.0001f) return target;
    return r;
}

ImVec2 pointerPosition() {
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui marks an absent mouse with an invalid position; the last valid one is used then.
    if (ImGui::IsMousePosValid(&io.MousePos)) return io.MousePos;
    return GImGui->MouseLastValidPos;
}

namespace {

constexpr float kTooltipGap = 4.0f;   // between the item and its tooltip
constexpr float kTooltipRoom = 48.0f; // two lines of text and the padding
constexpr float kTooltipWrap = 320.0f;

} // namespace

namespace {

bool overlaps(const Rect& a, const Rect& b) {
    // The comparisons are strict, so boxes that merely touch do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Moves the captions of the frames before the current one out of the way.
void turnCaptionFrame(UiContext& ui) {
    const int frame = ImGui::GetFrameCount();
    // Only the first call in a frame turns the lists, so captions and tooltips may come in any
    // order.
    if (ui.captionsFrame == frame) return;
    ui.captionsBefore.swap(ui.captionsNow);
    // If a frame passed without a call, the swapped list is older than the last frame and is
    // dropped.
    if (ui.captionsFrame != frame - 1) ui.captionsBefore.clear();
    ui.captionsNow.clear();
    ui.captionsFrame = frame;
}

// Whether a tooltip at `box` would cover a caption that is not its item's own.
bool coversCaption(UiContext& ui, const Rect& box, const Rect& item) {
    // A caption overlapping the item counts as the item's own and may be covered.
    for (const std::vector<Rect>* list : {&ui.captionsNow, &ui.captionsBefore})
        for (const Rect& c : *list)
            if (!overlaps(c, item) && overlaps(c, box)) return true;
    return false;
}

} // namespace

void keepCaptionClear(const Rect& caption) {
    UiContext* ui = context();
    if (ui == nullptr || !(caption.width > 0.0f) || !(caption.height > 0.0f)) return;
    turnCaptionFrame(*ui);
    ui->captionsNow.push_back(caption);
}

void itemTooltip(std::string_view text, const Rect* below) {
    // The hover test reads ImGui's last item, so the call must directly follow the item, even when
    // another rectangle is given.
    if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) return;
    // At the UI's size, though the item may be drawn fitted smaller.
    UiContext* ui = context();
    // With display scale 2 and a fitted factor of 0.5, scale() is 1; pushing 2 / 1 brings it back
    // to 2. The pop at the end must always be reached.
    if (ui != nullptr) pushScale(*ui, ui->displayScale / scale());
    const float s = scale();
    const Rect item = below != nullptr ? *below
                                       : Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                              ImGui::GetItemRectSize().x, ImGui::GetItemRectSize().y};
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float gap = kTooltipGap * s;
    // Room for two wrapped lines below, else above; the right edge stays on
    // the display for an item in its right part.
    bool above = item.y + item.height + gap + kTooltipRoom * s > display.y && item.y > display.y / 2.0f;
    // At scale 1 on a display 1280 wide, an item at x = 1000 could need 1320, so its right edge is
    // used.
    const bool fromRight = item.x + kTooltipWrap * s > display.x;
    const ImVec2 padding(8.0f * s, 5.0f * s);
    if (ui != nullptr) {
        // Where the caption of a control below (or above) would be covered,
        // the other side, if that side is clear of captions and on the display.
        turnCaptionFrame(*ui);
        ImVec2 size;
        {
            // Measured with the same font and wrap width as the drawing below, or the boxes tested
            // would not match the tooltip shown.
            FontScope font(2);
            size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, kTooltipWrap * s);
        }
        size = ImVec2(size.x + 2.0f * padding.x, size.y + 2.0f * padding.y);
        const float left = fromRight ? item.x + item.width - size.x : item.x;
        const Rect belowBox{left, item.y + item.height + gap, size.x, size.y};
        const Rect aboveBox{left, item.y - gap - size.y, size.x, size.y};
        const Rect& chosen = above ? aboveBox : belowBox;
        const Rect& other = above ? belowBox : aboveBox;
        const bool otherFits = other.y >= 0.0f && other.y + other.height <= display.y;
        if (coversCaption(*ui, chosen, item) && otherFits && !coversCaption(*ui, other, item)) above = !above;
    }
    // The pivot names the tooltip corner placed at the point, so 1, 1 makes it grow up and to the
    // left without its size being needed.
    ImGui::SetNextWindowPos(ImVec2(fromRight ? item.x + item.width : item.x, above ? item.y - gap : item.y + item.height + gap),
                            ImGuiCond_Always, ImVec2(fromRight ? 1.0f : 0.0f, above ? 1.0f : 0.0f));
    // Both variables are read when the tooltip window begins, so they are pushed first and popped
    // whether or not it opened.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f * s);
    if (ImGui::BeginTooltip()) {
        {
            FontScope font(2);
            ImGui::PushTextWrapPos(kTooltipWrap * s);
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            ImGui::PopTextWrapPos();
        }
        ImGui::EndTooltip();
    }
    ImGui::PopStyleVar(2);
    if (ui != nullptr) popScale(*ui);
}

void startFlash(ImGuiID id) {
    // Starting a flash that is still running restarts it.
    if (UiContext* ui = context()) ui->flashes[id] = ImGui::GetTime();
}

float flashLevel(ImGuiID id, float duration) {
    UiContext* ui = context();
    if (ui == nullptr) return 0.0f;
    const auto it = ui->flashes.find(id);
    if (it == ui->flashes.end()) return 0.0f;
    const auto elapsed = static_cast<float>(ImGui::GetTime() - it->second);
    // An expired entry is removed here, as is one whose start lies in the future.
    if (!(elapsed < duration) || elapsed < 0.0f) {
        ui->flashes.erase(it);
        return 0.0f;
    }
    const float k = 1.0f - elapsed / duration;
    // The square makes the fade fast at first: halfway through the level is 0.25.
    return k * k;
}

ValueHistory ValueHistory::make(float windowSeconds, float intervalSeconds) {
    ValueHistory h;
    h.interval = std::max(intervalSeconds, 0.001f);
    const float slots = std::ceil(windowSeconds / h.interval);
    // A window that is not finite, or absurdly long, still gets a bounded ring.
    constexpr float kMaxSlots = 1 << 20;
    // A window of 10 seconds at 0.5 gives 20 slots; a count that is not finite gives the minimum
    // of 2.
    const auto n = std::isfinite(slots) ? static_cast<std::size_t>(std::clamp(slots, 2.0f, kMaxSlots)) : 2;
    h.values.assign(n, 0.0f);
    return h;
}

void ValueHistory::push(float value, double now) {
    const auto n = static_cast<std::uint64_t>(values.size());
    if (n == 0) return;
    // The largest value since the last finished slot is kept, so a short peak between slots is not
    // lost.
    pending = hasPending ? std::max(value, pending) : value;
    hasPending = true;
    if (!started) {
        origin = now;
        steps = 0;
        started = true;
    }
    // The small allowance lets a time a rounding error before the slot's end still close it.
    const double t = now + 1e-7;
    // Computed from the origin each time, so rounding errors do not add up over many slots.
    auto slotEnd = [this] { return origin + static_cast<double>(steps + 1) * interval; };
    std::uint64_t written = 0;
    // With interval 0.1 and origin 0, a first push at 0.35 closes three slots: the first takes the
    // pending peak, the others repeat it. One push writes at most n slots, once round the ring.
    while (t >= slotEnd() && written < n) {
        const float v = written == 0 ? pending : last;
        values[head] = v;
        head = (head + 1) % n;
        last = v;
        hasPending = false;
        count = std::min(n, count + 1);
        ++steps;
        ++written;
    }
    // After a gap longer than the whole ring the slots start again from now.
    if (t >= slotEnd()) {
        origin = now;
        steps = 0;
    }
}

float ValueHistory::sampleAt(std::int64_t j) const {
    const auto n = static_cast<std::int64_t>(values.size());
    if (n == 0) return 0.0f;
    // Index 0 is the oldest sample. With n = 4, count = 3 and head = 3 the base is 0; once full
    // with head = 1 it is 1, the slot to be overwritten next.
    const std::int64_t base = (n - static_cast<std::int64_t>(count) + static_cast<std::int64_t>(head)) % n;
    // The second modulo brings a negative j into range.
    const std::int64_t k = ((j + base) % n + n) % n;
    return values[static_cast<std::size_t>(k)];
}

float ValueHistory::phase(double now) const {
    if (!started) return 0.0f;
    const double end = origin + static_cast<double>(steps + 1) * interval;
    // The share of the current slot that has passed: a slot ending at 0.4 with interval 0.1 gives
    // 0.5 at 0.35. It stays at 1 when the next push is late.
    const double p = 1.0 - (end - now) / interval;
    return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

float segmentParam(ImVec2 p, ImVec2 a, ImVec2 b) {
    const ImVec2 d(b.x - a.x, b.y - a.y);
    // This is the squared length, which the projection divides by, so no square root is needed.
    // Equal end points give 0.
    const float len = d.x * d.x + d.y * d.y;
    if (!(len > 0.0f)) return 0.0f;
    return std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len, 0.0f, 1.0f);
}

SegmentHit nearestSegment(ImVec2 p, std::span<const ImVec2> points) {
    if (points.size() < 2) return {-1, 0.0f, 0.0f};
    SegmentHit best{-1, FLT_MAX, 0.0f};
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const ImVec2 a = points[k], b = points[k + 1];
        const float t = segmentParam(p, a, b);
        const ImVec2 c(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
        const float d = std::hypot(p.x - c.x, p.y - c.y);
        // On a tie the earlier segment wins, so a shared corner is reported as its end, with t =
        // 1.
        if (d < best.distance) best = {static_cast<std::int32_t>(k), d, t};
    }
    return best;
}

} // namespace lumo::ui
