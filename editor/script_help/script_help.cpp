/*
 * Supplies the editor's completion and menus with word tables, and reads script text with small
 * byte-by-byte scans instead of the compiler, so half-typed text still gives answers. The tables
 * are compile-time constants handed out as spans, while the scans build fresh results on each
 * call. enclosingCall finds the call and argument position before the caret, and
 * builtinArgumentNames turns that call's name into a list which the same position indexes. The
 * parameter list is the one result that is kept: collectScriptParamPaths filters the parameter
 * table through a resolver, and scriptParamPaths stores what its first call produced.
 */
#include "editor/script_help/script_help.h"

#include <array>

#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_table.h"
#include "script/builtins.h"
#include "script/script_param_resolver.h"
#include "script/script_runtime.h"

namespace lumo::editor {
namespace {

// The array size is written by hand. One word too many for it fails to compile, but a size larger
// than the list compiles and leaves empty entries at the end, so change both together.
constexpr std::array<std::string_view, 17> kKeywords = {
    "on", "end", "if", "elif", "else", "repeat", "after", "var", "voice",
    "const", "seed", "live", "and", "or", "not", "true", "false",
};

// Bare names, unlike the signatures in kTemplates, where the controller event carries its number:
// "cc" here, "cc(1)" there. The two tables are not linked, so a new event has to be entered in
// each.
constexpr std::array<std::string_view, 10> kEventNames = {
    "init", "key", "note", "release", "pitchbend", "aftertouch", "tick", "beat", "transport", "cc",
};

// Controller values reach a script on the MIDI scale (0 to 127), so the cc
// template says so.
constexpr std::array<HandlerTemplate, 10> kTemplates = {{
    {"init",
     "# Runs once when the script loads.\n"
     "# Reads: bpm (host tempo), time (seconds since load), playing (transport).\n"},
    {"key",
     "# A key goes down, before a voice exists. Runs ahead of the chord and the\n"
     "# arpeggiator, so what it leaves is what they play.\n"
     "# Reads: pitch (0..127, 60 is middle C), velocity (0..127), channel (1..16),\n"
     "#        length (ms the clip scheduled, 0 when played live).\n"
     "# pitch and velocity can be changed here, and only here:\n"
     "#     pitch = scale_quantize(pitch)   # play in key\n"
     "#     velocity = velocity * 0.8       # soften the touch\n"
     "#     skip()                          # drop the note\n"},
    {"note",
     "# A voice starts. Too late to change the pitch (use on key for that);\n"
     "# this is where a voice is shaped.\n"
     "# Reads: pitch (0..127), velocity (0..127), channel (1..16),\n"
     "#        length (ms the clip scheduled, 0 when played live).\n"},
    {"release",
     "# A key comes up.\n"
     "# Reads: pitch (0..127), channel (1..16).\n"},
    {"tick",
     "# Every 64 frames of audio: 750 times a second at 48 kHz, more often\n"
     "# where a note or controller cuts a span short.\n"
     "# Reads: phase (0 at the beat, rising to 1), index (block count),\n"
     "#        time (seconds since load), bpm.\n"},
    {"beat",
     "# On every beat.\n"
     "# Reads: index (beat count, on the host's bar grid when it has one),\n"
     "#        bpm, playing.\n"},
    {"cc(1)",
     "# A controller moves: change the number to the CC to follow (1 is the mod wheel).\n"
     "# Reads: value (0 to 127), channel (1..16).\n"},
    {"pitchbend",
     "# The bend wheel moves.\n"
     "# Reads: value (-1 full down to +1 full up), channel (1..16).\n"},
    {"aftertouch",
     "# Channel pressure changes.\n"
     "# Reads: value (0 to 1), channel (1..16).\n"},
    {"transport",
     "# The host starts or stops.\n"
     "# Reads: playing (true while it runs), bpm.\n"},
}};

// A carriage return does not count as blank, which is why scanHandlers trims it separately from
// lines that end in CR LF.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Plain ASCII ranges keep the answer independent of the locale and well defined for bytes above
// 127, which may be negative as char. Such bytes end a name.
bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// This span and the two below view static tables, so they stay valid for the life of the process
// and callers need no copy.
std::span<const std::string_view> scriptKeywords() { return kKeywords; }
std::span<const std::string_view> scriptEventNames() { return kEventNames; }
std::span<const HandlerTemplate> handlerTemplates() { return kTemplates; }

// Copies the names in table order, so the result owns its strings, unlike the spans above.
std::vector<std::string> builtinNames() {
    std::vector<std::string> names;
    names.reserve(lumoscript::builtins.size());
    for (const auto& b : lumoscript::builtins) names.emplace_back(b.name);
    return names;
}

// Relies on the description ending with a line feed: the line feed that opens "\nend\n" then makes
// the empty line where the body goes. Without that ending it would merely finish the last comment
// line, and "end" would follow directly.
std::string handlerTemplateText(const HandlerTemplate& handler) {
    std::string text = "on ";
    text += handler.signature;
    text += '\n';
    text += handler.description;
    text += "\nend\n";
    return text;
}

std::vector<HandlerEntry> scanHandlers(std::string_view text) {
    std::vector<HandlerEntry> out;
    std::uint32_t number = 0;
    std::size_t start = 0;
    // The bound includes text.size() because a text ending in a line feed leaves start exactly
    // there, for one last empty line. The loop ends through the break below, once no line feed is
    // left.
    while (start <= text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, stop - start);
        ++number;
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        // The length test comes first so that line[i + 2] is never read past the end. The blank
        // after "on" is required, so "once" is no header, and neither is a bare "on" at the end of
        // the line.
        if (i + 2 < line.size() && line[i] == 'o' && line[i + 1] == 'n' && isBlank(line[i + 2])) {
            i += 2;
            while (i < line.size() && isBlank(line[i])) ++i;
            std::string_view rest = line.substr(i);
            // Without a '#', find returns npos and substr keeps the whole rest.
            rest = rest.substr(0, rest.find('#'));
            while (!rest.empty() && (isBlank(rest.back()) || rest.back() == '\r')) rest.remove_suffix(1);
            // A header with nothing after "on" except blanks or a comment, such as "on # later",
            // gets no entry, though its line has been counted.
            if (!rest.empty()) out.push_back({number, "on " + std::string(rest)});
        }
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return out;
}

// Keeps a stack of the brackets still open, each with the name before it and the commas seen so
// far at its own level. For `set("arp_rate", (2 + ` the stack ends as set with argument 1 and a
// nameless bracket with argument 0. The nameless one is passed over, and the result is set,
// argument 1.
std::optional<OpenCall> enclosingCall(std::string_view line) {
    std::vector<OpenCall> stack;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside a string, brackets, commas and '#' are plain text and must not touch the stack.
        // The string lasts until the next double quote.
        if (inString) {
            if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '#') {
            // A '#' outside a string turns the rest of the line into a comment, so the caret is in
            // no call even if brackets are still open.
            return std::nullopt;
        } else if (c == '(') {
            std::size_t from = i;
            while (from > 0 && isNameByte(line[from - 1])) --from;
            // Every bracket is pushed, also a grouping one with an empty name or one after an
            // unknown name. Otherwise its closing bracket would pop the call around it. The name
            // must touch the bracket, as the walk back stops at a blank.
            stack.push_back({std::string(line.substr(from, i - from)), 0});
        } else if (c == ')') {
            // A closing bracket with no partner is ignored; pop_back on an empty vector would be
            // undefined.
            if (!stack.empty()) stack.pop_back();
        } else if (c == ',') {
            // The comma counts only for the innermost open bracket. In `set("a", min(1, 2)` the
            // second comma belongs to min and vanishes with it, leaving set at argument 1.
            if (!stack.empty()) ++stack.back().argument;
        }
    }
    if (inString) {
        // In an unfinished string only the innermost bracket is asked, so the string has to be a
        // direct argument of the built-in. `set(("arp` therefore gives nothing, as a grouping
        // bracket stands between.
        if (!stack.empty() && lumoscript::findBuiltin(stack.back().name) >= 0) return stack.back();
        return std::nullopt;
    }
    // Outside a string the search goes from the innermost bracket outwards and takes the first
    // built-in. The argument index returned is that call's own, untouched by commas in the
    // brackets skipped.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (lumoscript::findBuiltin(it->name) >= 0) return *it;
    return std::nullopt;
}

std::vector<std::string> builtinArgumentNames(std::string_view name) {
    std::vector<std::string> out;
    const int index = lumoscript::findBuiltin(name);
    if (index < 0) return out;
    const std::string_view help = lumoscript::builtins[static_cast<std::size_t>(index)].help;
    // Without this early return the loop would add one empty piece, and a built-in without
    // argument help would seem to have an argument.
    if (help.empty()) return out;
    std::size_t start = 0;
    // One piece more than there are commas: "a, b" gives "a" and "b". Empty pieces are kept, so
    // that positions still match OpenCall::argument.
    while (true) {
        const std::size_t comma = help.find(',', start);
        std::string_view piece = help.substr(start, comma == std::string_view::npos ? help.npos : comma - start);
        while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
        out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

ScriptParamPaths collectScriptParamPaths(const lumo::instrument::SynthView* engine) {
    // The engine's own runtime decides, so the list names exactly what the
    // page's check and the engine's load accept; an engine built without a
    // script runtime falls back to the same rule the runtime applies.
    static const lumoscript::ScriptParamResolver fallback;
    // The fallback stays in place both for a null engine and for an engine whose script yields no
    // runtime, so resolver is never null below.
    const lumoscript::ParamResolver* resolver = &fallback;
    if (engine != nullptr)
        if (ScriptRuntime* runtime = scriptRuntimeOf(engine->script())) resolver = runtime;
    ScriptParamPaths paths;
    for (const auto& def : lumo::instrument::paramDefs) {
        // resolve needs somewhere to write the row and the stepped flag. Only its verdict is used
        // here; both values are discarded.
        std::uint32_t row = 0;
        bool stepped = false;
        if (!resolver->resolve(def.id, row, stepped)) continue;
        const std::string_view group = def.group;
        paths.ids.emplace_back(def.id);
        // Keeps what stands before the first slash, or the whole group when there is none. Both
        // lists grow only after the resolver has accepted the id, so ids[i] and groups[i] belong
        // together.
        paths.groups.emplace_back(group.substr(0, group.find('/')));
    }
    return paths;
}

// The static is initialised once, by the first call, and the engine passed later is ignored. If
// that first call passes null, the fallback resolver's list stays for the rest of the process. The
// list owns its strings, and the returned reference remains valid.
const ScriptParamPaths& scriptParamPaths(const lumo::instrument::SynthView* engine) {
    static const ScriptParamPaths paths = collectScriptParamPaths(engine);
    return paths;
}

// The strict size test drops a word that is already complete: "note" is offered for "no" but not
// for "note". An empty word matches every candidate that is not empty itself, and case matters, so
// "No" does not bring up "note".
bool offersCompletion(std::string_view candidate, std::string_view word) {
    return candidate.size() > word.size() && candidate.substr(0, word.size()) == word;
}

} // namespace lumo::editor
