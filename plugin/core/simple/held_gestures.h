#pragma once
// How the simple-mode models write values into the parameter store for the
// host. Unheld, each write is one whole gesture (begin, value, end). Held, as
// the editor holds it while the mouse is down on a simple control, a row's
// gesture opens at the row's first write and stays open: the values that
// follow travel inside it, and release ends every open one at once. So a drag
// over several frames is one gesture per row it changes, and a click (a drag
// of no length) is one gesture per row too. Editor thread only.
#include "engine/param_store.h"
#include "engine/param_table.h"

#include <bitset>

namespace lumo::instrument {

class HeldGestures {
public:
    explicit HeldGestures(ParamStore* store) : store_(store) {}
    // Ends what is still open: a host must never be left inside a gesture.
    ~HeldGestures() { release(); }
    HeldGestures(const HeldGestures&) = delete;
    HeldGestures& operator=(const HeldGestures&) = delete;

    // set(row, value), inside the row's gesture. Rows outside 0..383 and
    // non-finite values are ignored.
    void write(int row, float value);
    // While held, gestures stay open after their writes; unholding releases.
    void hold(bool held);
    bool held() const { return held_; }
    // Ends every open gesture, in row order; holding goes on.
    void release();
    bool anyOpen() const { return open_.any(); }
    bool isOpen(int row) const { return row >= 0 && row < kParamCount && open_.test(static_cast<std::size_t>(row)); }

private:
    ParamStore* store_;
    bool held_ = false;
    std::bitset<kParamCount> open_;
};

} // namespace lumo::instrument
