#pragma once
// The one rule by which a plug-in instance writes a log line: to the host's
// "clap.log" when the host offered it, else to the standard error stream as
// "orvanta: <text>\n". No log file is ever written.
#include "plugin/clap/clap_abi.h"

namespace lumo::instrument {

void writeLogLine(const clap_host_t* host, const clap_host_log_t* hostLog, clap_log_severity severity,
                  const char* text);

} // namespace lumo::instrument
