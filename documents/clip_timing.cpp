/*
 * Reads and writes the clip's tempo, meter and swing lists, and turns grid texts into beats. The
 * three readers share readList, which walks the array, builds paths and handles refused items,
 * while a small function for each list decides whether an entry is good and fills it. The three
 * writers share writeList in the same way. List order is left as it came, with one entry for each
 * item, and nothing here sorts or merges by position.
 */
#include "documents/clip_timing.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "documents/object_reader.h"
#include "documents/whole_numbers.h"

#include <utility>

namespace lumo::doc {

namespace {

// Reads each item with `readEntry` (which fills a good entry and returns true),
// or keeps it as written after the list's warning.
template <class Entry, class ReadEntry>
std::vector<Entry> readList(const json::Value& array, const std::string& path, Diagnostics& diagnostics,
                            const char* code, const char* message, ReadEntry readEntry) {
    std::vector<Entry> list;
    list.reserve(array.items().size());
    for (std::size_t i = 0; i < array.items().size(); ++i) {
        const json::Value& item = array.items()[i];
        const std::string itemPath = indexPath(path, i);
        // A fresh entry for each item, so members that the item leaves out take the type's
        // defaults and not values from the item before.
        Entry entry;
        bool good = false;
        if (item.kind() == json::Kind::Object) {
            ObjectReader reader(item, itemPath, diagnostics);
            good = readEntry(reader, entry);
            // Taken after readEntry, when the reader knows which members were used, and only for a
            // good entry: a refused one is held whole in asRead.
            if (good) entry.keptMembers = unreadMembers(reader);
        }
        if (!good) {
            addWarning(diagnostics, code, itemPath, message);
            // Clears whatever readEntry may have filled before it returned false.
            entry = Entry{};
            entry.keptAsWritten = true;
        }
        // Stands after the reset, which would otherwise wipe it; good and refused entries both
        // need it for writing.
        entry.asRead = item;
        list.push_back(std::move(entry));
    }
    return list;
}

template <class Entry, class WriteEntry>
json::Value writeList(const std::vector<Entry>& list, WriteEntry writeEntry) {
    json::Value out = json::Value::makeArray();
    out.reserve(list.size());
    // writeEntry sees good entries only, so it need not check the flag or cope with an entry that
    // holds nothing but defaults and asRead.
    for (const Entry& entry : list) out.append(entry.keptAsWritten ? entry.asRead : writeEntry(entry));
    return out;
}

// A double holds every 32-bit integer exactly, so the number written equals the field.
json::Value integer(std::int32_t value) { return json::Value::makeNumber(static_cast<double>(value)); }

} // namespace

// Gives the length of one grid step in beats, a beat being a quarter note, or nothing when the
// text is not two whole numbers of at least 1 around a slash.
std::optional<double> parseGrid(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto n = parseWholeInt32(text.substr(0, slash));
    const auto d = parseWholeInt32(text.substr(slash + 1));
    // The lower limit on d also keeps the division below away from zero.
    if (!n || !d || *n < 1 || *d < 1) return std::nullopt;
    // A whole note has 4 beats: "1/16" gives 1 * 4 / 16 = 0.25 and "3/8" gives 3 * 4 / 8 = 1.5.
    // Working in doubles avoids integer division and overflow of n * 4.
    return static_cast<double>(*n) * 4.0 / static_cast<double>(*d);
}

std::vector<TempoChange> readTempo(const json::Value& array, const std::string& path, Diagnostics& diagnostics) {
    return readList<TempoChange>(array, path, diagnostics, "bad-tempo", "Expected {at, bpm > 0}; kept as written, not used",
                                 [](ObjectReader& reader, TempoChange& entry) {
                                     const auto at = readNumber(reader, "at");
                                     const auto bpm = readNumber(reader, "bpm");
                                     // Written as a negation so that NaN, for which every
                                     // comparison is false, is refused along with 0 and negative
                                     // tempos.
                                     if (!at || !bpm || !(*bpm > 0.0)) return false;
                                     entry.at = *at;
                                     entry.bpm = *bpm;
                                     return true;
                                 });
}

std::vector<MeterChange> readMeter(const json::Value& array, const std::string& path, Diagnostics& diagnostics) {
    return readList<MeterChange>(array, path, diagnostics, "bad-meter", "Expected {at, num, den}; kept as written, not used",
                                 [](ObjectReader& reader, MeterChange& entry) {
                                     const auto at = readNumber(reader, "at");
                                     const auto num = readNumber(reader, "num");
                                     const auto den = readNumber(reader, "den");
                                     // The limit applies before truncation, so 0.5 is refused here
                                     // and never becomes 0. The negated form refuses NaN too.
                                     if (!at || !num || !den || !(*num >= 1.0) || !(*den >= 1.0)) return false;
                                     // Range-checked as doubles before they become integers.
                                     const auto n = truncateToInt32(*num);
                                     // Fractions are dropped: num 4.7 and den 4 give 4/4. A value
                                     // such as 3e9, beyond 32 bits, has no result and the entry is
                                     // kept as written.
                                     const auto d = truncateToInt32(*den);
                                     if (!n || !d) return false;
                                     entry.at = *at;
                                     entry.num = *n;
                                     entry.den = *d;
                                     return true;
                                 });
}

// An entry needs bar and amount, while grid and voice may be missing. Bar is truncated like a
// meter number, so 2.9 becomes 2.
std::vector<SwingSetting> readSwing(const json::Value& array, const std::string& path, Diagnostics& diagnostics) {
    return readList<SwingSetting>(
        array, path, diagnostics, "bad-swing",
        "Expected {bar, grid, amount} with a readable grid; kept as written, not used",
        [](ObjectReader& reader, SwingSetting& entry) {
            const auto bar = readNumber(reader, "bar");
            const auto amount = readNumber(reader, "amount");
            auto grid = readString(reader, "grid");
            // A grid that is given must parse, so "16" or an empty text refuses the entry; an
            // absent grid passes and leaves the default in place.
            if (!bar || !amount || (grid && !parseGrid(*grid))) return false;
            const auto barNumber = truncateToInt32(*bar);
            if (!barNumber) return false;
            entry.bar = *barNumber;
            entry.amount = *amount;
            if (grid) entry.grid = std::move(*grid);
            // Read after the last check, so trouble with voice cannot refuse an otherwise good
            // entry.
            if (auto voice = readString(reader, "voice")) entry.voice = std::move(*voice);
            return true;
        });
}

json::Value writeTempo(const std::vector<TempoChange>& tempo) {
    return writeList(tempo, [](const TempoChange& entry) {
        json::Value out = json::Value::makeObject();
        out.set("at", json::Value::makeNumber(entry.at));
        out.set("bpm", json::Value::makeNumber(entry.bpm));
        // No list of absent members is needed, as a good entry has both `at` and `bpm`.
        overlayMembers(out, entry.keptMembers, entry.asRead);
        return out;
    });
}

json::Value writeMeter(const std::vector<MeterChange>& meter) {
    return writeList(meter, [](const MeterChange& entry) {
        json::Value out = json::Value::makeObject();
        out.set("at", json::Value::makeNumber(entry.at));
        out.set("num", integer(entry.num));
        out.set("den", integer(entry.den));
        overlayMembers(out, entry.keptMembers, entry.asRead);
        return out;
    });
}

json::Value writeSwing(const std::vector<SwingSetting>& swing) {
    return writeList(swing, [](const SwingSetting& entry) {
        json::Value out = json::Value::makeObject();
        out.set("bar", integer(entry.bar));
        out.set("grid", json::Value::makeString(entry.grid));
        if (!entry.voice.empty()) out.set("voice", json::Value::makeString(entry.voice));
        out.set("amount", json::Value::makeNumber(entry.amount));
        // `grid` is set above even at "1/16", so its pair compares with that text to show the
        // field may merely hold the default; voice counts as absent when empty.
        overlayKeptMembers(out, entry.keptMembers, entry.asRead,
                           {{"grid", entry.grid == "1/16"}, {"voice", entry.voice.empty()}});
        return out;
    });
}

} // namespace lumo::doc
