#pragma once
// The maker's own plug-in extensions, answered besides the standard ones: a
// session seed from the host, the host saying it auditions the instance, live
// values for the host's own displays, markers naming the own event families
// the instance takes, and the instance's side of the host's undo service
// ("clap.undo_context/4"). The tables are static; each function finds its
// instance through `ownExtensionTargets`, which the plug-in defines.
//
// Records crossing to the host are little-endian with the offsets pinned
// below (64-bit targets).
#include "plugin/clap/clap_abi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::instrument {

class ClapHostUndo;
class LiveEngine;
class PhrasePlayer;
struct LiveSnapshot;

inline constexpr char kSessionExtensionId[] = "com.quorvale.session/1";
inline constexpr char kAuditionExtensionId[] = "com.quorvale.audition/1";
inline constexpr char kLiveValuesExtensionId[] = "com.quorvale.live-values/1";
inline constexpr char kNoteContextMarkerId[] = "com.quorvale.note-context/1";
inline constexpr char kMusicContextMarkerId[] = "com.quorvale.music-context/1";
inline constexpr char kNoteRandomMarkerId[] = "com.quorvale.note-random/1";
inline constexpr char kSlideMarkerId[] = "com.quorvale.slide/1";

// The session the host last gave the instance; only the seed has an effect.
struct HostSession {
    bool present = false;
    std::uint64_t seed = 0;
    std::uint32_t version = 0;
    std::vector<std::string> names;
};

// What a host passes to the session extension. `size` says how much of the
// record the host filled: at least 20 bytes (through `version`); the names
// are read only from a record of 36 bytes or more.
struct SessionInfo {
    std::uint32_t size;
    std::uint32_t reserved0;
    std::uint64_t seed;
    std::uint32_t version;
    std::uint32_t reserved1;
    const char* const* names;
    std::uint32_t nameCount;
    std::uint32_t reserved2;
};
static_assert(offsetof(SessionInfo, seed) == 8 && offsetof(SessionInfo, version) == 16 &&
              offsetof(SessionInfo, names) == 24 && offsetof(SessionInfo, nameCount) == 32);

inline constexpr std::uint32_t kSessionInfoMinSize = 20;
inline constexpr std::uint32_t kSessionInfoNamesSize = 36;
inline constexpr std::uint32_t kSessionInfoVersion = 1;

// One parameter's live value as the live-values extension fills it.
struct LiveParamValue {
    std::uint32_t size;  // the instance writes 32
    std::uint32_t reserved;
    double modulated;
    double displayLow;
    double displayHigh;
};
static_assert(sizeof(LiveParamValue) == 32 && offsetof(LiveParamValue, modulated) == 8 &&
              offsetof(LiveParamValue, displayHigh) == 24);

extern "C" {
struct SessionExtension {
    bool (*set)(const clap_plugin_t* plugin, const SessionInfo* info);  // [main-thread]
};

struct AuditionExtension {
    void (*set)(const clap_plugin_t* plugin, bool auditioning);  // [main-thread]
};

struct LiveValuesExtension {
    bool (*get_param)(const clap_plugin_t* plugin, clap_id param_id, LiveParamValue* out);  // [thread-safe]
    bool (*get_source)(const clap_plugin_t* plugin, uint32_t source, double* out);          // [thread-safe]
    uint32_t (*active_voices)(const clap_plugin_t* plugin);                                 // [thread-safe]
    double (*load)(const clap_plugin_t* plugin);                                            // [thread-safe]
};
}
static_assert(sizeof(SessionExtension) == 8 && sizeof(AuditionExtension) == 8 &&
              sizeof(LiveValuesExtension) == 32);

// The session extension's work: false, changing nothing, for a null record,
// one shorter than 20 bytes or one of a version above `highestVersion`;
// otherwise the record replaces the session (null names skipped).
bool storeSessionInfo(HostSession& session, const SessionInfo* info, std::uint32_t highestVersion);

// The live-value queries over a snapshot (no lock; display data).
bool liveParamValue(const LiveSnapshot& snapshot, clap_id paramId, LiveParamValue* out);
bool liveSourceValue(const LiveSnapshot& snapshot, std::uint32_t source, double* out);
// The last block's processing load, 0..1 (a block may take longer than its time).
double liveLoad(const LiveSnapshot& snapshot);

// What the own extensions reach of one instance; any may be null (an
// instance without a host-undo adapter has no `hostUndo`).
struct OwnExtensionTargets {
    HostSession* session = nullptr;
    LiveEngine* engine = nullptr;
    PhrasePlayer* phrases = nullptr;
    ClapHostUndo* hostUndo = nullptr;
};
// Defined by the plug-in: the targets behind a plugin record, all null when
// the record carries no instance.
OwnExtensionTargets ownExtensionTargets(const clap_plugin_t* plugin);

extern const SessionExtension kSessionExtension;
extern const AuditionExtension kAuditionExtension;
extern const LiveValuesExtension kLiveValuesExtension;
extern const clap_plugin_undo_context_t kUndoContextExtension;
// Its address says the instance takes the marker's own events; it holds nothing.
extern const std::uint32_t kSupportMarker;

} // namespace lumo::instrument
