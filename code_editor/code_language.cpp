/*
 * Copies the built-in language definition and overrides the parts that differ for scripts,
 * including the number hook, which returns the end of a number or its start when there is none.
 */
#include "code_editor/code_language.h"

namespace lumo::ui {
namespace {

bool isNumberDigit(TextEditor::Char c) { return c >= '0' && c <= '9'; }

TextEditor::Iterator scriptNumber(TextEditor::Iterator begin, TextEditor::Iterator end) {
    TextEditor::Iterator p = begin;
    while (p != end && isNumberDigit(p->codepoint)) ++p;
    if (p == begin) return begin;
    // A point joins the number only with a digit after it, and p + 1 is checked before p[1] is
    // read: 3.25 is taken whole, 12. ends after 12, and 1e5 ends after 1.
    if (p != end && p->codepoint == '.' && p + 1 != end && isNumberDigit(p[1].codepoint)) {
        p += 1;
        while (p != end && isNumberDigit(p->codepoint)) ++p;
    }
    return p;
}

} // namespace

TextEditor::Language buildLanguage(const CodeLanguage& language) {
    TextEditor::Language out = TextEditor::Language::lua();
    out.name = "script";
    out.singleLineComment = language.lineComment;
    out.hasDoubleQuotedStrings = language.doubleQuoteStrings;
    out.hasSingleQuotedStrings = language.singleQuoteStrings;
    out.stringEscape = 0;
    out.getNumber = scriptNumber;
    out.keywords = {language.keywords.begin(), language.keywords.end()};
    out.declarations = {language.declarations.begin(), language.declarations.end()};
    out.identifiers = {language.knownIdentifiers.begin(), language.knownIdentifiers.end()};
    out.blockOpeners = {language.blockOpeners.begin(), language.blockOpeners.end()};
    out.blockCloser = language.blockCloser;
    return out;
}

} // namespace lumo::ui
