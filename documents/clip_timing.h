#pragma once
// The three timing lists of a clip: tempo changes, meter changes and swing
// settings, with the grid text they use. Positions are in beats (a quarter note
// is one beat). Every item of a list yields exactly one entry, so the lists
// keep the document's length and order: an entry that cannot be read is
// reported and kept as written, marked so that nothing uses it.
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::doc {

struct TempoChange {
    double at = 0.0;   // beats
    double bpm = 0.0;  // beats per minute, above 0
    json::Value keptMembers;
    json::Value asRead;
    bool keptAsWritten = false;
};

struct MeterChange {
    double at = 0.0;
    std::int32_t num = 4;  // at least 1
    std::int32_t den = 4;  // at least 1
    json::Value keptMembers;
    json::Value asRead;
    bool keptAsWritten = false;
};

struct SwingSetting {
    std::int32_t bar = 0;
    std::string grid = "1/16";
    double amount = 0.0;
    std::string voice;  // empty when absent
    json::Value keptMembers;
    json::Value asRead;
    bool keptAsWritten = false;
};

// The grid "n/d" (two whole numbers of at least 1, nothing else) as its length
// in beats, n x 4 / d: "1/16" is 0.25, "3/8" is 1.5.
std::optional<double> parseGrid(std::string_view text);

std::vector<TempoChange> readTempo(const json::Value& array, const std::string& path, Diagnostics& diagnostics);
std::vector<MeterChange> readMeter(const json::Value& array, const std::string& path, Diagnostics& diagnostics);
std::vector<SwingSetting> readSwing(const json::Value& array, const std::string& path, Diagnostics& diagnostics);
json::Value writeTempo(const std::vector<TempoChange>& tempo);
json::Value writeMeter(const std::vector<MeterChange>& meter);
json::Value writeSwing(const std::vector<SwingSetting>& swing);

} // namespace lumo::doc
