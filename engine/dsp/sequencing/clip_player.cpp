#include "engine/dsp/sequencing/clip_player.h"

#include "engine/audition_motif.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr double kEpsilonBeats = 0.000000001;
// A note that would ring past the loop end is released this many beats before it.
constexpr double kLoopEndMargin = 0.000001;

std::int32_t motifKey(std::int32_t note, std::int32_t shift) {
    const std::int64_t k = static_cast<std::int64_t>(note) + 12 * static_cast<std::int64_t>(shift);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(k, 0, 127));
}

} // namespace

void ClipPlayer::setMotif(std::shared_ptr<const lumo::instrument::AuditionMotif> m) {
    // Publish first, then read the call counter: any render call that can
    // still see the old motif was counted before this read (its spans read the
    // pointer after beginCall), so once two more calls have started it has
    // ended.
    motif.store(m.get(), std::memory_order_seq_cst);
    const std::uint64_t counter = callCounter.load(std::memory_order_seq_cst);
    if (current_) retired_.push_back({std::move(current_), counter + 2});
    current_ = std::move(m);
    std::erase_if(retired_, [counter](const Retired& r) { return counter >= r.freeAt; });
}

void ClipPlayer::prepare(double rate) {
    sampleRate = rate;
    position = 0.0;
    sounding.clear();
}

void ClipPlayer::reset() {
    position = 0.0;
    sounding.clear();
}

void ClipPlayer::releaseAll(ClipEvents& events) {
    for (const std::int32_t key : sounding) events.push({key, 0.0f, false});
    sounding.clear();
}

void ClipPlayer::playFrom(const lumo::instrument::AuditionMotif* m, std::int32_t shift, bool on, std::uint32_t frames,
                          double tempo, ClipEvents& events) {
    if (m != lastMotif || shift != lastShift) {
        releaseAll(events);
        lastMotif = m;
        lastShift = shift;
        position = 0.0;
    }
    if (!on) {
        releaseAll(events);
        position = 0.0;
        return;
    }
    if (m == nullptr || m->notes.empty() || !(m->loopBeats >= 0.000001) || !std::isfinite(m->loopBeats)) return;
    const double loop = m->loopBeats;
    const double bpm = std::isfinite(tempo) && tempo > 0.0 ? tempo : 120.0;
    double beats = static_cast<double>(frames) * bpm / (sampleRate * 60.0);
    if (!(beats > kEpsilonBeats)) return;

    // At most one loop's worth of windows per call: whatever lies beyond is
    // skipped silently, so a high tempo or a tiny loop cannot stall the call.
    double covered = 0.0;
    while (beats > kEpsilonBeats && covered < loop) {
        const double start = position;
        const double end = std::min(loop, start + std::min(beats, loop - covered));
        for (const lumo::instrument::MotifNote& n : m->notes) {
            const double noteEnd = std::min(loop - kLoopEndMargin, n.startBeat + n.lengthBeats);
            if (!(start <= noteEnd && noteEnd < end)) continue;
            const std::int32_t key = motifKey(n.note, shift);
            // Only a key this player turned on is turned off.
            for (std::size_t i = 0; i < sounding.size(); ++i) {
                if (sounding[i] == key) {
                    sounding.erase(i);
                    events.push({key, 0.0f, false});
                    break;
                }
            }
        }
        for (const lumo::instrument::MotifNote& n : m->notes) {
            if (!(start <= n.startBeat && n.startBeat < end)) continue;
            // Keep room for the note-off of every sounding key.
            if (sounding.full() || events.size() + sounding.size() + 2 > events.capacity()) continue;
            const std::int32_t key = motifKey(n.note, shift);
            const float velocity = std::isfinite(n.velocity) ? std::clamp(n.velocity, 0.0f, 1.0f) : 0.0f;
            events.push({key, velocity, true});
            sounding.push(key);
        }
        beats -= end - start;
        covered += end - start;
        position = end >= loop ? 0.0 : end;
    }
    if (beats > kEpsilonBeats) position = std::fmod(position + beats, loop);
}

} // namespace lumo::dsp
