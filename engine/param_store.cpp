#include "engine/param_store.h"

#include "engine/params.h"

#include <cmath>

namespace lumo::instrument {

namespace {
bool validRow(int row) { return row >= 0 && row < kParamCount; }
} // namespace

ParamStore::ParamStore(std::uint32_t firstTicket) : ring_(firstTicket) {
    for (int r = 0; r < kParamCount; ++r)
        values_[static_cast<std::size_t>(r)].store(paramDefs[static_cast<std::size_t>(r)].defaultValue,
                                                   std::memory_order_relaxed);
    const auto every = lumo::dsp::RowMask::all();
    for (std::size_t w = 0; w < changed_.size(); ++w) changed_[w].store(every.words[w], std::memory_order_relaxed);
}

float ParamStore::get(int row) const {
    if (!validRow(row)) return 0.0f;
    return values_[static_cast<std::size_t>(row)].load(std::memory_order_relaxed);
}

void ParamStore::set(int row, float value) {
    if (!validRow(row) || !std::isfinite(value)) return;
    const float v = clampParamValue(row, value);
    if (beforeSet_ != nullptr) beforeSet_(beforeSetContext_, row, v);
    values_[static_cast<std::size_t>(row)].store(v, std::memory_order_relaxed);
    markChanged(row);
    changeCount_.fetch_add(1, std::memory_order_relaxed);
    push(static_cast<std::uint32_t>(row), ParamChangeKind::Value, v);
}

void ParamStore::setQuietly(int row, float value) {
    if (!validRow(row) || !std::isfinite(value)) return;
    values_[static_cast<std::size_t>(row)].store(clampParamValue(row, value), std::memory_order_relaxed);
    markChanged(row);
}

void ParamStore::markChanged(int row) {
    const auto r = static_cast<std::uint32_t>(row);
    changed_[r >> 6].fetch_or(std::uint64_t{1} << (r & 63u), std::memory_order_release);
}

void ParamStore::beginBatch() {
    if (batchDepth_++ != 0) return;
    batchSequence_.store(batchSequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // The odd sequence is seen before any value of the batch.
    std::atomic_thread_fence(std::memory_order_release);
}

void ParamStore::endBatch() {
    if (batchDepth_ == 0 || --batchDepth_ != 0) return;
    batchSequence_.store(batchSequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ParamStore::takeChangedRows(lumo::dsp::RowMask& rows) {
    for (std::size_t w = 0; w < changed_.size(); ++w) {
        // Most blocks change nothing: a plain load keeps the word's cache line shared.
        if (changed_[w].load(std::memory_order_relaxed) == 0) continue;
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
    if (!ring_.push(ParamChange{param, kind, value})) dropped_.fetch_add(1, std::memory_order_relaxed);
}

bool ParamStore::pop(ParamChange& out) { return ring_.pop(out); }

} // namespace lumo::instrument
