#pragma once
// Small pieces of the VST3 presentation that need no plug-in instance: the
// class id derived from the plug-in's CLAP id, the sub-category text made
// from its CLAP features, parameter value scaling, and the UTF-8 / UTF-16
// text conversions of the host's fixed-size fields.
#include "plugin/vst3/vst3_abi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::vst3 {

// The name-based (version 5, SHA-1) UUID of `name` in the RFC 4122 DNS
// namespace, in its canonical byte order.
std::array<std::uint8_t, 16> nameBasedUuid(const std::string& name);

// The VST3 class id of the plug-in with this CLAP id: the UUID's bytes read as
// four big-endian words, laid out as the platform lays out ids.
Uid classIdForClapId(const std::string& clapId);

// "Instrument|Synth|Stereo" style sub-categories from CLAP feature texts
// (null-terminated list); unknown features are left out.
std::string subCategoriesForFeatures(const char* const* features);

// Copies UTF-8 text into a UTF-16 field of `capacity` units, cut at a whole
// character and always terminated. Malformed bytes become U+FFFD.
void copyUtf8ToUtf16(const char* text, char16* out, std::size_t capacity);
// UTF-16 up to its terminator (or `capacity` units) as UTF-8; unpaired
// surrogates become U+FFFD.
std::string utf16ToUtf8(const char16* text, std::size_t capacity);

// The steps a host sees in a range: its span in whole steps for a stepped
// range, 0 for a continuous one (or a span that is empty, not a number or too
// wide to count).
int32 stepCountOf(double min, double max, bool stepped);

// A step of `steps` and the 0..1 the host automates, both ways by the one
// discrete rule hosts use: a normalised value is step
// min(steps, floor(normalised x (steps + 1))), a step is step / steps. Every
// step comes back as itself. Out-of-range input is clamped; a normalised
// value that is not a number gives step 0.
std::int64_t normalizedToStep(double normalized, std::int64_t steps);
double stepToNormalized(double step, std::int64_t steps);

// A plain parameter value as the 0..1 the host automates, and back; a stepped
// range converts through its steps by the rule above, a plain value between
// steps counting as the nearest one. Non-finite input gives the range's
// minimum.
double plainToNormalized(double plain, double min, double max, bool stepped = false);
double normalizedToPlain(double normalized, double min, double max, bool stepped);

// The number at the start of a host's text (leading blanks and a sign
// allowed, a decimal point whatever the process locale says), or nothing when
// no finite number starts it.
std::optional<double> leadingNumber(std::string_view text);

} // namespace orvanta::vst3
