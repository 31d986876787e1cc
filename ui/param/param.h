#pragma once
// The parameter interface that every value widget drives, and the arithmetic on
// a value's description (lumo::ui::ParamInfo, ui/param/param_info.h): clamping, the 0..1 position, display text and typed text.
//
// Widgets follow one edit rule: a change made at once (a click, Enter in the
// number entry, a menu choice, a reset) is beginEdit, setValue, endEdit; a drag
// is beginEdit at the press, setValue while the value changes, endEdit at the
// release. setValue only ever receives values that went through clamp.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/param/param_info.h"

namespace lumo::ui {

class Param {
public:
    virtual ~Param() = default;
    // Must stay valid while the widget runs.
    virtual const ParamInfo& info() const = 0;
    virtual float value() const = 0;
    virtual void setValue(float v) = 0;
    virtual void beginEdit() = 0;
    virtual void endEdit() = 0;
    // Display text of a value: format(info(), v).
    virtual std::string format(float v) const;
    // Value of typed text: parse(info(), text).
    virtual std::optional<float> parse(std::string_view text) const;
};

// The value limited to the range ([min, max] or [max, min]) and rounded (halves
// away from zero) when the parameter is integer or has choices. A NaN passes
// through unchanged.
float clamp(const ParamInfo& info, float v);
// Position of a value, 0..1 from min to max by the mapping; 0 when min == max.
float toNormalized(const ParamInfo& info, float v);
// The clamped value at a position (t limited to 0..1).
float fromNormalized(const ParamInfo& info, float t);
// Display text with unit ("440 Hz", "1.00 kHz", "250 ms", "50%", "-3.0 dB").
std::string format(const ParamInfo& info, float v);
// The value of typed text, or nothing: an optional label, the text at the
// minimum, or one plain decimal number with an optional unit suffix. Never
// accepts "nan", "inf", hexadecimal numbers or anything after the number.
std::optional<float> parse(const ParamInfo& info, std::string_view text);
// v in fixed notation with `decimals` decimals, always with a decimal point
// whatever the process locale says; "-0.00" shows as "0.00". With plusSign a
// value that is not negative shows a "+" ("%+.*f", but "+0.00" for "-0.00").
std::string formatFixed(double v, int decimals, bool plusSign = false);
// v as "%.<digits>g" prints it in the "C" locale (digits 1..17).
std::string formatGeneral(double v, int digits);

// Choices of a discrete parameter, whole steps of an integer one (|max - min|
// rounded, plus 1), else 0.
int stepCount(const ParamInfo& info);
// The label index of a value for a parameter with n choices: the rounded value
// limited to 0..n-1 (0 for NaN). Also the index of any value-to-row lookup.
int choiceIndex(float v, int n);

// One complete edit from code: beginEdit, setValue(clamp(v)), endEdit; nothing
// when the clamped value is not finite.
void editParam(Param& p, float v);
float normalizedValue(const Param& p);
void resetToDefault(Param& p);

// A Param over a plain float that its owner keeps alive.
class FloatParam : public Param {
public:
    struct Callbacks {
        std::function<void()> onBeginEdit;
        std::function<void()> onEndEdit;
    };

    FloatParam(float* target, ParamInfo info, Callbacks callbacks = {});

    const ParamInfo& info() const override { return info_; }
    float value() const override { return *target_; }
    // Stores clamp(v); a value that is not a number is ignored.
    void setValue(float v) override;
    void beginEdit() override;
    void endEdit() override;

private:
    float* target_;
    ParamInfo info_;
    std::function<void()> onBeginEdit_;
    std::function<void()> onEndEdit_;
};

} // namespace lumo::ui
