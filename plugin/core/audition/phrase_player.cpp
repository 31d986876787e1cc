/*
 * Decides which looping motif the engine's clip player holds and builds the six built-in ones. The
 * choice, the sound category, the preset's motif and the recorded motif are the inputs; inUse
 * reduces them to one motif, and applyChoice hands it over if it differs from the current one. A
 * method that changes an input must therefore call applyChoice afterwards. Starting a recording or
 * a host audition stops playback, while starting playback is refused during a host audition and
 * otherwise finishes a running recording first.
 */
#include "plugin/core/audition/phrase_player.h"

#include "plugin/core/live_engine.h"

#include <algorithm>
#include <cmath>

namespace lumo::instrument {

namespace {

AuditionMotif loop(double beats, std::vector<MotifNote> notes) {
    AuditionMotif m;
    m.loopBeats = beats;
    m.notes = std::move(notes);
    return m;
}

// Three-note chords of equal length: (beat, three keys, velocity) each.
struct ChordAt {
    double beat;
    std::int32_t keys[3];
    float velocity;
};

// Each chord becomes three notes with the same start, length and velocity, so the six chords of
// "Keys" give 18 notes. A chord written with two keys would still add a third note, at key 0.
std::vector<MotifNote> chords(std::initializer_list<ChordAt> list, double length) {
    std::vector<MotifNote> notes;
    for (const ChordAt& c : list)
        for (const std::int32_t key : c.keys) notes.push_back({c.beat, length, key, c.velocity});
    return notes;
}

// The order is fixed: autoPhrase returns positions in this list, menu choices 1 to 6 map to
// positions 0 to 5, and the size must equal kBuiltInCount.
std::vector<Phrase> buildPhrases() {
    std::vector<Phrase> p;
    // A note is start beat, length in beats, key and velocity. This one ends at 3.5 in a loop of
    // 4, which leaves half a beat of silence before the repeat.
    p.push_back({"Sustained note", loop(4.0, {{0.0, 3.5, 60, 0.8f}})});
    p.push_back({"Chord", loop(4.0, chords({{0.0, {60, 64, 67}, 0.75f}}, 3.7))});

    const std::int32_t bassKeys[8] = {60, 60, 67, 60, 63, 63, 67, 72};
    const float bassVelocities[8] = {0.9f, 0.65f, 0.8f, 0.65f, 0.85f, 0.65f, 0.8f, 0.7f};
    std::vector<MotifNote> bass;
    // Eight half-beat steps fill the loop; the last starts at 3.5 and ends at 3.95, so it is
    // released before the loop starts again.
    for (int i = 0; i < 8; ++i) bass.push_back({0.5 * i, 0.45, bassKeys[i], bassVelocities[i]});
    p.push_back({"Bass groove", loop(4.0, std::move(bass))});

    const std::int32_t arpKeys[8] = {60, 64, 67, 72, 76, 72, 67, 64};
    std::vector<MotifNote> arp;
    // Sixteen quarter-beat steps run through the eight keys twice. Steps 0, 4, 8 and 12 fall on
    // whole beats and are accented.
    for (int i = 0; i < 16; ++i) arp.push_back({0.25 * i, 0.22, arpKeys[i % 8], i % 4 == 0 ? 0.9f : 0.78f});
    p.push_back({"Arp", loop(4.0, std::move(arp))});

    p.push_back({"Lead", loop(8.0, {{0.0, 0.9, 67, 0.9f},
                                    {1.0, 0.4, 72, 0.8f},
                                    {1.5, 0.4, 71, 0.75f},
                                    {2.0, 1.4, 72, 0.85f},
                                    {4.0, 0.9, 76, 0.9f},
                                    {5.0, 0.4, 74, 0.8f},
                                    {5.5, 0.4, 72, 0.75f},
                                    {6.0, 1.8, 71, 0.8f}})});
    p.push_back({"Keys", loop(8.0, chords({{0.0, {60, 64, 67}, 0.85f},
                                           {1.5, {60, 64, 67}, 0.7f},
                                           {2.5, {65, 69, 72}, 0.75f},
                                           {4.0, {60, 64, 67}, 0.85f},
                                           {5.5, {67, 71, 74}, 0.7f},
                                           {6.5, {60, 64, 67}, 0.75f}},
                                          0.4))});
    return p;
}

} // namespace

const std::vector<Phrase>& PhrasePlayer::phrases() {
    // Built on the first call and kept until the program or library ends. inUse gives out pointers
    // into this list without ownership, so it must never be changed or rebuilt.
    static const std::vector<Phrase> list = buildPhrases();
    return list;
}

// The match is exact, including case. An unknown or empty category gets the chord, the same as
// "Pad".
std::int32_t PhrasePlayer::autoPhrase(const std::string& category) {
    if (category == "Texture" || category == "FX") return 0;
    if (category == "Pad") return 1;
    if (category == "Bass") return 2;
    if (category == "Pluck") return 3;
    if (category == "Lead") return 4;
    if (category == "Keys") return 5;
    return 1;
}

// Applied at once so that the clip player has a motif before any setter runs; with no category
// yet, Auto gives the chord.
PhrasePlayer::PhrasePlayer(LiveEngine& engine) : engine_(&engine) { applyChoice(); }

std::int32_t PhrasePlayer::choiceCount() const { return recorded_ ? kRecorded + 1 : kRecorded; }

std::string PhrasePlayer::choiceLabel(std::int32_t index) const {
    if (index == kAuto) return "Auto";
    if (index >= 1 && index <= kBuiltInCount) return phrases()[static_cast<std::size_t>(index - 1)].name;
    if (index == kRecorded) return "Recorded";
    return {};
}

std::string PhrasePlayer::currentLabel() const {
    if (choice_ == kAuto)
        return presetMotif_ ? "Preset phrase" : phrases()[static_cast<std::size_t>(autoPhrase(category_))].name;
    return choiceLabel(choice_);
}

void PhrasePlayer::choose(std::int32_t index) {
    // The upper limit depends on the recording: without one, choiceCount is 7, so asking for
    // Recorded (7) becomes Auto.
    choice_ = index < 0 || index >= choiceCount() ? kAuto : index;
    applyChoice();
}

void PhrasePlayer::setCategory(const std::string& category) {
    if (category == category_) return;
    // Remembered even while another choice is active, so that a later switch to Auto uses the
    // current category.
    category_ = category;
    if (choice_ == kAuto) applyChoice();
}

PhrasePlayer::MotifPtr PhrasePlayer::inUse() const {
    if (choice_ == kAuto) {
        // Under Auto, the preset's own phrase takes precedence over the one for its category.
        if (presetMotif_) return presetMotif_;
        // The built-in phrases outlive every player: shared without an owner.
        return MotifPtr(MotifPtr(), &phrases()[static_cast<std::size_t>(autoPhrase(category_))].motif);
    }
    if (choice_ == kRecorded) return recorded_;
    if (choice_ >= 1 && choice_ <= kBuiltInCount)
        return MotifPtr(MotifPtr(), &phrases()[static_cast<std::size_t>(choice_ - 1)].motif);
    return nullptr;
}

const AuditionMotif* PhrasePlayer::motifInUse() const { return inUse().get(); }

void PhrasePlayer::applyChoice() {
    MotifPtr motif = inUse();
    lumo::dsp::ClipPlayer& clip = engine_->clipPlayer();
    // The same motif again would only lengthen the clip player's retired list.
    if (motif.get() == clip.motif.load(std::memory_order_relaxed)) return;
    clip.setMotif(std::move(motif));
}

void PhrasePlayer::replace(MotifPtr& slot, const std::optional<AuditionMotif>& motif) {
    // The audio thread may still read the replaced motif until the choice is
    // applied again and its next blocks have started; the clip player keeps
    // it until then, and the retired slot until the next replacement.
    retired_ = std::move(slot);
    slot.reset();
    // Stores a private copy, so the caller's motif may go away. Without notes the slot stays null,
    // which the other methods read as no such phrase.
    if (motif && !motif->notes.empty()) slot = std::make_shared<const AuditionMotif>(*motif);
}

void PhrasePlayer::setPresetMotif(const std::optional<AuditionMotif>& motif) {
    // With nothing to clear, replace would only overwrite the retired motif with null and drop it
    // early.
    if (!motif && !presetMotif_) return;
    replace(presetMotif_, motif);
    applyChoice();
}

void PhrasePlayer::setRecordedMotif(const std::optional<AuditionMotif>& motif) {
    replace(recorded_, motif);
    // Clearing the recording shrinks the menu from 8 entries to 7, so a choice of Recorded falls
    // back to Auto. This must come before applyChoice, or inUse would return null.
    if (choice_ < 0 || choice_ >= choiceCount()) choice_ = kAuto;
    applyChoice();
}

void PhrasePlayer::setPlaying(bool on) {
    if (on && hostAudition_) return;
    // Finishing first makes a new recording the chosen motif before playback starts.
    if (on && recording_) finishRecording();
    playing_ = on;
    engine_->clipPlayer().setPlaying(on);
}

void PhrasePlayer::setHostAudition(bool on) {
    hostAudition_ = on;
    // The end of a host audition only lifts the block; playback does not resume by itself.
    if (!on) return;
    playing_ = false;
    engine_->clipPlayer().setPlaying(false);
}

void PhrasePlayer::setShift(std::int32_t octaves) {
    shift_ = std::clamp(octaves, -3, 3);
    engine_->clipPlayer().setOctaveShift(shift_);
}

void PhrasePlayer::setTempo(double bpm) {
    // NaN fails both comparisons in std::clamp and would come out unchanged, so it is stopped
    // here.
    if (std::isnan(bpm)) return;
    tempo_ = std::clamp(bpm, 20.0, 300.0);
}

void PhrasePlayer::startRecording() {
    playing_ = false;
    engine_->clipPlayer().setPlaying(false);
    recording_ = true;
    engine_->recorder().arm();
}

void PhrasePlayer::finishRecording() {
    if (!recording_) return;
    recording_ = false;
    engine_->recorder().disarm();
    // Recorded times are converted to beats with the tempo from the engine's snapshot, not with
    // tempo_.
    AuditionMotif motif = motifFromRecording(engine_->recorder().takeNotes(),
                                             engine_->snapshot().tempo.load(std::memory_order_relaxed),
                                             engine_->sampleRate());
    // A recording that gave no notes leaves the earlier recording and the choice as they were.
    if (motif.notes.empty()) return;
    replace(recorded_, std::optional<AuditionMotif>(std::move(motif)));
    choice_ = kRecorded;
    applyChoice();
}

} // namespace lumo::instrument
