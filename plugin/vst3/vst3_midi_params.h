#pragma once
// Host MIDI controllers reach VST3 plug-ins only as parameters: per channel
// one hidden parameter for each CC, channel pressure and pitch bend, in a
// block of ids far above the plug-in's own. Their changes go to the plug-in
// as the MIDI messages a CLAP host would send.
#include "plugin/vst3/vst3_abi.h"

#include <cstdint>

namespace orvanta::vst3 {

inline constexpr ParamID kMidiParamBase = 0x7F000000u;
inline constexpr uint32_t kMidiChannels = 16;
inline constexpr uint32_t kMidiParamCount = kMidiChannels * static_cast<uint32_t>(kCountCtrlNumber);

// The hidden parameter's index for a VST3 id; -1 for any other id.
inline int32_t midiParamIndex(ParamID id) {
    return id >= kMidiParamBase && id - kMidiParamBase < kMidiParamCount ? static_cast<int32_t>(id - kMidiParamBase)
                                                                          : -1;
}
inline int32 midiParamSteps(uint32_t index) {
    return index % static_cast<uint32_t>(kCountCtrlNumber) == static_cast<uint32_t>(kCtrlPitchBend) ? 16383 : 127;
}
inline double midiParamDefault(uint32_t index) {
    return index % static_cast<uint32_t>(kCountCtrlNumber) == static_cast<uint32_t>(kCtrlPitchBend) ? 0.5 : 0.0;
}
// The MIDI 1.0 message for a hidden parameter at a normalized value.
void midiMessageFor(uint32_t index, double normalized, uint8_t data[3]);
// The hidden parameter of a host MIDI controller, after the plug-in's own.
void midiParamInfo(uint32_t index, ParameterInfo& info);

} // namespace orvanta::vst3
