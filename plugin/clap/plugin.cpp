// The top of the plug-in as CLAP sees it: the exported entry record, the
// plug-in factory with its one descriptor, and `Plugin`, which holds one
// instance of the instrument. Every function handed to the host is a small
// noexcept trampoline that finds the `Plugin` behind the plugin record and
// calls the member that does the work; no exception ever reaches the host.
#include "plugin/core/audition/phrase_player.h"
#include "engine/dsp/common/zeroed_pages.h"
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/own_code_pages.h"
#include "plugin/clap/own_extensions.h"
#include "plugin/clap/clap_host_undo.h"
#include "plugin/clap/host_event_intake.h"
#include "plugin/clap/host_streams.h"
#include "plugin/core/live_engine.h"
#include "plugin/clap/log_line.h"
#include "plugin/clap/param_extension.h"
#include "plugin/clap/plugin_id.h"
#include "plugin/clap/preset_discovery.h"
#include "plugin/core/preset_session.h"
#include "plugin/clap/guarded_call.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"
#include "presets/settings/settings.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"
#include "script/script_runtime.h"
// --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
#include "plugin/gui/plugin_view.h"
#include "plugin/gui/win32/gui_holder.h"
#endif
// --- end editor window ---

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>

#ifndef ORVANTA_VERSION
#error "ORVANTA_VERSION must name the plug-in version"
#endif

namespace {

using lumo::instrument::guarded;
using lumo::instrument::guardedVoid;
using lumo::instrument::HostEventIntake;
using lumo::instrument::kPluginId;
using lumo::instrument::LiveEngine;
using lumo::instrument::ParamStore;
using lumo::instrument::PresetSession;

constexpr std::uint32_t kInitFrames = 512;
constexpr double kDefaultSampleRate = 48000.0;
// The sound a new instance starts with once the host has initialised it.
constexpr std::string_view kStartPreset = "Electropad Glue";
// --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
// The folder of the per-user settings.
constexpr std::string_view kSettingsProduct = "Orvanta";
#endif
// --- end editor window ---

const char* const kFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

// The version is filled in by Plugin::descriptor on its first call.
clap_plugin_descriptor_t gDescriptor = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    kPluginId,
    "Orvanta",
    "Quorvale",
    "",
    "",
    "",
    nullptr,
    "A wavetable synthesizer",
    kFeatures,
};

class Plugin {
public:
    static const clap_plugin_t* create(const clap_host_t* host, const char* pluginId) noexcept;  // [main-thread]
    static const clap_plugin_descriptor_t* descriptor();  // [thread-safe]
    static const void* getFactory(const char* factoryId) noexcept;  // [thread-safe]
    static Plugin* from(const clap_plugin_t* plugin) {  // [thread-safe]
        return plugin != nullptr ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
    }

    explicit Plugin(const clap_host_t* host);  // [main-thread]
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool init();  // [main-thread]
    static void destroy(const clap_plugin_t* plugin) noexcept;  // [main-thread]
    bool activate(double sampleRate, std::uint32_t maxFrames);  // [main-thread]
    // The host stops processing: the engine is the main thread's again.
    void deactivate() {  // [main-thread]
        active_.store(false, std::memory_order_release);
        engine_.setActive(false);
    }
    void reset();  // [audio-thread]
    clap_process_status process(const clap_process_t& process);  // [audio-thread]
    // The block's MIDI-out notes into the host's output events.
    void sendMidiOut(const clap_output_events_t* out);  // [audio-thread]
    const void* getExtension(const char* id) const;  // [thread-safe]

    // Extension bodies.
    // [main-thread]
    bool paramValue(clap_id id, double* out) const { return lumo::instrument::hostParamValue(store_, id, out); }
    // [active ? audio-thread : main-thread]
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) {
        lumo::instrument::flushParams(store_, in, out);
    }
    std::uint32_t tail();  // [main-thread]
    // The host's main-thread callback: writes what the audio thread queued
    // and installs the buffers of modules it found switched on without them.
    void onMainThread() {  // [main-thread]
        intake_.writePendingWarnings();
        engine_.provideMissedBuffers();
    }
    // Changes waiting on the main thread go on to the audio thread as far as
    // it has taken the earlier ones: at every main-thread entry that may
    // follow a stall, whether or not the host answered the plug-in's
    // request for a main-thread call.
    void drainChanges() {  // [main-thread]
        if (initialised_) engine_.provideMissedBuffers();
    }

    // --- audition, own extensions and host undo ---
    lumo::instrument::OwnExtensionTargets ownExtensionTargets() {  // [thread-safe]
        return {&hostSession_, &engine_, &phrases_, hostUndo_.get()};
    }
    // --- end audition, own extensions and host undo ---

    // --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
    lumo::instrument::GuiHolder& gui() { return gui_; }  // [main-thread]
    // The view of each GUI creation, over this instance.
    std::unique_ptr<lumo::ui::View> makeView();  // [main-thread]
    // Seam to the preset session: what the view's header shows and asks of it.
    lumo::instrument::ViewSessionSeam viewSession();  // [main-thread]
#endif
    // --- end editor window ---

    // The one logging rule: the host's log when offered, else stderr.
    void logLine(clap_log_severity severity, const char* text) const {  // [thread-safe]
        lumo::instrument::writeLogLine(host_, hostLog_, severity, text);
    }

    // "clap.state": the whole sound into the host's project and back.
    bool stateSave(const clap_ostream_t* stream);  // [main-thread]
    bool stateLoad(const clap_istream_t* stream);  // [main-thread]
    // A diagnostic of a state save or load as a log line: error or warning.
    void reportDiagnostic(const lumo::doc::Diagnostic& diagnostic) const;  // [main-thread]
    // Closes a list made with the limit of kMaxKeptDiagnostics (one line then
    // counts what it dropped) and reports every record.
    void reportDiagnostics(lumo::doc::Diagnostics& list) const;  // [main-thread]
    // Warns when the loaded script draws random numbers from a live seed.
    void warnSeedLive() const;  // [main-thread]

    // --- preset loading ---
    // "clap.preset-load": a factory or user preset by key, or a preset file.
    bool presetLoadFromLocation(std::uint32_t kind, const char* location, const char* loadKey);  // [main-thread]
    // Reports a failed load to the host's preset-load table, else the log; false.
    bool reportPresetLoadError(std::uint32_t kind, const char* location, const char* loadKey,
                               const std::string& message) const;  // [main-thread]
    // --- end preset loading ---

private:
    // Marks a load the host asked for while it runs.
    struct HostLoading {
        explicit HostLoading(bool& flag) : flag_(flag) { flag_ = true; }
        ~HostLoading() { flag_ = false; }
        HostLoading(const HostLoading&) = delete;
        HostLoading& operator=(const HostLoading&) = delete;
        bool& flag_;
    };

    // The user's presets and the earlier versions' presets after the factory
    // presets, listed for this instance; the files themselves are read once
    // per process and again only when they changed.
    static lumo::instrument::PresetLibrary instanceLibrary(const std::filesystem::path& userFolder);

    clap_plugin_t plugin_;  // first: the host's plugin pointer is this object's address
    const clap_host_t* host_;
    const clap_host_params_t* hostParams_ = nullptr;
    const clap_host_log_t* hostLog_ = nullptr;
    const clap_host_preset_load_t* hostPresetLoad_ = nullptr;
    const clap_host_state_t* hostStateExt_ = nullptr;
    // Set while the host's own preset-load request runs: the host knows.
    bool hostLoading_ = false;
    // Between the host's activate and deactivate.
    std::atomic<bool> active_{false};
    // Set by destroy before the members go (read by the editor's last flush request).
    bool destroying_ = false;
    // The seed and names the host handed over through the session extension.
    lumo::instrument::HostSession hostSession_;
    // Note-context slots, event space id, host position, last music context,
    // slide list and the first-block flag.
    HostEventIntake intake_;
    ParamStore store_;
    LiveEngine engine_;
    lumo::instrument::PhrasePlayer phrases_{engine_};
    // --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
    // The user's settings, which only the editor reads and writes: read when
    // the first view is made, so an instance that never shows its editor
    // (most of a project's) never takes the settings file's lock.
    std::optional<lumo::Settings> settings_;
#endif
    // --- end editor window ---
    std::filesystem::path userPresetFolder_;
    PresetSession session_;
    lumo::instrument::PresetRecord hostState_;
    // The adapter over the host's undo service, handed to the session when
    // the host offers one; torn down before the session that reports to it.
    std::unique_ptr<lumo::instrument::ClapHostUndo> hostUndo_;
    // --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
    // After everything the view reaches: destroyed first, so the view's last
    // note releases and gesture ends still find the engine and the store.
    lumo::instrument::GuiHolder gui_{[this] { return makeView(); }};
#endif
    // --- end editor window ---
    double sampleRate_ = kDefaultSampleRate;
    // The engine's queues and output ring exist only once init has prepared it.
    bool initialised_ = false;
    // Times the host was told to re-read values after a change the session
    // made by itself.
    std::uint64_t ownValueRescans_ = 0;
};

Plugin::Plugin(const clap_host_t* host)
    : plugin_{},
      host_(host),
      intake_(engine_),
      store_(),
      engine_(store_),
      userPresetFolder_(lumo::instrument::userPresetFolder()),
      session_(instanceLibrary(userPresetFolder_), store_, engine_.edits(), userPresetFolder_),
      hostState_() {
    intake_.hostPosition.sampleRate = kDefaultSampleRate;
    session_.setPhrasePlayer(&phrases_);
}

lumo::instrument::PresetLibrary Plugin::instanceLibrary(const std::filesystem::path& userFolder) {
    return lumo::instrument::sharedPresetLibrary(userFolder, lumo::instrument::legacyPresetFolder());
}


const clap_plugin_descriptor_t* Plugin::descriptor() {
    // Both steps run once under the thread-safe start of local statics, so no
    // caller ever sees the descriptor without its version.
    static const std::string version = ORVANTA_VERSION;
    static const clap_plugin_descriptor_t* const filled = [] {
        gDescriptor.version = version.c_str();
        return &gDescriptor;
    }();
    return filled;
}

// --- plugin record trampolines -----------------------------------------------

bool initTrampoline(const clap_plugin_t* p) noexcept {
    Plugin* self = Plugin::from(p);
    return self != nullptr && guarded(false, [&] { return self->init(); });
}

bool activateTrampoline(const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t maxFrames) noexcept {
    Plugin* self = Plugin::from(p);
    return self != nullptr && guarded(false, [&] { return self->activate(rate, maxFrames); });
}

void deactivateTrampoline(const clap_plugin_t* p) noexcept {
    if (Plugin* self = Plugin::from(p)) guardedVoid([&] { self->deactivate(); });
}
bool startProcessingTrampoline(const clap_plugin_t*) noexcept { return true; }
void stopProcessingTrampoline(const clap_plugin_t*) noexcept {}
void onMainThreadTrampoline(const clap_plugin_t* p) noexcept {
    if (Plugin* self = Plugin::from(p)) guardedVoid([&] { self->onMainThread(); });
}

void resetTrampoline(const clap_plugin_t* p) noexcept {
    if (Plugin* self = Plugin::from(p)) guardedVoid([&] { self->reset(); });
}

clap_process_status processTrampoline(const clap_plugin_t* p, const clap_process_t* process) noexcept {
    Plugin* self = Plugin::from(p);
    if (self == nullptr || process == nullptr) return CLAP_PROCESS_ERROR;
    return guarded<clap_process_status>(CLAP_PROCESS_ERROR, [&] { return self->process(*process); });
}

const void* getExtensionTrampoline(const clap_plugin_t* p, const char* id) noexcept {
    const Plugin* self = Plugin::from(p);
    if (self == nullptr || id == nullptr) return nullptr;
    return self->getExtension(id);
}

// --- extension tables ------------------------------------------------------------

const clap_plugin_params_t kParams = {
    [](const clap_plugin_t*) noexcept -> std::uint32_t { return lumo::instrument::kParamCount; },
    [](const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) noexcept {
        return lumo::instrument::hostParamInfo(index, info);
    },
    [](const clap_plugin_t* p, clap_id id, double* out) noexcept {
        const Plugin* self = Plugin::from(p);
        return self != nullptr && self->paramValue(id, out);
    },
    [](const clap_plugin_t*, clap_id id, double value, char* text, std::uint32_t capacity) noexcept {
        return guarded(false, [&] { return lumo::instrument::hostParamValueToText(id, value, text, capacity); });
    },
    [](const clap_plugin_t*, clap_id id, const char* text, double* out) noexcept {
        return guarded(false, [&] { return lumo::instrument::hostParamTextToValue(id, text, out); });
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
        if (Plugin* self = Plugin::from(p)) self->flush(in, out);
    },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
        Plugin* self = Plugin::from(p);
        return self != nullptr && guarded(false, [&] { return self->stateSave(stream); });
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
        Plugin* self = Plugin::from(p);
        return self != nullptr && guarded(false, [&] { return self->stateLoad(stream); });
    },
};

const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool isInput) noexcept { return lumo::instrument::audioPortCount(isInput); },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept {
        return lumo::instrument::audioPortInfo(index, isInput, info);
    },
};

const clap_plugin_note_ports_t kNotePorts = {
    [](const clap_plugin_t*, bool isInput) noexcept { return lumo::instrument::notePortCount(isInput); },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info) noexcept {
        return lumo::instrument::notePortInfo(index, isInput, info);
    },
};

const clap_plugin_remote_controls_t kRemoteControls = {
    [](const clap_plugin_t*) noexcept {
        return guarded(0u, [] { return lumo::instrument::remoteControlPageCount(); });
    },
    [](const clap_plugin_t*, std::uint32_t index, clap_remote_controls_page_t* page) noexcept {
        return guarded(false, [&] { return lumo::instrument::remoteControlPage(index, page); });
    },
};

const clap_plugin_tail_t kTail = {
    [](const clap_plugin_t* p) noexcept -> std::uint32_t {
        Plugin* self = Plugin::from(p);
        if (self == nullptr) return 0;
        return guarded(lumo::instrument::kLatencySamples, [&] { return self->tail(); });
    },
};

const clap_plugin_latency_t kLatency = {
    [](const clap_plugin_t*) noexcept -> std::uint32_t { return lumo::instrument::kLatencySamples; },
};

// The plug-in registers no host timer and no file descriptor (the editor
// window drives its own frames); the callbacks are offered and do nothing.
const clap_plugin_timer_support_t kTimerSupport = {[](const clap_plugin_t*, clap_id) noexcept {}};
const clap_plugin_posix_fd_support_t kPosixFdSupport = {
    [](const clap_plugin_t*, int, clap_posix_fd_flags_t) noexcept {}};

// --- members -------------------------------------------------------------------------

const clap_plugin_t* Plugin::create(const clap_host_t* host, const char* pluginId) noexcept {
    if (pluginId == nullptr || std::strcmp(pluginId, kPluginId) != 0) return nullptr;
    if (host == nullptr || host->clap_version.major < 1) return nullptr;
    const clap_plugin_descriptor_t* desc = nullptr;
    try {
        desc = descriptor();
    } catch (...) {
        return nullptr;
    }
    // The instance takes its own pages (zeroed_pages.h): it is large, and a
    // project adds it beside many others.
    static_assert(alignof(Plugin) <= lumo::dsp::kPageAlignment);
    void* block = nullptr;
    Plugin* self = nullptr;
    try {
        block = lumo::dsp::allocateZeroedPages(sizeof(Plugin));
        self = new (block) Plugin(host);
    } catch (...) {
        // Members already built were destroyed by the failed constructor.
        if (block != nullptr) lumo::dsp::freeZeroedPages(block, sizeof(Plugin));
        return nullptr;
    }
    clap_plugin_t& r = self->plugin_;
    r.desc = desc;
    r.plugin_data = self;
    r.init = initTrampoline;
    r.destroy = Plugin::destroy;
    r.activate = activateTrampoline;
    r.deactivate = deactivateTrampoline;
    r.start_processing = startProcessingTrampoline;
    r.stop_processing = stopProcessingTrampoline;
    r.reset = resetTrampoline;
    r.process = processTrampoline;
    r.get_extension = getExtensionTrampoline;
    r.on_main_thread = onMainThreadTrampoline;
    return &self->plugin_;
}

bool Plugin::init() {
    const auto ask = [this](const char* id) -> const void* {
        return host_->get_extension != nullptr ? host_->get_extension(host_, id) : nullptr;
    };
    hostParams_ = static_cast<const clap_host_params_t*>(ask(CLAP_EXT_PARAMS));
    hostLog_ = static_cast<const clap_host_log_t*>(ask(CLAP_EXT_LOG));
    intake_.setLog(host_, hostLog_);
    hostPresetLoad_ = static_cast<const clap_host_preset_load_t*>(ask(CLAP_EXT_PRESET_LOAD));
    if (hostPresetLoad_ == nullptr)
        hostPresetLoad_ = static_cast<const clap_host_preset_load_t*>(ask(CLAP_EXT_PRESET_LOAD_COMPAT));
    hostStateExt_ = static_cast<const clap_host_state_t*>(ask(CLAP_EXT_STATE));
    intake_.eventSpaceId = lumo::instrument::registerEventSpace(host_);
    // --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
    // The editor asks the host for its new size when a scale change alters it.
    gui_.setHost(host_, static_cast<const clap_host_gui_t*>(ask(CLAP_EXT_GUI)));
#endif
    // --- end editor window ---
    intake_.hostPosition.sampleRate = sampleRate_;
    // The start preset brings the module buffers it wants; those of the
    // sound before it would only be built to be dropped.
    engine_.prepareWithoutBuffers(sampleRate_, kInitFrames);
    initialised_ = true;
    // Before any host undo exists (a second init drops the previous adapter
    // first), so this load is a step of the session's own history.
    session_.setHostUndo(nullptr);
    hostUndo_.reset();
    if (const auto start = lumo::instrument::findPresetByName(session_.library().presets, kStartPreset))
        session_.loadPreset(*start);
    engine_.provideWantedBuffers();
    // Loads, undo and redo in the plug-in's own editor change values behind
    // the host's back: it re-reads them.
    session_.setOwnValuesChanged([this] {
        ++ownValueRescans_;
        if (hostParams_ != nullptr && hostParams_->rescan != nullptr) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    });
    // Every change the host cannot see as a value, and did not ask for
    // itself, makes the host's project one to save.
    session_.setChangedBehindHost([this] {
        if (!hostLoading_ && hostStateExt_ != nullptr && hostStateExt_->mark_dirty != nullptr)
            hostStateExt_->mark_dirty(host_);
    });
    // From here on the host's undo service, when it has one, takes the steps.
    if (const auto* undo = static_cast<const clap_host_undo_t*>(ask(CLAP_EXT_UNDO))) {
        hostUndo_ = std::make_unique<lumo::instrument::ClapHostUndo>(host_, undo);
        session_.setHostUndo(hostUndo_.get());
        hostUndo_->subscribe();
    }
    return true;
}

void Plugin::destroy(const clap_plugin_t* plugin) noexcept {
    Plugin* self = from(plugin);
    if (self == nullptr) return;
    // The editor's last gesture ends stay queued: a host that is destroying
    // the plug-in is not asked to flush it.
    self->destroying_ = true;
    self->~Plugin();
    lumo::dsp::freeZeroedPages(static_cast<void*>(self), sizeof(Plugin));
}

bool Plugin::activate(double sampleRate, std::uint32_t maxFrames) {
    if (!initialised_) return false;
    // A rate that is not a positive number would poison every filter and
    // clock of the engine; such an activation is refused.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return false;
    sampleRate_ = sampleRate;
    intake_.hostPosition.sampleRate = sampleRate;
    // Nothing processes until this returns (the host's promise): the engine
    // is prepared here, then the audio thread owns it until deactivation.
    engine_.prepare(sampleRate, maxFrames);
    // The first activation in the process maps the plug-in's code, so that
    // no block faults on a path it takes for the first time.
    lumo::instrument::mapOwnCodePages();
    engine_.setActive(true);
    active_.store(true, std::memory_order_release);
    return true;
}

void Plugin::reset() {
    intake_.reset();
    engine_.reset();
}

clap_process_status Plugin::process(const clap_process_t& p) {
    // The editor's edits reach the host even in blocks without audio output.
    lumo::instrument::sendParamChanges(store_, p.out_events);
    // A host that processes before init, or while the plug-in is not active,
    // gets an error, never an engine the main thread owns.
    if (!initialised_ || !active_.load(std::memory_order_acquire)) return CLAP_PROCESS_ERROR;

    // A block without usable outputs is still read and rendered (into
    // nothing): its note-offs and parameter changes must not be lost.
    float* channels[2] = {nullptr, nullptr};
    if (p.audio_outputs_count > 0 && p.audio_outputs != nullptr) {
        const clap_audio_buffer_t& out = p.audio_outputs[0];
        if (out.channel_count > 0 && out.data32 != nullptr) {
            channels[0] = out.data32[0];
            channels[1] = out.channel_count >= 2 ? out.data32[1] : nullptr;
        }
    }
    const std::uint32_t frames = p.frames_count;
    engine_.processBlock(channels[0], channels[1], frames, [&] { intake_.readTransportAndEvents(p, frames); });
    sendMidiOut(p.out_events);
    if (engine_.takeBufferRequest() && host_->request_callback != nullptr) host_->request_callback(host_);
    return CLAP_PROCESS_CONTINUE;
}

void Plugin::sendMidiOut(const clap_output_events_t* out) {
    // Nothing is queued while "midi_out" is off. The notes go out on the
    // note output port at the sample their sound leaves the plug-in, after
    // the editor's parameter events of the block (all at its start).
    const lumo::dsp::BlockScheduler& scheduler = engine_.scheduler();
    const std::size_t count = scheduler.midiOutDueCount();
    if (count == 0 || out == nullptr || out->try_push == nullptr) return;
    const lumo::dsp::TimedMidiOut* notes = scheduler.midiOutDue();
    for (std::size_t i = 0; i < count; ++i) {
        const lumo::dsp::TimedMidiOut& n = notes[i];
        clap_event_note_t e{};
        e.header.size = sizeof e;
        e.header.time = n.offset;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = static_cast<std::uint16_t>(n.on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF);
        e.header.flags = 0;
        e.note_id = -1;
        e.port_index = 0;
        e.channel = 0;
        e.key = static_cast<std::int16_t>(n.key);
        e.velocity = n.on ? static_cast<double>(n.velocity) : 0.0;
        out->try_push(out, &e.header);  // a note the host refuses is lost
    }
}

bool Plugin::stateSave(const clap_ostream_t* stream) {
    drainChanges();
    lumo::instrument::SessionProvenance provenance;
    provenance.presetName = session_.currentName();
    provenance.edited = session_.hasUnsavedChanges();
    if (const auto index = session_.currentIndex(); index && *index < session_.library().presets.size())
        provenance.presetKey = lumo::instrument::presetKey(session_.library().presets[*index]);
    std::optional<std::uint64_t> seed;
    if (hostSession_.present) seed = hostSession_.seed;
    std::optional<lumo::instrument::AuditionMotif> recorded;
    if (const lumo::instrument::AuditionMotif* motif = phrases_.recordedMotif()) recorded = *motif;
    const lumo::instrument::PatchBundle snapshot = session_.instanceSnapshot();
    lumo::doc::Diagnostics diagnostics;
    diagnostics.limit = lumo::doc::kMaxKeptDiagnostics;
    const auto bytes = lumo::instrument::writeSessionState(hostState_, snapshot, provenance, seed, diagnostics, recorded);
    reportDiagnostics(diagnostics);
    if (!bytes) return false;
    return lumo::instrument::writeHostStream(stream, bytes->data(), bytes->size());
}

bool Plugin::stateLoad(const clap_istream_t* stream) {
    // A sound is installed into a prepared engine only; hosts load state after init.
    if (!initialised_) return false;
    drainChanges();
    std::vector<std::uint8_t> bytes;
    std::uint64_t limitPassed = 0;
    if (!lumo::instrument::readHostStream(stream, bytes, lumo::instrument::maxPatchFileBytes, &limitPassed)) {
        const std::string reason = limitPassed != 0
                                       ? "state: the host's state is larger than " +
                                             lumo::instrument::byteSizeText(limitPassed) + "; it was not loaded"
                                       : std::string("state: the host's stream could not be read whole");
        logLine(CLAP_LOG_ERROR, reason.c_str());
        return false;
    }
    lumo::doc::Diagnostics diagnostics;
    diagnostics.limit = lumo::doc::kMaxKeptDiagnostics;
    auto bundle = lumo::instrument::readPatchBytes(hostState_, bytes.data(), bytes.size(), diagnostics);
    reportDiagnostics(diagnostics);
    if (!bundle) return false;

    const auto& presets = session_.library().presets;
    bundle->patch.name = hostState_.presetName;
    for (const auto& entry : presets)
        if (lumo::instrument::presetKey(entry) == hostState_.presetKey) {
            bundle->patch.name = entry.name;
            break;
        }
    session_.applyLoadedPreset(*bundle, hostState_.edited, hostState_.presetKey);
    phrases_.setRecordedMotif(hostState_.recordedMotif);
    warnSeedLive();
    if (hostParams_ != nullptr && hostParams_->rescan != nullptr) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

void Plugin::reportDiagnostic(const lumo::doc::Diagnostic& d) const {
    const clap_log_severity severity = d.severity == lumo::doc::Severity::Error ? CLAP_LOG_ERROR : CLAP_LOG_WARNING;
    const std::string text = d.path.empty() ? d.message : d.path + ": " + d.message;
    logLine(severity, text.c_str());
}

void Plugin::reportDiagnostics(lumo::doc::Diagnostics& list) const {
    lumo::doc::closeDiagnostics(list);
    for (const auto& d : list) reportDiagnostic(d);
}

void Plugin::warnSeedLive() const {
    if (engine_.scriptUsesLiveSeed())
        logLine(CLAP_LOG_WARNING,
                "script: 'seed live' draws different random numbers every session, so this sound does not render "
                "the same twice");
}

// --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
std::unique_ptr<lumo::ui::View> Plugin::makeView() {
    lumo::instrument::PluginViewLinks links;
    links.store = &store_;
    links.performance = &engine_;
    links.live = &engine_.snapshot();
    links.session = viewSession();
    if (!settings_) settings_.emplace(kSettingsProduct);
    links.editor = {&store_,  &session_,           engine_.view(), &*settings_,
                    &engine_, &engine_.snapshot(), &phrases_,      &engine_.scopeCapture()};
    links.requestFlush = [this] {
        if (!destroying_ && hostParams_ != nullptr && hostParams_->request_flush != nullptr)
            hostParams_->request_flush(host_);
    };
    return std::make_unique<lumo::instrument::PluginView>(std::move(links));
}

lumo::instrument::ViewSessionSeam Plugin::viewSession() {
    // The header's name, unsaved mark and undo and redo come from the preset
    // session; stepping through presets is left to the instrument editor.
    lumo::instrument::ViewSessionSeam seam;
    seam.presetName = [this] { return session_.currentName(); };
    seam.hasUnsavedChanges = [this] { return session_.hasUnsavedChanges(); };
    seam.canUndo = [this] { return session_.canUndo(); };
    seam.canRedo = [this] { return session_.canRedo(); };
    seam.undo = [this] { session_.undo(); };
    seam.redo = [this] { session_.redo(); };
    return seam;
}
#endif
// --- end editor window ---

// --- preset loading ---

const clap_plugin_preset_load_t kPresetLoad = {
    [](const clap_plugin_t* p, std::uint32_t kind, const char* location, const char* loadKey) noexcept {
        Plugin* self = Plugin::from(p);
        return self != nullptr && guarded(false, [&] { return self->presetLoadFromLocation(kind, location, loadKey); });
    },
};

bool Plugin::presetLoadFromLocation(std::uint32_t kind, const char* location, const char* loadKey) {
    // A sound is installed into a prepared engine only.
    if (!initialised_) return reportPresetLoadError(kind, location, loadKey, "Orvanta loads presets once initialised");
    const std::uint64_t rescans = ownValueRescans_;
    drainChanges();
    std::optional<std::string> error;
    {
        // The host asked for this load: it is not told of it as a change.
        const HostLoading loading(hostLoading_);
        error = lumo::instrument::loadPresetFromLocation(session_, kind, location, loadKey);
    }
    if (error) return reportPresetLoadError(kind, location, loadKey, *error);
    warnSeedLive();
    // Once: a factory preset loads as the session's own load, which told the host already.
    if (ownValueRescans_ == rescans && hostParams_ != nullptr && hostParams_->rescan != nullptr)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    if (hostPresetLoad_ != nullptr && hostPresetLoad_->loaded != nullptr)
        hostPresetLoad_->loaded(host_, kind, location, loadKey);
    return true;
}

bool Plugin::reportPresetLoadError(std::uint32_t kind, const char* location, const char* loadKey,
                                   const std::string& message) const {
    if (hostPresetLoad_ != nullptr) {
        if (hostPresetLoad_->on_error != nullptr)
            hostPresetLoad_->on_error(host_, kind, location, loadKey, 0, message.c_str());
    } else {
        logLine(CLAP_LOG_ERROR, message.c_str());
    }
    return false;
}

// --- end preset loading ---

std::uint32_t Plugin::tail() {
    // Published by the audio thread after every block: no lock here.
    return lumo::instrument::tailSamples(engine_.tailSeconds(), sampleRate_);
}

const void* Plugin::getExtension(const char* id) const {
    struct Entry {
        const char* id;
        const void* table;
    };
    static const Entry kTables[] = {
        {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
        {CLAP_EXT_NOTE_PORTS, &kNotePorts},
        {CLAP_EXT_PARAMS, &kParams},
        {CLAP_EXT_STATE, &kState},
        {CLAP_EXT_TAIL, &kTail},
        {CLAP_EXT_LATENCY, &kLatency},
        {CLAP_EXT_REMOTE_CONTROLS, &kRemoteControls},
        {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
        {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport},
        // --- audition, own extensions and host undo ---
        {lumo::instrument::kSessionExtensionId, &lumo::instrument::kSessionExtension},
        {lumo::instrument::kNoteContextMarkerId, &lumo::instrument::kSupportMarker},
        {lumo::instrument::kAuditionExtensionId, &lumo::instrument::kAuditionExtension},
        {lumo::instrument::kLiveValuesExtensionId, &lumo::instrument::kLiveValuesExtension},
        {lumo::instrument::kMusicContextMarkerId, &lumo::instrument::kSupportMarker},
        {lumo::instrument::kNoteRandomMarkerId, &lumo::instrument::kSupportMarker},
        {lumo::instrument::kSlideMarkerId, &lumo::instrument::kSupportMarker},
        {CLAP_EXT_UNDO_CONTEXT, &lumo::instrument::kUndoContextExtension},
        // --- end audition, own extensions and host undo ---
        // --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
        {CLAP_EXT_GUI, &lumo::instrument::kGuiExtension},
#endif
        // --- end editor window ---
        {CLAP_EXT_PRESET_LOAD, &kPresetLoad},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &kPresetLoad},
    };
    for (const Entry& e : kTables)
        if (std::strcmp(id, e.id) == 0) return e.table;
#if defined(_WIN32)
    if (std::strcmp(id, lumo::instrument::kGuiCensusExtensionId) == 0 && lumo::instrument::guiCensusOffered())
        return &lumo::instrument::kGuiCensusExtension;
#endif
    return nullptr;
}

// --- factory and entry -----------------------------------------------------------------

const clap_plugin_factory_t kPluginFactory = {
    [](const clap_plugin_factory_t*) noexcept -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t index) noexcept -> const clap_plugin_descriptor_t* {
        if (index != 0) return nullptr;
        return guarded<const clap_plugin_descriptor_t*>(nullptr, [] { return Plugin::descriptor(); });
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) noexcept {
        return Plugin::create(host, pluginId);
    },
};

const void* Plugin::getFactory(const char* factoryId) noexcept {
    if (factoryId == nullptr) return nullptr;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kPluginFactory;
    if (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return lumo::instrument::presetDiscoveryFactory();
    return nullptr;
}

} // namespace

// The own extensions find their instance through the plugin record.
lumo::instrument::OwnExtensionTargets lumo::instrument::ownExtensionTargets(const clap_plugin_t* plugin) {
    Plugin* self = Plugin::from(plugin);
    return self != nullptr ? self->ownExtensionTargets() : OwnExtensionTargets{};
}

// --- editor window ("clap.gui", Windows only) ---
#if defined(_WIN32)
lumo::instrument::GuiHolder* lumo::instrument::guiHolder(const clap_plugin_t* plugin) {
    Plugin* self = Plugin::from(plugin);
    return self != nullptr ? &self->gui() : nullptr;
}
#endif
// --- end editor window ---

extern "C" ORVANTA_CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    [](const char*) noexcept { return true; },
    []() noexcept { lumo::dsp::releaseKeptPages(); },
    [](const char* factoryId) noexcept { return Plugin::getFactory(factoryId); },
};
