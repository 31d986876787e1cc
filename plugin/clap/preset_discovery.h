#pragma once
// Preset discovery and loading for hosts: the preset-discovery factory with
// its one provider, which tells a host's indexer which preset files and
// locations exist and describes every preset without any plug-in instance,
// and the work behind the plug-in's preset-load extension.
#include "plugin/clap/clap_abi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumo::instrument {

class PresetSession;

inline constexpr char kPresetProviderId[] = "com.quorvale.clap.orvanta.presets";

// The factory handed out for both preset-discovery factory ids.
const clap_preset_discovery_factory_t* presetDiscoveryFactory();

// Loads the preset a host names into the session: by load key from the
// session's library (kind plug-in) or from a preset file (kind file). Nothing
// on success, else the message to report; a failed load leaves the session
// as it was.
std::optional<std::string> loadPresetFromLocation(PresetSession& session, std::uint32_t locationKind,
                                                  const char* location, const char* loadKey);

} // namespace lumo::instrument
