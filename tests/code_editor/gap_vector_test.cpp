/*
 * Checks GapVector against a plain std::vector that receives the same inserts and erases. Scripted
 * steps move the place of editing back and forth, so the gap is left in different spots before the
 * next step. After each step the size, the iteration order and the indexed items must match the
 * model. A separate test covers the bounds check of at() while the gap lies inside the items.
 */
#include "code_editor/gap_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace gap_vector_test {

namespace {

using lumo::ui::GapVector;

// One step: insert `count` new items before `at`, or erase [at, at + count).
struct Step {
    bool insert;
    std::size_t at;
    std::size_t count;
};

struct GapCase {
    const char* name;
    std::size_t initial;
    std::vector<Step> steps;
};

// Reads through the iterators, so crossing the gap by iteration is tested apart from operator[],
// which the test loop checks item by item.
std::vector<std::string> contents(const GapVector<std::string>& v) {
    return {v.begin(), v.end()};
}

} // namespace

// Every step leaves the same items in the same order as a plain vector given
// the same steps, wherever the gap was left by the step before.
TEST(GapVector, KeepsOrderWhereverTheGapMoves) {
    // Positions refer to the contents after the earlier steps. In "from empty" the size goes 0, 1,
    // 61, 0, 2, so the container is also emptied completely and filled again.
    const std::vector<GapCase> cases = {
        {"inserts forward past the spare room", 5, {{true, 1, 3}, {true, 6, 40}, {true, 45, 2}, {true, 49, 30}}},
        {"inserts backward", 20, {{true, 18, 2}, {true, 10, 5}, {true, 3, 1}, {true, 0, 4}}},
        {"erases forward then backward", 30, {{false, 2, 3}, {false, 10, 4}, {false, 20, 1}, {false, 5, 2}, {false, 0, 1}}},
        {"erase then insert behind it", 12, {{false, 6, 3}, {true, 2, 4}, {false, 0, 2}, {true, 11, 1}}},
        {"join and split back as undo would", 10, {{false, 9, 1}, {false, 6, 1}, {false, 2, 1}, {true, 2, 1}, {true, 6, 1}, {true, 9, 1}}},
        {"at both ends", 4, {{true, 4, 2}, {true, 0, 2}, {false, 7, 1}, {false, 0, 1}, {true, 6, 1}}},
        {"from empty", 0, {{true, 0, 1}, {true, 1, 60}, {false, 0, 61}, {true, 0, 2}}},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> model;
        for (std::size_t i = 0; i < c.initial; ++i) model.push_back("old " + std::to_string(i));
        GapVector<std::string> v(model);
        // Numbers the inserted items across all steps of a case, so that a lost, doubled or
        // misplaced item cannot look like another one.
        int serial = 0;
        for (const Step& s : c.steps) {
            // Guards the script itself: a position past the end would make the model's iterator
            // arithmetic undefined.
            ASSERT_LE(s.at, model.size());
            if (s.insert) {
                std::vector<std::string> added;
                for (std::size_t i = 0; i < s.count; ++i) added.push_back("new " + std::to_string(serial++));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(s.at), added.begin(), added.end());
                v.insert(s.at, added.begin(), added.end());
            } else {
                ASSERT_LE(s.at + s.count, model.size());
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(s.at),
                            model.begin() + static_cast<std::ptrdiff_t>(s.at + s.count));
                v.erase(s.at, s.at + s.count);
            }
            ASSERT_EQ(v.size(), model.size());
            ASSERT_EQ(contents(v), model);
            for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(v[i], model[i]) << i;
        }
        // Appends after the last step, wherever that step left the gap.
        v.push_back("last");
        model.push_back("last");
        EXPECT_EQ(contents(v), model);
        EXPECT_EQ(v.back(), "last");
    }
}

TEST(GapVector, AtRejectsIndicesPastTheEnd) {
    GapVector<std::string> v(std::vector<std::string>{"a", "b", "c"});
    std::vector<std::string> added{"x", "y"};
    v.insert(1, added.begin(), added.end());  // the gap now sits inside
    // Three items plus two make five, so 4 is the last valid index and 5 must throw, even if the
    // storage with its gap is larger.
    EXPECT_EQ(v.at(4), "c");
    EXPECT_THROW((void)v.at(5), std::out_of_range);
}

} // namespace gap_vector_test
} // namespace
