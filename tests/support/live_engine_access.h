#pragma once
// The one way into the live engine for tests that look inside it: the synth
// engine behind it (its patch and running state, through the engine's own
// test access where that is private too) and the mutex, held against an edit
// to see that the edit waits. Blocks are rendered through processBlock, as
// the plug-in's process renders them. The edits' hook before a wavetable
// pick takes the mutex shows what the pick built without it.
#include "plugin/core/live_engine.h"
#include "tests/support/synth_engine_access.h"

#include <functional>
#include <mutex>

namespace lumo::instrument {

struct LiveEngineTestAccess {
    static lumo::dsp::SynthEngine& synth(LiveEngine& engine) { return engine.synth_; }
    static std::mutex& mutex(LiveEngine& engine) { return engine.mutex_; }
    // Called on the editing thread when a wavetable pick has built what it
    // installs and is about to take the mutex.
    static std::function<void()>& beforeWavetableLock(LiveEngine& engine) { return engine.edits_.beforeWavetableLock; }
};

} // namespace lumo::instrument
