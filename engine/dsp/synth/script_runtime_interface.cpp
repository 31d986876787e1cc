/*
 * Provides a runtime whose block and voice calls do no work, so an engine can call its script
 * hooks without checking whether a script exists. Its only state is the text of the last load,
 * which source returns. The inherited defaults fit this: running stays false, which makes
 * overridesVoice false, and loadPatch and prepareScript both end in load.
 */
#include "engine/dsp/synth/script_runtime_interface.h"

namespace lumo::dsp {

namespace {

// The runtime of an engine without a script library: no program ever runs.
class NullScriptRuntime final : public ScriptRuntimeInterface {
public:
    void prepare(double, std::uint32_t) override {}
    void bindEngine(const ScriptEngineQueries*, ScriptNotes*, ParamSlot*) override {}
    void reset() override {}
    void reseed(std::uint64_t) override {}
    void load(std::string_view text) override { source_.assign(text); }
    const std::string& source() const override { return source_; }
    bool usesLiveSeed() const override { return false; }
    void processBlock(std::uint32_t, ParamSlot*, double, bool, double) override {}
    // Adds nothing because no row is ever written here; the inherited version would report every
    // row as written.
    void takeWrittenRows(RowMask&) override {}
    void applyVoiceOverrides(std::uint32_t, ParamSlot*) override {}
    void onVoiceEnd(std::uint32_t) override {}
    // Both outputs must be filled, since true tells the caller to use them in place of the
    // incoming values.
    bool onKey(std::uint32_t key, float velocity, std::int32_t, std::int64_t, std::uint32_t& outKey,
               float& outVelocity) override {
        outKey = key;
        outVelocity = velocity;
        return true;
    }
    void onNote(std::uint32_t, std::int32_t, float, std::int32_t, std::uint64_t, std::int64_t) override {}
    void onRelease(std::uint32_t, std::int32_t, std::int32_t) override {}
    void onControlChange(std::uint32_t, float, std::int32_t) override {}
    void onPitchBend(float, std::int32_t) override {}
    void onAftertouch(float, std::int32_t) override {}

private:
    std::string source_;
};

} // namespace

std::unique_ptr<ScriptRuntimeInterface> makeNullScriptRuntime() { return std::make_unique<NullScriptRuntime>(); }

} // namespace lumo::dsp
