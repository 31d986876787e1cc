/*
 * Fills a CodeEditor with a fixed sample script and draws it into the view's content area. The
 * constructor sets up words, text, marker, selection and carets once; draw then only renders, so
 * the editor's state carries over between frames.
 */
#include "code_editor/gallery_view.h"

#include <string>
#include <vector>

#include "code_editor/code_editor.h"
#include "code_editor/text_editor.h"
#include "script/builtins.h"
#include "script/events.h"
#include "script/program.h"

namespace lumo::ui {

namespace {

constexpr const char* kScript =
    "# Arpeggiate held keys up an octave, softer each step\n"
    "var step = 0\n"
    "const spread = 12\n"
    "\n"
    "on key\n"
    "  pitch = scale_quantize(pitch)  # stay in key\n"
    "  if velocity >= 100 and not playing\n"
    "    play(pitch + spread, velocity * 0.5, 250)\n"
    "  elif velocity != 3.25\n"
    "    log(\"velocity: \", velocity)\n"
    "  else\n"
    "    skip()\n"
    "  end\n"
    "end\n"
    "\n"
    "on beat\n"
    "  repeat 4\n"
    "    after 0.25\n"
    "      hold(60 + step, 100, 50)\n"
    "      step = (step + 3) % spread\n"
    "    end\n"
    "  end\n"
    "end\n"
    "\n"
    "on cc(1)\n"
    "  set(\"osc1_wt_pos\", value / 127)\n"
    "end\n";

CodeLanguage scriptWords() {
    CodeLanguage words;
    words.keywords = {"on",    "end",   "if",  "elif", "else", "repeat", "after", "var",  "voice",
                      "const", "seed",  "live", "and", "or",   "not",    "true",  "false"};
    // Event and built-in names come from the script tables, so additions there are coloured
    // without a change here; the keywords above are a list kept by hand.
    for (int k = 0; k < lumoscript::kEventKindCount; ++k)
        words.declarations.emplace_back(lumoscript::eventName(static_cast<lumoscript::EventKind>(k)));
    words.declarations.emplace_back("cc");
    for (const lumoscript::BuiltinInfo& b : lumoscript::builtins) words.knownIdentifiers.emplace_back(b.name);
    words.lineComment = '#';
    words.doubleQuoteStrings = true;
    return words;
}

} // namespace

struct CodeEditorGalleryView::State {
    CodeEditor code;
};

CodeEditorGalleryView::CodeEditorGalleryView() : state_(std::make_unique<State>()) {
    CodeEditor& code = state_->code;
    code.setLanguage(scriptWords());
    code.setText(kScript);
    // Markers must follow setText, which clears them. The line number here is 1-based.
    code.setErrorMarkers({{20, 1, "unknown name 'stepp'"}});
    TextEditor& e = code.editor();
    // A selection and a second caret, so the picture shows both.
    e.setSelection({6, 10}, {6, 18});
    e.addCursor({19, 13}, {19, 13});
    code.focus();
}

CodeEditorGalleryView::~CodeEditorGalleryView() = default;

void CodeEditorGalleryView::draw(const FrameInfo& frame) {
    state_->code.draw("galleryEditor", frame.content);
}

} // namespace lumo::ui
