/*
 * Stands in for the engine behind a running script. Commands other than log, and queries that take
 * an argument, go through record, which appends one HostCall in call order; log text has its own
 * list, and the argumentless queries return a field and leave no entry. A test sets the answer
 * fields, runs the interpreter, then reads both lists by position. Once a list holds kCapacity
 * entries, later ones are dropped silently.
 */
#pragma once
// A ScriptHost that records every call into storage reserved up front, so a
// run against it allocates nothing (the allocation tests rely on that), and
// answers queries from fields a test sets.
#include "script/script_host.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace lumoscript::test {

// The meaning of a, b and c depends on op: Play and Hold store pitch, velocity and milliseconds,
// RampModulation a target and milliseconds, and pitch or index queries their integer in a. Fields
// an op does not use keep their defaults.
struct HostCall {
    enum class Op { SetModulation, RampModulation, SetParameter, GetParameter, Play, Stop, ScheduleAfter,
                    Hold, Release, HeldPitch, ScaleQuantize, InScale, Degree, ChordTone, Skip };
    Op op = Op::Skip;
    std::int32_t voice = 0;
    std::int32_t row = 0;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    std::uint32_t block = 0;
    SavedContext saved;
};

class FakeHost : public ScriptHost {
public:
    // Both lists stop here instead of growing, since a push_back past the reserved room would
    // reallocate in the middle of a counted run.
    static constexpr std::size_t kCapacity = 70000;
    FakeHost() {
        calls.reserve(kCapacity);
        logLines.reserve(kCapacity);
    }

    std::vector<HostCall> calls;
    std::vector<std::array<char, 256>> logLines;
    double parameterValue = 0.25;
    std::int32_t held = 0;
    std::int32_t chord = 0;
    std::int32_t barNumber = 0;
    double beatPosition = 0.0;
    bool scaleAnswer = true;

    // Throws when i is past the last line, and may allocate for the string, so call it after an
    // allocation count is taken.
    std::string line(std::size_t i) const { return logLines.at(i).data(); }
    std::string lastLog() const { return logLines.empty() ? std::string() : std::string(logLines.back().data()); }
    void clear() {
        calls.clear();
        logLines.clear();
    }

    void setModulation(std::int32_t voice, std::int32_t row, double amount) override {
        record(HostCall::Op::SetModulation, voice, row, amount);
    }
    void rampModulation(std::int32_t voice, std::int32_t row, double target, double ms) override {
        record(HostCall::Op::RampModulation, voice, row, target, ms);
    }
    void setParameter(std::int32_t voice, std::int32_t row, double value) override {
        record(HostCall::Op::SetParameter, voice, row, value);
    }
    double getParameter(std::int32_t row) override {
        record(HostCall::Op::GetParameter, 0, row);
        return parameterValue;
    }
    void playNote(double pitch, double velocity, double ms) override {
        record(HostCall::Op::Play, 0, 0, pitch, velocity, ms);
    }
    void stopNote(double pitch) override { record(HostCall::Op::Stop, 0, 0, pitch); }
    void scheduleAfter(std::int32_t voice, std::uint32_t block, double ms, const SavedContext& saved) override {
        // record drops the call when the list is full, and calls.back() would then be an older
        // entry, whose block and saved values would be overwritten.
        if (calls.size() >= kCapacity) return;
        record(HostCall::Op::ScheduleAfter, voice, 0, ms);
        calls.back().block = block;
        calls.back().saved = saved;
    }
    std::uint32_t log(const char* text) override {
        if (logLines.size() < kCapacity) {
            std::array<char, 256> line{};
            // Copies at most 255 bytes into a zeroed array, so the last byte stays 0 and longer
            // text is cut.
            std::strncpy(line.data(), text, line.size() - 1);
            logLines.push_back(line);
        }
        return static_cast<std::uint32_t>(logLines.size());
    }
    void holdNote(double pitch, double velocity, double ms) override {
        record(HostCall::Op::Hold, 0, 0, pitch, velocity, ms);
    }
    void releaseNote(double pitch) override { record(HostCall::Op::Release, 0, 0, pitch); }
    std::int32_t heldCount() override { return held; }
    std::int32_t heldPitch(std::int32_t index) override {
        record(HostCall::Op::HeldPitch, 0, 0, static_cast<double>(index));
        // With held at 3, indices 0 to 2 give 60 to 62, while -1 and 3 give -1.
        return index >= 0 && index < held ? 60 + index : -1;
    }
    std::int32_t scaleQuantize(std::int32_t pitch) override {
        record(HostCall::Op::ScaleQuantize, 0, 0, static_cast<double>(pitch));
        // Differs from the argument so a test can tell the answer from the input: -3 comes back as
        // -2.
        return pitch + 1;
    }
    bool inScale(std::int32_t pitch) override {
        record(HostCall::Op::InScale, 0, 0, static_cast<double>(pitch));
        return scaleAnswer;
    }
    std::int32_t degree(std::int32_t n) override {
        record(HostCall::Op::Degree, 0, 0, static_cast<double>(n));
        return 60 + n;
    }
    std::int32_t chordSize() override { return chord; }
    std::int32_t chordTone(std::int32_t index) override {
        record(HostCall::Op::ChordTone, 0, 0, static_cast<double>(index));
        return index >= 0 && index < chord ? 48 + index : -1;
    }
    std::int32_t bar() override { return barNumber; }
    double beatInBar() override { return beatPosition; }
    void skip() override { record(HostCall::Op::Skip); }

private:
    void record(HostCall::Op op, std::int32_t voice = 0, std::int32_t row = 0, double a = 0.0, double b = 0.0,
                double c = 0.0) {
        if (calls.size() >= kCapacity) return;
        HostCall call;
        call.op = op;
        call.voice = voice;
        call.row = row;
        call.a = a;
        call.b = b;
        call.c = c;
        calls.push_back(call);
    }
};

} // namespace lumoscript::test
