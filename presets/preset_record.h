#pragma once
// The record that keeps the instance document a sound (or the host state) was
// read from, so writing the sound again preserves what this system does not
// own: members written by newer versions, parameters this build lacks, the
// package's other entries. The patch-state reader fills it, the writer updates
// its document in place; the preset session keeps one for the current sound
// and the plug-in instance one for the host state. Plain data.
#include "documents/instance.h"
#include "documents/zip_archive.h"
#include "engine/audition_motif.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo::instrument {

struct PresetRecord {
    lumo::doc::InstanceDocument document;
    // Entries of the package the record was read from that are neither the
    // document nor an asset; written back unchanged.
    std::vector<lumo::zip::Entry> otherEntries;
    std::string presetKey;  // "factory:" or "user:", bank, "/", preset id
    std::string presetName;
    bool edited = false;
    std::optional<AuditionMotif> recordedMotif;  // the phrase recorded in this session
};

} // namespace lumo::instrument
