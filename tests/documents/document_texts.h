#pragma once
// Large document texts of known shapes, for the memory test and benchmarks.
#include <cstddef>
#include <string>

namespace lumo::doc::test {

// A document as a preset of some size would hold it: the header, every
// parameter, a state of nested objects and number lists, an audition clip of
// `notes` notes.
inline std::string presetLikeText(int notes) {
    std::string text = R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"params":{)";
    for (int i = 0; i < 384; ++i) {
        text += i ? ",\"osc1_param_" : "\"osc1_param_";
        text += std::to_string(i);
        text += "\":";
        text += std::to_string(i % 7);
        text += ".25";
    }
    text += R"(},"state":{"mseg":[)";
    for (int i = 0; i < 64; ++i) {
        if (i) text += ',';
        text += R"({"t":0.125,"value":-0.5,"curve":0.3})";
    }
    text += R"(],"steps":[0,0.5,1,0.25,0,0.5,1,0.25,0,0.5,1,0.25,0,0.5,1,0.25]},"audition":{"kind":"clip","spec":"1.0","length":64,"notes":[)";
    for (int i = 0; i < notes; ++i) {
        text += i ? R"(,{"pitch":)" : R"({"pitch":)";
        text += std::to_string(36 + i % 48);
        text += R"(,"start":)";
        text += std::to_string(i);
        text += R"(.5,"length":0.25,"velocity":0.8})";
    }
    return text + "]}}";
}

// `[` + count times `item` separated by commas + `]`.
inline std::string repeatedArray(std::size_t count, const std::string& item) {
    std::string text = "[";
    text.reserve(count * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += item;
    }
    return text + "]";
}

} // namespace lumo::doc::test
