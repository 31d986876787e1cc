/*
 * The phrase player holds the live choices, and this code carries them between it, the header and
 * the settings file. The constructor loads stored values into the player. Each frame,
 * fillTransport describes the player's state to the header, and applyTransport then acts on what
 * the header returns; both need the same hasHost. The tempo travels through tempo_, which the
 * header edits by way of tempoParam_. Changes go to the player first, and what is saved is read
 * back from it, so the file holds the value the player accepted.
 */
#include "editor/topbar/audition_settings.h"

#include <algorithm>
#include <vector>

#include "engine/live_snapshot.h"
#include "plugin/core/audition/phrase_player.h"
#include "presets/settings/settings.h"
#include "ui/chrome/header.h"
#include "ui/chrome/pill.h"
#include "ui/core/context.h"
#include "ui/plot/plot.h"
#include "ui/widgets/menus.h"

namespace lumo::editor {
namespace {

using lumo::ui::Rect;

constexpr float kAuditionControlGap = 8.0f;
constexpr std::int32_t kLowestShift = -3;
constexpr std::int32_t kHighestShift = 3;

lumo::ui::ParamInfo tempoInfo() {
    lumo::ui::ParamInfo info;
    info.name = "Tempo";
    info.min = 20.0f;
    info.max = 300.0f;
    info.def = 120.0f;
    info.unitKind = lumo::ui::UnitKind::Custom;
    info.unit = "BPM";
    info.decimals = 0;
    return info;
}

// Shift 0 names note 60 and each step moves by 12, so the menu runs from note 24 (shift -3) to 96
// (shift 3).
std::string octaveLabel(std::int32_t shift) { return lumo::ui::noteName(shift * 12 + 60); }

} // namespace

AuditionSettings::AuditionSettings(lumo::instrument::PhrasePlayer& phrases,
                                   const lumo::instrument::LiveSnapshot& snapshot, lumo::Settings* settings)
    : phrases_(&phrases), snapshot_(&snapshot), settings_(settings), tempoParam_(&tempo_, tempoInfo()) {
    // Without settings the player keeps the state it came with, and remember() does nothing.
    if (settings_ == nullptr) return;
    // Whole numbers saturate before they are truncated, so a huge or broken
    // value in the file reaches the player's own clamping as a valid integer.
    phrases_->choose(settings_->wholeNumber("audition.motif", 0));
    phrases_->setShift(settings_->wholeNumber("audition.octave", 0));
    // The player's own tempo is the fallback, so a file without this key leaves it unchanged.
    phrases_->setTempo(settings_->number("audition.tempo", phrases_->tempo()));
}

// tempo_ is overwritten on every call, so an edit made through the header has to be picked up by
// applyTransport before the next call. The model receives a pointer to tempoParam_, so it must not
// be used after this object is gone.
void AuditionSettings::fillTransport(lumo::ui::HeaderModel& model, bool hasHost) {
    lumo::ui::HeaderTransport transport;
    if (hasHost) {
        tempo_ = static_cast<float>(phrases_->tempo());
        transport.options.tempoMode = 0;
    } else {
        // Relaxed order is enough: this is a single number for display, and no other data is read
        // on the strength of it.
        tempo_ = static_cast<float>(snapshot_->tempo.load(std::memory_order_relaxed));
        transport.options.tempoMode = 1;
        transport.options.tempoTooltip = "The host sets the tempo";
    }
    transport.state.playing = phrases_->playing();
    transport.state.recording = phrases_->recording();
    transport.state.beats = 0.0;
    transport.state.numerator = 4;
    transport.state.denominator = 4;
    transport.tempo = &tempoParam_;
    transport.options.record = true;
    model.transport = transport;
}

void AuditionSettings::applyTransport(const lumo::ui::HeaderResult& result, bool hasHost) {
    if (result.transport.play) phrases_->setPlaying(!phrases_->playing());
    if (result.transport.record) {
        // One button both starts and ends a recording. Only the end is saved, using the choice the
        // player reports once it has finished.
        if (phrases_->recording()) {
            phrases_->finishRecording();
            remember("audition.motif", phrases_->choice());
        } else {
            phrases_->startRecording();
        }
    }
    // Under a plug-in host tempo_ is just a copy of the host's tempo, so it must reach neither the
    // player nor the file.
    if (result.transport.tempo.changed && hasHost) {
        phrases_->setTempo(tempo_);
        remember("audition.tempo", phrases_->tempo());
    }
}

// The buttons are cut from the right, so the octave sits outermost and the phrase button to its
// left. Both widths follow their labels, so the space left in the area can change with the
// selection. Each menu opens at the lower left corner of its button.
void AuditionSettings::drawControls(Rect& area) {
    const float s = lumo::ui::scale();

    const std::int32_t shift = phrases_->shift();
    const std::string octave = octaveLabel(shift);
    const Rect octaveRect = area.cutRight(lumo::ui::pillButtonWidth(octave));
    if (lumo::ui::pillButton("auditionOctaveButton", octaveRect, octave, "The octave the phrase plays in", false))
        lumo::ui::openContextMenu("auditionOctave", ImVec2(octaveRect.x, octaveRect.y + octaveRect.height));
    area.cutRight(kAuditionControlGap * s);

    const std::int32_t choice = phrases_->choice();
    std::string motif = phrases_->currentLabel();
    if (choice == lumo::instrument::PhrasePlayer::kAuto) motif = "Auto: " + motif;
    const Rect motifRect = area.cutRight(lumo::ui::pillButtonWidth(motif));
    if (lumo::ui::pillButton("auditionMotifButton", motifRect, motif, "The phrase the transport plays", false))
        lumo::ui::openContextMenu("auditionMotif", ImVec2(motifRect.x, motifRect.y + motifRect.height));

    // The menus are asked every frame; they draw only while open.
    if (ImGui::IsPopupOpen("auditionMotif")) {
        std::vector<lumo::ui::MenuItem> items;
        const std::int32_t count = phrases_->choiceCount();
        for (std::int32_t i = 0; i < count; ++i) {
            // Sets the first entry apart from the rest; with a single choice no separator is
            // added. Ids are choice indices, not positions in the list, so the separator doesn't
            // shift them: choice 3 sits at position 4 but still returns 3.
            if (i == 1) {
                lumo::ui::MenuItem separator;
                separator.kind = 1;
                items.push_back(separator);
            }
            items.emplace_back(phrases_->choiceLabel(i), "", static_cast<std::uint32_t>(i), i == choice, true);
        }
        const lumo::ui::MenuChoice chosen = lumo::ui::contextMenu("auditionMotif", items);
        if (chosen.chosen) {
            phrases_->choose(static_cast<std::int32_t>(chosen.id));
            remember("audition.motif", phrases_->choice());
        }
    }
    if (ImGui::IsPopupOpen("auditionOctave")) {
        std::vector<lumo::ui::MenuItem> items;
        // Menu ids are unsigned, so shifts are stored offset by the lowest one: -3 becomes id 0
        // and 3 becomes id 6. The offset is added back below, so id 4 selects shift 1.
        for (std::int32_t k = kLowestShift; k <= kHighestShift; ++k)
            items.emplace_back(octaveLabel(k), "", static_cast<std::uint32_t>(k - kLowestShift), k == shift, true);
        const lumo::ui::MenuChoice chosen = lumo::ui::contextMenu("auditionOctave", items);
        if (chosen.chosen) {
            phrases_->setShift(static_cast<std::int32_t>(chosen.id) + kLowestShift);
            remember("audition.octave", phrases_->shift());
        }
    }
}

// Writes the file on every call, so a choice is kept as soon as it is made. If saving fails, the
// player still has the new value and only the message tells the user.
void AuditionSettings::remember(std::string_view key, double value) {
    if (settings_ == nullptr) return;
    settings_->setNumber(key, value);
    if (!settings_->save()) message = "Could not remember the audition: " + settings_->lastError;
}

} // namespace lumo::editor
