// SynthEngine's performance input: how a note-on becomes a sounding voice
// (script key hook, chords, arpeggiator, slide, glide, mono), how note-offs,
// the sustain pedal and the script's notes release voices, how the 32-voice
// pool is searched and stolen from, and how controllers, pitch bend and
// pressure reach the modulation sources globally or, in MPE mode, per voice.
// Audio thread (or the engine's owner while nothing processes).
//
// Keys outside 0..127 are ignored at every entry point; controller, bend and
// pressure values that are not finite are ignored; velocities are clamped to
// 0..1 (a velocity that is not a number plays as 0).
#include "engine/dsp/synth/synth_engine_parts.h"
#include "engine/dsp/common/float_functions.h"

#include <array>

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::ParamRow;

float keyFrequency(std::uint32_t key) { return 440.0f * exp2Float((static_cast<float>(key) - 69.0f) / 12.0f); }

float cleanVelocity(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

} // namespace

// ---- host entry points ----

void SynthEngine::hostNoteOn(std::uint32_t ch, std::uint32_t key, float velocity) {
    if (key > 127) return;
    noteOn(static_cast<std::int32_t>(ch), static_cast<std::int32_t>(key), velocity, true, &liveNotesState);
}

void SynthEngine::hostNoteOnSeeded(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed) {
    if (key > 127) return;
    std::uint32_t state = hostNoteState(seed);
    noteOn(static_cast<std::int32_t>(ch), static_cast<std::int32_t>(key), velocity, true, &state);
}

void SynthEngine::hostNoteOnWithContext(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed,
                                        const NoteOnContext* context) {
    if (key > 127) return;
    noteContext = context != nullptr && !context->empty() ? context : nullptr;
    std::uint32_t state = hostNoteState(seed);
    noteOn(static_cast<std::int32_t>(ch), static_cast<std::int32_t>(key), velocity, true, &state);
    noteContext = nullptr;
}

void SynthEngine::hostNoteOff(std::uint32_t ch, std::uint32_t key) {
    if (key > 127) return;
    noteOff(ch, key, true);
}

// ---- note-on ----

int SynthEngine::wholeParam(int row) const {
    return static_cast<int>(std::trunc(clampToRow(row, params[static_cast<std::size_t>(row)].value)));
}

void SynthEngine::updateScale() {
    const int root = floorMod(wholeParam(ParamRow::scale_root), 12);
    const int type = wholeParam(ParamRow::scale_type);
    const int tuning = wholeParam(ParamRow::tuning_type);
    if (root == scale.root && type == scale.scale && tuning == scale.tuning) return;
    scale.root = root;
    scale.scale = type;
    scale.tuning = tuning;
    scale.rebuild();
}

ChordSettings SynthEngine::chordSettings() const {
    auto value = [this](int row) { return params[static_cast<std::size_t>(row)].value; };
    ChordSettings s;
    s.enabled = value(ParamRow::chord_enabled) > 0.5f;
    s.type = static_cast<std::uint32_t>(wholeParam(ParamRow::chord_type));
    s.voicing = static_cast<std::uint32_t>(wholeParam(ParamRow::chord_voicing));
    s.octaves = wholeParam(ParamRow::chord_octaves);
    s.latch = value(ParamRow::chord_latch) > 0.5f;
    return s;
}

void SynthEngine::noteOn(std::int32_t ch, std::int32_t key, float velocity, bool fromHost, std::uint32_t* state) {
    if (key < 0 || key > 127) return;
    float vel = cleanVelocity(velocity);
    updateScale();
    if (!heldKeys[key]) {
        heldKeys[key] = 1;
        ++heldKeyCount_;
    }
    auto newKey = static_cast<std::uint32_t>(key);
    if (fromHost) {
        const std::int64_t tag = noteContext != nullptr ? static_cast<std::int64_t>(noteContext->tag) : 0;
        std::uint32_t outKey = newKey;
        float outVelocity = vel;
        if (!scriptRuntime->onKey(newKey, vel, ch, tag, outKey, outVelocity) || outKey > 127) {
            keyMap[key] = 255;  // swallowed: its note-off releases nothing
            return;
        }
        newKey = outKey;
        vel = cleanVelocity(outVelocity);
    }
    keyMap[key] = static_cast<std::uint8_t>(newKey);
    sustainedKeys[newKey] = false;  // a key struck again is no longer held by the pedal alone

    const ChordSettings settings = chordSettings();
    const auto channel = static_cast<std::uint32_t>(ch);
    if (!settings.enabled) {
        startNote(channel, newKey, vel, true, fromHost, state);
        return;
    }
    ChordEvents events;
    chords.noteOn(static_cast<int>(newKey), vel, scale, settings, events);
    for (const ArpEvent& e : events) {
        if (e.on)
            startNote(channel, static_cast<std::uint32_t>(e.key), e.velocity, false, fromHost, state);
        else
            releaseNote(channel, static_cast<std::uint32_t>(e.key), fromHost);
    }
}

void SynthEngine::countPitchClass(std::int32_t key) {
    std::uint8_t& c = pitchClassCounts[floorMod(key, 12)];
    if (c < 255) ++c;
}

void SynthEngine::startNote(std::uint32_t ch, std::uint32_t key, float velocity, bool direct, bool notify,
                            std::uint32_t* state) {
    if (key > 127) return;
    if (paramOn(ParamRow::arp_enabled)) {
        // The arpeggiator plays the key later.
        arpeggiator.hold(static_cast<std::int32_t>(key), velocity);
        return;
    }
    if (noteContext != nullptr && noteContext->slide) {
        for (Voice& v : voices) {
            if (v.playsSlideKey(static_cast<std::int32_t>(key))) {
                v.retargetKey(key);
                v.applyNoteOnContext(*noteContext);
                return;
            }
        }
    }
    const bool glideOn = params[ParamRow::glide_time].value > 0.0001f;
    float glideHz = 0.0f;
    if (glideOn) {
        for (const Voice& v : voices) {
            if (!v.isFree() && v.ampLevel() > 0.001f) {
                glideHz = keyFrequency(v.key);
                break;
            }
        }
    }
    Voice* voice = nullptr;
    if (direct && params[ParamRow::voice_mode].value > 0.5f) {
        // Mono: the loudest sounding voice takes the note; every other stops at once.
        for (Voice& v : voices)
            if (!v.isFree() && (voice == nullptr || v.ampLevel() > voice->ampLevel())) voice = &v;
        if (voice != nullptr) {
            if (glideOn && voice->ampLevel() > 0.001f) glideHz = keyFrequency(voice->key);
            for (Voice& v : voices)
                if (&v != voice && !v.isFree()) v.reset();
        }
    }
    if (voice == nullptr) voice = findFreeVoice();
    if (voice != nullptr) {
        const std::uint32_t s1 = xorshift32(*state);
        const std::uint32_t s2 = xorshift32(*state);
        voice->noteOn(key, velocity, ch, state, glideHz, scale.centsFor(static_cast<int>(key)));
        if (noteContext != nullptr) voice->applyNoteOnContext(*noteContext);
        notesStarted_.fetch_add(1, std::memory_order_relaxed);
        if (notify) {
            const std::uint64_t noteSeed = (static_cast<std::uint64_t>(s1) << 32) | s2;
            const std::int64_t tag = noteContext != nullptr ? static_cast<std::int64_t>(noteContext->tag) : 0;
            scriptRuntime->onNote(voice->poolIndex(), static_cast<std::int32_t>(key), velocity,
                                  static_cast<std::int32_t>(ch), noteSeed, tag);
        }
    }
    countPitchClass(static_cast<std::int32_t>(key));
}

// ---- release ----

void SynthEngine::noteOff(std::uint32_t ch, std::uint32_t key, bool fromHost) {
    if (key > 127) return;
    if (heldKeys[key]) {
        heldKeys[key] = 0;
        if (heldKeyCount_ > 0) --heldKeyCount_;
    }
    const std::uint8_t mapped = keyMap[key];
    keyMap[key] = 255;
    if (mapped >= 128) return;  // swallowed by the key hook, or never started
    key = mapped;
    if (!paramOn(ParamRow::chord_enabled)) {
        releaseNote(ch, key, fromHost);
        return;
    }
    const int k = static_cast<int>(key);
    if (chords.keyUp(k)) {
        if (paramOn(ParamRow::chord_latch)) return;
        ChordEvents events;
        chords.releaseKey(k, events);
        for (const ArpEvent& e : events) releaseNote(ch, static_cast<std::uint32_t>(e.key), fromHost);
    } else if (!chords.isActive(k) && !chords.noteSounding(k)) {
        // The key was started while chords were off: it has no chord to let go
        // of, so it is released directly (a note some chord still holds stays).
        releaseNote(ch, key, fromHost);
    }
}

void SynthEngine::releaseNote(std::uint32_t ch, std::uint32_t key, bool fromHost) {
    if (paramOn(ParamRow::arp_enabled) && arpeggiator.releaseHeld(static_cast<std::int32_t>(key))) return;
    if (sustainDown && key < 128) {
        sustainedKeys[key] = true;
        return;
    }
    releaseKey(ch, key, fromHost);
}

void SynthEngine::releaseKey(std::uint32_t ch, std::uint32_t key, bool fromHost) {
    // The voices to release are chosen first: a release hook may start a note
    // on the same key (even in one of these voices), and that note is not
    // this release's to end.
    static_assert(kVoiceCount <= 32, "one bit a voice");
    std::array<std::uint32_t, kVoiceCount> startsSeen{};
    std::uint32_t chosen = 0;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const Voice& v = voices[i];
        if (v.isFree() || v.isReleased() || v.key != key) continue;
        chosen |= 1u << i;
        startsSeen[i] = v.starts;
    }
    for (std::size_t i = 0; i < voices.size(); ++i) {
        Voice& v = voices[i];
        if ((chosen & (1u << i)) == 0 || v.starts != startsSeen[i] || v.isFree() || v.isReleased()) continue;
        v.release();
        if (fromHost)
            scriptRuntime->onRelease(v.poolIndex(), static_cast<std::int32_t>(key), static_cast<std::int32_t>(ch));
    }
}

// ---- allocation ----

Voice* SynthEngine::findFreeVoice() {
    for (Voice& v : voices)
        if (v.isFree()) return &v;
    // Quietest first (amp level x velocity; ties to the lower index): among
    // released voices, then among voices past their delay stage, then any.
    auto quietest = [this](auto accept) -> Voice* {
        Voice* best = nullptr;
        float least = 1e30f;
        for (Voice& v : voices) {
            if (!accept(v)) continue;
            const float loudness = v.ampLevel() * v.velocity;
            if (loudness < least) {
                least = loudness;
                best = &v;
            }
        }
        return best;
    };
    if (Voice* v = quietest([](const Voice& v) { return v.isReleased(); })) return v;
    if (Voice* v = quietest([](const Voice& v) { return v.ampEnv.stage != Envelope::Delay; })) return v;
    return quietest([](const Voice&) { return true; });
}

Voice* SynthEngine::findVoiceByChannel(std::int32_t ch) {
    for (Voice& v : voices)
        if (!v.isFree() && static_cast<std::int32_t>(v.channel) == ch) return &v;
    return nullptr;
}

// ---- controllers ----

void SynthEngine::controlChange(std::int32_t ch, std::uint32_t controller, float value) {
    if (!std::isfinite(value)) return;
    scriptRuntime->onControlChange(controller, value, ch);
    switch (controller) {
    case 1:
        modMatrix_.modWheel = value;
        break;
    case 64: {
        const bool wasDown = sustainDown;
        sustainDown = value > 0.5f;
        if (wasDown && !sustainDown) {
            for (std::uint32_t k = 0; k < 128; ++k) {
                if (!sustainedKeys[k]) continue;
                sustainedKeys[k] = false;
                releaseKey(static_cast<std::uint32_t>(ch), k, true);
            }
        }
        break;
    }
    case 74:
        if (mpeEnabled_ && ch >= 2)
            if (Voice* v = findVoiceByChannel(ch)) v->mpeSlide = value;
        break;
    default:
        break;
    }
}

void SynthEngine::pitchBend(std::int32_t ch, float value) {
    if (!std::isfinite(value)) return;
    scriptRuntime->onPitchBend(value, ch);
    if (!mpeEnabled_ || ch < 2) {
        modMatrix_.pitchBend = value;
    } else if (Voice* v = findVoiceByChannel(ch)) {
        v->mpeGlide = value;
    }
}

void SynthEngine::channelPressure(std::int32_t ch, float value) {
    if (!std::isfinite(value)) return;
    scriptRuntime->onAftertouch(value, ch);
    if (!mpeEnabled_ || ch < 2) {
        modMatrix_.aftertouch = value;
    } else if (Voice* v = findVoiceByChannel(ch)) {
        v->mpePressure = value;
    }
}

void SynthEngine::polyPressure(std::uint32_t, std::int32_t key, float value) {
    if (!std::isfinite(value) || key < 0 || key > 127) return;
    for (Voice& v : voices) {
        if (!v.isFree() && !v.isReleased() && v.key == static_cast<std::uint32_t>(key)) {
            v.polyPressure = value;
            return;
        }
    }
}

void SynthEngine::queueMidiOut(std::uint32_t key, float velocity, bool on, std::uint32_t ch) {
    if (!midiOutEnabled || key > 127) return;
    if (!midiOut.push({key, velocity, on, ch})) ++midiOutDropped;
}

} // namespace lumo::dsp
