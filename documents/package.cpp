/*
 * Reads and writes a document with its assets, either as plain JSON text or as a zip archive. The
 * first four bytes choose the form when reading, and the package's content chooses it when
 * writing. In an archive, entries are sorted into the document, assets named by the hash of their
 * data, and the rest, which is carried along untouched. When only referenced assets are wanted,
 * the archive is unpacked twice, because the parsed document must first tell which assets it uses.
 * Failures add an Error and give no package, while an unusable asset costs only a Warning.
 */
#include "documents/package.h"

#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/sha256.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace lumo::doc {
namespace {

constexpr std::string_view kAssetFolder = "assets/";
constexpr std::string_view kAssetRefPrefix = "asset:";
// A sha256 has 32 bytes, written as two hex digits each.
constexpr std::size_t kAssetNameLength = 64;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
// An archive without entries has no local header and starts directly with its end record, so it
// needs a signature of its own.
constexpr std::uint32_t kEmptyArchiveSignature = 0x06054B50;

// Capital hex digits are refused, so one hash has just one accepted spelling and names can be
// compared as plain text.
bool isAssetName(std::string_view name) {
    return name.size() == kAssetNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string sha256Of(const std::vector<std::uint8_t>& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// The rest of the path must be the bare name: "assets/readme.txt" is no asset entry and is carried
// along with the other entries.
bool isAssetEntry(std::string_view name) {
    return name.starts_with(kAssetFolder) && isAssetName(name.substr(kAssetFolder.size()));
}

// Every asset name that a string of the document refers to ("asset:" and 64 digits).
void collectAssetRefs(const json::Value& value, std::unordered_set<std::string_view>& names) {
    switch (value.kind()) {
    case json::Kind::String: {
        const std::string_view text = value.string();
        // The set stores views into the document's own strings, so the document must stay
        // unchanged while the set is in use. Only whole strings count; a reference in the middle
        // of a longer text is not found, and object keys are not searched.
        if (text.starts_with(kAssetRefPrefix) && isAssetName(text.substr(kAssetRefPrefix.size())))
            names.insert(text.substr(kAssetRefPrefix.size()));
        break;
    }
    case json::Kind::Array:
        for (const json::Value& item : value.items()) collectAssetRefs(item, names);
        break;
    case json::Kind::Object:
        for (const json::Member& member : value.members()) collectAssetRefs(member.value, names);
        break;
    default:
        break;
    }
}

// Sorts read entries into the package: the document (parsed), valid assets
// and the rest. False after the document's Error.
bool takeEntries(std::vector<zip::Entry>& entries, Package& package, bool& haveDocument, Diagnostics& diagnostics) {
    for (zip::Entry& entry : entries) {
        if (entry.name == package.documentName) {
            auto document = json::parse(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size(),
                                        "/" + entry.name, diagnostics);
            if (!document) return false;
            package.document = std::move(*document);
            haveDocument = true;
            continue;
        }
        const std::string_view name = entry.name;
        if (isAssetEntry(name)) {
            std::string assetName(name.substr(kAssetFolder.size()));
            // The name is the expected hash, so comparing them checks the data without a separate
            // checksum.
            if (sha256Hex(entry.bytes.data(), entry.bytes.size()) != assetName) {
                addWarning(diagnostics, "asset-corrupt", "/" + entry.name,
                           "The asset does not match its name; left out, the plugin falls back");
                // The entry goes into neither list, so writing this package again does not bring
                // it back.
                continue;
            }
            package.assets.push_back(Asset{std::move(assetName), std::move(entry.bytes), false});
            continue;
        }
        package.otherEntries.push_back(std::move(entry));
    }
    return true;
}

std::optional<Package> readZipPackage(ByteSource& source, Package package, Diagnostics& diagnostics,
                                      const PackageLimits& limits, PackageParts parts) {
    const zip::ArchiveLimits archiveLimits{limits.maxEntries, limits.maxEntryBytes, limits.maxTotalBytes};
    // The document gets a cap of its own beside the limits shared by the entries.
    const zip::EntryCap documentCap{package.documentName, limits.maxDocumentBytes};
    const std::optional<zip::Archive> archive = zip::Archive::open(source, diagnostics, archiveLimits, documentCap);
    if (!archive) return std::nullopt;
    const std::string documentName = package.documentName;
    // An asset larger than any asset may be is never unpacked.
    const auto assetFits = [&](const zip::EntryInfo& entry) {
        // Other entries pass here whatever their size, and an asset of exactly the limit still
        // fits. The size comes from the archive's entry information, so the test runs before
        // anything is unpacked.
        if (!isAssetEntry(entry.name) || entry.size <= limits.maxAssetBytes) return true;
        addWarning(diagnostics, "asset-too-large", std::string("/").append(entry.name),
                   "The asset unpacks to " + std::to_string(entry.size) + " bytes, more than the " +
                       std::to_string(limits.maxAssetBytes) + " an asset may hold; left out, the plugin falls back");
        return false;
    };
    // Beyond the whole archive, the document is read first: it names what else is taken.
    const zip::EntryChoice documentAlone = [&](const zip::EntryInfo& entry) { return entry.name == documentName; };
    // For the whole archive one pass is enough; otherwise this pass takes the document alone and
    // the assets wait.
    std::vector<zip::Entry> entries =
        archive->unpack(parts == PackageParts::Whole ? zip::EntryChoice(assetFits) : documentAlone, diagnostics);
    bool haveDocument = false;
    if (!takeEntries(entries, package, haveDocument, diagnostics)) return std::nullopt;
    if (!haveDocument) {
        addError(diagnostics, "document-missing", "/" + package.documentName,
                 "The archive has no " + package.documentName);
        return std::nullopt;
    }
    // Unless referenced assets were asked for, the work is done: either all was unpacked above or
    // only the document was wanted.
    if (parts != PackageParts::Referenced) return package;

    // Frees the document's raw text, already parsed, before the second pass unpacks more.
    entries.clear();
    std::unordered_set<std::string_view> referenced;
    // The names point into package.document. They stay valid through the second pass because its
    // choice refuses the document's entry, so the document is not parsed and replaced again.
    collectAssetRefs(package.document, referenced);
    const zip::EntryChoice rest = [&](const zip::EntryInfo& entry) {
        const std::string_view name = entry.name;
        if (name == documentName) return false;
        if (!isAssetEntry(name)) return true;
        // The reference is tested first, so an oversized asset that the document does not use is
        // passed over without a warning.
        return referenced.count(name.substr(kAssetFolder.size())) != 0 && assetFits(entry);
    };
    entries = archive->unpack(rest, diagnostics);
    if (!takeEntries(entries, package, haveDocument, diagnostics)) return std::nullopt;
    return package;
}

// Where a plain document's text starts: past a byte order mark and blank lines.
std::size_t plainStart(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    // The size test comes first, so shorter input is not read past its end.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    // Equals size when the text is empty or entirely blank; callers must test for that before
    // looking at the byte.
    return i;
}

void notAPackage(Diagnostics& diagnostics) {
    addError(diagnostics, "package-unreadable", "", "Neither a JSON document nor a zip archive");
}

void documentTooLarge(Diagnostics& diagnostics, const PackageLimits& limits) {
    addError(diagnostics, "document-too-large", "",
             "The document holds more than " + std::to_string(limits.maxDocumentBytes) +
                 " bytes, more than a document may hold");
}

// A plain package is one JSON object, perhaps after a byte order mark and
// blank lines; the JSON reader passes over the mark itself.
std::optional<Package> readPlainPackage(ByteSource& source, Package package, Diagnostics& diagnostics,
                                        const PackageLimits& limits) {
    // More than a document may hold: only its first bytes tell which refusal.
    constexpr std::uint64_t kLookedAt = 4096;
    const std::uint64_t size = source.size();
    // With a limit of 10000 bytes, a source of 9000 is read whole, while one of 50000 is read only
    // up to 4096, so a huge file is not loaded just to be refused.
    const std::uint64_t taken = size > limits.maxDocumentBytes ? std::min(size, kLookedAt) : size;
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* bytes = source.read(0, static_cast<std::size_t>(taken), buffer);
    if (bytes == nullptr) {
        addError(diagnostics, "package-unreadable", "", "The package cannot be read");
        return std::nullopt;
    }
    const std::size_t start = plainStart(bytes, static_cast<std::size_t>(taken));
    if (taken < size) {
        // If all the bytes looked at are blank, nothing shows that this is not JSON, so the
        // refusal is about size.
        if (start < taken && bytes[start] != '{')
            notAPackage(diagnostics);
        else
            documentTooLarge(diagnostics, limits);
        return std::nullopt;
    }
    // The order matters: when start equals taken there is no byte to look at. Arrays and bare
    // scalars at the top level are refused here too.
    if (start == taken || bytes[start] != '{') {
        notAPackage(diagnostics);
        return std::nullopt;
    }
    // Still reached by a source that is over the limit yet no longer than the part looked at: with
    // a limit of 2000, a source of 3000 bytes is taken whole and skips the branch above.
    if (size > limits.maxDocumentBytes) {
        documentTooLarge(diagnostics, limits);
        return std::nullopt;
    }
    auto document = json::parse(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size), "", diagnostics);
    if (!document) return std::nullopt;
    package.document = std::move(*document);
    return package;
}

} // namespace

std::string Package::addAsset(std::vector<std::uint8_t> bytes) {
    std::string name = sha256Of(bytes);
    std::string ref = std::string(kAssetRefPrefix) + name;
    // Equal bytes have equal names, so adding the same data twice keeps one asset and gives the
    // same reference. The reference is built before this line because the name is moved away here.
    if (!findAsset(name)) assets.push_back(Asset{std::move(name), std::move(bytes), false});
    return ref;
}

// The pointer leads into the asset list and may dangle once assets are added or removed.
const std::vector<std::uint8_t>* Package::findAsset(std::string_view name) const {
    for (const Asset& asset : assets)
        if (asset.name == name) return &asset.bytes;
    return nullptr;
}

bool isZip(const std::uint8_t* bytes, std::size_t length) {
    // Four bytes must be there before the signature can be read.
    if (length < 4) return false;
    const std::uint32_t signature = zip::readU32(bytes);
    return signature == kLocalHeaderSignature || signature == kEmptyArchiveSignature;
}

namespace {

std::optional<Package> readPackageOf(ByteSource& source, std::string_view documentName, Diagnostics& diagnostics,
                                     const PackageLimits& limits, PackageParts parts) {
    Package package;
    package.documentName = std::string(documentName);
    std::vector<std::uint8_t> buffer;
    // A source may be shorter than a signature: "{}" has two bytes, is no zip and goes on to the
    // plain reader.
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), 4));
    const std::uint8_t* head = source.read(0, headSize, buffer);
    if (head == nullptr) {
        addError(diagnostics, "package-unreadable", "", "The package cannot be read");
        return std::nullopt;
    }
    if (isZip(head, headSize)) return readZipPackage(source, std::move(package), diagnostics, limits, parts);
    return readPlainPackage(source, std::move(package), diagnostics, limits);
}

} // namespace

std::optional<Package> readPackage(const std::vector<std::uint8_t>& bytes, std::string_view documentName,
                                   Diagnostics& diagnostics, const PackageLimits& limits) {
    return readPackage(bytes.data(), bytes.size(), documentName, diagnostics, limits, PackageParts::Whole);
}

std::optional<Package> readPackage(const std::uint8_t* bytes, std::size_t size, std::string_view documentName,
                                   Diagnostics& diagnostics, const PackageLimits& limits, PackageParts parts) {
    // Wraps the caller's memory so that both kinds of input share one reading path; the source
    // lasts only for this call.
    MemorySource source(bytes, size);
    return readPackage(source, documentName, diagnostics, limits, parts);
}

std::optional<Package> readPackage(ByteSource& source, std::string_view documentName, Diagnostics& diagnostics,
                                   const PackageLimits& limits, PackageParts parts) {
    return readOrRefuse(diagnostics, "",
                        [&] { return readPackageOf(source, documentName, diagnostics, limits, parts); });
}

std::optional<std::vector<std::uint8_t>> writePackage(const Package& package, Diagnostics& diagnostics) {
    const std::string text = json::dump(package.document);
    std::vector<std::uint8_t> textBytes(text.begin(), text.end());
    // Only an object reads back as a plain package; any other document keeps
    // the zip form, so that every package written can be read again.
    if (package.assets.empty() && package.otherEntries.empty() && package.document.kind() == json::Kind::Object)
        return textBytes;

    // Sorting pointers leaves the package untouched and copies no asset data. Ordering by name
    // makes the archive independent of the order in which assets were added.
    std::vector<const Asset*> sorted;
    sorted.reserve(package.assets.size());
    for (const Asset& asset : package.assets) sorted.push_back(&asset);
    std::sort(sorted.begin(), sorted.end(), [](const Asset* a, const Asset* b) { return a->name < b->name; });

    std::vector<zip::Entry> entries;
    entries.reserve(1 + sorted.size() + package.otherEntries.size());
    // The document goes first, ahead of the assets and the other entries.
    entries.push_back(zip::Entry{package.documentName, std::move(textBytes), true});
    for (const Asset* asset : sorted) {
        // A name of another form would not be recognised as an asset when the archive is read
        // again, so writing stops with an Error.
        if (!isAssetName(asset->name)) {
            addError(diagnostics, "asset-name", "/" + asset->name, "An asset is named by the sha256 of its data");
            return std::nullopt;
        }
        entries.push_back(zip::Entry{std::string(kAssetFolder) + asset->name, asset->bytes, false});
    }
    // Other entries follow in the order they are held, which for a package just read is the order
    // they were unpacked in.
    for (const zip::Entry& entry : package.otherEntries) entries.push_back(entry);
    return zip::writeArchive(entries, diagnostics);
}

} // namespace lumo::doc
