#pragma once
// The plug-in driven as a host drives it, for the speed programs: instances
// made through `clap_entry`'s plug-in factory (create, init, activate), a
// factory preset loaded through "clap.preset-load/2", and process calls with
// a list of note events. Played with the stream the speed comparisons with
// other synthesizers use: N notes on keys 36 + 2k mod 60 at MIDI velocity 100
// in the first block at 48 kHz, 256-frame blocks after it. Header only,
// shared by the benchmarks and the timing program that runs under wine.
#include "plugin/clap/clap_abi.h"

#include <atomic>
#include <cstdint>
#include <vector>

extern "C" const clap_plugin_entry_t clap_entry;

namespace clap_sound {

inline constexpr double kRate = 48000.0;
inline constexpr std::uint32_t kBlock = 256;

// Set when an instance asked for a main-thread callback; a program that
// plays as a host clears it and calls on_main_thread.
inline std::atomic<bool>& callbackRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

// A host that offers no extension and only notes a callback request.
inline const clap_host_t& host() {
    static const clap_host_t h = {
        {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
        nullptr,
        "orvanta speed",
        "",
        "",
        "1",
        [](const clap_host_t*, const char*) noexcept -> const void* { return nullptr; },
        [](const clap_host_t*) noexcept {},
        [](const clap_host_t*) noexcept {},
        [](const clap_host_t*) noexcept { callbackRequested().store(true); },
    };
    return h;
}

// A new instance from the factory, initialised and activated at 48 kHz for
// blocks of up to maxFrames; null when a step fails.
inline const clap_plugin_t* makeActive(std::uint32_t maxFrames) {
    const auto* f = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (f == nullptr) return nullptr;
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    const clap_plugin_t* p = d != nullptr ? f->create_plugin(f, &host(), d->id) : nullptr;
    if (p == nullptr) return nullptr;
    if (!p->init(p) || !p->activate(p, kRate, 1, maxFrames)) {
        p->destroy(p);
        return nullptr;
    }
    return p;
}

inline void destroy(const clap_plugin_t* p) {
    if (p == nullptr) return;
    p->deactivate(p);
    p->destroy(p);
}

// Loads a factory preset by its key ("factory:pad/electropad-glue") as a host
// that found it through preset discovery does.
inline bool loadFactoryPreset(const clap_plugin_t* p, const char* key) {
    const auto* load = static_cast<const clap_plugin_preset_load_t*>(p->get_extension(p, CLAP_EXT_PRESET_LOAD));
    return load != nullptr && load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key);
}

// One process call's record: stereo output of `frames` samples and the note
// events queued for it (taken by the next call).
struct HostBlock {
    std::vector<float> left, right;
    float* channels[2] = {};
    std::vector<clap_event_note_t> notes;
    clap_audio_buffer_t out{};
    clap_input_events_t in{};
    clap_output_events_t outEvents{};
    clap_process_t proc{};

    explicit HostBlock(std::uint32_t frames) : left(frames), right(frames) {
        channels[0] = left.data();
        channels[1] = right.data();
        out.data32 = channels;
        out.channel_count = 2;
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) noexcept {
            return static_cast<std::uint32_t>(static_cast<const HostBlock*>(l->ctx)->notes.size());
        };
        in.get = [](const clap_input_events_t* l, std::uint32_t i) noexcept -> const clap_event_header_t* {
            const auto& list = static_cast<const HostBlock*>(l->ctx)->notes;
            return i < list.size() ? &list[i].header : nullptr;
        };
        outEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; };
        proc.frames_count = frames;
        proc.audio_outputs = &out;
        proc.audio_outputs_count = 1;
        proc.in_events = &in;
        proc.out_events = &outEvents;
        proc.steady_time = -1;
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    void noteOn(std::int16_t key, double velocity) {
        clap_event_note_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        e.note_id = -1;
        e.key = key;
        e.velocity = velocity;
        notes.push_back(e);
    }

    void process(const clap_plugin_t* p) {
        p->process(p, &proc);
        notes.clear();
    }
};

// The stream's first block: `voices` notes on keys 36 + 2k mod 60 at MIDI
// velocity 100, started together.
inline void startNotes(const clap_plugin_t* p, HostBlock& block, int voices) {
    for (int v = 0; v < voices; ++v) block.noteOn(static_cast<std::int16_t>(36 + (2 * v) % 60), 100.0 / 127.0);
    block.process(p);
}

} // namespace clap_sound
