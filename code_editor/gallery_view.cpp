#include "code_editor/gallery_view.h"

#include <string>
#include <vector>

#include <imgui.h>

#include "code_editor/code_language.h"
#include "code_editor/text_editor.h"
#include "script/builtins.h"
#include "script/events.h"
#include "script/program.h"
#include "ui/text/text.h"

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

TextEditor::Language scriptLanguage() {
    CodeLanguage words;
    words.keywords = {"on",    "end",   "if",  "elif", "else", "repeat", "after", "var",  "voice",
                      "const", "seed",  "live", "and", "or",   "not",    "true",  "false"};
    for (int k = 0; k < lumoscript::kEventKindCount; ++k)
        words.declarations.emplace_back(lumoscript::eventName(static_cast<lumoscript::EventKind>(k)));
    words.declarations.emplace_back("cc");
    for (const lumoscript::BuiltinInfo& b : lumoscript::builtins) words.knownIdentifiers.emplace_back(b.name);
    words.lineComment = "#";
    words.doubleQuoteStrings = true;
    return buildLanguage(words);
}

} // namespace

struct CodeEditorGalleryView::State {
    TextEditor editor;
    TextEditor::Language language = scriptLanguage();
};

CodeEditorGalleryView::CodeEditorGalleryView() : state_(std::make_unique<State>()) {
    TextEditor& e = state_->editor;
    e.setTabsToSpaces(true);
    e.setShowSpaces(false);
    e.setShowTabs(false);
    e.setHighlightCurrentLine(false);
    e.setLanguage(&state_->language);
    e.setText(kScript);
    // A selection and a second caret, so the picture shows both.
    e.setSelection({6, 10}, {6, 18});
    e.addCursor({19, 13}, {19, 13});
    e.requestFocus();
}

CodeEditorGalleryView::~CodeEditorGalleryView() = default;

void CodeEditorGalleryView::draw(const FrameInfo& frame) {
    ImGui::SetCursorScreenPos(frame.content.min());
    FontScope font(5);
    state_->editor.render("galleryEditor", {frame.content.width, frame.content.height}, 0,
                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar);
}

} // namespace lumo::ui
