/*
 * Converts a parameter's value between its own range, a 0..1 position and text, and writes edits
 * back through Param. Limiting and rounding to whole steps sit in small helpers, so that
 * positions, displayed text and stored values follow the same rules. Text is read and written
 * without the locale. An edit runs from editParam through the begin, set and end calls of the
 * Param; FloatParam carries these out on a float held elsewhere and tells its owner through
 * callbacks.
 */
#include "ui/param/param.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace lumo::ui {

namespace {

struct Range {
    float lo;
    float hi;
};

// A range may run downwards, with min above max. Limiting needs the ordered pair, while the
// mappings use min and max as given, so that position 0 still means min.
Range range(const ParamInfo& info) { return {std::min(info.min, info.max), std::max(info.min, info.max)}; }

// hi above hi, lo below lo, else the value itself: a NaN passes through.
float limit(const ParamInfo& info, float v) {
    const Range r = range(info);
    if (v > r.hi) return r.hi;
    if (r.lo > v) return r.lo;
    return v;
}

// With choices the value is an index into them, so it takes whole numbers even when integer is not
// set.
bool discrete(const ParamInfo& info) { return info.integer || !info.choices.empty(); }

// std::round rounds halves away from zero.
float limitAndStep(const ParamInfo& info, float v) {
    const float u = limit(info, v);
    return discrete(info) ? std::round(u) : u;
}

int autoDecimals(float x) {
    // The size is judged before rounding: 123.4 gets no decimals, 12.34 one and 1.234 two. A NaN
    // fails both tests and gets two.
    const float a = std::fabs(x);
    if (a >= 100.0f) return 0;
    if (a >= 10.0f) return 1;
    return 2;
}

// ASCII only, whatever the process locale: under a single-byte locale the C
// library would take bytes of UTF-8 letters for spaces or capitals.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly one decimal number: '-'? (digits ('.' digits?)? | '.' digits)
// ([eE] [+-]? digits)?. Parsed without the locale, so a host's decimal comma
// changes nothing.
std::optional<double> decimalNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail.
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
        // An exponent mark without digits rejects the whole text: "1e" is not read as 1.
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0.0;
    // The scan above is needed because from_chars also accepts "inf" and "nan" and stops quietly
    // at the first character it can't use. A number beyond double's range, such as 1e999, comes
    // back as an error and gives no value.
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Suffix {
    std::string_view text;
    double factor;
};
// The first match wins, so a longer suffix must stand before one it ends with: were "hz" tried
// before "khz", "2 kHz" would leave "2 k", which is no number. Texts are compared without case,
// and the factor leads to the stored unit: 250 ms becomes 0.25.
constexpr Suffix kSuffixes[] = {{"khz", 1000.0}, {"hz", 1.0}, {"ms", 0.001}, {"s", 1.0}, {"db", 1.0},
                                {"ct", 1.0},     {"st", 1.0}, {"%", 0.01},   {"k", 1000.0}};

} // namespace

float clamp(const ParamInfo& info, float v) { return limitAndStep(info, v); }

float toNormalized(const ParamInfo& info, float v) {
    // An empty range has only one position, and the mappings below would divide by zero.
    if (info.max == info.min) return 0.0f;
    const float u = limit(info, v);
    switch (info.mapping) {
    // Works for a downward range too, as the signs cancel: min 10, max 0 and value 7.5 give 0.25.
    case 0: return (u - info.min) / (info.max - info.min);
    // Equal ratios take equal distances: from 20 to 20000, the value 200 lies at 1/3. Both limits
    // must be non-zero and of the same sign.
    case 1: return std::log(u / info.min) / std::log(info.max / info.min);
    // With exponent 2 on 0..100, the value 25 lies at 0.5, and fromNormalized leads back with 0.5
    // squared times 100.
    case 2: return std::pow((u - info.min) / (info.max - info.min), 1.0f / info.exponent);
    default: return 0.0f;
    }
}

float fromNormalized(const ParamInfo& info, float t) {
    t = t > 1.0f ? 1.0f : (0.0f > t ? 0.0f : t);
    float v = 0.0f;
    switch (info.mapping) {
    case 0: v = (info.max - info.min) * t + info.min; break;
    case 1: v = info.min * std::pow(info.max / info.min, t); break;
    case 2: v = std::pow(t, info.exponent) * (info.max - info.min) + info.min; break;
    default: return info.min;
    }
    // Brings discrete parameters to a whole step (0..4 at 0.6 gives 2.4, then 2) and removes any
    // overshoot from rounding in pow.
    return clamp(info, v);
}

std::string formatFixed(double v, int decimals, bool plusSign) {
    // The largest float has 39 digits before the point; 30 decimals, a sign and
    // the point fit with room to spare.
    char buffer[96];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                 std::clamp(decimals, 0, 30));
    // A number too long for the buffer gives an empty text, not a cut one.
    std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
    // Drops the minus of a value that rounded to zero: -0.001 with two decimals reads "0.00". This
    // must come before the plus sign is added, which looks at the first character.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    if (plusSign && !text.empty() && text[0] != '-' && !std::isnan(v)) text.insert(0, 1, '+');
    return text;
}

std::string formatGeneral(double v, int digits) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general,
                                 std::clamp(digits, 1, 17));
    return std::string(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

int choiceIndex(float v, int n) {
    if (n <= 0 || std::isnan(v)) return 0;
    const float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    // Compared as floats before the cast, so a huge or infinite value never reaches the int
    // conversion. With n = 3, 1.6 gives 2, 7 gives 2 and -1 gives 0.
    if (r >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(r);
}

std::string format(const ParamInfo& info, float v) {
    // Limited and stepped first, so the text shows the value that clamp would give, not the raw
    // one.
    const float u = limitAndStep(info, v);
    if (!info.choices.empty()) {
        const int n = static_cast<int>(std::min<std::size_t>(info.choices.size(), INT_MAX));
        return info.choices[static_cast<std::size_t>(choiceIndex(u, n))];
    }
    if (!info.textAtMin.empty() && u <= range(info).lo) return info.textAtMin;
    // Integers show no decimals, then a count set in info applies, then the unit's own default n.
    auto pick = [&info](int n) { return info.integer ? 0 : (info.decimals >= 0 ? info.decimals : n); };
    const float a = std::fabs(u);
    switch (info.unitKind) {
    case UnitKind::Plain: return formatFixed(u, pick(autoDecimals(u)));
    case UnitKind::Hertz:
        // The switch to kHz sets its own decimals: 1234 reads "1.23 kHz" and 12345 reads "12.3
        // kHz".
        if (a >= 1000.0f) return formatFixed(u / 1000.0f, a >= 10000.0f ? 1 : 2) + " kHz";
        return formatFixed(u, pick(autoDecimals(u))) + " Hz";
    case UnitKind::Seconds:
        if (a < 1.0f) {
            const float m = u * 1000.0f;
            // Decimals follow the size in milliseconds: 0.0125 reads "12.5 ms" and 0.25 reads "250
            // ms".
            return formatFixed(m, autoDecimals(m)) + " ms";
        }
        return formatFixed(u, 2) + " s";
    case UnitKind::Percent: return formatFixed(u * 100.0f, info.decimals >= 0 ? info.decimals : 0) + "%";
    case UnitKind::Decibels: return formatFixed(u, pick(1)) + " dB";
    case UnitKind::Cents: return formatFixed(u, pick(1)) + " ct";
    case UnitKind::Semitones: return formatFixed(u, pick(0)) + " st";
    case UnitKind::Custom: {
        std::string text = formatFixed(u, pick(autoDecimals(u)));
        if (!info.unit.empty()) text += " " + info.unit;
        return text;
    }
    default: return formatFixed(u, pick(2));
    }
}

std::optional<float> parse(const ParamInfo& info, std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Names are tried before numbers, so a choice called "2" at index 0 gives 0. Text that matches
    // no name can still give an index as a number.
    for (std::size_t i = 0; i < info.choices.size(); ++i)
        if (equalsIgnoringCase(text, info.choices[i])) return static_cast<float>(i);
    if (!info.textAtMin.empty() && equalsIgnoringCase(text, info.textAtMin)) return range(info).lo;

    double factor = 1.0;
    // The parameter's own unit goes first and keeps factor 1, so a custom unit that happens to end
    // in "s" or "k" is not taken for a built-in suffix. Without it, "2k" still reads as 2000.
    if (info.unitKind == UnitKind::Custom && !info.unit.empty() && endsWithIgnoringCase(text, info.unit)) {
        text = trim(text.substr(0, text.size() - info.unit.size()));
    } else {
        for (const Suffix& s : kSuffixes) {
            if (endsWithIgnoringCase(text, s.text)) {
                text = trim(text.substr(0, text.size() - s.text.size()));
                factor = s.factor;
                break;
            }
        }
    }
    // Percent values are stored as fractions, so a bare "50" means the same as "50%", 0.5.
    if (info.unitKind == UnitKind::Percent && factor == 1.0) factor = 0.01;
    // decimalNumber knows only a leading minus, so a plus is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::optional<double> number = decimalNumber(text);
    if (!number) return std::nullopt;
    // In double, so a value beyond float's range is limited rather than infinite.
    const double scaled = *number * factor;
    const Range r = range(info);
    const float v = scaled > r.hi ? r.hi : (r.lo > scaled ? r.lo : static_cast<float>(scaled));
    return discrete(info) ? std::round(v) : v;
}

// The number of distinct values, or 0 for a continuous parameter.
int stepCount(const ParamInfo& info) {
    if (!info.choices.empty()) return static_cast<int>(std::min<std::size_t>(info.choices.size(), INT_MAX));
    if (!info.integer) return 0;
    const float span = std::round(std::fabs(info.max - info.min));
    // A range that is not finite, or wider than an int can count, has no usable steps.
    if (!(span < 2147483520.0f)) return 0;
    // Both ends count: -12..12 has 25 steps.
    return static_cast<int>(span) + 1;
}

std::string Param::format(float v) const { return lumo::ui::format(info(), v); }

std::optional<float> Param::parse(std::string_view text) const { return lumo::ui::parse(info(), text); }

void editParam(Param& p, float v) {
    const float c = clamp(p.info(), v);
    // Checked before beginEdit, so that no edit is opened without a value to write.
    if (!std::isfinite(c)) return; // nothing to write: a value or range that is not finite
    p.beginEdit();
    p.setValue(c);
    p.endEdit();
}

float normalizedValue(const Param& p) { return toNormalized(p.info(), p.value()); }

void resetToDefault(Param& p) { editParam(p, p.info().def); }

// setValue writes through target, so it must not be null and must outlive this object.
FloatParam::FloatParam(float* target, ParamInfo info, Callbacks callbacks)
    : target_(target), info_(std::move(info)), onBeginEdit_(std::move(callbacks.onBeginEdit)),
      onEndEdit_(std::move(callbacks.onEndEdit)) {}

void FloatParam::setValue(float v) {
    const float c = clamp(info_, v);
    // setValue can be called without editParam, so it limits the value itself. A NaN leaves the
    // old value in place.
    if (!std::isnan(c)) *target_ = c;
}

void FloatParam::beginEdit() {
    // Either callback may be left empty; the edit then passes without notice.
    if (onBeginEdit_) onBeginEdit_();
}

void FloatParam::endEdit() {
    if (onEndEdit_) onEndEdit_();
}

} // namespace lumo::ui
