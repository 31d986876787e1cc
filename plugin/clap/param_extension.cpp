/*
 * Answers the host's questions about parameters, ports, control pages and tail, and carries
 * parameter values between the host's event lists and the instance's store. The host names
 * parameters by id while the table and the store go by row, so calls with an id pass through rowOf
 * first and outgoing events through hostParamId. A flush applies the host's values and then lets
 * sendParamChanges empty the queue of edits.
 */
#include "plugin/clap/param_extension.h"

#include "engine/param_address.h"
#include "engine/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace lumo::instrument {

namespace {

// An unknown id gives nullopt, which the queries turn into false and the flush into a skipped
// event.
std::optional<int> rowOf(clap_id id) {
    const auto row = paramIndexForHostId(id);
    if (!row) return std::nullopt;
    return static_cast<int>(*row);
}

// snprintf cuts text that is too long and still terminates it. Passing the text as an argument
// keeps a percent sign in it from being read as a format.
void copyText(char* field, std::size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

// A host double as a float, clamped first so that the conversion is defined.
float toFloat(double v) { return static_cast<float>(std::clamp(v, -3.0e38, 3.0e38)); }

void pushGesture(const clap_output_events_t* out, std::uint16_t type, clap_id id) {
    clap_event_param_gesture_t e{};
    // By position: size, time, event space, type, flags.
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.param_id = id;
    // The event lives on this stack frame, so it is valid only during the call.
    out->try_push(out, &e.header);
}

void pushValue(const clap_output_events_t* out, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.cookie = nullptr;
    // In CLAP, -1 in these four fields matches everything, so the value applies to the parameter
    // as a whole and not to one note.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    out->try_push(out, &e.header);
}

} // namespace

bool isSteppedKind(std::uint32_t kind) { return kind >= 3 && kind <= 32; }

bool hostParamInfo(std::uint32_t index, clap_param_info_t* info) {
    if (index >= static_cast<std::uint32_t>(kParamCount) || info == nullptr) return false;
    const int row = static_cast<int>(index);
    const ParamDef& d = *paramDef(row);
    info->id = hostParamId(row);
    // Stepped tells the host that the parameter takes whole numbers only.
    info->flags = isSteppedKind(static_cast<std::uint32_t>(d.kind))
                      ? std::uint32_t{CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED}
                      : std::uint32_t{CLAP_PARAM_IS_AUTOMATABLE};
    info->cookie = nullptr;
    copyText(info->name, sizeof info->name, d.name);
    copyText(info->module, sizeof info->module, d.group);
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.defaultValue;
    return true;
}

bool hostParamValue(const ParamStore& store, clap_id id, double* out) {
    const auto row = rowOf(id);
    if (!row || out == nullptr) return false;
    *out = store.get(*row);
    return true;
}

bool hostParamValueToText(clap_id id, double value, char* out, std::uint32_t capacity) {
    const auto row = rowOf(id);
    if (!row || out == nullptr || capacity == 0 || !std::isfinite(value)) return false;
    // The value is finite as a double but may not fit a float: 1e300 is formatted as 3e38.
    const std::string text = formatParamText(*row, toFloat(value));
    copyText(out, capacity, text.c_str());
    return true;
}

bool hostParamTextToValue(clap_id id, const char* text, double* out) {
    const auto row = rowOf(id);
    if (!row || text == nullptr || out == nullptr) return false;
    const auto v = parseParamText(*row, text);
    // Text that does not parse leaves the caller's value untouched.
    if (!v) return false;
    *out = *v;
    return true;
}

void sendParamChanges(ParamStore& store, const clap_output_events_t* out) {
    const bool canPush = out != nullptr && out->try_push != nullptr;
    ParamChange change;
    while (store.pop(change)) {
        // Without an output list the changes are still taken, so the queue
        // never fills up with edits that can no longer reach the host.
        if (!canPush || change.param >= static_cast<std::uint32_t>(kParamCount)) continue;
        const clap_id id = hostParamId(static_cast<int>(change.param));
        // Events leave in the order they were queued, so a begin, its values and its end reach the
        // host in the sequence in which the edits were recorded.
        switch (change.kind) {
        case ParamChangeKind::Value: pushValue(out, id, change.value); break;
        case ParamChangeKind::BeginGesture: pushGesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id); break;
        default: pushGesture(out, CLAP_EVENT_PARAM_GESTURE_END, id); break;
        }
    }
}

void flushParams(ParamStore& store, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* e = in->get(in, i);
            // Type numbers have meaning only within their event space, so both are compared. The
            // size test must come before the cast below, which reads the full record.
            if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
                e->size < sizeof(clap_event_param_value_t))
                continue;
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
            const auto row = rowOf(v->param_id);
            // A bad event is skipped by itself; those after it still apply.
            if (!row || !std::isfinite(v->value)) continue;
            // Values are brought into the row's range before they are stored. Events apply in list
            // order, and their times are not used.
            store.setQuietly(*row, clampParamValue(*row, toFloat(v->value)));
        }
    }
    // Runs even when the host gave no input list, so waiting edits still go out.
    sendParamChanges(store, out);
}

std::uint32_t audioPortCount(bool isInput) { return isInput ? 0 : 1; }

bool audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    // Matches audioPortCount: index 0 exists for output only.
    if (index != 0 || isInput || info == nullptr) return false;
    info->id = 0;
    copyText(info->name, sizeof info->name, "Main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;  // 32-bit buffers only
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // With no audio input, there is no port whose buffer could be shared for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

// One port each way: the notes played, and the notes the instrument sends
// (the arpeggio, the audition motif and the script's notes, while "midi_out"
// is on).
std::uint32_t notePortCount(bool) { return 1; }

// Both directions have a single port with the same dialects; only the name differs.
bool notePortInfo(std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
    if (index != 0 || info == nullptr) return false;
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copyText(info->name, sizeof info->name, isInput ? "Notes" : "MIDI out");
    return true;
}

std::uint32_t remoteControlPageCount() { return static_cast<std::uint32_t>(remoteControlPages().size()); }

bool remoteControlPage(std::uint32_t index, clap_remote_controls_page_t* page) {
    const auto& pages = remoteControlPages();
    if (index >= pages.size() || page == nullptr) return false;
    const RemoteControlPage& p = pages[index];
    // The precision limits reading to the text's own length, so it need not be terminated; the
    // size argument limits writing.
    std::snprintf(page->section_name, sizeof page->section_name, "%.*s", static_cast<int>(p.section.size()),
                  p.section.data());
    std::snprintf(page->page_name, sizeof page->page_name, "%.*s", static_cast<int>(p.name.size()), p.name.data());
    page->page_id = index;
    for (std::size_t i = 0; i < CLAP_REMOTE_CONTROLS_COUNT; ++i) {
        const RemoteControlSlot& s = p.slots[i];
        // Every slot is written: an empty one, or one whose row lies outside the table, gets the
        // invalid id. The row is tested before hostParamId sees it.
        page->param_ids[i] = s.present && s.row >= 0 && s.row < kParamCount ? hostParamId(s.row) : CLAP_INVALID_ID;
    }
    page->is_for_preset = false;
    return true;
}

std::uint32_t tailSamples(float tailSeconds, double sampleRate) {
    // At 48000 Hz a tail of 1.5 s gives 72000 samples, and 72064 with the latency. The negated
    // comparison below also catches NaN, so such a product, like zero or a negative one, returns
    // the latency alone.
    const double samples = std::trunc(static_cast<double>(tailSeconds) * sampleRate);
    // The engine caps its tail at 15 s; keep a wild product in range anyway.
    if (!(samples > 0.0)) return kLatencySamples;
    // The cap comes before the cast, which would be undefined for a double beyond 32 bits.
    // 4000000000 + 64 still fits below 4294967295, so the sum cannot wrap.
    return static_cast<std::uint32_t>(std::min(samples, 4.0e9)) + kLatencySamples;
}

} // namespace lumo::instrument
