#pragma once
// What a host saw of the plug-in's parameter changes, checked the way a host
// records them: each changed row one gesture, its begin first, its values
// inside, its end last. Works on any list of (row or parameter id, kind).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvanta::test {

enum class GestureStep : std::uint8_t { Begin, Value, End };

struct HostStep {
    std::uint32_t id = 0;  // a row, or a host's parameter id
    GestureStep step = GestureStep::Value;
};

struct GestureRun {
    int begins = 0;
    int values = 0;
    int ends = 0;
};

// The runs of each id in the order the steps came, and every place where an
// id's steps break the rule: a value or end outside an open gesture, a second
// begin inside one, a gesture never ended. Empty `problems`: every id that
// appears had whole gestures only.
struct GestureReport {
    std::map<std::uint32_t, GestureRun> runs;
    std::vector<std::string> problems;
};

inline GestureReport gestureReport(const std::vector<HostStep>& steps) {
    GestureReport report;
    std::map<std::uint32_t, bool> open;
    for (const HostStep& s : steps) {
        GestureRun& run = report.runs[s.id];
        bool& isOpen = open[s.id];
        const std::string id = std::to_string(s.id);
        switch (s.step) {
        case GestureStep::Begin:
            ++run.begins;
            if (isOpen) report.problems.push_back("a second begin inside the gesture of " + id);
            isOpen = true;
            break;
        case GestureStep::Value:
            ++run.values;
            if (!isOpen) report.problems.push_back("a value outside a gesture of " + id);
            break;
        case GestureStep::End:
            ++run.ends;
            if (!isOpen) report.problems.push_back("an end without a begin of " + id);
            isOpen = false;
            break;
        }
    }
    for (const auto& [id, isOpen] : open)
        if (isOpen) report.problems.push_back("the gesture of " + std::to_string(id) + " is never ended");
    return report;
}

// A parameter store's queued changes (members `param` and `kind`: 0 begin,
// 1 value, 2 end) as host steps.
template <class Change>
std::vector<HostStep> stepsOf(const std::vector<Change>& changes) {
    std::vector<HostStep> out;
    for (const Change& c : changes) {
        const int kind = static_cast<int>(c.kind);
        out.push_back({static_cast<std::uint32_t>(c.param),
                       kind == 0 ? GestureStep::Begin : kind == 1 ? GestureStep::Value : GestureStep::End});
    }
    return out;
}

// Problems, one a line, for a failure message.
inline std::string describe(const GestureReport& report) {
    std::string out;
    for (const std::string& p : report.problems) out += p + "\n";
    return out;
}

} // namespace orvanta::test
