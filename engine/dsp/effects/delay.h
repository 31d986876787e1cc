#pragma once
// Stereo ping-pong delay with tempo sync, and the older beat-repeat mode that
// presets saved with it still use.
//
// Echo mode: each channel's tap is read from its own line at rate x time
// samples (linear interpolation towards the older sample) and written, times
// the feedback, into the other channel's line, so a left-only signal echoes
// left, right, left... each echo quieter by the feedback. The output mixes the
// taps, not the fed-back sum. The lines hold 2 s at every rate.
//
// Beat-repeat mode (repeats 1..3): the sound is cut into slices of the synced
// division (locked to the host's beat) or of the left time (free-running); in
// each group of repeats + 1 slices the first is captured and the others replay
// it. Seams fade over at most 3 ms with a raised cosine, from the live sound
// that followed the captured slice into the slice's start.
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct Delay {
    std::vector<float> lineLeft, lineRight;
    std::int32_t lineLength = 0;
    std::int32_t writeIndex = 0;
    double sampleRate = 44100.0;
    float timeLeft = 0.3f;  // seconds
    float timeRight = 0.4f; // seconds
    float feedback = 0.4f;  // 0..0.95
    SmoothedMix mix{0.3f};
    bool inactive = false;

    std::vector<float> repeatLeft, repeatRight; // capacity + fade maximum samples
    std::int32_t capacity = 88200;              // longest slice, 2 s
    std::int32_t fadeMaximum = 132;             // 3 ms
    std::int32_t repeats = 0;                   // 0 echo mode, 1..3 beat-repeat
    double beats = 0.0;                         // synced division in beats, 0 when free
    double tempo = 120.0;                       // last positive tempo, BPM
    double beatPosition = -1.0;                 // host beats at the sub-block start, < 0 unknown

    struct BeatRepeat {
        bool started = false;
        bool lastGrid = false;
        bool locked = false;
        double lastTempo = 0.0;
        std::int64_t expectedNext = 0;
        std::int64_t freeSlice = 0;
        std::int64_t freeOffset = 0;
        std::int64_t currentSlice = -1; // -1: none
        bool repeating = false;
        std::int64_t capturedGroup = -1; // -1: none
        std::int32_t capturedCount = 0;
        std::int64_t expectedLength = 0;
        std::int32_t continuationStart = 0;
        std::int32_t continuationCount = 0;
        bool continuationReady = false; // the continuation belongs to the current capture
        std::int64_t continuationSlice = -1;
        bool fadeActive = false;
        bool previousRepeating = false;
        std::int32_t fadeLength = 1;
        std::int32_t fadeContinuationStart = 0;
        std::int32_t fadeContinuationCount = 0;
    };
    BeatRepeat beatRepeat;

    static constexpr float kMaxSeconds = 2.0f;

    // Whether prepare sizes the lines and slices (else they stay empty and
    // the delay passes its input on; see module_buffers.h).
    bool buffersHeld = true;

    // Synced: both times become beats x 60 / tempo, limited to 0.01..2 s, and
    // the beats set the beat-repeat grid. Free (beats <= 0): the given times.
    void setTimes(double syncedBeats, float freeLeft, float freeRight);

    void prepare(double rate);
    void reset();

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    // Echo mode only: the chain is never skipped in beat-repeat mode.
    void advanceSilent(int frames);

private:
    // Where a sample falls: its slice, the samples into it, the slice's length.
    struct SlicePosition {
        std::int64_t slice, offset, length;
    };

    void processEcho(float* left, float* right, int frames);
    void processBeatRepeat(float* left, float* right, int frames);

    // The beat-repeat's steps, in processBeatRepeat's order.
    // Starts over when the grid comes or goes; returns the grid's timeline
    // sample of the block's first frame (0 without the grid), kept on the
    // expected count while the host moves as expected.
    std::int64_t beatRepeatBlockStart(bool grid, double hostSample, int frames);
    // The slice of timeline sample t on the grid, slice k beginning at
    // ceil(k gridSlice).
    static SlicePosition gridSliceAt(std::int64_t t, double gridSlice);
    // A new slice: capture (k == 0) or repeat, and the seam's fade.
    void enterSlice(const SlicePosition& at, std::int64_t group, std::int64_t k);
    // The first slice of the group, sample by sample; any gap ends it.
    void captureSlice(const SlicePosition& at, std::int64_t group, std::int64_t k, float inL, float inR);
    // A repeat's capture sample into wet; the first repeat keeps the live
    // sound after the capture for the seams.
    void replaySlice(const SlicePosition& at, float inL, float inR, float& wetL, float& wetR);
    // The raised-cosine fade over a seam's first samples, from the live sound
    // or from what followed the capture.
    void fadeSeam(std::int64_t o, float inL, float inR, float& wetL, float& wetR) const;
};

} // namespace lumo::dsp
