/*
 * Keeps a parameter's value in memory and appends "begin", "set" with the formatted value, and
 * "end" to one list in call order, so a widget test can check that its changes lie inside an edit.
 */
#pragma once
// A parameter that records the host-facing edit calls a widget makes.
#include <string>
#include <vector>

#include "ui/param/param.h"

namespace lumo::ui::test {

class RecordingParam : public Param {
public:
    explicit RecordingParam(ParamInfo info, float value) : info_(std::move(info)), value_(value) {}
    const ParamInfo& info() const override { return info_; }
    float value() const override { return value_; }
    // The value is stored as given, without limiting it to min and max.
    void setValue(float v) override {
        value_ = v;
        calls.push_back("set " + format(v));
    }
    void beginEdit() override { calls.push_back("begin"); }
    void endEdit() override { calls.push_back("end"); }

    std::vector<std::string> calls;

private:
    ParamInfo info_;
    float value_;
};

inline ParamInfo rangeInfo(float min, float max, float def, bool integer = false) {
    ParamInfo info;
    info.name = "Amount";
    info.min = min;
    info.max = max;
    info.def = def;
    info.integer = integer;
    return info;
}

} // namespace lumo::ui::test
