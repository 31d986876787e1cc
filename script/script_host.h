#pragma once
// What a running script can do to the synth: the interpreter reaches the
// engine only through these operations, implemented by the engine's script
// runtime. Every operation is called on the audio thread from inside a
// handler run, so implementations must not allocate, lock or wait.
// The slot order follows the built-ins that use them and is fixed.
#include <cstdint>

namespace lumoscript {

// The event values an after block keeps from the run that scheduled it, so
// the block later reads what its handler read. Copied as they are.
struct SavedContext {
    double pitch = 0.0;
    double velocity = 0.0;
    double channel = 0.0;
    double value = 0.0;
    double phase = 0.0;
    double index = 0.0;
    double length = 0.0;
};

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // voice is 0..31 inside note and release runs (and their after blocks),
    // -1 for global; row is the parameter row the compiler resolved.
    virtual void setModulation(std::int32_t voice, std::int32_t row, double amount) = 0;
    virtual void rampModulation(std::int32_t voice, std::int32_t row, double target, double ms) = 0;
    virtual void setParameter(std::int32_t voice, std::int32_t row, double value) = 0;
    virtual double getParameter(std::int32_t row) = 0;
    // Pitch and velocity on the MIDI scale 0..127, as the script wrote them.
    virtual void playNote(double pitch, double velocity, double ms) = 0;
    virtual void stopNote(double pitch) = 0;
    // Runs block (the after statement's body node) ms milliseconds later
    // through Interpreter::runAfter, with the saved event values.
    virtual void scheduleAfter(std::int32_t voice, std::uint32_t block, double ms, const SavedContext& saved) = 0;
    // A NUL-terminated line of at most 255 bytes; returns the host's line count.
    virtual std::uint32_t log(const char* text) = 0;
    virtual void holdNote(double pitch, double velocity, double ms) = 0;
    virtual void releaseNote(double pitch) = 0;
    virtual std::int32_t heldCount() = 0;
    virtual std::int32_t heldPitch(std::int32_t index) = 0;  // -1 when none
    virtual std::int32_t scaleQuantize(std::int32_t pitch) = 0;
    virtual bool inScale(std::int32_t pitch) = 0;
    virtual std::int32_t degree(std::int32_t n) = 0;
    virtual std::int32_t chordSize() = 0;
    virtual std::int32_t chordTone(std::int32_t index) = 0;  // -1 when none
    virtual std::int32_t bar() = 0;
    virtual double beatInBar() = 0;
    virtual void skip() = 0;
};

} // namespace lumoscript
