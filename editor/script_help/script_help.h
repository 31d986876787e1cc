#pragma once
// What the script page offers to help write a patch script: the word lists of
// the language for completion and colouring, the handler templates of "Add
// handler", the worked examples of "Samples", the handler outline, the
// built-in call the caret stands in, and the parameter paths a script may
// name. Everything is constant data or a pure function of its input, except
// the parameter path list, which is built once per process from the engine's
// resolver. UI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {
class SynthView;
}

namespace lumo::editor {

struct HandlerTemplate {
    const char* signature;   // what follows "on " in the header line
    const char* description; // comment lines, each ending with a line feed
};

struct HandlerEntry {
    std::uint32_t line = 0; // 1-based
    std::string header;     // "on " and the rest of the header line
};

struct OpenCall {
    std::string name;            // always a built-in name
    std::uint32_t argument = 0;  // 0-based index of the argument the caret is in
};

struct ScriptParamPaths {
    std::vector<std::string> ids;
    std::vector<std::string> groups; // the top-level group of each id
};

struct ScriptSample {
    const char* group;     // the handler the code belongs in, or "globals"
    const char* title;
    std::string_view code; // comment lines, then the body; ends with a line feed
};

std::span<const std::string_view> scriptKeywords();
std::span<const std::string_view> scriptEventNames();
std::span<const HandlerTemplate> handlerTemplates();
std::span<const ScriptSample> scriptSamples();
std::vector<std::string> builtinNames();

// "on " + signature, the description, an empty line and "end".
std::string handlerTemplateText(const HandlerTemplate& handler);
// Every line that opens with "on" and a blank, in text order.
std::vector<HandlerEntry> scanHandlers(std::string_view text);
// The built-in call the caret stands in, given its line up to the caret.
std::optional<OpenCall> enclosingCall(std::string_view lineBeforeCaret);
// The built-in's argument help split at commas; empty for an unknown name.
std::vector<std::string> builtinArgumentNames(std::string_view name);

// Every parameter id the engine's resolver accepts, in row order.
ScriptParamPaths collectScriptParamPaths(const lumo::instrument::SynthView* engine);
// The process-wide list, built from the engine of the first call.
const ScriptParamPaths& scriptParamPaths(const lumo::instrument::SynthView* engine);

// True when the candidate is offered for the typed word: longer than the word
// and beginning with it byte for byte.
bool offersCompletion(std::string_view candidate, std::string_view word);

} // namespace lumo::editor
