#pragma once
// A factory preset playing in a bare engine, as the speed comparisons with
// other synthesizers play it: N notes on keys 36 + 2k mod 60 at MIDI velocity
// 100, started together in one block at 48 kHz, 256-frame blocks after it. A
// section preset is heard on top of "Init", as its audition is. Shared by the
// benchmarks, the Windows timing program and the test that Linux and Windows
// render the same samples.
#include "engine/dsp/synth/synth_engine.h"
#include "presets/assets/patch_sources.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace factory_sound {

inline constexpr double kRate = 48000.0;
inline constexpr std::uint32_t kBlock = 256;
inline constexpr const char* kStartSound = "pad/electropad-glue.json";

// The factory preset at `path` ("pad/electropad-glue.json"), if it reads.
inline std::optional<lumo::instrument::Patch> readFactory(std::string_view path) {
    using namespace lumo::instrument;
    for (const auto& file : factoryPresetFiles()) {
        if (path != file.path) continue;
        PresetRecord record;
        lumo::doc::Diagnostics diagnostics;
        auto bundle = readFactoryPatchBytes(record, reinterpret_cast<const std::uint8_t*>(file.text), file.length,
                                            diagnostics);
        if (!bundle) return std::nullopt;
        return std::move(bundle->patch);
    }
    return std::nullopt;
}

// The engine with the patch installed, `voices` notes started and the
// note-on block rendered into left and right (kBlock frames each).
inline std::unique_ptr<lumo::dsp::SynthEngine> playing(const lumo::instrument::Patch& patch, int voices,
                                                       std::vector<float>& left, std::vector<float>& right) {
    using namespace lumo::instrument;
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(nullptr);
    engine->prepare(kRate, kBlock);
    const ImportMap none;
    if (patch.scope != PatchScope::Complete) {
        const Patch init = initPatch();
        installPatch(*engine, init, resolveSources(init, none), false);
    }
    installPatch(*engine, patch, resolveSources(patch, none), false);
    for (int v = 0; v < voices; ++v)
        engine->hostNoteOn(0, static_cast<std::uint32_t>(36 + (2 * v) % 60), 100.0f / 127.0f);
    left.resize(kBlock);
    right.resize(kBlock);
    float* outs[2] = {left.data(), right.data()};
    engine->render(outs, 2, kBlock);
    return engine;
}

} // namespace factory_sound
