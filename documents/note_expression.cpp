/*
 * Turns one JSON expression into a constant or a curve and back again. Reading stores the source
 * value beside the decoded numbers, and writing builds fresh JSON from the numbers, then uses that
 * source to bring back the text of those that did not change. A value that cannot be decoded skips
 * both steps and is returned whole.
 */
#include "documents/note_expression.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"

namespace lumo::doc {

namespace {

NoteExpression keptAsWritten(const json::Value& value) {
    NoteExpression kept;
    kept.asRead = value;
    kept.keptAsWritten = true;
    return kept;
}

} // namespace

NoteExpression readExpression(const json::Value& value, const std::string& path, Diagnostics& diagnostics) {
    using json::Kind;
    if (value.kind() == Kind::Number) {
        NoteExpression constant;
        constant.value = value.number();
        constant.asRead = value;
        return constant;
    }
    // An empty Array is a valid curve without points and is written back as an empty Array.
    if (value.kind() == Kind::Array) {
        NoteExpression curve;
        curve.isCurve = true;
        curve.points.reserve(value.items().size());
        for (std::size_t j = 0; j < value.items().size(); ++j) {
            const json::Value& pair = value.items()[j];
            if (pair.kind() != Kind::Array || pair.items().size() != 2 || pair.items()[0].kind() != Kind::Number ||
                pair.items()[1].kind() != Kind::Number) {
                addWarning(diagnostics, "bad-expression", indexPath(path, j),
                           "Expected [beatsFromNoteStart, value]; the expression is kept as written, not played");
                // One bad pair gives up the whole curve, and the points gathered so far are
                // dropped with it. For [[0, 1], [2]] the warning names index 1, and later pairs
                // are not looked at.
                return keptAsWritten(value);
            }
            curve.points.emplace_back(pair.items()[0].number(), pair.items()[1].number());
        }
        curve.asRead = value;
        return curve;
    }
    addWarning(diagnostics, "bad-expression", path, "Expected a number or a curve; kept as written, not played");
    return keptAsWritten(value);
}

json::Value writeExpression(const NoteExpression& expression) {
    // The decoded fields hold only defaults here, so building from them would write 0 over the
    // original.
    if (expression.keptAsWritten) return expression.asRead;
    json::Value out;
    if (expression.isCurve) {
        out = json::Value::makeArray();
        out.reserve(expression.points.size());
        for (const auto& [beats, value] : expression.points) {
            json::Value pair = json::Value::makeArray();
            pair.append(json::Value::makeNumber(beats));
            pair.append(json::Value::makeNumber(value));
            out.append(std::move(pair));
        }
    } else {
        out = json::Value::makeNumber(expression.value);
    }
    // A curve with another number of points than the one read gets fresh text for all its numbers,
    // since Arrays of unequal length are not matched.
    keepNumberText(out, expression.asRead);
    return out;
}

NoteExpression& setExpression(std::vector<NoteExpressionEntry>& expressions, std::string_view key,
                              NoteExpression expression) {
    for (NoteExpressionEntry& entry : expressions) {
        if (entry.key == key) {
            entry.expression = std::move(expression);
            return entry.expression;
        }
    }
    expressions.push_back(NoteExpressionEntry{std::string(key), std::move(expression)});
    // The reference holds only until the vector next grows or loses entries.
    return expressions.back().expression;
}

} // namespace lumo::doc
