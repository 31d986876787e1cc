// ScriptRuntime as the interpreter's ScriptHost: what a running script does to
// the sound (modulation, ramps, parameter values, notes, after blocks, the
// log) and what it may ask of the engine (held keys, scale, chord, bar).
// Audio thread, inside interpreter runs; nothing allocates, locks or waits.
//
// Values from scripts may be NaN, infinite or huge: they are range-checked
// before any conversion to an integer and kept finite where they reach the
// parameters, so one wild value cannot leave a NaN in the sound.
#include "script/numeric.h"
#include "script/script_runtime.h"

#include <algorithm>
#include <cmath>

namespace {

// Offsets stay within +-1e30: far beyond any row's span, so clamping at the
// row gives the same result as the raw value would, while sums and differences
// of offsets stay finite in single precision.
constexpr double kOffsetLimit = 1e30;

float toOffset(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -kOffsetLimit, kOffsetLimit));
}

// A script pitch as a key 0..127 (rounded, halves away from zero); false for
// anything else, NaN and infinities included.
bool keyOf(double pitch, std::uint32_t& key) {
    if (!std::isfinite(pitch)) return false;
    const double rounded = std::round(pitch);
    if (rounded < 0.0 || rounded > 127.0) return false;
    key = static_cast<std::uint32_t>(lumoscript::roundToInt32(pitch));
    return true;
}

// A script velocity (0..127) as the engine's 0..1.
float velocityOf(double velocity) {
    if (std::isnan(velocity)) return 0.0f;
    return static_cast<float>(std::clamp(velocity / 127.0, 0.0, 1.0));
}

} // namespace

// ---- modulation ----

void ScriptRuntime::setModulation(std::int32_t voice, std::int32_t row, double value) {
    if (row < 0 || row >= kRows) return;
    if (voice < 0 && globalModulationBlocked_) return;
    OverrideSlot* slot = slotFor(voice);
    if (slot == nullptr) return;
    slot->target[static_cast<std::size_t>(row)] = toOffset(value);
    removeRamp(row, voice < 0 ? -1 : voice);
    touch(*slot, row);
}

void ScriptRuntime::rampModulation(std::int32_t voice, std::int32_t row, double target, double ms) {
    if (row < 0 || row >= kRows) return;
    if (voice < 0 && globalModulationBlocked_) return;
    OverrideSlot* slot = slotFor(voice);
    if (slot == nullptr) return;
    const std::int32_t v = voice < 0 ? -1 : voice;
    const auto r = static_cast<std::size_t>(row);
    const float to = toOffset(target);
    const double samples = ms * 0.001 * sampleRate_;
    if (!(samples > 0.0)) {
        slot->target[r] = to;
        removeRamp(row, v);
        touch(*slot, row);
        return;
    }
    // A slot exists only within the run storage.
    std::vector<Ramp>& ramps = runStorage()->ramps;
    auto it = std::find_if(ramps.begin(), ramps.end(), [&](const Ramp& x) {
        return x.row == static_cast<std::uint32_t>(row) && x.voice == v;
    });
    if (it != ramps.end()) {
        *it = {static_cast<std::uint32_t>(row), static_cast<std::int8_t>(v), slot->target[r], to, 0.0, samples, false};
    } else if (ramps.size() < kMaxRamps) {
        ramps.push_back(
            {static_cast<std::uint32_t>(row), static_cast<std::int8_t>(v), slot->target[r], to, 0.0, samples, false});
    }
    touch(*slot, row);
}

void ScriptRuntime::removeRamp(std::int32_t row, std::int32_t voice) {
    RunStorage* storage = runStorage();
    if (storage == nullptr) return;
    std::erase_if(storage->ramps, [row, voice](const Ramp& r) {
        return r.row == static_cast<std::uint32_t>(row) && r.voice == voice;
    });
}

// ---- parameter values ----

void ScriptRuntime::setParameter(std::int32_t, std::int32_t row, double value) {
    if (row < 0 || row >= kRows || params_ == nullptr) return;
    const auto r = static_cast<std::size_t>(row);
    const float v = std::isnan(value) ? 0.0f
                                      : static_cast<float>(std::clamp(value, -3.0e38, 3.0e38));
    // A script that sets the same value every tick writes the parameter once,
    // so a knob the user turns afterwards is not snapped back.
    if (lastSetValid_[r] && lastSetValue_[r] == v) return;
    lastSetValue_[r] = v;
    lastSetValid_[r] = true;
    params_[r].value = lumo::dsp::clampToRow(row, v);
    writtenRows_.set(static_cast<std::uint32_t>(row));
}

double ScriptRuntime::getParameter(std::int32_t row) {
    if (row < 0 || row >= kRows || params_ == nullptr) return 0.0;
    return static_cast<double>(params_[static_cast<std::size_t>(row)].value);
}

// ---- notes ----

void ScriptRuntime::removeNoteTimers(std::uint32_t key) {
    RunStorage* storage = runStorage();
    if (storage == nullptr) return;
    std::erase_if(storage->noteTimers, [key](const NoteTimer& t) { return t.key == key; });
}

void ScriptRuntime::addNoteTimer(std::uint32_t key, double ms, bool held) {
    RunStorage* storage = runStorage();
    // No duration (0 or less, NaN) means no end: the script stops the note itself.
    if (storage == nullptr || !(ms > 0.0) || storage->noteTimers.size() >= kMaxNoteTimers) return;
    storage->noteTimers.push_back({key, ms * 0.001 * sampleRate_, held});
}

void ScriptRuntime::playNote(double pitch, double velocity, double ms) {
    std::uint32_t key = 0;
    if (engine_ == nullptr || !keyOf(pitch, key)) return;
    notes_->scriptPlay(key, velocityOf(velocity));
    removeNoteTimers(key);
    addNoteTimer(key, ms, false);
}

void ScriptRuntime::stopNote(double pitch) {
    std::uint32_t key = 0;
    if (engine_ == nullptr || !keyOf(pitch, key)) return;
    notes_->scriptStop(key);
    removeNoteTimers(key);
}

void ScriptRuntime::holdNote(double pitch, double velocity, double ms) {
    std::uint32_t key = 0;
    if (engine_ == nullptr || !keyOf(pitch, key)) return;
    notes_->scriptHold(key, velocityOf(velocity));
    removeNoteTimers(key);
    addNoteTimer(key, ms, true);
}

void ScriptRuntime::releaseNote(double pitch) {
    std::uint32_t key = 0;
    if (engine_ == nullptr || !keyOf(pitch, key)) return;
    notes_->scriptRelease(key);
    removeNoteTimers(key);
}

// ---- after blocks ----

void ScriptRuntime::scheduleAfter(std::int32_t voice, std::uint32_t block, double ms,
                                  const lumoscript::SavedContext& saved) {
    RunStorage* storage = runStorage();
    if (storage == nullptr || storage->afters.size() >= kMaxAfters) return;  // dropped
    PendingAfter a;
    a.block = block;
    a.voice = voice >= 0 && voice < kVoices ? static_cast<std::uint8_t>(voice) : kNoVoice;
    const double samples = ms * 0.001 * sampleRate_;
    a.delay = samples > 0.0 ? samples : 0.0;
    a.saved = saved;
    // Scheduled from a block whose voice has ended: it stays without modulation too.
    a.voiceEnded = globalModulationBlocked_;
    storage->afters.push_back(a);
}

void ScriptRuntime::skip() { skipRequested_ = true; }

// ---- queries ----

std::int32_t ScriptRuntime::heldCount() {
    return engine_ != nullptr ? static_cast<std::int32_t>(engine_->heldKeyCount()) : 0;
}

std::int32_t ScriptRuntime::heldPitch(std::int32_t index) {
    if (engine_ == nullptr || index < 0) return -1;
    std::int32_t seen = 0;
    for (std::int32_t k = 0; k < 128; ++k) {
        if (engine_->keyHeldCount(k) == 0) continue;
        if (seen == index) return k;
        ++seen;
    }
    return -1;
}

std::int32_t ScriptRuntime::scaleQuantize(std::int32_t pitch) {
    if (engine_ == nullptr) return pitch;
    const lumo::dsp::ScaleState& s = engine_->scaleState();
    if (s.contains(pitch)) return pitch;
    // The nearest pitch of the scale; the lower neighbour wins a tie.
    for (std::int32_t k = 1; k <= 6; ++k) {
        if (s.contains(pitch - k)) return pitch - k;
        if (s.contains(pitch + k)) return pitch + k;
    }
    return pitch;  // an empty scale
}

bool ScriptRuntime::inScale(std::int32_t pitch) { return engine_ == nullptr || engine_->scaleState().contains(pitch); }

std::int32_t ScriptRuntime::degree(std::int32_t n) {
    if (engine_ == nullptr) return 60;
    const lumo::dsp::ScaleState& s = engine_->scaleState();
    const std::int32_t count = s.degreeCount;
    if (count <= 0 || count > 12) return 60 + s.root;  // no degree to count in
    return 60 + s.root + s.degrees[lumo::dsp::floorMod(n, count)] + 12 * lumo::dsp::floorDiv(n, count);
}

std::int32_t ScriptRuntime::chordSize() {
    if (engine_ == nullptr) return 0;
    std::int32_t n = 0;
    for (std::int32_t note = 0; note < 128; ++note) n += engine_->isChordTone(note) ? 1 : 0;
    return n;
}

std::int32_t ScriptRuntime::chordTone(std::int32_t index) {
    if (engine_ == nullptr || index < 0) return -1;
    std::int32_t seen = 0;
    for (std::int32_t note = 0; note < 128; ++note) {
        if (!engine_->isChordTone(note)) continue;
        if (seen == index) return note;
        ++seen;
    }
    return -1;
}

std::int32_t ScriptRuntime::bar() {
    if (engine_ == nullptr) return lumoscript::saturateToInt32(std::floor(beat_ / 4.0));
    const double num = std::max<std::uint32_t>(engine_->timeSignatureNumerator(), 1u);
    const double den = engine_->timeSignatureDenominator();
    return lumoscript::saturateToInt32(std::floor(beat_ * den / 4.0 / num));
}

double ScriptRuntime::beatInBar() {
    double x = beat_;
    double m = 4.0;
    if (engine_ != nullptr) {
        x = beat_ * static_cast<double>(engine_->timeSignatureDenominator()) / 4.0;
        m = std::max<std::uint32_t>(engine_->timeSignatureNumerator(), 1u);
    }
    return x - std::floor(x / m) * m;
}
