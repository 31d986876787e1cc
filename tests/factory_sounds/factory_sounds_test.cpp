// The factory presets as a listener meets them: each one's audition phrase is
// rendered offline through the engine from the documents compiled into the
// library, then held to what every shipped sound must meet (clean, no clipping
// at full velocity, a common loudness, silence after its reported tail) and to
// the character of its category.
#include "presets/library/preset_library.h"
#include "tools/voice_presets/sound_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace factory_sounds_test {

namespace {

using namespace orvanta::sound;
using lumo::instrument::PatchScope;

// Integrated loudness every whole preset's audition lands in.
constexpr double kQuietestLufs = -20.0;
constexpr double kLoudestLufs = -10.0;
// A section preset is heard on "Init": it may colour the level, not jump it.
constexpr double kSectionLevelRangeDb = 6.0;
constexpr double kSilenceDbfs = -60.0;  // after the reported tail, and for DC

// Each preset's phrase as written is rendered once per process, when a test
// first needs it; the other renders are made where they are needed.
struct Heard {
    std::string path;
    std::string name;
    std::string category;
    bool whole = false;
    lumo::instrument::AuditionMotif phrase;
    Sound sound;

    const Measurements& audition() const {
        if (!measured) measured = measure(render(sound, phrase));
        return *measured;
    }
    // The phrase with every note at velocity 1, rendered until just after it.
    Measurements fullVelocity() const { return measure(render(sound, phrase, 0.0, 1.0f, 0.5)); }
    // Five-note chords at velocity 1, likewise.
    Measurements fullVelocityChords() const { return measure(render(sound, chordPhrase(), 0.0, 1.0f, 0.5)); }

private:
    mutable std::optional<Measurements> measured;
};

const std::vector<Heard>& heard() {
    static const std::vector<Heard> all = [] {
        std::vector<Heard> out;
        for (const auto& file : lumo::instrument::factoryPresetFiles()) {
            auto patch = readPreset(std::string_view(file.text, file.length));
            if (!patch) {
                ADD_FAILURE() << file.path << " does not read";
                continue;
            }
            Heard h;
            h.path = file.path;
            h.name = patch->name;
            h.category = patch->category;
            h.whole = patch->scope == PatchScope::Complete;
            h.phrase = auditionOf(*patch);
            h.sound = soundOf(std::move(*patch));
            out.push_back(std::move(h));
        }
        return out;
    }();
    return all;
}

// Rendering is the cost here, so one pass holds every preset to every shipping
// measure: clean, no clipping at full velocity (the phrase and five-note
// chords), no DC, silence after the reported tail, the common loudness, and
// distinct from its category's others.
TEST(FactorySounds, EveryPresetMeetsTheShippingMeasures) {
    ASSERT_EQ(heard().size(), 69u);
    std::map<std::string, double> initLufs;
    for (const char* category : {"Bass", "Lead", "Pad", "Pluck"})
        initLufs[category] = measure(render(initSound(), defaultPhrase(category))).loudnessLufs;

    for (const Heard& h : heard()) {
        SCOPED_TRACE(h.path);
        const Measurements& m = h.audition();
        const Measurements full = h.fullVelocity();
        const Measurements chords = h.fullVelocityChords();
        ASSERT_TRUE(m.finite);
        ASSERT_TRUE(full.finite);
        ASSERT_TRUE(chords.finite);
        EXPECT_LT(full.truePeakDb, 0.0);
        EXPECT_LT(chords.truePeakDb, 0.0) << "five-note chords at velocity 1";
        EXPECT_LT(m.truePeakDb, 0.0);
        EXPECT_LT(m.dcDb, kSilenceDbfs);
        EXPECT_LT(m.residualDb, kSilenceDbfs) << "tail " << m.tailSeconds << " s";
        if (h.whole) {
            EXPECT_GE(m.loudnessLufs, kQuietestLufs);
            EXPECT_LE(m.loudnessLufs, kLoudestLufs);
        } else {
            ASSERT_TRUE(initLufs.count(h.category)) << h.category;
            EXPECT_NEAR(m.loudnessLufs, initLufs[h.category], kSectionLevelRangeDb);
        }
    }

    // Two presets of one category whose long-term third-octave spectra lie
    // within 1 dB of each other in every band that carries sound are one
    // sound twice.
    const auto& all = heard();
    for (std::size_t a = 0; a < all.size(); ++a) {
        for (std::size_t b = a + 1; b < all.size(); ++b) {
            if (!all[a].whole || !all[b].whole || all[a].category != all[b].category) continue;
            double widest = 0.0;
            for (std::size_t k = 0; k < kBandCount; ++k) {
                const double x = all[a].audition().bandsDb[k], y = all[b].audition().bandsDb[k];
                if (x < -60.0 && y < -60.0) continue;
                widest = std::max(widest, std::abs(x - y));
            }
            EXPECT_GT(widest, 1.0) << all[a].path << " and " << all[b].path;
        }
    }
}

// The headroom sweep (tests/factory_headroom) runs where libebur128 is not
// built, with its own true-peak meter: it reads what the library reads, on a
// synthetic over and on chords where factory sounds peak hardest.
TEST(FactorySounds, TheSweepsTruePeakMeterReadsAsTheLoudnessLibrary) {
    Audio over;
    for (int i = 0; i < 48000; ++i) {
        // 12 kHz with its crests between samples, faded in over 10 ms.
        const double fade = std::min(1.0, i / 480.0);
        over.left.push_back(static_cast<float>(fade * 0.9 * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0)));
        over.right.push_back(0.5f * over.left.back());
    }
    struct Case {
        const char* what;
        Audio audio;
    };
    auto chordOn = [](const char* path, const Chord& chord) {
        for (const Heard& h : heard())
            if (h.path == path) return renderChord(h.sound, chord);
        ADD_FAILURE() << path;
        return Audio{};
    };
    const Case cases[] = {
        {"12 kHz between samples", over},
        {"Trance Lead, open chord on 70", chordOn("lead/trance-lead.json", {70, 77, 82, 86, 89})},
        {"Deep Sub, close chord on 24", chordOn("bass/deep-sub.json", {24, 28, 31, 36, 40})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.audio.left.empty());
        EXPECT_NEAR(truePeakDb(c.audio), measure(c.audio).truePeakDb, 1e-6);
    }
}

// The category a whole preset's name promises besides the one it is filed
// under: the last word of a name that does not name its own category. "Deep
// House Chord Pluck" filed under Keys is a pluck; "Bloom Bass Pluck" filed
// under Bass is a bass that plucks.
std::string namedCategory(const std::string& name, const std::string& filed) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t end = std::min(name.find(' ', at), name.size());
        words.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty() || std::find(words.begin(), words.end(), filed) != words.end()) return {};
    return words.back();
}

TEST(FactorySounds, ANameNamesTheCategoryItPromises) {
    EXPECT_EQ(namedCategory("Deep House Chord Pluck", "Keys"), "Pluck");
    EXPECT_EQ(namedCategory("Screech to Bass", "Lead"), "Bass");
    EXPECT_EQ(namedCategory("Bloom Bass Pluck", "Bass"), "");
    EXPECT_EQ(namedCategory("Detuned Saw Pluck Lead", "Lead"), "");
}

// What each category promises, checked on every whole preset of it and on
// every whole preset whose name promises it.
TEST(FactorySounds, WholePresetsHaveTheirCategorysCharacter) {
    struct Rule {
        const char* category;
        const char* promise;
        bool (*holds)(const Heard&, std::string&);
    };
    static const Rule rules[] = {
        {"Bass", "most energy below 250 Hz, its centroid below 400 Hz, nearly mono",
         [](const Heard& h, std::string& why) {
             const Measurements& m = h.audition();
             why = "below 250 Hz " + std::to_string(m.bassShare) + ", centroid " + std::to_string(m.centroidHz) +
                   " Hz, side " + std::to_string(m.sideToMidDb) + " dB";
             return m.bassShare > 0.5 && m.centroidHz < 400.0 && m.sideToMidDb < -20.0;
         }},
        {"Lead", "not a bass: under 70 % of its energy below 250 Hz, its centroid above 250 Hz",
         [](const Heard& h, std::string& why) {
             const Measurements& m = h.audition();
             why = "below 250 Hz " + std::to_string(m.bassShare) + ", centroid " + std::to_string(m.centroidHz) +
                   " Hz";
             return m.bassShare < 0.7 && m.centroidHz > 250.0;
         }},
        {"Pad", "attack slower than 50 ms, wide",
         [](const Heard& h, std::string& why) {
             why = "attack " + std::to_string(h.audition().attackMs) + " ms, side " +
                   std::to_string(h.audition().sideToMidDb) + " dB";
             return h.audition().attackMs > 50.0 && h.audition().sideToMidDb > -10.0;
         }},
        {"Pluck", "a held note falls 20 dB within 1 s and 30 dB within 2 s (a held tone: under 10 dB)",
         [](const Heard& h, std::string& why) {
             const double fall = fallAfterPeakDb(renderNote(h.sound, 60, 1.0f, 1.5, 1.5), 1.0);
             const double fall2s = heldNoteFall2sDb(h.sound);
             why = "fall " + std::to_string(fall) + " dB, in 2 s " + std::to_string(fall2s) + " dB";
             return fall >= 20.0 && fall2s >= 30.0;
         }},
        {"Keys", "a harder note is louder and brighter",
         [](const Heard& h, std::string& why) {
             const Audio soft = renderNote(h.sound, 60, 0.35f, 0.6, 0.6);
             const Audio hard = renderNote(h.sound, 60, 1.0f, 0.6, 0.6);
             const auto level = [](const Audio& a) {
                 double e = 0.0;
                 for (std::size_t i = 0; i < a.left.size(); ++i) e += a.left[i] * a.left[i] + a.right[i] * a.right[i];
                 return 10.0 * std::log10(e + 1e-30);
             };
             const double louder = level(hard) - level(soft);
             const double brighter = centroidHz(hard, 0, hard.left.size()) / centroidHz(soft, 0, soft.left.size());
             why = "louder " + std::to_string(louder) + " dB, brighter x" + std::to_string(brighter);
             return louder >= 4.0 && brighter >= 1.05;
         }},
    };
    for (const Rule& rule : rules) {
        int checked = 0;
        for (const Heard& h : heard()) {
            const bool named = namedCategory(h.name, h.category) == rule.category;
            if (!h.whole || (h.category != rule.category && !named)) continue;
            ++checked;
            std::string why;
            EXPECT_TRUE(rule.holds(h, why)) << h.path << (named ? " (by its name)" : "") << ": " << rule.promise
                                            << " (" << why << ")";
        }
        EXPECT_GT(checked, 0) << rule.category;
    }
}

} // namespace

} // namespace factory_sounds_test
} // namespace
