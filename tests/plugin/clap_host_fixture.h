#pragma once
// A small CLAP host for tests: loads the built orvanta.clap (dlopen on Linux,
// LoadLibrary on Windows), reaches it only through `clap_entry`, and offers a
// fake clap_host_t whose extensions can each be offered or withheld (params
// with rescan and request_flush counters, log capture, event registry, the
// GUI's resize requests), event lists backed by vectors, and output lists that
// capture what the plug-in sends.
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/plugin_id.h"
#include "plugin/gui/clap_gui_abi.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>


namespace orvanta::test {

// The plug-in module, loaded once per test program; its entry's init runs at
// load and deinit at program exit.
struct ClapModule {
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string path;
    std::string error;
};
const ClapModule& clapModule();

using lumo::instrument::kPluginId;
inline constexpr std::uint16_t kOwnSpaceId = 0x0321;  // what the fake registry hands out

class FakeHost {
public:
    FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    clap_host_t host{};

    bool offerParams = true;
    bool offerLog = true;
    bool offerEventRegistry = true;
    bool registryAnswers = true;  // false: the registry refuses the query
    bool offerGui = false;        // "clap.gui" with request_resize
    bool offerState = false;      // "clap.state" with mark_dirty

    int rescanCount = 0;
    int requestFlushCount = 0;
    int callbackRequests = 0;
    int markDirtyCount = 0;
    std::vector<std::pair<clap_log_severity, std::string>> logLines;
    std::vector<std::string> extensionsAsked;
    std::vector<std::string> spacesQueried;
    // The GUI's resize requests in order, and the host's answer to them; a
    // set onResize runs inside the request first (as hosts that resize at
    // once call the plug-in's set_size from there).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    bool acceptResize = true;
    std::function<void(std::uint32_t width, std::uint32_t height)> onResize;

private:
    clap_host_params_t params_{};
    clap_host_log_t log_{};
    clap_host_event_registry_t registry_{};
    clap_host_gui_t gui_{};
    clap_host_state_t state_{};
};

// Input events kept as raw bytes, in the order added (add them time-sorted).
class EventList {
public:
    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    template <class E>
    void add(const E& event) {
        addBytes(&event, event.header.size);
    }
    void addBytes(const void* event, std::size_t size);
    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }

    const clap_input_events_t* list() const { return &list_; }

private:
    std::vector<std::vector<std::uint64_t>> events_;  // 8-byte aligned storage
    clap_input_events_t list_{};
};

// What the plug-in pushes to the host, copied.
class OutputEvents {
public:
    OutputEvents();
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    bool refuse = false;
    std::vector<std::vector<std::uint64_t>> events;

    const clap_event_header_t* at(std::size_t i) const {
        return reinterpret_cast<const clap_event_header_t*>(events[i].data());
    }
    const clap_output_events_t* list() const { return &list_; }

private:
    clap_output_events_t list_{};
};

// Event builders.
clap_event_note_t noteOn(std::uint32_t time, std::int16_t key, double velocity, std::int32_t noteId = -1,
                         std::int16_t channel = 0);
clap_event_note_t noteOff(std::uint32_t time, std::int16_t key, double velocity = 0.0, std::int32_t noteId = -1,
                          std::int16_t channel = 0);
clap_event_param_value_t paramValue(std::uint32_t time, clap_id id, double value);
clap_event_midi_t midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// One plug-in instance made through the module's factory (or another
// factory: the test program's own `clap_entry`, whose process-wide switches
// the test can reach); destroyed with it.
class PluginInstance {
public:
    PluginInstance(FakeHost& host, const char* id = kPluginId);
    PluginInstance(FakeHost& host, const clap_plugin_factory_t* factory, const char* id = kPluginId);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_plugin_t* plugin = nullptr;

    template <class T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    // init, then activate at the rate with blocks up to maxFrames.
    bool start(double sampleRate = 48000.0, std::uint32_t maxFrames = 512);

    // One block into `left` and `right` (resized to frames; filled with a
    // marker first so that unwritten samples show). Channels: 2, 1 or 0
    // (0: the process record has no audio output at all).
    clap_process_status process(std::uint32_t frames, const EventList* in = nullptr, OutputEvents* out = nullptr,
                                const clap_event_transport_t* transport = nullptr, std::uint32_t channels = 2);

    // The host's answer to request_callback: the plug-in's main-thread call.
    void onMainThread() { plugin->on_main_thread(plugin); }

    std::vector<float> left;
    std::vector<float> right;

private:
    EventList empty_;
    OutputEvents discard_;
};

// Renders `blocks` blocks of `frames` and returns the left channel; events of
// block b come from eventsFor(b, list) when given.
template <class F>
std::vector<float> renderLeft(PluginInstance& p, int blocks, std::uint32_t frames, F&& eventsFor) {
    std::vector<float> out;
    EventList in;
    for (int b = 0; b < blocks; ++b) {
        in.clear();
        eventsFor(b, in);
        p.process(frames, &in);
        out.insert(out.end(), p.left.begin(), p.left.end());
    }
    return out;
}

// Index of the first sample whose magnitude exceeds the threshold; size() when none.
std::size_t firstAbove(const std::vector<float>& s, float threshold, std::size_t from = 0);
float peak(const std::vector<float>& s, std::size_t from, std::size_t to);

} // namespace orvanta::test
