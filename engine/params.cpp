/*
 * Turns stored parameter floats into choice ids, labels and host text, and reads them back. Each
 * choice kind has one constant table in which an entry's position is the parameter value, and
 * choiceList is the single switch from a kind to its table. Formatting a choice row uses its
 * labels alone, while parsing tries the labels first and then falls back to a number. A value that
 * parseParamText returns has passed through clampParamValue, so it lies in the row's range. The
 * functions that take a row look it up unchecked, and they share no mutable state, so calls need
 * no order.
 */
#include "engine/params.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>

namespace lumo::instrument {
namespace {

// A view of one table with its size erased, so tables of different lengths share a return type. It
// owns nothing: the spans point into the constants below, which live as long as the program. An
// empty view means the kind has no choices.
struct ChoiceList {
    std::span<const std::string_view> ids;
    std::span<const char* const> labels;
};

// Ids and labels share the index and the length N. Too many entries fail to compile, but too few
// compile and leave an empty id or a null label at the end, so N must change together with both
// lists.
template <std::size_t N>
struct Choices {
    std::array<std::string_view, N> ids;
    std::array<const char*, N> labels;
};

// In this and the following tables the index is what a parameter holds: a new entry belongs at the
// end, because inserting or reordering changes the meaning of values already stored.
constexpr Choices<8> kLfoShape{{"sine", "triangle", "saw-up", "saw-down", "square", "sample-hold", "custom", "chaos"},
                               {"Sine", "Tri", "Saw Up", "Saw Down", "Square", "S&H", "Custom", "Chaos"}};
constexpr Choices<10> kFilterType{
    {"off", "lp12", "lp24", "hp12", "hp24", "bp", "notch", "comb", "formant", "mg-low24"},
    {"Off", "LP12", "LP24", "HP12", "HP24", "BP", "Notch", "Comb", "Formant", "MGLow24"}};
constexpr Choices<6> kArpRate{{"1-4", "1-8", "1-16", "1-8t", "1-16t", "1-32"},
                              {"1/4", "1/8", "1/16", "1/8T", "1/16T", "1/32"}};
constexpr Choices<8> kArpPattern{
    {"up", "down", "up-down", "random", "as-played", "down-up", "random-unique", "chord"},
    {"Up", "Down", "UpDown", "Random", "As Played", "DownUp", "Random Unique", "Chord"}};
constexpr Choices<2> kOffOn{{"off", "on"}, {"Off", "On"}};
// The reverse of kOffOn: "on" is 0 here and 1 there, so an id or label can only be turned into a
// value through its own row's kind.
constexpr Choices<2> kOnBypass{{"on", "bypass"}, {"On", "Bypass"}};
constexpr Choices<5> kOscMode{{"wavetable", "supersaw", "karplus-strong", "modal", "granular"},
                              {"Wavetable", "SuperSaw", "Karplus-Strong", "Modal", "Granular"}};
constexpr Choices<2> kGrainSource{{"wavetable", "sample"}, {"Wavetable", "Sample"}};
constexpr Choices<2> kFmMode{{"off", "phase-fm"}, {"Off", "Phase FM"}};
constexpr Choices<2> kChorusMode{{"classic", "ensemble"}, {"Classic", "Ensemble"}};
constexpr Choices<2> kLfoMode{{"global", "per-voice"}, {"Global", "Per-Voice"}};
constexpr Choices<3> kNoiseFilterMode{{"lp", "hp", "bp"}, {"LP", "HP", "BP"}};
constexpr Choices<2> kPickDirection{{"down", "up"}, {"Down", "Up"}};
constexpr Choices<2> kVoiceMode{{"poly", "mono"}, {"Poly", "Mono"}};
// Not sorted by length: "1-2" follows "1-32" at index 10. Indices also differ from the other
// timing lists; "1-8t" is 5 here but 3 in kArpRate.
constexpr Choices<13> kNoteDivision{
    {"1-4", "1-4d", "1-4t", "1-8", "1-8d", "1-8t", "1-16", "1-16d", "1-16t", "1-32", "1-2", "1-bar", "2-bars"},
    {"1/4", "1/4D", "1/4T", "1/8", "1/8D", "1/8T", "1/16", "1/16D", "1/16T", "1/32", "1/2", "1 Bar", "2 Bars"}};
constexpr Choices<3> kFilterRouting{{"series", "parallel", "split"}, {"Series", "Parallel", "Split"}};
constexpr Choices<5> kWarpMode{{"off", "bend", "pwm", "sync", "wavefold"}, {"Off", "Bend", "PWM", "Sync", "Wavefold"}};
constexpr Choices<2> kModFxMode{{"classic", "organic"}, {"Classic", "Organic"}};
constexpr Choices<2> kCombMode{{"open", "closed"}, {"Open", "Closed"}};
constexpr Choices<5> kDistortionMode{{"soft-clip", "hard-clip", "fold-back", "bit-crush", "decimate"},
                                     {"Soft Clip", "Hard Clip", "Fold Back", "Bit Crush", "Decimate"}};
constexpr Choices<5> kFmAlgorithm{{"off", "two-op-stack", "dual-pair", "stack-of-3", "dual-to-one"},
                                  {"Off", "Two Op Stack", "Dual Pair", "Stack Of 3", "Dual To One"}};
// The index equals the number of semitones above C, for example "a" = 9.
constexpr Choices<12> kScaleRoot{
    {"c", "c-sharp", "d", "d-sharp", "e", "f", "f-sharp", "g", "g-sharp", "a", "a-sharp", "b"},
    {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}};
constexpr Choices<11> kScaleType{{"chromatic", "major", "natural-minor", "harmonic-minor", "dorian", "phrygian",
                                  "lydian", "mixolydian", "pentatonic-major", "pentatonic-minor", "blues"},
                                 {"Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Dorian", "Phrygian",
                                  "Lydian", "Mixolydian", "Pentatonic Major", "Pentatonic Minor", "Blues"}};
constexpr Choices<4> kTuningType{{"equal", "just", "pythagorean", "meantone"},
                                 {"Equal", "Just", "Pythagorean", "Meantone"}};
constexpr Choices<9> kChordType{
    {"off", "power", "octave", "triad", "triad-7", "sus2", "sus4", "quartal", "fifths"},
    {"Off", "Power", "Octave", "Triad", "Triad 7", "Sus2", "Sus4", "Quartal", "Fifths"}};
constexpr Choices<3> kChordVoicing{{"close", "open", "drop-2"}, {"Close", "Open", "Drop 2"}};
constexpr Choices<5> kStutterInterval{{"1-4", "1-2", "1-bar", "2-bars", "4-bars"},
                                      {"1/4", "1/2", "1 Bar", "2 Bars", "4 Bars"}};
constexpr Choices<3> kStutterReverse{{"off", "alternate", "all"}, {"Off", "Alternate", "All"}};
constexpr Choices<3> kStutterMode{{"mix", "insert", "gate"}, {"Mix", "Insert", "Gate"}};

// The argument must be one of the static tables, since the returned spans would dangle after a
// temporary is destroyed.
template <std::size_t N>
constexpr ChoiceList list(const Choices<N>& c) {
    return {std::span<const std::string_view>(c.ids), std::span<const char* const>(c.labels)};
}

ChoiceList choiceList(ParamKind kind) {
    switch (kind) {
    case ParamKind::LfoShape: return list(kLfoShape);
    case ParamKind::FilterType: return list(kFilterType);
    case ParamKind::ArpRate: return list(kArpRate);
    case ParamKind::ArpPattern: return list(kArpPattern);
    case ParamKind::OffOn: return list(kOffOn);
    case ParamKind::OnBypass: return list(kOnBypass);
    case ParamKind::OscMode: return list(kOscMode);
    case ParamKind::GrainSource: return list(kGrainSource);
    case ParamKind::FmMode: return list(kFmMode);
    case ParamKind::ChorusMode: return list(kChorusMode);
    case ParamKind::LfoMode: return list(kLfoMode);
    case ParamKind::NoiseFilterMode: return list(kNoiseFilterMode);
    case ParamKind::PickDirection: return list(kPickDirection);
    case ParamKind::VoiceMode: return list(kVoiceMode);
    case ParamKind::NoteDivision: return list(kNoteDivision);
    case ParamKind::FilterRouting: return list(kFilterRouting);
    case ParamKind::WarpMode: return list(kWarpMode);
    case ParamKind::ModFxMode: return list(kModFxMode);
    case ParamKind::CombMode: return list(kCombMode);
    case ParamKind::DistortionMode: return list(kDistortionMode);
    case ParamKind::FmAlgorithm: return list(kFmAlgorithm);
    case ParamKind::ScaleRoot: return list(kScaleRoot);
    case ParamKind::ScaleType: return list(kScaleType);
    case ParamKind::TuningType: return list(kTuningType);
    case ParamKind::ChordType: return list(kChordType);
    case ParamKind::ChordVoicing: return list(kChordVoicing);
    case ParamKind::StutterInterval: return list(kStutterInterval);
    case ParamKind::StutterReverse: return list(kStutterReverse);
    case ParamKind::StutterMode: return list(kStutterMode);
    // Number, Percent, Measured and Integer end here. A new choice kind without its own case would
    // too: it would still be rounded by isStepped but shown as a plain number with three decimals.
    default: return {};
    }
}

// Depends on the enum order: Integer is 3 and the choice kinds follow it. The compile-time check
// for whole stepped rows uses the same threshold.
bool isStepped(ParamKind kind) { return static_cast<std::uint32_t>(kind) >= 3; }

// Rounds half away from zero and converts to an index, or -1 when the value is
// not finite or lies outside [0, size).
long roundedIndex(float value, std::size_t size) {
    const double r = std::round(static_cast<double>(value));
    // Written as a negated test so that NaN, which fails both comparisons, is refused as well.
    // With 8 entries 7.4 gives 7 and 7.5 gives -1; -0.4 rounds to negative zero and gives 0. A
    // size of 0 refuses every value.
    if (!(r >= 0.0 && r < static_cast<double>(size))) return -1;
    return static_cast<long>(r);
}

// Rounds half away from zero into a 64-bit integer, saturating; NaN gives 0.
long long roundedInteger(double value) {
    const double r = std::round(value);
    if (!(r == r)) return 0;
    // The limits sit just inside the 64-bit range, because converting a double outside that range
    // is undefined. Infinities saturate here too.
    if (r >= 9.2e18) return 9200000000000000000LL;
    if (r <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(r);
}

std::string fixedText(double value, int decimals) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // The buffer holds any float at the decimals used here, as the largest has 39 digits before
    // the point; a far larger double would not fit and gives "?".
    if (res.ec != std::errc()) return "?";
    return std::string(buf, res.ptr);
}

std::string integerText(double value) {
    // Infinity and NaN must show as text, not as the saturated number or the 0 that roundedInteger
    // would make of them.
    if (!std::isfinite(value)) return fixedText(value, 0);
    char buf[32];
    // The result needs no error check: the longest text, a sign and 19 digits, fits the buffer.
    // Going through an integer also shows -0.4 as "0" and not "-0".
    const auto res = std::to_chars(buf, buf + sizeof buf, roundedInteger(value));
    return std::string(buf, res.ptr);
}

// Reads the longest leading number the C library's strtod would read, in the
// "C" locale whatever the process locale is: optional sign, decimal digits with
// an optional point and exponent, or a 0x-prefixed hexadecimal number.
std::optional<double> leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // from_chars skips no blanks and accepts no plus sign, so both are consumed by hand and the
    // sign is applied at the end.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double v = 0.0;
    std::from_chars_result res{first, std::errc::invalid_argument};
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        // The hex format of from_chars does not accept the prefix, so parsing starts after it:
        // "0x1F" gives 31.
        res = std::from_chars(first + 2, last, v, std::chars_format::hex);
        if (res.ec == std::errc::invalid_argument) {
            // "0x" followed by no hex digit: strtod reads the "0".
            v = 0.0;
            res = {first + 1, std::errc()};
        }
    } else {
        res = std::from_chars(first, last, v, std::chars_format::general);
    }
    if (res.ec == std::errc::invalid_argument) return std::nullopt;
    // from_chars leaves v untouched in this case, so the text has to tell overflow from underflow:
    // "1e400" gives nothing, "1e-400" gives zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow is not a usable value; underflow (a negative exponent) reads as zero.
        const std::string_view number(first, static_cast<std::size_t>(res.ptr - first));
        const auto e = number.find_first_of("eEpP");
        if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-') return negative ? -0.0 : 0.0;
        return std::nullopt;
    }
    return negative ? -v : v;
}

} // namespace

std::span<const std::string_view> choiceIds(ParamKind kind) { return choiceList(kind).ids; }

// Copies the pointers into a new vector; the label texts stay in the static tables.
std::vector<const char*> choiceLabels(ParamKind kind) {
    const auto labels = choiceList(kind).labels;
    return {labels.begin(), labels.end()};
}

bool isChoiceParam(int row) { return !choiceList(paramDef(row)->kind).ids.empty(); }

std::optional<std::string_view> choiceIdForValue(int row, float value) {
    const auto ids = choiceList(paramDef(row)->kind).ids;
    // A row without choices has size 0, so it always ends in nullopt below.
    const long i = roundedIndex(value, ids.size());
    if (i < 0) return std::nullopt;
    return ids[static_cast<std::size_t>(i)];
}

std::optional<float> valueForChoiceId(int row, std::string_view id) {
    const auto ids = choiceList(paramDef(row)->kind).ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<float>(i);
    return std::nullopt;
}

float clampParamValue(int row, float value) {
    const ParamDef& def = *paramDef(row);
    // Clamping comes before rounding. Stepped rows have whole limits, checked at compile time, so
    // rounding cannot leave the range: with limits 0..7, 7.6 becomes 7 and 2.5 becomes 3. NaN
    // fails both comparisons and stays NaN.
    if (value < def.min) value = def.min;
    if (value > def.max) value = def.max;
    if (isStepped(def.kind)) value = std::round(value);
    return value;
}

std::string formatParamText(int row, float value) {
    const ParamDef& def = *paramDef(row);
    const auto labels = choiceList(def.kind).labels;
    if (!labels.empty()) {
        const long i = roundedIndex(value, labels.size());
        return i < 0 ? std::string("?") : std::string(labels[static_cast<std::size_t>(i)]);
    }
    switch (def.kind) {
    case ParamKind::Percent:
        // Percent rows hold fractions: 0.256 shows as "26%", so parsing the shown text gives 0.26
        // and not the exact value back.
        return integerText(static_cast<double>(value) * 100.0) + "%";
    case ParamKind::Measured: {
        const float magnitude = std::fabs(value);
        // Keeps about three significant digits. The choice is made before rounding, so 9.999 still
        // gets two decimals and shows as "10.00".
        const int decimals = magnitude < 10.0f ? 2 : magnitude < 100.0f ? 1 : 0;
        return fixedText(value, decimals) + def.unit;
    }
    case ParamKind::Integer:
        return integerText(value);
    default:
        return fixedText(value, 3);
    }
}

std::optional<float> parseParamText(int row, std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const ParamDef& def = *paramDef(row);
    const auto labels = choiceList(def.kind).labels;
    // Labels must be tried before numbers because some start with a digit: on an ArpRate row
    // "1/16" is index 2, while reading it as a number would give 1. The whole text has to match,
    // ignoring case.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string_view label = labels[i];
        if (label.size() != text.size()) continue;
        bool same = true;
        for (std::size_t c = 0; c < label.size() && same; ++c)
            same = std::tolower(static_cast<unsigned char>(label[c])) ==
                   std::tolower(static_cast<unsigned char>(text[c]));
        if (same) return clampParamValue(row, static_cast<float>(i));
    }
    auto number = leadingNumber(text);
    // from_chars also reads words such as "inf" and "nan", hence the finite test. On a choice row
    // a typed number counts as the index and is clamped like any other value.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    double v = *number;
    // Undoes the scaling of formatParamText: "50%" and "50" both give 0.5, since text after the
    // number is ignored.
    if (def.kind == ParamKind::Percent) v /= 100.0;
    // A number beyond the float range has no float value: refuse it before converting.
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return clampParamValue(row, static_cast<float>(v));
}

} // namespace lumo::instrument
