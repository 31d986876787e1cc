#pragma once
// Multi-segment envelope generator: a drawn modulation curve of up to 64 points
// joined by curved segments, with an optional sustain point and an optional
// loop. The two shapes live in the modulation matrix and in patches; every
// voice plays both with a playback state of its own (`MsegState`).
//
// Point times are seconds at rate 1 and start at 0; values and curves -1..1.
// The curve of a point shapes the segment that starts at it, through the same
// curve as envelopes: (b^u - 1) / (b - 1) with b = 2^(-4c), straight below
// |c| = 0.0001. The last point's time is the length of the shape.
#include <cstdint>
#include <vector>

namespace lumo::dsp {

inline constexpr int kMsegCount = 2;
inline constexpr std::size_t kMsegMaxPoints = 64;

struct MsegPoint {
    float time = 0.0f;   // seconds at rate 1
    float value = 0.0f;  // -1..1
    float curve = 0.0f;  // -1..1, shapes the segment that starts here
};

struct Mseg {
    std::vector<MsegPoint> points;
    std::int32_t sustain = -1;    // point index the held note waits at, -1 none
    std::int32_t loopStart = -1;  // loop between two point indices, -1 none
    std::int32_t loopEnd = -1;

    Mseg() { resetToDefault(); }

    // Rises from -1 to 1 in 0.4 s, waits at 1 while the note is held, falls back
    // to -1 over 1.1 s after release: points (0, -1, 0.3), (0.4, 1, -0.3),
    // (1.5, -1, 0); sustain 1; no loop.
    void resetToDefault();

    // Makes a shape playable: at most 64 points (the first kept); fewer than 2
    // become the default shape without a loop; values and curves clamped to
    // -1..1 (NaN to 0); the first time 0, each later time at least 0.0001 past
    // the one before; a sustain or loop that names no valid point is cleared.
    void normalize();

    // Exactly as many points as the default, each field within 0.00001 of it,
    // sustain 1 and no loop.
    static bool isDefault(const Mseg& shape);

    // Time of the last point; 0 without points.
    float length() const { return points.empty() ? 0.0f : points.back().time; }

    bool hasLoop() const;
    bool hasSustain() const;
};

// Playback of one shape by one voice.
struct MsegState {
    enum Phase : std::uint32_t { Off = 0, Running = 1, Finished = 2 };

    double sampleRate = 44100.0;
    float time = 0.0f;  // seconds into the shape
    float value = 0.0f; // last output
    bool released = false;
    std::uint32_t phase = Off;
    // shapeCurve of the last position and curve (as bits), given again for
    // the same two: a shape waiting at its sustain point, or frozen, reads
    // the same point of the same segment block after block.
    struct CurveMemo {
        std::uint32_t positionBits = 0;
        std::uint32_t curveBits = 0;
        float value = 0.0f;
        bool known = false;
        float of(float position, float curve);
    };
    CurveMemo curve;

    // Note start of the voice.
    void start() {
        phase = Running;
        time = 0.0f;
        value = 0.0f;
        released = false;
    }
    // Note release of the voice: the shape leaves its sustain point or loop.
    void release() { released = true; }
    // Voice reset.
    void reset() {
        phase = Off;
        time = 0.0f;
        value = 0.0f;
        released = false;
    }

    // Audio thread, once per block: advances `frames` samples at `rate` (1 plays
    // the point times in seconds; 0 or below, or NaN, freezes) and returns the
    // value at the end of the block. Off gives 0; a finished shape holds its
    // last point's value until the next start.
    float advance(const Mseg& shape, std::int32_t frames, float rate);
};

// Playback rate of an MSEG for a block: with sync above 0.5, a tempo above 0 and
// a shape longer than 0.000001 s, the whole shape plays in one note division:
// length / (beats x 60 / tempo), clamped to 0.001..10000. Otherwise the rate
// row's value. Inputs are the working values of the MSEG's rate, sync and
// division rows (mseg1_rate, mseg1_sync, mseg1_division and those of MSEG 2).
float msegRate(const Mseg& shape, float rateValue, float syncValue, float divisionValue, double tempo);

} // namespace lumo::dsp
