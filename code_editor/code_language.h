#pragma once
// What the owner of the code editor says about the language it edits, and the
// editor's language definition built from it.
#include "code_editor/text_editor.h"

#include <string>
#include <vector>

namespace lumo::ui {

struct CodeLanguage {
    std::vector<std::string> keywords;          // coloured as Keyword
    std::vector<std::string> declarations;      // coloured as Declaration (the script page's event names)
    std::vector<std::string> knownIdentifiers;  // coloured as KnownIdentifier (the built-in functions)
    std::string lineComment;                    // "#" for the patch script language
    bool doubleQuoteStrings = false;
    bool singleQuoteStrings = false;
    // First words of lines that open a block, and the word that closes one
    // on a line of its own ("end"): such a line goes back to its block's
    // indentation as the word is typed.
    std::vector<std::string> blockOpeners;
    std::string blockCloser;
};

// The editor's definition named "script": the punctuation and identifier hooks
// of the built-in definition, the given comment marker, string flags and word
// sets. Numbers and strings follow the script compiler's reading, so the
// colours never show a token the compiler reads differently: a number is
// digits with an optional point and digits (no exponent, no hexadecimal form,
// no leading point), and strings have no escape character (the compiler takes
// a backslash as an ordinary character).
TextEditor::Language buildLanguage(const CodeLanguage& language);

} // namespace lumo::ui
