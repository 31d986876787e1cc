#pragma once
// The one rule of every function a host calls: no exception reaches it. A
// trampoline runs its body through guarded, which turns any exception into
// the callback's failure value.

namespace lumo::instrument {

template <class R, class F>
R guarded(R failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

template <class F>
void guardedVoid(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

} // namespace lumo::instrument
