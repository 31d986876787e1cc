#pragma once
// The current parameter values of one plug-in instance, shared without a
// lock between the editor, the host and the audio thread, plus a bounded
// multi-producer ring of 1,024 change cells (gesture begin, value, gesture end)
// that the plug-in core drains into the host's output events, an edit
// counter (the editor's edit generation) and a counter of queued changes,
// which tells the plug-in when to ask the host for a parameter flush.
//
// The ring is a bounded queue with per-cell sequence numbers: a producer takes a
// ticket by compare-and-swap on the enqueue position, fills the cell and
// publishes it by storing sequence = ticket + 1 (release); the single consumer
// reads a cell whose sequence is its position + 1 (acquire) and frees it for the
// next round by storing position + 1024. Positions and sequences are unsigned
// 32-bit counters compared by their signed difference, so wrapping is harmless.
// Order across producers is the order of their tickets.
//
// Threads: set, setQuietly, beginGesture and endGesture from any number of
// threads; pop from one consumer thread at a time (the host's process call or
// parameter flush); takeChangedRows from one consumer (the audio thread); get
// from anywhere. Nothing allocates, blocks or locks, except the owner's hook
// that set calls (the editor's writes, on the main thread). A stored value is
// published to takeChangedRows by its row's bit (set with release after the
// value, taken with acquire before the value is read).
#include "engine/dsp/common/row_mask.h"
#include "engine/param_table.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace lumo::instrument {

enum class ParamChangeKind : std::uint8_t { BeginGesture = 0, Value = 1, EndGesture = 2 };

// What pop hands out: one change without its ring sequence.
struct ParamChange {
    std::uint32_t param = 0;
    ParamChangeKind kind = ParamChangeKind::Value;
    float value = 0.0f;
};

class ParamStore {
public:
    static constexpr std::uint32_t kRingSize = 1024;

    ParamStore() : ParamStore(0u) {}
    // Starts both queue positions at firstTicket instead of 0. A store behaves
    // the same from any start; tests use it to cross the 2^32 wrap quickly.
    explicit ParamStore(std::uint32_t firstTicket);
    ParamStore(const ParamStore&) = delete;
    ParamStore& operator=(const ParamStore&) = delete;

    // The current value of a row (0..383); 0 for any other row.
    float get(int row) const;
    // Stores the clamped value, counts the edit and queues a Value change with
    // the clamped value. Non-finite values and rows outside 0..383 are ignored.
    void set(int row, float value);
    // Called by set with the row and the clamped value before it is stored:
    // the owner readies what the value needs (the live engine installs the
    // buffers of a module it switches on). Set before the store is shared;
    // null for none. setQuietly never calls it.
    using BeforeSet = void (*)(void* context, int row, float value);
    void setBeforeSet(BeforeSet hook, void* context) {
        beforeSet_ = hook;
        beforeSetContext_ = context;
    }
    void* beforeSetContext() const { return beforeSetContext_; }
    // Stores the clamped value without queueing or counting (host values, preset
    // loading). Non-finite values are ignored.
    void setQuietly(int row, float value);
    void beginGesture(int row);
    void endGesture(int row);
    // The oldest queued change; false when the ring is empty. One consumer.
    bool pop(ParamChange& out);

    // Adds to `rows` every row stored (set or setQuietly) since the last call,
    // or since construction for the first, and forgets them. A value stored
    // while the call runs is either taken now or at the next call. One
    // consumer (the live engine's block start).
    void takeChangedRows(lumo::dsp::RowMask& rows);

    // A batch of quiet writes that a reader takes whole or not at all (a
    // loaded patch's values): between beginBatch and endBatch the sequence
    // is odd. Batches nest; only the outermost pair moves the sequence.
    // [one writer thread, the main thread]
    void beginBatch();
    void endBatch();
    // [any thread] Read with acquire before reading values, and again after
    // them (behind an acquire fence): the values read belong to no open
    // batch when both reads give the same even number.
    std::uint32_t batchSequence() const { return batchSequence_.load(std::memory_order_acquire); }
    // Holds a batch open for its scope.
    class Batch {
    public:
        explicit Batch(ParamStore& store) : store_(&store) { store.beginBatch(); }
        ~Batch() { store_->endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ParamStore* store_;
    };

    // Changes lost because the ring was full.
    std::uint32_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Number of set calls so far: the editor's edit generation.
    std::uint64_t changeCount() const { return changeCount_.load(std::memory_order_relaxed); }
    // Number of changes offered to the host's queue so far (values, gesture
    // begins and ends, those the full ring dropped included): the plug-in
    // asks the host for a flush whenever it moved.
    std::uint64_t queuedCount() const { return queuedCount_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence{0};
        std::uint32_t param = 0;
        std::uint8_t kind = 0;
        float value = 0.0f;
    };

    void push(std::uint32_t param, ParamChangeKind kind, float value);
    void markChanged(int row);

    std::array<std::atomic<float>, kParamCount> values_;
    // Rows stored since takeChangedRows last took them, 64 per word.
    std::array<std::atomic<std::uint64_t>, lumo::dsp::RowMask::kWords> changed_;
    alignas(64) std::atomic<std::uint32_t> enqueuePosition_{0};
    alignas(64) std::atomic<std::uint32_t> dequeuePosition_{0};
    alignas(64) std::array<Cell, kRingSize> cells_;
    alignas(64) std::atomic<std::uint32_t> dropped_{0};
    std::atomic<std::uint64_t> changeCount_{0};
    std::atomic<std::uint64_t> queuedCount_{0};
    std::atomic<std::uint32_t> batchSequence_{0};
    std::uint32_t batchDepth_ = 0;  // the writer's own
    BeforeSet beforeSet_ = nullptr;
    void* beforeSetContext_ = nullptr;
};

} // namespace lumo::instrument
