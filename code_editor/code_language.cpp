#include "code_editor/code_language.h"

namespace lumo::ui {

TextEditor::Language buildLanguage(const CodeLanguage& language) {
    TextEditor::Language out = TextEditor::Language::lua();
    out.name = "script";
    out.singleLineComment = language.lineComment;
    out.hasDoubleQuotedStrings = language.doubleQuoteStrings;
    out.hasSingleQuotedStrings = language.singleQuoteStrings;
    out.stringEscape = 0;
    out.keywords = {language.keywords.begin(), language.keywords.end()};
    out.declarations = {language.declarations.begin(), language.declarations.end()};
    out.identifiers = {language.knownIdentifiers.begin(), language.knownIdentifiers.end()};
    return out;
}

} // namespace lumo::ui
