#include "documents/diagnostics.h"

#include <utility>

namespace lumo::doc {

void addDiagnostic(Diagnostics& list, Severity severity, std::string code, std::string path,
                   std::string message, std::string file) {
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

} // namespace lumo::doc
