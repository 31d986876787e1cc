/*
 * Turns a value tree into JSON text by appending to one string, either compact or indented by two
 * spaces a level. Both layouts share the number and string writers, and the indented one hands
 * scalars, empty containers and arrays of scalars to the compact one. Each walks the tree by
 * recursion, so stack use grows with nesting.
 */
#include "documents/json_writer.h"

#include "documents/json_number.h"
#include "documents/json_value_cell.h"

#include <cmath>

namespace lumo::json {

namespace {

bool isScalar(const Value& v) { return v.kind() != Kind::Array && v.kind() != Kind::Object; }

// Tries the most faithful text first: the one kept from the source, then a float's own text if it
// reads back as the number, then the shortest text of the double. Infinity and NaN have no JSON
// form and become null.
void appendNumber(std::string& out, const Value& v) {
    if (const std::string_view kept = ValueBuilder::keptNumberText(v); !kept.empty()) {
        out += kept;
        return;
    }
    const double number = v.number();
    const std::string text = v.numberText();
    if (!text.empty()) {
        const auto read = readNumberText(text);
        if (read && numbersMatch(*read, number)) {
            out += text;
            return;
        }
    }
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    out += shortestDoubleText(number);
}

void appendString(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the current run of bytes copied unchanged
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and pass for control
        // characters.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        // Writes the pending run before the escape. For a"b the quote at index 1 flushes a and
        // sets `run` to 2; b goes out after the loop.
        out.append(bytes.data() + run, i - run);
        run = i + 1;
        switch (b) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
            break;
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
    out.push_back('"');
}

void appendCompact(std::string& out, const Value& v) {
    switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.boolean() ? "true" : "false"; break;
    case Kind::Number: appendNumber(out, v); break;
    case Kind::String: appendString(out, v.string()); break;
    case Kind::Array: {
        const auto items = v.items();
        out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out.push_back(',');
            appendCompact(out, items[i]);
        }
        out.push_back(']');
        break;
    }
    case Kind::Object: {
        const auto members = v.members();
        out.push_back('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out.push_back(',');
            appendString(out, members[i].key);
            out.push_back(':');
            appendCompact(out, members[i].value);
        }
        out.push_back('}');
        break;
    }
    }
}

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The caller has already indented the first line; `level` serves the inner lines and the closing
// bracket. [[1,2],3] puts [1,2] and 3 on lines of their own, while [1,2,3] stays on one line.
void appendIndented(std::string& out, const Value& v, int level) {
    const auto items = v.items();
    if (!items.empty()) {
        bool allScalar = true;
        for (const Value& item : items) allScalar = allScalar && isScalar(item);
        if (allScalar) {
            appendCompact(out, v);
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            appendIndent(out, level + 1);
            appendIndented(out, items[i], level + 1);
            out += i + 1 < items.size() ? ",\n" : "\n";
        }
        appendIndent(out, level);
        out.push_back(']');
        return;
    }
    const auto members = v.members();
    if (!members.empty()) {
        out += "{\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            appendIndent(out, level + 1);
            appendString(out, members[i].key);
            out += ": ";
            appendIndented(out, members[i].value, level + 1);
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        appendIndent(out, level);
        out.push_back('}');
        return;
    }
    appendCompact(out, v);  // scalars, "[]" and "{}"
}

} // namespace

std::string dump(const Value& value) {
    std::string out;
    appendIndented(out, value, 0);
    out.push_back('\n');
    return out;
}

std::string dumpCompact(const Value& value) {
    std::string out;
    appendCompact(out, value);
    return out;
}

// Unlike Value::numberText(), this also gives a text for a number made from a double. A value that
// is no Number is written as zero.
std::string numberText(const Value& number) {
    std::string out;
    appendNumber(out, number);
    return out;
}

std::string stringText(std::string_view bytes) {
    std::string out;
    appendString(out, bytes);
    return out;
}

} // namespace lumo::json
