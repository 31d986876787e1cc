#include "documents/json_reader.h"

#include "documents/json_number.h"
#include "documents/json_value_cell.h"
#include "documents/key_index.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumo::json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The entry count of every Array and Object, in the order their brackets
// open, found by one quick pass before the real one: commas at the
// container's own level, plus one. The real pass then puts each container's
// entries straight into a block of exactly that size, so a large Array costs
// its values and nothing more. On a document the real pass takes, the counts
// are exact (both passes tokenise strings the same way); on any other the real
// pass stops at the first fault, and until then the two agree as well. The
// pass stops where nesting passes the limit, as the real pass does.
std::vector<std::uint32_t> countEntries(std::string_view text) {
    std::size_t opens = 0;
    for (char c : text) opens += (c == '[' || c == '{') ? 1 : 0;
    std::vector<std::uint32_t> counts;
    counts.reserve(opens);
    std::size_t open[kMaxNesting];
    int depth = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const char c = text[i++];
        switch (c) {
        case '"':
            while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            ++i;
            break;
        case '[':
        case '{':
            if (depth == kMaxNesting) return counts;
            open[depth++] = counts.size();
            counts.push_back(1);
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        case ',':
            if (depth > 0 && counts[open[depth - 1]] < cell::kMaxEntries) ++counts[open[depth - 1]];
            break;
        default: break;
        }
    }
    return counts;
}

// Recursive descent over the text. Every function returns false on the first
// failure after setting `message`; the innermost failure is the one reported.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool document(Value& out) {
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        skipSpace();
        if (atEnd()) return fail("empty document");
        counts_ = countEntries(text_.substr(pos_));
        if (!value(out)) return false;
        skipSpace();
        if (!atEnd()) return fail("unexpected content after the document");
        return true;
    }

    const std::string& message() const { return message_; }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && isSpace(peek())) ++pos_;
    }

    bool fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    bool startsWith(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

    // The counted size of the container that opens next (at least one entry).
    std::size_t nextCount() {
        const std::size_t ordinal = containers_++;
        return ordinal < counts_.size() ? counts_[ordinal] : 1;
    }

    bool value(Value& out) {
        skipSpace();
        const char c = atEnd() ? '\0' : peek();
        if (!atEnd() && c == '"') {
            ++pos_;
            std::string_view bytes;
            if (!string(bytes)) return false;
            ValueBuilder::setString(out, bytes);
            return true;
        }
        if (!atEnd() && (c == '[' || c == '{')) {
            if (++depth_ > kMaxNesting) return fail("document nested too deep");
            ++pos_;
            const bool ok = c == '[' ? array(out) : object(out);
            --depth_;
            return ok;
        }
        if (!atEnd() && (c == 't' || c == 'f')) {
            if (startsWith("true")) {
                pos_ += 4;
                out = Value::makeBool(true);
                return true;
            }
            if (startsWith("false")) {
                pos_ += 5;
                out = Value::makeBool(false);
                return true;
            }
            return fail("invalid literal");
        }
        if (!atEnd() && c == 'n') {
            if (!startsWith("null")) return fail("invalid literal");
            pos_ += 4;
            out = Value();
            return true;
        }
        if (!atEnd() && (c == '-' || (c >= '0' && c <= '9'))) return number(out);
        return fail("invalid number");
    }

    bool number(Value& out) {
        const auto scan = scanNumber(text_.substr(pos_));
        if (!scan) return fail("invalid number");
        ValueBuilder::setNumberText(out, text_.substr(pos_, scan->length));
        pos_ += scan->length;
        return true;
    }

    // Four hexadecimal digits after "\u"; pos_ stands on the first of them.
    bool codeUnit(std::uint32_t& unit) {
        if (text_.size() - pos_ < 4) return fail("truncated \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(text_[pos_ + static_cast<std::size_t>(i)]);
            if (d < 0) return fail("bad \\u escape");
            unit = unit * 16 + static_cast<std::uint32_t>(d);
        }
        pos_ += 4;
        return true;
    }

    // After the opening quote; leaves pos_ after the closing quote. `out`
    // views the text itself when the string has no escape, else the scratch
    // buffer (valid until the next string).
    bool string(std::string_view& out) {
        std::size_t run = pos_;
        while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') ++run;
        if (run < text_.size() && text_[run] == '"') {
            out = text_.substr(pos_, run - pos_);
            pos_ = run + 1;
            return true;
        }
        scratch_.clear();
        for (;;) {
            // Copy the run of plain bytes in one go.
            run = pos_;
            while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') ++run;
            scratch_.append(text_.data() + pos_, run - pos_);
            pos_ = run;
            if (atEnd()) return fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') {
                out = scratch_;
                return true;
            }
            // A backslash: the next byte is the escape.
            if (atEnd()) return fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
            case 'b': scratch_.push_back('\b'); break;
            case 'f': scratch_.push_back('\f'); break;
            case 'n': scratch_.push_back('\n'); break;
            case 'r': scratch_.push_back('\r'); break;
            case 't': scratch_.push_back('\t'); break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!codeUnit(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && text_.size() - pos_ >= 2 && text_[pos_] == '\\' &&
                    text_[pos_ + 1] == 'u') {
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!codeUnit(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
                    unit = 0x10000 + (unit - 0xD800) * 1024 + (low - 0xDC00);
                }
                // A lone surrogate is kept as that code unit.
                appendUtf8(scratch_, unit);
                break;
            }
            default: scratch_.push_back(e); break;  // quote, backslash, slash, and any other byte as itself
            }
        }
    }

    bool array(Value& out) {
        out = Value::makeArray();
        const std::size_t count = nextCount();
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        Value* items = ValueBuilder::makeEntries<Value>(out, Kind::Array, count);
        for (std::size_t filled = 0;;) {
            // Past the count only on text this pass refuses anyway.
            Value& item = filled < count ? items[filled] : *ValueBuilder::appendEntry<Value>(out);
            ++filled;
            if (!value(item)) return false;
            skipSpace();
            if (!atEnd() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!atEnd() && peek() == ']') {
                ++pos_;
                ValueBuilder::truncate<Value>(out, filled);
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // The members filled so far, for the duplicate check.
    struct Filled {
        Member* data = nullptr;
        std::size_t count = 0;
    };
    friend std::size_t entryCount(const Filled& f) { return f.count; }
    friend const Member& entryAt(const Filled& f, std::size_t i) { return f.data[i]; }

    bool object(Value& out) {
        out = Value::makeObject();
        const std::size_t count = nextCount();
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        Filled filled{ValueBuilder::makeEntries<Member>(out, Kind::Object, count), 0};
        KeyIndex<Filled, MemberKey> seen(filled);
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"') return fail("expected key");
            ++pos_;
            std::string_view key;
            if (!string(key)) return false;
            skipSpace();
            if (atEnd() || peek() != ':') return fail("expected ':'");
            ++pos_;
            if (seen.find(key) != decltype(seen)::npos) return fail("duplicate key \"" + std::string(key) + "\"");
            Member* member = nullptr;
            if (filled.count < count) {
                member = filled.data + filled.count;
            } else {
                member = ValueBuilder::appendEntry<Member>(out);
                filled.data = out.members().data();
            }
            member->key = Text(key);
            ++filled.count;
            seen.added();
            if (!value(member->value)) return false;
            skipSpace();
            if (!atEnd() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!atEnd() && peek() == '}') {
                ++pos_;
                ValueBuilder::truncate<Member>(out, filled.count);
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string message_;
    std::string scratch_;
    std::vector<std::uint32_t> counts_;
    std::size_t containers_ = 0;
};

} // namespace

std::optional<Value> parse(const char* bytes, std::size_t length, std::string_view where,
                           doc::Diagnostics& diagnostics) {
    return doc::readOrRefuse(diagnostics, where, [&]() -> std::optional<Value> {
        Reader reader(length == 0 ? std::string_view() : std::string_view(bytes, length));
        Value value;
        if (!reader.document(value)) {
            doc::addError(diagnostics, "document-unreadable", std::string(where),
                          "The document is not valid JSON: " + reader.message());
            return std::nullopt;
        }
        return value;
    });
}

std::optional<Value> parse(std::string_view text, std::string_view where, doc::Diagnostics& diagnostics) {
    return parse(text.data(), text.size(), where, diagnostics);
}

} // namespace lumo::json
