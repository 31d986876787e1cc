#pragma once
// The instance document (kind "instance"): the one format for a sound. It is a
// preset file (alone as JSON or inside a preset package), the state kept in the
// host's project, each factory preset, and what the migration tool writes.
// This layer knows the containers, not the sound inside them: it checks the
// kinds it relies on, keeps every member, and writes the containers back in a
// fixed order. A document read and written again without changes keeps its
// unknown members, members of the wrong kind, refused values and number texts.
#include "documents/clip.h"
#include "documents/diagnostics.h"
#include "documents/header.h"
#include "documents/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::doc {

inline constexpr const char* kAuditionExtension = "com.quorvale.audition";

struct InstanceDocument {
    SpecVersion spec;  // as read (informational; the writer always writes 1.0)
    std::string id;
    std::string plugin;
    std::int32_t formatVersion = 1;
    std::string pluginVersion;
    std::string scope = "complete";
    std::optional<std::uint64_t> seed;
    std::vector<ExtensionId> extensions;
    std::vector<json::Value> keptExtensions;
    json::Value meta;        // any kind
    json::Value provenance;  // any kind
    std::vector<json::Member> params;  // document order
    json::Value state;       // any kind
    json::Value hints;       // any kind
    std::vector<json::Member> assets;  // document order
    std::optional<ClipDocument> audition;
    json::Value ext;          // any kind
    json::Value keptMembers;  // top-level members the reader did not take
    json::Value asRead;       // the whole document as read
};

enum class AssetRefKind : std::uint32_t { Factory = 0, Asset = 1 };

// One value of "assets": "factory:<name>" or "asset:<64 lowercase hex digits>".
struct AssetRef {
    AssetRefKind kind = AssetRefKind::Factory;
    std::string name;
};

// Nothing only when the header refuses the document or memory runs out
// ("out-of-memory"); an Error from the audition clip (with a path under
// "/audition") still gives a document. The first kMaxKeptDiagnostics problems
// are kept, then one "more-diagnostics" record counts the rest.
std::optional<InstanceDocument> readInstance(const json::Value& root, Diagnostics& diagnostics);

// The document as an Object; cannot fail.
json::Value writeInstance(const InstanceDocument& document);

std::optional<AssetRef> parseAssetRef(std::string_view text);

} // namespace lumo::doc
