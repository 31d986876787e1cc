#include "presets/settings/settings.h"

#include "presets/platform/exclusive_files.h"
#include "presets/platform/settings_files.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace lumo {
namespace {

using lumo::instrument::settingsPathText;

constexpr const char* kNoFolder = "Cannot find the user's settings folder";
constexpr const char* kFileName = "settings.ini";

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    }
    return out;
}

void appendEscaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out.push_back(c);
    }
}

// Reads "key = value" lines into the map (the last of one key wins); gives
// the number of the first line that is not one, 0 when every line is.
std::size_t parseInto(std::string_view text, std::map<std::string, std::string, std::less<>>& values) {
    std::size_t firstBad = 0;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::size_t equals = line.find('=');
        const std::string_view key = equals == std::string_view::npos ? std::string_view() : trim(line.substr(0, equals));
        if (key.empty()) {
            if (firstBad == 0) firstBad = lineNumber;
            continue;
        }
        values.insert_or_assign(std::string(key), unescape(trim(line.substr(equals + 1))));
    }
    return firstBad;
}

} // namespace

std::string settingsNumberText(double value) {
    if (std::isnan(value)) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
        const std::uint64_t quietBit = std::uint64_t{1} << 51;
        const bool negative = std::signbit(value);
        // The processor's default NaN: negative, nothing but the quiet bit.
        if (negative && mantissa == quietBit) return "-nan(ind)";
        return std::string(negative ? "-" : "") + ((mantissa & quietBit) ? "nan" : "nan(snan)");
    }
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseSettingsNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

Settings::Settings(std::string_view product) {
    const std::filesystem::path folder = lumo::instrument::userSettingsFolder(product);
    if (folder.empty()) {
        lastError = kNoFolder;
        return;
    }
    file = folder / kFileName;
    load();
}

Settings Settings::forFile(std::filesystem::path settingsFile) {
    Settings settings;
    settings.file = std::move(settingsFile);
    if (settings.file.empty()) settings.lastError = kNoFolder;
    else settings.load();
    return settings;
}

void Settings::load() {
    // Read under the lock a save holds: on Windows a file open for reading
    // cannot be replaced, so an instance starting while another saves would
    // make that save fail. Without a lock (no folder yet, or one that cannot
    // be written) the file is read all the same.
    std::string lockMessage;
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    std::error_code ec;
    const bool folderExists =
        std::filesystem::is_directory(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path(), ec);
    const auto lock = folderExists ? lumo::instrument::FileLock::acquire(lockPath, lockMessage)
                                   : std::optional<lumo::instrument::FileLock>();
    const auto read = lumo::instrument::readSmallFile(file);
    if (read.status == lumo::instrument::SmallFileStatus::Missing) return;  // a first run has no file
    if (read.status != lumo::instrument::SmallFileStatus::Ok) {
        lastError = "Cannot read " + settingsPathText(file);
        return;
    }
    const std::size_t badLine = parseInto(read.bytes, values);
    if (badLine != 0 && lastError.empty()) {
        lastError = settingsPathText(file) + ": line " + std::to_string(badLine) + " is not key = value; skipped";
    }
}

std::string Settings::string(std::string_view key, std::string_view fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string(fallback) : it->second;
}

double Settings::number(std::string_view key, double fallback) const {
    const auto it = values.find(key);
    if (it == values.end()) return fallback;
    return parseSettingsNumber(it->second).value_or(fallback);
}

std::int32_t Settings::wholeNumber(std::string_view key, std::int32_t fallback) const {
    double value = number(key, static_cast<double>(fallback));
    if (std::isnan(value)) return fallback;
    if (value < -2147483648.0) value = -2147483648.0;
    if (value > 2147483647.0) value = 2147483647.0;
    return static_cast<std::int32_t>(value);
}

void Settings::setString(std::string_view key, std::string_view value) {
    values.insert_or_assign(std::string(key), std::string(value));
    changed_.emplace(key);
}

void Settings::setNumber(std::string_view key, double value) { setString(key, settingsNumberText(value)); }

bool Settings::save() {
    lastError.clear();
    if (file.empty()) {
        lastError = kNoFolder;
        return false;
    }
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        lastError = "Cannot create " + settingsPathText(folder) + ": " + ec.message();
        return false;
    }

    // Other instances share the file: under the lock the file is read again
    // and only the keys changed here are written over what it holds, so no
    // instance erases another's changes.
    std::string lockMessage;
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    const auto lock = lumo::instrument::FileLock::acquire(lockPath, lockMessage);
    if (!lock) {
        lastError = "Cannot lock " + settingsPathText(lockPath) + ": " + lockMessage;
        return false;
    }
    lumo::instrument::removeStaleTemporaries(folder);
    std::map<std::string, std::string, std::less<>> merged;
    const auto read = lumo::instrument::readSmallFile(file);
    if (read.status == lumo::instrument::SmallFileStatus::CannotRead) {
        lastError = "Cannot read " + settingsPathText(file);
        return false;
    }
    if (read.status == lumo::instrument::SmallFileStatus::Ok) parseInto(read.bytes, merged);
    for (const std::string& key : changed_) {
        const auto it = values.find(key);
        if (it != values.end()) merged.insert_or_assign(key, it->second);
    }

    std::string text;
    for (const auto& [key, value] : merged) {
        text += key;
        text += " = ";
        appendEscaped(text, value);
        text.push_back('\n');
    }

    std::filesystem::path temporary;
    std::string systemMessage;
    if (!lumo::instrument::writeTemporaryFile(folder.empty() ? std::filesystem::path(".") : folder, text, temporary,
                                              systemMessage)) {
        lastError = "Cannot write " + settingsPathText(temporary);
        return false;
    }
    if (!lumo::instrument::moveFileOver(temporary, file, systemMessage)) {
        lastError = "Cannot replace " + settingsPathText(file) + ": " + systemMessage;
        std::string ignored;
        lumo::instrument::removeFileIfPresent(temporary, ignored);
        return false;
    }
    values = std::move(merged);
    changed_.clear();
    return true;
}

} // namespace lumo
