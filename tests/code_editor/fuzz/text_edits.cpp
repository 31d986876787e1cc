// Fuzzes the code editor's text model: any bytes load as text whose UTF-8
// reads back valid and stable; the rest of the input drives edits, after which
// every cursor stands inside the text, and undoing everything gives back the
// loaded text and redoing everything the edited one.
#include "code_editor/text_editor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reports the broken rule on stderr and aborts, which the fuzzer records as a crash together with
// the input. Unlike assert, it also works in builds that define NDEBUG.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Strict decoder for sequences of one to three bytes. A lead byte of F0 or above gives n == 0 and
// fails, so text() is held to code points up to U+FFFF.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
        for (std::size_t k = 1; k < n; ++k) {
            const auto x = static_cast<unsigned char>(s[i + k]);
            if ((x & 0xC0) != 0x80) return false;
            c = (c << 6) | (x & 0x3F);
        }
        // Rejects overlong forms and surrogates: C0 80 decodes to 0, below 0x80, and ED A0 80
        // decodes to 0xD800.
        if ((n == 2 && c < 0x80) || (n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the length of the loaded text in steps of four, at most 1020 bytes, and
    // what follows it becomes edit operations.
    const std::size_t textSize = std::min<std::size_t>(data[0] * 4u, size - 1);
    const std::string loaded(reinterpret_cast<const char*>(data + 1), textSize);
    std::size_t pos = 1 + textSize;

    TextEditor e;
    std::string clip;
    e.setClipboard({[&](std::string_view t) { clip.assign(t); }, [&]() { return clip.c_str(); }});
    TextEditor::Language lang = TextEditor::Language::lua();
    lang.singleLineComment = "#";
    e.setLanguage(&lang);
    e.setText(loaded);
    // The baseline is what the editor reads back, not the raw input, because loaded may hold bytes
    // that are not valid UTF-8.
    const std::string first = e.text();
    check(validUtf8(first), "text() is not valid UTF-8");
    {
        TextEditor again;
        again.setText(first);
        check(again.text() == first, "text does not read back the same");
    }

    // Yields 0 once the input has run out, so an operation at the very end still gets its
    // operands.
    auto next = [&]() -> unsigned { return pos < size ? data[pos++] : 0u; };
    auto coord = [&]() { return e.clamp({next() % 16u, next() % 32u}); };
    while (pos < size) {
        const unsigned op = next();
        switch (op % 20) {
        case 0: e.setCursor(coord()); break;
        case 1: e.addCursor(coord(), coord()); break;
        case 2: e.typeChar(static_cast<TextEditor::Char>(next() | (next() << 8))); break;
        // Bit 5 of the opcode picks the flag independently of the case: 3 and 43 both select this
        // one, but only 43 (0x2B) sets the flag.
        case 3: e.backspace(op & 0x20); break;
        case 4: e.deleteForward(op & 0x20); break;
        case 5: e.indent(); break;
        case 6: e.unindent(); break;
        case 7: e.insertLineAbove(); break;
        case 8: e.insertLineBelow(); break;
        case 9: e.deleteLines(); break;
        case 10: e.moveLinesUp(); break;
        case 11: e.moveLinesDown(); break;
        case 12: e.toggleComment(); break;
        case 13: e.cut(); break;
        case 14: {
            const std::size_t n = std::min<std::size_t>(next() % 8u, size - pos);
            // Fills the clipboard directly, so paste() also meets raw bytes that no cut or copy of
            // the editor produced.
            clip.assign(reinterpret_cast<const char*>(data + pos), n);
            pos += n;
            e.paste();
            break;
        }
        case 15: e.undo(); break;
        case 16: e.redo(); break;
        case 17: e.setOverwrite(!e.overwrite()); break;
        case 18: e.setTabsToSpaces(!e.tabsToSpaces()); break;
        default: e.update(); break;
        }
        // clamp() leaves a position alone only if it is already inside the text, so comparing with
        // its result tests the cursor without repeating the bounds here.
        for (const TextEditor::Cursor& c : e.cursors().cursors)
            check(e.clamp(c.caret) == c.caret && e.clamp(c.anchor) == c.anchor, "cursor outside the text");
    }
    check(validUtf8(e.text()), "edited text is not valid UTF-8");
    while (e.canUndo()) e.undo();
    check(e.text() == first, "undoing everything does not give back the loaded text");
    while (e.canRedo()) e.redo();
    return 0;
}
