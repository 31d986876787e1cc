// Audio references: the slot table, asset keys, the factory catalogue and
// samples, and resolving and installing a patch's audio.
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/patch_apply.h"
#include "presets/assets/asset_blobs.h"
#include "presets/assets/asset_refs.h"
#include "presets/assets/factory_audio.h"
#include "presets/assets/patch_sources.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace patch_sources_test {

namespace {

using lumo::dsp::SampleBuffer;
using lumo::dsp::Wavetable;
using lumo::instrument::ImportMap;
using lumo::instrument::Patch;
using lumo::instrument::PatchScope;

// Compares content, not identity, and exactly, without a tolerance. The level counts are checked
// first so that the loop index is valid in both tables.
bool sameTable(const Wavetable& a, const Wavetable& b) {
    if (a.frameCount != b.frameCount || a.levels.size() != b.levels.size()) return false;
    for (std::size_t l = 0; l < a.levels.size(); ++l)
        if (a.levels[l].frames != b.levels[l].frames) return false;
    return true;
}

// Exact as well, so a buffer holding a NaN would not even equal itself.
bool sameSample(const SampleBuffer& a, const SampleBuffer& b) {
    return a.length == b.length && a.sampleRate == b.sampleRate && a.left == b.left && a.right == b.right;
}

// Writes each slot's key into the field the slot points to, then reads the fields by name. If two
// rows pointed to the same field, the later key would overwrite the earlier one and another field
// would stay without its key.
TEST(SourceSlots, EachRowNamesItsOwnPatchField) {
    Patch patch;
    std::vector<std::string> keys;
    for (const auto& slot : lumo::instrument::sourceSlots) {
        patch.*slot.field = std::string(slot.key);
        keys.emplace_back(slot.key);
        EXPECT_EQ(slot.defaultRef.substr(0, slot.prefix.size()), slot.prefix) << slot.key;
        // The oscillator index counts from zero and the key from one: index 1 must give "osc2.".
        EXPECT_EQ(slot.key.substr(0, 5), "osc" + std::to_string(slot.oscillator + 1) + ".");
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"osc1.table", "osc2.table", "osc1.sample", "osc2.sample", "osc3.sample"}));
    EXPECT_EQ(patch.wavetable1, "osc1.table");
    EXPECT_EQ(patch.wavetable2, "osc2.table");
    EXPECT_EQ(patch.sample1, "osc1.sample");
    EXPECT_EQ(patch.sample2, "osc2.sample");
    EXPECT_EQ(patch.sample3, "osc3.sample");
}

TEST(AssetKeys, NumberTheSlotFromOne) {
    EXPECT_EQ(lumo::instrument::wavetableAssetKey(0), "wavetables/osc1.f32");
    EXPECT_EQ(lumo::instrument::wavetableAssetKey(1), "wavetables/osc2.f32");
    EXPECT_EQ(lumo::instrument::sampleAssetKey(2), "samples/osc3.f32");
    // 0x7FFFFFFF + 1 is 0x80000000, which read as a signed 32-bit number is -2147483648.
    EXPECT_EQ(lumo::instrument::sampleAssetKey(0x7FFFFFFFu), "samples/osc-2147483648.f32");  // signed decimal
}

TEST(FindBundledAsset, OnlyTheBundledPrefixLooksIntoTheMap) {
    // The entry under the empty key shows that "bundled:" with nothing after it is still looked
    // up, and finds byte 1.
    const ImportMap imports = {{"", {1}}, {"samples/osc1.f32", {2}}};
    struct Case {
        const char* reference;
        bool bundled;
        int found;  // first byte, or -1 for none
    };
    // The flag and the pointer answer different questions. "bundled:missing" sets the flag because
    // the prefix matches, but returns null because the map has no such key. The prefix is
    // case-sensitive and includes the colon.
    const Case cases[] = {
        {"bundled:samples/osc1.f32", true, 2}, {"bundled:", true, 1},           {"bundled:missing", true, -1},
        {"bundled", false, -1},               {"Bundled:samples/osc1.f32", false, -1},
        {"factory:sine", false, -1},          {"", false, -1},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected value, so the call has to write the flag in both
        // outcomes; leaving it untouched would fail.
        bool bundled = !c.bundled;
        const auto* bytes = lumo::instrument::findBundledAsset(c.reference, imports, bundled);
        EXPECT_EQ(bundled, c.bundled) << c.reference;
        EXPECT_EQ(bytes ? (*bytes)[0] : -1, c.found) << c.reference;
    }
}

TEST(FactoryCatalogue, DisplayNames) {
    const auto rows = lumo::instrument::factoryWavetables();
    // Guards the access to rows 0 and 9 below.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].id, "factory:sine");
    EXPECT_EQ(rows[9].id, "factory:physical");
    int basic = 0;
    for (const auto& row : rows) basic += row.basic ? 1 : 0;
    EXPECT_EQ(basic, 4);
    struct Case {
        const char* reference;
        const char* name;
    };
    // An unknown reference gets the name of the table it falls back to, so the name shown agrees
    // with what is heard. "bundle" lacks the full prefix and therefore counts as unknown, not as
    // imported.
    for (const Case c : {Case{"factory:spectral_formant", "Spectral"}, Case{"factory:ppg_digital", "PPG Digital"},
                         Case{"bundled:", "Imported"}, Case{"bundled:wavetables/osc1.f32", "Imported"},
                         Case{"factory:Sine", "Analog Stack"}, Case{"factory:", "Analog Stack"},
                         Case{"", "Analog Stack"}, Case{"bundle", "Analog Stack"}})
        EXPECT_EQ(lumo::instrument::wavetableDisplayName(c.reference), c.name) << c.reference;
}

// Reaches each table by two routes, by id and through the builder looked up for that id, and
// expects the same content from both.
TEST(FactoryCatalogue, EveryIdBuildsItsOwnTableAndAnythingElseTheAnalogStack) {
    const auto stack = lumo::dsp::makeAnalogStackTable();
    for (const auto& row : lumo::instrument::factoryWavetables()) {
        const auto table = lumo::instrument::factoryWavetable(row.id);
        const auto builder = lumo::dsp::factoryWavetableBuilder(row.id);
        // The builder is called on the next line, so a null one has to end the test first.
        ASSERT_NE(builder, nullptr) << row.id;
        EXPECT_TRUE(sameTable(*table, *builder())) << row.id;
    }
    // Ids match whole and case-sensitively: a trailing space is enough to get the analog stack.
    for (const char* other : {"factory:SAW", "factory:", "", "factory:sine "}) {
        const auto table = lumo::instrument::factoryWavetable(other);
        EXPECT_TRUE(sameTable(*table, *stack)) << other;
    }
    // Compares pointers. Both tables stay alive until the comparison is done, so the second cannot
    // reuse the address of the first.
    EXPECT_NE(lumo::instrument::factoryWavetable("factory:sine"), lumo::instrument::factoryWavetable("factory:sine"))
        << "every call builds a new table";
}

// Instances share one table per catalogue id and one buffer per sample: the
// same content as a fresh build, the same object on every call, and a fresh
// engine's own defaults for its two default ids. (Calls from several threads
// at once: shared_factory_audio_threads_test.cpp.)
TEST(SharedFactoryAudio, OneObjectPerReferenceWithTheContentOfAFreshBuild) {
    // Index 0 holds the analog stack and index 1 the saw. The checks below compare these by
    // pointer, so the defaults must be the shared objects themselves and not equal copies.
    const auto defaults = lumo::dsp::makeDefaultWavetables();
    for (const auto& row : lumo::instrument::factoryWavetables()) {
        const auto shared = lumo::instrument::sharedFactoryWavetable(row.id);
        // This line checks identity and the next one content; either could hold without the other.
        EXPECT_EQ(lumo::instrument::sharedFactoryWavetable(row.id), shared) << row.id;
        EXPECT_TRUE(sameTable(*shared, *lumo::instrument::factoryWavetable(row.id))) << row.id;
    }
    EXPECT_EQ(lumo::instrument::sharedFactoryWavetable("factory:analog_stack"), defaults[0]);
    EXPECT_EQ(lumo::instrument::sharedFactoryWavetable("factory:saw"), defaults[1]);
    EXPECT_NE(lumo::instrument::sharedFactoryWavetable("factory:sine"), defaults[0]);
    // All unknown ids must share the one analog stack object, not get a fallback each. A bundled
    // reference counts as unknown here, since this call takes no import map.
    for (const char* other : {"factory:SAW", "", "bundled:x"})
        EXPECT_EQ(lumo::instrument::sharedFactoryWavetable(other), defaults[0]) << other;

    struct Case {
        const char* reference;
        const char* sameAs;
    };
    // Bowed metal is paired with the empty reference because it is also the fallback: both, and
    // any unknown name, must give the same object.
    for (const Case c : {Case{"factory_sample:breath", "factory_sample:breath"},
                         Case{"factory_sample:vinyl", "factory_sample:vinyl"},
                         Case{"factory_sample:bowed_metal", ""}, Case{"anything", ""}}) {
        const auto shared = lumo::instrument::sharedFactorySample(c.reference);
        EXPECT_EQ(shared, lumo::instrument::sharedFactorySample(c.sameAs)) << c.reference;
        EXPECT_TRUE(sameSample(*shared, *lumo::instrument::factorySample(c.reference))) << c.reference;
    }
    EXPECT_NE(lumo::instrument::sharedFactorySample("factory_sample:breath"),
              lumo::instrument::sharedFactorySample("factory_sample:vinyl"));

    // Resolving a factory reference gives the shared object.
    EXPECT_EQ(lumo::instrument::resolveWavetable("factory:vocal", {}),
              lumo::instrument::sharedFactoryWavetable("factory:vocal"));
    EXPECT_EQ(lumo::instrument::resolveSample("factory_sample:vinyl", {}),
              lumo::instrument::sharedFactorySample("factory_sample:vinyl"));
}

// 88200 frames at 44100 per second make two seconds.
TEST(FactorySamples, AreStereo88200FramesAt44100) {
    for (const char* ref : {"factory_sample:bowed_metal", "factory_sample:breath", "factory_sample:vinyl"}) {
        const auto s = lumo::instrument::factorySample(ref);
        ASSERT_TRUE(s) << ref;
        EXPECT_EQ(s->length, 88200) << ref;
        EXPECT_EQ(s->left.size(), 88200u) << ref;
        EXPECT_EQ(s->right.size(), 88200u) << ref;
        EXPECT_EQ(s->sampleRate, 44100.0) << ref;
        // The fatal check stops at the first bad value instead of reporting up to 88200 failures.
        for (std::size_t i = 0; i < 88200; ++i) ASSERT_TRUE(std::isfinite(s->left[i]) && std::isfinite(s->right[i]));
    }
}

TEST(FactorySamples, BowedMetalPeaksAt0point9WithEqualChannels) {
    const auto s = lumo::instrument::factorySample("factory_sample:bowed_metal");
    float peak = 0.0f;
    for (float v : s->left) peak = std::max(peak, std::fabs(v));
    // The tolerance leaves room for float rounding in the peak.
    EXPECT_NEAR(peak, 0.9f, 1e-6f);
    EXPECT_EQ(s->left, s->right);
    // Bowed metal is the fallback for samples, as the analog stack is for tables. "factory:breath"
    // lands here too, because it has the prefix of the wavetables.
    for (const char* other : {"factory_sample:", "", "factory_sample:Breath", "factory:breath"})
        EXPECT_TRUE(sameSample(*lumo::instrument::factorySample(other), *s)) << other;
}

// Separate objects with equal content: anything random in these samples has to start from the same
// state on each call, or patches would sound different from one load to the next.
TEST(FactorySamples, BreathAndVinylAreTheSameOnEveryCallWithDifferentChannels) {
    for (const char* ref : {"factory_sample:breath", "factory_sample:vinyl"}) {
        const auto a = lumo::instrument::factorySample(ref);
        const auto b = lumo::instrument::factorySample(ref);
        EXPECT_NE(a, b);
        EXPECT_TRUE(sameSample(*a, *b)) << ref;
        EXPECT_NE(a->left, a->right) << ref;
    }
}

TEST(FactorySamples, VinylIsRumbleWithTwelveShortClicksAtMost) {
    // Both channels hold the rumble plus (1 - pan) and pan shares of each
    // click, so left + right - 2 x rumble is the click sum alone.
    const auto s = lumo::instrument::factorySample("factory_sample:vinyl");
    // A run is a stretch of neighbouring samples that differ from the rumble. Clicks that overlap
    // merge into one run, so there may be fewer runs than clicks, and a run may be longer than a
    // single click.
    int runs = 0;
    int runLength = 0;
    int longest = 0;
    for (std::size_t i = 0; i < 88200; ++i) {
        const float t = static_cast<float>(i) / 44100.0f;
        // Two sines at about 38 and 71 Hz (238.76 and 446.11 divided by 2 pi). This has to follow
        // the generator's formula closely, since a difference above 1e-6 would count as a click.
        const float rumble = 0.08f * std::sin(t * 238.76105f) + 0.04f * std::sin(t * 446.10617f);
        // Either channel is enough, as a click panned fully to one side leaves the other at the
        // plain rumble.
        const bool click = std::fabs(s->left[i] - rumble) > 1e-6f || std::fabs(s->right[i] - rumble) > 1e-6f;
        if (click) {
            if (runLength == 0) ++runs;
            ++runLength;
            longest = std::max(longest, runLength);
        } else {
            runLength = 0;
        }
    }
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, 12);
    // Allows for the extreme case in which twelve stretches of 159 samples join end to end: 1908
    // samples, about 43 ms.
    EXPECT_LE(longest, 12 * 159);
}

// Takes the bytes by value, so the move empties only the local copy and callers can pass the same
// blob again.
ImportMap importsWith(const std::string& key, std::vector<std::uint8_t> bytes) {
    ImportMap m;
    m[key] = std::move(bytes);
    return m;
}

// Frame f holds f + 1 full sine cycles in 2048 samples. The frames all differ, so a table built
// with frames swapped or dropped would not compare equal.
std::vector<std::vector<float>> sineFrames(int count) {
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(count), std::vector<float>(2048));
    for (int f = 0; f < count; ++f)
        for (int i = 0; i < 2048; ++i)
            frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(i)] =
                std::sin(6.2831853f * static_cast<float>((f + 1) * i) / 2048.0f);
    return frames;
}

TEST(ResolveWavetable, BundledBytesBuildATableAndBadOnesFallBackToTheAnalogStack) {
    const auto stack = lumo::dsp::makeAnalogStackTable();
    const auto frames = sineFrames(3);
    // Packing the frames and resolving them must give the same table as building from them
    // directly, so the blob has to keep each float exactly.
    const auto blob = lumo::instrument::wavetableBlob(frames);

    const auto imported = lumo::instrument::resolveWavetable("bundled:wt", importsWith("wt", blob));
    Wavetable expected;
    expected.buildFromFrames(frames);
    EXPECT_TRUE(sameTable(*imported, expected));

    auto cut = blob;
    // One byte short, so the length is no longer a whole number of frames.
    cut.pop_back();
    struct Case {
        const char* what;
        const char* reference;
        ImportMap imports;
    };
    // Each way to fail ends in the analog stack and never in null, so a damaged import still
    // leaves the oscillator with a table to play.
    const Case cases[] = {
        {"key missing", "bundled:other", importsWith("wt", blob)},
        {"size not whole frames", "bundled:wt", importsWith("wt", cut)},
        {"empty bytes", "bundled:wt", importsWith("wt", {})},
        {"unknown factory name", "factory:nothing", {}},
    };
    for (const Case& c : cases) {
        const auto table = lumo::instrument::resolveWavetable(c.reference, c.imports);
        ASSERT_TRUE(table) << c.what;
        EXPECT_TRUE(sameTable(*table, *stack)) << c.what;
    }
    EXPECT_EQ(lumo::instrument::resolveWavetable("factory:sine", {})->frameCount, 1);
}

TEST(ResolveSample, BundledBytesGiveTheirBufferAndBadOnesBowedMetal) {
    // The empty name gives bowed metal here, while resolveSample returns null for an empty
    // reference, as checked below.
    const auto bowed = lumo::instrument::factorySample("");
    SampleBuffer in;
    // Different values in each channel and a rate other than 44100 make swapped channels or an
    // assumed rate show up.
    in.left = {0.1f, 0.2f};
    in.right = {0.3f, 0.4f};
    in.length = 2;
    in.sampleRate = 32000.0;
    const auto blob = lumo::instrument::sampleBlob(in);
    auto nanRate = blob;
    // Bytes 12 to 19 of the blob hold the sample rate. All bits set is a NaN in either byte order.
    for (int i = 12; i < 20; ++i) nanRate[static_cast<std::size_t>(i)] = 0xFF;  // a NaN double

    // An empty reference means no sample at all, which differs from a reference that fails to
    // resolve: that one gets bowed metal.
    EXPECT_FALSE(lumo::instrument::resolveSample("", {}));
    const auto got = lumo::instrument::resolveSample("bundled:s", importsWith("s", blob));
    ASSERT_TRUE(got);
    EXPECT_TRUE(sameSample(*got, in));

    struct Case {
        const char* what;
        const char* reference;
        ImportMap imports;
    };
    const Case cases[] = {
        {"key missing", "bundled:other", importsWith("s", blob)},
        {"NaN sample rate", "bundled:s", importsWith("s", nanRate)},
        {"truncated", "bundled:s", importsWith("s", std::vector<std::uint8_t>(blob.begin(), blob.end() - 1))},
    };
    for (const Case& c : cases) {
        const auto s = lumo::instrument::resolveSample(c.reference, c.imports);
        ASSERT_TRUE(s) << c.what;
        EXPECT_TRUE(sameSample(*s, *bowed)) << c.what;
    }
    EXPECT_TRUE(sameSample(*lumo::instrument::resolveSample("factory_sample:vinyl", {}),
                           *lumo::instrument::factorySample("factory_sample:vinyl")));
}

TEST(ResolveSources, OnlyCompleteAndOscillatorPatchesCarryAudio) {
    // Only the second wavetable and the second sample are named. The other fields stay at their
    // defaults and must resolve to null, so a shifted index would be noticed.
    Patch patch;
    patch.wavetable2 = "factory:saw";
    patch.sample2 = "factory_sample:breath";
    for (const PatchScope scope : {PatchScope::Complete, PatchScope::Oscillators}) {
        patch.scope = scope;
        const auto sources = lumo::instrument::resolveSources(patch, {});
        EXPECT_FALSE(sources.wavetables[0]);
        ASSERT_TRUE(sources.wavetables[1]);
        EXPECT_EQ(sources.wavetables[1]->frameCount, 1);
        EXPECT_FALSE(sources.samples[0]);
        EXPECT_TRUE(sources.samples[1]);
        EXPECT_FALSE(sources.samples[2]);
    }
    // The same references are still set, so it is the scope alone that keeps the audio out.
    for (const PatchScope scope : {PatchScope::Filter, PatchScope::Modulation, PatchScope::Effects, PatchScope::Reverb}) {
        patch.scope = scope;
        const auto sources = lumo::instrument::resolveSources(patch, {});
        EXPECT_FALSE(sources.wavetables[1]);
        EXPECT_FALSE(sources.samples[1]);
    }
}

// The engine offers setters only; what it holds shows in the shared counts.
TEST(InstallPatch, SwapsPresentTablesAndEverySample) {
    lumo::dsp::SynthEngine engine;
    engine.prepare(48000.0, 256);
    lumo::instrument::PatchSources first;
    // Newly built tables and buffers, not the shared factory ones: a shared object would have
    // further owners and the counts below would not be 2.
    first.wavetables[0] = lumo::dsp::makeSineTable();
    first.wavetables[1] = lumo::dsp::makeSawTable();
    for (auto& s : first.samples) s = std::make_shared<SampleBuffer>();
    // The scope is left at its default, which must carry audio, as the counts after the first
    // install show.
    Patch patch;
    lumo::instrument::installPatch(engine, patch, first, false);
    // One owner is this test and the other the engine. A higher count would mean that installing
    // left an extra reference behind.
    for (const auto& t : first.wavetables) EXPECT_EQ(t.use_count(), 2);
    for (const auto& s : first.samples) EXPECT_EQ(s.use_count(), 2);

    // Empty wavetable references keep the installed tables; empty sample
    // references empty the slots.
    lumo::instrument::installPatch(engine, patch, lumo::instrument::PatchSources{}, false);
    // Still 2, so the engine kept its tables, while the samples drop to 1 because it let go of
    // them. The difference matters to callers: a null table means no change, a null sample means
    // clear the slot.
    for (const auto& t : first.wavetables) EXPECT_EQ(t.use_count(), 2);
    for (const auto& s : first.samples) EXPECT_EQ(s.use_count(), 1);

    // A section patch touches neither.
    lumo::instrument::PatchSources second;
    // After this install the engine holds the second set's table and sample in slot 0, while table
    // slot 1 keeps the one from the first set.
    second.wavetables[0] = lumo::dsp::makeSineTable();
    second.samples[0] = std::make_shared<SampleBuffer>();
    lumo::instrument::installPatch(engine, patch, second, false);
    // Fixes the starting point: without the engine holding this sample, the loop below could not
    // show that it stays installed.
    ASSERT_EQ(second.samples[0].use_count(), 2);
    for (const PatchScope scope : {PatchScope::Filter, PatchScope::Modulation, PatchScope::Effects, PatchScope::Delay}) {
        patch.scope = scope;
        // Offers the first set again under a scope without audio. Had the engine taken it, the
        // counts of the second set would fall to 1 and that of the first sample would rise to 2.
        lumo::instrument::installPatch(engine, patch, first, false);
        EXPECT_EQ(second.wavetables[0].use_count(), 2);
        EXPECT_EQ(second.samples[0].use_count(), 2);
        EXPECT_EQ(first.samples[0].use_count(), 1);
    }
}

// Sends a value through the engine and captures it again, since the patch itself would show only
// what was put in.
TEST(InstallPatch, AppliesThePatchValues) {
    lumo::dsp::SynthEngine engine;
    engine.prepare(48000.0, 256);
    Patch patch;
    patch.parameters.push_back({"filt_cutoff", 1234.0f});
    lumo::instrument::installPatch(engine, patch, {}, false);
    const auto captured = lumo::instrument::capturePatch(engine, PatchScope::Complete, true);
    const auto cutoff = std::find_if(captured.parameters.begin(), captured.parameters.end(),
                                     [](const lumo::instrument::PatchParam& p) { return p.id == "filt_cutoff"; });
    // The iterator is dereferenced next, so a missing parameter has to end the test here.
    ASSERT_NE(cutoff, captured.parameters.end());
    // Exact equality: no conversion on the way in or out of the engine may round the value.
    EXPECT_EQ(cutoff->value, 1234.0f);
}

} // namespace

} // namespace patch_sources_test
} // namespace
