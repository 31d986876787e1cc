/*
 * Appends problem records to a caller's list; once the list holds its limit, further ones are
 * counted and only their worst severity is remembered. The three severity helpers and
 * appendDiagnostics all go through addDiagnostic, and closeDiagnostics turns the count into a last
 * record.
 */
#include "documents/diagnostics.h"

#include <utility>

namespace lumo::doc {

void addDiagnostic(Diagnostics& list, Severity severity, std::string code, std::string path,
                   std::string message, std::string file) {
    if (list.size() >= list.limit) {
        ++list.dropped;
        if (severity > list.droppedWorst) list.droppedWorst = severity;
        return;
    }
    // Diagnostic declares file before path, unlike this function's parameters; all are strings, so
    // a swap would still compile.
    list.push_back(Diagnostic{severity, std::move(code), std::move(file), std::move(path), std::move(message)});
}

void addError(Diagnostics& list, std::string code, std::string path, std::string message) {
    addDiagnostic(list, Severity::Error, std::move(code), std::move(path), std::move(message), {});
}

void addWarning(Diagnostics& list, std::string code, std::string path, std::string message) {
    addDiagnostic(list, Severity::Warning, std::move(code), std::move(path), std::move(message), {});
}

void addNote(Diagnostics& list, std::string code, std::string path, std::string message) {
    addDiagnostic(list, Severity::Note, std::move(code), std::move(path), std::move(message), {});
}

void appendDiagnostics(Diagnostics& to, Diagnostics&& from, const std::string& pathPrefix) {
    for (Diagnostic& d : from) {
        addDiagnostic(to, d.severity, std::move(d.code), pathPrefix + d.path, std::move(d.message), std::move(d.file));
    }
    // These records have no text left to move, so their count and worst severity carry over.
    if (from.dropped > 0) {
        to.dropped += from.dropped;
        if (from.droppedWorst > to.droppedWorst) to.droppedWorst = from.droppedWorst;
    }
    from.clear();
    from.dropped = 0;
}

void closeDiagnostics(Diagnostics& list) {
    if (list.dropped == 0) return;
    // push_back bypasses the limit: 1003 problems under a limit of 1000 leave 1001 records, the
    // last saying "and 3 more".
    list.push_back(Diagnostic{list.droppedWorst, "more-diagnostics", {}, {},
                              "and " + std::to_string(list.dropped) + " more"});
    list.dropped = 0;
    list.droppedWorst = Severity::Note;
}

} // namespace lumo::doc
