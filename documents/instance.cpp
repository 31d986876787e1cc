/*
 * Turns a parsed JSON value into an InstanceDocument and back. Reading lets the header accept or
 * refuse the document, then takes the known members through one ObjectReader that tracks which
 * were read; what stays unread is collected last. Writing sets the known members in a fixed order,
 * then lays the collected ones over the result. A member that cannot be used costs a warning and
 * not the document, so both halves must agree on the defaults that stand for it.
 */
#include "documents/instance.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "documents/key_index.h"
#include "documents/object_reader.h"
#include "documents/seed.h"
#include "documents/whole_numbers.h"

#include <utility>

namespace lumo::doc {

namespace {

constexpr std::string_view kFactoryPrefix = "factory:";
constexpr std::string_view kAssetPrefix = "asset:";
constexpr std::size_t kSha256HexDigits = 64;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Every member of `object` into `list` (a repeated key replaces in place),
// warning with `message` about each value `usable` refuses.
template <class Usable>
void readMemberList(const json::Value& object, const std::string& path, const char* code, const char* message,
                    Usable usable, std::vector<json::Member>& list, Diagnostics& diagnostics) {
    list.reserve(object.members().size());
    // The index works over this list, so entries must go in through assignIndexed; a direct
    // push_back would leave it behind.
    json::MemberListIndex index(list);
    for (const json::Member& member : object.members()) {
        if (!usable(member.value)) addWarning(diagnostics, code, childPath(path, member.key), message);
        // Runs for a refused value too: the warning does not drop it, and writeInstance finds it
        // in the list again.
        json::assignIndexed(list, index, member.key, member.value);
    }
}

} // namespace

std::optional<AssetRef> parseAssetRef(std::string_view text) {
    // The extra 1 asks for a name of at least one character: "factory:a" has 9 and gives "a",
    // while the bare prefix has 8 and falls through to the next test. The name itself is not
    // checked further.
    if (text.size() >= kFactoryPrefix.size() + 1 && text.substr(0, kFactoryPrefix.size()) == kFactoryPrefix) {
        return AssetRef{AssetRefKind::Factory, std::string(text.substr(kFactoryPrefix.size()))};
    }
    if (text.substr(0, kFactoryPrefix.size()) == kFactoryPrefix) return std::nullopt;  // "factory:" alone
    // On a text shorter than the prefix substr gives the whole text, which then compares unequal,
    // so no length check is needed first.
    if (text.substr(0, kAssetPrefix.size()) == kAssetPrefix) {
        const std::string_view digits = text.substr(kAssetPrefix.size());
        // The length must match exactly, so a usable reference has 70 characters: 6 of prefix and
        // 64 digits. An uppercase "A" is refused, not converted.
        if (digits.size() != kSha256HexDigits) return std::nullopt;
        for (char c : digits) {
            if (!isLowerHex(c)) return std::nullopt;
        }
        return AssetRef{AssetRefKind::Asset, std::string(digits)};
    }
    return std::nullopt;
}

namespace {

std::optional<InstanceDocument> readInstanceLimited(const json::Value& root, Diagnostics& diagnostics) {
    auto header = readHeader(root, "instance", diagnostics);
    if (!header) return std::nullopt;
    ObjectReader reader(root, "", diagnostics);
    // Comes before the moves below, while the header still holds its lists.
    markHeaderMembers(reader, *header);

    InstanceDocument doc;
    doc.asRead = root;
    doc.spec = header->spec;
    doc.extensions = std::move(header->extensions);
    doc.keptExtensions = std::move(header->keptExtensions);

    if (const json::Value* id = expectKind(reader, "id", json::Kind::String, "a string")) doc.id = id->string();
    doc.plugin = readString(reader, "plugin").value_or("");
    // A missing plugin and an empty one both arrive here as "". The document is still returned.
    if (doc.plugin.empty()) {
        addWarning(diagnostics, "instance-without-plugin", "/plugin", "An instance names its plugin");
    }

    // Without a usable version the field keeps its default of 1, which writeInstance tests for.
    if (const auto version = readFormatVersion(reader, diagnostics)) doc.formatVersion = *version;

    doc.pluginVersion = readString(reader, "pluginVersion").value_or("");
    doc.scope = readString(reader, "scope").value_or("complete");

    doc.seed = readSeedMember(reader, diagnostics);

    // These members are taken whole, whatever their kind. Only the first entry spells out the pair
    // type; the list takes its type from there, and the plain braces convert to it.
    for (auto [key, field] : {std::pair<const char*, json::Value*>{"meta", &doc.meta},
                              {"provenance", &doc.provenance},
                              {"state", &doc.state},
                              {"hints", &doc.hints},
                              {"ext", &doc.ext}}) {
        if (const json::Value* member = findMember(reader, key)) {
            *field = *member;
            // findMember leaves the member unread. Without this mark it would also land in
            // keptMembers.
            markRead(reader, key);
        }
    }

    if (const json::Value* params = expectKind(reader, "params", json::Kind::Object, "an object")) {
        readMemberList(
            *params, "/params", "wrong-type", "Expected a value or choice id; kept as written, not applied",
            [](const json::Value& v) { return v.kind() == json::Kind::Number || v.kind() == json::Kind::String; },
            doc.params, diagnostics);
    }
    if (const json::Value* assets = expectKind(reader, "assets", json::Kind::Object, "an object")) {
        readMemberList(
            *assets, "/assets", "bad-asset-ref", "Expected factory:<name> or asset:<sha256>; kept as written, not loaded",
            [](const json::Value& v) { return v.kind() == json::Kind::String && parseAssetRef(v.string()).has_value(); },
            doc.assets, diagnostics);
    }

    if (const json::Value* audition = findMember(reader, "audition")) {
        // The clip reports into a list of its own because its paths start at the clip; appending
        // puts "/audition" in front of them. The list has its own limit, so a bad clip cannot grow
        // it freely.
        Diagnostics clipDiagnostics;
        clipDiagnostics.limit = kMaxKeptDiagnostics;
        auto clip = readClip(*audition, clipDiagnostics);
        appendDiagnostics(diagnostics, std::move(clipDiagnostics), "/audition");
        if (clip) {
            doc.audition = std::move(*clip);
            // Marked only once the clip is taken. A refused audition stays unread and is therefore
            // kept by unreadMembers below.
            markRead(reader, "audition");
        } else {
            addWarning(diagnostics, "bad-audition", "/audition",
                       "The audition is not a clip; kept as written, not offered");
        }
    }

    // Must stay after the last read, since it collects whatever has no mark by now.
    doc.keptMembers = unreadMembers(reader);
    return doc;
}

} // namespace

std::optional<InstanceDocument> readInstance(const json::Value& root, Diagnostics& diagnostics) {
    // The inner wrapper hands over the list to report into, so the reader must use that one and
    // not the caller's. The outer wrapper also covers the work of the inner one.
    return readOrRefuse(diagnostics, "", [&] {
        return readWithLimitedDiagnostics(diagnostics, [&](Diagnostics& list) { return readInstanceLimited(root, list); });
    });
}

json::Value writeInstance(const InstanceDocument& doc) {
    using json::Value;
    Value out = Value::makeObject();
    out.set("kind", Value::makeString("instance"));
    out.set("spec", Value::makeString(specText()));
    if (!doc.id.empty()) out.set("id", Value::makeString(doc.id));
    out.set("plugin", Value::makeString(doc.plugin));
    out.set("formatVersion", Value::makeNumber(static_cast<double>(doc.formatVersion)));
    if (!doc.pluginVersion.empty()) out.set("pluginVersion", Value::makeString(doc.pluginVersion));
    out.set("scope", Value::makeString(doc.scope));
    // Written as text because a double holds every whole number only up to 2^53, too few for a
    // 64-bit seed.
    if (doc.seed) out.set("seed", Value::makeString(seedHex(*doc.seed)));

    // An audition is declared; a declared audition id of any version stays alone.
    std::vector<ExtensionId> extensions = doc.extensions;
    // Works on the local copy, so writing leaves the document unchanged. With no extensions
    // declared, an audition gives a list of one entry at version 1.
    if (doc.audition) {
        bool declared = false;
        for (const ExtensionId& e : extensions) declared = declared || e.id == kAuditionExtension;
        if (!declared) extensions.push_back({kAuditionExtension, 1});
    }
    if (!extensions.empty() || !doc.keptExtensions.empty()) {
        out.set("extensions", extensionsValue(extensions, doc.keptExtensions));
    }

    if (doc.meta.kind() != json::Kind::Null) out.set("meta", doc.meta);
    if (doc.provenance.kind() != json::Kind::Null) out.set("provenance", doc.provenance);
    out.set("params", json::objectFromMembers(doc.params));
    out.set("state", doc.state.kind() == json::Kind::Null ? Value::makeObject() : doc.state);
    if (doc.hints.kind() != json::Kind::Null) out.set("hints", doc.hints);
    if (!doc.assets.empty()) out.set("assets", json::objectFromMembers(doc.assets));
    if (doc.audition) out.set("audition", writeClip(*doc.audition));
    if (doc.ext.kind() == json::Kind::Object && !doc.ext.members().empty()) out.set("ext", doc.ext);

    // Runs after all the sets, on the finished object. Each flag tells whether a field still has
    // the value it gets when the reader takes nothing: a refused audition leaves the field empty,
    // so its flag is true until a caller sets a clip. The 1 and "complete" here must stay equal to
    // the defaults used in reading, or an untouched field would look changed.
    overlayKeptMembers(out, doc.keptMembers, doc.asRead,
                       {{"id", doc.id.empty()},
                        {"plugin", doc.plugin.empty()},
                        {"formatVersion", doc.formatVersion == 1},
                        {"pluginVersion", doc.pluginVersion.empty()},
                        {"scope", doc.scope == "complete"},
                        {"seed", !doc.seed},
                        {"extensions", doc.extensions.empty() && doc.keptExtensions.empty()},
                        {"params", doc.params.empty()},
                        {"assets", doc.assets.empty()},
                        {"audition", !doc.audition}});
    return out;
}

} // namespace lumo::doc
