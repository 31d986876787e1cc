#pragma once
// The plug-in's fixed face towards the host: parameter info, values and texts,
// the flush, the editor's parameter edits sent to the host as gesture and
// value events, the audio and note ports and the remote-control pages. Free
// functions over the parameter table and one instance's parameter store; the
// plug-in's extension tables call them.
//
// Threads: the info, text, port and page functions are main-thread calls that
// read static tables; sendParamChanges and flushParams drain the store's
// change queue and must not run at the same time (the host never runs process
// and flush together).
#include "engine/param_store.h"
#include "plugin/clap/clap_abi.h"

#include <cstdint>

namespace lumo::instrument {

// Integer and every choice kind step (kinds 3..32); the numeric kinds 0..2 do not.
bool isSteppedKind(std::uint32_t kind);

// The host's description of row `index`; false past the last row.
bool hostParamInfo(std::uint32_t index, clap_param_info_t* info);
bool hostParamValue(const ParamStore& store, clap_id id, double* out);
// The row's display text of a value; false for an unknown id, a value that is
// not finite, or no room for even the terminator.
bool hostParamValueToText(clap_id id, double value, char* out, std::uint32_t capacity);
bool hostParamTextToValue(clap_id id, const char* text, double* out);

// Turns the editor's queued edits into host events, oldest first: gesture
// begin (7), value (5) or gesture end (8), all at time 0. Events the host
// refuses are lost. Allocates nothing.
void sendParamChanges(ParamStore& store, const clap_output_events_t* out);
// The host's flush outside process: parameter values into the store (quietly;
// the engine picks them up at the next block), then the editor's edits out.
void flushParams(ParamStore& store, const clap_input_events_t* in, const clap_output_events_t* out);

std::uint32_t audioPortCount(bool isInput);
bool audioPortInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info);
std::uint32_t notePortCount(bool isInput);
bool notePortInfo(std::uint32_t index, bool isInput, clap_note_port_info_t* info);

std::uint32_t remoteControlPageCount();
bool remoteControlPage(std::uint32_t index, clap_remote_controls_page_t* page);

// The plug-in's latency: the block scheduler's 64-sample output delay.
inline constexpr std::uint32_t kLatencySamples = 64;
// Samples of sound after the last note: the engine's tail plus the latency.
std::uint32_t tailSamples(float tailSeconds, double sampleRate);

} // namespace lumo::instrument
