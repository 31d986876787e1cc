#pragma once
// A bounded queue between threads that never waits: any number of producers
// push, one consumer pops, and a push into a full queue fails at once (the
// caller drops the item, and counts it where it wants to know). Items are
// small plain values (a MIDI message, a parameter change, a pointer to a
// prepared change).
//
// Each cell carries a sequence number. A producer reads the write position
// p and looks at cell p mod N: a sequence equal to p means the cell is free
// for ticket p, and the producer claims the ticket by compare-exchange on
// the write position, fills the cell and then publishes it by storing
// sequence p + 1 (release: the item is visible before the sequence). A
// sequence below p means the consumer has not yet freed the cell from the
// previous lap: the queue is full. One above p means another producer took
// the ticket first: the producer reads the position again. The consumer
// reads the cell of its read position r once its sequence is r + 1
// (acquire: the item is seen whole), copies the item out and frees the cell
// for the next lap by storing sequence r + N (release). Positions and
// sequences are unsigned 32-bit counters compared by their signed
// difference, so wrapping past 2^32 is harmless. Items leave in the order
// of their tickets.
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace lumo::instrument {

template <class T, std::uint32_t N>
class BoundedQueue {
    static_assert(N > 1 && (N & (N - 1)) == 0, "a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "cells are copied in and out as plain values");

public:
    static constexpr std::uint32_t kCapacity = N;

    // Both positions start at `firstPosition`; a queue behaves the same from
    // any start (tests start near 2^32 to cross the wrap quickly).
    explicit BoundedQueue(std::uint32_t firstPosition = 0) {
        writePosition_.store(firstPosition, std::memory_order_relaxed);
        readPosition_.store(firstPosition, std::memory_order_relaxed);
        // The cell that ticket t lands in starts with sequence t, for the
        // first lap of tickets.
        for (std::uint32_t k = 0; k < N; ++k) {
            const std::uint32_t ticket = firstPosition + k;
            cells_[ticket & (N - 1)].sequence.store(ticket, std::memory_order_relaxed);
        }
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // [any thread] False when the queue was full and the item not taken.
    bool push(const T& item) {
        std::uint32_t p = writePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[p & (N - 1)];
            const auto d = static_cast<std::int32_t>(cell.sequence.load(std::memory_order_acquire) - p);
            if (d == 0) {
                if (writePosition_.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                    cell.item = item;
                    cell.sequence.store(p + 1, std::memory_order_release);
                    return true;
                }
                // p now holds the position another producer moved on to.
            } else if (d < 0) {
                return false;
            } else {
                p = writePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // [the consumer, one thread at a time] The oldest item; false when empty.
    bool pop(T& out) {
        const std::uint32_t r = readPosition_.load(std::memory_order_relaxed);
        Cell& cell = cells_[r & (N - 1)];
        if (static_cast<std::int32_t>(cell.sequence.load(std::memory_order_acquire) - (r + 1)) < 0) return false;
        out = cell.item;
        cell.sequence.store(r + N, std::memory_order_release);
        readPosition_.store(r + 1, std::memory_order_relaxed);
        return true;
    }

    // [a producer] Whether a push now would find room: exact for a queue
    // with one producer, a moment's answer with several.
    bool hasRoom() const {
        const std::uint32_t p = writePosition_.load(std::memory_order_relaxed);
        const Cell& cell = cells_[p & (N - 1)];
        return static_cast<std::int32_t>(cell.sequence.load(std::memory_order_acquire) - p) >= 0;
    }

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence{0};
        T item{};
    };
    // Producers and the consumer each keep to their own cache line.
    alignas(64) std::atomic<std::uint32_t> writePosition_{0};
    alignas(64) std::atomic<std::uint32_t> readPosition_{0};
    alignas(64) std::array<Cell, N> cells_;
};

} // namespace lumo::instrument
