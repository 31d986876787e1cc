/*
 * Declares the records, constants and function tables through which a CLAP host and this plug-in
 * call each other. Control enters through clap_plugin_entry, whose get_factory leads to a factory
 * that creates a clap_plugin; the host then drives that table and passes blocks to process.
 * Optional features are found by id string through get_extension on either side, and each id
 * stands for one table of function pointers. Event records start with a common header that tells
 * the reader which record it has. Field order and types are a binary contract, which the
 * assertions at the end check at compile time.
 */
#pragma once
// The CLAP 1.2.10 C interface as this plug-in speaks it: the entry, the plug-in factory, the plug-in and host
// records, processing, events and streams, and the extensions the plug-in offers or asks for. Declared here after
// the standard's headers (none of them is included), Copyright (c) 2021 Alexandre BIQUE, MIT licence
// (licences/CLAP-LICENSE.txt); every layout the host and plug-in exchange is pinned below with static_assert for
// 64-bit targets (Linux x86-64 and Windows x64 share these layouts).
// Notices owed: CLAP
//
// Threading notes follow the standard: [main-thread] calls come from the
// host's main thread, [audio-thread] from its audio thread, [thread-safe] from
// any thread.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define ORVANTA_CLAP_EXPORT __declspec(dllexport)
#else
// Keeps a marked symbol visible in the shared object even when the build hides symbols by default.
#define ORVANTA_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// --- versions, ids, fixed sizes --------------------------------------------

typedef struct clap_version {
    // Three 32-bit fields make 12 bytes. Where this record is followed by a pointer, 4 bytes of
    // padding bring that pointer to offset 16.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// Unsigned, to match the uint32_t fields of clap_version they are meant to fill.
#define CLAP_VERSION_MAJOR 1u
#define CLAP_VERSION_MINOR 2u
#define CLAP_VERSION_REVISION 10u

typedef uint32_t clap_id;
// All bits set; it stands for "no id", so no parameter, port or page may use it as its own.
static const clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

// Array sizes in bytes, with the terminating null included, so a name has at most 255 bytes of
// text. They fix the offsets of the fields behind the arrays in the info records.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// 31-bit fixed point of beats and seconds in transport records.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// 1.5 beats is stored as 3221225472, and dividing by this factor gives beats again. The shift is
// done on an int64_t because bit 31 is the sign bit of a 32-bit int.
static const int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
// The same scale for seconds: 0.25 s is 536870912.
static const int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;

// --- events ----------------------------------------------------------------

typedef struct clap_event_header {
    // The header is the first member of each event record, so a header pointer can be cast to the
    // full record once space_id and type have been checked. A reader that copies an event relies
    // on this size.
    uint32_t size;      // size of the whole event, header included
    uint32_t time;      // sample offset within the block
    uint16_t space_id;  // 0 is the core event space
    // Only has a meaning together with space_id: another event space may use the same number for
    // something else.
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

static const uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for clap_event_header.flags, tested with &; both set gives 3.
enum {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values for clap_event_header.type in the core space. They are consecutive numbers, not bits, so
// compare them with ==.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a
// wildcard.
typedef struct clap_event_note {
    clap_event_header_t header;
    // A note off with note_id -1, channel 0 and key 60 addresses every note on that key and
    // channel; one with a note_id of 12 addresses only that note.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;  // 0..15
    int16_t key;      // 0..127
    double velocity;  // 0..1
} clap_event_note_t;

typedef struct clap_event_note_expression {
    clap_event_header_t header;
    // Decides how value is to be read, so look at it before using the number.
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

typedef struct clap_event_param_value {
    clap_event_header_t header;
    // Identifies the parameter by its id, not by its position in the parameter list.
    clap_id param_id;
    // The pointer the plug-in put into clap_param_info for this parameter, handed back to save a
    // lookup. It may be null, and then param_id has to be used.
    void* cookie;
    // With all four of note_id, port_index, channel and key at -1 the change applies to the whole
    // plug-in and not to single notes.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own range, between min_value and max_value, not scaled to 0..1.
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // An offset on top of the parameter's value, which itself stays as it is: value 0.5 with
    // amount 0.2 plays as 0.7, and a later amount of 0 returns to 0.5.
    double amount;
} clap_event_param_mod_t;

typedef struct clap_event_param_gesture {
    // Begin and end use the same record; only header.type tells them apart.
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Bits for clap_event_transport.flags. The HAS_ bits say which fields hold usable data, so test
// them before reading tempo, positions or time signature. Tempo known and playing is 1 + 16 = 17.
enum {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags;
    // Fixed point, so beat 4 arrives as 4 * CLAP_BEATTIME_FACTOR = 8589934592.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    // At tempo 120 and an increment of 0.001, the tempo 1000 samples later is 121.
    double tempo_inc;  // tempo change per sample, until the next transport event
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // On the same scale as song_pos_beats, so their difference is the place within the bar:
    // position 9.5 with a bar starting at 8 is 1.5 beats in.
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    // Always three bytes; a message that needs two, such as a program change, leaves the last
    // unused.
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    // The message lies outside the record. Copying header.size bytes copies this pointer and not
    // the data, so a receiver that keeps the message must copy the buffer as well.
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    // Four 32-bit words, the largest MIDI 2.0 packet; shorter packets use the first words.
    uint32_t data[4];
} clap_event_midi2_t;

// Input events are sorted by time. [audio-thread]
typedef struct clap_input_events {
    // Belongs to whoever made the list. The functions get the list itself as their first argument
    // and can reach their own data through this.
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    // Valid for indexes below size(). The event remains the list's property, so the caller neither
    // changes nor frees it.
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// The host copies what it is given; false when the event could not be queued.
typedef struct clap_output_events {
    void* ctx;
    // The receiver copies by header.size, so that field must cover the whole record, as with
    // sizeof(clap_event_note_t) for a note.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// --- processing --------------------------------------------------------------

typedef struct clap_audio_buffer {
    // Samples are addressed as data32[channel][frame]. A buffer carries its audio in either data32
    // or data64, so check which one is set before reading.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // One bit per channel, bit 0 for the first: 3 means both channels of a stereo buffer hold one
    // value throughout. It is a hint, and the samples still have to be written in full.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef struct clap_process {
    int64_t steady_time;  // -1 when unknown
    // Event times count from the start of these frames. With 512 frames and one event at time 100,
    // a sample-accurate plug-in renders 0 to 99, applies the event, then renders 100 to 511.
    uint32_t frames_count;
    const clap_event_transport_t* transport;  // null in free-running hosts
    const clap_audio_buffer_t* audio_inputs;
    // Not const, unlike the inputs, because the plug-in writes constant_mask here.
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// A fixed 32-bit type is returned and not the enum, whose underlying size the language leaves
// open.
typedef int32_t clap_process_status;
enum {
    // Error is 0, so the result must not be tested like a bool that means success.
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// --- host and plug-in ----------------------------------------------------------

typedef struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);  // [thread-safe]
    // The three requests only ask; the host acts later. That is why they can come from any thread
    // and why nothing has changed yet when they return.
    void (*request_restart)(const struct clap_host* host);                                // [thread-safe]
    void (*request_process)(const struct clap_host* host);                                // [thread-safe]
    // Answered by a call to clap_plugin.on_main_thread, which is how work found on the audio
    // thread gets to the main thread.
    void (*request_callback)(const struct clap_host* host);                               // [thread-safe]
} clap_host_t;

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    // The id passed to create_plugin to choose this plug-in. Hosts store it in projects, so
    // changing it cuts the link to saved sessions.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of string pointers ended by a null pointer. The descriptor holds only pointers, so
    // the strings and this array must live as long as it does.
    const char* const* features;  // null-terminated
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's own object: each function below gets the clap_plugin pointer and finds its
    // instance here.
    void* plugin_data;
    // Calls nest: init, activate, start_processing, any number of process calls, then
    // stop_processing, deactivate and destroy. Leaving out a closing step leaves the plug-in in
    // the wrong state for the next.
    bool (*init)(const struct clap_plugin* plugin);     // [main-thread]
    void (*destroy)(const struct clap_plugin* plugin);  // [main-thread]
    // max_frames_count bounds the frames of later process calls, so buffers can be allocated here,
    // on the main thread, and not during processing.
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);            // [main-thread]
    void (*deactivate)(const struct clap_plugin* plugin);   // [main-thread]
    bool (*start_processing)(const struct clap_plugin* plugin);  // [audio-thread]
    void (*stop_processing)(const struct clap_plugin* plugin);   // [audio-thread]
    void (*reset)(const struct clap_plugin* plugin);             // [audio-thread]
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);  // [audio-thread]
    // Returns the table for an extension id, or null when the plug-in does not offer it, so
    // callers test before use.
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);                  // [thread-safe]
    void (*on_main_thread)(const struct clap_plugin* plugin);                                      // [main-thread]
} clap_plugin_t;

// Ids are compared as text with strcmp. Host and plug-in each have their own copy of the string,
// so comparing addresses would fail.
static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory {
    // Indexes for get_plugin_descriptor run from 0 to this count minus 1.
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    // Returns an instance on which init has not been called yet; null when plugin_id is unknown.
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    // Called before get_factory is used, and paired with deinit. False means the module cannot be
    // used.
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// --- streams -----------------------------------------------------------------

// Returns the bytes read, 0 at the end, -1 on error.
typedef struct clap_istream {
    void* ctx;
    // May deliver fewer bytes than asked for without being at the end: a request for 4096 can
    // return 1000. Readers loop until they have enough, or get 0 or -1.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// Returns the bytes written, -1 on error.
typedef struct clap_ostream {
    void* ctx;
    // May accept only part of the data, so a writer goes on from the returned count until
    // everything is out.
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// --- plug-in extensions --------------------------------------------------------

static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Values for port_type. channel_count has to agree: 1 with mono, 2 with stereo.
static const char CLAP_PORT_MONO[] = "mono";
static const char CLAP_PORT_STEREO[] = "stereo";
// Bits for clap_audio_port_info.flags: a main port that also takes doubles is 1 + 2 = 3.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of a port in the other direction that may share its buffer with this one, or
    // CLAP_INVALID_ID for none. When buffers are shared, writing an output sample overwrites the
    // input sample at that place.
    clap_id in_place_pair;
} clap_audio_port_info_t;
typedef struct clap_plugin_audio_ports {
    // Inputs and outputs are numbered separately, each from 0, so an index means nothing without
    // is_input.
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);  // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_audio_port_info_t* info);  // [main-thread]
} clap_plugin_audio_ports_t;

static const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
// Bits, so supported_dialects can combine them: CLAP notes and plain MIDI give 3.
// preferred_dialect carries just one of the supported bits.
enum {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};
typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;
typedef struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);  // [main-thread]
    // False means no such port, and `info` is then not to be used.
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_note_port_info_t* info);  // [main-thread]
} clap_plugin_note_ports_t;

static const char CLAP_EXT_PARAMS[] = "clap.params";
// Bits 6 to 9 narrow down bit 5 (automatable) and bits 11 to 14 narrow down bit 10 (modulatable).
// A parameter that can be both automated and modulated is 32 + 1024 = 1056.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;
typedef struct clap_param_info {
    // Must stay the same from one release to the next, since projects and automation refer to it;
    // the index used in get_info need not.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // A path with slashes between its parts, by which the host can group parameters into a tree.
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;
typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);                                           // [main-thread]
    // The only call here that takes an index; the others take the id found in `info`.
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* info);  // [main-thread]
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);     // [main-thread]
    // The capacity counts the terminating null, so a capacity of 16 leaves room for 15 characters.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);  // [main-thread]
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);  // [main-thread]
    // [active ? audio-thread : main-thread]
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// Bits that tell the host what to read again; they can be combined, such as values and text as 3.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;
typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);                // [main-thread]
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);  // [main-thread]
    // For parameter changes made while no blocks run: the host answers with flush, or with process
    // if it is processing. Being thread-safe, it may be called from where rescan may not.
    void (*request_flush)(const clap_host_t* host);                                          // [thread-safe]
} clap_host_params_t;

static const char CLAP_EXT_STATE[] = "clap.state";
typedef struct clap_plugin_state {
    // The stream only moves forwards, so save must write in an order that load can read from front
    // to back. False reports failure.
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);  // [main-thread]
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);  // [main-thread]
} clap_plugin_state_t;
// The host's side of "clap.state": the plug-in's state changed in a way the
// host cannot see (not a parameter value), so the project needs saving.
typedef struct clap_host_state {
    void (*mark_dirty)(const clap_host_t* host);  // [main-thread]
} clap_host_state_t;

static const char CLAP_EXT_TAIL[] = "clap.tail";
typedef struct clap_plugin_tail {
    // In samples, so it depends on the sample rate: a 2 second tail is 96000 at 48 kHz.
    uint32_t (*get)(const clap_plugin_t* plugin);  // [main-thread, audio-thread]; samples
} clap_plugin_tail_t;

static const char CLAP_EXT_LATENCY[] = "clap.latency";
typedef struct clap_plugin_latency {
    // The host delays other signals by this many samples to line them up, so it must match the
    // real delay: 64 samples at 48 kHz is about 1.3 ms.
    uint32_t (*get)(const clap_plugin_t* plugin);  // [main-thread]; samples
} clap_plugin_latency_t;

static const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// The size of param_ids in each page, so it is part of that record's layout.
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };
typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    // Slots without a parameter hold CLAP_INVALID_ID; 0 would not do, as it can be a real id.
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    bool is_for_preset;
} clap_remote_controls_page_t;
typedef struct clap_plugin_remote_controls {
    uint32_t (*count)(const clap_plugin_t* plugin);  // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, uint32_t page_index,
                clap_remote_controls_page_t* page);  // [main-thread]
} clap_plugin_remote_controls_t;

static const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
typedef struct clap_plugin_timer_support {
    // Gets the id that register_timer handed out, so one callback can serve several timers.
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);  // [main-thread]
} clap_plugin_timer_support_t;
typedef struct clap_host_timer_support {
    // On success the host writes the new id to *timer_id; keep it, because unregister_timer needs
    // it.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);  // [main-thread]
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);                     // [main-thread]
} clap_host_timer_support_t;

static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
typedef uint32_t clap_posix_fd_flags_t;
typedef struct clap_plugin_posix_fd_support {
    // `fd` tells which registered descriptor is ready, so one callback can serve several.
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);  // [main-thread]
} clap_plugin_posix_fd_support_t;

// --- host extensions -------------------------------------------------------------

static const char CLAP_EXT_LOG[] = "clap.log";
typedef int32_t clap_log_severity;
// 0 to 4 rise in severity. 5 and 6 say which side broke the rules and are not higher steps of the
// same scale.
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef struct clap_host_log {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);  // [thread-safe]
} clap_host_log_t;

// Ids of event spaces other than the core one are given out by the host at run time. The plug-in
// asks by name and compares the answer with header.space_id.
static const char CLAP_EXT_EVENT_REGISTRY[] = "clap.event-registry";
typedef struct clap_host_event_registry {
    // Asks for the id of an event space; false (and the id left) when unknown. [main-thread]
    bool (*query)(const clap_host_t* host, const char* space_name, uint16_t* space_id);
} clap_host_event_registry_t;


// Undo: the host keeps the undo history; the plug-in announces each change it
// made with a name and may ask the host to undo or redo. The host tells a
// subscribed plug-in what it can undo and redo through the context extension.
static const char CLAP_EXT_UNDO[] = "clap.undo/4";
static const char CLAP_EXT_UNDO_CONTEXT[] = "clap.undo_context/4";
typedef struct clap_host_undo {
    // A started change ends with either change_made or cancel_change; a short change can call
    // change_made alone.
    void (*begin_change)(const clap_host_t* host);   // [main-thread] a long change starts
    void (*cancel_change)(const clap_host_t* host);  // [main-thread] the started change is dropped
    // A change was made: its name, and an optional delta the host may hand
    // back for undo and redo. [main-thread]
    void (*change_made)(const clap_host_t* host, const char* name, const void* delta, size_t delta_size,
                        bool delta_can_undo);
    void (*request_undo)(const clap_host_t* host);  // [main-thread]
    void (*request_redo)(const clap_host_t* host);  // [main-thread]
    // Subscribes the plug-in to the undo context callbacks below. [main-thread]
    void (*set_wants_context_updates)(const clap_host_t* host, bool is_subscribed);
} clap_host_undo_t;
typedef struct clap_plugin_undo_context {
    // Whether a step exists and what it is called arrive in separate calls, so a display must cope
    // with one coming before the other.
    void (*set_can_undo)(const clap_plugin_t* plugin, bool can_undo);  // [main-thread]
    void (*set_can_redo)(const clap_plugin_t* plugin, bool can_redo);  // [main-thread]
    // Names of the next undo and redo steps; null for none. [main-thread]
    void (*set_undo_name)(const clap_plugin_t* plugin, const char* name);
    void (*set_redo_name)(const clap_plugin_t* plugin, const char* name);
} clap_plugin_undo_context_t;

// --- preset discovery and preset loading -------------------------------------
//
// A host indexes presets through the preset-discovery factory without an
// instance: each provider declares file types and locations to the host's
// indexer, then describes the presets of one location at a time to a
// metadata receiver. A running instance loads one through "clap.preset-load".
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Another id for the same factory. get_factory has to compare with both for hosts that ask by
// either one.
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

enum {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,    // location is a file or folder path
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // presets inside the plug-in; location is null
};
// Bits, used for locations, soundpacks and single presets: a factory preset that is also a
// favourite is 1 + 8 = 9.
enum {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// Whole seconds: a file time in milliseconds has to be divided by 1000 first.
typedef uint64_t clap_timestamp;  // seconds since 1970-01-01 UTC; 0 unknown

typedef struct clap_universal_plugin_id {
    // Names the plug-in format, and id is the name within that format. For "clap" it is the
    // descriptor's id.
    const char* abi;  // "clap", ...
    const char* id;
} clap_universal_plugin_id_t;

// Every callback is [main-thread].
typedef struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    // Starts a preset; load_key is null when the location holds one preset.
    // False: the host wants no more presets of this location.
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    // Calls from here on describe the preset most recently opened with begin_preset. The add_
    // functions may be repeated, for instance for two creators, while each set_ function gives one
    // value.
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* soundpack_id);
    // Without this call the preset takes the flags of its location.
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* description);
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
} clap_preset_discovery_metadata_receiver_t;

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // may be null
    const char* file_extension;  // without the dot; empty for any file
} clap_preset_discovery_filetype_t;

typedef struct clap_preset_discovery_location {
    uint32_t flags;        // CLAP_PRESET_DISCOVERY_IS_*
    const char* name;
    // Read this before location, which is null for presets kept inside the plug-in.
    uint32_t kind;         // CLAP_PRESET_DISCOVERY_LOCATION_*
    const char* location;  // path for kind file; null for kind plug-in
} clap_preset_discovery_location_t;

typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    // The key that set_soundpack_id refers to, so both must have the same text.
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    // The provider_id that create expects.
    const char* id;
    const char* name;
    const char* vendor;  // may be null
} clap_preset_discovery_provider_descriptor_t;

// Every callback is [main-thread].
typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // Here the provider declares its file types and locations to the indexer it got from create.
    // get_metadata comes only after this has succeeded.
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider, const char* extension_id);
} clap_preset_discovery_provider_t;

// The host's side, handed to create. Every callback is [main-thread].
typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    // The declare functions return false when the host does not accept the declaration.
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer, const char* extension_id);
} clap_preset_discovery_indexer_t;

typedef struct clap_preset_discovery_factory {
    uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, uint32_t index);
    // The provider has to keep the indexer pointer, since init does not pass it again. Null when
    // provider_id is unknown.
    const clap_preset_discovery_provider_t* (*create)(const struct clap_preset_discovery_factory* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
} clap_preset_discovery_factory_t;

static const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// A second id for the same table, so get_extension has to answer to both.
static const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
typedef struct clap_plugin_preset_load {
    // load_key is null when the location holds one preset. [main-thread]
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
} clap_plugin_preset_load_t;
typedef struct clap_host_preset_load {
    // The host's side of from_location: the plug-in reports failure here and success through
    // loaded, with the same kind, location and key so that the host can tell which preset is
    // meant.
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);  // [main-thread]
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                   const char* load_key);  // [main-thread]
} clap_host_preset_load_t;

} // extern "C"

// --- layouts the host and the plug-in share (64-bit targets) ------------------

static_assert(sizeof(void*) == 8, "this ABI description is for 64-bit targets");
// The size of bool is up to the compiler, yet it is passed across the boundary and stored in
// records, so it is fixed here.
static_assert(sizeof(bool) == 1);
static_assert(sizeof(clap_version_t) == 12);
// 12 bytes of version, 4 of padding and three pointers: 12 + 4 + 24 = 40.
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, init) == 16 &&
              offsetof(clap_plugin_entry_t, get_factory) == 32);
// 16 bytes up to id, then nine pointers: 16 + 72 = 88.
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, version) == 64 && offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_factory_t) == 24);
// Twelve pointers of 8 bytes and no padding, so process, the tenth, starts at 9 * 8 = 72.
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, plugin_data) == 8 &&
              offsetof(clap_plugin_t, process) == 72 && offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, host_data) == 16 &&
              offsetof(clap_host_t, get_extension) == 56 && offsetof(clap_host_t, request_callback) == 80);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, constant_mask) == 24);
// frames_count ends at 12 and the transport pointer needs a multiple of 8, hence 16. The two
// counts share the 8 bytes from 40.
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, frames_count) == 8 &&
              offsetof(clap_process_t, transport) == 16 && offsetof(clap_process_t, audio_outputs) == 32 &&
              offsetof(clap_process_t, audio_inputs_count) == 40 && offsetof(clap_process_t, audio_outputs_count) == 44 &&
              offsetof(clap_process_t, in_events) == 48 && offsetof(clap_process_t, out_events) == 56);
// 4 + 4 + 2 + 2 + 4 = 16, so the fields of each event record start at 16.
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, time) == 4 &&
              offsetof(clap_event_header_t, space_id) == 8 && offsetof(clap_event_header_t, type) == 10 &&
              offsetof(clap_event_header_t, flags) == 12);
// key ends at 26 and the double after it needs a multiple of 8, so velocity starts at 32.
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, note_id) == 16 &&
              offsetof(clap_event_note_t, port_index) == 20 && offsetof(clap_event_note_t, channel) == 22 &&
              offsetof(clap_event_note_t, key) == 24 && offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_note_expression_t) == 40 && offsetof(clap_event_note_expression_t, value) == 32);
// Padding occurs twice: 4 bytes before the cookie pointer and 6 bytes between key and value.
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, param_id) == 16 &&
              offsetof(clap_event_param_value_t, cookie) == 24 && offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, key) == 40 && offsetof(clap_event_param_value_t, value) == 48);
// The modulation amount is at 48, just where clap_event_param_value has its value, so mixing up
// the two types would not show as a bad read. Check header.type.
static_assert(sizeof(clap_event_param_mod_t) == 56 && offsetof(clap_event_param_mod_t, amount) == 48);
// With no member wider than 4 bytes there is no padding at the end, so 20 is not rounded up to 24.
static_assert(sizeof(clap_event_param_gesture_t) == 20 && offsetof(clap_event_param_gesture_t, param_id) == 16);
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, flags) == 16 &&
              offsetof(clap_event_transport_t, song_pos_beats) == 24 &&
              offsetof(clap_event_transport_t, song_pos_seconds) == 32 && offsetof(clap_event_transport_t, tempo) == 40 &&
              offsetof(clap_event_transport_t, bar_start) == 88 && offsetof(clap_event_transport_t, bar_number) == 96 &&
              offsetof(clap_event_transport_t, tsig_num) == 100 && offsetof(clap_event_transport_t, tsig_denom) == 102);
// The fields end at 21; the header's 4-byte alignment rounds the size up to 24.
static_assert(sizeof(clap_event_midi_t) == 24 && offsetof(clap_event_midi_t, port_index) == 16 &&
              offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_event_midi_sysex_t) == 40 && offsetof(clap_event_midi_sysex_t, buffer) == 24 &&
              offsetof(clap_event_midi_sysex_t, size) == 32);
static_assert(sizeof(clap_event_midi2_t) == 36 && offsetof(clap_event_midi2_t, data) == 20);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16);
// 4 bytes of id and 256 of name put flags at 260. The pointer needs 272, and the last id at 280 is
// padded to 288.
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, channel_count) == 264 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 && offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16);
static_assert(sizeof(clap_note_port_info_t) == 268 && offsetof(clap_note_port_info_t, name) == 12);
static_assert(sizeof(clap_host_state_t) == 8);
static_assert(sizeof(clap_plugin_note_ports_t) == 16);
// name starts at 16 and module at 16 + 256 = 272; 1024 bytes on, min_value is at 1296. The three
// doubles end at 1320.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, cookie) == 8 &&
              offsetof(clap_param_info_t, name) == 16 && offsetof(clap_param_info_t, module) == 272 &&
              offsetof(clap_param_info_t, min_value) == 1296 && offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48 && sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_plugin_state_t) == 16 && sizeof(clap_plugin_tail_t) == 8 && sizeof(clap_plugin_latency_t) == 8);
// param_ids takes 8 * 4 = 32 bytes from 516, which puts the bool at 548; three bytes of padding
// make 552.
static_assert(sizeof(clap_remote_controls_page_t) == 552 && offsetof(clap_remote_controls_page_t, page_id) == 256 &&
              offsetof(clap_remote_controls_page_t, page_name) == 260 &&
              offsetof(clap_remote_controls_page_t, param_ids) == 516 &&
              offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
static_assert(sizeof(clap_plugin_remote_controls_t) == 16);
static_assert(sizeof(clap_plugin_timer_support_t) == 8 && sizeof(clap_host_timer_support_t) == 16);
static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8);
static_assert(sizeof(clap_host_log_t) == 8 && sizeof(clap_host_event_registry_t) == 8);
// Six function pointers, 6 * 8 = 48; moving one would make the host call the wrong function.
static_assert(sizeof(clap_host_undo_t) == 48 && offsetof(clap_host_undo_t, cancel_change) == 8 &&
              offsetof(clap_host_undo_t, change_made) == 16 && offsetof(clap_host_undo_t, request_undo) == 24 &&
              offsetof(clap_host_undo_t, set_wants_context_updates) == 40);
static_assert(sizeof(clap_plugin_undo_context_t) == 32 && offsetof(clap_plugin_undo_context_t, set_undo_name) == 16);
static_assert(sizeof(clap_universal_plugin_id_t) == 16);
// One data pointer and ten functions: 11 * 8 = 88.
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 88 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, begin_preset) == 16 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, add_plugin_id) == 24 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, add_creator) == 48 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, add_feature) == 72);
static_assert(sizeof(clap_preset_discovery_filetype_t) == 24);
// Each 32-bit field stands before a pointer and is padded to 8 bytes, so four fields take 32.
static_assert(sizeof(clap_preset_discovery_location_t) == 32 && offsetof(clap_preset_discovery_location_t, name) == 8 &&
              offsetof(clap_preset_discovery_location_t, kind) == 16 &&
              offsetof(clap_preset_discovery_location_t, location) == 24);
static_assert(sizeof(clap_preset_discovery_soundpack_t) == 64 &&
              offsetof(clap_preset_discovery_soundpack_t, release_timestamp) == 56);
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40 &&
              offsetof(clap_preset_discovery_provider_descriptor_t, id) == 16);
static_assert(sizeof(clap_preset_discovery_provider_t) == 48 && offsetof(clap_preset_discovery_provider_t, init) == 16 &&
              offsetof(clap_preset_discovery_provider_t, get_metadata) == 32);
// The version padded to 16, then nine pointers: 16 + 72 = 88.
static_assert(sizeof(clap_preset_discovery_indexer_t) == 88 &&
              offsetof(clap_preset_discovery_indexer_t, indexer_data) == 48 &&
              offsetof(clap_preset_discovery_indexer_t, declare_filetype) == 56 &&
              offsetof(clap_preset_discovery_indexer_t, get_extension) == 80);
static_assert(sizeof(clap_preset_discovery_factory_t) == 24);
static_assert(sizeof(clap_plugin_preset_load_t) == 8 && sizeof(clap_host_preset_load_t) == 16);
