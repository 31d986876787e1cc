#pragma once
// The one way into the live engine for tests that look inside it: the synth
// engine behind it (its patch and running state, through the engine's own
// test access where that is private too), read inside a block or while the
// engine is not active, and the pause every hand-over of a prepared change
// (and every read of the main thread's model for a save) passes through, to
// stop the main thread there while blocks go on. Blocks are rendered through
// processBlock, as the plug-in's process renders them.
#include "plugin/core/live_engine.h"
#include "tests/support/synth_engine_access.h"

#include <functional>

namespace lumo::instrument {

struct LiveEngineTestAccess {
    static lumo::dsp::SynthEngine& synth(LiveEngine& engine) { return engine.synth_; }
    // The main thread's model of the patch, which the editor's views read.
    static lumo::dsp::SynthEngine& model(LiveEngine& engine) { return engine.model_; }
    // Called on the main thread with "hand-over" when a change is built (a
    // patch's values already in the store's batch) and about to go to the
    // audio thread, and with "read" when the model is read for a save.
    static std::function<void(const char*)>& handOverPause(LiveEngine& engine) { return engine.handOverPause_; }
};

} // namespace lumo::instrument
