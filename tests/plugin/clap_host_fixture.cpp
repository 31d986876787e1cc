/*
 * Plays the host's side of CLAP for the tests. The built module is loaded once per process, and
 * its factory creates the instances. A fake host and two event lists hand the plug-in C function
 * tables whose context pointers lead back to the C++ objects, where calls are recorded and test
 * switches are read. A test fills an input list with built events, starts an instance and runs
 * blocks; afterwards it inspects the sample buffers, the output events and the host's records.
 */
#include "clap_host_fixture.h"

#include "tools/clap_module/clap_module_loader.h"

#include <algorithm>
#include <cmath>

#ifndef ORVANTA_CLAP_PATH
#error "ORVANTA_CLAP_PATH must name the built orvanta.clap"
#endif

namespace orvanta::test {

namespace {

#if defined(_WIN32)
// Under wine the build tree's path is a Unix path; its drive is Z:.
std::string nativePath(std::string path) {
    // The leading slash must be tested before the slashes are replaced. "/build/a.clap" becomes
    // "Z:\build\a.clap", while "C:/a.clap" has only its slash turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
#endif

// Ties the entry's init and deinit to one object's lifetime. On failure the entry is null and the
// error says why, which is what the tests check.
struct LoadedModule {
    ClapModule m;

    LoadedModule() {
        m.path = ORVANTA_CLAP_PATH;
#if defined(_WIN32)
        const auto found = orvanta::tools::loadClapEntry(nativePath(m.path));
#else
        const auto found = orvanta::tools::loadClapEntry(m.path);
#endif
        if (found.entry == nullptr) {
            m.error = found.error;
            return;
        }
        m.entry = found.entry;
        if (!m.entry->init(m.path.c_str())) {
            m.error = "entry init failed";
            // Clearing the entry marks the load as failed and keeps the destructor from calling
            // deinit, which CLAP pairs only with a successful init.
            m.entry = nullptr;
            return;
        }
        m.factory = static_cast<const clap_plugin_factory_t*>(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~LoadedModule() {
        if (m.entry != nullptr) m.entry->deinit();
    }
};

// Works only because the FakeHost constructor stores its own address in host_data; the callbacks
// below depend on it.
FakeHost* hostOf(const clap_host_t* h) { return static_cast<FakeHost*>(h->host_data); }

} // namespace

// The local static loads the module on the first call, and deinit runs at program exit. Tests in
// one process therefore share the module and whatever global state it keeps.
const ClapModule& clapModule() {
    static LoadedModule loaded;
    return loaded.m;
}

// --- host ---------------------------------------------------------------------

FakeHost::FakeHost() {
    host.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    // Stores the object's own address, so a FakeHost must stay where it was built: a copy's
    // callbacks would still reach the first object.
    host.host_data = this;
    host.name = "orvanta test host";
    host.vendor = "orvanta tests";
    host.url = "";
    host.version = "1.0";
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
        FakeHost* self = hostOf(h);
        // Recorded before the switches are looked at, so an extension the host refuses still
        // appears among those asked for.
        self->extensionsAsked.emplace_back(id);
        if (self->offerParams && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params_;
        if (self->offerLog && std::strcmp(id, CLAP_EXT_LOG) == 0) return &self->log_;
        if (self->offerEventRegistry && std::strcmp(id, CLAP_EXT_EVENT_REGISTRY) == 0) return &self->registry_;
        if (self->offerGui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->gui_;
        if (self->offerState && std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state_;
        return nullptr;
    };
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    // Only counts the request. The main-thread callback does not follow by itself, so a test that
    // needs it must call it.
    host.request_callback = [](const clap_host_t* h) { ++hostOf(h)->callbackRequests; };
    state_.mark_dirty = [](const clap_host_t* h) { ++hostOf(h)->markDirtyCount; };
    params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags) { ++hostOf(h)->rescanCount; };
    params_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_.request_flush = [](const clap_host_t* h) { ++hostOf(h)->requestFlushCount; };
    log_.log = [](const clap_host_t* h, clap_log_severity s, const char* text) {
        hostOf(h)->logLines.emplace_back(s, text);
    };
    gui_.resize_hints_changed = [](const clap_host_t*) {};
    gui_.request_resize = [](const clap_host_t* h, std::uint32_t width, std::uint32_t height) {
        FakeHost* self = hostOf(h);
        self->resizeRequests.emplace_back(width, height);
        // The test's hook runs inside the plug-in's request, before the answer is known, so it can
        // resize the window from there as a nested call.
        if (self->onResize) self->onResize(width, height);
        return self->acceptResize;
    };
    gui_.request_show = [](const clap_host_t*) { return false; };
    gui_.request_hide = [](const clap_host_t*) { return false; };
    gui_.closed = [](const clap_host_t*, bool) {};
    registry_.query = [](const clap_host_t* h, const char* name, std::uint16_t* id) {
        FakeHost* self = hostOf(h);
        // The name is noted even when the query is refused. In that case the id is left unwritten,
        // so the plug-in may rely on it only after true.
        self->spacesQueried.emplace_back(name);
        if (!self->registryAnswers || std::strcmp(name, "com.quorvale.events/1") != 0) return false;
        *id = kOwnSpaceId;
        return true;
    };
}

// --- event lists ------------------------------------------------------------------

EventList::EventList() {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
        const auto* self = static_cast<const EventList*>(l->ctx);
        // An index past the end gives null instead of reading outside the list.
        if (i >= self->events_.size()) return nullptr;
        return reinterpret_cast<const clap_event_header_t*>(self->events_[i].data());
    };
}

void EventList::addBytes(const void* event, std::size_t size) {
    // Stores the event in 64-bit words, so the header pointer handed out later is aligned for the
    // doubles in CLAP events. Sizes round up: 45 bytes take (45 + 7) / 8 = 6 words, and the spare
    // bytes are zero.
    std::vector<std::uint64_t> cell((size + 7) / 8, 0);
    std::memcpy(cell.data(), event, size);
    events_.push_back(std::move(cell));
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // Acts like a full host queue: the event is turned down and nothing is stored.
        if (self->refuse) return false;
        // Copies as many bytes as the header's size field states, not just the header, because the
        // plug-in's event need not outlive the call.
        std::vector<std::uint64_t> cell((e->size + 7) / 8, 0);
        std::memcpy(cell.data(), e, e->size);
        self->events.push_back(std::move(cell));
        return true;
    };
}

// --- event builders -----------------------------------------------------------------

namespace {
clap_event_note_t note(std::uint16_t type, std::uint32_t time, std::int16_t key, double velocity,
                       std::int32_t noteId, std::int16_t channel) {
    clap_event_note_t e{};
    // The size covers the whole note event, not the header alone; addBytes and the plug-in can
    // rely on it to find the event's end.
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.note_id = noteId;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}
} // namespace

clap_event_note_t noteOn(std::uint32_t time, std::int16_t key, double velocity, std::int32_t noteId,
                         std::int16_t channel) {
    return note(CLAP_EVENT_NOTE_ON, time, key, velocity, noteId, channel);
}

clap_event_note_t noteOff(std::uint32_t time, std::int16_t key, double velocity, std::int32_t noteId,
                          std::int16_t channel) {
    return note(CLAP_EVENT_NOTE_OFF, time, key, velocity, noteId, channel);
}

// In CLAP, -1 in the note, port, channel and key fields matches everything, so the value is meant
// for the parameter as a whole and not for one note.
clap_event_param_value_t paramValue(std::uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

// The bytes go in unchanged: the channel belongs in the low four bits of the status, and data
// values are not limited to 7 bits here.
clap_event_midi_t midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    clap_event_midi_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

// --- instance ---------------------------------------------------------------------------

PluginInstance::PluginInstance(FakeHost& host, const char* id) : PluginInstance(host, clapModule().factory, id) {}

PluginInstance::PluginInstance(FakeHost& host, const clap_plugin_factory_t* factory, const char* id) {
    // The plug-in receives a pointer into the FakeHost, so the host must be declared before the
    // instance and outlive it. Creation may return null, which tests of refused ids look for.
    if (factory != nullptr) plugin = factory->create_plugin(factory, &host.host, id);
}

PluginInstance::~PluginInstance() {
    if (plugin != nullptr) plugin->destroy(plugin);
}

// Follows the order CLAP asks for and stops at the first refusal. False therefore does not tell
// which step failed, and the earlier steps are not undone.
bool PluginInstance::start(double sampleRate, std::uint32_t maxFrames) {
    if (plugin == nullptr || !plugin->init(plugin)) return false;
    if (!plugin->activate(plugin, sampleRate, 1, maxFrames)) return false;
    return plugin->start_processing(plugin);
}

clap_process_status PluginInstance::process(std::uint32_t frames, const EventList* in, OutputEvents* out,
                                            const clap_event_transport_t* transport, std::uint32_t channels) {
    // A value no render produces, so untouched samples stand out.
    constexpr float kMarker = 1234.5f;
    left.assign(frames, kMarker);
    right.assign(frames, kMarker);
    // Taken after the buffers are sized, since assign may move their storage. Only two pointers
    // exist, so channels must not exceed 2; with 1, the right buffer keeps its marker unless the
    // plug-in writes out of turn.
    float* ptrs[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = ptrs;
    buffer.channel_count = channels;
    clap_process_t p{};
    // In CLAP, -1 means that the host offers no steady time.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    // Zero channels means a block without an output port, so both the pointer and the count say
    // so.
    p.audio_outputs = channels > 0 ? &buffer : nullptr;
    p.audio_outputs_count = channels > 0 ? 1 : 0;
    // CLAP expects both lists to be present, so an absent one is replaced by an empty input list
    // or a throwaway output list.
    p.in_events = (in != nullptr ? in : &empty_)->list();
    p.out_events = (out != nullptr ? out : &discard_)->list();
    const clap_process_status s = plugin->process(plugin, &p);
    // Emptied after each block so that unwanted events do not pile up over long runs.
    discard_.events.clear();
    return s;
}

// Returns the index of the first sample strictly louder than the threshold, in either direction,
// or the size if there is none; callers must check that before indexing.
std::size_t firstAbove(const std::vector<float>& s, float threshold, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold) return i;
    return s.size();
}

// The range excludes its end and is cut to the buffer, so a large end means "to the last sample".
// An empty range gives 0, the same as silence.
float peak(const std::vector<float>& s, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

} // namespace orvanta::test
