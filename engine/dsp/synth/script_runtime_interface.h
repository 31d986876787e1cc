#pragma once
// What the engine calls on its patch-script runtime.
//
// The script library (script/, which depends on the engine, never the reverse)
// implements this interface in its ScriptRuntime. Whoever builds an engine
// hands it a factory for its runtime (the live engine, tests and tools pass the
// script library's makeScriptRuntime); the engine calls it once in its
// constructor and owns the result. An engine built without a factory gets a
// do-nothing runtime that has no script: every hook passes through unchanged,
// processBlock does nothing and loading keeps the text only.
//
// Threads: load runs on the main thread (it compiles there and publishes the
// program to the audio thread); source and usesLiveSeed are read on the main
// thread; everything else is called by the engine on the audio thread (or on
// the main thread while nothing processes, for prepare, bindEngine, reset and
// reseed). Nothing called on the audio thread may allocate or block.
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/sequencing/scale.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumo::dsp {

// The engine as its script runtime reads it on the audio thread: the keys held
// on the note path, the scale, the chord tones and the time signature.
class ScriptEngineQueries {
public:
    virtual std::uint32_t heldKeyCount() const = 0;
    // How often key (0..127) is held; 0 for any other key.
    virtual std::uint32_t keyHeldCount(std::int32_t key) const = 0;
    virtual const ScaleState& scaleState() const = 0;
    // Whether note (0..127) sounds in the current chord.
    virtual bool isChordTone(std::int32_t note) const = 0;
    virtual std::uint32_t timeSignatureNumerator() const = 0;
    virtual std::uint32_t timeSignatureDenominator() const = 0;

protected:
    ~ScriptEngineQueries() = default;
};

// The notes a script plays (audio thread): play and stop go straight to a
// voice, hold and release take the note path as a held key does.
class ScriptNotes {
public:
    virtual void scriptPlay(std::uint32_t key, float velocity) = 0;
    virtual void scriptStop(std::uint32_t key) = 0;
    virtual void scriptHold(std::uint32_t key, float velocity) = 0;
    virtual void scriptRelease(std::uint32_t key) = 0;

protected:
    ~ScriptNotes() = default;
};

class ScriptRuntimeInterface {
public:
    virtual ~ScriptRuntimeInterface() = default;

    // Life cycle, called by the engine's prepare (prepare, then bindEngine),
    // reset and random-stream reseeding.
    virtual void prepare(double sampleRate, std::uint32_t maxBlock) = 0;
    virtual void bindEngine(const ScriptEngineQueries* queries, ScriptNotes* notes, ParamSlot* params) = 0;
    virtual void reset() = 0;
    virtual void reseed(std::uint64_t seed) = 0;

    // Main thread: compiles and publishes a script; a failing text keeps the
    // running program. The text of the last load, and whether the newest good
    // program declared "seed live".
    virtual void load(std::string_view source) = 0;
    virtual const std::string& source() const = 0;
    virtual bool usesLiveSeed() const = 0;
    // Main thread: the script of a whole patch (a preset or the host's saved
    // state). Unlike load, a text that does not compile here stops the running
    // script, so the engine never plays one patch with another's script; the
    // text and its errors are still kept for the editor and for saving.
    virtual void loadPatch(std::string_view source) { load(source); }

    // A script that travels inside the change it belongs to (a whole patch,
    // or an edit of the script), so that the block which adopts the change
    // adopts its script with it and never plays a patch with another
    // patch's script. prepareScript compiles on the main thread as load
    // (wholePatch false) or loadPatch (true) would, without publishing:
    // source, errors and the live-seed flag describe the text from then on;
    // null when there is nothing to hand over (an edit that does not compile
    // keeps the running program). installScript, on the thread that owns the
    // engine (the audio thread at a block's start), makes the prepared
    // script the running one and leaves in `prepared` the program it
    // replaced, to be freed off that thread. The runtime of an engine
    // without a script library loads the text at once and hands over nothing.
    class PreparedScript {
    public:
        virtual ~PreparedScript() = default;
    };
    virtual std::unique_ptr<PreparedScript> prepareScript(std::string_view source, bool wholePatch) {
        if (wholePatch)
            loadPatch(source);
        else
            load(source);
        return nullptr;
    }
    virtual void installScript(PreparedScript&) {}

    // Any thread (the editor's script console): the number of log lines ever
    // written, line n of the log (empty once 64 newer lines replaced it), and
    // whether a program is running.
    virtual std::uint32_t logSequence() const { return 0; }
    virtual std::string logMessage(std::uint32_t) const { return {}; }
    virtual bool running() const { return false; }

    // Once per render call, after global modulation: adopts a newly published
    // program, runs the block's handlers and timers and adds the global
    // modulation offsets into the working values of params.
    virtual void processBlock(std::uint32_t frames, ParamSlot* params, double bpm, bool playing,
                              double hostBeat) = 0;
    // Audio thread: adds to `rows` every row of the engine's params whose value
    // or working value the runtime wrote since the last call (in processBlock
    // or in a hook), then forgets them. The engine calls it before and after
    // processBlock in every render span. A runtime that keeps no account adds
    // every row.
    virtual void takeWrittenRows(RowMask& rows) { rows = RowMask::all(); }
    // Once per rendered voice: adds that voice's offsets into its working copy.
    // A runtime that is not running writes nothing there (the engine then
    // hands it the engine's own values).
    virtual void applyVoiceOverrides(std::uint32_t voice, ParamSlot* voiceParams) = 0;
    // Audio thread: whether applyVoiceOverrides would write anything into
    // that voice's copy now.
    virtual bool overridesVoice(std::uint32_t) const { return running(); }
    // A voice that was sounding has become free.
    virtual void onVoiceEnd(std::uint32_t voice) = 0;

    // The key hook, before a voice exists. False drops the note; otherwise
    // outKey (0..127) and outVelocity (0..1) replace the incoming ones.
    // lengthSamples is the note context's tag (0 when unknown).
    virtual bool onKey(std::uint32_t key, float velocity, std::int32_t channel, std::int64_t lengthSamples,
                       std::uint32_t& outKey, float& outVelocity) = 0;
    virtual void onNote(std::uint32_t voice, std::int32_t key, float velocity, std::int32_t channel,
                        std::uint64_t noteSeed, std::int64_t lengthSamples) = 0;
    virtual void onRelease(std::uint32_t voice, std::int32_t key, std::int32_t channel) = 0;
    virtual void onControlChange(std::uint32_t controller, float value, std::int32_t channel) = 0;
    virtual void onPitchBend(float value, std::int32_t channel) = 0;
    virtual void onAftertouch(float value, std::int32_t channel) = 0;
};

using ScriptRuntimeFactory = std::unique_ptr<ScriptRuntimeInterface> (*)();

// The runtime of an engine without a script library.
std::unique_ptr<ScriptRuntimeInterface> makeNullScriptRuntime();

} // namespace lumo::dsp
