#pragma once
// The editor's per-user preferences in "settings.ini" inside the user's
// settings folder: a map of text keys to text values with number conversions,
// read at construction; save writes the keys changed since. It knows nothing about
// what its keys mean ("ui.mode", "audition.tempo", ...) and has no defaults;
// callers pass theirs. Problems go to lastError, each with its reason; the
// store never throws or logs. Main (GUI) thread only; instances
// share the file through save's lock.
//
// File: "key = value" lines, LF line ends (a CR before the LF is read too),
// UTF-8; a byte-order mark before the first line is read past and kept at a
// save. On reading, blank lines and lines starting with "#" or ";" are
// comments, a line without "=" or with an empty key is skipped, and the last
// of two lines with one key wins. In values a backslash is written "\\", a
// line feed "\n", a carriage return "\r", and a space or tab at either end of
// the value gets a backslash before it ("\ "): blanks around "=" and at the
// line's end are not part of the value, escaped ones are. A save rewrites only
// the lines of the keys it changed and adds new keys at the end in key order;
// comments, blank lines and lines the store does not read stay as written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lumo {

class Settings {
public:
    // Finds the folder of the product (Quorvale/<product> in the user's
    // settings folder) and loads its "settings.ini"; with no folder, lastError
    // says so and nothing is loaded or ever saved.
    explicit Settings(std::string_view product);
    // A store over this settings file (empty: none), loaded at once.
    static Settings forFile(std::filesystem::path settingsFile);

    // The stored text, or the default when the key is absent.
    std::string string(std::string_view key, std::string_view fallback) const;
    // The stored text read whole as a decimal number (no plus sign, no
    // hexadecimal; inf, infinity and nan in any case), else the default.
    double number(std::string_view key, double fallback) const;
    // number() truncated toward zero after saturating in double to the int32
    // range; NaN gives the default.
    std::int32_t wholeNumber(std::string_view key, std::int32_t fallback) const;

    // Change the map only; nothing is written until save.
    void setString(std::string_view key, std::string_view value);
    // The shortest text that reads back as exactly the value; "inf", "nan",
    // "nan(snan)" or "nan(ind)" (the processor's default NaN) with "-" for a
    // set sign bit.
    void setNumber(std::string_view key, double value);

    // Writes the keys changed since the last save into what the file holds
    // now: under a lock file ("settings.ini.lock") the file is read again,
    // the changed keys are put in, and the text goes to a temporary file of
    // its own beside the file, is flushed and moved over it, and the folder
    // is flushed; the map then holds what the file holds. Another instance's
    // keys are never erased. A settings file that is a symbolic link stays
    // one: the file it leads to is replaced beside itself. True when the file
    // is in place. A failed save leaves the previous file as it was, keeps the
    // changed keys for the next save and says why in lastError.
    bool save();

    std::filesystem::path file;  // empty when no folder could be found
    std::map<std::string, std::string, std::less<>> values;
    std::string lastError;

private:
    Settings() = default;
    void load();

    std::set<std::string, std::less<>> changed_;  // keys set since the last save
};

// A settings file's text as the store reads it: the values (the last line of
// a key wins) and the number of the first line that is not key = value (0
// when every line is).
struct SettingsTextRead {
    std::map<std::string, std::string, std::less<>> values;
    std::size_t firstBadLine = 0;
};
SettingsTextRead readSettingsText(std::string_view text);

// The text as a save leaves it: the last line of each of `keys` takes its
// value from `values` (escaped, keeping a CR LF line end), keys the text
// lacks follow at the end in key order, every other line stays byte for byte.
std::string writeSettingsText(std::string_view text, const std::set<std::string, std::less<>>& keys,
                              const std::map<std::string, std::string, std::less<>>& values);

// The text setNumber stores for a value.
std::string settingsNumberText(double value);
// The number a stored text gives, when it parses whole (a number beyond the
// double range does not).
std::optional<double> parseSettingsNumber(std::string_view text);

} // namespace lumo
