// The host state through "clap.state" of the loaded plug-in: what is saved
// comes back whole (sound, selected preset, edited flag, members of newer
// versions), bit for bit in the rendered audio; streams that move a byte at a
// time work, and streams that fail or carry damaged bytes change nothing.
#include "clap_host_fixture.h"

#include "../presets/presets_test_support.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "plugin/clap/own_extensions.h"
#include "plugin/clap/host_streams.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/json_value.h"
#include "presets/patch_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
namespace plugin_state_test {

using namespace orvanta::test;
using lumo::instrument::hostParamId;
using Bytes = std::vector<std::uint8_t>;

namespace {

using UserFolders = presetstest::ScratchUserFolders;

// An output stream taking at most `piece` bytes a call; fails (-1) once
// `failAfter` bytes were taken.
struct OutStream {
    Bytes bytes;
    std::uint64_t piece = UINT64_MAX;
    std::uint64_t failAfter = UINT64_MAX;
    clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                              auto* self = static_cast<OutStream*>(s->ctx);
                              if (self->bytes.size() >= self->failAfter) return -1;
                              const std::uint64_t n = std::min(size, self->piece);
                              const auto* b = static_cast<const std::uint8_t*>(buffer);
                              self->bytes.insert(self->bytes.end(), b, b + n);
                              return static_cast<std::int64_t>(n);
                          }};
};

// An input stream handing out at most `piece` bytes a call; fails (-1) once
// `failAfter` bytes were handed out.
struct InStream {
    explicit InStream(Bytes b, std::uint64_t piece_ = UINT64_MAX, std::uint64_t failAfter_ = UINT64_MAX)
        : bytes(std::move(b)), piece(piece_), failAfter(failAfter_) {}
    Bytes bytes;
    std::uint64_t piece;
    std::uint64_t failAfter;
    std::size_t at = 0;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                              auto* self = static_cast<InStream*>(s->ctx);
                              if (self->at >= self->failAfter) return -1;
                              const std::uint64_t n =
                                  std::min({size, self->piece, static_cast<std::uint64_t>(self->bytes.size() - self->at)});
                              std::copy_n(self->bytes.data() + self->at, n, static_cast<std::uint8_t*>(buffer));
                              self->at += n;
                              return static_cast<std::int64_t>(n);
                          }};
};

const clap_plugin_state_t* stateOf(const PluginInstance& p) {
    return p.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
}

Bytes save(const PluginInstance& p, std::uint64_t piece = UINT64_MAX) {
    OutStream out;
    out.piece = piece;
    EXPECT_TRUE(stateOf(p)->save(p.plugin, &out.stream));
    return out.bytes;
}

bool load(const PluginInstance& p, Bytes bytes, std::uint64_t piece = UINT64_MAX,
          std::uint64_t failAfter = UINT64_MAX) {
    InStream in(std::move(bytes), piece, failAfter);
    return stateOf(p)->load(p.plugin, &in.stream);
}

std::vector<double> allValues(const PluginInstance& p) {
    const auto* params = p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    std::vector<double> v(lumo::instrument::kParamCount);
    for (int row = 0; row < lumo::instrument::kParamCount; ++row)
        EXPECT_TRUE(params->get_value(p.plugin, hostParamId(row), &v[static_cast<std::size_t>(row)]));
    return v;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The word after a member's name in a JSON text ("true" for "edited": true);
// empty when the member is not there.
std::string wordAfter(const std::string& json, const std::string& member) {
    std::size_t at = json.find("\"" + member + "\"");
    if (at == std::string::npos) return {};
    at = json.find_first_not_of(" :\n\t", at + member.size() + 2);
    const std::size_t end = json.find_first_of(",}\n ", at);
    return json.substr(at, end - at);
}
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Host values that move the sound away from the start preset, given through
// the parameters' flush so nothing renders before the save.
void changeSound(const PluginInstance& p) {
    EventList in;
    in.add(paramValue(0, hostParamId(lumo::instrument::paramIndexForId("filt_cutoff")), 1234.0));
    in.add(paramValue(0, hostParamId(lumo::instrument::paramIndexForId("filt_reso")), 0.4));
    OutputEvents out;
    p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(p.plugin, in.list(), out.list());
}

std::vector<float> phrase(PluginInstance& p) {
    return renderLeft(p, 12, 256, [](int b, EventList& in) {
        if (b == 0) in.add(noteOn(5, 57, 0.9));
        if (b == 1) in.add(noteOn(17, 64, 0.7));
        if (b == 8) in.add(noteOff(0, 57));
    });
}

} // namespace

TEST(HostStreams, PiecesFailuresAndLimits) {
    const Bytes data = [] {
        Bytes b(10000);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
        return b;
    }();
    struct Case {
        const char* name;
        std::uint64_t piece, failAfter, limit;
        bool ok;
        std::size_t kept;  // bytes appended
        std::uint64_t limitPassed = 0;  // told only for a stream refused for its length
    };
    const Case reads[] = {
        {"whole", UINT64_MAX, UINT64_MAX, UINT64_MAX, true, 10000},
        {"a byte a call", 1, UINT64_MAX, UINT64_MAX, true, 10000},
        {"fails midway", 1000, 5000, UINT64_MAX, false, 5000},
        {"longer than the limit", UINT64_MAX, UINT64_MAX, 9999, false, 8192, 9999},
        {"exactly the limit", UINT64_MAX, UINT64_MAX, 10000, true, 10000},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.name);
        InStream in(data, c.piece, c.failAfter);
        Bytes got;
        std::uint64_t limitPassed = 0;
        EXPECT_EQ(lumo::instrument::readHostStream(&in.stream, got, c.limit, &limitPassed), c.ok);
        EXPECT_EQ(got.size(), c.kept);
        EXPECT_EQ(limitPassed, c.limitPassed);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
    Bytes none;
    EXPECT_FALSE(lumo::instrument::readHostStream(nullptr, none, UINT64_MAX));

    const Case writes[] = {
        {"whole", UINT64_MAX, UINT64_MAX, 0, true, 10000},
        {"a byte a call", 1, UINT64_MAX, 0, true, 10000},
        {"fails midway", 3000, 6000, 0, false, 6000},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(c.name);
        OutStream out;
        out.piece = c.piece;
        out.failAfter = c.failAfter;
        EXPECT_EQ(lumo::instrument::writeHostStream(&out.stream, data.data(), data.size()), c.ok);
        EXPECT_EQ(out.bytes.size(), c.kept);
    }
    OutStream refusing;
    refusing.failAfter = 0;
    EXPECT_TRUE(lumo::instrument::writeHostStream(&refusing.stream, data.data(), 0)) << "nothing to write";
    EXPECT_FALSE(lumo::instrument::writeHostStream(nullptr, data.data(), 1));
}

// A stream of endless blanks, or of a zip's first bytes and then zeros, made
// as the reader asks for them: reading stops at the limit that its first
// bytes call for (16 MiB for a document, 256 MiB for a package), long before
// the host's stream ends, and the buffer never grows past that limit.
TEST(PluginState, AnEndlessStreamStopsAtItsLimit) {
    struct Endless {
        std::uint8_t head[4];
        std::size_t headSize;
        std::uint64_t served = 0;
        clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                                  auto* self = static_cast<Endless*>(s->ctx);
                                  auto* out = static_cast<std::uint8_t*>(buffer);
                                  std::memset(out, self->headSize == 1 ? ' ' : 0, size);
                                  for (std::uint64_t i = 0; i < size && self->served + i < self->headSize; ++i)
                                      out[i] = self->head[self->served + i];
                                  self->served += size;
                                  return static_cast<std::int64_t>(size);
                              }};
    };
    struct Case {
        const char* name;
        Endless source;
        std::uint64_t limit;
    };
    Case cases[] = {
        {"blanks", {{' '}, 1}, lumo::instrument::kMaxPlainDocumentBytes},
        {"a zip's start", {{0x50, 0x4B, 0x03, 0x04}, 4}, lumo::instrument::kMaxPackageFileBytes},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got;
        EXPECT_FALSE(lumo::instrument::readHostStream(&c.source.stream, got, lumo::instrument::maxPatchFileBytes));
        EXPECT_LE(got.size(), c.limit);
        EXPECT_LE(got.capacity(), c.limit) << "grown past the limit";
        EXPECT_GT(c.source.served, c.limit);
        EXPECT_LE(c.source.served, c.limit + 4096);
    }

    // The plug-in reads its state through the same limits.
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    Endless blanks{{' '}, 1};
    host.logLines.clear();
    EXPECT_FALSE(stateOf(p)->load(p.plugin, &blanks.stream));
    EXPECT_LE(blanks.served, lumo::instrument::kMaxPlainDocumentBytes + 4096);
    // Read as far as its limit and refused for its size, and the log says so.
    ASSERT_EQ(host.logLines.size(), 1u);
    EXPECT_EQ(host.logLines[0].second, "state: the host's state is larger than 16 MiB; it was not loaded");
}

// Save, destroy, create, load: the same parameters, the same document (sound,
// routings, shapes, script, motif, selected preset, edited flag) and the same
// audio bit for bit.
TEST(PluginState, SavedStateComesBackWhole) {
    UserFolders folders;
    Bytes saved;
    std::vector<double> values;
    std::vector<float> audio;
    {
        FakeHost host;
        PluginInstance a(host);
        ASSERT_TRUE(a.start(48000.0, 256));
        changeSound(a);
        saved = save(a);
        values = allValues(a);
        audio = phrase(a);
    }
    EXPECT_NE(text(saved).find("factory:pad/electropad-glue"), std::string::npos);
    EXPECT_NE(text(saved).find("Electropad Glue"), std::string::npos);

    for (const std::uint64_t piece : {UINT64_MAX, std::uint64_t{1}}) {
        SCOPED_TRACE(piece);
        FakeHost host;
        PluginInstance b(host);
        ASSERT_TRUE(b.start(48000.0, 256));
        ASSERT_TRUE(load(b, saved, piece));
        EXPECT_EQ(host.rescanCount, 1);
        EXPECT_EQ(allValues(b), values);
        EXPECT_EQ(save(b, piece), saved) << "the same document, preset and flags";
        EXPECT_EQ(phrase(b), audio);
    }
}

TEST(PluginState, EditedFlagAndMissingPresetSurviveALoad) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    const Bytes plain = save(p);
    EXPECT_EQ(wordAfter(text(plain), "edited"), "false");

    // Edited in a previous session: still edited after the load.
    std::string edited = text(plain);
    const std::size_t flag = edited.find("false", edited.find("\"edited\""));
    ASSERT_NE(flag, std::string::npos);
    edited.replace(flag, 5, "true");
    ASSERT_TRUE(load(p, bytesOf(edited)));
    EXPECT_EQ(wordAfter(text(save(p)), "edited"), "true");

    // A preset the library no longer has: the sound loads under the state's
    // name and that key is not carried on.
    std::string gone = text(plain);
    const std::size_t key = gone.find("factory:pad/electropad-glue");
    ASSERT_NE(key, std::string::npos);
    gone.replace(key, 27, "user:pad/long-gone");
    ASSERT_TRUE(load(p, bytesOf(gone)));
    const std::string after = text(save(p));
    EXPECT_EQ(after.find("long-gone"), std::string::npos);
    EXPECT_NE(after.find("Electropad Glue"), std::string::npos);
}

TEST(PluginState, MembersOfNewerVersionsAreKept) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    std::string doc = text(save(p));
    ASSERT_EQ(doc.front(), '{');
    doc.insert(1, "\"futureMember\":{\"lanes\":[1,2,3]},");
    ASSERT_TRUE(load(p, bytesOf(doc)));
    const std::string again = text(save(p));
    EXPECT_NE(again.find("\"futureMember\""), std::string::npos);
    EXPECT_NE(again.find("\"lanes\""), std::string::npos);
}

// A state with thousands of routings: the first 1,024 that name a source and
// a row play, the rest are kept as written and come back behind them in the
// next save; the host's log gets at most 1,000 lines of problems and one line
// that counts the rest.
TEST(PluginState, HugeRoutingListsAreBoundedAndKept) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    lumo::doc::Diagnostics ignored;
    const Bytes saved = save(p);
    auto doc = lumo::json::parse(text(saved), "state", ignored);
    ASSERT_TRUE(doc);
    lumo::json::Value routings = lumo::json::Value::makeObject();
    const auto routing = [](const char* source, double depth) {
        lumo::json::Value r = lumo::json::Value::makeObject();
        r.set("source", lumo::json::Value::makeString(source));
        r.set("target", lumo::json::Value::makeString("filt_cutoff"));
        r.set("depth", lumo::json::Value::makeNumber(depth));
        r.set("scope", lumo::json::Value::makeString("global"));
        return r;
    };
    for (int i = 0; i < 3000; ++i) routings.appendMember("x" + std::to_string(i), routing("no_such_source", 0.5));
    for (int i = 0; i < 10000; ++i) routings.appendMember("r" + std::to_string(i), routing("macro1", (i % 100) / 128.0));
    lumo::json::Value* state = doc->find("state");
    ASSERT_NE(state, nullptr);
    state->set("routings", std::move(routings));

    host.logLines.clear();
    ASSERT_TRUE(load(p, bytesOf(lumo::json::dump(*doc))));
    // 3,000 unknown routings and one line about the routings past the limit.
    ASSERT_EQ(host.logLines.size(), 1001u);
    EXPECT_EQ(host.logLines.back().second, "and 2001 more");
    EXPECT_EQ(host.logLines.back().first, CLAP_LOG_WARNING);

    auto again = lumo::json::parse(text(save(p)), "state", ignored);
    ASSERT_TRUE(again);
    const lumo::json::Value* written = again->find("state")->find("routings");
    ASSERT_NE(written, nullptr);
    const auto members = written->members();
    ASSERT_EQ(members.size(), 13000u);
    EXPECT_EQ(std::string_view(members[0].key), "x0");
    // The 1,024 the engine plays, written from the engine, then the rest as they were.
    EXPECT_EQ(members[3000].value.stringOr("source", ""), "macro1");
    EXPECT_EQ(std::string_view(members[3000 + 1024].key), "r1024");
    EXPECT_EQ(std::string_view(members[12999].key), "r9999");
}

// A stream that fails, bytes that are no state: load refuses, says so in the
// host's log, and the instance keeps its sound and its next save.
TEST(PluginState, FailingStreamsAndDamagedStatesChangeNothing) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    changeSound(p);
    const Bytes before = save(p);
    const std::vector<double> values = allValues(p);

    std::mt19937 random(1234);
    Bytes noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes huge(100u << 20);
    for (std::size_t i = 0; i < huge.size(); i += 4096) huge[i] = static_cast<std::uint8_t>(random());

    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t failAfter;
    };
    const Case cases[] = {
        {"stream fails midway", before, before.size() / 2},
        {"stream fails at once", before, 0},
        {"truncated", Bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(before.size() / 2)),
         UINT64_MAX},
        {"random bytes", noise, UINT64_MAX},
        {"100 MB", huge, UINT64_MAX},
        {"empty", Bytes{}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.logLines.clear();
        EXPECT_FALSE(load(p, c.bytes, 4096, c.failAfter));
        EXPECT_FALSE(host.logLines.empty());
        EXPECT_EQ(host.rescanCount, 0);
        EXPECT_EQ(allValues(p), values);
        EXPECT_EQ(save(p), before);
    }

    EXPECT_FALSE(stateOf(p)->load(p.plugin, nullptr));
    FakeHost other;
    PluginInstance notStarted(other);
    EXPECT_FALSE(load(notStarted, before)) << "before init";
    OutStream refusing;
    refusing.failAfter = 0;
    EXPECT_FALSE(stateOf(p)->save(p.plugin, &refusing.stream));
}

// The host's session seed and the phrase recorded on the keys belong to the
// project: both go out with every save; a loaded state's recorded phrase
// comes back, and a state without one clears it.
TEST(PluginState, HostSeedAndRecordedPhraseTravelWithTheState) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    const std::string plain = text(save(p));
    EXPECT_EQ(plain.find("\"seed\""), std::string::npos) << "no host session, no seed";
    EXPECT_EQ(plain.find("\"auditionMotif\""), std::string::npos);

    lumo::instrument::SessionInfo info{};
    info.size = sizeof info;
    info.seed = 0x1234567890ABCDEFull;
    info.version = 1;
    const auto* session = p.extension<lumo::instrument::SessionExtension>("com.quorvale.session/1");
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->set(p.plugin, &info));
    std::string seeded = text(save(p));
    std::transform(seeded.begin(), seeded.end(), seeded.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(seeded.find("1234567890abcdef"), std::string::npos);

    std::string recorded = plain;
    const std::size_t state = recorded.find('{', recorded.find("\"state\""));
    ASSERT_NE(state, std::string::npos);
    recorded.insert(state + 1, "\"auditionMotif\":{\"loopBeats\":4,\"notes\":{\"n1\":{\"startBeat\":0,"
                               "\"lengthBeats\":1,\"note\":64,\"velocity\":0.5}}},");
    ASSERT_TRUE(load(p, bytesOf(recorded)));
    const std::string kept = text(save(p));
    const std::size_t motif = kept.find("\"auditionMotif\"");
    ASSERT_NE(motif, std::string::npos) << "the recorded phrase goes out again";
    EXPECT_NE(kept.find("64", motif), std::string::npos);

    ASSERT_TRUE(load(p, bytesOf(plain)));
    EXPECT_EQ(text(save(p)).find("\"auditionMotif\""), std::string::npos) << "a state without one clears it";
}

} // namespace plugin_state_test
} // namespace
