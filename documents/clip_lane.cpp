/*
 * Turns the items of a lane array into ClipLane values and back into JSON. Reading runs from
 * readLanes through readLane to readPoint, each handing down the path its warnings carry, and
 * writing goes through the matching three steps. An item that cannot be used becomes an entry
 * flagged keptAsWritten, whose asRead the writer returns unchanged, so lanes and points keep their
 * count and order both ways. For a usable entry, unreadMembers gathers what no read claimed, and
 * overlayKeptMembers receives that together with asRead on writing.
 */
#include "documents/clip_lane.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "documents/object_reader.h"

namespace lumo::doc {

namespace {

bool isKnownCurve(const std::string& curve) { return curve == "step" || curve == "linear" || curve == "smooth"; }

// A point is usable when `at` reads as a number and `v` is present in any kind: {at: 1, v: null}
// is taken, {at: 1} is not. Fields are filled only after both tests, so a refused point still
// holds its defaults.
LanePoint readPoint(const json::Value& item, const std::string& path, Diagnostics& diagnostics) {
    LanePoint point;
    if (item.kind() == json::Kind::Object) {
        ObjectReader reader(item, path, diagnostics);
        const auto at = readNumber(reader, "at");
        const json::Value* v = findMember(reader, "v");
        if (at && v) {
            // findMember only looks a member up; without this mark `v` would also land among the
            // kept members.
            markRead(reader, "v");
            point.at = *at;
            point.v = *v;
            const json::Value* curve = findMember(reader, "curve");
            if (curve && curve->kind() == json::Kind::String) {
                point.curve = curve->string();
                // An empty text is not a known curve, so it draws the warning too, although
                // point.curve then looks the same as for an absent curve.
                if (!isKnownCurve(point.curve)) {
                    addWarning(diagnostics, "unknown-curve", childPath(path, "curve"),
                               "Unknown curve, played as step; kept");
                }
                // The writer leaves an empty curve out, so an empty text stays
                // among the kept members to be written back as promised.
                if (!point.curve.empty()) markRead(reader, "curve");
            } else {
                readString(reader, "curve");  // absent, or reported as of the wrong kind
            }
            // Has to follow the curve handling, because it collects whatever is still unmarked at
            // this moment.
            point.keptMembers = unreadMembers(reader);
            point.asRead = item;
            return point;
        }
    }
    addWarning(diagnostics, "bad-lane-point", path, "Expected {at, v}; kept as written, not used");
    point.asRead = item;
    point.keptAsWritten = true;
    return point;
}

// An Object with a non-empty `target` is enough for a usable lane. A bad point does not refuse the
// lane: it stays in the list as a kept entry, so later points keep their indices.
ClipLane readLane(const json::Value& item, const std::string& path, Diagnostics& diagnostics) {
    ClipLane lane;
    if (item.kind() == json::Kind::Object) {
        ObjectReader reader(item, path, diagnostics);
        auto target = readString(reader, "target");
        if (target && !target->empty()) {
            lane.asRead = item;
            lane.target = std::move(*target);
            if (auto id = readString(reader, "id")) lane.id = std::move(*id);
            if (auto voice = readString(reader, "voice")) lane.voice = std::move(*voice);
            if (auto instance = readString(reader, "instance")) lane.instance = std::move(*instance);
            if (const json::Value* points = readArray(reader, "points")) {
                const std::string pointsPath = childPath(path, "points");
                lane.points.reserve(points->items().size());
                for (std::size_t j = 0; j < points->items().size(); ++j) {
                    lane.points.push_back(readPoint(points->items()[j], indexPath(pointsPath, j), diagnostics));
                }
            }
            lane.keptMembers = unreadMembers(reader);
            return lane;
        }
    }
    addWarning(diagnostics, "bad-lane", path, "A lane is an object with a `target`; kept as written, not played");
    lane.asRead = item;
    lane.keptAsWritten = true;
    return lane;
}

json::Value writePoint(const LanePoint& point) {
    if (point.keptAsWritten) return point.asRead;
    json::Value out = json::Value::makeObject();
    out.set("at", json::Value::makeNumber(point.at));
    out.set("v", point.v);
    if (!point.curve.empty()) out.set("curve", json::Value::makeString(point.curve));
    // The pair tells the overlay that curve is in its absent state, which an empty string stands
    // for.
    overlayKeptMembers(out, point.keptMembers, point.asRead, {{"curve", point.curve.empty()}});
    return out;
}

json::Value writeLane(const ClipLane& lane) {
    if (lane.keptAsWritten) return lane.asRead;
    json::Value out = json::Value::makeObject();
    if (!lane.id.empty()) out.set("id", json::Value::makeString(lane.id));
    out.set("target", json::Value::makeString(lane.target));
    if (!lane.voice.empty()) out.set("voice", json::Value::makeString(lane.voice));
    if (!lane.instance.empty()) out.set("instance", json::Value::makeString(lane.instance));
    // The reference leads into `out`, so the array is filled here before `out` is handed to the
    // overlay.
    json::Value& points = out.set("points", json::Value::makeArray());
    points.reserve(lane.points.size());
    for (const LanePoint& point : lane.points) points.append(writePoint(point));
    // Each pair names an optional member and whether its field is empty. `points` is listed
    // although it was set above, because an empty list may also come from a lane that had no
    // `points`.
    overlayKeptMembers(out, lane.keptMembers, lane.asRead,
                       {{"id", lane.id.empty()},
                        {"voice", lane.voice.empty()},
                        {"instance", lane.instance.empty()},
                        {"points", lane.points.empty()}});
    return out;
}

} // namespace

std::vector<ClipLane> readLanes(const json::Value& array, const std::string& path, Diagnostics& diagnostics) {
    std::vector<ClipLane> lanes;
    lanes.reserve(array.items().size());
    for (std::size_t i = 0; i < array.items().size(); ++i) {
        lanes.push_back(readLane(array.items()[i], indexPath(path, i), diagnostics));
    }
    return lanes;
}

json::Value writeLanes(const std::vector<ClipLane>& lanes) {
    json::Value out = json::Value::makeArray();
    out.reserve(lanes.size());
    for (const ClipLane& lane : lanes) out.append(writeLane(lane));
    return out;
}

} // namespace lumo::doc
