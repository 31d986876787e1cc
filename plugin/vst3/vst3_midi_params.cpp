/*
 * Turns the index of a hidden MIDI parameter into the message the plug-in receives and into the
 * description the host lists. An index is channel times kCountCtrlNumber plus controller, so
 * division and remainder recover the two parts in both functions.
 */
#include "plugin/vst3/vst3_midi_params.h"

#include "plugin/vst3/vst3_support.h"

#include <string>

namespace orvanta::vst3 {

void midiMessageFor(uint32_t index, double normalized, uint8_t data[3]) {
    const auto channel = static_cast<uint8_t>(index / static_cast<uint32_t>(kCountCtrlNumber));
    const auto ctrl = static_cast<uint32_t>(index % static_cast<uint32_t>(kCountCtrlNumber));
    // The step count is 16383 for pitch bend and 127 otherwise, so v fits in 14 or 7 bits. A bend
    // of 0.5 gives floor(0.5 * 16384) = 8192.
    const auto v = static_cast<uint32_t>(normalizedToStep(normalized, midiParamSteps(index)));
    if (ctrl == static_cast<uint32_t>(kCtrlPitchBend)) {
        data[0] = static_cast<uint8_t>(0xE0 | channel);
        // The low seven bits go first: 8192 becomes 0x00, 0x40, the centre position.
        data[1] = static_cast<uint8_t>(v & 0x7F);
        data[2] = static_cast<uint8_t>(v >> 7);
    } else if (ctrl == static_cast<uint32_t>(kCtrlAfterTouch)) {
        data[0] = static_cast<uint8_t>(0xD0 | channel);
        data[1] = static_cast<uint8_t>(v);
        // Channel pressure has a single data byte; the third is cleared so that the caller's array
        // is fully set.
        data[2] = 0;
    } else {
        data[0] = static_cast<uint8_t>(0xB0 | channel);
        data[1] = static_cast<uint8_t>(ctrl);
        data[2] = static_cast<uint8_t>(v);
    }
}

void midiParamInfo(uint32_t index, ParameterInfo& info) {
    // Titles count channels from 1, while the status byte in midiMessageFor() counts from 0.
    const uint32_t channel = index / static_cast<uint32_t>(kCountCtrlNumber) + 1;
    const uint32_t ctrl = index % static_cast<uint32_t>(kCountCtrlNumber);
    std::string title = ctrl == static_cast<uint32_t>(kCtrlPitchBend)    ? "Pitch Bend"
                        : ctrl == static_cast<uint32_t>(kCtrlAfterTouch) ? "Channel Pressure"
                                                                         : "MIDI CC " + std::to_string(ctrl);
    title += " Ch " + std::to_string(channel);
    info = ParameterInfo{};
    info.id = kMidiParamBase + index;
    copyUtf8ToUtf16(title.c_str(), info.title, 128);
    copyUtf8ToUtf16(title.c_str(), info.shortTitle, 128);
    info.stepCount = midiParamSteps(index);
    info.defaultNormalizedValue = midiParamDefault(index);
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsHidden;
}

} // namespace orvanta::vst3
