/*
 * Turns a JSON clip into a ClipDocument and back, carrying along the members it did not take.
 * Reading goes from readClip() through a diagnostics limit to readClipLimited(), which marks the
 * members it takes; those left unmarked are kept aside. writeClip() builds a new object from the
 * fields and lays the kept members over it at the end. Both directions use clipFeatures() to
 * derive the extensions in use from the content: the reader notes undeclared ones, the writer adds
 * them to its output.
 */
#include "documents/clip.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "documents/object_reader.h"
#include "documents/seed.h"
#include "documents/whole_numbers.h"

#include <utility>

namespace lumo::doc {

namespace {

// Compares the id alone and ignores the version, so a declared version 2 also covers a feature
// that clipFeatures() lists as version 1.
bool declares(const std::vector<ExtensionId>& extensions, const std::string& id) {
    for (const ExtensionId& e : extensions) {
        if (e.id == id) return true;
    }
    return false;
}

} // namespace

// Derives the features from what the clip contains, not from what it declares. Swing settings,
// lanes and notes marked keptAsWritten are skipped and call for no extension here.
std::vector<ExtensionId> clipFeatures(const ClipDocument& clip) {
    bool voices = !clip.voices.empty() || !clip.sounds.empty();
    bool perNoteParams = false;
    bool noteRandom = false;
    bool slide = false;
    for (const SwingSetting& s : clip.swing) voices = voices || (!s.keptAsWritten && !s.voice.empty());
    for (const ClipLane& lane : clip.lanes) voices = voices || (!lane.keptAsWritten && !lane.voice.empty());
    for (const ClipNote& note : clip.notes) {
        if (note.keptAsWritten) continue;
        voices = voices || !note.voice.empty() || note.tune.has_value() || !note.sound.empty();
        perNoteParams = perNoteParams || !note.set.empty() || !note.add.empty();
        // A `rand` alone is not enough: only a random pan or a non-empty params list in it calls
        // for this extension.
        noteRandom = noteRandom || (note.rand && (note.rand->pan.has_value() || !note.rand->params.empty()));
        slide = slide || note.slide;
    }
    std::vector<ExtensionId> features;
    if (voices) features.push_back({kVoicesExtension, 1});
    if (perNoteParams) features.push_back({kPerNoteParamsExtension, 1});
    if (noteRandom) features.push_back({kNoteRandomExtension, 1});
    if (slide) features.push_back({kSlideExtension, 1});
    return features;
}

static std::optional<ClipDocument> readClipLimited(const json::Value& root, Diagnostics& diagnostics) {
    auto header = readHeader(root, "clip", diagnostics);
    if (!header) return std::nullopt;
    ObjectReader reader(root, "", diagnostics);
    // The header's members are marked as handled so that unreadMembers() does not pick them up as
    // unknown ones.
    markHeaderMembers(reader, *header);

    ClipDocument clip;
    clip.asRead = root;
    clip.spec = header->spec;
    clip.extensions = std::move(header->extensions);

    if (auto id = readString(reader, "id")) clip.id = std::move(*id);
    if (auto plugin = readString(reader, "plugin")) clip.plugin = std::move(*plugin);

    clip.formatVersion = readFormatVersion(reader, diagnostics);
    clip.seed = readSeedMember(reader, diagnostics);

    clip.length = readNumber(reader, "length").value_or(4.0);

    if (const json::Value* grid = findMember(reader, "grid")) {
        // Marked as read only once it parses. An unreadable grid, such as the number 16, stays
        // unmarked, so it ends up in keptMembers while clip.grid keeps its default.
        if (grid->kind() == json::Kind::String && parseGrid(grid->string())) {
            clip.grid = grid->string();
            markRead(reader, "grid");
        } else {
            addWarning(diagnostics, "bad-grid", "/grid", "Unreadable grid; kept as written");
        }
    }

    if (const json::Value* tempo = readArray(reader, "tempo")) clip.tempo = readTempo(*tempo, "/tempo", diagnostics);
    if (const json::Value* meter = readArray(reader, "meter")) clip.meter = readMeter(*meter, "/meter", diagnostics);
    if (const json::Value* swing = readArray(reader, "swing")) clip.swing = readSwing(*swing, "/swing", diagnostics);
    if (const json::Value* voices = expectKind(reader, "voices", json::Kind::Object, "an object")) {
        clip.voices = readNamedValues(*voices, "/voices", diagnostics, NamedValueKind::Name);
    }
    if (const json::Value* sounds = expectKind(reader, "sounds", json::Kind::Object, "an object")) {
        clip.sounds = readNamedValues(*sounds, "/sounds", diagnostics, NamedValueKind::Name);
    }
    if (const json::Value* notes = readArray(reader, "notes")) {
        clip.notes.reserve(notes->items().size());
        for (std::size_t i = 0; i < notes->items().size(); ++i) {
            // Each item yields exactly one note, so a note's position matches the array index in
            // its diagnostics path.
            clip.notes.push_back(readNote(notes->items()[i], indexPath("/notes", i), diagnostics));
        }
    }
    if (const json::Value* lanes = readArray(reader, "lanes")) clip.lanes = readLanes(*lanes, "/lanes", diagnostics);
    if (const json::Value* source = findMember(reader, "source")) {
        clip.source = *source;
        markRead(reader, "source");
    }
    if (const json::Value* ext = findMember(reader, "ext")) {
        clip.ext = *ext;
        markRead(reader, "ext");
    }

    // Has to follow all the reads above: a member taken after this point would also be kept as
    // unread.
    clip.keptMembers = unreadMembers(reader);
    clip.keptExtensions = std::move(header->keptExtensions);

    // Undeclared use is noted, not refused, and clip.extensions stays as read; writeClip() adds
    // the missing ids to its output.
    for (const ExtensionId& feature : clipFeatures(clip)) {
        if (declares(clip.extensions, feature.id)) continue;
        addNote(diagnostics, "extension-undeclared", "/extensions",
                "The clip uses " + formatExtensionId(feature) + " without declaring it; read as declared");
    }
    return clip;
}

std::optional<ClipDocument> readClip(const json::Value& root, Diagnostics& diagnostics) {
    return readOrRefuse(diagnostics, "", [&] {
        // The reader has to report into `list`; reporting into the captured `diagnostics` would go
        // round the limit.
        return readWithLimitedDiagnostics(diagnostics, [&](Diagnostics& list) { return readClipLimited(root, list); });
    });
}

json::Value writeClip(const ClipDocument& clip) {
    using json::Value;
    Value out = Value::makeObject();
    out.set("kind", Value::makeString("clip"));
    // The output carries specText(), not the clip.spec that was read.
    out.set("spec", Value::makeString(specText()));
    if (!clip.id.empty()) out.set("id", Value::makeString(clip.id));
    if (!clip.plugin.empty()) out.set("plugin", Value::makeString(clip.plugin));
    if (clip.formatVersion) out.set("formatVersion", Value::makeNumber(static_cast<double>(*clip.formatVersion)));
    if (clip.seed) out.set("seed", Value::makeString(seedHex(*clip.seed)));

    // The declared list, then every used feature not declared under its id
    // (a declared voices/2 stays alone); the clip's own list is not changed.
    std::vector<ExtensionId> extended = clip.extensions;
    // The check runs against the growing list. A clip that declares voices/2 and uses both voices
    // and slide ends up with voices/2 and version 1 of the slide extension.
    for (ExtensionId& feature : clipFeatures(clip)) {
        if (!declares(extended, feature.id)) extended.push_back(std::move(feature));
    }
    if (!extended.empty() || !clip.keptExtensions.empty()) {
        out.set("extensions", extensionsValue(extended, clip.keptExtensions));
    }

    out.set("length", Value::makeNumber(clip.length));
    out.set("grid", Value::makeString(clip.grid));
    if (!clip.tempo.empty()) out.set("tempo", writeTempo(clip.tempo));
    if (!clip.meter.empty()) out.set("meter", writeMeter(clip.meter));
    if (!clip.swing.empty()) out.set("swing", writeSwing(clip.swing));
    if (!clip.voices.empty()) out.set("voices", writeNamedValues(clip.voices));
    if (!clip.sounds.empty()) out.set("sounds", writeNamedValues(clip.sounds));
    // Written even when empty, unlike the other lists. The notes are appended in place through the
    // reference that set() returns.
    Value& notes = out.set("notes", Value::makeArray());
    notes.reserve(clip.notes.size());
    for (const ClipNote& note : clip.notes) notes.append(writeNote(note));
    if (!clip.lanes.empty()) out.set("lanes", writeLanes(clip.lanes));
    if (clip.source.kind() != json::Kind::Null) out.set("source", clip.source);
    if (clip.ext.kind() == json::Kind::Object && !clip.ext.members().empty()) out.set("ext", clip.ext);

    // Runs last, on the finished object. Each flag says whether the clip's field is empty or at
    // its default, so the 4.0 here must stay equal to the fallback in readClipLimited(). The
    // extensions flag looks at the clip's own lists, not at `extended`, so features added above do
    // not count. There is no entry for source and ext, which the reader marks as read whenever
    // they are present.
    overlayKeptMembers(out, clip.keptMembers, clip.asRead,
                       {{"id", clip.id.empty()},
                        {"plugin", clip.plugin.empty()},
                        {"formatVersion", !clip.formatVersion},
                        {"seed", !clip.seed},
                        {"extensions", clip.extensions.empty() && clip.keptExtensions.empty()},
                        {"length", clip.length == 4.0},
                        {"grid", clip.grid == "1/16"},
                        {"tempo", clip.tempo.empty()},
                        {"meter", clip.meter.empty()},
                        {"swing", clip.swing.empty()},
                        {"voices", clip.voices.empty()},
                        {"sounds", clip.sounds.empty()},
                        {"notes", clip.notes.empty()},
                        {"lanes", clip.lanes.empty()}});
    return out;
}

} // namespace lumo::doc
