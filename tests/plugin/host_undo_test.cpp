// The host-undo adapter: what reaches the host's undo table, the context the
// host reports back, and the wiring of the built module with a host that
// keeps an undo history and with one that has none.
#include "plugin/clap/clap_host_undo.h"

#include "undo_host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace host_undo_test {

using namespace orvanta::test;
using lumo::instrument::ClapHostUndo;

namespace {

const clap_host_undo_t* undoTable(UndoHost& h) {
    return static_cast<const clap_host_undo_t*>(h.base.host.get_extension(&h.base.host, CLAP_EXT_UNDO));
}

} // namespace

TEST(HostUndo, AdapterForwardsEachRequestToTheHost) {
    UndoHost host;
    const clap_host_undo_t* table = undoTable(host);
    ASSERT_NE(table, nullptr);
    ClapHostUndo undo(&host.base.host, table);
    lumo::instrument::HostUndo& u = undo;

    // A drag: one begin, then the step named after it. The name handed over
    // ends where the view ends, even inside a longer text.
    const std::string text = "Modulation depth and more";
    u.beginChange();
    u.changeMade(std::string_view(text).substr(0, 16));
    u.changeMade("Add modulation");
    u.requestUndo();
    u.requestRedo();
    ASSERT_EQ(host.whats(), (std::vector<std::string>{"begin", "change", "change", "undo", "redo"}));
    EXPECT_EQ(host.calls[1].name, "Modulation depth");
    EXPECT_EQ(host.calls[2].name, "Add modulation");
    for (const int i : {1, 2}) {
        // Names only: no delta.
        EXPECT_TRUE(host.calls[static_cast<std::size_t>(i)].deltaNull);
        EXPECT_EQ(host.calls[static_cast<std::size_t>(i)].deltaSize, 0u);
        EXPECT_FALSE(host.calls[static_cast<std::size_t>(i)].deltaCanUndo);
    }
    undo.subscribe();
    EXPECT_EQ(host.calls.back().what, "subscribe");
}

TEST(HostUndo, ContextIsWhatTheHostLastReported) {
    UndoHost host;
    ClapHostUndo undo(&host.base.host, undoTable(host));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoName(), "");
    undo.setCanUndo(true);
    undo.setUndoName("Change cutoff");
    undo.setRedoName("load Init");
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoName(), "Change cutoff");
    EXPECT_EQ(undo.redoName(), "load Init");
    undo.setUndoName(nullptr);
    undo.setRedoName(nullptr);
    undo.setCanUndo(false);
    EXPECT_EQ(undo.undoName(), "");
    EXPECT_EQ(undo.redoName(), "");
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(host.calls.empty()) << "reading the context never calls the host";
}

// A careless host leaves functions of its table null: each of those calls is
// skipped, and every function the table has is still called.
TEST(HostUndo, AHostTableWithMissingFunctionsIsNotCalled) {
    using Table = clap_host_undo_t;
    const struct {
        const char* missing;
        void (*clear)(Table&);
    } cases[] = {
        {"begin", [](Table& t) { t.begin_change = nullptr; }},
        {"change", [](Table& t) { t.change_made = nullptr; }},
        {"undo", [](Table& t) { t.request_undo = nullptr; }},
        {"redo", [](Table& t) { t.request_redo = nullptr; }},
        {"subscribe", [](Table& t) { t.set_wants_context_updates = nullptr; }},
    };
    const std::vector<std::string> all = {"begin", "change", "undo", "redo", "subscribe"};
    for (const auto& c : cases) {
        UndoHost host;
        Table partial = *undoTable(host);
        c.clear(partial);
        ClapHostUndo undo(&host.base.host, &partial);
        undo.beginChange();
        undo.changeMade("Add modulation");
        undo.requestUndo();
        undo.requestRedo();
        undo.subscribe();
        std::vector<std::string> expected;
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                     [&](const std::string& what) { return what != c.missing; });
        EXPECT_EQ(host.whats(), expected) << c.missing;
    }
}

TEST(HostUndo, TheModuleSubscribesToAHostThatKeepsTheHistory) {
    UndoHost host;
    PluginInstance p(host.base);
    ASSERT_NE(p.plugin, nullptr);
    const auto* context = p.extension<clap_plugin_undo_context_t>("clap.undo_context/4");
    ASSERT_NE(context, nullptr);
    // Before init there is no adapter: the context callbacks change nothing.
    context->set_can_undo(p.plugin, true);
    context->set_undo_name(p.plugin, "early");
    EXPECT_TRUE(host.calls.empty());

    ASSERT_TRUE(p.start());
    // init asks for the undo table and subscribes, and records no step of
    // its own in the host's history; cancel_change is never used.
    EXPECT_NE(std::find(host.base.extensionsAsked.begin(), host.base.extensionsAsked.end(), "clap.undo/4"),
              host.base.extensionsAsked.end());
    EXPECT_EQ(host.whats(), (std::vector<std::string>{"subscribe"}));

    // The host reports its context, null names included.
    context->set_can_undo(p.plugin, true);
    context->set_can_redo(p.plugin, false);
    context->set_undo_name(p.plugin, "Change cutoff");
    context->set_redo_name(p.plugin, nullptr);
    context->set_undo_name(p.plugin, nullptr);
    EXPECT_EQ(p.process(256), CLAP_PROCESS_CONTINUE);

    // A second init replaces the adapter and subscribes again.
    ASSERT_TRUE(p.plugin->init(p.plugin));
    EXPECT_EQ(host.whats(), (std::vector<std::string>{"subscribe", "subscribe"}));
}

TEST(HostUndo, TheModuleWorksWithAHostWithoutUndo) {
    UndoHost host(false);
    PluginInstance p(host.base);
    ASSERT_TRUE(p.start());
    EXPECT_NE(std::find(host.base.extensionsAsked.begin(), host.base.extensionsAsked.end(), "clap.undo/4"),
              host.base.extensionsAsked.end());
    const auto* context = p.extension<clap_plugin_undo_context_t>("clap.undo_context/4");
    ASSERT_NE(context, nullptr);
    context->set_can_undo(p.plugin, true);
    context->set_can_redo(p.plugin, true);
    context->set_undo_name(p.plugin, "Change cutoff");
    context->set_redo_name(p.plugin, nullptr);
    EXPECT_TRUE(host.calls.empty());
    const auto sound = renderLeft(p, 8, 256, [](int b, EventList& in) {
        if (b == 0) in.add(noteOn(0, 60, 0.8));
    });
    EXPECT_GT(peak(sound, 0, sound.size()), 0.0f);
}

} // namespace host_undo_test
} // namespace
