/*
 * Reads numbers from JSON values and narrows them to the types the program stores. The readers
 * answer with nothing for an absent or unusable number, leaving the default to the caller, and the
 * clamps then fit a value into its range before the cast.
 */
#include "presets/document_numbers.h"

#include "documents/json_number.h"
#include "documents/json_pointer.h"

#include <cmath>
#include <string>

namespace lumo::instrument {

void warnBadNumber(lumo::doc::Diagnostics& diagnostics, std::string_view path) {
    lumo::doc::addWarning(diagnostics, "bad-number", std::string(path),
                          "Not a number this value can hold; read as absent");
}

std::optional<double> finiteNumberMember(const lumo::json::Value& object, std::string_view key,
                                         std::string_view path, lumo::doc::Diagnostics& diagnostics) {
    const lumo::json::Value* member = object.find(key);
    // A member of another kind counts as absent without a warning; only a number that is not
    // finite is reported.
    if (!member || member->kind() != lumo::json::Kind::Number) return std::nullopt;
    if (!std::isfinite(member->number())) {
        warnBadNumber(diagnostics, lumo::doc::childPath(path, key));
        return std::nullopt;
    }
    return member->number();
}

std::optional<float> floatValue(const lumo::json::Value& number, std::string_view path,
                                lumo::doc::Diagnostics& diagnostics) {
    if (number.kind() != lumo::json::Kind::Number) return std::nullopt;
    const float f = lumo::json::roundToFloat(number.number());
    // Tested after rounding, because 1e39 is finite as a double yet lies beyond the range of a
    // float.
    if (!std::isfinite(f)) {
        warnBadNumber(diagnostics, path);
        return std::nullopt;
    }
    return f;
}

std::optional<float> floatMember(const lumo::json::Value& object, std::string_view key, std::string_view path,
                                 lumo::doc::Diagnostics& diagnostics) {
    const lumo::json::Value* member = object.find(key);
    if (!member) return std::nullopt;
    return floatValue(*member, lumo::doc::childPath(path, key), diagnostics);
}

float clampToFloat(double value, float lo, float hi) {
    if (!(value >= lo)) value = lo;  // NaN too
    if (value > hi) value = hi;
    return static_cast<float>(value);
}

std::int32_t truncateClamped(double value, std::int32_t lo, std::int32_t hi) {
    if (!(value >= lo)) value = lo;  // NaN too
    // Clamping must precede the cast, since converting a double outside the int32 range is
    // undefined behaviour.
    if (value > hi) value = hi;
    return static_cast<std::int32_t>(value);
}

std::int32_t roundClamped(double value, std::int32_t lo, std::int32_t hi) {
    if (!(value >= lo)) value = lo;  // NaN too
    if (value > hi) value = hi;
    // Rounding cannot leave the range again because both bounds are whole numbers: with an upper
    // bound of 128, 127.5 gives 128 and 128.4 was already cut to 128.
    return static_cast<std::int32_t>(std::round(value));
}

} // namespace lumo::instrument
