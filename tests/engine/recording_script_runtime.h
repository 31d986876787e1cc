/*
 * Stands in for a script engine without running any script: event hooks append a HookCall to one
 * shared list in the order they arrive, while seeds, blocks and the loaded text are kept
 * separately. A test builds its engine with makeRecordingRuntime, gets the runtime back through
 * recorder(), sets keyHook if it wants to steer keys, plays, and then reads the records.
 */
#pragma once
// A script runtime for tests: records the hooks the engine calls and can
// swallow or remap keys. An engine built with makeRecordingRuntime as its
// runtime factory gets one.
#include "engine/dsp/synth/script_runtime_interface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::test {

// The hooks fill this by position, so reordering the members would silently put values in the
// wrong place. Members left out stay 0, as in {"reset"}.
struct HookCall {
    std::string hook;
    std::int64_t a = 0;  // voice or key
    std::int64_t b = 0;  // key or controller
    std::int64_t c = 0;  // channel
    std::uint64_t seed = 0;
};

class RecordingScriptRuntime final : public lumo::dsp::ScriptRuntimeInterface {
public:
    void prepare(double, std::uint32_t) override {}
    void bindEngine(const lumo::dsp::ScriptEngineQueries*, lumo::dsp::ScriptNotes*, lumo::dsp::ParamSlot*) override {}
    void reset() override { calls.push_back({"reset"}); }
    void reseed(std::uint64_t s) override { reseeds.push_back(s); }
    void load(std::string_view text) override { text_.assign(text); }
    const std::string& source() const override { return text_; }
    bool usesLiveSeed() const override { return false; }
    void processBlock(std::uint32_t, lumo::dsp::ParamSlot*, double, bool, double) override { ++blocks; }
    void applyVoiceOverrides(std::uint32_t, lumo::dsp::ParamSlot*) override {}
    void onVoiceEnd(std::uint32_t voice) override { calls.push_back({"voice-end", voice}); }
    // The incoming key is recorded before keyHook runs, so swallowed keys are listed too, and a
    // key 60 remapped to 72 still shows a = 60. The outputs are preset, so a hook that only
    // returns true passes key and velocity on unchanged.
    bool onKey(std::uint32_t key, float velocity, std::int32_t channel, std::int64_t, std::uint32_t& outKey,
               float& outVelocity) override {
        calls.push_back({"key", key, 0, channel});
        outKey = key;
        outVelocity = velocity;
        if (keyHook) return keyHook(key, outKey, outVelocity);
        return true;
    }
    void onNote(std::uint32_t voice, std::int32_t key, float, std::int32_t channel, std::uint64_t noteSeed,
                std::int64_t) override {
        // The only hook that fills the seed member.
        calls.push_back({"note", voice, key, channel, noteSeed});
    }
    void onRelease(std::uint32_t voice, std::int32_t key, std::int32_t channel) override {
        calls.push_back({"release", voice, key, channel});
    }
    void onControlChange(std::uint32_t controller, float, std::int32_t channel) override {
        calls.push_back({"cc", 0, controller, channel});
    }
    void onPitchBend(float, std::int32_t channel) override { calls.push_back({"bend", 0, 0, channel}); }
    void onAftertouch(float, std::int32_t channel) override { calls.push_back({"pressure", 0, 0, channel}); }

    std::size_t count(const std::string& hook) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.hook == hook ? 1 : 0;
        return n;
    }

    // Optional: decides the key hook (false swallows; may change key and velocity).
    std::function<bool(std::uint32_t key, std::uint32_t& outKey, float& outVelocity)> keyHook;
    // reset() adds an entry here and clears nothing, so counts run over the runtime's whole life
    // unless the test empties the list.
    std::vector<HookCall> calls;
    std::vector<std::uint64_t> reseeds;
    int blocks = 0;

private:
    std::string text_;
};

inline std::unique_ptr<lumo::dsp::ScriptRuntimeInterface> makeRecordingRuntime() {
    return std::make_unique<RecordingScriptRuntime>();
}

// The cast is unchecked: the engine must have been built with makeRecordingRuntime, and the
// reference must not outlive its runtime.
inline RecordingScriptRuntime& recorder(lumo::dsp::SynthEngine& engine) {
    return *static_cast<RecordingScriptRuntime*>(engine.script());
}

} // namespace orvanta::test
