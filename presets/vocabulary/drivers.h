#pragma once
// The simple mode's drivers (what a player drags onto a control to make it
// move) and the words its amount faders show. No toolkit header: the
// simple-mode models name drivers without the editor. Any thread; the word
// lists are built when the library loads and live until it unloads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::editor {

struct DriverRow {
    const char* name;    // the chip's label
    const char* tooltip;
};

// In tray order; the position is the driver kind a drag carries.
inline constexpr std::array<DriverRow, 4> drivers = {{
    {"wobble", "Drag onto something to make it wobble"},
    {"velocity", "Drag onto something to follow how hard you play"},
    {"wheel", "Drag onto something to follow the mod wheel"},
    {"random", "Drag onto something to vary it a little on every note"},
}};

inline constexpr const char* kDriverPayload = "orvanta.driver";
inline constexpr std::uint32_t kDriverColour = 0xFF8DC63F;

// The driver's name; "wobble" for a kind outside the table.
std::string_view driverName(std::uint32_t kind);

// "none" .. "all of it": one list for the Motion page's lane amounts, an equal
// one for the Sound page's effect amount.
const std::vector<std::string>& laneAmountWords();
const std::vector<std::string>& effectAmountWords();

// The word an amount fader shows for a 0..1 value: the nearest of the words
// (choiceIndex over their count); empty when there are none.
std::string_view amountWord(const std::vector<std::string>& words, float value);

} // namespace lumo::editor
