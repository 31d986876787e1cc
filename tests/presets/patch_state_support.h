/*
 * Gives round-trip tests both halves of their check: a generator builds a PatchBundle, the test
 * writes and reads it, and expectSamePatch compares the result with the original. Floats are
 * compared by bit pattern, lists by length and then by position, so order counts as much as
 * content. One random engine stands behind the generator's helpers, so the sequence of draws
 * decides all later patches. The values drawn are ones that reading gives back unchanged, such as
 * non-empty names and clamped parameters; a new patch field belongs in both the generator and the
 * comparison.
 */
#pragma once
// Patches for the patch-state tests: a field-by-field comparison that names
// the first field that differs, and a generator of random patches whose every
// field a document can carry (values drawn from each row's range, routings,
// drawn shapes, step sequences, knob motions, imported wavetables and samples).
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "engine/patch.h"
#include "presets/assets/asset_blobs.h"
#include "presets/assets/asset_refs.h"
#include "presets/patch_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace statetest {

using lumo::instrument::Patch;
using lumo::instrument::PatchBundle;

// Comparing the bit pattern makes 0.0 and -0.0 different and lets a NaN equal a NaN with the same
// bits; the == operator decides both cases the other way round.
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Adds the decimal values to the message, since the comparison itself prints two integers. The
// arguments appear more than once in the expansion, so they must have no side effects.
#define STATE_EXPECT_FLOAT(a, b, what) EXPECT_EQ(statetest::bits(a), statetest::bits(b)) << (what) << ": " << (a) << " vs " << (b)

inline void expectSamePoints(const std::vector<lumo::dsp::MsegPoint>& a, const std::vector<lumo::dsp::MsegPoint>& b,
                             const std::string& what) {
    // Ends this helper when the lengths differ, because the loop indexes both lists by the size of
    // a. The caller carries on with its next field.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        STATE_EXPECT_FLOAT(a[i].time, b[i].time, what + " time");
        STATE_EXPECT_FLOAT(a[i].value, b[i].value, what + " value");
        STATE_EXPECT_FLOAT(a[i].curve, b[i].curve, what + " curve");
    }
}

// EXPECT lets the comparison go on and report further differences, while a failed ASSERT on a list
// length ends it, because the loop after it indexes both lists by the size of the first. ASSERT
// returns from this function alone; the calling test keeps running and has to ask HasFailure() if
// it wants to stop.
inline void expectSamePatch(const PatchBundle& x, const PatchBundle& y) {
    const Patch& a = x.patch;
    const Patch& b = y.patch;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.scope, b.scope);
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.complexity, b.complexity);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.effectTarget, b.effectTarget);
    EXPECT_EQ(a.wavetable1, b.wavetable1);
    EXPECT_EQ(a.wavetable2, b.wavetable2);
    EXPECT_EQ(a.sample1, b.sample1);
    EXPECT_EQ(a.sample2, b.sample2);
    EXPECT_EQ(a.sample3, b.sample3);
    ASSERT_EQ(a.parameters.size(), b.parameters.size());
    // Parameters are matched by position, not looked up by id, so the same values in another order
    // fail.
    for (std::size_t i = 0; i < a.parameters.size(); ++i) {
        EXPECT_EQ(a.parameters[i].id, b.parameters[i].id);
        STATE_EXPECT_FLOAT(a.parameters[i].value, b.parameters[i].value, a.parameters[i].id);
    }
    ASSERT_EQ(a.modRoutings.size(), b.modRoutings.size());
    for (std::size_t i = 0; i < a.modRoutings.size(); ++i) {
        const auto& r = a.modRoutings[i];
        const auto& s = b.modRoutings[i];
        EXPECT_EQ(r.source, s.source);
        EXPECT_EQ(r.target, s.target);
        STATE_EXPECT_FLOAT(r.depth, s.depth, "routing depth");
        EXPECT_EQ(r.scope, s.scope);
        EXPECT_EQ(r.audioRate, s.audioRate);
        STATE_EXPECT_FLOAT(r.slewMs, s.slewMs, "routing slew");
    }
    ASSERT_EQ(a.lfoShapes.size(), b.lfoShapes.size());
    for (std::size_t i = 0; i < a.lfoShapes.size(); ++i) {
        EXPECT_EQ(a.lfoShapes[i].lfo, b.lfoShapes[i].lfo);
        ASSERT_EQ(a.lfoShapes[i].points.size(), b.lfoShapes[i].points.size());
        for (std::size_t j = 0; j < a.lfoShapes[i].points.size(); ++j)
            STATE_EXPECT_FLOAT(a.lfoShapes[i].points[j], b.lfoShapes[i].points[j], "lfo point");
    }
    ASSERT_EQ(a.msegs.size(), b.msegs.size());
    for (std::size_t i = 0; i < a.msegs.size(); ++i) {
        EXPECT_EQ(a.msegs[i].mseg, b.msegs[i].mseg);
        expectSamePoints(a.msegs[i].shape.points, b.msegs[i].shape.points, "mseg");
        EXPECT_EQ(a.msegs[i].shape.sustain, b.msegs[i].shape.sustain);
        EXPECT_EQ(a.msegs[i].shape.loopStart, b.msegs[i].shape.loopStart);
        EXPECT_EQ(a.msegs[i].shape.loopEnd, b.msegs[i].shape.loopEnd);
    }
    ASSERT_EQ(a.stepSeqs.size(), b.stepSeqs.size());
    for (std::size_t i = 0; i < a.stepSeqs.size(); ++i) {
        EXPECT_EQ(a.stepSeqs[i].index, b.stepSeqs[i].index);
        EXPECT_EQ(a.stepSeqs[i].length, b.stepSeqs[i].length);
        // The sixteen stored values all count, even those past the sequence's length: with length
        // 4, a change in values[10] still fails.
        for (std::size_t j = 0; j < 16; ++j) STATE_EXPECT_FLOAT(a.stepSeqs[i].values[j], b.stepSeqs[i].values[j], "step");
    }
    ASSERT_EQ(a.knobMotions.size(), b.knobMotions.size());
    for (std::size_t i = 0; i < a.knobMotions.size(); ++i) {
        const auto& k = a.knobMotions[i];
        const auto& l = b.knobMotions[i];
        EXPECT_EQ(k.param, l.param);
        STATE_EXPECT_FLOAT(k.lengthSeconds, l.lengthSeconds, "motion length");
        STATE_EXPECT_FLOAT(k.amount, l.amount, "motion amount");
        ASSERT_EQ(k.points.size(), l.points.size());
        for (std::size_t j = 0; j < k.points.size(); ++j) {
            STATE_EXPECT_FLOAT(k.points[j].t, l.points[j].t, "motion t");
            STATE_EXPECT_FLOAT(k.points[j].value, l.points[j].value, "motion value");
            STATE_EXPECT_FLOAT(k.points[j].curve, l.points[j].curve, "motion curve");
        }
    }
    ASSERT_EQ(a.bundledWavetables.size(), b.bundledWavetables.size());
    for (std::size_t i = 0; i < a.bundledWavetables.size(); ++i) {
        const auto& w = a.bundledWavetables[i];
        const auto& v = b.bundledWavetables[i];
        EXPECT_EQ(w.path, v.path);
        EXPECT_EQ(w.sourceFile, v.sourceFile);
        EXPECT_EQ(w.name, v.name);
        EXPECT_EQ(w.frameCount, v.frameCount);
        EXPECT_EQ(w.frameSize, v.frameSize);
    }
    ASSERT_EQ(a.bundledSamples.size(), b.bundledSamples.size());
    for (std::size_t i = 0; i < a.bundledSamples.size(); ++i) {
        const auto& s = a.bundledSamples[i];
        const auto& t = b.bundledSamples[i];
        EXPECT_EQ(s.path, t.path);
        EXPECT_EQ(s.sourceFile, t.sourceFile);
        EXPECT_EQ(s.name, t.name);
        EXPECT_EQ(s.length, t.length);
        EXPECT_EQ(s.channels, t.channels);
        EXPECT_EQ(s.sourceRate, t.sourceRate);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        STATE_EXPECT_FLOAT(a.macros[i], b.macros[i], "macro");
        EXPECT_EQ(a.macroNames[i], b.macroNames[i]);
    }
    EXPECT_EQ(a.mpeEnabled, b.mpeEnabled);
    EXPECT_EQ(a.savedFromSimple, b.savedFromSimple);
    EXPECT_EQ(a.savedFromMode, b.savedFromMode);
    const auto& m = a.simpleMeta;
    const auto& n = b.simpleMeta;
    EXPECT_EQ(m.metaVersion, n.metaVersion);
    EXPECT_EQ(m.timbreName, n.timbreName);
    EXPECT_EQ(m.timbreCategory, n.timbreCategory);
    EXPECT_EQ(m.blockSteps, n.blockSteps);
    ASSERT_EQ(m.character.size(), n.character.size());
    for (std::size_t i = 0; i < m.character.size(); ++i) {
        EXPECT_EQ(m.character[i].name, n.character[i].name);
        STATE_EXPECT_FLOAT(m.character[i].amount, n.character[i].amount, "character");
    }
    STATE_EXPECT_FLOAT(m.padX, n.padX, "pad x");
    STATE_EXPECT_FLOAT(m.padY, n.padY, "pad y");
    EXPECT_EQ(m.padActive, n.padActive);
    ASSERT_EQ(m.effects.size(), n.effects.size());
    for (std::size_t i = 0; i < m.effects.size(); ++i) {
        EXPECT_EQ(m.effects[i].name, n.effects[i].name);
        EXPECT_EQ(m.effects[i].on, n.effects[i].on);
        STATE_EXPECT_FLOAT(m.effects[i].amount, n.effects[i].amount, "effect amount");
        STATE_EXPECT_FLOAT(m.effects[i].variantPosition, n.effects[i].variantPosition, "effect variant");
    }
    // Presence must match before the motif of a is tested, so the dereference of b below is as
    // valid as that of a.
    ASSERT_EQ(a.auditionMotif.has_value(), b.auditionMotif.has_value());
    if (a.auditionMotif) {
        EXPECT_EQ(a.auditionMotif->loopBeats, b.auditionMotif->loopBeats);
        ASSERT_EQ(a.auditionMotif->notes.size(), b.auditionMotif->notes.size());
        for (std::size_t i = 0; i < a.auditionMotif->notes.size(); ++i) {
            const auto& p = a.auditionMotif->notes[i];
            const auto& q = b.auditionMotif->notes[i];
            EXPECT_EQ(p.startBeat, q.startBeat);
            EXPECT_EQ(p.lengthBeats, q.lengthBeats);
            EXPECT_EQ(p.note, q.note);
            STATE_EXPECT_FLOAT(p.velocity, q.velocity, "motif velocity");
        }
    }
    EXPECT_EQ(a.script, b.script);
    ASSERT_EQ(a.volumeShaper.size(), b.volumeShaper.size());
    for (std::size_t i = 0; i < a.volumeShaper.size(); ++i) STATE_EXPECT_FLOAT(a.volumeShaper[i], b.volumeShaper[i], "shaper");
    // The records compared above describe the imported audio; the audio bytes themselves are
    // compared here, together with their keys.
    EXPECT_EQ(x.imports, y.imports);
}

// Random patches that a document can carry whole. Fields a reader derives
// (names of an unnamed patch, the saved-from mode, the asset keys of imported
// audio and their records) are set as the reader gives them back.
class PatchGenerator {
public:
    // A seed repeats its series of patches with the same standard library. Another library may
    // draw others, since the standard leaves the algorithms of the distributions open.
    explicit PatchGenerator(std::uint32_t seed) : rng_(seed) {}

    // Takes its draws in the order of the code, so adding, removing or moving one changes the rest
    // of this patch and the later patches of the same seed. The bundle starts fresh; just the
    // state of rng_ passes from one call to the next.
    PatchBundle next() {
        PatchBundle bundle;
        Patch& p = bundle.patch;
        // At least one character, because a document with an empty name reads back as "Init".
        p.name = text(1, 20);
        // About one patch in five draws its scope from the values 1 to 17. readPatchBytes refuses
        // a section scope such as filter, so tests that keep the drawn scope read through
        // readFactoryPatchBytes.
        p.scope = chance(0.8) ? lumo::instrument::PatchScope::Complete
                              : static_cast<lumo::instrument::PatchScope>(whole(1, 17));
        p.category = text(0, 10);
        p.complexity = chance(0.5) ? text(1, 8) : std::string();
        for (int i = whole(0, 3); i > 0; --i) p.tags.push_back(text(0, 8));
        p.effectTarget = chance(0.3) ? std::string("reverb") : std::string();
        for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
            const auto& def = lumo::instrument::paramDefs[static_cast<std::size_t>(row)];
            // Macro rows are skipped because their values live in p.macros, which is also where
            // the reader puts them.
            if (std::find(lumo::instrument::macroParamRows.begin(), lumo::instrument::macroParamRows.end(), row) !=
                lumo::instrument::macroParamRows.end())
                continue;
            if (!chance(0.5)) continue;
            // Clamped before the comparison with the default, so that the check sees the value
            // that would be stored. A row at its default gets no entry.
            const float v = lumo::instrument::clampParamValue(row, uniform(def.min, def.max));
            if (v == def.defaultValue) continue;
            p.parameters.push_back({def.id, v});
        }
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& def = lumo::instrument::paramDefs[static_cast<std::size_t>(lumo::instrument::macroParamRows[i])];
            p.macros[i] = chance(0.5) ? lumo::instrument::clampParamValue(lumo::instrument::macroParamRows[i],
                                                                          uniform(def.min, def.max))
                                      : def.defaultValue;
            p.macroNames[i] = chance(0.5) ? text(1, 6) : std::string();
        }
        static const char* const scopes[] = {"global", "per_voice", "per_note_capture"};
        // Six draws, each possibly doubled, give at most twelve routings, far below the 1024 that
        // the reader takes.
        for (int i = whole(0, 6); i > 0; --i) {
            lumo::instrument::PatchRouting r;
            r.source = std::string(lumo::instrument::modSourceName(static_cast<std::uint32_t>(whole(0, 28))));
            r.target = lumo::instrument::paramDefs[static_cast<std::size_t>(whole(0, 383))].id;
            r.depth = uniform(-1.0f, 1.0f);
            // The scope is spelled out in every routing, since an empty one is written as "global"
            // and would not compare equal after reading.
            r.scope = scopes[whole(0, 2)];
            r.audioRate = chance(0.3);
            // A slew of 0 is left out of the document, so both the written and the absent form
            // occur.
            r.slewMs = chance(0.5) ? uniform(0.0f, 200.0f) : 0.0f;
            p.modRoutings.push_back(r);
            if (chance(0.2)) p.modRoutings.push_back(r);  // the same pair twice
        }
        for (std::uint32_t lfo = 0; lfo < 4; ++lfo) {
            if (!chance(0.3)) continue;
            lumo::instrument::PatchLfoShape shape{lfo, {}};
            for (int i = 0; i < 256; ++i) shape.points.push_back(uniform(-1.0f, 1.0f));
            p.lfoShapes.push_back(shape);
        }
        for (std::uint32_t index = 0; index < 2; ++index) {
            if (!chance(0.4)) continue;
            lumo::instrument::PatchMseg mseg;
            mseg.mseg = index;
            mseg.shape.points = points(whole(0, 10));
            const int n = static_cast<int>(mseg.shape.points.size());
            // An index into the points, or -1 for none. Testing n > 0 first keeps whole(0, -1), an
            // invalid range, from being asked for.
            mseg.shape.sustain = n > 0 && chance(0.5) ? whole(0, n - 1) : -1;
            // A loop needs two different points: with n = 2 the start can only be 0 and the end 1.
            // Both ends are set or both are -1, because the reader drops a loop that has just one
            // of them.
            if (n > 1 && chance(0.5)) {
                mseg.shape.loopStart = whole(0, n - 2);
                mseg.shape.loopEnd = whole(mseg.shape.loopStart + 1, n - 1);
            } else {
                mseg.shape.loopStart = mseg.shape.loopEnd = -1;
            }
            p.msegs.push_back(mseg);
        }
        for (std::uint32_t index = 0; index < 2; ++index) {
            if (!chance(0.4)) continue;
            lumo::instrument::PatchStepSeq seq;
            seq.index = index;
            for (float& v : seq.values) v = uniform(-1.0f, 1.0f);
            // Stays in 1 to 16, the range that the reader holds a length to.
            seq.length = whole(1, 16);
            p.stepSeqs.push_back(seq);
        }
        // A set, because a document keys motions by parameter id and so holds one for each. Equal
        // draws merge, which can leave fewer than the number drawn.
        std::set<int> motionRows;
        for (int i = whole(0, 3); i > 0; --i) motionRows.insert(whole(0, 383));
        for (int row : motionRows) {
            lumo::instrument::PatchKnobMotion motion;
            motion.param = lumo::instrument::paramDefs[static_cast<std::size_t>(row)].id;
            motion.lengthSeconds = uniform(0.1f, 8.0f);
            motion.amount = uniform(0.0f, 1.0f);
            for (const auto& pt : points(whole(0, 6))) motion.points.push_back({pt.time, pt.value, pt.curve});
            p.knobMotions.push_back(motion);
        }
        p.mpeEnabled = chance(0.3);
        // The quotes, tab, backslash, line breaks and é exercise string escaping and text beyond
        // ASCII.
        p.script = chance(0.4) ? "on note {\n  play \"" + text(0, 12) + "\"\t\\ é\n}" : std::string();
        if (chance(0.3))
            for (int i = whole(1, 64); i > 0; --i) p.volumeShaper.push_back(uniform(0.0f, 1.0f));
        p.savedFromSimple = chance(0.3);
        p.savedFromMode = p.savedFromSimple ? "beginner" : "advanced";
        // Filled just for patches with the flag, since a document that has hints.simple reads back
        // as saved from beginner mode.
        if (p.savedFromSimple) {
            auto& m = p.simpleMeta;
            m.timbreName = text(0, 10);
            m.timbreCategory = text(0, 10);
            static const char* const characters[] = {"tone", "density", "motion", "space"};
            for (const char* c : characters)
                if (chance(0.5)) m.character.push_back({c, uniform(0.0f, 1.0f)});
            m.padX = uniform(0.0f, 1.0f);
            m.padY = uniform(0.0f, 1.0f);
            m.padActive = chance(0.5);
            static const char* const effects[] = {"reverb", "delay", "chorus"};
            for (const char* e : effects)
                if (chance(0.5)) m.effects.push_back({e, chance(0.5), uniform(0.0f, 1.0f), uniform(0.0f, 1.0f)});
        }
        if (chance(0.5)) {
            lumo::instrument::AuditionMotif motif;
            motif.loopBeats = whole(1, 8);
            for (int i = whole(1, 6); i > 0; --i) {
                // Starts lie on quarter beats and lengths on eighths, cut so that a note ends at
                // least an eighth before the loop does: in a loop of 1 beat, a start of 0.75
                // leaves a length of 0.125. These fractions are exact in binary, so the beats can
                // be compared with plain equality.
                const double start = whole(0, static_cast<int>(motif.loopBeats) * 4 - 1) / 4.0;
                const double length = std::min(whole(1, 8) / 8.0, motif.loopBeats - start - 0.125);
                if (length <= 0.0) continue;
                motif.notes.push_back({start, length, whole(0, 127), static_cast<float>(whole(1, 127)) / 127.0f});
            }
            if (!motif.notes.empty()) p.auditionMotif = motif;
        }
        sources(bundle);
        return bundle;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    // Both ends are included, and lo must not be greater than hi.
    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float uniform(float lo, float hi) {
        // The negated comparison sends equal bounds, swapped bounds and NaN to lo, since the
        // distribution needs ordered bounds. Such a call takes no draw from rng_.
        if (!(hi > lo)) return lo;
        return std::uniform_real_distribution<float>(lo, hi)(rng_);
    }
    // Indexes 0 to 19 reach the twenty one-byte characters, so no string is cut inside a
    // multi-byte one. Quote and backslash need escaping in JSON; colon, > and # also serve as
    // separators in references and routing keys.
    std::string text(int lo, int hi) {
        static const std::string alphabet = "abcXYZ019 -_\"\\/:.#>~é";
        std::string out;
        for (int i = whole(lo, hi); i > 0; --i) out += alphabet[static_cast<std::size_t>(whole(0, 19))];
        return out;
    }
    // Points in rising time (as a reader sorts them), times distinct.
    std::vector<lumo::dsp::MsegPoint> points(int count) {
        std::vector<lumo::dsp::MsegPoint> out;
        float t = 0.0f;
        for (int i = 0; i < count; ++i) {
            out.push_back({t, uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f)});
            // A step of at least 0.001 keeps the times strictly rising. Steps of 0.5 and 1.25 give
            // 0, 0.5 and 1.75.
            t += uniform(0.001f, 2.0f);
        }
        return out;
    }

    // Gives each slot, with equal chance, nothing, a factory reference or imported audio. An
    // import stands in three places that must agree: the slot's reference with the bundled prefix,
    // a record in the bundled list, and the bytes in imports under the key without the prefix.
    void sources(PatchBundle& bundle) {
        using namespace lumo::instrument;
        Patch& p = bundle.patch;
        static const char* const tables[] = {"factory:saw", "factory:analog_stack", "factory:vocal"};
        static const char* const samples[] = {"factory_sample:breath", "factory_sample:vinyl", "factory_sample:bowed_metal"};
        std::vector<std::uint8_t> shared;  // sometimes two slots carry the same audio
        for (const SourceSlot& slot : sourceSlots) {
            // The slot table holds a pointer to a Patch member, so assigning to ref sets that
            // field of the patch.
            std::string& ref = p.*slot.field;
            const int pick = whole(0, 2);
            if (pick == 0) continue;
            if (pick == 1) {
                ref = slot.wavetable ? tables[whole(0, 2)] : samples[whole(0, 2)];
                continue;
            }
            const std::string key = slotAssetKey(slot);
            ref = std::string(kBundledPrefix) + key;
            std::vector<std::uint8_t> bytes;
            if (slot.wavetable) {
                std::vector<std::vector<float>> frames(static_cast<std::size_t>(whole(1, 3)), std::vector<float>(2048));
                for (auto& f : frames)
                    for (float& s : f) s = uniform(-1.0f, 1.0f);
                bytes = wavetableBlob(frames);
                p.bundledWavetables.push_back({key, text(0, 8), text(1, 8), static_cast<std::uint32_t>(frames.size()), 2048});
            } else if (!shared.empty() && chance(0.5)) {
                bytes = shared;
            } else {
                lumo::dsp::SampleBuffer buffer;
                // Length 0 is allowed and gives empty channels, which is why right[0] below is
                // touched only when length is above 0.
                buffer.length = whole(0, 300);
                buffer.sampleRate = chance(0.5) ? 44100.0 : 48000.0;
                for (int i = 0; i < buffer.length; ++i) buffer.left.push_back(uniform(-1.0f, 1.0f));
                buffer.right = buffer.left;
                // One changed sample makes the audio stereo: 0.2 on the left becomes 0.35 on the
                // right. A left value of 0.5 maps to itself and leaves both channels equal, so the
                // channel count below is taken from the audio and not from this draw.
                if (buffer.length > 0 && chance(0.5)) buffer.right[0] = buffer.left[0] / 2.0f + 0.25f;
                bytes = sampleBlob(buffer);
                shared = bytes;
            }
            if (!slot.wavetable) {
                // Decoding the blob gives length, channels and rate that agree with the bytes,
                // whether they were just built or copied from shared. It relies on the output of
                // sampleBlob being decodable.
                const auto decoded = decodeSampleBlob(bytes.data(), bytes.size());
                const bool mono = decoded->left == decoded->right;
                p.bundledSamples.push_back({key, text(1, 8), text(0, 8), static_cast<std::uint32_t>(decoded->length),
                                            mono ? 1u : 2u, decoded->sampleRate});
            }
            bundle.imports[key] = bytes;
        }
    }

    std::mt19937 rng_;
};

} // namespace statetest
