/*
 * Fills the static tables through which the host calls into an instance. Each callback looks up
 * the instance's parts with ownExtensionTargets, checks the one it needs for null and then passes
 * the call on. Live values are read from the engine's snapshot, while session, audition and undo
 * calls go to the objects that keep that state.
 */
#include "plugin/clap/own_extensions.h"

#include "engine/live_snapshot.h"
#include "engine/param_address.h"
#include "plugin/core/audition/phrase_player.h"
#include "plugin/clap/clap_host_undo.h"
#include "plugin/core/live_engine.h"
#include "plugin/clap/guarded_call.h"

#include <algorithm>
#include <cmath>

namespace lumo::instrument {

namespace {

bool sessionSet(const clap_plugin_t* plugin, const SessionInfo* info) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    if (t.session == nullptr || t.engine == nullptr) return false;
    // Copying the names can throw, and an exception leaving this noexcept function would end the
    // process, so the work runs inside guarded.
    return guarded(false, [&] {
        if (!storeSessionInfo(*t.session, info, kSessionInfoVersion)) return false;
        // Reached only once the record was accepted; a refused one leaves the engine's seed alone
        // too.
        t.engine->setSessionSeed(t.session->seed);
        return true;
    });
}

void auditionSet(const clap_plugin_t* plugin, bool auditioning) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    if (t.phrases != nullptr) t.phrases->setHostAudition(auditioning);
}

bool liveGetParam(const clap_plugin_t* plugin, clap_id id, LiveParamValue* out) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    return t.engine != nullptr && liveParamValue(t.engine->snapshot(), id, out);
}

bool liveGetSource(const clap_plugin_t* plugin, std::uint32_t source, double* out) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    return t.engine != nullptr && liveSourceValue(t.engine->snapshot(), source, out);
}

std::uint32_t liveActiveVoices(const clap_plugin_t* plugin) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    // Relaxed is enough for a number that is only displayed: no other data is read on the strength
    // of it.
    return t.engine != nullptr ? t.engine->snapshot().activeVoices.load(std::memory_order_relaxed) : 0u;
}

double liveLoadOf(const clap_plugin_t* plugin) noexcept {
    const OwnExtensionTargets t = ownExtensionTargets(plugin);
    return t.engine != nullptr ? liveLoad(t.engine->snapshot()) : 0.0;
}

void undoSetCanUndo(const clap_plugin_t* plugin, bool on) noexcept {
    if (ClapHostUndo* u = ownExtensionTargets(plugin).hostUndo) u->setCanUndo(on);
}

void undoSetCanRedo(const clap_plugin_t* plugin, bool on) noexcept {
    if (ClapHostUndo* u = ownExtensionTargets(plugin).hostUndo) u->setCanRedo(on);
}

void undoSetUndoName(const clap_plugin_t* plugin, const char* name) noexcept {
    ClapHostUndo* u = ownExtensionTargets(plugin).hostUndo;
    // The comma drops whatever setUndoName returns and gives the lambda a bool, the type of the
    // fallback.
    if (u != nullptr) guarded(false, [&] { return u->setUndoName(name), true; });
}

void undoSetRedoName(const clap_plugin_t* plugin, const char* name) noexcept {
    ClapHostUndo* u = ownExtensionTargets(plugin).hostUndo;
    if (u != nullptr) guarded(false, [&] { return u->setRedoName(name), true; });
}

} // namespace

bool storeSessionInfo(HostSession& session, const SessionInfo* info, std::uint32_t highestVersion) {
    // The order matters: version is read only after size has shown that the record reaches that
    // far.
    if (info == nullptr || info->size < kSessionInfoMinSize || info->version > highestVersion) return false;
    // The names are gathered first, so a failure leaves the session as it was.
    std::vector<std::string> names;
    // nameCount sits at offset 32 and ends at 36, so a shorter record must not have it read. Such
    // a record still succeeds, and clears the names of an earlier session.
    if (info->size >= kSessionInfoNamesSize && info->names != nullptr && info->nameCount > 0) {
        for (std::uint32_t i = 0; i < info->nameCount; ++i)
            if (info->names[i] != nullptr) names.emplace_back(info->names[i]);
    }
    // Nothing from here on allocates, so the session changes as a whole.
    session.names = std::move(names);
    session.present = true;
    session.seed = info->seed;
    session.version = info->version;
    return true;
}

bool liveParamValue(const LiveSnapshot& snapshot, clap_id paramId, LiveParamValue* out) {
    const std::optional<std::uint32_t> row = paramIndexForHostId(paramId);
    // An id without a row and a null target are both refused before anything is written.
    if (!row || out == nullptr) return false;
    const LiveSnapshot::ParamLive v = snapshot.paramLive(static_cast<int>(*row));
    out->size = sizeof(LiveParamValue);
    out->modulated = v.modulated;
    out->displayLow = v.low;
    out->displayHigh = v.high;
    return true;
}

bool liveSourceValue(const LiveSnapshot& snapshot, std::uint32_t source, double* out) {
    // The id is checked first, so the snapshot is only asked for sources that exist.
    if (out == nullptr || !modSourceFromId(source)) return false;
    *out = snapshot.modSourceValue(source);
    return true;
}

double liveLoad(const LiveSnapshot& snapshot) {
    const double load = snapshot.load.load(std::memory_order_relaxed);
    // NaN is tested first because std::clamp would pass it through. A block that took 1.3 times
    // its duration reports 1.0.
    return std::isnan(load) ? 0.0 : std::clamp(load, 0.0, 1.0);
}

// The header's extern declarations give these constants external linkage, which a namespace-scope
// const lacks by default. Initialisers go by position, so they must keep the order of the struct's
// function pointers.
const SessionExtension kSessionExtension = {sessionSet};
const AuditionExtension kAuditionExtension = {auditionSet};
const LiveValuesExtension kLiveValuesExtension = {liveGetParam, liveGetSource, liveActiveVoices, liveLoadOf};
const clap_plugin_undo_context_t kUndoContextExtension = {undoSetCanUndo, undoSetCanRedo, undoSetUndoName,
                                                          undoSetRedoName};
const std::uint32_t kSupportMarker = 0;

} // namespace lumo::instrument
