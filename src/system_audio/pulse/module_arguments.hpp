// Argument strings of the sound-server modules that make up the capture device, and the checks
// that keep untrusted text out of them.
//
// PulseAudio 16, PipeWire 0.3.65 and PipeWire 0.3.70+ unescape quoted module arguments in three
// different ways, so no escaping works on all of them. Texts are therefore placed inside two
// fixed levels of quotes (`key='prop="text"'`) and any text that would need escaping is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemvira::audio::pulse {

// True when `text` can sit inside the two levels of quotes unchanged: valid UTF-8, not empty,
// and without `"`, `'`, `\` or control characters.
bool is_quotable_text(std::string_view text);

// True when `name` can be passed bare as a source or sink name: not empty, no white space,
// quotes, backslash, `=` or control characters.
bool is_plain_name(std::string_view name);

// The names of the helper objects, all derived from the device's fixed UID so that every
// helper module carries it in its arguments.
struct HelperNames {
  std::string device;         // the input source the page opens: the UID itself
  std::string mix;            // the two-channel null sink both loopbacks feed
  std::string mix_monitor;    // its monitor, the device's master
  std::string mic_stage;      // the microphone mixed to mono
  std::string voice;          // the null sink the echo canceller plays the cleaned channels into
  std::string voice_monitor;  // its monitor, the device's master when the canceller runs
};
HelperNames helper_names(std::string_view device_uid);

// The tap's source name, derived from the fixed UID of the capture device.
std::string tap_source_name(std::string_view capture_uid);

struct ModuleLoad {
  std::string module;     // e.g. "module-loopback"
  std::string arguments;  // the argument string
  friend bool operator==(const ModuleLoad&, const ModuleLoad&) = default;
};

// What each module of the capture's graph does, in the order the graph is built: the tap first,
// the device the page opens last. Each depends only on roles before it, so releasing them in the
// reverse order never leaves a module whose source or sink is gone (on PipeWire such a module is
// relinked elsewhere rather than removed).
enum class ModuleRole : std::uint8_t {
  tap,                  // the mono mix of the default output's monitor
  microphone_stage,     // the microphone mixed to mono
  mix,                  // the null sink both loopbacks feed
  microphone_loopback,  // the microphone's stage into the mix's first channel
  tap_loopback,         // the tap into the mix's last channel
  voice_sink,           // the null sink the echo canceller plays into
  device,               // the input source the page opens
};
inline constexpr std::size_t kModuleRoles = 7;

struct RoleLoad {
  ModuleRole role;
  ModuleLoad load;
};

// The tap: a mono mix of the default sink's monitor, hidden from device lists as a monitor.
ModuleLoad tap_module(std::string_view tap_name, std::string_view sink_monitor);

// What the device is built from; texts already checked by the caller.
struct DevicePlan {
  std::string device_uid;
  std::string device_name;                // the description the page sees
  std::string tap_name;                   // the tap's source
  std::optional<std::string> microphone;  // the microphone's source, when there is one
  std::uint32_t rate = 48000;             // the tap's rate, and the device's
  // The mix's rate when it is not the tap's (the device then converts it back; see
  // kSteadyMixRate).
  std::optional<std::uint32_t> mix_rate;
  unsigned latency_msec = 60;  // target delay of each loopback
  // The device presents what the echo canceller makes of the microphone and the tap (only with
  // a microphone): the voice sink's monitor, or with `voice_pipe` a source that reads the
  // stage's audio from that FIFO.
  bool voice_stage = false;
  std::optional<std::string> voice_pipe;
};

// A rate for the mix on PulseAudio. Its null sink advances its clock by the length of each block
// it renders in whole microseconds, rounded down; at 48 kHz most blocks the loopbacks hand it are
// no whole number of microseconds, so the mix, and the device with it, ran about 0.03 % fast:
// a second of extra audio per hour, and the loopbacks stretched the meeting to fill it. At 50 kHz
// every frame is 20 µs.
inline constexpr std::uint32_t kSteadyMixRate = 50000;

// The modules of the device, in load order: [mic stage, ] mix, [mic loopback, ] tap loopback,
// [voice sink, ] device. Without a microphone everything is mono and the tap alone feeds the mix.
std::vector<RoleLoad> device_modules(const DevicePlan& plan);

// The loopback that carries the tap into the mix: the last channel with a microphone, the only
// one without.
ModuleLoad tap_loopback_module(const DevicePlan& plan);

// The device itself: a remap source over what the echo canceller plays (voice_source), or the
// mix's monitor.
ModuleLoad device_module(const DevicePlan& plan);

// The source that carries the echo canceller's audio: the voice pipe's source, or the voice
// sink's monitor.
std::string voice_source(const DevicePlan& plan);

// One `key=value` pair of a module argument string, outer quotes removed.
struct ModuleArgument {
  std::string key;
  std::string value;
};
std::vector<ModuleArgument> parse_module_arguments(std::string_view arguments);

// True when one of the argument values is `name` or starts with `name.`: the module is one of
// the helpers built for `name` (or is that device itself).
bool carries_name(std::string_view arguments, std::string_view name);

// True when the argument `key` has exactly the value `value`.
bool has_argument(std::string_view arguments, std::string_view key, std::string_view value);

}  // namespace pemvira::audio::pulse
