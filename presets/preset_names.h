#pragma once
// Names shared by the patch-state writer and reader, the preset library, the
// migration tool and the plug-in core: the scope names of documents, the
// plug-in version written into every document and the descriptor, and the slug
// rules that make preset ids and bank folders out of names and categories.
// Pure functions over static text, any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::instrument {

// "complete", "oscillators", "filter", "modulation", "effects", then
// "effect_" and the unit for 5..17; "complete" for any number above 17.
std::string_view scopeName(std::uint32_t scope);
// 1..17 for those names compared exactly (case-sensitive); 0 for any other
// text, "complete" included. A reader accepts a scope text only when
// scopeName(scopeFromName(text)) gives the text back.
std::uint32_t scopeFromName(std::string_view name);

// The version written into documents and the plug-in's descriptor.
std::string_view pluginVersion();

// A file-name-safe form of a name, byte by byte: space and " * / : < > ? \ |
// and the control bytes (below 32, and 127) become "-", A..Z become a..z, every other byte (UTF-8 sequences included)
// stays; nothing is collapsed or trimmed, so the result may be empty. Two
// guards keep the result naming the same file on Windows as everywhere else:
// dots at the end, which Windows strips from file and folder names, become
// "-" (except in "." and "..", which no file can be named and the save
// refuses); and a result whose part before the first dot is a reserved device
// name (con, prn, aux, nul, com0..com9, lpt0..lpt9 and their superscript-digit
// forms, conin$, conout$) gets "-" after that part, so "con" gives "con-" and
// "nul.txt" gives "nul-.txt".
std::string slugify(std::string_view text);

// "uncategorized" for an empty category, else slugify of it.
std::string categorySlug(std::string_view category);

} // namespace lumo::instrument
