// An instance document that was read and written once is stable: reading and
// writing the written text again gives the same text. (t1 is the input; t2 =
// dump(writeInstance(readInstance(parse(t1)))); t3 likewise from t2; t2 == t3.)
#include "documents/instance.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> readAndWrite(const char* bytes, std::size_t size) {
    lumo::doc::Diagnostics diags;
    const auto value = lumo::json::parse(bytes, size, "", diags);
    if (!value) return std::nullopt;
    const auto doc = lumo::doc::readInstance(*value, diags);
    if (!doc) return std::nullopt;
    return lumo::json::dump(lumo::doc::writeInstance(*doc));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto second = readAndWrite(reinterpret_cast<const char*>(data), size);
    if (!second) return 0;
    const auto third = readAndWrite(second->data(), second->size());
    if (!third || *third != *second) std::abort();
    return 0;
}
