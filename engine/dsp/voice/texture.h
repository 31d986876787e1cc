#pragma once
// The voice's texture: a grain cloud cut from what the voice itself has just
// played. Every block's mono signal (left + right) / 2 goes into a ring of
// 0.4 s; grains start between delay and delay + scatter x span samples behind
// the block's first write position (span: the ring's room behind the delay),
// keep the recorded pitch (jitter 15 x scatter cents) and spread across the
// stereo field by the scatter. The cloud is added to the voice at amount.
// The ring records even when bypassed or at amount 0, so raising the amount
// later in a note plays what came before.
#include "engine/dsp/voice/grain_engine.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

// The texture rows' working values, as read (clamped inside).
struct TextureSettings {
    float amount = 0.0f;    // 0..1
    float size = 120.0f;    // grain size, 10..300 ms
    float density = 30.0f;  // 1..100 grains per second
    float delay = 80.0f;    // 0..400 ms behind the write position (at least 5 ms)
    float scatter = 0.25f;  // 0..1
    float bypass = 0.0f;    // above 0.5: no grains (recording goes on)
};

struct Texture {
    GrainEngine engine;
    std::uint32_t textureRandom = 0x7A11E5C3u;  // random state of the grains
    std::vector<float> textureRing;             // floor(0.4 x rate) samples
    std::uint32_t textureWrite = 0;             // next ring sample written
    std::vector<float> outLeft, outRight;       // the cloud of one block
    std::size_t ringLength = 0;                 // the ring's length at the prepared rate
    // Whether prepare sizes the ring (else it stays empty and the texture
    // neither records nor plays; see module_buffers.h).
    bool buffersHeld = true;

    // Sizes the ring and the block buffers and prepares the grain engine.
    // Allocates: call off the audio thread.
    void prepare(double sampleRate, int maxBlock);
    // Ring zeroed, write index 0, grains idle (note start and reset). Audio thread.
    void reset();
    // Records the block from mainLeft/mainRight and adds the cloud into them.
    // n must not exceed the prepared block size (a larger n does nothing).
    // Audio thread, no allocation.
    void process(float* mainLeft, float* mainRight, int n, const TextureSettings& settings);
};

} // namespace lumo::dsp
