// Prints the parameter table: row, id, range, default, kind and group, then a
// count of rows per kind. A development aid run by the main build job.
#include "engine/params.h"

#include <cstdio>

using namespace lumo::instrument;

namespace {
// Every kind without a case of its own falls to the default and reads "choice". main calls this
// only for rows where isChoiceParam is false.
const char* kindName(ParamKind kind) {
    switch (kind) {
    case ParamKind::Number: return "number";
    case ParamKind::Percent: return "percent";
    case ParamKind::Measured: return "measured";
    case ParamKind::Integer: return "integer";
    default: return "choice";
    }
}
} // namespace

int main() {
    // Indexed by the numeric value of each kind, so kParamKindCount must stay above the largest
    // one.
    int perKind[kParamKindCount] = {};
    std::printf("%-4s %-26s %-12s %-12s %-12s %-9s %s\n", "row", "id", "min", "max", "default", "kind", "group");
    for (int row = 0; row < kParamCount; ++row) {
        const ParamDef& d = *paramDef(row);
        ++perKind[static_cast<std::uint32_t>(d.kind)];
        char kind[24];
        if (isChoiceParam(row))
            std::snprintf(kind, sizeof kind, "choice/%zu", choiceIds(d.kind).size());
        else
            std::snprintf(kind, sizeof kind, "%s", kindName(d.kind));
        // The c_str pointers come from temporaries that live until this call ends, so they must
        // not be stored for later use.
        std::printf("%-4d %-26s %-12s %-12s %-12s %-9s %s\n", row, d.id, formatParamText(row, d.min).c_str(),
                    formatParamText(row, d.max).c_str(), formatParamText(row, d.defaultValue).c_str(), kind,
                    d.group);
    }
    // The four labels rely on the kinds number, percent, measured and integer having the values 0
    // to 3 in that order. Choice is whatever remains of kParamCount.
    std::printf("\n%d parameters: %d number, %d percent, %d measured, %d integer, %d choice\n", kParamCount,
                perKind[0], perKind[1], perKind[2], perKind[3],
                kParamCount - perKind[0] - perKind[1] - perKind[2] - perKind[3]);
    return 0;
}
