// Renders a short note phrase through the built plug-in into a 16-bit stereo
// WAV file: loads orvanta.clap, reaches it only through `clap_entry` as a host
// would (create, init, activate at 48 kHz with 512-frame blocks, process) and
// renders until the reported tail has passed after the last note. A
// development aid run by the main build job.
//
//   orvanta-render-phrase [--plugin <orvanta.clap>] [--out <file.wav>]
#include "plugin/clap/clap_abi.h"
#include "tools/clap_module/clap_module_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
// Used both as the largest block promised to activate and as the size of each process call, so the
// two cannot drift apart.
constexpr std::uint32_t kBlock = 512;

// One note of the phrase: start and length in beats at 120 BPM.
struct PhraseNote {
    double start;
    double length;
    std::int16_t key;
    double velocity;
};

// Two bars: a rising figure over a held low note, then a closing chord.
constexpr PhraseNote kPhrase[] = {
    {0.0, 3.5, 48, 0.7},  {0.0, 0.5, 60, 0.9},  {0.5, 0.5, 64, 0.8},  {1.0, 0.5, 67, 0.85},
    {1.5, 0.5, 72, 0.9},  {2.0, 0.75, 71, 0.8}, {3.0, 0.5, 67, 0.75}, {4.0, 3.0, 53, 0.7},
    {4.0, 3.0, 60, 0.75}, {4.0, 3.0, 64, 0.75}, {4.0, 3.0, 69, 0.8},
};

// A beat lasts half a second at 120 BPM: beat 1.5 is 0.75 s, which gives sample 36000.
std::int64_t beatToSample(double beat) { return static_cast<std::int64_t>(std::llround(beat * 0.5 * kRate)); }

// The position `at` counts from the start of the phrase. The time inside the note header counts
// from the start of a block and stays 0 until renderBlocks sets it.
struct Event {
    std::int64_t at;
    clap_event_note_t note;
};

const clap_plugin_entry_t* loadEntry(const std::string& path) {
    const auto found = orvanta::tools::loadClapEntry(path);
    if (found.entry == nullptr) std::fprintf(stderr, "%s\n", found.error.c_str());
    return found.entry;
}

// Writes the low byte first whatever the machine's byte order, as WAV requires: 0x1234 goes out as
// 34 12.
void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put32(std::FILE* f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

// The frame count comes from the left channel alone, so the right one must be at least as long.
bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const auto frames = static_cast<std::uint32_t>(left.size());
    // Four bytes per frame: two channels of two bytes each.
    const std::uint32_t dataBytes = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own eight-byte chunk header: 4 bytes for WAVE, 24 for the
    // format chunk and 8 for the data header make 36.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 2);
    put32(f, static_cast<std::uint32_t>(kRate));
    put32(f, static_cast<std::uint32_t>(kRate) * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (float s : {left[i], right[i]}) {
            // Non-finite samples become silence before the clamp, because a NaN would pass through
            // it and has no meaningful integer value. Full scale maps to 32767 and -32767, so
            // -32768 is not produced.
            const float c = std::clamp(std::isfinite(s) ? s : 0.0f, -1.0f, 1.0f);
            put16(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
        }
    }
    // Closing flushes what is still buffered, so a failure at that point also counts as a failed
    // write.
    return std::fclose(f) == 0;
}

// The phrase's notes as on and off events at their sample positions, in time
// order; `lastOff` gets the position of the last note off.
std::vector<Event> phraseEvents(std::int64_t& lastOff) {
    std::vector<Event> events;
    lastOff = 0;
    for (const PhraseNote& n : kPhrase) {
        const std::int64_t on = beatToSample(n.start);
        const std::int64_t off = beatToSample(n.start + n.length);
        clap_event_note_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        // In CLAP -1 means no particular note id, so an off event finds its note by key and
        // channel.
        e.note_id = -1;
        e.channel = 0;
        e.key = n.key;
        e.velocity = n.velocity;
        events.push_back({on, e});
        // The on event was already copied into the list, so the same struct can be turned into the
        // matching off.
        e.header.type = CLAP_EVENT_NOTE_OFF;
        e.velocity = 0.0;
        events.push_back({off, e});
        // Notes are listed by start, not by end, so the maximum is needed. Here the closing chord
        // ends at beat 7, sample 168000.
        lastOff = std::max(lastOff, off);
    }
    // Stability keeps list order at equal times: at sample 12000 the off of key 60 stays ahead of
    // the on of key 64.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    return events;
}

// A minimal host that offers no extensions and ignores the plug-in's requests. The plug-in is
// given a pointer to main's copy, which therefore has to outlive it.
clap_host_t phraseHost() {
    clap_host_t host{};
    host.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    host.name = "orvanta-render-phrase";
    host.vendor = "";
    host.url = "";
    host.version = "1";
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
    return host;
}

// Renders `total` samples (whole blocks) of the started plug-in, handing each
// event to the block it falls in.
void renderBlocks(const clap_plugin_t* plugin, std::vector<Event>& events, std::int64_t total,
                  std::vector<float>& left, std::vector<float>& right) {
    struct BlockEvents {
        std::vector<const clap_event_header_t*> list;
    } block;
    clap_input_events_t in{};
    // The callbacks are plain function pointers and cannot capture, so they reach the current
    // block's list through ctx.
    in.ctx = &block;
    in.size = [](const clap_input_events_t* l) {
        return static_cast<std::uint32_t>(static_cast<BlockEvents*>(l->ctx)->list.size());
    };
    in.get = [](const clap_input_events_t* l, std::uint32_t i) { return static_cast<BlockEvents*>(l->ctx)->list[i]; };
    clap_output_events_t out{};
    // Output events are accepted and dropped, since nothing here uses them.
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };

    std::vector<float> l(kBlock), r(kBlock);
    // These pointers stay valid only while l and r keep their size, so the two buffers must not be
    // resized in the loop.
    float* channels[2] = {l.data(), r.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    clap_process_t proc{};
    proc.steady_time = 0;
    proc.frames_count = kBlock;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.in_events = &in;
    proc.out_events = &out;
    std::size_t next = 0;
    // The length is rounded up to whole blocks: with a tail of 48000 samples the total of 216000
    // takes 422 blocks, or 216064 samples.
    for (std::int64_t start = 0; start < total; start += kBlock) {
        block.list.clear();
        // `next` carries over from block to block, so each event is delivered once. This depends
        // on the events being sorted by position.
        for (; next < events.size() && events[next].at < start + kBlock; ++next) {
            // The plug-in expects offsets within the block: an event at sample 12000 falls in the
            // block starting at 11776 and gets time 224.
            events[next].note.header.time = static_cast<std::uint32_t>(events[next].at - start);
            // The list points into `events`, which must not grow or be reordered while rendering.
            block.list.push_back(&events[next].note.header);
        }
        plugin->process(plugin, &proc);
        proc.steady_time += kBlock;
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
}

// Measured before writeWav clamps, so it can exceed 1. A NaN never replaces the running maximum,
// because comparisons with it are false.
float peakOf(const std::vector<float>& left, const std::vector<float>& right) {
    float peakValue = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
        peakValue = std::max({peakValue, std::fabs(left[i]), std::fabs(right[i])});
    return peakValue;
}

} // namespace

int main(int argc, char** argv) {
    std::string pluginPath = ORVANTA_CLAP_PATH;
    std::string outPath = "orvanta-phrase.wav";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last without its value matches neither branch and ends in the usage
        // message with exit code 2.
        if (a == "--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            outPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: orvanta-render-phrase [--plugin <orvanta.clap>] [--out <file.wav>]\n");
            return 2;
        }
    }

    const clap_plugin_entry_t* entry = loadEntry(pluginPath);
    if (entry == nullptr || !entry->init(pluginPath.c_str())) {
        std::fprintf(stderr, "cannot load the plug-in entry from %s\n", pluginPath.c_str());
        return 1;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* desc = factory != nullptr ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    if (desc == nullptr) {
        std::fprintf(stderr, "the plug-in offers no plug-in factory\n");
        return 1;
    }
    const clap_host_t host = phraseHost();
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, desc->id);
    // The short circuit keeps the order CLAP demands: init, activate, start_processing, each only
    // after the one before succeeded. Block sizes from 1 to kBlock frames are announced.
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, kRate, 1, kBlock) ||
        !plugin->start_processing(plugin)) {
        std::fprintf(stderr, "the plug-in did not start\n");
        return 1;
    }

    std::int64_t lastOff = 0;
    std::vector<Event> events = phraseEvents(lastOff);
    const auto* tail = static_cast<const clap_plugin_tail_t*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
    // Without the tail extension, one second is rendered after the last note off.
    const std::int64_t tailSamples = tail != nullptr ? tail->get(plugin) : static_cast<std::int64_t>(kRate);
    std::vector<float> left, right;
    renderBlocks(plugin, events, lastOff + tailSamples, left, right);
    // Shutdown mirrors the start-up order, and the entry is closed only after its plug-in has been
    // destroyed.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();

    const float peakValue = peakOf(left, right);
    if (!writeWav(outPath, left, right)) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("%s %s: %.2f s of audio, peak %.3f, written to %s\n", desc->name, desc->version,
                static_cast<double>(left.size()) / kRate, static_cast<double>(peakValue), outPath.c_str());
    // Checked after writing, so a silent render still leaves its file to look at while the exit
    // code reports the failure.
    if (!(peakValue > 0.0f)) {
        std::fprintf(stderr, "the phrase rendered silent\n");
        return 1;
    }
    return 0;
}
