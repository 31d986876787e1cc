/*
 * Names a driver by its number and words a 0..1 amount by rounding it to the nearest entry of a
 * word list.
 */
#include "presets/vocabulary/drivers.h"

#include "presets/vocabulary/choice.h"

namespace lumo::editor {
namespace {
// Built at load, before any editor exists.
const std::vector<std::string> kLaneAmountWords = {"none", "a little", "half", "a lot", "all of it"};
const std::vector<std::string> kEffectAmountWords = {"none", "a little", "half", "a lot", "all of it"};
} // namespace

std::string_view driverName(std::uint32_t kind) {
    return kind < drivers.size() ? drivers[kind].name : drivers[0].name;
}

const std::vector<std::string>& laneAmountWords() { return kLaneAmountWords; }
const std::vector<std::string>& effectAmountWords() { return kEffectAmountWords; }

// The view points into `words`, which must outlive it.
std::string_view amountWord(const std::vector<std::string>& words, float value) {
    // choiceIndex reads the count as signed, so a larger size could turn negative.
    if (words.empty() || words.size() > 0x7fffffffu) return {};
    // With five words, 0.6 gives 2.4, so index 2, "half"; 0.625 gives 2.5, so index 3.
    const std::int32_t i = choiceIndex(static_cast<std::uint32_t>(words.size()), value);
    return i < 0 ? std::string_view{} : std::string_view{words[static_cast<std::size_t>(i)]};
}

} // namespace lumo::editor
