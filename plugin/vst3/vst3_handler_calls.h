#pragma once
#include "plugin/vst3/vst3_abi.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvanta::vst3 {

// One call the component handler is to receive.
struct HandlerCall {
    enum Kind : uint8_t { kBegin, kPerform, kEnd };
    Kind kind = kPerform;
    ParamID id = 0;
    ParamValue value = 0.0;
};

// The editor's edits on their way to the component handler: put in by the
// thread that drains the plug-in's changes (the audio thread while the
// component is active, else the main thread), taken out on the main thread.
// One producer and one consumer at a time; nothing allocates, locks or waits.
// What does not fit is dropped.
class HandlerCalls {
public:
    static constexpr uint32_t kSize = 4096;
    bool push(const HandlerCall& call) noexcept {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= kSize) return false;
        cells_[tail % kSize] = call;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool pop(HandlerCall& call) noexcept {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        call = cells_[head % kSize];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<HandlerCall, kSize> cells_{};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

} // namespace orvanta::vst3
