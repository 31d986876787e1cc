// Any text the reader takes must survive the writer: the dump of a parsed
// value parses again, and dumping that gives the same text
// (dump(parse(dump(v))) == dump(v)); the compact form agrees too.
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumo::doc::Diagnostics diags;
    const auto value = lumo::json::parse(reinterpret_cast<const char*>(data), size, "", diags);
    if (!value) {
        if (diags.size() != 1) std::abort();
        return 0;
    }
    if (!diags.empty()) std::abort();
    const std::string once = lumo::json::dump(*value);
    const auto again = lumo::json::parse(once, "", diags);
    if (!again) std::abort();
    if (lumo::json::dump(*again) != once) std::abort();
    const std::string compact = lumo::json::dumpCompact(*value);
    const auto fromCompact = lumo::json::parse(compact, "", diags);
    if (!fromCompact || lumo::json::dump(*fromCompact) != once) std::abort();
    return 0;
}
