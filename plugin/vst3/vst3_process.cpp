// One block through the CLAP plug-in: the host's notes, parameter points
// and hidden MIDI parameters become time-sorted CLAP events, its process
// context the transport; the editor's edits go back out.
#include "plugin/vst3/vst3_instance.h"

#include <algorithm>
#include <cmath>

namespace orvanta::vst3 {
namespace {

constexpr std::int16_t kNoteExpressionPressure = 6;  // CLAP's pressure expression id

// A beat or second position as CLAP's 31-bit fixed point; what does not fit
// (or is not a number) is 0.
std::int64_t toFixed(double v) {
    // The factor is 2^31, so 1.5 beats become 3221225472. The limit of 9.0e18 lies just below
    // 2^63, which keeps llround within 64 bits.
    const double scaled = v * static_cast<double>(CLAP_BEATTIME_FACTOR);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18) return 0;
    return static_cast<std::int64_t>(std::llround(scaled));
}

} // namespace

// Copies the host's note and poly pressure events into slots from nextEvent(), in list order. An
// event of another type leaves its slot uncommitted.
void Instance::readNotes(IEventList& list, uint32_t frames) {
    const int32 count = list.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (list.getEvent(i, e) != kResultOk) continue;
        ClapEvent* out = nextEvent();
        // With no slot left, the remaining events of this list are dropped.
        if (out == nullptr) return;
        // Offsets are forced into the block: with 64 frames, -3 becomes 0 and 64 becomes 63. The
        // test for zero frames keeps the unsigned frames - 1 from wrapping round to a huge limit.
        const auto time = static_cast<uint32_t>(std::clamp<int64_t>(e.sampleOffset, 0, frames > 0 ? frames - 1 : 0));
        // Limited first because the port index has only 16 bits.
        const auto port = static_cast<int16_t>(std::clamp(e.busIndex, 0, 0x7FFF));
        switch (e.type) {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent: {
            // Note-on and note-off data sit in different members of the event, so each field below
            // is read from the one its type names.
            const bool on = e.type == Event::kNoteOnEvent;
            out->note = clap_event_note_t{};
            out->note.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID,
                                static_cast<uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            out->note.note_id = on ? e.noteOn.noteId : e.noteOff.noteId;
            out->note.port_index = port;
            out->note.channel = on ? e.noteOn.channel : e.noteOff.channel;
            out->note.key = on ? e.noteOn.pitch : e.noteOff.pitch;
            const float velocity = on ? e.noteOn.velocity : e.noteOff.velocity;
            // The finite test is needed besides the clamp, because a NaN fails both comparisons in
            // std::clamp and would pass through.
            out->note.velocity = std::isfinite(velocity) ? std::clamp(static_cast<double>(velocity), 0.0, 1.0) : 0.0;
            commitEvent();
            break;
        }
        case Event::kPolyPressureEvent: {
            // VST3's poly pressure has no event of the same kind here; it travels as a note
            // expression addressed by note id, port, channel and key.
            out->expression = clap_event_note_expression_t{};
            out->expression.header = {sizeof(clap_event_note_expression_t), time, CLAP_CORE_EVENT_SPACE_ID,
                                      CLAP_EVENT_NOTE_EXPRESSION, 0};
            out->expression.expression_id = kNoteExpressionPressure;
            out->expression.note_id = e.polyPressure.noteId;
            out->expression.port_index = port;
            out->expression.channel = e.polyPressure.channel;
            out->expression.key = e.polyPressure.pitch;
            const float p = e.polyPressure.pressure;
            out->expression.value = std::isfinite(p) ? std::clamp(static_cast<double>(p), 0.0, 1.0) : 0.0;
            commitEvent();
            break;
        }
        default: break;
        }
    }
}

// Turns the points of each changed parameter into CLAP events. Ids in the hidden MIDI block go to
// readMidiParam(); other ids are looked up among the plug-in's own, and unknown ones are skipped.
void Instance::readParams(IParameterChanges& changes, uint32_t frames) {
    const int32 count = changes.getParameterCount();
    for (int32 q = 0; q < count; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        if (const int32_t midi = midiParamIndex(id); midi >= 0) {
            readMidiParam(*queue, static_cast<uint32_t>(midi), frames);
            continue;
        }
        const Param* p = paramById(id);
        // While the editor holds a gesture on a parameter, pushOutput() has its editing_ entry
        // set, and the host's points for it are ignored so that playback does not pull against the
        // user. The entry is found by the position in byId_, so both containers must keep the same
        // order.
        if (p == nullptr || editing_[static_cast<std::size_t>(p - byId_.data())] != 0) continue;
        const int32 points = queue->getPointCount();
        for (int32 i = 0; i < points; ++i) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(i, offset, value) != kResultOk || !std::isfinite(value)) continue;
            ClapEvent* out = nextEvent();
            if (out == nullptr) return;
            out->param = clap_event_param_value_t{};
            out->param.header = {sizeof(clap_event_param_value_t),
                                 static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames > 0 ? frames - 1 : 0)),
                                 CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            out->param.param_id = p->clapId;
            // In CLAP, -1 in these four fields matches everything: the value is meant for the
            // parameter as a whole and not for a single note.
            out->param.note_id = -1;
            out->param.port_index = -1;
            out->param.channel = -1;
            out->param.key = -1;
            // The host sends 0 to 1, the plug-in expects its own range: on a stepped parameter
            // from 0 to 3, a value of 0.5 arrives as 2.
            out->param.value = normalizedToPlain(value, p->min, p->max, p->stepped);
            commitEvent();
        }
    }
}

// Each valid point becomes one MIDI message, and its value is also recorded with setMidiValue().
// Points are taken in queue order, so the last one is recorded last.
void Instance::readMidiParam(IParamValueQueue& queue, uint32_t index, uint32_t frames) {
    const int32 points = queue.getPointCount();
    for (int32 i = 0; i < points; ++i) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue.getPoint(i, offset, value) != kResultOk || !std::isfinite(value)) continue;
        ClapEvent* out = nextEvent();
        if (out == nullptr) return;
        out->midi = clap_event_midi_t{};
        out->midi.header = {sizeof(clap_event_midi_t),
                            static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames > 0 ? frames - 1 : 0)),
                            CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        out->midi.port_index = 0;
        midiMessageFor(index, value, out->midi.data);
        // Reached only when a slot was available, so a dropped point does not change the recorded
        // value. The clamp matches the one applied inside midiMessageFor().
        setMidiValue(index, std::clamp(value, 0.0, 1.0));
        commitEvent();
    }
}

// Stable by time: notes keep their order, and points of one parameter too.
void Instance::sortEvents() {
    // An insertion sort that moves indices in order_ and leaves the larger events in place; it
    // needs no extra memory. Indices 0, 1, 2, 3 with times 5, 2, 5, 0 end up as 3, 1, 0, 2.
    for (std::size_t i = 1; i < eventCount_; ++i) {
        const uint32_t moving = order_[i];
        const uint32_t t = events_[moving].header.time;
        std::size_t j = i;
        // The strict comparison is what keeps equal times in order. As process() reads notes
        // before parameters, a note also stays ahead of a parameter point at the same time.
        while (j > 0 && events_[order_[j - 1]].header.time > t) {
            order_[j] = order_[j - 1];
            --j;
        }
        order_[j] = moving;
    }
}

// Fills the member transport_, so the returned pointer outlives this call, until the next call
// overwrites it. A flag is set only along with the data it vouches for; without a context the
// plug-in gets no transport.
const clap_event_transport_t* Instance::readTransport(const ProcessContext* ctx) {
    if (ctx == nullptr) return nullptr;
    clap_event_transport_t& t = transport_;
    t = clap_event_transport_t{};
    t.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    const uint32 s = ctx->state;
    if ((s & ProcessContext::kTempoValid) != 0 && std::isfinite(ctx->tempo) && ctx->tempo > 0.0) {
        t.flags |= CLAP_TRANSPORT_HAS_TEMPO;
        t.tempo = ctx->tempo;
    }
    if ((s & ProcessContext::kProjectTimeMusicValid) != 0) {
        t.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        t.song_pos_beats = toFixed(ctx->projectTimeMusic);
        if ((s & ProcessContext::kBarPositionValid) != 0) t.bar_start = toFixed(ctx->barPositionMusic);
    }
    if (sampleRate_ > 0.0) {
        t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        // 96000 samples at 48000 Hz are 2.0 seconds, stored as 2 * 2^31.
        t.song_pos_seconds = toFixed(static_cast<double>(ctx->projectTimeSamples) / sampleRate_);
    }
    // The upper limits allow the casts to 16 bits, and a denominator above zero allows the
    // division below.
    if ((s & ProcessContext::kTimeSigValid) != 0 && ctx->timeSigNumerator > 0 && ctx->timeSigNumerator <= 0xFFFF &&
        ctx->timeSigDenominator > 0 && ctx->timeSigDenominator <= 0xFFFF) {
        t.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        t.tsig_num = static_cast<uint16_t>(ctx->timeSigNumerator);
        t.tsig_denom = static_cast<uint16_t>(ctx->timeSigDenominator);
        if ((s & ProcessContext::kBarPositionValid) != 0) {
            // The bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3, so a bar starting at
            // quarter 12 is number 4. This counts as if the present signature had applied from the
            // start.
            const double barBeats = 4.0 * ctx->timeSigNumerator / ctx->timeSigDenominator;
            const double bar = ctx->barPositionMusic / barBeats;
            // The bound keeps the rounded number within 32 bits; beyond it bar_number stays 0.
            if (std::isfinite(bar) && std::fabs(bar) < 1.0e9) t.bar_number = static_cast<int32_t>(std::llround(bar));
        }
    }
    if ((s & ProcessContext::kPlaying) != 0) t.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if ((s & ProcessContext::kRecording) != 0) t.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if ((s & ProcessContext::kCycleActive) != 0) t.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    // The loop's ends depend on their own validity bit, so they are filled in even while looping
    // is switched off.
    if ((s & ProcessContext::kCycleValid) != 0) {
        t.loop_start_beats = toFixed(ctx->cycleStartMusic);
        t.loop_end_beats = toFixed(ctx->cycleEndMusic);
    }
    return &t;
}

// What the plug-in reports of its editor's edits: with a component handler,
// gestures and values go to the main thread, which hands them to it; without
// one, values leave as output parameter points (gestures have no place there).
bool Instance::pushOutput(const clap_event_header_t* e) {
    // Events of other spaces are passed over with true, since false tells the plug-in that its
    // event was not taken.
    if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    // The plug-in's MIDI out: notes on the event output bus.
    if (e->type == CLAP_EVENT_NOTE_ON || e->type == CLAP_EVENT_NOTE_OFF) {
        // The size is checked before the cast, so that no field is read past the end of a shorter
        // event.
        if (e->size < sizeof(clap_event_note_t) || outEvents_ == nullptr) return false;
        const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
        Event out{};
        out.busIndex = 0;
        out.sampleOffset = static_cast<int32>(e->time);
        out.flags = Event::kIsLive;
        const auto velocity = static_cast<float>(std::clamp(n->velocity, 0.0, 1.0));
        if (e->type == CLAP_EVENT_NOTE_ON) {
            out.type = Event::kNoteOnEvent;
            // A channel of -1, CLAP's wildcard, becomes 0, and -1 as the note id says there is
            // none. The two structs order their members differently: velocity is fourth here but
            // third in the note-off.
            out.noteOn = NoteOnEvent{std::max<int16>(n->channel, 0), n->key, 0.0f, velocity, 0, -1};
        } else {
            out.type = Event::kNoteOffEvent;
            out.noteOff = NoteOffEvent{std::max<int16>(n->channel, 0), n->key, velocity, -1, 0.0f};
        }
        return outEvents_->addEvent(out) == kResultOk;
    }
    const bool gesture = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END;
    if (!gesture && e->type != CLAP_EVENT_PARAM_VALUE) return true;
    if (e->size < (gesture ? sizeof(clap_event_param_gesture_t) : sizeof(clap_event_param_value_t))) return false;
    const clap_id clapId = gesture ? reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id
                                   : reinterpret_cast<const clap_event_param_value_t*>(e)->param_id;
    // Output events name parameters by CLAP id, whereas paramById() serves the ids the host uses,
    // hence the search.
    const auto it = std::find_if(byId_.begin(), byId_.end(), [&](const Param& p) { return p.clapId == clapId; });
    if (it == byId_.end()) return false;
    // Set before the handler is considered, so readParams() respects a gesture with or without
    // one.
    if (gesture) editing_[static_cast<std::size_t>(it - byId_.begin())] = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
    // A gesture carries no value; its 0.0 only fills the field.
    const double normalized =
        gesture ? 0.0
                : plainToNormalized(reinterpret_cast<const clap_event_param_value_t*>(e)->value, it->min, it->max,
                                    it->stepped);
    if (editsToHandler_.load(std::memory_order_acquire)) {
        const HandlerCall::Kind kind = !gesture                                     ? HandlerCall::kPerform
                                       : e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? HandlerCall::kBegin
                                                                                   : HandlerCall::kEnd;
        return calls_.push({kind, it->vstId, normalized});
    }
    if (gesture) return true;
    if (outChanges_ == nullptr) return false;
    int32 queueIndex = 0;
    IParamValueQueue* queue = outChanges_->addParameterData(it->vstId, queueIndex);
    if (queue == nullptr) return false;
    int32 pointIndex = 0;
    return queue->addPoint(static_cast<int32>(e->time), normalized, pointIndex) == kResultOk;
}

// Runs one block in a fixed order: gather events, sort them, lend the host's output lists to
// pushOutput(), call the plug-in, then take the lists back.
tresult Instance::process(ProcessData& data) noexcept {
    if (plugin_ == nullptr || !active_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kInvalidArgument;
    const auto frames = static_cast<uint32_t>(data.numSamples);
    // Discards the previous block's events; their slots are filled anew.
    eventCount_ = 0;
    if (data.inputEvents != nullptr) readNotes(*data.inputEvents, frames);
    if (data.inputParameterChanges != nullptr) readParams(*data.inputParameterChanges, frames);
    sortEvents();

    clap_audio_buffer_t out{};
    uint32_t outputs = 0;
    // Only the first output bus is passed on. A block without one still runs, so its events reach
    // the plug-in.
    if (data.numOutputs > 0 && data.outputs != nullptr && data.outputs[0].channelBuffers32 != nullptr) {
        out.data32 = data.outputs[0].channelBuffers32;
        out.channel_count = static_cast<uint32_t>(std::max(data.outputs[0].numChannels, 0));
        outputs = 1;
    }
    // pushOutput() writes to these while the plug-in is processing, so they must be set before the
    // call.
    outChanges_ = data.outputParameterChanges;
    outEvents_ = data.outputEvents;
    // Starts zeroed, so the plug-in is offered no audio inputs.
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = readTransport(data.processContext);
    p.audio_outputs = outputs > 0 ? &out : nullptr;
    p.audio_outputs_count = outputs;
    p.in_events = &inList_;
    p.out_events = &outList_;
    const clap_process_status status = plugin_->process(plugin_, &p);
    // The lists belong to the host and to this block; clearing them keeps a later pushOutput()
    // from using stale pointers.
    outChanges_ = nullptr;
    outEvents_ = nullptr;
    // Advances after an error as well, so the clock stays in step with the frames the host has
    // asked for.
    steadyTime_ += frames;
    // A set bit would declare a channel silent. The output is not examined, so none is claimed.
    if (outputs > 0) data.outputs[0].silenceFlags = 0;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

} // namespace orvanta::vst3
