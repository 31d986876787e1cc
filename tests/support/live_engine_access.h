#pragma once
// The one way into the live engine for tests that look inside it: the synth
// engine behind it (its patch and running state, through the engine's own
// test access where that is private too) and the mutex, held against an edit
// to see that the edit waits. Blocks are rendered through processBlock, as
// the plug-in's process renders them.
#include "plugin/core/live_engine.h"
#include "tests/support/synth_engine_access.h"

#include <mutex>

namespace lumo::instrument {

struct LiveEngineTestAccess {
    static lumo::dsp::SynthEngine& synth(LiveEngine& engine) { return engine.synth_; }
    static std::mutex& mutex(LiveEngine& engine) { return engine.mutex_; }
};

} // namespace lumo::instrument
