#include "presets/settings/settings.h"

#include "presets/platform/exclusive_files.h"
#include "presets/platform/settings_files.h"
#include "presets/platform/system_files.h"

#include <bit>
#include <chrono>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

namespace lumo {
namespace {

using lumo::instrument::settingsPathText;

constexpr const char* kNoFolder = "Cannot find the user's settings folder";
constexpr const char* kFileName = "settings.ini";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The value after "=": blanks before it and unescaped blanks after it belong
// to the line, not to the value. A backslash followed by n gives a line feed,
// by r a carriage return, by any other byte that byte (a blank so escaped is
// kept at either end); a backslash that is the last byte stays.
std::string readValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    std::string out;
    out.reserve(text.size() - i);
    std::size_t kept = 0;  // the value ends after the last byte that is no unescaped blank
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
            kept = out.size();
            continue;
        }
        out.push_back(c);
        if (!isBlank(c)) kept = out.size();
    }
    out.resize(kept);
    return out;
}

// A backslash is written "\\", a line feed "\n", a carriage return "\r"; a
// space or tab at either end of the value gets a backslash before it, so the
// reader does not take it for the blanks around "=". Files written before
// never escaped a blank (their backslashes came in pairs), so they read as
// they always did.
void appendEscaped(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            if ((c == ' ' || c == '\t') && (i == 0 || i + 1 == value.size())) out.push_back('\\');
            out.push_back(c);
        }
    }
}

using Values = std::map<std::string, std::string, std::less<>>;

// One line of the file as written (without its line feed; a carriage return
// before it is kept), and the key it sets: empty for blank lines, comments
// and lines that are not key = value.
struct Line {
    std::string text;
    std::string key;
    std::string value;
};

// The UTF-8 byte-order mark some editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct SettingsText {
    bool byteOrderMark = false;  // the text began with one; it stays at a save
    std::vector<Line> lines;
    bool finalLineFeed = true;  // false when the last line has no line feed
    std::size_t firstBad = 0;   // number of the first line that is not key = value, 0 when none
};

SettingsText parseText(std::string_view text) {
    SettingsText parsed;
    if (text.starts_with(kByteOrderMark)) {
        parsed.byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        parsed.finalLineFeed = end != std::string_view::npos;
        if (!parsed.finalLineFeed) end = text.size();
        Line line;
        line.text = std::string(text.substr(start, end - start));
        start = end + 1;
        std::string_view raw = line.text;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // a CR LF line end
        const std::string_view trimmed = trim(raw);
        if (!trimmed.empty() && trimmed.front() != '#' && trimmed.front() != ';') {
            const std::size_t equals = raw.find('=');
            const std::string_view key =
                equals == std::string_view::npos ? std::string_view() : trim(raw.substr(0, equals));
            if (key.empty()) {
                if (parsed.firstBad == 0) parsed.firstBad = parsed.lines.size() + 1;
            } else {
                line.key = std::string(key);
                line.value = readValue(raw.substr(equals + 1));
            }
        }
        parsed.lines.push_back(std::move(line));
    }
    return parsed;
}

// The last line of a key wins.
Values valuesOf(const SettingsText& parsed) {
    Values values;
    for (const Line& line : parsed.lines)
        if (!line.key.empty()) values.insert_or_assign(line.key, line.value);
    return values;
}

// The file's text with the changed keys written in: the last line of a key
// takes its new value (keeping a CR LF line end), keys the file lacks follow
// at the end in key order, and every other line stays byte for byte.
std::string renderText(const SettingsText& parsed, const std::set<std::string, std::less<>>& changed,
                       const Values& values) {
    std::map<std::string_view, std::size_t> lastLine;
    for (std::size_t i = 0; i < parsed.lines.size(); ++i)
        if (!parsed.lines[i].key.empty()) lastLine[parsed.lines[i].key] = i;
    const bool crlf = !parsed.lines.empty() && !parsed.lines.front().text.empty() &&
                      parsed.lines.front().text.back() == '\r';

    std::vector<std::string> texts;
    texts.reserve(parsed.lines.size());
    for (const Line& line : parsed.lines) texts.push_back(line.text);
    std::vector<std::string> appended;
    for (const std::string& key : changed) {
        const auto value = values.find(key);
        if (value == values.end()) continue;
        std::string text = key + " = ";
        appendEscaped(text, value->second);
        if (const auto at = lastLine.find(key); at != lastLine.end()) {
            std::string& old = texts[at->second];
            if (!old.empty() && old.back() == '\r') text.push_back('\r');
            old = std::move(text);
        } else {
            appended.push_back(std::move(text));
        }
    }

    std::string out(parsed.byteOrderMark ? kByteOrderMark : std::string_view());
    const std::size_t bodyStart = out.size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += texts[i];
        if (i + 1 < texts.size() || parsed.finalLineFeed) out.push_back('\n');
    }
    const std::string_view ending = crlf ? "\r\n" : "\n";
    if (!appended.empty() && out.size() > bodyStart && out.back() != '\n') out += ending;
    for (const std::string& text : appended) {
        out += text;
        out += ending;
    }
    // A first line whose text begins with the mark's bytes (a key that
    // starts with them) would lose them to the reader as the file's mark:
    // a mark of the file's own goes before it.
    if (!parsed.byteOrderMark && std::string_view(out).starts_with(kByteOrderMark))
        out.insert(0, kByteOrderMark);
    return out;
}

} // namespace

SettingsTextRead readSettingsText(std::string_view text) {
    const SettingsText parsed = parseText(text);
    return {valuesOf(parsed), parsed.firstBad};
}

std::string writeSettingsText(std::string_view text, const std::set<std::string, std::less<>>& keys,
                              const std::map<std::string, std::string, std::less<>>& values) {
    return renderText(parseText(text), keys, values);
}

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
    // Read under the save's lock when it is free, so that no save replaces
    // the file while it is open here (on Windows that makes the save try
    // again). A store is made when an instance's editor first opens, which
    // never waits: a lock another instance holds, or one that cannot be had
    // (no folder yet, a folder of that name), and the file is read all the
    // same; a save puts its text in place in one step, so the file is always
    // whole.
    std::string lockMessage;
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const bool folderExists = lumo::instrument::pathKind(folder) == lumo::instrument::PathKind::Folder;
    const auto lock = folderExists
                          ? lumo::instrument::FileLock::acquire(lockPath, lockMessage, std::chrono::milliseconds(0))
                          : std::optional<lumo::instrument::FileLock>();
    const auto read = lumo::instrument::readSmallFile(file);
    if (read.status == lumo::instrument::SmallFileStatus::Missing) return;  // a first run has no file
    if (read.status != lumo::instrument::SmallFileStatus::Ok) {
        lastError = "Cannot read " + settingsPathText(file) + ": " + read.reason;
        return;
    }
    SettingsTextRead parsed = readSettingsText(read.bytes);
    values = std::move(parsed.values);
    if (parsed.firstBadLine != 0 && lastError.empty()) {
        lastError =
            settingsPathText(file) + ": line " + std::to_string(parsed.firstBadLine) + " is not key = value; skipped";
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
    std::string systemMessage;
    if (!folder.empty() && !lumo::instrument::createFolders(folder, systemMessage)) {
        lastError = "Cannot create " + settingsPathText(folder) + ": " + systemMessage;
        return false;
    }

    // Other instances share the file: under the lock the file is read again
    // and only the keys changed here are written into what it holds, so no
    // instance erases another's changes, and every line the store does not
    // own (comments, lines it cannot read) stays where it was.
    std::string lockMessage;
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    const auto lock = lumo::instrument::FileLock::acquire(lockPath, lockMessage);
    if (!lock) {
        lastError = "Cannot lock " + settingsPathText(lockPath) + ": " + lockMessage;
        return false;
    }
    // A settings file that is a link (into a folder of dotfiles, say) stays
    // one: the file it leads to is replaced, beside itself.
    const std::filesystem::path target = lumo::instrument::resolveLinks(file);
    const std::filesystem::path targetFolder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Every save of this file writes beside it under the lock held here, so
    // a temporary file of ours in its folder is a dead save's; the folder a
    // link leads to may hold others' files, and only stale ones go there.
    lumo::instrument::removeStaleTemporaries(folder.empty() ? std::filesystem::path(".") : folder,
                                             lumo::instrument::TemporarySweep::UnderLock);
    if (targetFolder != folder) lumo::instrument::removeStaleTemporaries(targetFolder);
    const auto read = lumo::instrument::readSmallFile(target);
    if (read.status == lumo::instrument::SmallFileStatus::CannotRead) {
        lastError = "Cannot read " + settingsPathText(target) + ": " + read.reason;
        return false;
    }
    const std::string text = writeSettingsText(
        read.status == lumo::instrument::SmallFileStatus::Ok ? std::string_view(read.bytes) : std::string_view(),
        changed_, values);

    std::filesystem::path temporary;
    if (!lumo::instrument::writeTemporaryFile(targetFolder, text, temporary, systemMessage)) {
        // The file the user knows, not the temporary name beside it.
        lastError = "Cannot write " + settingsPathText(file) + ": " + systemMessage;
        return false;
    }
    if (!lumo::instrument::moveFileOver(temporary, target, systemMessage)) {
        lastError = "Cannot replace " + settingsPathText(target) + ": " + systemMessage;
        std::string ignored;
        lumo::instrument::removeFileIfPresent(temporary, ignored);
        return false;
    }
    lumo::instrument::flushFolder(targetFolder);
    values = readSettingsText(text).values;
    changed_.clear();
    return true;
}

} // namespace lumo
