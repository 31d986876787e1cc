#pragma once
// The audition phrase player: chooses which looping phrase the engine's clip
// player plays so the user hears the current sound without a host sequence:
// one of six built-in phrases, the phrase stored with the loaded preset, or a
// phrase recorded on the keys. It also holds the phrase tempo (shown and kept
// by the editor; the clip player follows the host's tempo), the octave shift,
// whether the phrase plays, and stops its playback while the host auditions.
//
// Threads: every operation runs on the main (editor) thread. The clip
// player's playing flag, octave shift and motif pointer are each written
// whole and read by the audio thread at its next block without the engine
// lock. A motif handed to the clip player is never freed while the audio
// thread may read it: the built-in phrases live as long as the library, the
// clip player keeps each replaced motif until the audio thread has moved past
// it, and the player also keeps the most recently replaced motif.
#include "engine/audition_motif.h"
#include "plugin/core/audition/preset_phrases.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::instrument {

class LiveEngine;

struct Phrase {
    const char* name;
    AuditionMotif motif;
};

class PhrasePlayer final : public PresetPhrases {
public:
    static constexpr std::int32_t kAuto = 0;
    static constexpr std::int32_t kBuiltInCount = 6;
    static constexpr std::int32_t kRecorded = kBuiltInCount + 1;

    // The six built-in phrases, built once and never changed.
    static const std::vector<Phrase>& phrases();
    // The built-in phrase (0..5) that Auto plays for a sound category.
    static std::int32_t autoPhrase(const std::string& category);

    explicit PhrasePlayer(LiveEngine& engine);
    PhrasePlayer(const PhrasePlayer&) = delete;
    PhrasePlayer& operator=(const PhrasePlayer&) = delete;

    // The phrase menu: Auto, the six phrases, and Recorded once there is one.
    std::int32_t choiceCount() const;
    std::string choiceLabel(std::int32_t index) const;
    std::string currentLabel() const;
    std::int32_t choice() const { return choice_; }
    void choose(std::int32_t index);
    void setCategory(const std::string& category);

    // The loaded (or just saved) preset's phrase; none or an empty one clears it.
    void setPresetMotif(const std::optional<AuditionMotif>& motif) override;
    // The Recorded phrase as the host state kept it; none or an empty one clears it.
    void setRecordedMotif(const std::optional<AuditionMotif>& motif);
    // What the choice selects; null only for Recorded without a recording.
    const AuditionMotif* motifInUse() const override;
    const AuditionMotif* recordedMotif() const { return recorded_.get(); }

    void setPlaying(bool on);
    bool playing() const { return playing_; }
    void setHostAudition(bool on);
    void setShift(std::int32_t octaves);
    std::int32_t shift() const { return shift_; }
    // Beats a minute, 20 to 300; a value that is not a number is ignored.
    void setTempo(double bpm);
    double tempo() const { return tempo_; }

    // Records the notes played on the keys (editor or host) until finished;
    // a recording with complete notes becomes the Recorded phrase and is chosen.
    void startRecording();
    void finishRecording();
    bool recording() const { return recording_; }

private:
    using MotifPtr = std::shared_ptr<const AuditionMotif>;

    MotifPtr inUse() const;
    void applyChoice();
    // Moves the owned motif into the retired slot and stores the new one when
    // it has notes.
    void replace(MotifPtr& slot, const std::optional<AuditionMotif>& motif);

    LiveEngine* engine_;
    std::int32_t choice_ = kAuto;
    std::int32_t shift_ = 0;
    std::string category_;
    bool playing_ = false;
    bool hostAudition_ = false;
    bool recording_ = false;
    double tempo_ = 120.0;
    MotifPtr recorded_;
    MotifPtr presetMotif_;
    MotifPtr retired_;
};

} // namespace lumo::instrument
