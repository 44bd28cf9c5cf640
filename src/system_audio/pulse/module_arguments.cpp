/*
 * Turns a DevicePlan into the module names and argument strings that build the capture device, and
 * reads such strings back to recognise modules already on the server. The two text checks come
 * first: the builders paste names and descriptions in unchanged, so callers must have passed them
 * through is_plain_name or is_quotable_text. Helper names all come from helper_names, so that one
 * module's output matches the next one's input. Nothing here talks to the server or keeps state;
 * the strings are loaded, listed and compared elsewhere.
 */
#include "system_audio/pulse/module_arguments.hpp"

#include <cstddef>

namespace pemvira::audio::pulse {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  // Plain char may be signed, in which case bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + length - 1]; a sequence cut off by the
  // end of the text is refused here.
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits: for C3 A9 the lead leaves 0x03, and (0x03 << 6) | 0x29
    // gives U+00E9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by sequence length, the smallest code point that needs that many bytes. C0 AF decodes
  // to 0x2F, below the 0x80 a two-byte form must reach, so it is refused.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  // C1 control characters.
  if (code >= 0x80 && code <= 0x9F) {
    // C2 85 is well-formed UTF-8 for U+0085, yet it gets the same 0, so is_quotable_text refuses
    // these controls along with the ASCII ones.
    return 0;
  }
  return length;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The single quotes hold the whole property list together as one argument, the double quotes hold
// the description as one property: 'device.description="Desk" device.class=monitor'. A quote
// inside the description would end one of the two levels early.
std::string description_properties(std::string_view description, std::string_view extra = {}) {
  std::string text = "'device.description=\"";
  text += description;
  text += '"';
  if (!extra.empty()) {
    text += ' ';
    text += extra;
  }
  text += '\'';
  return text;
}

// With the mix at a rate of its own, each loopback converts as it records, so that what it queues
// is already at the mix's rate: converting on the mix's side instead left the loopback feeding
// silence for the first second or two.
std::string loopback_arguments(std::string_view source, std::string_view sink,
                               std::string_view channel_map, const DevicePlan& plan,
                               std::string_view stream_name) {
  std::string args = "source=";
  args += source;
  args += " sink=";
  args += sink;
  args += " channels=1 channel_map=";
  args += channel_map;
  // Without a mix rate the argument is left out altogether, rather than filled with plan.rate.
  if (plan.mix_rate) {
    args += " rate=" + std::to_string(*plan.mix_rate);
  }
  args += " latency_msec=" + std::to_string(plan.latency_msec);
  // Pins both ends, so that the server does not move the loopback's streams to another source or
  // sink.
  args += " source_dont_move=true sink_dont_move=true";
  args += " sink_input_properties='media.name=\"";
  args += stream_name;
  args += "\"' source_output_properties='media.name=\"";
  args += stream_name;
  args += "\"'";
  return args;
}

}  // namespace

bool is_quotable_text(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\') {
      return false;
    }
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      return false;
    }
    // Steps over the whole sequence, so the ASCII tests above see only first bytes, never a
    // continuation byte.
    i += length;
  }
  return true;
}

bool is_plain_name(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The bound includes 0x20, so a space is refused here although is_quotable_text allows it.
    // Bare values end at white space.
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '=') {
      return false;
    }
  }
  return is_quotable_text(name);
}

HelperNames helper_names(std::string_view device_uid) {
  const std::string uid(device_uid);
  // Filled by position: the order must stay that of the fields in HelperNames. The .monitor names
  // are not free to choose, as the server gives a sink's monitor the sink's name plus that suffix.
  return HelperNames{uid,          uid + ".mix",   uid + ".mix.monitor",
                     uid + ".mic", uid + ".voice", uid + ".voice.monitor"};
}

std::string tap_source_name(std::string_view capture_uid) {
  // Shares the UID and dot prefix of the helpers, so a carries_name search for the UID finds the
  // tap too.
  return std::string(capture_uid) + ".tap";
}

ModuleLoad tap_module(std::string_view tap_name, std::string_view sink_monitor) {
  std::string args = "source_name=";
  args += tap_name;
  args += " master=";
  args += sink_monitor;
  args += " channels=1 channel_map=mono source_properties=";
  args += description_properties("PEMVIRA system output tap", "device.class=monitor");
  return {"module-remap-source", args};
}

// The tap is not in the list and must already exist, since the tap loopback names it as source.
// With a microphone and voice stage the result has six entries; without a microphone it has three:
// mix, tap loopback, device.
std::vector<RoleLoad> device_modules(const DevicePlan& plan) {
  const HelperNames names = helper_names(plan.device_uid);
  const bool with_mic = plan.microphone.has_value();
  std::vector<RoleLoad> modules;

  if (with_mic) {
    // Its own mono stage: a one-channel loopback straight from a stereo microphone would keep
    // only the left side.
    modules.push_back(
        {ModuleRole::microphone_stage,
         {"module-remap-source",
          "source_name=" + names.mic_stage + " master=" + *plan.microphone +
              " channels=1 channel_map=mono source_properties=" +
              description_properties("PEMVIRA microphone (internal)", "device.class=monitor")}});
  }

  modules.push_back(
      {ModuleRole::mix,
       {"module-null-sink",
        "sink_name=" + names.mix + " rate=" + std::to_string(plan.mix_rate.value_or(plan.rate)) +
            (with_mic ? " channels=2 channel_map=front-left,front-right"
                      : " channels=1 channel_map=mono") +
            " sink_properties=" + description_properties("PEMVIRA capture mix (internal)")}});

  if (with_mic) {
    // The microphone goes to the left channel and the tap to the right, so the two stay separate
    // in the mix.
    modules.push_back(
        {ModuleRole::microphone_loopback,
         {"module-loopback", loopback_arguments(names.mic_stage, names.mix, "front-left", plan,
                                                "PEMVIRA capture: microphone")}});
  }
  modules.push_back({ModuleRole::tap_loopback, tap_loopback_module(plan)});

  // A voice stage without a microphone adds nothing, and a voice pipe counts only when the stage
  // is on. device_module picks its master by the same condition; the two must change together.
  if (with_mic && plan.voice_stage && plan.voice_pipe) {
    // A source with no clock of its own: it delivers what the stage writes, as the stage writes
    // it, so that the device runs at the microphone's pace and a stage that is late makes the
    // device late, never silent.
    modules.push_back(
        {ModuleRole::voice_sink,
         {"module-pipe-source",
          "source_name=" + names.voice + " file=" + *plan.voice_pipe +
              " format=float32le rate=" + std::to_string(plan.rate) +
              " channels=2 channel_map=front-left,front-right source_properties=" +
              description_properties("PEMVIRA capture voice (internal)", "device.class=monitor")}});
  } else if (with_mic && plan.voice_stage) {
    // At the mix's rate, for the same steady clock.
    modules.push_back({ModuleRole::voice_sink,
                       {"module-null-sink",
                        "sink_name=" + names.voice +
                            " rate=" + std::to_string(plan.mix_rate.value_or(plan.rate)) +
                            " channels=2 channel_map=front-left,front-right sink_properties=" +
                            description_properties("PEMVIRA capture voice (internal)")}});
  }
  modules.push_back({ModuleRole::device, device_module(plan)});
  return modules;
}

ModuleLoad device_module(const DevicePlan& plan) {
  const HelperNames names = helper_names(plan.device_uid);
  const bool with_mic = plan.microphone.has_value();
  // Whichever source is chosen has to be loaded before the device, which is why device_modules
  // appends the device last.
  const std::string master = with_mic && plan.voice_stage ? voice_source(plan) : names.mix_monitor;
  // Channels and map always explicit: PipeWire's remap source does not inherit them.
  return {"module-remap-source",
          "source_name=" + names.device + " master=" + master +
              (with_mic ? " channels=2 channel_map=front-left,front-right"
                        : " channels=1 channel_map=mono") +
              (plan.mix_rate ? " rate=" + std::to_string(plan.rate) : "") +
              " source_properties=" + description_properties(plan.device_name)};
}

// Looks only at the pipe, not at voice_stage, so the caller decides first whether there is a
// stage. A pipe source is recorded under its own name, a null sink through its monitor.
std::string voice_source(const DevicePlan& plan) {
  const HelperNames names = helper_names(plan.device_uid);
  return plan.voice_pipe ? names.voice : names.voice_monitor;
}

// Also used to add the loopback back while the device is live, so it depends on the plan alone.
// The channel must be one that the mix's own map has.
ModuleLoad tap_loopback_module(const DevicePlan& plan) {
  return {"module-loopback", loopback_arguments(plan.tap_name, helper_names(plan.device_uid).mix,
                                                plan.microphone ? "front-right" : "mono", plan,
                                                "PEMVIRA capture: system output")};
}

std::vector<ModuleArgument> parse_module_arguments(std::string_view arguments) {
  std::vector<ModuleArgument> result;
  std::size_t i = 0;
  const std::size_t n = arguments.size();
  while (i < n) {
    while (i < n && is_space(arguments[i])) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    ModuleArgument argument;
    // A word without an equals sign still becomes an entry, with an empty value.
    while (i < n && arguments[i] != '=' && !is_space(arguments[i])) {
      argument.key += arguments[i++];
    }
    if (i < n && arguments[i] == '=') {
      ++i;
      if (i < n && (arguments[i] == '\'' || arguments[i] == '"')) {
        const char quote = arguments[i++];
        while (i < n && arguments[i] != quote) {
          // A backslash and the character after it are both kept as they stand, so an escaped
          // quote does not end the value and nothing is unescaped.
          if (arguments[i] == '\\' && i + 1 < n) {
            argument.value += arguments[i++];
          }
          argument.value += arguments[i++];
        }
        // With no closing quote the value runs to the end of the text and i ends at n + 1, which
        // the i < n tests take as finished.
        ++i;  // the closing quote
      } else {
        while (i < n && !is_space(arguments[i])) {
          argument.value += arguments[i++];
        }
      }
    }
    result.push_back(std::move(argument));
  }
  return result;
}

// Values of all keys are compared, so a loopback is found through its source or sink. The dot
// keeps neighbours apart: for cap, both cap and cap.mix.monitor match, cap2.mix does not.
bool carries_name(std::string_view arguments, std::string_view name) {
  for (const ModuleArgument& argument : parse_module_arguments(arguments)) {
    const std::string_view value = argument.value;
    if (value == name ||
        (value.size() > name.size() && value.starts_with(name) && value[name.size()] == '.')) {
      return true;
    }
  }
  return false;
}

// Naming the key separates the module that creates a source (source_name=) from one that merely
// records it (source= or master=). If a key is repeated, one matching occurrence is enough.
bool has_argument(std::string_view arguments, std::string_view key, std::string_view value) {
  for (const ModuleArgument& argument : parse_module_arguments(arguments)) {
    if (argument.key == key && argument.value == value) {
      return true;
    }
  }
  return false;
}

}  // namespace pemvira::audio::pulse
