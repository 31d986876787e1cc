#pragma once
// The top bar's audition controls: the header's transport (play, record and
// the phrase tempo), the octave and phrase buttons with their menus, and the
// user's choices kept in the settings file across instances.
#include <string>
#include <string_view>

#include "ui/core/rect.h"
#include "ui/param/param.h"

namespace lumo {
class Settings;
}
namespace lumo::instrument {
class PhrasePlayer;
struct LiveSnapshot;
} // namespace lumo::instrument
namespace lumo::ui {
struct HeaderModel;
struct HeaderResult;
} // namespace lumo::ui

namespace lumo::editor {

class AuditionSettings {
public:
    // Reads the stored phrase, octave and tempo into the player (it clamps).
    AuditionSettings(lumo::instrument::PhrasePlayer& phrases, const lumo::instrument::LiveSnapshot& snapshot,
                     lumo::Settings* settings);
    AuditionSettings(const AuditionSettings&) = delete;
    AuditionSettings& operator=(const AuditionSettings&) = delete;

    // hasHost: the view runs in a window of its own, which owns the tempo;
    // inside a plug-in host the tempo shows the host's and cannot be changed.
    void fillTransport(lumo::ui::HeaderModel& model, bool hasHost);
    void applyTransport(const lumo::ui::HeaderResult& result, bool hasHost);
    // The octave button, a gap, then the phrase button, each taken from the
    // right end of the area, which shrinks.
    void drawControls(lumo::ui::Rect& area);
    // Stores a number and saves the file; a failure leaves a message.
    void remember(std::string_view key, double value);

    // A failure text for the top bar's status; empty when none.
    std::string message;

private:
    lumo::instrument::PhrasePlayer* phrases_;
    const lumo::instrument::LiveSnapshot* snapshot_;
    lumo::Settings* settings_;
    float tempo_ = 120.0f;
    lumo::ui::FloatParam tempoParam_;
};

} // namespace lumo::editor
