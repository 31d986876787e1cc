#pragma once
// A real SynthEngine running scripts through ScriptRuntime, for the runtime
// tests: load a script, render 64-frame calls, play host notes and read the
// script's log.
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_address.h"
#include "script/script_runtime.h"
#include "engine/dsp/voice/voice.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanta::test {

using lumo::dsp::SynthEngineTestAccess;

struct ScriptEngine {
    static constexpr std::int32_t kSpan = 64;

    explicit ScriptEngine(double rate = 48000.0) {
        engine = std::make_unique<lumo::dsp::SynthEngine>(makeScriptRuntime);
        engine->prepare(rate, 512);
        runtime = scriptRuntimeOf(engine->script());
    }

    // Loads a script that must compile; the next render call adopts it.
    void load(const std::string& text) {
        engine->setScript(text);
        EXPECT_TRUE(runtime->errors().empty())
            << (runtime->errors().empty() ? std::string() : runtime->errors()[0].message) << "\n" << text;
    }
    // Loads and adopts it (one render call, which runs init and the first tick).
    void start(const std::string& text) {
        load(text);
        render();
    }

    void render(int calls = 1) {
        float left[kSpan];
        float right[kSpan];
        float* outs[2] = {left, right};
        for (int i = 0; i < calls; ++i) engine->render(outs, 2, kSpan);
    }

    void set(const char* id, float value) {
        engine->setParameter(static_cast<std::uint32_t>(lumo::instrument::paramIndexForId(id)), value);
    }
    lumo::dsp::ParamSlot param(const char* id) const {
        const int row = lumo::instrument::paramIndexForId(id);
        return {engine->paramValue(row), SynthEngineTestAccess::working(*engine, row)};
    }

    // Log lines written since the previous call.
    std::vector<std::string> newLog() {
        std::vector<std::string> lines;
        const std::uint32_t end = runtime->logSequence();
        for (; seen < end; ++seen) lines.push_back(runtime->logMessage(seen));
        return lines;
    }

    // Voices that are sounding (neither free nor released) with the key.
    int sounding(std::uint32_t key) const {
        int n = 0;
        for (const auto& v : engine->voicePool()) n += (!v.isFree() && !v.isReleased() && v.key == key) ? 1 : 0;
        return n;
    }
    int active() const { return engine->activeVoiceCount(); }

    std::unique_ptr<lumo::dsp::SynthEngine> engine;
    ScriptRuntime* runtime = nullptr;
    std::uint32_t seen = 0;
};

} // namespace orvanta::test
