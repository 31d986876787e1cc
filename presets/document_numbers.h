#pragma once
// Numbers read from documents into the sound. A document's number is a double
// that may be huge (1e300 reads fine), and a value built in memory may even be
// NaN or infinite; none of these may reach the engine. A number that the
// target type cannot hold is read as absent, with a "bad-number" Warning, and
// conversions to narrower types saturate in double first.
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo::instrument {

// The member's number when the value is an Object holding a finite Number
// under the key. Absent or of another kind: nothing, silently. A Number that
// is not finite: nothing after a "bad-number" Warning at path + "/" + key.
std::optional<double> finiteNumberMember(const lumo::json::Value& object, std::string_view key,
                                         std::string_view path, lumo::doc::Diagnostics& diagnostics);

// The member as a float: as finiteNumberMember, and a finite number beyond the
// float range is refused the same way.
std::optional<float> floatMember(const lumo::json::Value& object, std::string_view key, std::string_view path,
                                 lumo::doc::Diagnostics& diagnostics);

// The same checks for a number that is itself the value (a member of a
// name-to-number object): `path` is its own pointer.
std::optional<float> floatValue(const lumo::json::Value& number, std::string_view path,
                                lumo::doc::Diagnostics& diagnostics);

// Clamps a double to lo..hi (NaN gives lo), then converts: the float of the clamped
// value, so 1e300 gives hi rather than an infinity.
float clampToFloat(double value, float lo, float hi);

// Truncates toward zero after clamping to lo..hi in double (NaN gives lo):
// a number far outside the range cannot overflow the int.
std::int32_t truncateClamped(double value, std::int32_t lo, std::int32_t hi);
// The same, rounding halves away from zero.
std::int32_t roundClamped(double value, std::int32_t lo, std::int32_t hi);

// Adds the "bad-number" Warning at the path.
void warnBadNumber(lumo::doc::Diagnostics& diagnostics, std::string_view path);

} // namespace lumo::instrument
