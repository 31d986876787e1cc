// The maker's own extensions as a host sees them through the built module:
// the session seed record, host audition, live values and the markers; and
// the record and snapshot rules behind them.
#include "plugin/clap/own_extensions.h"

#include "clap_host_fixture.h"
#include "engine/live_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {
namespace own_extensions_test {

using namespace orvanta::test;
using lumo::instrument::HostSession;
using lumo::instrument::LiveParamValue;
using lumo::instrument::SessionInfo;

namespace {

// The null in the middle stands for a name the host left out, and a reader must step over it
// without ending the list there.
const char* const kNames[] = {"first", nullptr, "third"};

// A session record of exactly `size` bytes (heap-allocated, so the address
// sanitizer flags any read past it), filled as far as it reaches.
struct SessionRecord {
    // This storage is exactly as long as the size the record states. A size of 0 leaves the vector
    // empty, so info() may then give a null pointer.
    std::vector<unsigned char> bytes;
    SessionRecord(std::uint32_t size, std::uint32_t version, const char* const* names, std::uint32_t count)
        : bytes(size) {
        // A complete record is built first and its leading bytes are copied, so a short record is
        // cut off at any byte, even inside a field. A size beyond the struct copies only the
        // struct and leaves the extra bytes zero.
        SessionInfo full{};
        full.size = size;
        full.seed = 0x1234567890ABCDEFull;
        full.version = version;
        full.names = names;
        full.nameCount = count;
        if (size > 0) std::memcpy(bytes.data(), &full, std::min<std::size_t>(size, sizeof full));
    }
    // The pointer refers into bytes, so it is good only while this record lives. A temporary
    // record in a call's argument list lasts until that call has returned.
    const SessionInfo* info() const { return reinterpret_cast<const SessionInfo*>(bytes.data()); }
};

} // namespace

TEST(OwnExtensions, AnsweredWithTheirTablesAndOneMarker) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    for (const char* id : {"com.quorvale.session/1", "com.quorvale.audition/1", "com.quorvale.live-values/1",
                           "clap.undo_context/4"})
        EXPECT_NE(p.plugin->get_extension(p.plugin, id), nullptr) << id;
    // These ids carry no table of their own: the pointer only says yes, and the same one answers
    // all four.
    const void* marker = p.plugin->get_extension(p.plugin, "com.quorvale.note-context/1");
    ASSERT_NE(marker, nullptr);
    for (const char* id : {"com.quorvale.music-context/1", "com.quorvale.note-random/1", "com.quorvale.slide/1"})
        EXPECT_EQ(p.plugin->get_extension(p.plugin, id), marker) << id;
    // Ids are matched whole, version suffix included. Another number or a missing suffix gets
    // null, so a host never receives a table laid out for a different version.
    for (const char* id : {"com.quorvale.session/2", "com.quorvale.audition", "clap.undo/4", "clap.undo_context/3"})
        EXPECT_EQ(p.plugin->get_extension(p.plugin, id), nullptr) << id;
}

TEST(OwnExtensions, SessionRecordsAreCheckedBeforeTheyCount) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    const auto* session = p.extension<lumo::instrument::SessionExtension>("com.quorvale.session/1");
    ASSERT_NE(session, nullptr);
    // A host may hand over its session before init.
    EXPECT_TRUE(session->set(p.plugin, SessionRecord(20, 1, nullptr, 0).info()));
    ASSERT_TRUE(p.start());
    struct Case {
        std::uint32_t size, version;
        const char* const* names;
        std::uint32_t count;
        bool accepted;
    };
    // The edges lie at 20 bytes, where 19 is refused, and at version 1, where 2 is refused and 0
    // passes. A count of 3 with a null name array is still accepted, so the count alone must not
    // lead to a read. A record of 40 bytes, longer than the 36 that carry the names, passes too.
    for (const Case c : {Case{20, 1, nullptr, 0, true}, Case{24, 0, nullptr, 0, true}, Case{36, 1, nullptr, 3, true},
                         Case{36, 1, kNames, 3, true}, Case{40, 1, kNames, 3, true}, Case{19, 1, nullptr, 0, false},
                         Case{36, 2, kNames, 3, false}, Case{0, 1, nullptr, 0, false}}) {
        const SessionRecord r(c.size, c.version, c.names, c.count);
        EXPECT_EQ(session->set(p.plugin, r.info()), c.accepted) << c.size << " v" << c.version;
    }
    EXPECT_FALSE(session->set(p.plugin, nullptr));
    // The instance plays on with the host's seed.
    EXPECT_EQ(p.process(256), CLAP_PROCESS_CONTINUE);
}

TEST(OwnExtensions, StoredSessionKeepsNamesAndARefusalChangesNothing) {
    HostSession s;
    const SessionRecord withNames(36, 1, kNames, 3);
    // The last argument is the newest version the caller takes: with 1, records of version 0 and 1
    // are stored and version 2 is refused.
    ASSERT_TRUE(lumo::instrument::storeSessionInfo(s, withNames.info(), 1));
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.seed, 0x1234567890ABCDEFull);
    EXPECT_EQ(s.version, 1u);
    // Three entries went in and two came out, since the null one is skipped and the order of the
    // others is kept.
    EXPECT_EQ(s.names, (std::vector<std::string>{"first", "third"}));

    // Too short to carry names: the names go, the seed stays the record's.
    const SessionRecord shortRecord(20, 0, kNames, 3);
    ASSERT_TRUE(lumo::instrument::storeSessionInfo(s, shortRecord.info(), 1));
    EXPECT_TRUE(s.names.empty());
    EXPECT_EQ(s.version, 0u);

    // The names are stored again so that a refusal has something to lose. A check made only after
    // the first field was written would show up below as a changed name count or version.
    ASSERT_TRUE(lumo::instrument::storeSessionInfo(s, withNames.info(), 1));
    const SessionRecord tooNew(36, 2, nullptr, 0);
    const SessionRecord tooShort(16, 1, nullptr, 0);
    for (const SessionInfo* bad : {tooNew.info(), tooShort.info(), static_cast<const SessionInfo*>(nullptr)}) {
        EXPECT_FALSE(lumo::instrument::storeSessionInfo(s, bad, 1));
        EXPECT_EQ(s.names.size(), 2u);
        EXPECT_EQ(s.version, 1u);
    }
}

TEST(OwnExtensions, LiveValuesFollowTheLastBlock) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    const auto* live = p.extension<lumo::instrument::LiveValuesExtension>("com.quorvale.live-values/1");
    const auto* params = p.extension<clap_plugin_params_t>("clap.params");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(params, nullptr);

    EventList in;
    in.add(noteOn(0, 60, 0.9));
    p.process(256, &in);
    EXPECT_EQ(live->active_voices(p.plugin), 1u);
    // The load depends on the machine running the test, so only its range can be checked.
    const double load = live->load(p.plugin);
    EXPECT_GE(load, 0.0);
    EXPECT_LE(load, 1.0);

    // Every parameter the host knows has a live value; other ids have none.
    std::set<clap_id> ids;
    for (std::uint32_t i = 0; i < params->count(p.plugin); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(p.plugin, i, &info));
        ids.insert(info.id);
        LiveParamValue v{};
        // Looking up by id, not by index, is what the live table offers, so each id comes from the
        // params extension first.
        ASSERT_TRUE(live->get_param(p.plugin, info.id, &v)) << info.name;
        EXPECT_EQ(v.size, 32u);
        EXPECT_TRUE(std::isfinite(v.modulated) && std::isfinite(v.displayLow) && std::isfinite(v.displayHigh));
    }
    // Counts up from 1 past every id in use: with 1 and 2 taken it would stop at 3.
    clap_id unknown = 1;
    while (ids.count(unknown) != 0) ++unknown;
    LiveParamValue v{};
    EXPECT_FALSE(live->get_param(p.plugin, unknown, &v));
    // The id is a known one here, so the null output pointer is the only cause for the refusal.
    EXPECT_FALSE(live->get_param(p.plugin, *ids.begin(), nullptr));

    double out = -99.0;
    // Sources 0 to 28 answer and 29 is the first that does not. The largest 32-bit index is tried
    // as well, because it would turn into -1 in a signed comparison and slip under an upper bound.
    EXPECT_TRUE(live->get_source(p.plugin, 0, &out));
    EXPECT_TRUE(live->get_source(p.plugin, 28, &out));
    EXPECT_FALSE(live->get_source(p.plugin, 29, &out));
    EXPECT_FALSE(live->get_source(p.plugin, 0xFFFFFFFFu, &out));
    EXPECT_FALSE(live->get_source(p.plugin, 0, nullptr));

    EventList off;
    off.add(noteOff(0, 60));
    // The note-off goes in with the first block only. The remaining blocks, 204800 frames in all,
    // give the release time to run out, since a voice counts as active until it has faded.
    for (int i = 0; i < 400; ++i) p.process(512, i == 0 ? &off : nullptr);
    EXPECT_EQ(live->active_voices(p.plugin), 0u);
}

TEST(OwnExtensions, LoadIsReportedWithinZeroToOne) {
    lumo::instrument::LiveSnapshot s;
    struct Case {
        float stored;
        double reported;
    };
    // NaN needs its own answer, as it fails every comparison and can pass through a plain clamp;
    // it is reported as 0. Infinity ends at 1 like any other value that is too large.
    for (const Case c : {Case{0.25f, 0.25}, Case{3.5f, 1.0}, Case{-0.5f, 0.0}, Case{std::nanf(""), 0.0},
                         Case{std::numeric_limits<float>::infinity(), 1.0}}) {
        s.load.store(c.stored);
        EXPECT_EQ(lumo::instrument::liveLoad(s), c.reported) << c.stored;
    }
}

TEST(OwnExtensions, HostAuditionIsTakenAtAnyTime) {
    FakeHost host;
    PluginInstance p(host);
    const auto* audition = p.extension<lumo::instrument::AuditionExtension>("com.quorvale.audition/1");
    ASSERT_NE(audition, nullptr);
    // The extension is fetched and called on an instance that start() has not touched yet, so the
    // call must not rely on anything set up there.
    audition->set(p.plugin, true);  // before init
    ASSERT_TRUE(p.start());
    audition->set(p.plugin, false);
    audition->set(p.plugin, true);
    EXPECT_EQ(p.process(128), CLAP_PROCESS_CONTINUE);
}

} // namespace own_extensions_test
} // namespace
