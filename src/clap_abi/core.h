// Our declarations of the CLAP 1.2.2 C ABI: versions, the entry record, the plug-in and host
// records, events and event lists, audio buffers, the process record, streams and the
// plug-in factory. Layouts follow the published headers exactly (x86-64); tests/clap checks
// every size and offset at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using clap_id = std::uint32_t;
using clap_process_status = std::int32_t;
using clap_timestamp = std::uint64_t;
using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
using clap_note_expression = std::int32_t;
using clap_log_severity = std::int32_t;

// UINT32_MAX is reserved to mean no id, so 0 is an ordinary clap_id and a test for an unset id has
// to compare with this constant, not with zero.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Capacity in bytes of fixed arrays such as clap_param_info::name. The terminating zero counts, so
// 255 bytes of text fit. Another value would move the fields behind those arrays and break the
// layout agreed with the other side.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// ---- version ----
struct clap_version {
    // Three 32-bit fields make 12 bytes with 4-byte alignment, so a record that goes on with a
    // pointer after a clap_version has 4 bytes of padding at offset 12.
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
using clap_version_t = clap_version;

inline constexpr std::uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr std::uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr std::uint32_t CLAP_VERSION_REVISION = 2;
inline constexpr clap_version_t CLAP_VERSION{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

// Every 1.x version is binary compatible with every other; 0.x drafts are not.
constexpr bool clap_version_is_compatible(const clap_version_t v) noexcept { return v.major >= 1; }

// ---- plug-in features (only the ones this code base names) ----
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
// Features are matched by text in clap_plugin_descriptor::features, so the spelling is part of the
// interface.
inline constexpr char CLAP_PLUGIN_FEATURE_DISTORTION[] = "distortion";
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

// ---- host ----
struct clap_host {
    // clap_version_is_compatible tests major alone: 1.0.0 passes and 0.26.0 does not.
    clap_version_t clap_version;
    // Belongs to the host; the plug-in hands the clap_host pointer back in its calls and leaves
    // this field alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe] Null when the host lacks the extension.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    // [thread-safe]
    void (*request_restart)(const struct clap_host* host);
    // [thread-safe]
    void (*request_process)(const struct clap_host* host);
    // [thread-safe] Asks for on_main_thread to be called.
    void (*request_callback)(const struct clap_host* host);
};
using clap_host_t = clap_host;

// ---- events ----
inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Common prefix of the event structs. A reader checks space_id, then type, and only then casts to
// the full struct. The fields fill 16 bytes without padding, so the event's own fields start at
// offset 16 or later.
struct clap_event_header {
    // Lets a reader copy or skip an event whose type it does not know. The sender sets the size of
    // the full struct, for example 40 for clap_event_note and 56 for clap_event_param_value.
    std::uint32_t size;  // size of the whole event, header included
    // In a block of 64 frames the usable offsets are 0 to 63.
    std::uint32_t time;  // sample offset within the block
    // A type number has meaning only inside its space: 5 is a parameter value in the core space
    // and may be something else in another.
    std::uint16_t space_id;
    std::uint16_t type;
    // Bit set of CLAP_EVENT_IS_LIVE and CLAP_EVENT_DONT_RECORD. Both can be set, giving 3, so test
    // with & and not with ==.
    std::uint32_t flags;
};
using clap_event_header_t = clap_event_header;

inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1 << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1 << 1;

// The type decides the cast: 0 to 3 are read as clap_event_note, 4 as clap_event_note_expression,
// and 7 and 8 share clap_event_param_gesture.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
// A choke silences matching voices at once, where a note off lets them go through their release.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
// Travels from plug-in to host, to report that a voice has finished and its per-note modulation
// can end.
inline constexpr std::uint16_t CLAP_EVENT_NOTE_END = 3;
inline constexpr std::uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr std::uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr std::uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr std::uint16_t CLAP_EVENT_MIDI2 = 12;

// The three 16-bit fields end at offset 26, so 6 bytes of padding put velocity at 32 and the
// struct takes 40 bytes.
struct clap_event_note {
    clap_event_header_t header;
    // In note_id, port_index, channel and key, -1 is a wildcard where the event addresses existing
    // notes. A note off with key 60 and -1 in the others reaches notes on key 60 whatever their
    // channel.
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    // Normalised, 0 to 1, not the 0 to 127 of MIDI.
    double velocity;
};
using clap_event_note_t = clap_event_note;

// A linear gain from 0 to 4, not decibels: 1 leaves the level alone and 2 is about +6 dB.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VOLUME = 0;
// 0 is left, 0.5 the centre and 1 right, so a zero-initialised value is not neutral.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PAN = 1;
// In semitones relative to the note's key: 0.5 raises it by a quarter tone.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_TUNING = 2;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VIBRATO = 3;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_EXPRESSION = 4;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PRESSURE = 6;

// expression_id sets the unit and range of value, so value can't be clamped or scaled before the
// id is known.
struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
using clap_event_note_expression_t = clap_event_note_expression;

struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info::cookie, for finding the parameter without a
    // lookup. It may be null, so param_id has to work as the fallback.
    void* cookie;
    std::int32_t note_id;  // -1 for all
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;  // plain value
};
using clap_event_param_value_t = clap_event_param_value;

struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    // An offset on top of the parameter's value, which stays as it is: with a value of 0.5 and an
    // amount of 0.2 the plug-in sounds at 0.7 but still reports and saves 0.5. A new amount
    // replaces the last one and does not add to it.
    double amount;
};
using clap_event_param_mod_t = clap_event_param_mod;

// Brackets a user's edit: begin, then the value events, then end. An end left out leaves the host
// believing the control is still held.
struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

// The HAS_ bits say which fields of clap_event_transport hold usable data; the later ones describe
// the playback state.
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1 << 0;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2;
inline constexpr std::uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_PLAYING = 1 << 4;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_RECORDING = 1 << 5;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6;
inline constexpr std::uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7;

// Serves as an event in the input list and as the state at the start of a block through
// clap_process::transport.
struct clap_event_transport {
    clap_event_header_t header;
    std::uint32_t flags;
    // Beat and second positions are fixed-point integers scaled by 2^31, not doubles: 1.5 beats is
    // stored as 3221225472. Divide by 2^31 as a double, since an integer division drops the
    // fraction.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    // Tempo change per sample, holding until the next transport event.
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};
using clap_event_transport_t = clap_event_transport;

struct clap_event_midi {
    clap_event_header_t header;
    // Takes 2 bytes, so data starts at offset 18 and ends at 21; tail padding brings the struct to
    // 24.
    std::uint16_t port_index;
    std::uint8_t data[3];
};
using clap_event_midi_t = clap_event_midi;

struct clap_event_midi_sysex {
    clap_event_header_t header;
    std::uint16_t port_index;
    // The event carries a pointer and not the bytes. Copying header.size bytes copies just the
    // pointer, so data needed after the call has to be copied from here.
    const std::uint8_t* buffer;
    // Length of buffer in bytes, apart from header.size, which is 40 for this struct however long
    // the message is.
    std::uint32_t size;
};
using clap_event_midi_sysex_t = clap_event_midi_sysex;

struct clap_event_midi2 {
    clap_event_header_t header;
    std::uint16_t port_index;
    std::uint32_t data[4];
};
using clap_event_midi2_t = clap_event_midi2;

// Input events arrive sorted by time. [audio-thread]
struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const struct clap_input_events* list);
    // Indexes run from 0 to size() - 1. The result points to the header, and header.size tells how
    // many bytes follow from there.
    const clap_event_header_t* (*get)(const struct clap_input_events* list, std::uint32_t index);
};
using clap_input_events_t = clap_input_events;

// [audio-thread] The event is copied; false when the host's queue is full.
struct clap_output_events {
    void* ctx;
    // Because of the copy, the event can live on the caller's stack. Push in order of time, as the
    // host expects a sorted list.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

// ---- audio buffers and the process record ----
struct clap_audio_buffer {
    // Indexed by channel and then by frame: data32[1][0] is the first sample of the second
    // channel. The sample format in use decides whether data32 or data64 is filled, and the other
    // may be null.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Bit n set means channel n holds one value for the whole block; 0b10 marks just the second
    // channel. It is a hint: the samples still have to be written, as a reader may ignore it.
    std::uint64_t constant_mask;
};
using clap_audio_buffer_t = clap_audio_buffer;

// Zero is the failure, so a status can't be tested like a count; the host drops the output of that
// block.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
// Keep processing while the output is not quiet.
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
// The host goes by the plug-in's tail extension to decide how long to go on.
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
// No more calls are needed until a new event or a change in the audio input.
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

struct clap_process {
    std::int64_t steady_time;  // -1 when unknown
    // Length of the block for the channel arrays and for event times; it stays within the limits
    // given to activate.
    std::uint32_t frames_count;
    const clap_event_transport_t* transport;  // null when free-running
    const clap_audio_buffer_t* audio_inputs;
    // Not const, unlike the inputs, because the plug-in also writes constant_mask. An output
    // channel may share its memory with an input, so read a sample before overwriting it.
    clap_audio_buffer_t* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

// ---- plug-in ----
struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // Has no count: walk it until a null pointer.
    const char* const* features;  // null-terminated array
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

// Calls nest: init, activate, start_processing, process as often as needed, stop_processing,
// deactivate, destroy. The tags on the function pointers name the state each call needs, and a
// change of sample rate means a deactivate and a new activate.
struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    // [main-thread]
    bool (*init)(const struct clap_plugin* plugin);
    // [main-thread & !active]
    void (*destroy)(const struct clap_plugin* plugin);
    // [main-thread & !active]
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    // [main-thread & active]
    void (*deactivate)(const struct clap_plugin* plugin);
    // [audio-thread & active & !processing]
    bool (*start_processing)(const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    void (*stop_processing)(const struct clap_plugin* plugin);
    // [audio-thread & active]
    void (*reset)(const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    // [thread-safe]
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    // [main-thread]
    void (*on_main_thread)(const struct clap_plugin* plugin);
};
using clap_plugin_t = clap_plugin;

// ---- plug-in factory ----
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Indexes run below get_plugin_count. create_plugin makes the instance without initialising it, so
// the host calls clap_plugin::init next, and destroy even if that fails.
struct clap_plugin_factory {
    // [thread-safe]
    std::uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    // [thread-safe]
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             std::uint32_t index);
    // [main-thread]
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
};
using clap_plugin_factory_t = clap_plugin_factory;

// ---- entry ----
struct clap_plugin_entry {
    // Read before the functions are called, since their layout can be relied on only with a
    // compatible version.
    clap_version_t clap_version;
    // [thread-safe] Called once before anything else; the path of the bundle or library.
    bool (*init)(const char* plugin_path);
    // [thread-safe]
    void (*deinit)(void);
    // [thread-safe]
    const void* (*get_factory)(const char* factory_id);
};
using clap_plugin_entry_t = clap_plugin_entry;

// ---- streams ----
struct clap_istream {
    // A read may return fewer bytes than asked without being at the end. If 100 are asked and 60
    // come, advance the buffer by 60 and ask for 40; stop at 0 or below.
    void* ctx;
    // Bytes read, 0 at the end, negative on error.
    std::int64_t (*read)(const struct clap_istream* stream, void* buffer, std::uint64_t size);
};
using clap_istream_t = clap_istream;

struct clap_ostream {
    // Writes can be short too, so loop until the whole buffer is taken.
    void* ctx;
    // Bytes written, negative on error.
    std::int64_t (*write)(const struct clap_ostream* stream, const void* buffer, std::uint64_t size);
};
using clap_ostream_t = clap_ostream;

// ---- shared small records ----
struct clap_universal_plugin_id {
    const char* abi;  // "clap", "vst3", ...
    const char* id;
};
using clap_universal_plugin_id_t = clap_universal_plugin_id;

struct clap_color {
    // Byte order in memory is alpha, red, green, blue; loading the struct as one little-endian
    // integer puts alpha in the lowest byte.
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
using clap_color_t = clap_color;

// ---- host log and thread check ----
inline constexpr char CLAP_EXT_LOG[] = "clap.log";
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
// This and the next value name who broke the contract and are not higher degrees than fatal, so a
// threshold test on severity has to treat them apart.
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log {
    // [thread-safe]
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};
using clap_host_log_t = clap_host_log;

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// Optional, like other host extensions: get_extension may give null, and then the plug-in has no
// check to ask.
struct clap_host_thread_check {
    // [thread-safe]
    bool (*is_main_thread)(const clap_host_t* host);
    // [thread-safe]
    bool (*is_audio_thread)(const clap_host_t* host);
};
using clap_host_thread_check_t = clap_host_thread_check;

}  // extern "C"
