// Fuzzes the reader and writer of "settings.ini" on the text itself, as the
// store's load and save use them (the file steps around them have tests of
// their own): whatever the file holds, reading never throws or crashes,
// every number read is a number or the default, a save that changes nothing
// leaves the text byte for byte, and every value survives a save and a load
// exactly, blanks at its ends and line breaks included, after one round.
#include "presets/settings/settings.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using orvanta::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumo::SettingsTextRead read = lumo::readSettingsText(text);
    // A store holding what a load of this text gives (a store without a
    // file never touches the disk).
    static lumo::Settings store = lumo::Settings::forFile({});
    store.values = read.values;
    std::set<std::string, std::less<>> keys;
    for (const auto& [key, value] : read.values) {
        check(!key.empty(), "empty key");
        check(key.find('\n') == std::string::npos && key.find('=') == std::string::npos, "a key is one line's");
        const double x = store.number(key, 0.25);
        const double back = lumo::parseSettingsNumber(value).value_or(0.25);
        check(std::isnan(x) ? std::isnan(back) : x == back, "number");
        store.wholeNumber(key, 7);
        if (const auto number = lumo::parseSettingsNumber(value)) {
            const std::string written = lumo::settingsNumberText(*number);
            const auto back = lumo::parseSettingsNumber(written);
            check(back.has_value(), "a written number reads");
            check(std::isnan(*number) ? std::isnan(*back) : *back == *number, "a written number reads back exactly");
        }
        keys.insert(key);
    }

    check(lumo::writeSettingsText(text, {}, read.values) == text, "a save of nothing keeps every byte");
    const std::string saved = lumo::writeSettingsText(text, keys, read.values);
    const lumo::SettingsTextRead again = lumo::readSettingsText(saved);
    check(again.values == read.values, "every value survives a save and a load");
    check(lumo::writeSettingsText(saved, keys, again.values) == saved, "a second save writes the same text");
    return 0;
}
