/*
 * Pins down how a SimpleMeta block is written to JSON and read back. The write tests compare
 * compact JSON text, while the read tests flatten the struct into one line with describe and
 * compare that, mostly beside the diagnostic codes. The cases also cover blocks of version 1,
 * whose steps become character entries on writing, and the two-argument write, which takes the
 * previous block so that members the struct has no place for survive an edit.
 */
#include "presets/simple_meta_doc.h"

#include "../documents/doc_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {
namespace simple_meta_doc_test {

using namespace lumo::instrument;
using lumo::json::Value;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using Codes = std::vector<std::string>;

namespace {

// "name/category [char=v,...] map(x,y,on|off) fx{name:on|off,amount,pos;...}"
std::string describe(const SimpleMeta& m) {
    // Default stream precision is six significant digits, so 0.1f prints as 0.1 and 3e38 as 3e+38,
    // which the expected texts rely on. Entries are printed in vector order, so a change of order
    // fails too. The version and the block steps are not printed and need checks of their own.
    std::ostringstream out;
    out << m.timbreName << "/" << m.timbreCategory << " [";
    for (std::size_t i = 0; i < m.character.size(); ++i) {
        out << (i ? "," : "") << m.character[i].name << "=" << m.character[i].amount;
    }
    out << "] map(" << m.padX << "," << m.padY << "," << (m.padActive ? "on" : "off") << ") fx{";
    for (std::size_t i = 0; i < m.effects.size(); ++i) {
        const SimpleEffect& e = m.effects[i];
        out << (i ? ";" : "") << e.name << ":" << (e.on ? "on" : "off") << "," << e.amount << "," << e.variantPosition;
    }
    out << "}";
    return out.str();
}

// Only the first and last steps vary, and -1 means no step. The middle three stay at 3, so a
// writer that turned one of them into a character entry would add an unexpected member.
SimpleMeta earlierBlock(std::int32_t step0, std::int32_t step4) {
    SimpleMeta m;
    m.metaVersion = 1;
    m.blockSteps = {step0, 3, 3, 3, step4};
    return m;
}

} // namespace

TEST(SimpleBlock, Writes) {
    SimpleMeta m;
    m.timbreName = "Glass Keys";
    m.timbreCategory = "Keys";
    m.character = {{"tone", 0.3f}, {"density", 0.7f}, {"tone", 0.9f}};
    m.padX = 0.25f;
    m.padY = 0.1f;
    m.padActive = true;
    // The two reverb entries differ in each value, so the expected text shows that the later one
    // replaces the earlier one whole. The last number is written as the effect's own "character"
    // member, separate from the block's character object.
    m.effects = {{"reverb", true, 0.6f, 0.2f}, {"delay", false, 0.5f, 0.0f}, {"reverb", false, 0.1f, 1.0f}};
    // A repeated name keeps its first place and takes the later value.
    EXPECT_EQ(compact(writeSimpleMeta(m)),
              R"({"timbreName":"Glass Keys","timbreCategory":"Keys","character":{"tone":0.9,"density":0.7},)"
              R"("soundMap":{"x":0.25,"y":0.1,"active":true},)"
              R"("effects":{"reverb":{"on":false,"amount":0.1,"character":1},"delay":{"on":false,"amount":0.5,"character":0}}})");
    // Empty lists are written as empty objects, not left out.
    EXPECT_EQ(compact(writeSimpleMeta(SimpleMeta{})),
              R"({"timbreName":"","timbreCategory":"","character":{},"soundMap":{"x":0.5,"y":0.5,"active":false},"effects":{}})");
}

TEST(SimpleBlock, EarlierBlockStepsBecomeCharacter) {
    // The result of find is dereferenced unchecked, so this needs the writer to put out
    // "character" even when it has no entries.
    const auto characterOf = [](const SimpleMeta& m) { return compact(*writeSimpleMeta(m).find("character")); };
    // A step is divided by 4: 2 gives 0.5. The -1 leaves density out altogether.
    EXPECT_EQ(characterOf(earlierBlock(2, -1)), R"({"tone":0.5})");
    // Step 0 is a real value and writes 0, unlike -1.
    EXPECT_EQ(characterOf(earlierBlock(0, 4)), R"({"tone":0,"density":1})");
    EXPECT_EQ(characterOf(earlierBlock(1, 3)), R"({"tone":0.25,"density":0.75})");
    EXPECT_EQ(characterOf(earlierBlock(-1, -1)), R"({})");
    // A step past the last still translates, unclamped, as the fader would read it.
    EXPECT_EQ(characterOf(earlierBlock(6, -1)), R"({"tone":1.5})");
    // A character entry wins over the step.
    SimpleMeta withTone = earlierBlock(2, 1);
    // The override works per name: tone takes 0.9 instead of 2/4, while density still comes from
    // its step, 1/4 = 0.25.
    withTone.character = {{"tone", 0.9f}};
    EXPECT_EQ(characterOf(withTone), R"({"tone":0.9,"density":0.25})");
    // Blocks of this version write no steps, whatever they hold.
    SimpleMeta current = earlierBlock(2, 4);
    // Under version 1 the same steps would give tone 0.5 and density 1, so the version alone
    // decides here.
    current.metaVersion = 2;
    EXPECT_EQ(characterOf(current), R"({})");
}

TEST(SimpleBlock, ReadTable) {
    // Each row holds the JSON, the expected describe line and the expected diagnostics as
    // code@path. A value of the wrong type silently takes its default, so "tone":"high" reads as
    // 0.5, and 2.5 or -1 is kept unclamped. In paths a slash inside a name is escaped as ~1, so
    // a/b appears as a~1b.
    const struct { const char* text; const char* block; Codes diags; } cases[] = {
        {R"({})", "/ [] map(0.5,0.5,off) fx{}", {}},
        {R"({"timbreName":"Bell","timbreCategory":"Mallets","character":{"tone":0.25,"air":1}})",
         "Bell/Mallets [tone=0.25,air=1] map(0.5,0.5,off) fx{}", {}},
        {R"({"character":{"tone":"high","grit":null}})", "/ [tone=0.5,grit=0.5] map(0.5,0.5,off) fx{}", {}},
        {R"({"character":{"tone":2.5,"air":-1}})", "/ [tone=2.5,air=-1] map(0.5,0.5,off) fx{}", {}},
        {R"({"character":[0.1]})", "/ [] map(0.5,0.5,off) fx{}", {}},
        {R"({"soundMap":{"x":0.1,"y":0.9}})", "/ [] map(0.1,0.9,off) fx{}", {}},
        {R"({"soundMap":{"x":"left","active":true}})", "/ [] map(0.5,0.5,on) fx{}", {}},
        {R"({"soundMap":{"active":1}})", "/ [] map(0.5,0.5,off) fx{}", {}},
        {R"({"effects":{"reverb":{"on":true}}})", "/ [] map(0.5,0.5,off) fx{reverb:on,0.5,0.5}", {}},
        {R"({"effects":{"delay":{"amount":0.2,"character":0.75},"chorus":3}})",
         "/ [] map(0.5,0.5,off) fx{delay:off,0.2,0.75;chorus:off,0.5,0.5}", {}},
        {R"({"timbreName":7})", "/ [] map(0.5,0.5,off) fx{}", {}},
        // Numbers no float can hold read as absent, with a warning.
        {R"({"character":{"tone":1e300,"air":0.5}})", "/ [tone=0.5,air=0.5] map(0.5,0.5,off) fx{}",
         {"bad-number@/hints/simple/character/tone"}},
        {R"({"soundMap":{"x":-1e39,"y":3e38}})", "/ [] map(0.5,3e+38,off) fx{}",
         {"bad-number@/hints/simple/soundMap/x"}},
        {R"({"effects":{"a/b":{"amount":1e40,"character":-1e40}}})", "/ [] map(0.5,0.5,off) fx{a/b:off,0.5,0.5}",
         {"bad-number@/hints/simple/effects/a~1b/amount", "bad-number@/hints/simple/effects/a~1b/character"}},
    };
    for (const auto& c : cases) {
        lumo::doc::Diagnostics diags;
        // The last argument is the block's own location, which is put in front of each reported
        // path.
        const SimpleMeta m = readSimpleMeta(parseOrFail(c.text), diags, "/hints/simple");
        EXPECT_EQ(describe(m), c.block) << c.text;
        EXPECT_EQ(codes(diags), c.diags) << c.text;
        EXPECT_EQ(m.metaVersion, 2u);
        // With no steps set, a block that was read has nothing to translate when it is written
        // again.
        EXPECT_EQ(m.blockSteps, (std::array<std::int32_t, 5>{-1, -1, -1, -1, -1}));
    }
}

TEST(SimpleBlock, NonFiniteNumbersReadAsAbsent) {
    // JSON text has no way to spell NaN, so the block is built from values instead of parsed.
    Value block = Value::makeObject();
    Value character = Value::makeObject();
    character.set("tone", Value::makeNumber(std::numeric_limits<double>::quiet_NaN()));
    block.set("character", character);
    lumo::doc::Diagnostics diags;
    EXPECT_EQ(describe(readSimpleMeta(block, diags, "")), "/ [tone=0.5] map(0.5,0.5,off) fx{}");
    EXPECT_EQ(codes(diags), (Codes{"bad-number@/character/tone"}));
}

TEST(SimpleBlock, RoundTripKeepsOrderUnknownMembersAndNumberTexts) {
    // Character and effect members in an order no sort would give, numbers in
    // texts the writer would not choose, and members of a newer version in
    // the block, its sound map and one effect.
    const std::string text =
        R"({"timbreName":"Pluck","timbreCategory":"Plucks","character":{"tone":0.50,"air":0.1,"density":1.0},)"
        R"("soundMap":{"x":0.3,"y":0.7,"active":true,"zoom":2},)"
        R"("effects":{"reverb":{"on":true,"amount":0.4,"character":0.6,"tail":{"s":3}},)"
        R"("chorus":{"on":false,"amount":0.5,"character":0.5}},"layers":[1,2],"mood":"bright"})";
    const Value previous = parseOrFail(text);
    const SimpleMeta m = readSimpleMeta(previous);
    // Unchanged numbers keep their previous text: 0.50 and 1.0 stay, where the plain form would
    // write 0.5 and 1.
    EXPECT_EQ(compact(writeSimpleMeta(m, previous)), text);

    // Edits are written; what the block does not describe stays.
    SimpleMeta edited = m;
    // Index 0 is tone because reading keeps the block's order.
    edited.character[0].amount = 0.75f;
    // An effect missing from the list must vanish from the JSON even though the previous block has
    // it, whereas reverb's unknown "tail" must stay.
    edited.effects.erase(edited.effects.begin() + 1);
    edited.effects[0].amount = 0.9f;
    edited.padActive = false;
    EXPECT_EQ(compact(writeSimpleMeta(edited, previous)),
              R"({"timbreName":"Pluck","timbreCategory":"Plucks","character":{"tone":0.75,"air":0.1,"density":1.0},)"
              R"("soundMap":{"x":0.3,"y":0.7,"active":false,"zoom":2},)"
              R"("effects":{"reverb":{"on":true,"amount":0.9,"character":0.6,"tail":{"s":3}}},)"
              R"("layers":[1,2],"mood":"bright"})");

    // Without a usable previous block the plain form is written.
    EXPECT_EQ(compact(writeSimpleMeta(m, Value())), compact(writeSimpleMeta(m)));
    // A number for the sound map and an array for the effects hold no members to carry over, so
    // both are replaced by the plain form.
    EXPECT_EQ(compact(writeSimpleMeta(m, parseOrFail(R"({"soundMap":7,"effects":[1]})"))),
              compact(writeSimpleMeta(m)));
}

} // namespace simple_meta_doc_test
} // namespace
