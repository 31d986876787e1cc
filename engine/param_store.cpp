/*
 * Holds the current value of each parameter in atomics and reports changes along two paths. One is
 * a changed bit per row, collected by takeChangedRows; the other is a bounded ring that carries
 * values and gestures in order from several producers to one consumer. set feeds both paths,
 * setQuietly only the bits. Batches are marked by a sequence number that is odd while one is open.
 */
#include "engine/param_store.h"

#include "engine/params.h"

#include <cmath>

namespace lumo::instrument {

namespace {
bool validRow(int row) { return row >= 0 && row < kParamCount; }
} // namespace

ParamStore::ParamStore(std::uint32_t firstTicket) {
    for (int r = 0; r < kParamCount; ++r)
        values_[static_cast<std::size_t>(r)].store(paramDefs[static_cast<std::size_t>(r)].defaultValue,
                                                   std::memory_order_relaxed);
    // All rows start as changed, so the first takeChangedRows delivers the defaults too.
    const auto every = lumo::dsp::RowMask::all();
    for (std::size_t w = 0; w < changed_.size(); ++w) changed_[w].store(every.words[w], std::memory_order_relaxed);
    enqueuePosition_.store(firstTicket, std::memory_order_relaxed);
    dequeuePosition_.store(firstTicket, std::memory_order_relaxed);
    // The cell that ticket t lands in starts with sequence t, for the first
    // round of tickets firstTicket .. firstTicket + 1023.
    for (std::uint32_t k = 0; k < kRingSize; ++k) {
        // With firstTicket 1000 and 1024 cells, ticket 1030 lands in cell 6, which then starts
        // with sequence 1030.
        const std::uint32_t ticket = firstTicket + k;
        cells_[ticket % kRingSize].sequence.store(ticket, std::memory_order_relaxed);
    }
}

float ParamStore::get(int row) const {
    if (!validRow(row)) return 0.0f;
    return values_[static_cast<std::size_t>(row)].load(std::memory_order_relaxed);
}

void ParamStore::set(int row, float value) {
    if (!validRow(row) || !std::isfinite(value)) return;
    const float v = clampParamValue(row, value);
    // Runs before the store and gets the clamped value, so get still returns the old one during
    // the call.
    if (beforeSet_ != nullptr) beforeSet_(beforeSetContext_, row, v);
    values_[static_cast<std::size_t>(row)].store(v, std::memory_order_relaxed);
    markChanged(row);
    changeCount_.fetch_add(1, std::memory_order_relaxed);
    push(static_cast<std::uint32_t>(row), ParamChangeKind::Value, v);
}

// Leaves out the hook, the change count and the queue entry, so only takeChangedRows reports this
// change.
void ParamStore::setQuietly(int row, float value) {
    if (!validRow(row) || !std::isfinite(value)) return;
    values_[static_cast<std::size_t>(row)].store(clampParamValue(row, value), std::memory_order_relaxed);
    markChanged(row);
}

void ParamStore::markChanged(int row) {
    const auto r = static_cast<std::uint32_t>(row);
    // Row 70 is bit 6 of word 1. The release pairs with the acquire in takeChangedRows: whoever
    // takes the bit also sees the value stored before it, so callers store first.
    changed_[r >> 6].fetch_or(std::uint64_t{1} << (r & 63u), std::memory_order_release);
}

void ParamStore::beginBatch() {
    // Only the outermost of nested batches moves the sequence. Its load and store are separate
    // steps, so batches must not run on two threads at once.
    if (batchDepth_++ != 0) return;
    batchSequence_.store(batchSequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // The odd sequence is seen before any value of the batch.
    std::atomic_thread_fence(std::memory_order_release);
}

void ParamStore::endBatch() {
    // An endBatch without a beginBatch is ignored. The release below makes the batch's values
    // visible to a reader that acquires the even sequence.
    if (batchDepth_ == 0 || --batchDepth_ != 0) return;
    batchSequence_.store(batchSequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ParamStore::takeChangedRows(lumo::dsp::RowMask& rows) {
    for (std::size_t w = 0; w < changed_.size(); ++w) {
        // Most blocks change nothing: a plain load keeps the word's cache line shared.
        if (changed_[w].load(std::memory_order_relaxed) == 0) continue;
        // Reading and clearing in one step loses no bit: one set afterwards waits for the next
        // call. Bits already in rows are kept.
        rows.words[w] |= changed_[w].exchange(0, std::memory_order_acquire);
    }
}

void ParamStore::beginGesture(int row) {
    if (validRow(row)) push(static_cast<std::uint32_t>(row), ParamChangeKind::BeginGesture, 0.0f);
}

void ParamStore::endGesture(int row) {
    if (validRow(row)) push(static_cast<std::uint32_t>(row), ParamChangeKind::EndGesture, 0.0f);
}

void ParamStore::push(std::uint32_t param, ParamChangeKind kind, float value) {
    queuedCount_.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t pos = enqueuePosition_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos % kRingSize];
        const std::uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        // The signed difference stays right when tickets wrap: sequence 0 against position
        // 0xFFFFFFFF gives 1.
        const auto diff = static_cast<std::int32_t>(seq - pos);
        if (diff == 0) {
            // The cell is free for ticket pos; claim the ticket.
            if (enqueuePosition_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.param = param;
                cell.kind = static_cast<std::uint8_t>(kind);
                cell.value = value;
                // Publishes the cell; the release keeps the three fields above from being seen
                // later than the sequence.
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
            // pos now holds the position another producer left; try again.
        } else if (diff < 0) {
            // The consumer has not freed this cell from its previous round.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            // A value from set is already stored and marked, so only its queue entry is lost; a
            // gesture has no other record.
            return;
        } else {
            pos = enqueuePosition_.load(std::memory_order_relaxed);
        }
    }
}

// For one consumer only: the position is read and written back without a claim.
bool ParamStore::pop(ParamChange& out) {
    const std::uint32_t pos = dequeuePosition_.load(std::memory_order_relaxed);
    Cell& cell = cells_[pos % kRingSize];
    const std::uint32_t seq = cell.sequence.load(std::memory_order_acquire);
    // For ticket 5 an unfilled cell holds 5, giving -1, and a published one holds 6, giving 0.
    if (static_cast<std::int32_t>(seq - (pos + 1)) < 0) return false;
    out.param = cell.param;
    out.kind = static_cast<ParamChangeKind>(cell.kind);
    out.value = cell.value;
    // Frees the cell for the ticket one round later, so the fields must be copied out first.
    cell.sequence.store(pos + kRingSize, std::memory_order_release);
    dequeuePosition_.store(pos + 1, std::memory_order_relaxed);
    return true;
}

} // namespace lumo::instrument
