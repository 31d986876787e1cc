#pragma once
// The diagnostic record of the document layer. No reader throws and none stops
// at a problem it can work around: each problem becomes one record with a
// severity, a fixed kebab-case code, the JSON pointer of the place and a
// sentence for users, appended to a list the caller owns. Readers and writers
// only ever append, in the order the problems were found.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The records in order. A list may be told to keep at most `limit` records:
// the ones past it are counted instead of kept, so that a document with
// millions of small problems cannot make the list grow without bound, and
// `closeDiagnostics` then sums them up in one closing record.
struct Diagnostics : std::vector<Diagnostic> {
    using std::vector<Diagnostic>::vector;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::size_t dropped = 0;
    Severity droppedWorst = Severity::Note;
};

// How many records a reader of untrusted documents keeps before it only counts.
inline constexpr std::size_t kMaxKeptDiagnostics = 1000;

// Appends every record of `from` to `to` (through `to`'s own limit), each path
// prefixed with `pathPrefix`, and carries over what `from` dropped.
void appendDiagnostics(Diagnostics& to, Diagnostics&& from, const std::string& pathPrefix);

// When records were dropped, appends one record with the worst severity among
// them, code "more-diagnostics", the document's path and the message
// "and N more" (N the count dropped), past the limit, and resets the count.
void closeDiagnostics(Diagnostics& list);

void addDiagnostic(Diagnostics& list, Severity severity, std::string code, std::string path,
                   std::string message, std::string file);
void addError(Diagnostics& list, std::string code, std::string path, std::string message);
void addWarning(Diagnostics& list, std::string code, std::string path, std::string message);
void addNote(Diagnostics& list, std::string code, std::string path, std::string message);

// Runs `read()` and returns its result. When memory runs out on the way (an
// allocation fails, or a size passes what a container can hold), whatever
// was built is released and the result is empty, after one Error with code
// "out-of-memory" at `path`: hostile input never ends the process.
template <class Read>
auto readOrRefuse(Diagnostics& diagnostics, std::string_view path, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    addError(diagnostics, "out-of-memory", std::string(path), "Not enough memory to read this");
    return {};
}

// Runs `read(list)` on a list limited to kMaxKeptDiagnostics. A list that
// already has a limit is the caller's to close and is passed as it is; an
// unlimited one gets a limited list in between, closed and appended after.
template <class Read>
auto readWithLimitedDiagnostics(Diagnostics& diagnostics, Read read) {
    if (diagnostics.limit != std::numeric_limits<std::size_t>::max()) return read(diagnostics);
    Diagnostics found;
    found.limit = kMaxKeptDiagnostics;
    auto result = read(found);
    closeDiagnostics(found);
    appendDiagnostics(diagnostics, std::move(found), "");
    return result;
}

} // namespace lumo::doc
