/*
 * Hands a line to the host's log function when host, table and function pointer all exist, else
 * prints it to stderr; null text writes nothing.
 */
#include "plugin/clap/log_line.h"

#include <cstdio>

namespace lumo::instrument {

void writeLogLine(const clap_host_t* host, const clap_host_log_t* hostLog, clap_log_severity severity,
                  const char* text) {
    if (text == nullptr) return;
    if (host != nullptr && hostLog != nullptr && hostLog->log != nullptr) {
        hostLog->log(host, severity, text);
        return;
    }
    std::fprintf(stderr, "orvanta: %s\n", text);
}

} // namespace lumo::instrument
