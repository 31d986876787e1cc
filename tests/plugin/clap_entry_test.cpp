// The plug-in as a host first meets it: the entry, the factory, the descriptor,
// creation, the extensions it answers and its fixed tables (ports, parameter
// info, remote-control pages, latency). Driven only through `clap_entry` of the
// built orvanta.clap.
#include "clap_host_fixture.h"

#include "engine/param_address.h"
#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {
namespace clap_entry_test {

using namespace orvanta::test;

namespace {

// Hands out the factory of the shared module. The check here is non-fatal, so after a failed load
// the test logs the loader's or init's reason and still gets the pointer back; callers assert it
// before use.
const clap_plugin_factory_t* factory() {
    const ClapModule& m = clapModule();
    EXPECT_NE(m.entry, nullptr) << m.error;
    return m.factory;
}

} // namespace

// The CLAP version fields are compared one by one, so moving to other CLAP headers means updating
// these numbers and those in the descriptor test.
TEST(ClapEntry, EntryRecordAndFactories) {
    const ClapModule& m = clapModule();
    ASSERT_NE(m.entry, nullptr) << m.error;
    EXPECT_EQ(m.entry->clap_version.major, 1u);
    EXPECT_EQ(m.entry->clap_version.minor, 2u);
    EXPECT_EQ(m.entry->clap_version.revision, 10u);
    EXPECT_NE(m.entry->get_factory("clap.plugin-factory"), nullptr);
    // Near misses of the valid id: a trailing space, one letter short, and upper case. They fail
    // if the lookup compares only a prefix or ignores case. The GUI id names an extension, not a
    // factory.
    for (const char* id : {"clap.plugin-factory ", "clap.plugin-factor", "CLAP.PLUGIN-FACTORY", "", "clap.gui"})
        EXPECT_EQ(m.entry->get_factory(id), nullptr) << id;
    EXPECT_EQ(m.entry->get_factory(nullptr), nullptr);
}

// Asks for index 1, one past the only plug-in, and for the largest 32-bit index. Both must give
// null, so the index has to be compared unsigned: as a signed value the second would be -1 and
// slip under an upper-bound check.
TEST(ClapEntry, OneDescriptorWithTheProductTexts) {
    const clap_plugin_factory_t* f = factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->get_plugin_descriptor(f, 0xFFFFFFFFu), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, kPluginId);
    EXPECT_STREQ(d->name, "Orvanta");
    EXPECT_STREQ(d->vendor, "Quorvale");
    // The three addresses must be present but empty, so a host that reads them without a null
    // check still gets a string.
    ASSERT_NE(d->url, nullptr);
    ASSERT_NE(d->manual_url, nullptr);
    ASSERT_NE(d->support_url, nullptr);
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    ASSERT_NE(d->version, nullptr);
    EXPECT_STREQ(d->version, ORVANTA_EXPECTED_VERSION);
    EXPECT_STREQ(d->description, "A wavetable synthesizer");
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    // The feature list has no count; the null after the third entry is what ends it for the host.
    EXPECT_EQ(d->features[3], nullptr);
}

// Covers both reasons for refusing to create: an id that is not the plug-in's, and a host record
// that is null or has too old a version.
TEST(ClapEntry, CreateChecksTheIdAndTheHostVersion) {
    const clap_plugin_factory_t* f = factory();
    ASSERT_NE(f, nullptr);
    FakeHost host;
    {
        PluginInstance p(host);
        ASSERT_NE(p.plugin, nullptr);
        EXPECT_STREQ(p.plugin->desc->id, kPluginId);
        EXPECT_STREQ(p.plugin->desc->version, ORVANTA_EXPECTED_VERSION);
        // Compares pointers, not texts: the instance must point to the very descriptor the factory
        // hands out, not to a copy.
        EXPECT_EQ(p.plugin->desc, f->get_plugin_descriptor(f, 0));
        // The host's plugin pointer is the object's embedded record, and it
        // stays 64-byte aligned with it.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.plugin) % 64, 0u);
    }
    // A longer id, one that differs only in case, an empty one, and the display name in place of
    // the id. None may produce an instance.
    for (const char* id : {"com.quorvale.clap.orvanta2", "com.quorvale.clap.Orvanta", "", "Orvanta"}) {
        PluginInstance p(host, id);
        EXPECT_EQ(p.plugin, nullptr) << id;
    }
    EXPECT_EQ(f->create_plugin(f, &host.host, nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, kPluginId), nullptr);

    // The same host record is reused with another version, so the check must read it at each
    // creation. Version 0.9.9 is refused and 1.0.0 accepted: the major number decides, and a host
    // older than the plug-in's own 1.2.10 still works.
    host.host.clap_version = {0, 9, 9};
    PluginInstance old(host);
    EXPECT_EQ(old.plugin, nullptr);
    host.host.clap_version = {1, 0, 0};
    PluginInstance first(host);
    EXPECT_NE(first.plugin, nullptr);
}

// The host records each request, which makes the order visible: nothing may be asked during
// creation, and the extensions and the event space are asked for during init.
TEST(ClapEntry, InitAsksForTheHostExtensionsAndRegistersTheEventSpace) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    EXPECT_TRUE(host.extensionsAsked.empty()) << "create must not talk to the host";
    ASSERT_TRUE(p.plugin->init(p.plugin));
    const auto asked = [&](const char* id) {
        return std::find(host.extensionsAsked.begin(), host.extensionsAsked.end(), id) != host.extensionsAsked.end();
    };
    EXPECT_TRUE(asked("clap.params"));
    EXPECT_TRUE(asked("clap.log"));
    EXPECT_TRUE(asked("clap.event-registry"));
    // This one is fatal because the next line reads element 0, which does not exist if init made
    // no query.
    ASSERT_EQ(host.spacesQueried.size(), 1u);
    EXPECT_EQ(host.spacesQueried[0], "com.quorvale.events/1");
    // A second init repeats the steps.
    EXPECT_TRUE(p.plugin->init(p.plugin));
    // The record is never cleared in between, so the second init brings the count from 1 to 2.
    EXPECT_EQ(host.spacesQueried.size(), 2u);
}

// Two degrees of a poor host. The first answers null for the three extensions that init asks for,
// the second has no query function at all, so calling it unchecked would crash. In both cases
// init, activation and a block must still succeed.
TEST(ClapEntry, InitSucceedsWithAHostThatOffersNothing) {
    FakeHost host;
    host.offerParams = host.offerLog = host.offerEventRegistry = false;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.process(512), CLAP_PROCESS_CONTINUE);

    FakeHost bare;
    bare.host.get_extension = nullptr;
    PluginInstance q(bare);
    ASSERT_TRUE(q.start());
    EXPECT_EQ(q.process(64), CLAP_PROCESS_CONTINUE);
}

// The refused ids include a known one with a trailing space and the remote-controls id without its
// "/2" suffix, so the whole string has to match.
TEST(ClapEntry, ExtensionsAnsweredNow) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    for (const char* id : {"clap.audio-ports", "clap.note-ports", "clap.params", "clap.tail", "clap.latency",
                           "clap.remote-controls/2", "clap.timer-support", "clap.posix-fd-support"})
        EXPECT_NE(p.plugin->get_extension(p.plugin, id), nullptr) << id;
    for (const char* id : {"clap.params ", "clap.remote-controls", "clap.audio-ports-config", "clap.voice-info",
                           "clap.render", "", "com.example.unknown/1"})
        EXPECT_EQ(p.plugin->get_extension(p.plugin, id), nullptr) << id;
    EXPECT_EQ(p.plugin->get_extension(p.plugin, nullptr), nullptr);
    // The same static table for every instance.
    PluginInstance q(host);
    // Because both instances share one table, its functions can find their object only through the
    // plug-in pointer passed in; the table itself can hold no per-instance state.
    EXPECT_EQ(p.plugin->get_extension(p.plugin, "clap.params"), q.plugin->get_extension(q.plugin, "clap.params"));
}

// Runs the callbacks in a host's order: start and stop processing, deactivate, then the
// main-thread, timer and descriptor calls while inactive. The timer and descriptor numbers are
// arbitrary. The block at the end shows that none of this left the instance unusable.
TEST(ClapEntry, LifecycleCallbacksThatDoNothing) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.plugin->start_processing(p.plugin));
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);
    p.plugin->on_main_thread(p.plugin);
    const auto* timer = p.extension<clap_plugin_timer_support_t>("clap.timer-support");
    const auto* fd = p.extension<clap_plugin_posix_fd_support_t>("clap.posix-fd-support");
    timer->on_timer(p.plugin, 7);
    fd->on_fd(p.plugin, 3, 1);
    // Activation again at another rate, and processing in any state after init.
    ASSERT_TRUE(p.plugin->activate(p.plugin, 44100.0, 32, 1024));
    // This block is as long as the maximum just given to activate, and it comes without another
    // start_processing call.
    EXPECT_EQ(p.process(1024), CLAP_PROCESS_CONTINUE);
}

// Each rate defeats a different simple check. NaN compares false with everything, so a test for
// "rate <= 0" would let it through, and infinity passes "rate > 0". Refusal must show in the
// return value.
TEST(ClapEntry, ActivateRefusesARateThatIsNotAPositiveNumber) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.plugin->init(p.plugin));
    for (double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(p.plugin->activate(p.plugin, rate, 1, 512)) << rate;
    // A refused rate must not spoil the instance: the next valid activation on the same object
    // succeeds and plays.
    EXPECT_TRUE(p.plugin->activate(p.plugin, 96000.0, 1, 512));
    EXPECT_EQ(p.process(512), CLAP_PROCESS_CONTINUE);
}

// Before init, activation is refused, a block returns an error even with a note waiting, and reset
// must do no harm. The instance then goes through the normal start, so the early calls may leave
// nothing behind that blocks it.
TEST(ClapEntry, NothingPlaysBeforeInit) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    EXPECT_FALSE(p.plugin->activate(p.plugin, 48000.0, 1, 512));
    EventList in;
    in.add(noteOn(0, 60, 1.0));
    EXPECT_EQ(p.process(512, &in), CLAP_PROCESS_ERROR);
    p.plugin->reset(p.plugin);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.process(512), CLAP_PROCESS_CONTINUE);
}

TEST(ClapEntry, DestroyWithoutObjectDoesNothing) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    // Copies the plain C record and clears the object pointer in the copy only. The original keeps
    // its object, which the instance's destructor still destroys at the end, so the copy's destroy
    // must free nothing.
    clap_plugin_t copy = *p.plugin;
    copy.plugin_data = nullptr;
    copy.destroy(&copy);  // must not touch anything
    EXPECT_EQ(copy.get_extension(&copy, "clap.params"), nullptr);
    // The process argument is null too, so the missing object has to be noticed before the block
    // is read.
    EXPECT_EQ(copy.process(&copy, nullptr), CLAP_PROCESS_ERROR);
}

// The flag passed to count and get selects inputs (true) or outputs (false). Each list is asked
// for a wrong direction and for the index just past its end before the one valid port is read.
TEST(ClapPorts, OneStereoOutputAndOneNoteInput) {
    FakeHost host;
    PluginInstance p(host);
    const auto* audio = p.extension<clap_plugin_audio_ports_t>("clap.audio-ports");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->count(p.plugin, true), 0u);
    EXPECT_EQ(audio->count(p.plugin, false), 1u);
    clap_audio_port_info_t info{};
    EXPECT_FALSE(audio->get(p.plugin, 0, true, &info));
    EXPECT_FALSE(audio->get(p.plugin, 1, false, &info));
    ASSERT_TRUE(audio->get(p.plugin, 0, false, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Main");
    EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));  // 32-bit only
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    // The invalid id says that this output has no input to share a buffer with, which fits a
    // plug-in without audio inputs.
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = p.extension<clap_plugin_note_ports_t>("clap.note-ports");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(p.plugin, true), 1u);
    EXPECT_EQ(notes->count(p.plugin, false), 0u);
    clap_note_port_info_t n{};
    EXPECT_FALSE(notes->get(p.plugin, 0, false, &n));
    EXPECT_FALSE(notes->get(p.plugin, 1, true, &n));
    ASSERT_TRUE(notes->get(p.plugin, 0, true, &n));
    EXPECT_EQ(n.id, 0u);
    // The supported dialects are a bit mask, and the preferred one must be a bit contained in it:
    // 1 is part of 3.
    EXPECT_EQ(n.supported_dialects, 3u);
    EXPECT_EQ(n.preferred_dialect, 1u);
    EXPECT_STREQ(n.name, "Notes");
}

// Read from an instance that was neither initialized nor activated, so the value may depend on
// neither the sample rate nor the block size.
TEST(ClapPorts, LatencyIsTheSchedulerDelay) {
    FakeHost host;
    PluginInstance p(host);
    const auto* latency = p.extension<clap_plugin_latency_t>("clap.latency");
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(p.plugin), 64u);
}

// Compares what the host sees with the engine's parameter table, row by row in table order. Index
// i is the row, while the id is what hostParamId makes of it; hosts use the id for values and
// events.
TEST(ClapParams, InfoForEveryRow) {
    using namespace lumo::instrument;
    FakeHost host;
    PluginInstance p(host);
    const auto* params = p.extension<clap_plugin_params_t>("clap.params");
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(p.plugin), static_cast<std::uint32_t>(kParamCount));
    std::set<clap_id> ids;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kParamCount); ++i) {
        clap_param_info_t info;
        // Fills the record with a non-zero pattern, so a field that get_info forgets to write
        // shows up as garbage instead of passing as zero.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(params->get_info(p.plugin, i, &info)) << i;
        const ParamDef& d = paramDefs[i];
        EXPECT_EQ(info.id, hostParamId(static_cast<int>(i)));
        EXPECT_NE(info.id, CLAP_INVALID_ID);
        ids.insert(info.id);
        // Kinds numbered 3 and up count as stepped. Their flags are 33, which is the common 32
        // plus bit 0, so reordering the kinds would break this test and the text test below.
        const bool stepped = static_cast<std::uint32_t>(d.kind) >= 3;
        EXPECT_EQ(info.flags, stepped ? 33u : 32u) << d.id;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, d.name);
        EXPECT_STREQ(info.module, d.group);
        // The table's floats widen to double without loss, which is why exact equality is right
        // here.
        EXPECT_EQ(info.min_value, static_cast<double>(d.min));
        EXPECT_EQ(info.max_value, static_cast<double>(d.max));
        EXPECT_EQ(info.default_value, static_cast<double>(d.defaultValue));
        double v = -1.0;
        ASSERT_TRUE(params->get_value(p.plugin, info.id, &v));
        EXPECT_EQ(v, static_cast<double>(d.defaultValue)) << d.id;
    }
    // A set drops duplicates, so its size equals the row count only if no two rows share an id.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kParamCount));
    clap_param_info_t info{};
    EXPECT_FALSE(params->get_info(p.plugin, static_cast<std::uint32_t>(kParamCount), &info));
    double v = 0.0;
    EXPECT_FALSE(params->get_value(p.plugin, CLAP_INVALID_ID, &v));
    EXPECT_FALSE(params->get_value(p.plugin, 12345, &v));
}

// Turns a value into text and back for the first row of each kind, since rows of one kind are
// expected to share their formatting.
TEST(ClapParams, TextRoundTripForOneRowOfEachKind) {
    using namespace lumo::instrument;
    FakeHost host;
    PluginInstance p(host);
    const auto* params = p.extension<clap_plugin_params_t>("clap.params");
    std::set<ParamKind> seen;
    for (int row = 0; row < kParamCount; ++row) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(row)];
        // insert reports false for a kind already seen, so later rows of that kind are skipped.
        if (!seen.insert(d.kind).second) continue;
        const clap_id id = hostParamId(row);
        // A value inside the range that the row can hold exactly: its maximum
        // for stepped kinds (the last choice), the middle for the others.
        const double value = static_cast<std::uint32_t>(d.kind) >= 3
                                 ? static_cast<double>(d.max)
                                 : static_cast<double>(d.min + (d.max - d.min) * 0.5f);
        char text[256];
        ASSERT_TRUE(params->value_to_text(p.plugin, id, value, text, sizeof text)) << d.id;
        double back = std::nan("");
        ASSERT_TRUE(params->text_to_value(p.plugin, id, text, &back)) << d.id << " '" << text << "'";
        // Text may round, so the limit is 1% of the range but at least 0.01. A range of 1 allows
        // 0.01 and a range of 20,000 allows 200; a stepped row with a range of 5 allows 0.05, so
        // it must come back as the same choice.
        const double tolerance = 0.01 * std::max(1.0, std::fabs(static_cast<double>(d.max - d.min)));
        EXPECT_NEAR(back, value, tolerance) << d.id << " '" << text << "'";
    }
    // Fails if a kind has no row in the table, as that kind would otherwise go untested without
    // notice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kParamKindCount));
}

TEST(ClapParams, TextEdgeCases) {
    using namespace lumo::instrument;
    FakeHost host;
    PluginInstance p(host);
    const auto* params = p.extension<clap_plugin_params_t>("clap.params");
    const clap_id cutoff = hostParamId(ParamRow::filt_cutoff);
    char text[64] = "untouched";
    // With capacity 0 there is no room even for the terminator, so the call must fail and leave
    // the buffer as it was.
    EXPECT_FALSE(params->value_to_text(p.plugin, cutoff, 1000.0, text, 0));
    EXPECT_STREQ(text, "untouched");
    EXPECT_FALSE(params->value_to_text(p.plugin, 4242, 1.0, text, sizeof text));
    EXPECT_FALSE(params->value_to_text(p.plugin, cutoff, std::nan(""), text, sizeof text));
    EXPECT_FALSE(params->value_to_text(p.plugin, cutoff, HUGE_VAL, text, sizeof text));

    // A long text cut to the capacity, terminated.
    char full[256];
    ASSERT_TRUE(params->value_to_text(p.plugin, cutoff, 1234.5, full, sizeof full));
    // The full text must be longer than three characters, or the small buffer would cut nothing
    // and the comparison would prove little.
    ASSERT_GT(std::strlen(full), 3u);
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(params->value_to_text(p.plugin, cutoff, 1234.5, small, 4));
    // Four bytes hold three characters and the terminator, so the result is the first three
    // characters of the full text.
    EXPECT_EQ(std::string(small), std::string(full, 3));

    double v = 0.0;
    EXPECT_FALSE(params->text_to_value(p.plugin, cutoff, "not a number", &v));
    EXPECT_FALSE(params->text_to_value(p.plugin, 4242, "1", &v));
}

// The expected numbers are rows of the parameter table, turned into host ids by hostParamId before
// comparing. Moving a row in the table therefore changes which parameter a page is expected to
// show.
TEST(ClapRemoteControls, SixPagesOfEight) {
    using namespace lumo::instrument;
    FakeHost host;
    PluginInstance p(host);
    const auto* rc = p.extension<clap_plugin_remote_controls_t>("clap.remote-controls/2");
    ASSERT_NE(rc, nullptr);
    ASSERT_EQ(rc->count(p.plugin), 6u);
    struct Expected {
        const char* section;
        const char* page;
        int rows[8];
    };
    const Expected expected[6] = {
        {"Main", "Performance", {75, 76, 253, 254, 30, 31, 100, 28}},
        {"Oscillators", "Oscillators", {0, 8, 5, 162, 10, 18, 15, 164}},
        {"Filter", "Filters", {30, 31, 32, 100, 144, 145, 146, 149}},
        {"Envelopes", "Amp and Mod Env 1", {24, 25, 26, 27, 67, 68, 69, 70}},
        {"Modulation", "LFO 1 and 2", {55, 56, 57, 117, 58, 59, 60, 118}},
        {"Effects", "Effects", {36, 41, 40, 45, 43, 44, 52, 53}},
    };
    for (std::uint32_t i = 0; i < 6; ++i) {
        clap_remote_controls_page_t page;
        // The pattern also makes an unwritten preset flag, page id or name visible in the checks
        // below.
        std::memset(&page, 0x5A, sizeof page);
        ASSERT_TRUE(rc->get(p.plugin, i, &page));
        EXPECT_STREQ(page.section_name, expected[i].section);
        EXPECT_STREQ(page.page_name, expected[i].page);
        EXPECT_EQ(page.page_id, i);
        EXPECT_FALSE(page.is_for_preset);
        for (int s = 0; s < 8; ++s) EXPECT_EQ(page.param_ids[s], hostParamId(expected[i].rows[s])) << i << "/" << s;
    }
    clap_remote_controls_page_t page{};
    EXPECT_FALSE(rc->get(p.plugin, 6, &page));
}

namespace {
// Matches text against a shape where '#' is a decimal digit, 'h' a lowercase
// hex digit and every other character itself.
bool matchesShape(const std::string& text, const std::string& shape) {
    // Equal length comes first: it keeps text[i] in range and rejects anything after the expected
    // end. Since '#' and 'h' are classes, a shape cannot demand those two characters literally.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool ok = shape[i] == '#'   ? (c >= '0' && c <= '9')
                        : shape[i] == 'h' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                                          : c == shape[i];
        if (!ok) return false;
    }
    return true;
}
} // namespace

// Looks for the build stamp in the module file itself, so it must survive linking as plain bytes.
TEST(ClapBuild, StampInTheBinary) {
    std::ifstream f(clapModule().path, std::ios::binary);
    ASSERT_TRUE(f.good()) << clapModule().path;
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("LUMO_BUILD ");
    ASSERT_NE(at, std::string::npos);
    // Building from c_str() stops at the first zero byte after the marker, so the stamp must be
    // zero-terminated straight after its last word; further bytes would change the length and fail
    // the shape.
    const std::string text(bytes.c_str() + at);
    EXPECT_TRUE(matchesShape(text, "LUMO_BUILD ver:0.7.4 git:hhhhhhhhhhhh built:####-##-##T##:##:##Z cfg:Release"))
        << text;
}

} // namespace clap_entry_test
} // namespace
