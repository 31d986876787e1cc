// The editor-to-host path and the host's flush, over one parameter store; the
// stepped kinds; the tail in samples.
#include "plugin/clap/param_extension.h"

#include "clap_host_fixture.h"
#include "engine/param_address.h"
#include "engine/params.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace param_extension_test {

using namespace lumo::instrument;
using orvanta::test::EventList;
using orvanta::test::OutputEvents;
using orvanta::test::paramValue;

namespace {

// An output event reduced to what the tests compare. Gesture events carry no value, so theirs is
// 0.
struct Sent {
    std::uint16_t type;
    clap_id id;
    double value;
};

// Decodes the sent events in order and checks their fixed header fields on the way, so each test
// that calls it covers the event layout too. Any type other than a parameter value is read as a
// gesture.
std::vector<Sent> sent(const OutputEvents& out) {
    std::vector<Sent> r;
    for (std::size_t i = 0; i < out.events.size(); ++i) {
        const clap_event_header_t* h = out.at(i);
        EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(h->time, 0u);
        EXPECT_EQ(h->flags, 0u);
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            EXPECT_EQ(h->size, 56u);
            EXPECT_EQ(v->cookie, nullptr);
            // In CLAP, -1 means any note, port, channel or key, so the change applies to the
            // parameter as a whole.
            EXPECT_EQ(v->note_id, -1);
            EXPECT_EQ(v->port_index, -1);
            EXPECT_EQ(v->channel, -1);
            EXPECT_EQ(v->key, -1);
            r.push_back({h->type, v->param_id, v->value});
        } else {
            EXPECT_EQ(h->size, 20u);
            r.push_back({h->type, reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id, 0.0});
        }
    }
    return r;
}

} // namespace

TEST(ParamExtension, EditorGestureBecomesBeginValuesEnd) {
    ParamStore store;
    const int row = ParamRow::filt_cutoff;
    // Each of the four store calls queues one event, and the host must see them in this order for
    // the values to fall inside the gesture.
    store.beginGesture(row);
    store.set(row, 800.0f);
    store.set(row, 1e9f);  // clamped by the store
    store.endGesture(row);
    OutputEvents out;
    sendParamChanges(store, out.list());
    const auto s = sent(out);
    const clap_id id = hostParamId(row);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(s[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(s[1].value, 800.0);
    EXPECT_EQ(s[2].value, static_cast<double>(paramDefs[row].max));
    EXPECT_EQ(s[3].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : s) EXPECT_EQ(e.id, id);
    // Drained: nothing the second time.
    OutputEvents again;
    sendParamChanges(store, again.list());
    EXPECT_TRUE(again.events.empty());
}

TEST(ParamExtension, RefusedEventsAreLostAndTheQueueStillDrains) {
    ParamStore store;
    store.set(ParamRow::master_vol, 0.5f);
    OutputEvents refusing;
    refusing.refuse = true;
    // The list turns the event down, yet the event leaves the queue. Without that, a host that
    // refuses once would get stale edits later.
    sendParamChanges(store, refusing.list());
    sendParamChanges(store, nullptr);  // no list at all: nothing to do
    OutputEvents out;
    sendParamChanges(store, out.list());
    EXPECT_TRUE(out.events.empty());
}

TEST(ParamExtension, FlushStoresHostValuesThenSendsEditorEdits) {
    ParamStore store;
    // This open gesture is the one editor edit waiting, and so the one event the flush should
    // send.
    store.beginGesture(ParamRow::osc1_level);
    EventList in;
    in.add(paramValue(0, hostParamId(ParamRow::filt_cutoff), 1000.0));
    in.add(paramValue(0, hostParamId(ParamRow::osc1_unison), 99.0));   // clamped and rounded
    in.add(paramValue(0, hostParamId(ParamRow::master_vol), std::nan("")));
    in.add(paramValue(0, 0xDEADBEEF, 1.0));
    // The header claims 40 bytes where a value event has 56, so reading its value would run past
    // the stated end. The event is skipped.
    clap_event_param_value_t cut = paramValue(0, hostParamId(ParamRow::master_vol), 0.1);
    cut.header.size = 40;
    in.addBytes(&cut, sizeof cut);
    // An event type has meaning only within its event space, so the same type number from space 9
    // is not a parameter value.
    clap_event_param_value_t foreign = paramValue(0, hostParamId(ParamRow::master_vol), 0.2);
    foreign.header.space_id = 9;
    in.add(foreign);
    OutputEvents out;
    // Taken after the gesture and just before the flush, so a difference can come only from the
    // host's values. If those counted as edits, they would be echoed back to the host.
    const auto edits = store.changeCount();
    flushParams(store, in.list(), out.list());
    EXPECT_EQ(store.get(ParamRow::filt_cutoff), 1000.0f);
    EXPECT_EQ(store.get(ParamRow::osc1_unison), paramDefs[ParamRow::osc1_unison].max);
    // NaN, the short event and the foreign one all aimed at this row; the default shows that none
    // of them got through.
    EXPECT_EQ(store.get(ParamRow::master_vol), paramDefs[ParamRow::master_vol].defaultValue);
    EXPECT_EQ(store.changeCount(), edits) << "host values are stored quietly";
    const auto s = sent(out);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    flushParams(store, nullptr, nullptr);
}

TEST(ParamExtension, SendingAllocatesNothing) {
    ParamStore store;
    clap_output_events_t out{};
    // Accepts every event without keeping it, so the list itself adds no allocations to the count.
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    for (int i = 0; i < 300; ++i) store.set(i, 0.0f);
    // Counting starts after the queue has been filled, which leaves only the sending to be
    // measured.
    orvanta::test::AllocationCounter counter;
    sendParamChanges(store, &out);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ParamExtension, SteppedKinds) {
    // Kinds 3 to 32 are stepped; the loop also covers 0 to 2 and 33 to 39 on either side.
    for (std::uint32_t k = 0; k < 40; ++k) EXPECT_EQ(isSteppedKind(k), k >= 3 && k <= 32) << k;
}

TEST(ParamExtension, TailInSamples) {
    // Seconds times rate plus 64 samples: 1.5 x 48000 = 72000, giving 72064. A tail of NaN counts
    // as 0 seconds and gives 64.
    EXPECT_EQ(tailSamples(1.5f, 48000.0), 72064u);
    EXPECT_EQ(tailSamples(0.0f, 48000.0), 64u);
    EXPECT_EQ(tailSamples(15.0f, 192000.0), 2880064u);
    EXPECT_EQ(tailSamples(std::nanf(""), 48000.0), 64u);
    // The product is held at 4000000000 before the 64 is added, so the result still fits in 32
    // bits.
    EXPECT_EQ(tailSamples(15.0f, 1e300), 4000000064u);
}

} // namespace param_extension_test
} // namespace
