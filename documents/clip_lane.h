#pragma once
// Automation lanes of a clip: each lane names a target (and optionally a voice
// or an instance) and holds points {at, v, curve}: a position in beats from the
// clip's start, a value of any kind and the name of the curve into the next
// point ("step", "linear" or "smooth"). Unreadable lanes and points are
// reported and kept as written; unknown members are kept.
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <string>
#include <vector>

namespace lumo::doc {

struct LanePoint {
    double at = 0.0;
    json::Value v;            // any kind, Null included
    std::string curve;        // empty when absent
    json::Value keptMembers;  // members the reader did not take
    json::Value asRead;
    bool keptAsWritten = false;
};

struct ClipLane {
    std::string id;
    std::string target;   // never empty in a lane that is not kept as written
    std::string voice;    // counts as a voiced lane for the clip's features
    std::string instance;
    std::vector<LanePoint> points;
    json::Value keptMembers;
    json::Value asRead;
    bool keptAsWritten = false;
};

std::vector<ClipLane> readLanes(const json::Value& array, const std::string& path, Diagnostics& diagnostics);
json::Value writeLanes(const std::vector<ClipLane>& lanes);

} // namespace lumo::doc
