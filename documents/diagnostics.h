#pragma once
// The diagnostic record of the document layer. No reader throws and none stops
// at a problem it can work around: each problem becomes one record with a
// severity, a fixed kebab-case code, the JSON pointer of the place and a
// sentence for users, appended to a list the caller owns. Readers and writers
// only ever append, in the order the problems were found.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::doc {

// Error: the document or operation could not be completed.
// Warning: something was not applied, not used, left out or kept as written.
// Note: a value was missing and a default was assumed.
enum class Severity : std::uint32_t { Note = 0, Warning = 1, Error = 2 };

struct Diagnostic {
    Severity severity = Severity::Note;
    std::string code;
    std::string file;     // empty unless a caller names a file
    std::string path;     // JSON pointer; empty for the document as a whole
    std::string message;
};

using Diagnostics = std::vector<Diagnostic>;

void addDiagnostic(Diagnostics& list, Severity severity, std::string code, std::string path,
                   std::string message, std::string file);
void addError(Diagnostics& list, std::string code, std::string path, std::string message);
void addWarning(Diagnostics& list, std::string code, std::string path, std::string message);
void addNote(Diagnostics& list, std::string code, std::string path, std::string message);

} // namespace lumo::doc
