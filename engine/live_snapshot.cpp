/*
 * Copies the engine's state into relaxed atomics after a block and serves range-checked reads of
 * them. The short capture hands a full row mask to the long one, which writes the block figures,
 * then the masked rows, the modulation sources and the meters. Relaxed stores give readers no
 * order between fields, so no field may be used as a signal that another is fresh. A row outside
 * the mask keeps its value from an earlier capture, so the mask has to hold each row that changed
 * since.
 */
#include "engine/live_snapshot.h"

#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/voice_sources.h"

#include <bit>

namespace lumo::instrument {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

// The full mask refreshes the per-row fields whatever earlier captures left there, so this form
// needs no capture before it.
void LiveSnapshot::capture(const lumo::dsp::SynthEngine& engine, float loadValue) {
    capture(engine, loadValue, lumo::dsp::RowMask::all());
}

void LiveSnapshot::capture(const lumo::dsp::SynthEngine& engine, float loadValue, const lumo::dsp::RowMask& rows) {
    const std::uint32_t inUse = engine.voicesInUseNow();
    // No voice in use (mostly so while idle) needs no count: on processors
    // without a count instruction std::popcount is a library call.
    const auto count = inUse != 0 ? static_cast<std::uint32_t>(std::popcount(inUse)) : 0u;
    std::uint64_t held[2] = {0, 0};
    // Clearing the lowest set bit each time runs the loop once per voice in use: 0b1010 visits
    // voice 1, then voice 3.
    for (std::uint32_t bits = inUse; bits != 0; bits &= bits - 1) {
        const lumo::dsp::Voice& v = engine.voicePool()[static_cast<std::size_t>(std::countr_zero(bits))];
        // A released voice still counts in activeVoices but holds no note. Key 60 sets bit 60 of
        // word 0 and key 64 sets bit 0 of word 1; a key of 128 or more would index past the two
        // words.
        if (!v.isReleased() && v.key < 128) held[v.key / 64] |= 1ull << (v.key % 64);
    }
    load.store(loadValue, kRelaxed);
    // One writer (the thread that renders): no read-modify-write needed.
    blocks.store(blocks.load(kRelaxed) + 1, kRelaxed);
    activeVoices.store(count, kRelaxed);
    tempo.store(engine.transportTempo(), kRelaxed);
    heldNotes[0].store(held[0], kRelaxed);
    heldNotes[1].store(held[1], kRelaxed);
    captureRows(engine, rows);
    // Spelled out: a load and a store per source, without a loop step.
#pragma GCC unroll 32
    for (std::size_t s = 0; s < lumo::dsp::kModSourceCount; ++s)
        modSources[s].store(engine.modMatrix().sourceValues[s], kRelaxed);
    captureMeters(engine);
}

void LiveSnapshot::captureRows(const lumo::dsp::SynthEngine& engine, const lumo::dsp::RowMask& rows) {
    const lumo::dsp::SynthEngine::LiveValues& live = engine.liveValues();
    // The row number indexes the three arrays unchecked, so the mask may only hold rows below
    // kParamCount.
    rows.forEach([&](std::uint32_t r) {
        modulated[r].store(live.modulated[r], kRelaxed);
        displayLow[r].store(live.low[r], kRelaxed);
        displayHigh[r].store(live.high[r], kRelaxed);
    });
}

void LiveSnapshot::captureMeters(const lumo::dsp::SynthEngine& engine) {
    const std::uint32_t inUse = engine.voicesInUseNow();
    // The lowest set bit is the lowest pool index, which need not be the voice that started first.
    const lumo::dsp::Voice* first =
        inUse != 0 ? &engine.voicePool()[static_cast<std::size_t>(std::countr_zero(inUse))] : nullptr;
    // The engine's live views of the first voice (liveAmpLevel and the rest),
    // read from the voice found once.
    envelopeStages[0].store(first != nullptr ? first->ampEnv.stage : 0u, kRelaxed);
    envelopeStages[1].store(first != nullptr ? first->modEnv1.stage : 0u, kRelaxed);
    envelopeStages[2].store(first != nullptr ? first->modEnv2.stage : 0u, kRelaxed);
    ampLevel.store(first != nullptr ? first->ampLevel() : 0.0f, kRelaxed);
    modEnvValues[0].store(first != nullptr ? first->modEnv1Value : 0.0f, kRelaxed);
    modEnvValues[1].store(first != nullptr ? first->modEnv2Value : 0.0f, kRelaxed);
    for (std::int32_t i = 0; i < 2; ++i)
        msegPositions[static_cast<std::size_t>(i)].store(first != nullptr ? first->msegPosition(i) : 0.0f, kRelaxed);
    lumo::dsp::VoiceSources sources;
    // Filled only when a voice exists; the two bloom stores below repeat the same test and write 0
    // otherwise.
    if (first != nullptr) first->modSources(sources);
    noteBloom.store(first != nullptr ? sources.values[lumo::dsp::VoiceSources::NoteBloom] : 0.0f, kRelaxed);
    repetitionBloom.store(first != nullptr ? sources.values[lumo::dsp::VoiceSources::RepetitionBloom] : 0.0f,
                          kRelaxed);
    chordValue.store(engine.liveChordValue(), kRelaxed);
    for (std::int32_t i = 0; i < 4; ++i) lfoPhases[static_cast<std::size_t>(i)].store(engine.lfoPhase(i), kRelaxed);
    volumeShaperPhase.store(engine.volumeShaperPhase(), kRelaxed);
    arpStep.store(engine.arpStep(), kRelaxed);
    arpCycleLength.store(engine.arpCycleLength(), kRelaxed);
    // Built from the engine's key counts, whereas heldNotes comes from the voices, so the two can
    // differ.
    std::uint64_t down[2] = {0, 0};
    // The count is that of the keys held: with none, no key needs a look.
    if (engine.heldKeyCount() > 0)
        for (std::int32_t key = 0; key < 128; ++key)
            if (engine.keyHeldCount(key) > 0) down[key / 64] |= 1ull << (key % 64);
    heldKeyCount.store(engine.heldKeyCount(), kRelaxed);
    keysDown[0].store(down[0], kRelaxed);
    keysDown[1].store(down[1], kRelaxed);
    hostTempoKnown.store(engine.hostTempoKnown(), kRelaxed);
    displayedTempo.store(engine.displayedTempo(), kRelaxed);
}

LiveSnapshot::ParamLive LiveSnapshot::paramLive(int row) const {
    if (row < 0 || row >= kParamCount) return {};
    const auto r = static_cast<std::size_t>(row);
    // Three separate loads: low and high may come from neighbouring blocks.
    return {modulated[r].load(kRelaxed), displayLow[r].load(kRelaxed), displayHigh[r].load(kRelaxed)};
}

float LiveSnapshot::modSourceValue(std::uint32_t source) const {
    // ModSource::None (29) also ends here and reads as 0.
    if (source >= lumo::dsp::kModSourceCount) return 0.0f;
    return modSources[source].load(kRelaxed);
}

bool LiveSnapshot::isNoteHeld(int key) const {
    if (key < 0 || key > 127) return false;
    // Key 69 reads bit 5 of word 1, the same layout capture writes.
    return (heldNotes[key / 64].load(kRelaxed) >> (key % 64)) & 1u;
}

bool LiveSnapshot::isKeyDown(int key) const {
    if (key < 0 || key > 127) return false;
    return (keysDown[key / 64].load(kRelaxed) >> (key % 64)) & 1u;
}

} // namespace lumo::instrument
