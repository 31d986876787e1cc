// The bounded queue shared by the parameter store's ring, the editor's note
// queue and the live engine's change hand-over; its threaded behaviour is
// tested through those users (*_threads_test.cpp).
#include "engine/bounded_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {
namespace bounded_queue_test {

using lumo::instrument::BoundedQueue;

// From any start, also across the 2^32 wrap: a full lap is taken, the next
// push is refused and leaves the queue as it was, hasRoom agrees with push,
// and items leave in the order they came, each once.
TEST(BoundedQueue, FillsOneLapRefusesTheNextAndKeepsTheOrder) {
    for (const std::uint32_t first : {0u, 5u, 0xFFFFFFFFu - 5u}) {
        SCOPED_TRACE(first);
        auto queue = std::make_unique<BoundedQueue<std::uint32_t, 8>>(first);
        std::uint32_t out = 0;
        EXPECT_FALSE(queue->pop(out));
        for (std::uint32_t round = 0; round < 3; ++round) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                ASSERT_TRUE(queue->hasRoom());
                ASSERT_TRUE(queue->push(round * 100 + i));
            }
            EXPECT_FALSE(queue->hasRoom());
            EXPECT_FALSE(queue->push(999));
            for (std::uint32_t i = 0; i < 8; ++i) {
                ASSERT_TRUE(queue->pop(out));
                EXPECT_EQ(out, round * 100 + i);
            }
            EXPECT_FALSE(queue->pop(out));
            EXPECT_TRUE(queue->hasRoom());
        }
    }
}

// One pop frees exactly one cell for the next push.
TEST(BoundedQueue, APopMakesRoomForOnePush) {
    BoundedQueue<int*, 4> queue;
    int items[6] = {};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(queue.push(&items[i]));
    EXPECT_FALSE(queue.push(&items[4]));
    int* out = nullptr;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, &items[0]);
    EXPECT_TRUE(queue.push(&items[4]));
    EXPECT_FALSE(queue.push(&items[5]));
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out, &items[i]);
    }
    EXPECT_FALSE(queue.pop(out));
}

} // namespace bounded_queue_test
} // namespace
