/*
 * Brackets store writes in begin and end gesture calls, with a bit in open_ for each row begun but
 * not yet ended.
 */
#include "plugin/core/simple/held_gestures.h"

#include <cmath>

namespace lumo::instrument {

void HeldGestures::write(int row, float value) {
    if (store_ == nullptr || row < 0 || row >= kParamCount || !std::isfinite(value)) return;
    const auto bit = static_cast<std::size_t>(row);
    if (!open_.test(bit)) {
        store_->beginGesture(row);
        if (held_) open_.set(bit);
    }
    store_->set(row, value);
    // Unholding empties open_, so an unheld write has begun its own gesture above and must end it
    // here.
    if (!held_) store_->endGesture(row);
}

void HeldGestures::hold(bool held) {
    held_ = held;
    if (!held) release();
}

void HeldGestures::release() {
    if (store_ == nullptr || open_.none()) return;
    for (std::size_t row = 0; row < open_.size(); ++row)
        if (open_.test(row)) store_->endGesture(static_cast<int>(row));
    // Without this, a later held write would skip beginGesture.
    open_.reset();
}

} // namespace lumo::instrument
