/*
 * Queues one block's host data on the engine in a fixed order: readTransportAndEvents advances the
 * song position, passes the block's events to handleEvent, and last aligns the scheduler if the
 * position jumped. handleEvent tries the position reader, the per-note store and the music-context
 * handler before the core event types. Per-note events fill a slot that handleNoteOn copies and
 * frees, so a context must come before its note-on. The held-note table links note-ons to note
 * ends in later blocks. Warnings about unknown scale or tuning names cross to the main thread
 * through a lock-free ring.
 */
#include "plugin/clap/host_event_intake.h"

#include "engine/param_address.h"
#include "engine/params.h"
#include "plugin/core/live_engine.h"
#include "plugin/clap/log_line.h"
#include "plugin/core/midi.h"
#include "engine/dsp/sequencing/note_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace lumo::instrument {

namespace {

// Host events are read by byte offset: the host owns their memory, and an own
// event's record may be shorter than our struct.
template <class T>
T readAt(const clap_event_header_t* e, std::size_t offset) {
    // Copying the bytes avoids any alignment demand on the host's memory. Nothing is checked here:
    // the caller must first have compared the event's size with the end of the field.
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(e) + offset, sizeof v);
    return v;
}

// Without the first test, a failed registration would make every event that carries the
// kNoEventSpace id look like an own event.
bool isOwn(const clap_event_header_t* e, std::uint16_t spaceId) {
    return spaceId != kNoEventSpace && e->space_id == spaceId;
}

// The smallest record of each per-note own type; 0 for other types.
std::uint32_t noteContextMinSize(std::uint16_t type) {
    // The 0 also steers control: storeNoteContext declines such a type, which lets swing and
    // music-context events go on to handleMusicContext.
    switch (type) {
    case kNoteSeedEvent: return kNoteSeedEventMinSize;
    case kNoteContextEvent: return kNoteContextEventMinSize;
    case kNoteContextValueEvent: return kNoteContextValueEventMinSize;
    case kNoteRandomEvent: return kNoteRandomEventMinSize;
    case kNoteRandomParamEvent: return kNoteRandomParamEventMinSize;
    case kSlideEvent: return kSlideEventMinSize;
    case kSlideValueEvent: return kSlideValueEventMinSize;
    case kNoteTagEvent: return kNoteTagEventMinSize;
    default: return 0;
    }
}

// A song time as a sample index; false when it does not fit.
bool toSample(double seconds, double sampleRate, std::int64_t& out) {
    // Rounds to the nearest sample, halves upwards: 1.5 s at 48000 Hz gives 72000. The 9.0e18
    // bound lies just inside the int64 range (about 9.22e18), so the cast below is defined; NaN
    // and infinity fail the finite test.
    const double s = std::floor(seconds * sampleRate + 0.5);
    if (!std::isfinite(s) || s < -9.0e18 || s > 9.0e18) return false;
    out = static_cast<std::int64_t>(s);
    return true;
}

// Positions come from the host and may be extreme. Signed overflow would be undefined, so the sum
// is taken unsigned and wraps.
std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// CLAP channels 0..15 become 1..16; a wildcard (negative) plays on channel 1.
std::uint32_t noteChannel(std::int16_t channel) {
    // The result must stay within 1..16, because heldIndex subtracts 1 and uses it to index the
    // held-note table.
    if (channel < 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::int16_t>(channel, 15)) + 1;
}

float noteVelocity(double velocity) {
    if (!(velocity > 0.0)) return 0.0f;  // also NaN
    return static_cast<float>(std::min(velocity, 1.0));
}

// Yields a view into the field itself, so it is valid only as long as the field, and it has no
// terminator when the name fills the whole field.
std::string_view fixedName(const char* field, std::size_t size) {
    const void* zero = std::memchr(field, 0, size);
    return {field, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size};
}

} // namespace

// --- position ----------------------------------------------------------------

void updateHostPosition(HostPosition& p, const clap_event_transport_t* t, std::uint32_t frames) {
    // This must run before playing and previousFrames are overwritten, since both still describe
    // the previous block. Position 1000 after 512 played frames gives 1512; while stopped it stays
    // at 1000.
    const std::int64_t advanced = wrappingAdd(p.position, p.playing ? p.previousFrames : 0);
    p.previousFrames = frames;
    p.expected = advanced;
    p.position = advanced;
    // With no transport the playing flag keeps its last value, so a playing song keeps advancing
    // block by block.
    if (t == nullptr) return;
    p.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    // Once own position events rule, the transport still supplies the playing flag, but the
    // position is only advanced here and then corrected by readPositionEvent.
    if (p.ownPositionSeen) return;

    double seconds = 0.0;
    if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
        // The timeline is fixed point; dividing by the factor gives seconds.
        seconds = static_cast<double>(t->song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
    } else if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) && (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) &&
               t->tempo > 0.0 && std::isfinite(t->tempo)) {
        // Beats become seconds at the current tempo, as if it had held since the song's start:
        // beat 8 at 120 BPM is 4 s. The tempo test above rules out a division by zero.
        seconds = static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR) * 60.0 / t->tempo;
    } else {
        return;
    }
    std::int64_t sample = 0;
    // An unusable time leaves the advanced position in place and raises no jump.
    if (!toSample(seconds, p.sampleRate, sample)) return;
    // The comparison is exact, so a difference of one sample already counts as a jump. The first
    // position learnt counts as one too.
    if (!p.known || sample != advanced) p.jumped = true;
    p.known = true;
    p.position = sample;
}

bool readPositionEvent(HostPosition& p, const clap_event_header_t* e, std::uint16_t spaceId) {
    if (!isOwn(e, spaceId) || e->type != kPositionEvent) return false;
    if (e->size < kPositionEventMinSize) return true;
    p.ownPositionSeen = true;
    // The event gives the position at its own offset in the block, so the offset is subtracted to
    // get the block start: position 48100 at time 100 means the block began at 48000.
    const std::int64_t q = wrappingAdd(readAt<std::int64_t>(e, offsetof(PositionEvent, position)),
                                       -static_cast<std::int64_t>(e->time));
    if (p.known && q == p.position) return true;
    // Compared with expected rather than position, because the transport may already have
    // overwritten position in this block. A jump flagged earlier stays flagged.
    if (!p.known || q != p.expected) p.jumped = true;
    p.position = q;
    p.known = true;
    return true;
}

std::uint16_t registerEventSpace(const clap_host_t* host) {
    if (host == nullptr || host->get_extension == nullptr) return kNoEventSpace;
    const auto* registry =
        static_cast<const clap_host_event_registry_t*>(host->get_extension(host, CLAP_EXT_EVENT_REGISTRY));
    if (registry == nullptr || registry->query == nullptr) return kNoEventSpace;
    std::uint16_t id = kNoEventSpace;
    // The id counts only when the query succeeds; whatever a failed query wrote to it is dropped.
    return registry->query(host, kOwnEventSpaceName, &id) ? id : kNoEventSpace;
}

// --- note randomness -------------------------------------------------------------

std::uint64_t splitmixOutput(std::uint64_t seed, std::uint64_t index) {
    // The state for any index is computed directly instead of by stepping, so draws can be made in
    // any order and repeat exactly for the same seed. The unsigned arithmetic wraps by design.
    std::uint64_t z = seed + index * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double splitmixUniform(std::uint64_t seed, std::uint64_t index) {
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never 1.
    return static_cast<double>(splitmixOutput(seed, index) >> 11) * 0x1.0p-53;
}

lumo::dsp::NoteOnContext noteRandomOffsets(const NoteContextSlot& r) {
    lumo::dsp::NoteOnContext c;
    if (r.randomAmount != 0.0 && std::isfinite(r.randomAmount)) {
        // Pan always uses draw 3 and the parameters start at draw 4, so turning one off does not
        // change the others. With u = 0.75 and amount 0.5 the pan is 0.25.
        const double u = splitmixUniform(r.seed, 3);
        c.pan = static_cast<float>(std::clamp((2.0 * u - 1.0) * r.randomAmount, -1.0, 1.0));
    }
    const std::uint32_t n = std::min(r.paramRandomCount, NoteContextSlot::kMaxParamRandoms);
    for (std::uint32_t k = 0; k < n; ++k) {
        // Entry k always draws output 4 + k, so skipping one leaves the others alone.
        const auto& entry = r.paramRandoms[k];
        const auto row = paramIndexForHostId(entry.paramId);
        // Unknown parameters and those beyond the offset table are skipped, while k still
        // advances.
        if (!row || c.count >= lumo::dsp::NoteOnContext::kMaxOffsets) continue;
        const ParamDef& d = *paramDef(static_cast<int>(*row));
        const double u = splitmixUniform(r.seed, 4 + k);
        // The amount is a share of the parameter's range, in both directions: u = 0.75, amount 0.1
        // and a range of 0..200 give 0.5 * 0.1 * 200 = 10. The sum with the parameter's value is
        // not limited here.
        const auto offset = static_cast<float>((2.0 * u - 1.0) * entry.amount * (double(d.max) - double(d.min)));
        if (!std::isfinite(offset)) continue;
        c.offsets[c.count] = lumo::dsp::NoteParamOffset{*row, offset};
        ++c.count;
    }
    return c;
}

// --- intake ---------------------------------------------------------------------------

HostEventIntake::HostEventIntake(LiveEngine& engine) : engine_(&engine) {}

// The song position, the last music context and queued warnings survive a reset. Setting
// firstBlock_ forces an alignment even if the host goes on from the expected position.
void HostEventIntake::reset() {
    freeAllSlots();
    slideCount_ = 0;
    firstBlock_ = true;
    heldNotes_.fill(HeldNote{});
}

// Only the flags are cleared; noteContextSlot wipes the old contents when a slot is claimed again.
void HostEventIntake::freeAllSlots() { slotsInUse_.fill(false); }

void HostEventIntake::readTransportAndEvents(const clap_process_t& process, std::uint32_t frames) {
    const clap_event_transport_t* t = process.transport;
    // Must come before the event loop: readPositionEvent compares against the expected position
    // set here.
    updateHostPosition(hostPosition, t, frames);
    if (t != nullptr) {
        const bool hasTempo = (t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(t->tempo);
        const double beats = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
                                 ? static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR)
                                 : -1.0;
        const bool hasSignature = (t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0;
        // What the transport lacks is sent as tempo 120, beat -1 and time signature 0/0. Without a
        // transport record nothing is pushed.
        engine_->scheduler().pushTransport(hasTempo ? t->tempo : 120.0, (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0,
                                           beats, hasSignature ? t->tsig_num : 0u, hasSignature ? t->tsig_denom : 0u);
    }

    const clap_input_events_t* in = process.in_events;
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* e = in->get(in, i);
            if (e != nullptr && e->size >= sizeof(clap_event_header_t)) handleEvent(e);
        }
    }

    // Read after the loop, because both the transport and a position event can raise it, and
    // cleared so that one jump aligns only once.
    const bool jumped = hostPosition.jumped;
    hostPosition.jumped = false;
    // firstBlock_ stays set until an alignment has really happened, so a host that reports its
    // position late, or starts at a negative one, is aligned at the first usable block.
    if ((jumped || firstBlock_) && hostPosition.known && hostPosition.position >= 0) {
        engine_->scheduler().alignTo(hostPosition.position);
        firstBlock_ = false;
    }
    // A context that did not meet its note-on in this block is gone.
    freeAllSlots();
}

void HostEventIntake::handleEvent(const clap_event_header_t* e) {
    // The order matters: each reader claims its own event types, and only what is left of the own
    // space reaches handleMusicContext. Own events never reach the core switch below.
    if (readPositionEvent(hostPosition, e, eventSpaceId)) return;
    if (storeNoteContext(e)) return;
    if (isOwn(e, eventSpaceId)) {
        handleMusicContext(e);
        return;
    }
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return;

    const std::uint32_t t = e->time;
    switch (e->type) {
    case CLAP_EVENT_NOTE_ON:
        if (e->size >= sizeof(clap_event_note_t)) handleNoteOn(e, t);
        break;
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
        if (e->size >= sizeof(clap_event_note_t)) handleNoteEnd(e, t);
        break;
    case CLAP_EVENT_PARAM_VALUE: {
        if (e->size < sizeof(clap_event_param_value_t)) break;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        const auto row = paramIndexForHostId(v->param_id);
        // A value that is not finite is ignored rather than clamped to an end.
        if (!row || !std::isfinite(v->value)) break;
        const int r = static_cast<int>(*row);
        // The clamp to 3.0e38 keeps the double within float range before the cast; clampParamValue
        // then applies the parameter's own limits.
        engine_->setParameter(t, r, clampParamValue(r, static_cast<float>(std::clamp(v->value, -3.0e38, 3.0e38))));
        break;
    }
    case CLAP_EVENT_MIDI: {
        // The record must reach through the three data bytes that are read below.
        if (e->size < offsetof(clap_event_midi_t, data) + 3) break;
        const auto* m = reinterpret_cast<const clap_event_midi_t*>(e);
        const DecodedMidiMessage d = decodeMidiMessage(readMidiMessage(m->data, 3));
        if (!d.valid) break;
        dispatchMidiEvent(engine_->scheduler(), t, d);
        // A MIDI note has no note id, so it is stored with -1: a CLAP note end can reach it by key
        // or by wildcard, but not by id.
        if (d.kind == MidiKind::NoteOn && d.number <= 127)
            heldNotes_[heldIndex(d.channel, d.number)] = HeldNote{-1, static_cast<std::int32_t>(m->port_index), true};
        else if (d.kind == MidiKind::NoteOff && d.number <= 127)
            forgetKey(d.number);
        if (d.kind == MidiKind::NoteOn || d.kind == MidiKind::NoteOff)
            engine_->recorder().record(static_cast<std::int32_t>(std::min<std::uint32_t>(t, 0x7FFFFFFFu)), d.number,
                                       d.value, d.kind == MidiKind::NoteOn);
        break;
    }
    default: break;
    }
}

void HostEventIntake::handleNoteOn(const clap_event_header_t* e, std::uint32_t t) {
    const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(t, 0x7FFFFFFFu));
    // Going through uint16 turns a negative key into a large number (-1 becomes 65535), so the
    // single test for 127 below rejects both ends.
    const auto key = static_cast<std::uint32_t>(static_cast<std::uint16_t>(n->key));
    const std::uint32_t channel = noteChannel(n->channel);
    const float velocity = noteVelocity(n->velocity);

    NoteContextSlot record;
    record.noteId = n->note_id;
    // The slot is copied and freed at once, so a second note-on with the same id in this block
    // starts without context. Id -1 never matches, since no slot is claimed for a negative id.
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (slotsInUse_[i] && slots_[i].noteId == n->note_id) {
            record = slots_[i];
            slotsInUse_[i] = false;
            break;
        }
    }

    if (key <= 127) {
        // Replaces an earlier note on the same channel and key, whose id can then no longer end
        // it.
        heldNotes_[heldIndex(channel, key)] = HeldNote{n->note_id, n->port_index, true};
        if (!record.hasSeed) {
            // Only a seed opens the context path; random and slide data
            // without one have no effect.
            engine_->scheduler().pushNoteOn(offset, channel, key, velocity);
        } else {
            lumo::dsp::NoteOnContext c = noteRandomOffsets(record);
            // The slot holds both slide values as raw 64-bit patterns; here they get their types
            // back.
            if (record.hasSlide) {
                c.slideActive = true;
                c.slidePitch = std::bit_cast<double>(record.slideValueA);
                c.slideSamples = std::bit_cast<std::int64_t>(record.slideValueB);
                // Remembers which note the slide leads to. Targets outlive the block until their
                // note starts or reset clears them; when the list is full, the target is dropped.
                if (record.slideTarget >= 0 && slideCount_ < kSlideListSize)
                    slides_[slideCount_++] = record.slideTarget;
            }
            c.slide = false;
            // Tells whether an earlier slide named this note as its target: after a slide with
            // target 9, the next seeded note-on of id 9 gets the slide flag. The match uses up one
            // entry, and the last entry fills the gap because the list has no order.
            for (std::uint64_t i = 0; i < slideCount_; ++i) {
                if (slides_[i] == n->note_id) {
                    slides_[i] = slides_[slideCount_ - 1];
                    --slideCount_;
                    c.slide = true;
                    break;
                }
            }
            c.tag = record.tag;
            engine_->scheduler().pushNoteOnWithContext(offset, channel, key, velocity, record.seed, c);
        }
    }
    engine_->recorder().record(offset, key, velocity, true);
}

void HostEventIntake::handleNoteEnd(const clap_event_header_t* e, std::uint32_t t) {
    const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(t, 0x7FFFFFFFu));
    const float velocity = noteVelocity(n->velocity);
    // Whether a held note lies at the event's port and channel (-1: any).
    const auto addressed = [&](const HeldNote& h, std::uint32_t channel) {
        // Channels are compared in the engine's 1..16 form, so event channel 0 matches table
        // channel 1.
        return (n->port_index == -1 || h.port == n->port_index) &&
               (n->channel == -1 || noteChannel(n->channel) == channel);
    };
    // Ends every held note the test picks, key by key.
    const auto endHeld = [&](auto picks) {
        bool ended = false;
        for (std::uint32_t key = 0; key <= 127; ++key) {
            for (std::uint32_t channel = 1; channel <= kChannels; ++channel) {
                const HeldNote& h = heldNotes_[heldIndex(channel, key)];
                if (!h.held || !addressed(h, channel) || !picks(h)) continue;
                // endKey forgets the key on all channels, so the search moves on to the next key
                // and each key gets a single note-off.
                endKey(offset, channel, key, velocity);
                ended = true;
                break;
            }
        }
        return ended;
    };
    // An id that matches no held note falls through to the key: id 7 with key 60 still ends key
    // 60.
    if (n->note_id != -1 && endHeld([&](const HeldNote& h) { return h.noteId == n->note_id; })) return;
    if (n->key >= 0 && n->key <= 127) {
        // This path does not consult the held-note table, so the note-off is queued even for a key
        // not recorded as held.
        endKey(offset, noteChannel(n->channel), static_cast<std::uint32_t>(n->key), velocity);
        return;
    }
    // An unknown id with key -1 ends nothing; only a full wildcard ends all the notes that match
    // the port and channel.
    if (n->key == -1 && n->note_id == -1) endHeld([](const HeldNote&) { return true; });
}

// The release velocity goes to the scheduler, while the recorder gets 0.
void HostEventIntake::endKey(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity) {
    engine_->scheduler().pushNoteOff(offset, channel, key, velocity);
    forgetKey(key);
    engine_->recorder().record(offset, key, 0.0f, false);
}

void HostEventIntake::forgetKey(std::uint32_t key) {
    for (std::uint32_t channel = 1; channel <= kChannels; ++channel) heldNotes_[heldIndex(channel, key)].held = false;
}

bool HostEventIntake::storeNoteContext(const clap_event_header_t* e) {
    if (!isOwn(e, eventSpaceId)) return false;
    const std::uint32_t minSize = noteContextMinSize(e->type);
    if (minSize == 0) return false;
    // From here on the event is reported as consumed even when it is dropped: too short, a
    // negative note id, or no free slot.
    if (e->size < minSize) return true;
    NoteContextSlot* slot = noteContextSlot(readAt<std::int32_t>(e, kOwnNoteIdOffset));
    if (slot == nullptr) return true;
    switch (e->type) {
    case kNoteSeedEvent:
        slot->hasSeed = true;
        slot->seed = readAt<std::uint64_t>(e, offsetof(NoteSeedEvent, seed));
        // The tag is optional: a shorter seed event is valid and leaves the slot's tag as it was,
        // 0 in a new slot.
        if (e->size >= kNoteSeedEventTagSize) slot->tag = readAt<std::uint64_t>(e, offsetof(NoteSeedEvent, tag));
        break;
    case kNoteRandomEvent: slot->randomAmount = readAt<double>(e, offsetof(NoteRandomEvent, amount)); break;
    case kNoteRandomParamEvent:
        // Entries beyond the 16th are dropped. Their order matters, since the index selects the
        // random draw in noteRandomOffsets.
        if (slot->paramRandomCount < NoteContextSlot::kMaxParamRandoms) {
            slot->paramRandoms[slot->paramRandomCount++] = {
                readAt<clap_id>(e, offsetof(NoteRandomParamEvent, param_id)),
                readAt<double>(e, offsetof(NoteRandomParamEvent, amount))};
        }
        break;
    case kSlideEvent:
        slot->hasSlide = true;
        slot->slideTarget = readAt<std::int32_t>(e, offsetof(SlideEvent, target_note_id));
        slot->slideValueB = readAt<std::uint64_t>(e, offsetof(SlideEvent, value_b));
        slot->slideValueA = readAt<std::uint64_t>(e, offsetof(SlideEvent, value_a));
        break;
    default: break;  // claims the slot; its data carries nothing the engine reads
    }
    return true;
}

NoteContextSlot* HostEventIntake::noteContextSlot(std::int32_t noteId) {
    if (noteId < 0) return nullptr;
    // The whole table is searched for the id before a free slot is taken, so an id never owns two
    // slots and its events gather in one.
    for (std::size_t i = 0; i < kSlotCount; ++i)
        if (slotsInUse_[i] && slots_[i].noteId == noteId) return &slots_[i];
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (slotsInUse_[i]) continue;
        slotsInUse_[i] = true;
        // Clears what an earlier note left behind, which would otherwise pass its seed or slide on
        // to this one.
        slots_[i] = NoteContextSlot{};
        slots_[i].noteId = noteId;
        return &slots_[i];
    }
    return nullptr;
}

void HostEventIntake::handleMusicContext(const clap_event_header_t* e) {
    const auto offset = static_cast<std::int32_t>(std::min<std::uint32_t>(e->time, 0x7FFFFFFFu));
    if (e->type == kSwingEvent) {
        if (e->size < kSwingEventMinSize) return;
        engine_->scheduler().pushSwing(offset, readAt<double>(e, offsetof(SwingEvent, grid)),
                                       readAt<double>(e, offsetof(SwingEvent, amount)));
        return;
    }
    if (e->type != kMusicContextEvent || e->size < kMusicContextEventSize) return;

    MusicContextEvent ev;
    // The size test above uses kMusicContextEventSize and this copy uses sizeof ev, so the two
    // must stay equal; otherwise the copy, or the comparison below, would run past its source.
    std::memcpy(&ev, e, sizeof ev);
    const std::string_view scale = fixedName(ev.scale, sizeof ev.scale);
    const std::string_view tuning = fixedName(ev.tuning, sizeof ev.tuning);
    const MusicContextValues v = scaleFromNames(ev.root_key, scale, tuning);
    // All three values are scheduled at the event's time, also when a name is unknown: v then
    // carries the fallback.
    engine_->scheduleParameter(e->time, ParamRow::scale_root, v.root);
    engine_->scheduleParameter(e->time, ParamRow::scale_type, v.scale);
    engine_->scheduleParameter(e->time, ParamRow::tuning_type, v.tuning);
    if (v.scaleKnown && v.tuningKnown) return;

    // Reported once per distinct event (its time in the block included), by
    // the main thread: here it is only queued.
    if (std::memcmp(lastMusicContext_.data(), &ev, kMusicContextEventSize) == 0) return;
    // Only the latest reported event is remembered, so A, B, A is reported three times. It is
    // stored before the push, so a warning lost to a full ring is not retried when the same event
    // repeats.
    std::memcpy(lastMusicContext_.data(), &ev, kMusicContextEventSize);
    MusicContextWarning w;
    // The arrays start zeroed and have 33 bytes, so a name of up to 32 bytes stays terminated.
    std::memcpy(w.scale, scale.data(), scale.size());
    std::memcpy(w.tuning, tuning.data(), tuning.size());
    w.scaleKnown = v.scaleKnown;
    // The callback is requested only for a queued warning. Without a host callback the warning
    // waits in the ring until writePendingWarnings is next called.
    if (warnings_.push(w) && host_ != nullptr && host_->request_callback != nullptr) host_->request_callback(host_);
}

void HostEventIntake::writePendingWarnings() {
    MusicContextWarning w;
    // Empties the ring, since several warnings may have gathered before the host made one
    // callback.
    while (warnings_.pop(w)) {
        char text[kWarningSize];
        formatMusicContextWarning(w, text, sizeof text);
        writeLogLine(host_, hostLog_, CLAP_LOG_WARNING, text);
    }
}

bool WarningRing::push(const MusicContextWarning& w) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    // Both counters only grow and wrap as unsigned numbers, so their difference is the fill level:
    // head 9 and tail 1 mean 8 items, which is full. The acquire makes sure the reader has
    // finished copying a slot before it is reused.
    if (head - tail_.load(std::memory_order_acquire) >= kCapacity) return false;
    items_[head % kCapacity] = w;
    // The release publishes the item with the new head; storing head first could let the reader
    // copy a half-written warning.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

bool WarningRing::pop(MusicContextWarning& out) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    // The item must be copied out before tail moves, because that store hands the slot back to the
    // writer.
    out = items_[tail % kCapacity];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

// Names the fallback by what failed: equal temperament when the scale was known and only the
// tuning was not, otherwise chromatic. With two names of 32 bytes the line has 123 characters,
// within kWarningSize; longer text would be cut, not overrun.
void formatMusicContextWarning(const MusicContextWarning& w, char* text, std::size_t size) {
    std::snprintf(text, size, "music-context: Orvanta has no %s %s; it plays %s", w.scale, w.tuning,
                  w.scaleKnown ? "equal temperament" : "chromatic");
}

} // namespace lumo::instrument
