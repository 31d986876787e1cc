#include "documents/package.h"

#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/sha256.h"

#include <algorithm>
#include <utility>

namespace lumo::doc {
namespace {

constexpr std::string_view kAssetPrefix = "assets/";
constexpr std::string_view kAssetRefPrefix = "asset:";
constexpr std::size_t kAssetNameLength = 64;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kEmptyArchiveSignature = 0x06054B50;

bool isAssetName(std::string_view name) {
    return name.size() == kAssetNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string sha256Of(const std::vector<std::uint8_t>& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

std::optional<Package> readZipPackage(const std::vector<std::uint8_t>& bytes, Package package,
                                      Diagnostics& diagnostics, const PackageLimits& limits) {
    const zip::ArchiveLimits archiveLimits{limits.maxEntries, limits.maxEntryBytes, limits.maxTotalBytes};
    const zip::EntryCap documentCap{package.documentName, limits.maxDocumentBytes};
    auto entries = zip::readArchive(bytes.data(), bytes.size(), diagnostics, archiveLimits, documentCap);
    if (!entries) return std::nullopt;
    bool haveDocument = false;
    for (zip::Entry& entry : *entries) {
        if (entry.name == package.documentName) {
            auto document = json::parse(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size(),
                                        "/" + entry.name, diagnostics);
            if (!document) return std::nullopt;
            package.document = std::move(*document);
            haveDocument = true;
            continue;
        }
        const std::string_view name = entry.name;
        if (name.starts_with(kAssetPrefix) && isAssetName(name.substr(kAssetPrefix.size()))) {
            std::string assetName(name.substr(kAssetPrefix.size()));
            if (sha256Of(entry.bytes) != assetName) {
                addWarning(diagnostics, "asset-corrupt", "/" + entry.name,
                           "The asset does not match its name; left out, the plugin falls back");
                continue;
            }
            package.assets.push_back(Asset{std::move(assetName), std::move(entry.bytes), false});
            continue;
        }
        package.otherEntries.push_back(std::move(entry));
    }
    if (!haveDocument) {
        addError(diagnostics, "document-missing", "/" + package.documentName,
                 "The archive has no " + package.documentName);
        return std::nullopt;
    }
    return package;
}

} // namespace

std::string Package::addAsset(std::vector<std::uint8_t> bytes) {
    std::string name = sha256Of(bytes);
    std::string ref = std::string(kAssetRefPrefix) + name;
    if (!findAsset(name)) assets.push_back(Asset{std::move(name), std::move(bytes), false});
    return ref;
}

const std::vector<std::uint8_t>* Package::findAsset(std::string_view name) const {
    for (const Asset& asset : assets)
        if (asset.name == name) return &asset.bytes;
    return nullptr;
}

bool isZip(const std::uint8_t* bytes, std::size_t length) {
    if (length < 4) return false;
    const std::uint32_t signature = zip::readU32(bytes);
    return signature == kLocalHeaderSignature || signature == kEmptyArchiveSignature;
}

namespace {

std::optional<Package> readPackageOf(const std::vector<std::uint8_t>& bytes, std::string_view documentName,
                                     Diagnostics& diagnostics, const PackageLimits& limits) {
    Package package;
    package.documentName = std::string(documentName);
    if (isZip(bytes.data(), bytes.size())) return readZipPackage(bytes, std::move(package), diagnostics, limits);

    // A plain package is one JSON object, perhaps after a byte order mark and
    // blank lines; the JSON reader passes over the mark itself.
    std::size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    if (i == bytes.size() || bytes[i] != '{') {
        addError(diagnostics, "package-unreadable", "", "Neither a JSON document nor a zip archive");
        return std::nullopt;
    }
    if (bytes.size() > limits.maxDocumentBytes) {
        addError(diagnostics, "document-too-large", "",
                 "The document holds more than " + std::to_string(limits.maxDocumentBytes) +
                     " bytes, more than a document may hold");
        return std::nullopt;
    }
    auto document = json::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "", diagnostics);
    if (!document) return std::nullopt;
    package.document = std::move(*document);
    return package;
}

} // namespace

std::optional<Package> readPackage(const std::vector<std::uint8_t>& bytes, std::string_view documentName,
                                   Diagnostics& diagnostics, const PackageLimits& limits) {
    return readOrRefuse(diagnostics, "", [&] { return readPackageOf(bytes, documentName, diagnostics, limits); });
}

std::optional<std::vector<std::uint8_t>> writePackage(const Package& package, Diagnostics& diagnostics) {
    const std::string text = json::dump(package.document);
    std::vector<std::uint8_t> textBytes(text.begin(), text.end());
    // Only an object reads back as a plain package; any other document keeps
    // the zip form, so that every package written can be read again.
    if (package.assets.empty() && package.otherEntries.empty() && package.document.kind() == json::Kind::Object)
        return textBytes;

    std::vector<const Asset*> sorted;
    sorted.reserve(package.assets.size());
    for (const Asset& asset : package.assets) sorted.push_back(&asset);
    std::sort(sorted.begin(), sorted.end(), [](const Asset* a, const Asset* b) { return a->name < b->name; });

    std::vector<zip::Entry> entries;
    entries.reserve(1 + sorted.size() + package.otherEntries.size());
    entries.push_back(zip::Entry{package.documentName, std::move(textBytes), true});
    for (const Asset* asset : sorted) {
        if (!isAssetName(asset->name)) {
            addError(diagnostics, "asset-name", "/" + asset->name, "An asset is named by the sha256 of its data");
            return std::nullopt;
        }
        entries.push_back(zip::Entry{std::string(kAssetPrefix) + asset->name, asset->bytes, false});
    }
    for (const zip::Entry& entry : package.otherEntries) entries.push_back(entry);
    return zip::writeArchive(entries, diagnostics);
}

} // namespace lumo::doc
