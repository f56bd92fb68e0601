// The CLAP declarations must match the published 1.2.2 ABI byte for byte: every struct's size,
// alignment, member offsets and member types, every constant and every identifier string.
// All checks are compile-time; a mismatch stops the build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "clap_abi/all.h"

namespace {

using std::int16_t, std::int32_t, std::int64_t, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t;

// ---- clap_version (nested in the entry, descriptor, host and discovery records) ----
static_assert(sizeof(clap_version) == 12 && alignof(clap_version) == 4);
// Three 4-byte members with nothing between them give 4 + 4 + 4 = 12 bytes. The 4-byte alignment
// matters further down: every record that embeds this struct first and then holds a pointer has a
// 4-byte gap at bytes 12 to 15.
static_assert(offsetof(clap_version, major) == 0);
static_assert(offsetof(clap_version, minor) == 4);
static_assert(offsetof(clap_version, revision) == 8);
// CLAP_VERSION has to be usable in a constant expression for this to compile. Moving the
// declarations to another revision stops the build here until the three expected numbers are
// changed too, so a version bump can't slip in without a look at the layouts below.
static_assert(CLAP_VERSION.major == 1 && CLAP_VERSION.minor == 2 && CLAP_VERSION.revision == 2);
// This value is matched against clap_event_header::space_id, which is 16 bits wide. The
// CLAP_EVENT_* type numbers have their core meaning only together with this space id.
static_assert(CLAP_CORE_EVENT_SPACE_ID == 0);

// ---- typedefs ----
static_assert(std::is_same_v<clap_id, uint32_t>);
// is_same_v demands the identical type, not one of equal size. An alias switched from int32_t to
// uint32_t would keep every size and offset in the file intact and still fail here.
static_assert(std::is_same_v<clap_process_status, int32_t>);
static_assert(std::is_same_v<clap_timestamp, uint64_t>);
// Both time aliases name the same type, so the compiler can't tell a beat position from a position
// in seconds. Assigning one to the other compiles without a warning, and the type checks on
// clap_event_transport can't notice such a mix-up either.
static_assert(std::is_same_v<clap_beattime, int64_t> && std::is_same_v<clap_sectime, int64_t>);
static_assert(std::is_same_v<clap_note_expression, int32_t>);
// unsigned long is 8 bytes on 64-bit Linux and macOS but 4 bytes on 64-bit Windows. The alias is
// therefore pinned by type and not by width; inside clap_window the pointer members keep the
// shared storage at 8 bytes on both.
static_assert(std::is_same_v<clap_xwnd, unsigned long>);
// Both handles are plain void*, so no platform header is needed to name them, and the compiler
// accepts one in place of the other. Code that reads a handle has to know which window API it
// belongs to.
static_assert(std::is_same_v<clap_hwnd, void*> && std::is_same_v<clap_nsview, void*>);

// ---- constants and identifier strings ----
static_assert(CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT == 4u);
// The six rescan values are single bits (1, 2, 4, 8, 16, 32) and can be joined with OR into the
// uint32_t taken by clap_host_audio_ports::rescan. Names plus list, for example, is 1 | 32 = 33.
// The checks are not in bit order, so read the value and not the position.
static_assert(CLAP_AUDIO_PORTS_RESCAN_FLAGS == 2u);
static_assert(CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR == 16u);
static_assert(CLAP_AUDIO_PORTS_RESCAN_LIST == 32u);
static_assert(CLAP_AUDIO_PORTS_RESCAN_NAMES == 1u);
static_assert(CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE == 8u);
// These bits belong to clap_audio_port_info::flags and are a separate set from the rescan bits
// above, although the numbers overlap: 1 means "main port" here and "names changed" there. Both
// are plain integers, so mixing the sets compiles.
static_assert(CLAP_AUDIO_PORT_IS_MAIN == 1u);
static_assert(CLAP_AUDIO_PORT_PREFERS_64BITS == 4u);
static_assert(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE == 8u);
static_assert(CLAP_AUDIO_PORT_SUPPORTS_64BITS == 2u);
// The two event flags are bits for clap_event_header::flags. The event types that follow also
// contain the values 1 and 2, but those go in the header's type member.
static_assert(CLAP_EVENT_DONT_RECORD == 2u);
static_assert(CLAP_EVENT_IS_LIVE == 1u);
// Event types are consecutive numbers from 0 to 12, not bits, so they must be compared with == and
// never tested with a mask. NOTE_OFF (1) and NOTE_EXPRESSION (4), for instance, would together
// give 5, which is PARAM_VALUE.
static_assert(CLAP_EVENT_MIDI2 == 12u);
static_assert(CLAP_EVENT_MIDI_SYSEX == 11u);
static_assert(CLAP_EVENT_MIDI == 10u);
static_assert(CLAP_EVENT_NOTE_CHOKE == 2u);
static_assert(CLAP_EVENT_NOTE_END == 3u);
static_assert(CLAP_EVENT_NOTE_EXPRESSION == 4u);
static_assert(CLAP_EVENT_NOTE_OFF == 1u);
// Note-on is type 0. A header that is zeroed and never given a type therefore reads as a note-on
// in the core event space, whose id is 0 as well.
static_assert(CLAP_EVENT_NOTE_ON == 0u);
static_assert(CLAP_EVENT_PARAM_GESTURE_BEGIN == 7u);
static_assert(CLAP_EVENT_PARAM_GESTURE_END == 8u);
static_assert(CLAP_EVENT_PARAM_MOD == 6u);
static_assert(CLAP_EVENT_PARAM_VALUE == 5u);
static_assert(CLAP_EVENT_TRANSPORT == 9u);
// Wrapping the macro in string_view makes == compare length and characters at compile time;
// comparing two const char* values would compare addresses. A single different character, such as
// a dash in place of a slash, stops the build.
static_assert(std::string_view(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT) == "clap.audio-ports-config-info/draft-0");
// The released id and its COMPAT form are different strings, so a lookup for one doesn't match the
// other. Code that wants to work with both has to try each id in turn.
static_assert(std::string_view(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO) == "clap.audio-ports-config-info/1");
static_assert(std::string_view(CLAP_EXT_AUDIO_PORTS_CONFIG) == "clap.audio-ports-config");
static_assert(std::string_view(CLAP_EXT_AUDIO_PORTS) == "clap.audio-ports");
// The draft suffix is not spelled the same way everywhere: here it is ".draft/0", while the
// audio-ports-config-info id uses "/draft-0". A COMPAT id can't be derived from the released one
// by a common rule, so each is written out.
static_assert(std::string_view(CLAP_EXT_CONTEXT_MENU_COMPAT) == "clap.context-menu.draft/0");
static_assert(std::string_view(CLAP_EXT_CONTEXT_MENU) == "clap.context-menu/1");
// These are the values for clap_context_menu_target::kind. Zero selects the global target, so a
// zeroed target is a global one with id 0.
static_assert(CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL == 0u && CLAP_CONTEXT_MENU_TARGET_KIND_PARAM == 1u);
// The kind is an integer alias and not an enum. An enum would be a distinct type even with the
// same width, and the add_item and supports signatures checked near the end would then differ as
// well.
static_assert(std::is_same_v<clap_context_menu_item_kind_t, uint32_t>);
// The item kinds run from 0 to 5 and are selectors, not bits. The kind passed to add_item says
// which record its untyped data pointer refers to, so renumbering one would make the receiver read
// the wrong struct.
static_assert(CLAP_CONTEXT_MENU_ITEM_ENTRY == 0u && CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY == 1u);
static_assert(CLAP_CONTEXT_MENU_ITEM_SEPARATOR == 2u && CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU == 3u);
static_assert(CLAP_CONTEXT_MENU_ITEM_END_SUBMENU == 4u && CLAP_CONTEXT_MENU_ITEM_TITLE == 5u);
static_assert(std::string_view(CLAP_EXT_GUI) == "clap.gui");
static_assert(std::string_view(CLAP_EXT_LATENCY) == "clap.latency");
static_assert(std::string_view(CLAP_EXT_LOG) == "clap.log");
static_assert(std::string_view(CLAP_EXT_NOTE_PORTS) == "clap.note-ports");
static_assert(std::string_view(CLAP_EXT_PARAMS) == "clap.params");
static_assert(std::string_view(CLAP_EXT_POSIX_FD_SUPPORT) == "clap.posix-fd-support");
// Here the draft and released ids share the number 2 and differ in one character, ".draft/2"
// against "/2" after the name. The remote-controls pair follows the same pattern.
static_assert(std::string_view(CLAP_EXT_PRESET_LOAD_COMPAT) == "clap.preset-load.draft/2");
static_assert(std::string_view(CLAP_EXT_PRESET_LOAD) == "clap.preset-load/2");
static_assert(std::string_view(CLAP_EXT_REMOTE_CONTROLS_COMPAT) == "clap.remote-controls.draft/2");
static_assert(std::string_view(CLAP_EXT_REMOTE_CONTROLS) == "clap.remote-controls/2");
static_assert(std::string_view(CLAP_EXT_RENDER) == "clap.render");
static_assert(std::string_view(CLAP_EXT_STATE) == "clap.state");
static_assert(std::string_view(CLAP_EXT_TAIL) == "clap.tail");
static_assert(std::string_view(CLAP_EXT_THREAD_CHECK) == "clap.thread-check");
static_assert(std::string_view(CLAP_EXT_TIMER_SUPPORT) == "clap.timer-support");
// 4294967295 is 2^32 - 1, the largest value a clap_id can hold. It marks "no id", which leaves 0
// as an ordinary id: zeroing a struct doesn't make its id members invalid, they have to be set to
// this constant.
static_assert(CLAP_INVALID_ID == 4294967295u);
// In numeric order the severities are debug 0, info 1, warning 2, error 3, fatal 4, host
// misbehaving 5 and plugin misbehaving 6. A filter written as "severity >= ERROR" lets both
// misbehaving levels through, since 5 and 6 lie above 3.
static_assert(CLAP_LOG_DEBUG == 0u);
static_assert(CLAP_LOG_ERROR == 3u);
static_assert(CLAP_LOG_FATAL == 4u);
static_assert(CLAP_LOG_HOST_MISBEHAVING == 5u);
static_assert(CLAP_LOG_INFO == 1u);
static_assert(CLAP_LOG_PLUGIN_MISBEHAVING == 6u);
static_assert(CLAP_LOG_WARNING == 2u);
// This is the length of the name arrays in the info structs. Those structs are checked against a
// literal char[256] further down, so changing the constant fails both here and at each array. A
// terminated name has room for 255 characters.
static_assert(CLAP_NAME_SIZE == 256u);
// The dialects are single bits: CLAP 1, MIDI 2, MIDI MPE 4, MIDI2 8. A port that takes CLAP and
// plain MIDI reports 1 | 2 = 3 as its supported set, while the preferred dialect is one of these
// bits alone.
static_assert(CLAP_NOTE_DIALECT_CLAP == 1u);
static_assert(CLAP_NOTE_DIALECT_MIDI2 == 8u);
static_assert(CLAP_NOTE_DIALECT_MIDI_MPE == 4u);
static_assert(CLAP_NOTE_DIALECT_MIDI == 2u);
// Expression ids are consecutive from volume 0 to pressure 6, stored in the signed
// clap_note_expression. The value 4 is the expression named EXPRESSION, not a bit, so ids can't be
// combined in one event.
static_assert(CLAP_NOTE_EXPRESSION_BRIGHTNESS == 5u);
static_assert(CLAP_NOTE_EXPRESSION_EXPRESSION == 4u);
static_assert(CLAP_NOTE_EXPRESSION_PAN == 1u);
static_assert(CLAP_NOTE_EXPRESSION_PRESSURE == 6u);
static_assert(CLAP_NOTE_EXPRESSION_TUNING == 2u);
static_assert(CLAP_NOTE_EXPRESSION_VIBRATO == 3u);
static_assert(CLAP_NOTE_EXPRESSION_VOLUME == 0u);
// The note-port bits don't line up with the audio-port ones: NAMES is 2 here but 1 for audio
// ports, where 2 means FLAGS. Passing the wrong family to a rescan call compiles, because both
// calls take a uint32_t.
static_assert(CLAP_NOTE_PORTS_RESCAN_ALL == 1u);
static_assert(CLAP_NOTE_PORTS_RESCAN_NAMES == 2u);
// CLEAR_ALL is a bit of its own and not the union of the other two, which would be 2 | 4 = 6. Code
// that tests only the automation bit doesn't see a request made with ALL, so it has to test for
// ALL as well.
static_assert(CLAP_PARAM_CLEAR_ALL == 1u);
static_assert(CLAP_PARAM_CLEAR_AUTOMATIONS == 2u);
static_assert(CLAP_PARAM_CLEAR_MODULATIONS == 4u);
// The parameter flags occupy one bit each, from STEPPED at 1 up to ENUM at 65536, with no value
// shared. The per-note, per-key, per-channel and per-port bits for automation are separate from
// the plain AUTOMATABLE bit, 32, and don't contain it.
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL == 256u);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY == 128u);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID == 64u);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT == 512u);
static_assert(CLAP_PARAM_IS_AUTOMATABLE == 32u);
static_assert(CLAP_PARAM_IS_BYPASS == 16u);
// 65536 is 2^16, the seventeenth bit. Keeping parameter flags in a 16-bit variable would drop this
// one silently: 65536 truncated to uint16_t is 0.
static_assert(CLAP_PARAM_IS_ENUM == 65536u);
static_assert(CLAP_PARAM_IS_HIDDEN == 4u);
// The modulation bits repeat the automation group shifted left by five: AUTOMATABLE 32 << 5 =
// 1024, per channel 256 << 5 = 8192, per port 512 << 5 = 16384. The order within the two groups is
// the same.
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL == 8192u);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_KEY == 4096u);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID == 2048u);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_PORT == 16384u);
static_assert(CLAP_PARAM_IS_MODULATABLE == 1024u);
static_assert(CLAP_PARAM_IS_PERIODIC == 2u);
static_assert(CLAP_PARAM_IS_READONLY == 8u);
static_assert(CLAP_PARAM_IS_STEPPED == 1u);
static_assert(CLAP_PARAM_REQUIRES_PROCESS == 32768u);
// As with the clear flags, RESCAN_ALL is a separate bit, 8, and not the sum of the smaller ones, 1
// | 2 | 4 = 7. A receiver that handles the bits one by one needs a branch for ALL.
static_assert(CLAP_PARAM_RESCAN_ALL == 8u);
static_assert(CLAP_PARAM_RESCAN_INFO == 4u);
static_assert(CLAP_PARAM_RESCAN_TEXT == 2u);
static_assert(CLAP_PARAM_RESCAN_VALUES == 1u);
// This is the length of clap_param_info::module, the one 1024-byte array among the structs below.
// A change here would move the value range that follows that array.
static_assert(CLAP_PATH_SIZE == 1024u);
// This string is what a caller hands to clap_plugin_entry::get_factory. The result is an untyped
// pointer, so a match on the exact text is what ties it to clap_plugin_factory.
static_assert(std::string_view(CLAP_PLUGIN_FACTORY_ID) == "clap.plugin-factory");
static_assert(std::string_view(CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) == "audio-effect");
static_assert(std::string_view(CLAP_PLUGIN_FEATURE_DISTORTION) == "distortion");
static_assert(std::string_view(CLAP_PLUGIN_FEATURE_MONO) == "mono");
static_assert(std::string_view(CLAP_PLUGIN_FEATURE_STEREO) == "stereo");
// The port type strings have the same text as the feature strings just above, but they are used in
// a different place: port_type members here, the features list of a descriptor there. Compare them
// by content, since equal text doesn't guarantee equal addresses.
static_assert(std::string_view(CLAP_PORT_MONO) == "mono");
static_assert(std::string_view(CLAP_PORT_STEREO) == "stereo");
// These are bits in the flags given to register_fd and modify_fd and handed back to on_fd. Waiting
// for both directions is 1 | 2 = 3, and one callback can carry several bits, so test each with a
// mask.
static_assert(CLAP_POSIX_FD_ERROR == 4u);
static_assert(CLAP_POSIX_FD_READ == 1u);
static_assert(CLAP_POSIX_FD_WRITE == 2u);
// The draft id for this factory ends in "/draft-2", unlike the ".draft/2" of the preset-load
// extension. Both ids are looked up through get_factory and not through get_extension.
static_assert(std::string_view(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == "clap.preset-discovery-factory/draft-2");
static_assert(std::string_view(CLAP_PRESET_DISCOVERY_FACTORY_ID) == "clap.preset-discovery-factory/2");
// These content flags are bits: factory 1, user 2, demo 4, favorite 8. The same set fits the flags
// of a location, the flags of a sound pack and the argument of set_flags. Factory content that is
// also a demo is 1 | 4 = 5.
static_assert(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT == 4u);
static_assert(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT == 1u);
static_assert(CLAP_PRESET_DISCOVERY_IS_FAVORITE == 8u);
static_assert(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT == 2u);
// Location kinds are selectors, 0 or 1, and decide how the accompanying location string is read.
// They travel as a bare uint32_t through clap_preset_discovery_location::kind, get_metadata and
// the preset-load calls, so the type gives no protection against passing flags instead.
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_FILE == 0u);
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN == 1u);
// The process results number from 0 to 4, and 0 is ERROR, not success. A process function that
// returns a zeroed status, or false converted to an integer, reports a failure; the ordinary
// result is CONTINUE, 1.
static_assert(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET == 2u);
static_assert(CLAP_PROCESS_CONTINUE == 1u);
static_assert(CLAP_PROCESS_ERROR == 0u);
static_assert(CLAP_PROCESS_SLEEP == 4u);
static_assert(CLAP_PROCESS_TAIL == 3u);
// This is the length of clap_remote_controls_page::param_ids. Eight ids of 4 bytes take 32 bytes,
// and the member behind that array is placed accordingly.
static_assert(CLAP_REMOTE_CONTROLS_COUNT == 8u);
// Realtime is 0, so a zeroed render mode means realtime. The two values are alternatives passed to
// clap_plugin_render::set, not bits.
static_assert(CLAP_RENDER_OFFLINE == 1u);
static_assert(CLAP_RENDER_REALTIME == 0u);
// Eight single bits from 1 to 128 for clap_event_transport::flags, not for the flags in that
// event's header. The HAS_ bits say which members carry data, so tempo should be read only when
// bit 1 is set. Playing with a known tempo is 16 | 1 = 17.
static_assert(CLAP_TRANSPORT_HAS_BEATS_TIMELINE == 2u);
static_assert(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE == 4u);
static_assert(CLAP_TRANSPORT_HAS_TEMPO == 1u);
static_assert(CLAP_TRANSPORT_HAS_TIME_SIGNATURE == 8u);
static_assert(CLAP_TRANSPORT_IS_LOOP_ACTIVE == 64u);
static_assert(CLAP_TRANSPORT_IS_PLAYING == 16u);
static_assert(CLAP_TRANSPORT_IS_RECORDING == 32u);
static_assert(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL == 128u);
// These strings go in clap_window::api, and the reader compares their text to choose a handle.
// Cocoa, Win32 and X11 each have a matching handle member in the checks below.
static_assert(std::string_view(CLAP_WINDOW_API_COCOA) == "cocoa");
static_assert(std::string_view(CLAP_WINDOW_API_WAYLAND) == "wayland");
static_assert(std::string_view(CLAP_WINDOW_API_WIN32) == "win32");
static_assert(std::string_view(CLAP_WINDOW_API_X11) == "x11");
// ---- clap_plugin_entry ----
static_assert(sizeof(clap_plugin_entry) == 40 && alignof(clap_plugin_entry) == 8);
// The 12-byte version is followed by a pointer that needs 8-byte alignment, so bytes 12 to 15 are
// padding and init lands on 16. Three pointers then give 16 + 3 * 8 = 40. The total assumes 8-byte
// pointers, so a 32-bit build fails these checks.
static_assert(offsetof(clap_plugin_entry, clap_version) == 0);
// The member has the same name as its type. Writing struct clap_version makes it plain that the
// type is meant, and the check proves that the version is embedded by value rather than pointed
// to.
static_assert(std::is_same_v<decltype(clap_plugin_entry::clap_version), struct clap_version>);
static_assert(offsetof(clap_plugin_entry, init) == 16);
// For a callback, the type check covers the return type, the number and order of parameters and
// the const on what they point to. Size and offset can't see such changes, since every function
// pointer here is 8 bytes; a caller built with another signature would pass arguments wrongly.
static_assert(std::is_same_v<decltype(clap_plugin_entry::init), bool (*)(const char*)>);
static_assert(offsetof(clap_plugin_entry, deinit) == 24);
static_assert(std::is_same_v<decltype(clap_plugin_entry::deinit), void (*)(void)>);
static_assert(offsetof(clap_plugin_entry, get_factory) == 32);
// The result is an untyped const pointer. The caller casts it to the factory struct that belongs
// to the id it asked for, so the id strings and the factory layouts have to stay in step.
static_assert(std::is_same_v<decltype(clap_plugin_entry::get_factory), const void* (*)(const char*)>);
// ---- clap_plugin_descriptor ----
static_assert(sizeof(clap_plugin_descriptor) == 88 && alignof(clap_plugin_descriptor) == 8);
// After the version and its 4 bytes of padding come nine pointers: 16 + 9 * 8 = 88. Eight of them
// are plain const char*, so swapping two, such as url and manual_url, would pass the type checks
// and is caught by the offsets alone.
static_assert(offsetof(clap_plugin_descriptor, clap_version) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::clap_version), struct clap_version>);
static_assert(offsetof(clap_plugin_descriptor, id) == 16);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::id), const char*>);
static_assert(offsetof(clap_plugin_descriptor, name) == 24);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::name), const char*>);
static_assert(offsetof(clap_plugin_descriptor, vendor) == 32);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::vendor), const char*>);
static_assert(offsetof(clap_plugin_descriptor, url) == 40);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::url), const char*>);
static_assert(offsetof(clap_plugin_descriptor, manual_url) == 48);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::manual_url), const char*>);
static_assert(offsetof(clap_plugin_descriptor, support_url) == 56);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::support_url), const char*>);
static_assert(offsetof(clap_plugin_descriptor, version) == 64);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::version), const char*>);
static_assert(offsetof(clap_plugin_descriptor, description) == 72);
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::description), const char*>);
static_assert(offsetof(clap_plugin_descriptor, features) == 80);
// This is a pointer to an array of string pointers, with both the strings and the array entries
// const. The descriptor has no member that holds a count; the list ends at a null entry.
static_assert(std::is_same_v<decltype(clap_plugin_descriptor::features), const char* const*>);
// ---- clap_plugin ----
static_assert(sizeof(clap_plugin) == 96 && alignof(clap_plugin) == 8);
// Twelve pointers without padding: 12 * 8 = 96. The order is the contract, because a host calls
// through a fixed slot; inserting a callback in the middle would make it call a different function
// with no message from the compiler.
static_assert(offsetof(clap_plugin, desc) == 0);
static_assert(std::is_same_v<decltype(clap_plugin::desc), const clap_plugin_descriptor_t*>);
static_assert(offsetof(clap_plugin, plugin_data) == 8);
// The plugin's own state hangs here. Each callback receives the clap_plugin itself as a pointer to
// const, and this member leads from there to an object that can be changed, because the const on
// the struct doesn't extend to what plugin_data points to.
static_assert(std::is_same_v<decltype(clap_plugin::plugin_data), void*>);
static_assert(offsetof(clap_plugin, init) == 16);
static_assert(std::is_same_v<decltype(clap_plugin::init), bool (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, destroy) == 24);
static_assert(std::is_same_v<decltype(clap_plugin::destroy), void (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, activate) == 32);
// The arguments after the plugin are a double and two uint32_t: sample rate, then the smallest and
// largest block size. The type can't show a swap of the last two, so implementations have to keep
// their order by hand.
static_assert(
    std::is_same_v<decltype(clap_plugin::activate), bool (*)(const struct clap_plugin*, double, uint32_t, uint32_t)>);
static_assert(offsetof(clap_plugin, deactivate) == 40);
// deactivate, destroy, stop_processing, reset and on_main_thread share one type. If two of them
// traded places, the type checks would still pass and the offset checks would be what stops the
// build.
static_assert(std::is_same_v<decltype(clap_plugin::deactivate), void (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, start_processing) == 48);
static_assert(std::is_same_v<decltype(clap_plugin::start_processing), bool (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, stop_processing) == 56);
static_assert(std::is_same_v<decltype(clap_plugin::stop_processing), void (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, reset) == 64);
static_assert(std::is_same_v<decltype(clap_plugin::reset), void (*)(const struct clap_plugin*)>);
static_assert(offsetof(clap_plugin, process) == 72);
// The status comes back as a clap_process_status, where 0 means an error. The process record is
// const, yet output can still be written, because the record holds pointers to output buffers that
// are not const themselves.
static_assert(std::is_same_v<decltype(clap_plugin::process),
                             clap_process_status (*)(const struct clap_plugin*, const clap_process_t*)>);
static_assert(offsetof(clap_plugin, get_extension) == 80);
// An extension is returned as an untyped pointer chosen by its id string. Returning a table for
// the wrong id compiles and shows up later as calls through the wrong slots, which is why the
// strings and the extension structs are both pinned in this file.
static_assert(
    std::is_same_v<decltype(clap_plugin::get_extension), const void* (*)(const struct clap_plugin*, const char*)>);
static_assert(offsetof(clap_plugin, on_main_thread) == 88);
static_assert(std::is_same_v<decltype(clap_plugin::on_main_thread), void (*)(const struct clap_plugin*)>);
// ---- clap_host ----
static_assert(sizeof(clap_host) == 88 && alignof(clap_host) == 8);
// The version and padding take 16 bytes, and nine pointers follow: 16 + 9 * 8 = 88. Unlike
// clap_plugin, the host record carries its descriptive strings directly instead of pointing to a
// descriptor.
static_assert(offsetof(clap_host, clap_version) == 0);
static_assert(std::is_same_v<decltype(clap_host::clap_version), struct clap_version>);
static_assert(offsetof(clap_host, host_data) == 16);
static_assert(std::is_same_v<decltype(clap_host::host_data), void*>);
static_assert(offsetof(clap_host, name) == 24);
static_assert(std::is_same_v<decltype(clap_host::name), const char*>);
static_assert(offsetof(clap_host, vendor) == 32);
static_assert(std::is_same_v<decltype(clap_host::vendor), const char*>);
static_assert(offsetof(clap_host, url) == 40);
static_assert(std::is_same_v<decltype(clap_host::url), const char*>);
// This is the host's own version as text, unrelated to the numeric clap_version at offset 0.
// Compatibility with the interface is judged by the numeric one.
static_assert(offsetof(clap_host, version) == 48);
static_assert(std::is_same_v<decltype(clap_host::version), const char*>);
static_assert(offsetof(clap_host, get_extension) == 56);
static_assert(
    std::is_same_v<decltype(clap_host::get_extension), const void* (*)(const struct clap_host*, const char*)>);
static_assert(offsetof(clap_host, request_restart) == 64);
// The three request callbacks have the same type and return nothing, so the plugin learns neither
// whether nor when the request is met. As they differ just by slot, the offsets 64, 72 and 80 are
// what keep them apart.
static_assert(std::is_same_v<decltype(clap_host::request_restart), void (*)(const struct clap_host*)>);
static_assert(offsetof(clap_host, request_process) == 72);
static_assert(std::is_same_v<decltype(clap_host::request_process), void (*)(const struct clap_host*)>);
static_assert(offsetof(clap_host, request_callback) == 80);
static_assert(std::is_same_v<decltype(clap_host::request_callback), void (*)(const struct clap_host*)>);
// ---- clap_process ----
static_assert(sizeof(clap_process) == 64 && alignof(clap_process) == 8);
// The time is signed, which leaves negative values free to say that no steady time is available.
// Treating it as unsigned would turn -1 into a huge sample position.
static_assert(offsetof(clap_process, steady_time) == 0);
static_assert(std::is_same_v<decltype(clap_process::steady_time), int64_t>);
static_assert(offsetof(clap_process, frames_count) == 8);
static_assert(std::is_same_v<decltype(clap_process::frames_count), uint32_t>);
// frames_count ends at byte 12, and the pointer must start on a multiple of 8, so bytes 12 to 15
// are padding. The pointer may be null when the host supplies no transport, so it needs a test
// before use.
static_assert(offsetof(clap_process, transport) == 16);
static_assert(std::is_same_v<decltype(clap_process::transport), const clap_event_transport_t*>);
static_assert(offsetof(clap_process, audio_inputs) == 24);
// Inputs point to const buffers and outputs to writable ones. The const covers just the
// clap_audio_buffer record: its sample pointers are float** and double**, so the type wouldn't
// stop a write into input samples.
static_assert(std::is_same_v<decltype(clap_process::audio_inputs), const clap_audio_buffer_t*>);
static_assert(offsetof(clap_process, audio_outputs) == 32);
static_assert(std::is_same_v<decltype(clap_process::audio_outputs), clap_audio_buffer_t*>);
// The two 4-byte counts sit side by side and fill 40 to 47, so in_events follows at 48 without a
// gap. They count ports, not channels; the channels of a port are in its own buffer record.
static_assert(offsetof(clap_process, audio_inputs_count) == 40);
static_assert(std::is_same_v<decltype(clap_process::audio_inputs_count), uint32_t>);
static_assert(offsetof(clap_process, audio_outputs_count) == 44);
static_assert(std::is_same_v<decltype(clap_process::audio_outputs_count), uint32_t>);
static_assert(offsetof(clap_process, in_events) == 48);
static_assert(std::is_same_v<decltype(clap_process::in_events), const clap_input_events_t*>);
static_assert(offsetof(clap_process, out_events) == 56);
// Even the output list is pointed to as const. Events are added through its try_push callback and
// its ctx, so the list record itself never needs to change.
static_assert(std::is_same_v<decltype(clap_process::out_events), const clap_output_events_t*>);
// ---- clap_audio_buffer ----
static_assert(sizeof(clap_audio_buffer) == 32 && alignof(clap_audio_buffer) == 8);
// Both sample pointers are always present as separate members, not as a union: 8 + 8 + 4 + 4 + 8 =
// 32 bytes. A reader has to choose between data32 and data64 by which one is set, since there is
// no member that states the sample format.
static_assert(offsetof(clap_audio_buffer, data32) == 0);
static_assert(std::is_same_v<decltype(clap_audio_buffer::data32), float**>);
static_assert(offsetof(clap_audio_buffer, data64) == 8);
static_assert(std::is_same_v<decltype(clap_audio_buffer::data64), double**>);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16);
static_assert(std::is_same_v<decltype(clap_audio_buffer::channel_count), uint32_t>);
static_assert(offsetof(clap_audio_buffer, latency) == 20);
static_assert(std::is_same_v<decltype(clap_audio_buffer::latency), uint32_t>);
// The mask has one bit per channel, so it can describe channels 0 to 63. It is a hint that a
// channel holds one constant value, and the samples are still expected to be filled in.
static_assert(offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(std::is_same_v<decltype(clap_audio_buffer::constant_mask), uint64_t>);
// ---- clap_event_header ----
static_assert(sizeof(clap_event_header) == 16 && alignof(clap_event_header) == 4);
// The members pack without gaps: 4 + 4 + 2 + 2 + 4 = 16 bytes. size is the length of the whole
// event and not of this header, so a reader can copy or skip an event whose type it doesn't know.
static_assert(offsetof(clap_event_header, size) == 0);
static_assert(std::is_same_v<decltype(clap_event_header::size), uint32_t>);
static_assert(offsetof(clap_event_header, time) == 4);
static_assert(std::is_same_v<decltype(clap_event_header::time), uint32_t>);
// space_id and type belong together: the type number has a meaning only within its space. Both
// have to be checked before a header pointer is cast to a concrete event.
static_assert(offsetof(clap_event_header, space_id) == 8);
static_assert(std::is_same_v<decltype(clap_event_header::space_id), uint16_t>);
static_assert(offsetof(clap_event_header, type) == 10);
static_assert(std::is_same_v<decltype(clap_event_header::type), uint16_t>);
static_assert(offsetof(clap_event_header, flags) == 12);
static_assert(std::is_same_v<decltype(clap_event_header::flags), uint32_t>);
// ---- clap_event_note ----
static_assert(sizeof(clap_event_note) == 40 && alignof(clap_event_note) == 8);
// The header is at offset 0 in every event struct below, so a pointer to the event and a pointer
// to its header hold the same address. That is what allows event lists to pass clap_event_header
// pointers and the reader to cast back.
static_assert(offsetof(clap_event_note, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_note::header), struct clap_event_header>);
static_assert(offsetof(clap_event_note, note_id) == 16);
static_assert(std::is_same_v<decltype(clap_event_note::note_id), int32_t>);
// port_index, channel, key and note_id are signed so that -1 can stand for "any". Code that uses
// one as an array index or shifts by it has to handle the negative case first.
static_assert(offsetof(clap_event_note, port_index) == 20);
static_assert(std::is_same_v<decltype(clap_event_note::port_index), int16_t>);
static_assert(offsetof(clap_event_note, channel) == 22);
static_assert(std::is_same_v<decltype(clap_event_note::channel), int16_t>);
static_assert(offsetof(clap_event_note, key) == 24);
static_assert(std::is_same_v<decltype(clap_event_note::key), int16_t>);
// key ends at byte 26, and the double needs a multiple of 8, so 26 to 31 are padding and velocity
// starts at 32. The total is 32 + 8 = 40.
static_assert(offsetof(clap_event_note, velocity) == 32);
static_assert(std::is_same_v<decltype(clap_event_note::velocity), double>);
// ---- clap_event_note_expression ----
static_assert(sizeof(clap_event_note_expression) == 40 && alignof(clap_event_note_expression) == 8);
static_assert(offsetof(clap_event_note_expression, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_note_expression::header), struct clap_event_header>);
// The expression id comes before the note address and moves note_id from 16, as in
// clap_event_note, to 20. The address members aren't at common offsets across events, so they must
// be read through the right struct.
static_assert(offsetof(clap_event_note_expression, expression_id) == 16);
static_assert(std::is_same_v<decltype(clap_event_note_expression::expression_id), clap_note_expression>);
static_assert(offsetof(clap_event_note_expression, note_id) == 20);
static_assert(std::is_same_v<decltype(clap_event_note_expression::note_id), int32_t>);
static_assert(offsetof(clap_event_note_expression, port_index) == 24);
static_assert(std::is_same_v<decltype(clap_event_note_expression::port_index), int16_t>);
static_assert(offsetof(clap_event_note_expression, channel) == 26);
static_assert(std::is_same_v<decltype(clap_event_note_expression::channel), int16_t>);
static_assert(offsetof(clap_event_note_expression, key) == 28);
static_assert(std::is_same_v<decltype(clap_event_note_expression::key), int16_t>);
// key ends at 30, two bytes of padding follow, and value ends at 40. That is the same total as
// clap_event_note, so an event of 40 bytes can't be identified by its size; the type decides.
static_assert(offsetof(clap_event_note_expression, value) == 32);
static_assert(std::is_same_v<decltype(clap_event_note_expression::value), double>);
// ---- clap_event_param_value ----
static_assert(sizeof(clap_event_param_value) == 56 && alignof(clap_event_param_value) == 8);
static_assert(offsetof(clap_event_param_value, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_param_value::header), struct clap_event_header>);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(std::is_same_v<decltype(clap_event_param_value::param_id), clap_id>);
// param_id ends at byte 20 and the pointer moves up to 24, leaving 20 to 23 unused. The cookie is
// an opaque pointer of the same type as clap_param_info::cookie, which is where a sender gets it.
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(std::is_same_v<decltype(clap_event_param_value::cookie), void*>);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(std::is_same_v<decltype(clap_event_param_value::note_id), int32_t>);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(std::is_same_v<decltype(clap_event_param_value::port_index), int16_t>);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(std::is_same_v<decltype(clap_event_param_value::channel), int16_t>);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(std::is_same_v<decltype(clap_event_param_value::key), int16_t>);
// key occupies 40 and 41, and the double starts on the next multiple of 8, which is 48; 48 + 8 =
// 56 bytes in all. Compared as raw bytes, two equal events can differ in the padding.
static_assert(offsetof(clap_event_param_value, value) == 48);
static_assert(std::is_same_v<decltype(clap_event_param_value::value), double>);
// ---- clap_event_param_mod ----
static_assert(sizeof(clap_event_param_mod) == 56 && alignof(clap_event_param_mod) == 8);
// The layout matches clap_event_param_value member for member, with amount in the slot of value.
// Reading one as the other gives no layout error, so header.type, 5 or 6, is the sole thing that
// tells a new value from an offset to it.
static_assert(offsetof(clap_event_param_mod, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_param_mod::header), struct clap_event_header>);
static_assert(offsetof(clap_event_param_mod, param_id) == 16);
static_assert(std::is_same_v<decltype(clap_event_param_mod::param_id), clap_id>);
static_assert(offsetof(clap_event_param_mod, cookie) == 24);
static_assert(std::is_same_v<decltype(clap_event_param_mod::cookie), void*>);
static_assert(offsetof(clap_event_param_mod, note_id) == 32);
static_assert(std::is_same_v<decltype(clap_event_param_mod::note_id), int32_t>);
static_assert(offsetof(clap_event_param_mod, port_index) == 36);
static_assert(std::is_same_v<decltype(clap_event_param_mod::port_index), int16_t>);
static_assert(offsetof(clap_event_param_mod, channel) == 38);
static_assert(std::is_same_v<decltype(clap_event_param_mod::channel), int16_t>);
static_assert(offsetof(clap_event_param_mod, key) == 40);
static_assert(std::is_same_v<decltype(clap_event_param_mod::key), int16_t>);
static_assert(offsetof(clap_event_param_mod, amount) == 48);
static_assert(std::is_same_v<decltype(clap_event_param_mod::amount), double>);
// ---- clap_event_param_gesture ----
static_assert(sizeof(clap_event_param_gesture) == 20 && alignof(clap_event_param_gesture) == 4);
static_assert(offsetof(clap_event_param_gesture, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_param_gesture::header), struct clap_event_header>);
// 16 + 4 = 20 bytes with 4-byte alignment. If events are stored back to back, one that follows at
// byte 20 breaks the 8-byte alignment of a note or value event; the position has to be rounded up
// to 24 first.
static_assert(offsetof(clap_event_param_gesture, param_id) == 16);
static_assert(std::is_same_v<decltype(clap_event_param_gesture::param_id), clap_id>);
// ---- clap_event_transport ----
static_assert(sizeof(clap_event_transport) == 104 && alignof(clap_event_transport) == 8);
static_assert(offsetof(clap_event_transport, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_transport::header), struct clap_event_header>);
// These flags are separate from header.flags at offset 12 and take the CLAP_TRANSPORT_* bits. The
// member ends at 20, and 4 bytes of padding bring the first time value to 24.
static_assert(offsetof(clap_event_transport, flags) == 16);
static_assert(std::is_same_v<decltype(clap_event_transport::flags), uint32_t>);
static_assert(offsetof(clap_event_transport, song_pos_beats) == 24);
static_assert(std::is_same_v<decltype(clap_event_transport::song_pos_beats), clap_beattime>);
static_assert(offsetof(clap_event_transport, song_pos_seconds) == 32);
static_assert(std::is_same_v<decltype(clap_event_transport::song_pos_seconds), clap_sectime>);
static_assert(offsetof(clap_event_transport, tempo) == 40);
static_assert(std::is_same_v<decltype(clap_event_transport::tempo), double>);
static_assert(offsetof(clap_event_transport, tempo_inc) == 48);
static_assert(std::is_same_v<decltype(clap_event_transport::tempo_inc), double>);
// The loop bounds come in pairs, beats first and then seconds. As clap_beattime and clap_sectime
// are the same int64_t, the type checks can't spot an exchange of the pairs; the offsets 56, 64,
// 72 and 80 do.
static_assert(offsetof(clap_event_transport, loop_start_beats) == 56);
static_assert(std::is_same_v<decltype(clap_event_transport::loop_start_beats), clap_beattime>);
static_assert(offsetof(clap_event_transport, loop_end_beats) == 64);
static_assert(std::is_same_v<decltype(clap_event_transport::loop_end_beats), clap_beattime>);
static_assert(offsetof(clap_event_transport, loop_start_seconds) == 72);
static_assert(std::is_same_v<decltype(clap_event_transport::loop_start_seconds), clap_sectime>);
static_assert(offsetof(clap_event_transport, loop_end_seconds) == 80);
static_assert(std::is_same_v<decltype(clap_event_transport::loop_end_seconds), clap_sectime>);
static_assert(offsetof(clap_event_transport, bar_start) == 88);
static_assert(std::is_same_v<decltype(clap_event_transport::bar_start), clap_beattime>);
// Nine 8-byte members run from 24 to 95. The bar number and the two 16-bit time signature parts
// then fill 96 to 103 exactly, 4 + 2 + 2 = 8, so the struct ends at 104 without padding.
static_assert(offsetof(clap_event_transport, bar_number) == 96);
static_assert(std::is_same_v<decltype(clap_event_transport::bar_number), int32_t>);
static_assert(offsetof(clap_event_transport, tsig_num) == 100);
static_assert(std::is_same_v<decltype(clap_event_transport::tsig_num), uint16_t>);
static_assert(offsetof(clap_event_transport, tsig_denom) == 102);
static_assert(std::is_same_v<decltype(clap_event_transport::tsig_denom), uint16_t>);
// ---- clap_event_midi ----
static_assert(sizeof(clap_event_midi) == 24 && alignof(clap_event_midi) == 4);
static_assert(offsetof(clap_event_midi, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_midi::header), struct clap_event_header>);
static_assert(offsetof(clap_event_midi, port_index) == 16);
static_assert(std::is_same_v<decltype(clap_event_midi::port_index), uint16_t>);
// decltype of an array member keeps its length, so uint8_t[3] is checked in full and doesn't decay
// to a pointer. The bytes take 18 to 20, and three bytes of padding bring the struct to 24, a
// multiple of its 4-byte alignment.
static_assert(offsetof(clap_event_midi, data) == 18);
static_assert(std::is_same_v<decltype(clap_event_midi::data), uint8_t[3]>);
// ---- clap_event_midi_sysex ----
static_assert(sizeof(clap_event_midi_sysex) == 40 && alignof(clap_event_midi_sysex) == 8);
static_assert(offsetof(clap_event_midi_sysex, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_midi_sysex::header), struct clap_event_header>);
static_assert(offsetof(clap_event_midi_sysex, port_index) == 16);
static_assert(std::is_same_v<decltype(clap_event_midi_sysex::port_index), uint16_t>);
// The data is referenced, not embedded. Copying header.size bytes of this event copies the pointer
// alone, so anyone who keeps the event beyond the call also has to copy the bytes it points to.
static_assert(offsetof(clap_event_midi_sysex, buffer) == 24);
static_assert(std::is_same_v<decltype(clap_event_midi_sysex::buffer), const uint8_t*>);
// This size counts the bytes in buffer, while header.size counts the event struct, 40 bytes.
// Mixing them up would cut off the message or read past its end. The member ends at 36 and is
// padded to 40.
static_assert(offsetof(clap_event_midi_sysex, size) == 32);
static_assert(std::is_same_v<decltype(clap_event_midi_sysex::size), uint32_t>);
// ---- clap_event_midi2 ----
static_assert(sizeof(clap_event_midi2) == 36 && alignof(clap_event_midi2) == 4);
static_assert(offsetof(clap_event_midi2, header) == 0);
static_assert(std::is_same_v<decltype(clap_event_midi2::header), struct clap_event_header>);
static_assert(offsetof(clap_event_midi2, port_index) == 16);
static_assert(std::is_same_v<decltype(clap_event_midi2::port_index), uint16_t>);
// The port index ends at 18, and the 32-bit words need a multiple of 4, so two bytes are skipped.
// Four words make 20 + 16 = 36 bytes, with no 8-byte member and therefore 4-byte alignment.
static_assert(offsetof(clap_event_midi2, data) == 20);
static_assert(std::is_same_v<decltype(clap_event_midi2::data), uint32_t[4]>);
// ---- clap_input_events ----
static_assert(sizeof(clap_input_events) == 24 && alignof(clap_input_events) == 8);
// The list is an interface and not an array: ctx belongs to the code that provides it, and a
// reader works through the two callbacks that follow. Nothing is assumed about how the events are
// stored.
static_assert(offsetof(clap_input_events, ctx) == 0);
static_assert(std::is_same_v<decltype(clap_input_events::ctx), void*>);
static_assert(offsetof(clap_input_events, size) == 8);
static_assert(std::is_same_v<decltype(clap_input_events::size), uint32_t (*)(const struct clap_input_events*)>);
static_assert(offsetof(clap_input_events, get) == 16);
// Valid indices go from 0 to size() - 1; the index type is the same uint32_t that size returns.
// The header comes back as const, so a reader that wants to change an event has to work on a copy.
static_assert(std::is_same_v<decltype(clap_input_events::get),
                             const clap_event_header_t* (*)(const struct clap_input_events*, uint32_t)>);
// ---- clap_output_events ----
static_assert(sizeof(clap_output_events) == 16 && alignof(clap_output_events) == 8);
static_assert(offsetof(clap_output_events, ctx) == 0);
static_assert(std::is_same_v<decltype(clap_output_events::ctx), void*>);
static_assert(offsetof(clap_output_events, try_push) == 8);
// The argument is typed as a header, so the receiver has to rely on header.size to know how much
// to take; a size that covers just the header would lose the payload. The bool reports whether the
// event was accepted and needs checking.
static_assert(std::is_same_v<decltype(clap_output_events::try_push),
                             bool (*)(const struct clap_output_events*, const clap_event_header_t*)>);
// ---- clap_istream ----
static_assert(sizeof(clap_istream) == 16 && alignof(clap_istream) == 8);
static_assert(offsetof(clap_istream, ctx) == 0);
static_assert(std::is_same_v<decltype(clap_istream::ctx), void*>);
static_assert(offsetof(clap_istream, read) == 8);
// The byte count goes in unsigned but the result is signed, so a negative value can report an
// error. A read may return fewer bytes than asked for, and callers have to go on until they have
// them all; storing the result unsigned would hide a failure.
static_assert(std::is_same_v<decltype(clap_istream::read), int64_t (*)(const struct clap_istream*, void*, uint64_t)>);
// ---- clap_ostream ----
static_assert(sizeof(clap_ostream) == 16 && alignof(clap_ostream) == 8);
static_assert(offsetof(clap_ostream, ctx) == 0);
static_assert(std::is_same_v<decltype(clap_ostream::ctx), void*>);
static_assert(offsetof(clap_ostream, write) == 8);
// The source is const void* here, whereas read takes a writable void*. That const is the one
// difference between the two callback signatures apart from the stream type. A short write is
// possible, so the returned count has to be compared with the request.
static_assert(
    std::is_same_v<decltype(clap_ostream::write), int64_t (*)(const struct clap_ostream*, const void*, uint64_t)>);
// ---- clap_universal_plugin_id ----
static_assert(sizeof(clap_universal_plugin_id) == 16 && alignof(clap_universal_plugin_id) == 8);
// Both members are const char*, so an exchange of abi and id would pass the type checks and is
// caught by the offsets. An id is meaningful only together with its abi.
static_assert(offsetof(clap_universal_plugin_id, abi) == 0);
static_assert(std::is_same_v<decltype(clap_universal_plugin_id::abi), const char*>);
static_assert(offsetof(clap_universal_plugin_id, id) == 8);
static_assert(std::is_same_v<decltype(clap_universal_plugin_id::id), const char*>);
// ---- clap_color ----
static_assert(sizeof(clap_color) == 4 && alignof(clap_color) == 1);
// Single bytes in the order alpha, red, green, blue, with 1-byte alignment. Read as a 32-bit
// integer on a little-endian machine the order turns round: alpha FF, red 10, green 20, blue 30
// (hex) becomes 302010FF. Access the members by name to avoid that.
static_assert(offsetof(clap_color, alpha) == 0);
static_assert(std::is_same_v<decltype(clap_color::alpha), uint8_t>);
static_assert(offsetof(clap_color, red) == 1);
static_assert(std::is_same_v<decltype(clap_color::red), uint8_t>);
static_assert(offsetof(clap_color, green) == 2);
static_assert(std::is_same_v<decltype(clap_color::green), uint8_t>);
static_assert(offsetof(clap_color, blue) == 3);
static_assert(std::is_same_v<decltype(clap_color::blue), uint8_t>);
// ---- clap_plugin_factory ----
static_assert(sizeof(clap_plugin_factory) == 24 && alignof(clap_plugin_factory) == 8);
// The three callbacks are used in turn: the count bounds the index for get_plugin_descriptor, and
// the id in that descriptor selects the plugin in create_plugin. They fill 3 * 8 = 24 bytes, and
// the table has no data pointer of its own.
static_assert(offsetof(clap_plugin_factory, get_plugin_count) == 0);
static_assert(
    std::is_same_v<decltype(clap_plugin_factory::get_plugin_count), uint32_t (*)(const struct clap_plugin_factory*)>);
static_assert(offsetof(clap_plugin_factory, get_plugin_descriptor) == 8);
static_assert(std::is_same_v<decltype(clap_plugin_factory::get_plugin_descriptor),
                             const clap_plugin_descriptor_t* (*)(const struct clap_plugin_factory*, uint32_t)>);
static_assert(offsetof(clap_plugin_factory, create_plugin) == 16);
// A plugin is created by id string and not by index, and it is given the host it will talk to. The
// result is a pointer and can be null, for example for an unknown id, so it needs checking before
// init is called through it.
static_assert(
    std::is_same_v<decltype(clap_plugin_factory::create_plugin),
                   const clap_plugin_t* (*)(const struct clap_plugin_factory*, const clap_host_t*, const char*)>);
// ---- clap_preset_discovery_metadata_receiver ----
static_assert(sizeof(clap_preset_discovery_metadata_receiver) == 88 &&
              alignof(clap_preset_discovery_metadata_receiver) == 8);
// One data pointer and ten callbacks: 11 * 8 = 88 bytes. This table is filled in by the side that
// collects metadata and called by the provider, so a shifted slot would store one kind of metadata
// as another.
static_assert(offsetof(clap_preset_discovery_metadata_receiver, receiver_data) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::receiver_data), void*>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, on_error) == 8);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::on_error),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, int32_t, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, begin_preset) == 16);
// begin_preset opens a preset, and the calls after it describe that preset until the next
// begin_preset. It returns bool, unlike the other nine callbacks, so the provider can be told to
// stop.
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::begin_preset),
                   bool (*)(const struct clap_preset_discovery_metadata_receiver*, const char*, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_plugin_id) == 24);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::add_plugin_id),
                   void (*)(const struct clap_preset_discovery_metadata_receiver*, const clap_universal_plugin_id_t*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_soundpack_id) == 32);
// set_soundpack_id, add_creator, set_description and add_feature have one and the same type.
// Exchanging any of them would go unseen by the type checks, which leaves the offsets 32, 48, 56
// and 72 to tell them apart.
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::set_soundpack_id),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_flags) == 40);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::set_flags),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, uint32_t)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_creator) == 48);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::add_creator),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_description) == 56);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::set_description),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_timestamps) == 64);
// Both times are clap_timestamp, creation first and modification second. The compiler accepts them
// in either order, so a caller has to get the order right itself.
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::set_timestamps),
                   void (*)(const struct clap_preset_discovery_metadata_receiver*, clap_timestamp, clap_timestamp)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_feature) == 72);
static_assert(std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::add_feature),
                             void (*)(const struct clap_preset_discovery_metadata_receiver*, const char*)>);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_extra_info) == 80);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_metadata_receiver::add_extra_info),
                   void (*)(const struct clap_preset_discovery_metadata_receiver*, const char*, const char*)>);
// ---- clap_preset_discovery_filetype ----
static_assert(sizeof(clap_preset_discovery_filetype) == 24 && alignof(clap_preset_discovery_filetype) == 8);
// Three strings, 3 * 8 = 24 bytes, all of one type. The extension is the last member, after the
// description, and a mix-up between them would be seen just in the offsets.
static_assert(offsetof(clap_preset_discovery_filetype, name) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_filetype::name), const char*>);
static_assert(offsetof(clap_preset_discovery_filetype, description) == 8);
static_assert(std::is_same_v<decltype(clap_preset_discovery_filetype::description), const char*>);
static_assert(offsetof(clap_preset_discovery_filetype, file_extension) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_filetype::file_extension), const char*>);
// ---- clap_preset_discovery_location ----
static_assert(sizeof(clap_preset_discovery_location) == 32 && alignof(clap_preset_discovery_location) == 8);
// Each 4-byte member is followed by a pointer, so flags and kind both drag 4 bytes of padding
// behind them. Placing them side by side would save 8 bytes, 24 instead of 32, and break the
// layout that the other side reads.
static_assert(offsetof(clap_preset_discovery_location, flags) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_location::flags), uint32_t>);
static_assert(offsetof(clap_preset_discovery_location, name) == 8);
static_assert(std::is_same_v<decltype(clap_preset_discovery_location::name), const char*>);
static_assert(offsetof(clap_preset_discovery_location, kind) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_location::kind), uint32_t>);
// What this string holds depends on kind: a path for FILE, while for PLUGIN the presets are inside
// the plugin and there is no path to give. Look at kind before using it.
static_assert(offsetof(clap_preset_discovery_location, location) == 24);
static_assert(std::is_same_v<decltype(clap_preset_discovery_location::location), const char*>);
// ---- clap_preset_discovery_soundpack ----
static_assert(sizeof(clap_preset_discovery_soundpack) == 64 && alignof(clap_preset_discovery_soundpack) == 8);
// The flags take 4 bytes plus 4 of padding, six string pointers run from 8 to 55, and the 64-bit
// timestamp closes the struct at 64.
static_assert(offsetof(clap_preset_discovery_soundpack, flags) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::flags), uint32_t>);
static_assert(offsetof(clap_preset_discovery_soundpack, id) == 8);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::id), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, name) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::name), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, description) == 24);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::description), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, homepage_url) == 32);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::homepage_url), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, vendor) == 40);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::vendor), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, image_path) == 48);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::image_path), const char*>);
static_assert(offsetof(clap_preset_discovery_soundpack, release_timestamp) == 56);
static_assert(std::is_same_v<decltype(clap_preset_discovery_soundpack::release_timestamp), clap_timestamp>);
// ---- clap_preset_discovery_provider_descriptor ----
static_assert(sizeof(clap_preset_discovery_provider_descriptor) == 40 &&
              alignof(clap_preset_discovery_provider_descriptor) == 8);
// The same opening as clap_plugin_descriptor: version, 4 bytes of padding, then id at 16 and name
// at 24. Three pointers give 16 + 24 = 40 bytes; beyond vendor the two descriptors no longer
// match.
static_assert(offsetof(clap_preset_discovery_provider_descriptor, clap_version) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider_descriptor::clap_version), struct clap_version>);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, id) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider_descriptor::id), const char*>);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, name) == 24);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider_descriptor::name), const char*>);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, vendor) == 32);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider_descriptor::vendor), const char*>);
// ---- clap_preset_discovery_provider ----
static_assert(sizeof(clap_preset_discovery_provider) == 48 && alignof(clap_preset_discovery_provider) == 8);
// Six pointers make 48 bytes. The arrangement follows clap_plugin: descriptor, private data, init,
// destroy, and then the working callbacks, each of which takes the provider itself as its first
// argument.
static_assert(offsetof(clap_preset_discovery_provider, desc) == 0);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_provider::desc), const clap_preset_discovery_provider_descriptor_t*>);
static_assert(offsetof(clap_preset_discovery_provider, provider_data) == 8);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider::provider_data), void*>);
static_assert(offsetof(clap_preset_discovery_provider, init) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider::init),
                             bool (*)(const struct clap_preset_discovery_provider*)>);
static_assert(offsetof(clap_preset_discovery_provider, destroy) == 24);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider::destroy),
                             void (*)(const struct clap_preset_discovery_provider*)>);
static_assert(offsetof(clap_preset_discovery_provider, get_metadata) == 32);
// The metadata isn't returned; it is delivered through calls to the receiver while this function
// runs. The uint32_t is the location kind and the string is the location, the same pair that was
// declared to the indexer. The bool reports success.
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider::get_metadata),
                             bool (*)(const struct clap_preset_discovery_provider*, uint32_t, const char*,
                                      const clap_preset_discovery_metadata_receiver_t*)>);
static_assert(offsetof(clap_preset_discovery_provider, get_extension) == 40);
static_assert(std::is_same_v<decltype(clap_preset_discovery_provider::get_extension),
                             const void* (*)(const struct clap_preset_discovery_provider*, const char*)>);
// ---- clap_preset_discovery_indexer ----
static_assert(sizeof(clap_preset_discovery_indexer) == 88 && alignof(clap_preset_discovery_indexer) == 8);
// The total of 88 bytes equals that of clap_host, but the members are ordered differently: the
// data pointer is at 48 here and at 16 there. Equal size doesn't make the two records
// interchangeable.
static_assert(offsetof(clap_preset_discovery_indexer, clap_version) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::clap_version), struct clap_version>);
static_assert(offsetof(clap_preset_discovery_indexer, name) == 16);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::name), const char*>);
static_assert(offsetof(clap_preset_discovery_indexer, vendor) == 24);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::vendor), const char*>);
static_assert(offsetof(clap_preset_discovery_indexer, url) == 32);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::url), const char*>);
static_assert(offsetof(clap_preset_discovery_indexer, version) == 40);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::version), const char*>);
static_assert(offsetof(clap_preset_discovery_indexer, indexer_data) == 48);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::indexer_data), void*>);
static_assert(offsetof(clap_preset_discovery_indexer, declare_filetype) == 56);
// The three declare callbacks differ in the struct they accept, so exchanging them would fail the
// type checks as well as the offsets. The provider calls them to announce what it offers, and each
// returns a bool to say whether it was accepted.
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_indexer::declare_filetype),
                   bool (*)(const struct clap_preset_discovery_indexer*, const clap_preset_discovery_filetype_t*)>);
static_assert(offsetof(clap_preset_discovery_indexer, declare_location) == 64);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_indexer::declare_location),
                   bool (*)(const struct clap_preset_discovery_indexer*, const clap_preset_discovery_location_t*)>);
static_assert(offsetof(clap_preset_discovery_indexer, declare_soundpack) == 72);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_indexer::declare_soundpack),
                   bool (*)(const struct clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack_t*)>);
static_assert(offsetof(clap_preset_discovery_indexer, get_extension) == 80);
static_assert(std::is_same_v<decltype(clap_preset_discovery_indexer::get_extension),
                             const void* (*)(const struct clap_preset_discovery_indexer*, const char*)>);
// ---- clap_preset_discovery_factory ----
static_assert(sizeof(clap_preset_discovery_factory) == 24 && alignof(clap_preset_discovery_factory) == 8);
// The same three steps as in clap_plugin_factory: count, descriptor by index, object by id. The
// types differ, though, so a pointer obtained with one factory id can't be used as the other, even
// if both tables are 24 bytes.
static_assert(offsetof(clap_preset_discovery_factory, count) == 0);
static_assert(std::is_same_v<decltype(clap_preset_discovery_factory::count),
                             uint32_t (*)(const struct clap_preset_discovery_factory*)>);
static_assert(offsetof(clap_preset_discovery_factory, get_descriptor) == 8);
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_factory::get_descriptor),
                   const clap_preset_discovery_provider_descriptor_t* (*)(const struct clap_preset_discovery_factory*,
                                                                          uint32_t)>);
static_assert(offsetof(clap_preset_discovery_factory, create) == 16);
// The new provider is tied to the indexer passed here, in the way that a plugin is tied to its
// host. The last argument is the provider id from the descriptor, not a plugin id.
static_assert(
    std::is_same_v<decltype(clap_preset_discovery_factory::create),
                   const clap_preset_discovery_provider_t* (*)(const struct clap_preset_discovery_factory*,
                                                               const clap_preset_discovery_indexer_t*, const char*)>);
// ---- clap_param_info ----
static_assert(sizeof(clap_param_info) == 1320 && alignof(clap_param_info) == 8);
static_assert(offsetof(clap_param_info, id) == 0);
static_assert(std::is_same_v<decltype(clap_param_info::id), clap_id>);
static_assert(offsetof(clap_param_info, flags) == 4);
// The alias isn't tied to a fixed-width type in this check, but its size is bounded: it starts at
// 4 and the next member at 8, so it has 4 bytes. Highest flag in use is 65536, which fits.
static_assert(std::is_same_v<decltype(clap_param_info::flags), clap_param_info_flags>);
static_assert(offsetof(clap_param_info, cookie) == 8);
static_assert(std::is_same_v<decltype(clap_param_info::cookie), void*>);
static_assert(offsetof(clap_param_info, name) == 16);
static_assert(std::is_same_v<decltype(clap_param_info::name), char[256]>);
// The arrays are embedded, so their lengths set every later offset: 16 + 256 = 272 for module and
// 272 + 1024 = 1296 for min_value. As 1296 is a multiple of 8, the doubles follow without padding
// and end at 1320.
static_assert(offsetof(clap_param_info, module) == 272);
static_assert(std::is_same_v<decltype(clap_param_info::module), char[1024]>);
static_assert(offsetof(clap_param_info, min_value) == 1296);
static_assert(std::is_same_v<decltype(clap_param_info::min_value), double>);
static_assert(offsetof(clap_param_info, max_value) == 1304);
static_assert(std::is_same_v<decltype(clap_param_info::max_value), double>);
static_assert(offsetof(clap_param_info, default_value) == 1312);
static_assert(std::is_same_v<decltype(clap_param_info::default_value), double>);
// ---- clap_plugin_params ----
static_assert(sizeof(clap_plugin_params) == 48 && alignof(clap_plugin_params) == 8);
// count and get_info work by index, from 0 to count - 1, while the value callbacks further down
// take a clap_id. Both are uint32_t, so an index passed as an id compiles and picks the wrong
// parameter or none.
static_assert(offsetof(clap_plugin_params, count) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_params::count), uint32_t (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_params, get_info) == 8);
static_assert(std::is_same_v<decltype(clap_plugin_params::get_info),
                             bool (*)(const clap_plugin_t*, uint32_t, clap_param_info_t*)>);
static_assert(offsetof(clap_plugin_params, get_value) == 16);
static_assert(
    std::is_same_v<decltype(clap_plugin_params::get_value), bool (*)(const clap_plugin_t*, clap_id, double*)>);
static_assert(offsetof(clap_plugin_params, value_to_text) == 24);
// The text goes into a buffer owned by the caller, whose capacity is the last argument. The
// implementation must stay within it, terminator included, and the bool says whether the text can
// be used.
static_assert(std::is_same_v<decltype(clap_plugin_params::value_to_text),
                             bool (*)(const clap_plugin_t*, clap_id, double, char*, uint32_t)>);
static_assert(offsetof(clap_plugin_params, text_to_value) == 32);
// The opposite direction of value_to_text: a string goes in and the double comes out through a
// pointer. The result should be read only if the call returned true.
static_assert(std::is_same_v<decltype(clap_plugin_params::text_to_value),
                             bool (*)(const clap_plugin_t*, clap_id, const char*, double*)>);
static_assert(offsetof(clap_plugin_params, flush) == 40);
// flush takes the same kind of input and output lists as clap_process, but no audio. Parameter
// events can thus be exchanged when process isn't being called, so both paths need to handle them
// the same way.
static_assert(std::is_same_v<decltype(clap_plugin_params::flush),
                             void (*)(const clap_plugin_t*, const clap_input_events_t*, const clap_output_events_t*)>);
// ---- clap_host_params ----
static_assert(sizeof(clap_host_params) == 24 && alignof(clap_host_params) == 8);
static_assert(offsetof(clap_host_params, rescan) == 0);
static_assert(
    std::is_same_v<decltype(clap_host_params::rescan), void (*)(const clap_host_t*, clap_param_rescan_flags)>);
// Here the id comes before the flags, while rescan takes the flags alone. If both are 32-bit
// integers, exchanging id and flags in a call compiles, and a clear request then reaches the wrong
// parameter.
static_assert(offsetof(clap_host_params, clear) == 8);
static_assert(
    std::is_same_v<decltype(clap_host_params::clear), void (*)(const clap_host_t*, clap_id, clap_param_clear_flags)>);
static_assert(offsetof(clap_host_params, request_flush) == 16);
static_assert(std::is_same_v<decltype(clap_host_params::request_flush), void (*)(const clap_host_t*)>);
// ---- clap_plugin_state ----
static_assert(sizeof(clap_plugin_state) == 16 && alignof(clap_plugin_state) == 8);
// save takes the output stream and load the input stream. Since these are distinct struct types,
// an exchange of the two slots would fail the type checks too, unlike in many of the other tables.
static_assert(offsetof(clap_plugin_state, save) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_state::save), bool (*)(const clap_plugin_t*, const clap_ostream_t*)>);
static_assert(offsetof(clap_plugin_state, load) == 8);
static_assert(std::is_same_v<decltype(clap_plugin_state::load), bool (*)(const clap_plugin_t*, const clap_istream_t*)>);
// ---- clap_host_state ----
static_assert(sizeof(clap_host_state) == 8 && alignof(clap_host_state) == 8);
// A table with one callback is a struct of one pointer, 8 bytes. mark_dirty carries no details:
// the host learns that the state has changed and gets the content through clap_plugin_state::save.
static_assert(offsetof(clap_host_state, mark_dirty) == 0);
static_assert(std::is_same_v<decltype(clap_host_state::mark_dirty), void (*)(const clap_host_t*)>);
// ---- clap_audio_port_info ----
static_assert(sizeof(clap_audio_port_info) == 288 && alignof(clap_audio_port_info) == 8);
static_assert(offsetof(clap_audio_port_info, id) == 0);
static_assert(std::is_same_v<decltype(clap_audio_port_info::id), clap_id>);
// The name starts straight after the 4-byte id, since a char array needs no alignment, and ends at
// 260, which is a multiple of 4. flags and channel_count follow without a gap.
static_assert(offsetof(clap_audio_port_info, name) == 4);
static_assert(std::is_same_v<decltype(clap_audio_port_info::name), char[256]>);
static_assert(offsetof(clap_audio_port_info, flags) == 260);
static_assert(std::is_same_v<decltype(clap_audio_port_info::flags), uint32_t>);
static_assert(offsetof(clap_audio_port_info, channel_count) == 264);
static_assert(std::is_same_v<decltype(clap_audio_port_info::channel_count), uint32_t>);
// channel_count ends at 268, so the pointer is moved to 272 with 4 bytes of padding. The string is
// referenced and not copied into the record, so it has to stay alive after the call that filled
// the struct.
static_assert(offsetof(clap_audio_port_info, port_type) == 272);
static_assert(std::is_same_v<decltype(clap_audio_port_info::port_type), const char*>);
// This holds the id of the partner port, not its index; CLAP_INVALID_ID says there is none.
// Leaving it at zero would name the port with id 0. It ends at 284, and the struct is padded to
// 288.
static_assert(offsetof(clap_audio_port_info, in_place_pair) == 280);
static_assert(std::is_same_v<decltype(clap_audio_port_info::in_place_pair), clap_id>);
// ---- clap_plugin_audio_ports ----
static_assert(sizeof(clap_plugin_audio_ports) == 16 && alignof(clap_plugin_audio_ports) == 8);
static_assert(offsetof(clap_plugin_audio_ports, count) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_audio_ports::count), uint32_t (*)(const clap_plugin_t*, bool)>);
static_assert(offsetof(clap_plugin_audio_ports, get) == 8);
// The order is index, then the input/output flag, then the record to fill. Inputs and outputs are
// numbered separately, so the index is valid against the count for the same flag. bool and
// uint32_t convert silently, so swapping the two compiles.
static_assert(std::is_same_v<decltype(clap_plugin_audio_ports::get),
                             bool (*)(const clap_plugin_t*, uint32_t, bool, clap_audio_port_info_t*)>);
// ---- clap_host_audio_ports ----
static_assert(sizeof(clap_host_audio_ports) == 16 && alignof(clap_host_audio_ports) == 8);
// This is asked before rescan: a plugin checks each flag it wants to use and then passes the
// combined mask. One answers with a bool and the other returns nothing, so a refusal can't be seen
// from rescan itself.
static_assert(offsetof(clap_host_audio_ports, is_rescan_flag_supported) == 0);
static_assert(
    std::is_same_v<decltype(clap_host_audio_ports::is_rescan_flag_supported), bool (*)(const clap_host_t*, uint32_t)>);
static_assert(offsetof(clap_host_audio_ports, rescan) == 8);
static_assert(std::is_same_v<decltype(clap_host_audio_ports::rescan), void (*)(const clap_host_t*, uint32_t)>);
// ---- clap_audio_ports_config ----
static_assert(sizeof(clap_audio_ports_config) == 304 && alignof(clap_audio_ports_config) == 8);
static_assert(offsetof(clap_audio_ports_config, id) == 0);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::id), clap_id>);
static_assert(offsetof(clap_audio_ports_config, name) == 4);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::name), char[256]>);
static_assert(offsetof(clap_audio_ports_config, input_port_count) == 260);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::input_port_count), uint32_t>);
static_assert(offsetof(clap_audio_ports_config, output_port_count) == 264);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::output_port_count), uint32_t>);
static_assert(offsetof(clap_audio_ports_config, has_main_input) == 268);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::has_main_input), bool>);
// The flag before it is a single byte at 268, so 269 to 271 are padding and the count begins at
// 272. It ends at 276, and another 4 bytes are skipped to place the pointer at 280.
static_assert(offsetof(clap_audio_ports_config, main_input_channel_count) == 272);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::main_input_channel_count), uint32_t>);
static_assert(offsetof(clap_audio_ports_config, main_input_port_type) == 280);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::main_input_port_type), const char*>);
static_assert(offsetof(clap_audio_ports_config, has_main_output) == 288);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::has_main_output), bool>);
// The output half is denser than the input half. It starts on 288, a multiple of 8, so the flag
// and count take 8 bytes and the pointer follows at 296; the input half starts at 268 and needs 20
// bytes for the same three members.
static_assert(offsetof(clap_audio_ports_config, main_output_channel_count) == 292);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::main_output_channel_count), uint32_t>);
static_assert(offsetof(clap_audio_ports_config, main_output_port_type) == 296);
static_assert(std::is_same_v<decltype(clap_audio_ports_config::main_output_port_type), const char*>);
// ---- clap_plugin_audio_ports_config ----
static_assert(sizeof(clap_plugin_audio_ports_config) == 24 && alignof(clap_plugin_audio_ports_config) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config, count) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_audio_ports_config::count), uint32_t (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_audio_ports_config, get) == 8);
// get takes an index and select takes the id found in the returned record. As clap_id is uint32_t,
// select(i) with a loop index compiles and picks whatever configuration happens to have that
// number as its id.
static_assert(std::is_same_v<decltype(clap_plugin_audio_ports_config::get),
                             bool (*)(const clap_plugin_t*, uint32_t, clap_audio_ports_config_t*)>);
static_assert(offsetof(clap_plugin_audio_ports_config, select) == 16);
static_assert(
    std::is_same_v<decltype(clap_plugin_audio_ports_config::select), bool (*)(const clap_plugin_t*, clap_id)>);
// ---- clap_plugin_audio_ports_config_info ----
static_assert(sizeof(clap_plugin_audio_ports_config_info) == 16 && alignof(clap_plugin_audio_ports_config_info) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_info, current_config) == 0);
static_assert(
    std::is_same_v<decltype(clap_plugin_audio_ports_config_info::current_config), clap_id (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_audio_ports_config_info, get) == 8);
// The arguments are the configuration id, the port index, the input flag and the record to fill.
// The record is the same clap_audio_port_info used for the live ports, which makes it possible to
// inspect a configuration without selecting it.
static_assert(std::is_same_v<decltype(clap_plugin_audio_ports_config_info::get),
                             bool (*)(const clap_plugin_t*, clap_id, uint32_t, bool, clap_audio_port_info_t*)>);
// ---- clap_host_audio_ports_config ----
static_assert(sizeof(clap_host_audio_ports_config) == 8 && alignof(clap_host_audio_ports_config) == 8);
// Unlike clap_host_audio_ports::rescan, this callback has no flags argument. The two members share
// a name but not a type, so the right table has to be used.
static_assert(offsetof(clap_host_audio_ports_config, rescan) == 0);
static_assert(std::is_same_v<decltype(clap_host_audio_ports_config::rescan), void (*)(const clap_host_t*)>);
// ---- clap_note_port_info ----
static_assert(sizeof(clap_note_port_info) == 268 && alignof(clap_note_port_info) == 4);
static_assert(offsetof(clap_note_port_info, id) == 0);
static_assert(std::is_same_v<decltype(clap_note_port_info::id), clap_id>);
static_assert(offsetof(clap_note_port_info, supported_dialects) == 4);
static_assert(std::is_same_v<decltype(clap_note_port_info::supported_dialects), uint32_t>);
// This is a single dialect and should be one of the bits in supported_dialects. With supported 1 |
// 2 = 3, for example, 1 or 2 fits and 4 doesn't.
static_assert(offsetof(clap_note_port_info, preferred_dialect) == 8);
static_assert(std::is_same_v<decltype(clap_note_port_info::preferred_dialect), uint32_t>);
// Here the name comes last, after the dialects, whereas in clap_audio_port_info it follows the id.
// 12 + 256 = 268, a multiple of the 4-byte alignment; there is no pointer in the struct to push it
// to 8.
static_assert(offsetof(clap_note_port_info, name) == 12);
static_assert(std::is_same_v<decltype(clap_note_port_info::name), char[256]>);
// ---- clap_plugin_note_ports ----
static_assert(sizeof(clap_plugin_note_ports) == 16 && alignof(clap_plugin_note_ports) == 8);
static_assert(offsetof(clap_plugin_note_ports, count) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_note_ports::count), uint32_t (*)(const clap_plugin_t*, bool)>);
static_assert(offsetof(clap_plugin_note_ports, get) == 8);
// The signature has the shape of the audio-port get but fills a clap_note_port_info, 268 bytes
// against 288. The type check on the last parameter is what keeps the two records from being
// confused.
static_assert(std::is_same_v<decltype(clap_plugin_note_ports::get),
                             bool (*)(const clap_plugin_t*, uint32_t, bool, clap_note_port_info_t*)>);
// ---- clap_host_note_ports ----
static_assert(sizeof(clap_host_note_ports) == 16 && alignof(clap_host_note_ports) == 8);
// On the host side this is a callback that returns the mask, while in clap_note_port_info the
// member of the same name is the mask itself. A plugin can AND the two to find a dialect that both
// sides know.
static_assert(offsetof(clap_host_note_ports, supported_dialects) == 0);
static_assert(std::is_same_v<decltype(clap_host_note_ports::supported_dialects), uint32_t (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_note_ports, rescan) == 8);
static_assert(std::is_same_v<decltype(clap_host_note_ports::rescan), void (*)(const clap_host_t*, uint32_t)>);
// ---- clap_plugin_latency ----
static_assert(sizeof(clap_plugin_latency) == 8 && alignof(clap_plugin_latency) == 8);
static_assert(offsetof(clap_plugin_latency, get) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_latency::get), uint32_t (*)(const clap_plugin_t*)>);
// ---- clap_host_latency ----
static_assert(sizeof(clap_host_latency) == 8 && alignof(clap_host_latency) == 8);
// The notification carries no number. The host has to call clap_plugin_latency::get to learn the
// new value, so the plugin must have it ready before calling changed.
static_assert(offsetof(clap_host_latency, changed) == 0);
static_assert(std::is_same_v<decltype(clap_host_latency::changed), void (*)(const clap_host_t*)>);
// ---- clap_plugin_tail ----
static_assert(sizeof(clap_plugin_tail) == 8 && alignof(clap_plugin_tail) == 8);
// The tail tables have exactly the same shape as the latency tables: one get that returns uint32_t
// and one changed. Returning one for the other's id would run without any crash and give a wrong
// number, so the id strings are the sole distinction.
static_assert(offsetof(clap_plugin_tail, get) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_tail::get), uint32_t (*)(const clap_plugin_t*)>);
// ---- clap_host_tail ----
static_assert(sizeof(clap_host_tail) == 8 && alignof(clap_host_tail) == 8);
static_assert(offsetof(clap_host_tail, changed) == 0);
static_assert(std::is_same_v<decltype(clap_host_tail::changed), void (*)(const clap_host_t*)>);
// ---- clap_plugin_render ----
static_assert(sizeof(clap_plugin_render) == 16 && alignof(clap_plugin_render) == 8);
static_assert(offsetof(clap_plugin_render, has_hard_realtime_requirement) == 0);
static_assert(
    std::is_same_v<decltype(clap_plugin_render::has_hard_realtime_requirement), bool (*)(const clap_plugin_t*)>);
// The first callback asks and this one commands: the mode is one of the two CLAP_RENDER_* values,
// and the bool tells the host whether the plugin took it. A plugin with a hard realtime
// requirement can't be expected to accept offline.
static_assert(offsetof(clap_plugin_render, set) == 8);
static_assert(
    std::is_same_v<decltype(clap_plugin_render::set), bool (*)(const clap_plugin_t*, clap_plugin_render_mode)>);
// ---- clap_window ----
static_assert(sizeof(clap_window) == 16 && alignof(clap_window) == 8);
static_assert(offsetof(clap_window, api) == 0);
static_assert(std::is_same_v<decltype(clap_window::api), const char*>);
// The four handle members all sit at offset 8, which shows that they share storage. Writing one
// overwrites the others, so the struct is 8 + 8 = 16 bytes, and api decides which member may be
// read.
static_assert(offsetof(clap_window, cocoa) == 8);
static_assert(std::is_same_v<decltype(clap_window::cocoa), clap_nsview>);
static_assert(offsetof(clap_window, x11) == 8);
static_assert(std::is_same_v<decltype(clap_window::x11), clap_xwnd>);
static_assert(offsetof(clap_window, win32) == 8);
static_assert(std::is_same_v<decltype(clap_window::win32), clap_hwnd>);
// The generic pointer shares the storage too, for an api that has no handle member of its own. As
// cocoa and win32 are void* as well, reading through ptr gives the same value; for x11, an
// integer, use its own member.
static_assert(offsetof(clap_window, ptr) == 8);
static_assert(std::is_same_v<decltype(clap_window::ptr), void*>);
// ---- clap_gui_resize_hints ----
static_assert(sizeof(clap_gui_resize_hints) == 12 && alignof(clap_gui_resize_hints) == 4);
static_assert(offsetof(clap_gui_resize_hints, can_resize_horizontally) == 0);
static_assert(std::is_same_v<decltype(clap_gui_resize_hints::can_resize_horizontally), bool>);
static_assert(offsetof(clap_gui_resize_hints, can_resize_vertically) == 1);
static_assert(std::is_same_v<decltype(clap_gui_resize_hints::can_resize_vertically), bool>);
// Three one-byte flags take 0 to 2, and byte 3 is padding before the 32-bit width at 4. These
// offsets hold only where bool is one byte, so the checks pin that as well.
static_assert(offsetof(clap_gui_resize_hints, preserve_aspect_ratio) == 2);
static_assert(std::is_same_v<decltype(clap_gui_resize_hints::preserve_aspect_ratio), bool>);
// The ratio is kept as two integers and not as a quotient, so 16:9 is stored exactly. They count
// only if preserve_aspect_ratio is set, and a user of the ratio has to guard against a zero height
// before dividing.
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert(std::is_same_v<decltype(clap_gui_resize_hints::aspect_ratio_width), uint32_t>);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_height) == 8);
static_assert(std::is_same_v<decltype(clap_gui_resize_hints::aspect_ratio_height), uint32_t>);
// ---- clap_plugin_gui ----
static_assert(sizeof(clap_plugin_gui) == 120 && alignof(clap_plugin_gui) == 8);
// Fifteen callbacks of 8 bytes make 120. Many of them share a type, for example can_resize, show
// and hide, so the offsets carry most of the weight in this table.
static_assert(offsetof(clap_plugin_gui, is_api_supported) == 0);
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::is_api_supported), bool (*)(const clap_plugin_t*, const char*, bool)>);
static_assert(offsetof(clap_plugin_gui, get_preferred_api) == 8);
// Both results come back through pointers. The const char** receives the address of a string and
// copies no text, so the plugin has to supply one that outlives the call, such as a
// CLAP_WINDOW_API_* literal.
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::get_preferred_api), bool (*)(const clap_plugin_t*, const char**, bool*)>);
static_assert(offsetof(clap_plugin_gui, create) == 16);
static_assert(std::is_same_v<decltype(clap_plugin_gui::create), bool (*)(const clap_plugin_t*, const char*, bool)>);
static_assert(offsetof(clap_plugin_gui, destroy) == 24);
static_assert(std::is_same_v<decltype(clap_plugin_gui::destroy), void (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_gui, set_scale) == 32);
static_assert(std::is_same_v<decltype(clap_plugin_gui::set_scale), bool (*)(const clap_plugin_t*, double)>);
static_assert(offsetof(clap_plugin_gui, get_size) == 40);
// get_size and adjust_size have the same type but use the pointers differently: the first just
// writes through them, the second reads a proposed size and writes back the nearest one that
// works. Uninitialised variables are fine for the first and wrong for the second.
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::get_size), bool (*)(const clap_plugin_t*, uint32_t*, uint32_t*)>);
static_assert(offsetof(clap_plugin_gui, can_resize) == 48);
static_assert(std::is_same_v<decltype(clap_plugin_gui::can_resize), bool (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_gui, get_resize_hints) == 56);
static_assert(std::is_same_v<decltype(clap_plugin_gui::get_resize_hints),
                             bool (*)(const clap_plugin_t*, clap_gui_resize_hints_t*)>);
static_assert(offsetof(clap_plugin_gui, adjust_size) == 64);
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::adjust_size), bool (*)(const clap_plugin_t*, uint32_t*, uint32_t*)>);
static_assert(offsetof(clap_plugin_gui, set_size) == 72);
// set_size takes the numbers by value, so the plugin can't correct them here. The host has to
// settle on a size through adjust_size first; false means that the size was not taken.
static_assert(std::is_same_v<decltype(clap_plugin_gui::set_size), bool (*)(const clap_plugin_t*, uint32_t, uint32_t)>);
static_assert(offsetof(clap_plugin_gui, set_parent) == 80);
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::set_parent), bool (*)(const clap_plugin_t*, const clap_window_t*)>);
static_assert(offsetof(clap_plugin_gui, set_transient) == 88);
// set_parent and set_transient both take a const clap_window and return bool. The first embeds the
// view in that window, the second keeps a separate window above it, and the slot is the one thing
// that distinguishes the calls.
static_assert(
    std::is_same_v<decltype(clap_plugin_gui::set_transient), bool (*)(const clap_plugin_t*, const clap_window_t*)>);
static_assert(offsetof(clap_plugin_gui, suggest_title) == 96);
static_assert(std::is_same_v<decltype(clap_plugin_gui::suggest_title), void (*)(const clap_plugin_t*, const char*)>);
static_assert(offsetof(clap_plugin_gui, show) == 104);
static_assert(std::is_same_v<decltype(clap_plugin_gui::show), bool (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_gui, hide) == 112);
static_assert(std::is_same_v<decltype(clap_plugin_gui::hide), bool (*)(const clap_plugin_t*)>);
// ---- clap_host_gui ----
static_assert(sizeof(clap_host_gui) == 40 && alignof(clap_host_gui) == 8);
static_assert(offsetof(clap_host_gui, resize_hints_changed) == 0);
static_assert(std::is_same_v<decltype(clap_host_gui::resize_hints_changed), void (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_gui, request_resize) == 8);
// This goes from plugin to host and passes the size by value, width first. The bool tells whether
// the host accepted the request, so the plugin shouldn't change its layout for good on false.
static_assert(
    std::is_same_v<decltype(clap_host_gui::request_resize), bool (*)(const clap_host_t*, uint32_t, uint32_t)>);
static_assert(offsetof(clap_host_gui, request_show) == 16);
static_assert(std::is_same_v<decltype(clap_host_gui::request_show), bool (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_gui, request_hide) == 24);
static_assert(std::is_same_v<decltype(clap_host_gui::request_hide), bool (*)(const clap_host_t*)>);
// The bool tells the plugin's side whether the window was also destroyed, as opposed to just
// closed. It is the one callback in this table with such an argument.
static_assert(offsetof(clap_host_gui, closed) == 32);
static_assert(std::is_same_v<decltype(clap_host_gui::closed), void (*)(const clap_host_t*, bool)>);
// ---- clap_remote_controls_page ----
static_assert(sizeof(clap_remote_controls_page) == 552 && alignof(clap_remote_controls_page) == 4);
static_assert(offsetof(clap_remote_controls_page, section_name) == 0);
static_assert(std::is_same_v<decltype(clap_remote_controls_page::section_name), char[256]>);
// The id sits between two 256-byte names: 0 to 255, then the id at 256, then 260 to 515. All parts
// are multiples of 4, so no padding is needed among them.
static_assert(offsetof(clap_remote_controls_page, page_id) == 256);
static_assert(std::is_same_v<decltype(clap_remote_controls_page::page_id), clap_id>);
static_assert(offsetof(clap_remote_controls_page, page_name) == 260);
static_assert(std::is_same_v<decltype(clap_remote_controls_page::page_name), char[256]>);
// The ids are embedded: 516 + 8 * 4 = 548. The array always has eight entries, and unused ones
// have to hold CLAP_INVALID_ID, because 0 would name a real parameter.
static_assert(offsetof(clap_remote_controls_page, param_ids) == 516);
static_assert(std::is_same_v<decltype(clap_remote_controls_page::param_ids), clap_id[8]>);
// One byte at 548, followed by three of padding, which brings the struct to 552, a multiple of 4.
// Without them the second element of an array of pages would be misaligned.
static_assert(offsetof(clap_remote_controls_page, is_for_preset) == 548);
static_assert(std::is_same_v<decltype(clap_remote_controls_page::is_for_preset), bool>);
// ---- clap_plugin_remote_controls ----
static_assert(sizeof(clap_plugin_remote_controls) == 16 && alignof(clap_plugin_remote_controls) == 8);
static_assert(offsetof(clap_plugin_remote_controls, count) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_remote_controls::count), uint32_t (*)(const clap_plugin_t*)>);
static_assert(offsetof(clap_plugin_remote_controls, get) == 8);
// The page is fetched by index and written into a record supplied by the caller, 552 bytes in
// size. The page's own id, which the host callback below works with, is found in page_id.
static_assert(std::is_same_v<decltype(clap_plugin_remote_controls::get),
                             bool (*)(const clap_plugin_t*, uint32_t, clap_remote_controls_page_t*)>);
// ---- clap_host_remote_controls ----
static_assert(sizeof(clap_host_remote_controls) == 16 && alignof(clap_host_remote_controls) == 8);
static_assert(offsetof(clap_host_remote_controls, changed) == 0);
static_assert(std::is_same_v<decltype(clap_host_remote_controls::changed), void (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_remote_controls, suggest_page) == 8);
// The argument is a page id and not the index used by get. Both are uint32_t, so handing over an
// index compiles and suggests the wrong page.
static_assert(std::is_same_v<decltype(clap_host_remote_controls::suggest_page), void (*)(const clap_host_t*, clap_id)>);
// ---- clap_plugin_preset_load ----
static_assert(sizeof(clap_plugin_preset_load) == 8 && alignof(clap_plugin_preset_load) == 8);
static_assert(offsetof(clap_plugin_preset_load, from_location) == 0);
// The arguments are the location kind, the location string and the load key, in the order also
// used by the host callbacks below. The two strings have one type, so exchanging them is not
// noticed by the compiler.
static_assert(std::is_same_v<decltype(clap_plugin_preset_load::from_location),
                             bool (*)(const clap_plugin_t*, uint32_t, const char*, const char*)>);
// ---- clap_host_preset_load ----
static_assert(sizeof(clap_host_preset_load) == 16 && alignof(clap_host_preset_load) == 8);
static_assert(offsetof(clap_host_preset_load, on_error) == 0);
// The first three values repeat what from_location received, so the host can match the report to
// its request. The int32_t is the system error code and comes before the message; it is signed,
// unlike the location kind.
static_assert(std::is_same_v<decltype(clap_host_preset_load::on_error),
                             void (*)(const clap_host_t*, uint32_t, const char*, const char*, int32_t, const char*)>);
static_assert(offsetof(clap_host_preset_load, loaded) == 8);
// The success report has the same opening arguments as on_error without the code and message.
// Loading has two outcomes and two callbacks, so the plugin should report one of them for a
// request.
static_assert(std::is_same_v<decltype(clap_host_preset_load::loaded),
                             void (*)(const clap_host_t*, uint32_t, const char*, const char*)>);
// ---- clap_plugin_timer_support ----
static_assert(sizeof(clap_plugin_timer_support) == 8 && alignof(clap_plugin_timer_support) == 8);
static_assert(offsetof(clap_plugin_timer_support, on_timer) == 0);
static_assert(std::is_same_v<decltype(clap_plugin_timer_support::on_timer), void (*)(const clap_plugin_t*, clap_id)>);
// ---- clap_host_timer_support ----
static_assert(sizeof(clap_host_timer_support) == 16 && alignof(clap_host_timer_support) == 8);
static_assert(offsetof(clap_host_timer_support, register_timer) == 0);
// The host chooses the timer id and writes it through the last argument, so it is valid only when
// the call returns true. The uint32_t is the period in milliseconds. The plugin has to keep the
// id, since on_timer and unregister_timer identify the timer by it.
static_assert(std::is_same_v<decltype(clap_host_timer_support::register_timer),
                             bool (*)(const clap_host_t*, uint32_t, clap_id*)>);
static_assert(offsetof(clap_host_timer_support, unregister_timer) == 8);
static_assert(
    std::is_same_v<decltype(clap_host_timer_support::unregister_timer), bool (*)(const clap_host_t*, clap_id)>);
// ---- clap_plugin_posix_fd_support ----
static_assert(sizeof(clap_plugin_posix_fd_support) == 8 && alignof(clap_plugin_posix_fd_support) == 8);
static_assert(offsetof(clap_plugin_posix_fd_support, on_fd) == 0);
// One callback serves all descriptors the plugin has registered, so the int has to be compared to
// tell them apart. The flags say what happened and can contain more than one CLAP_POSIX_FD_* bit.
static_assert(std::is_same_v<decltype(clap_plugin_posix_fd_support::on_fd),
                             void (*)(const clap_plugin_t*, int, clap_posix_fd_flags_t)>);
// ---- clap_host_posix_fd_support ----
static_assert(sizeof(clap_host_posix_fd_support) == 24 && alignof(clap_host_posix_fd_support) == 8);
static_assert(offsetof(clap_host_posix_fd_support, register_fd) == 0);
static_assert(std::is_same_v<decltype(clap_host_posix_fd_support::register_fd),
                             bool (*)(const clap_host_t*, int, clap_posix_fd_flags_t)>);
static_assert(offsetof(clap_host_posix_fd_support, modify_fd) == 8);
// register_fd and modify_fd have the same type, so their offsets 0 and 8 keep them apart.
// modify_fd applies to a descriptor that is already registered, and the new flags replace the old
// ones rather than adding to them.
static_assert(std::is_same_v<decltype(clap_host_posix_fd_support::modify_fd),
                             bool (*)(const clap_host_t*, int, clap_posix_fd_flags_t)>);
static_assert(offsetof(clap_host_posix_fd_support, unregister_fd) == 16);
// No flags here: the descriptor is removed altogether. It should be unregistered before it is
// closed, because the system can reuse the number for another file.
static_assert(std::is_same_v<decltype(clap_host_posix_fd_support::unregister_fd), bool (*)(const clap_host_t*, int)>);
// ---- clap_host_thread_check ----
static_assert(sizeof(clap_host_thread_check) == 16 && alignof(clap_host_thread_check) == 8);
// Both questions have the same type, so a swap would be seen only in the offsets, and at run time
// it would invert thread checks. The two answers are not opposites: a worker thread can get false
// from both.
static_assert(offsetof(clap_host_thread_check, is_main_thread) == 0);
static_assert(std::is_same_v<decltype(clap_host_thread_check::is_main_thread), bool (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_thread_check, is_audio_thread) == 8);
static_assert(std::is_same_v<decltype(clap_host_thread_check::is_audio_thread), bool (*)(const clap_host_t*)>);
// ---- clap_host_log ----
static_assert(sizeof(clap_host_log) == 8 && alignof(clap_host_log) == 8);
static_assert(offsetof(clap_host_log, log) == 0);
// The severity comes before the message, and the text is a finished string; there are no variable
// arguments, so formatting has to be done before the call.
static_assert(
    std::is_same_v<decltype(clap_host_log::log), void (*)(const clap_host_t*, clap_log_severity, const char*)>);
// ---- clap_context_menu_target ----
static_assert(sizeof(clap_context_menu_target) == 8 && alignof(clap_context_menu_target) == 4);
static_assert(offsetof(clap_context_menu_target, kind) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_target::kind), uint32_t>);
// For the parameter kind this holds the parameter's id; for the global kind it has no use. Check
// kind first, because the id alone can't show which case applies.
static_assert(offsetof(clap_context_menu_target, id) == 4);
static_assert(std::is_same_v<decltype(clap_context_menu_target::id), clap_id>);
// ---- clap_context_menu_entry ----
static_assert(sizeof(clap_context_menu_entry) == 16 && alignof(clap_context_menu_entry) == 8);
static_assert(offsetof(clap_context_menu_entry, label) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_entry::label), const char*>);
static_assert(offsetof(clap_context_menu_entry, is_enabled) == 8);
static_assert(std::is_same_v<decltype(clap_context_menu_entry::is_enabled), bool>);
// The one-byte flag at 8 is followed by three bytes of padding, so the id starts at 12 and the
// struct ends at 16. The id is what perform later receives when the user picks the entry.
static_assert(offsetof(clap_context_menu_entry, action_id) == 12);
static_assert(std::is_same_v<decltype(clap_context_menu_entry::action_id), clap_id>);
// ---- clap_context_menu_check_entry ----
static_assert(sizeof(clap_context_menu_check_entry) == 16 && alignof(clap_context_menu_check_entry) == 8);
static_assert(offsetof(clap_context_menu_check_entry, label) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_check_entry::label), const char*>);
static_assert(offsetof(clap_context_menu_check_entry, is_enabled) == 8);
static_assert(std::is_same_v<decltype(clap_context_menu_check_entry::is_enabled), bool>);
// The second flag uses byte 9, which is padding in clap_context_menu_entry, so action_id stays at
// 12 and the size at 16. The two records can't be told apart by size; the item kind passed along
// with them decides.
static_assert(offsetof(clap_context_menu_check_entry, is_checked) == 9);
static_assert(std::is_same_v<decltype(clap_context_menu_check_entry::is_checked), bool>);
static_assert(offsetof(clap_context_menu_check_entry, action_id) == 12);
static_assert(std::is_same_v<decltype(clap_context_menu_check_entry::action_id), clap_id>);
// ---- clap_context_menu_item_title ----
static_assert(sizeof(clap_context_menu_item_title) == 16 && alignof(clap_context_menu_item_title) == 8);
static_assert(offsetof(clap_context_menu_item_title, title) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_item_title::title), const char*>);
// 8 + 1 = 9 bytes of content, padded to 16 because of the pointer's alignment. There is no action
// id, so a title can't trigger perform.
static_assert(offsetof(clap_context_menu_item_title, is_enabled) == 8);
static_assert(std::is_same_v<decltype(clap_context_menu_item_title::is_enabled), bool>);
// ---- clap_context_menu_submenu ----
static_assert(sizeof(clap_context_menu_submenu) == 16 && alignof(clap_context_menu_submenu) == 8);
// The layout equals that of the title record, with label in place of title. A submenu is opened by
// an item with this record and closed by a separate END_SUBMENU item, so the two kinds have to be
// balanced.
static_assert(offsetof(clap_context_menu_submenu, label) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_submenu::label), const char*>);
static_assert(offsetof(clap_context_menu_submenu, is_enabled) == 8);
static_assert(std::is_same_v<decltype(clap_context_menu_submenu::is_enabled), bool>);
// ---- clap_context_menu_builder ----
static_assert(sizeof(clap_context_menu_builder) == 24 && alignof(clap_context_menu_builder) == 8);
static_assert(offsetof(clap_context_menu_builder, ctx) == 0);
static_assert(std::is_same_v<decltype(clap_context_menu_builder::ctx), void*>);
static_assert(offsetof(clap_context_menu_builder, add_item) == 8);
// The item is an untyped pointer, and the kind alone tells the builder which struct to read. The
// compiler can't check that they fit together: a kind of CHECK_ENTRY with a plain entry would read
// a padding byte as is_checked.
static_assert(std::is_same_v<decltype(clap_context_menu_builder::add_item),
                             bool (*)(const clap_context_menu_builder_t*, clap_context_menu_item_kind_t, const void*)>);
static_assert(offsetof(clap_context_menu_builder, supports) == 16);
// Takes the same kind values as add_item but no data. A caller can ask here first and leave out or
// replace items that the menu can't show.
static_assert(std::is_same_v<decltype(clap_context_menu_builder::supports),
                             bool (*)(const clap_context_menu_builder_t*, clap_context_menu_item_kind_t)>);
// ---- clap_plugin_context_menu ----
static_assert(sizeof(clap_plugin_context_menu) == 16 && alignof(clap_plugin_context_menu) == 8);
static_assert(offsetof(clap_plugin_context_menu, populate) == 0);
// populate reads the target and writes into the builder, both passed for the length of the call.
// It adds items and shows nothing itself; the bool reports whether that worked.
static_assert(std::is_same_v<decltype(clap_plugin_context_menu::populate),
                             bool (*)(const clap_plugin_t*, const clap_context_menu_target_t*,
                                      const clap_context_menu_builder_t*)>);
static_assert(offsetof(clap_plugin_context_menu, perform) == 8);
// The id is the action_id of the chosen entry, and the target is given again because the table
// keeps no state between populate and perform. The two calls therefore have to receive the same
// target to agree.
static_assert(std::is_same_v<decltype(clap_plugin_context_menu::perform),
                             bool (*)(const clap_plugin_t*, const clap_context_menu_target_t*, clap_id)>);
// ---- clap_host_context_menu ----
static_assert(sizeof(clap_host_context_menu) == 32 && alignof(clap_host_context_menu) == 8);
// The first two slots mirror clap_plugin_context_menu with the host as the first argument, so
// either side can fill a menu that the other one shows. Two more callbacks bring the table to 4 *
// 8 = 32 bytes.
static_assert(offsetof(clap_host_context_menu, populate) == 0);
static_assert(std::is_same_v<decltype(clap_host_context_menu::populate),
                             bool (*)(const clap_host_t*, const clap_context_menu_target_t*,
                                      const clap_context_menu_builder_t*)>);
static_assert(offsetof(clap_host_context_menu, perform) == 8);
static_assert(std::is_same_v<decltype(clap_host_context_menu::perform),
                             bool (*)(const clap_host_t*, const clap_context_menu_target_t*, clap_id)>);
static_assert(offsetof(clap_host_context_menu, can_popup) == 16);
static_assert(std::is_same_v<decltype(clap_host_context_menu::can_popup), bool (*)(const clap_host_t*)>);
static_assert(offsetof(clap_host_context_menu, popup) == 24);
// The three int32_t values are the screen index and then the x and y position. The type can't
// reveal a wrong order. They are signed, since a position may be negative on a desktop with
// several screens. can_popup should be asked first.
static_assert(
    std::is_same_v<decltype(clap_host_context_menu::popup),
                   bool (*)(const clap_host_t*, const clap_context_menu_target_t*, int32_t, int32_t, int32_t)>);

}  // namespace

// The test has no way to fail at run time; it gives the compile-time checks an entry in the test
// report. New checks belong in the namespace above, next to the struct they cover, and need no
// change here.
TEST(ClapAbi, DeclarationsMatchThePublishedLayout) {
    // The checks above run at compile time; reaching this line means they all held.
    SUCCEED();
}
