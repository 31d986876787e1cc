// A second plug-in instance for the preset session tests, as a process of
// its own: a real parameter store, live engine and PresetSession over the
// user preset library on disk, saving the way the editor does, starting when
// the test releases it (tests/support/child_processes.h).
//
//   orvanta_session_writer save-as <root> <name> <cutoff>
//       the sound (its filter cutoff set to <cutoff>) saved as a new preset
//       of that name in the category "Pad"
//   orvanta_session_writer save-current <root> <bank> <id> <cutoff> <plain|sample>
//       the user preset <bank>/<id> loaded, its cutoff set (and, for
//       "sample", a sample imported, so that it saves as a package) and
//       saved over itself
//
// Prints "status <n>: <message>" and the key of the current preset.
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "presets/platform/files.h"
#include "presets/startup/startup_presets.h"
#include "tests/support/child_processes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lumo::instrument;

struct Instance {
    explicit Instance(const std::filesystem::path& root)
        : engine(std::make_unique<LiveEngine>(store)),
          session(PresetLibrary::fromEntries(loadUserPresets(root, {})), store, engine->edits(), root) {
        engine->prepare(48000.0, 256);
    }
    void setCutoff(const std::string& value) { store.set(paramIndexForId("filt_cutoff"), std::stof(value)); }
    std::string currentKey() const {
        const auto index = session.currentIndex();
        return index ? presetKey(session.library().presets[*index]) : std::string("none");
    }

    ParamStore store;
    std::unique_ptr<LiveEngine> engine;
    PresetSession session;
};

ImportedAudio aSample() {
    ImportedAudio audio;
    auto buffer = std::make_shared<lumo::dsp::SampleBuffer>();
    buffer->length = 2;
    buffer->sampleRate = 48000.0;
    buffer->left = {0.25f, -0.25f};
    buffer->right = buffer->left;
    // The sample blob: "OVB1", channels and frames (u32), rate (f64), samples (f32), little-endian.
    const auto put = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        audio.blob.insert(audio.blob.end(), bytes, bytes + size);
    };
    const std::uint32_t channels = 1, frames = 2;
    const double rate = 48000.0;
    put("OVB1", 4);
    put(&channels, 4);
    put(&frames, 4);
    put(&rate, 8);
    put(buffer->left.data(), 8);
    audio.sample = std::move(buffer);
    audio.displayName = "tick";
    audio.fileName = "tick.wav";
    audio.ok = true;
    return audio;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const bool saveAs = a.size() == 4 && a[0] == "save-as";
    const bool saveCurrent = a.size() == 6 && a[0] == "save-current";
    const auto root = a.size() > 1 ? utf8ToPath(a[1]) : std::nullopt;
    if ((!saveAs && !saveCurrent) || !root) {
        std::fputs("usage: orvanta_session_writer save-as|save-current ...\n", stderr);
        return 2;
    }
    Instance instance(*root);
    PresetSession& session = instance.session;
    PresetSession::SaveResult result;
    if (saveAs) {
        instance.setCutoff(a[3]);
        orvanta::test::waitForRelease();
        result = session.saveUserPresetAs(a[2], "Pad");
    } else {
        const std::string key = "user:" + a[2] + "/" + a[3];
        const auto& presets = session.library().presets;
        std::size_t index = 0;
        while (index < presets.size() && presetKey(presets[index]) != key) ++index;
        if (index == presets.size()) {
            std::printf("no preset %s\n", key.c_str());
            return 1;
        }
        session.loadPreset(index);
        instance.setCutoff(a[4]);
        if (a[5] == "sample") session.tracked().importSample(0, aSample());
        orvanta::test::waitForRelease();
        result = session.saveCurrentPreset();
    }
    std::printf("status %u: %s\n%s\n", result.status, result.message.c_str(), instance.currentKey().c_str());
    return 0;
}
