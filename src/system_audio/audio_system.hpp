// The audio-system boundary: one virtual call per Core Audio call that the capture makes, with
// Core Audio's own types and codes. The capture code above it reads like the algorithm it
// implements; each adapter (Core Audio, the Linux sound server, the simulated system) translates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pemvira::audio {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using PropertySelector = std::uint32_t;
using PropertyScope = std::uint32_t;
using PropertyElement = std::uint32_t;

constexpr std::uint32_t four_cc(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Values as Apple documents them (AudioHardware.h, AudioHardwareTapping.h, CoreAudioTypes.h).
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr PropertyElement kAudioObjectPropertyElementMain = 0;
inline constexpr PropertyScope kAudioObjectPropertyScopeGlobal = four_cc("glob");
inline constexpr PropertyScope kAudioObjectPropertyScopeInput = four_cc("inpt");
inline constexpr PropertySelector kAudioHardwarePropertyDefaultInputDevice = four_cc("dIn ");
inline constexpr PropertySelector kAudioHardwarePropertyTranslateUIDToDevice = four_cc("uidd");
inline constexpr PropertySelector kAudioDevicePropertyDeviceUID = four_cc("uid ");
inline constexpr PropertySelector kAudioDevicePropertyStreamConfiguration = four_cc("slay");
inline constexpr PropertySelector kAudioTapPropertyUID = four_cc("tuid");
inline constexpr PropertySelector kAudioTapPropertyFormat = four_cc("tfmt");
inline constexpr PropertySelector kAudioHardwarePropertyDevices = four_cc("dev#");
inline constexpr PropertySelector kAudioAggregateDevicePropertyFullSubDeviceList = four_cc("grup");
inline constexpr PropertySelector kAudioAggregateDevicePropertyMainSubDevice = four_cc("amst");
// Errors an adapter may answer with (kAudioHardware*Error).
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(four_cc("what"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(four_cc("!obj"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError =
    static_cast<OSStatus>(four_cc("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError =
    static_cast<OSStatus>(four_cc("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError =
    static_cast<OSStatus>(four_cc("nope"));
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(four_cc("stop"));

// Aggregate-device and sub-entry key strings (the kAudio...Key #defines).
inline constexpr char kAudioAggregateDeviceNameKey[] = "name";
inline constexpr char kAudioAggregateDeviceUIDKey[] = "uid";
inline constexpr char kAudioAggregateDeviceIsPrivateKey[] = "private";
inline constexpr char kAudioAggregateDeviceIsStackedKey[] = "stacked";
inline constexpr char kAudioAggregateDeviceTapAutoStartKey[] = "tapautostart";
inline constexpr char kAudioAggregateDeviceTapListKey[] = "taps";
inline constexpr char kAudioAggregateDeviceSubDeviceListKey[] = "subdevices";
inline constexpr char kAudioAggregateDeviceMainSubDeviceKey[] = "master";
inline constexpr char kAudioSubTapUIDKey[] = "uid";
inline constexpr char kAudioSubTapDriftCompensationKey[] = "drift";
inline constexpr char kAudioSubDeviceUIDKey[] = "uid";
inline constexpr char kAudioSubDeviceDriftCompensationKey[] = "drift";

inline constexpr std::uint32_t CATapUnmuted = 0;

struct AudioObjectPropertyAddress {
  PropertySelector mSelector;
  PropertyScope mScope;
  PropertyElement mElement;
  friend bool operator==(const AudioObjectPropertyAddress&,
                         const AudioObjectPropertyAddress&) = default;
};

// What CATapDescription is given: initMonoGlobalTapButExcludeProcesses: with these process
// object IDs, then setName:, setPrivate:, setMuteBehavior:.
struct TapDescription {
  std::vector<AudioObjectID> exclude_processes;  // empty: every process is tapped
  std::string name;
  bool is_private = false;
  std::uint32_t mute_behavior = CATapUnmuted;
};

// The aggregate-device dictionary, keys in insertion order. Numbers are signed 32-bit
// (NSNumber numberWithInt:), never booleans.
struct DictionaryEntry;
using Dictionary = std::vector<DictionaryEntry>;
using DictionaryValue = std::variant<std::int32_t, std::string, std::vector<Dictionary>>;
struct DictionaryEntry {
  std::string key;
  DictionaryValue value;
  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// A CFStringRef property read: the status, and the string when one came back (it may be null
// even with status 0).
struct StringProperty {
  OSStatus status = kAudioHardwareNoError;
  std::optional<std::string> value;  // UTF-8
};

// A CFArrayRef-of-CFStringRef property read: the status, and the strings when status is 0.
struct StringListProperty {
  OSStatus status = kAudioHardwareNoError;
  std::vector<std::string> values;  // UTF-8
};

// A property listener (AudioObjectPropertyListenerBlock). It runs on the system's own thread,
// never inside a call of the caller's, and is told only that the property may have changed: it
// reads what it needs.
using PropertyListener = std::function<void()>;

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;

  // AudioHardwareCreateProcessTap / AudioHardwareDestroyProcessTap
  virtual OSStatus create_process_tap(const TapDescription& description,
                                      AudioObjectID* out_tap) = 0;
  virtual OSStatus destroy_process_tap(AudioObjectID tap) = 0;
  // AudioHardwareCreateAggregateDevice / AudioHardwareDestroyAggregateDevice
  virtual OSStatus create_aggregate_device(const Dictionary& description,
                                           AudioObjectID* out_device) = 0;
  virtual OSStatus destroy_aggregate_device(AudioObjectID device) = 0;
  // AudioObjectGetPropertyDataSize
  virtual OSStatus get_property_data_size(AudioObjectID object,
                                          const AudioObjectPropertyAddress& address,
                                          std::uint32_t* out_size) = 0;
  // AudioObjectGetPropertyData into plain bytes; *io_size is the buffer's size on entry and the
  // bytes written on return. `qualifier` is the CFStringRef qualifier, when the property takes one.
  virtual OSStatus get_property_data(AudioObjectID object,
                                     const AudioObjectPropertyAddress& address,
                                     const std::optional<std::string>& qualifier,
                                     std::uint32_t* io_size, void* out_data) = 0;
  // AudioObjectGetPropertyData of a CFStringRef-valued property, converted to UTF-8 and released.
  virtual StringProperty get_string_property(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address) = 0;

  // AudioObjectGetPropertyData of a CFArrayRef of CFStringRefs, converted and released.
  virtual StringListProperty get_string_list_property(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address) {
    (void)object;
    (void)address;
    return {kAudioHardwareUnknownPropertyError, {}};
  }
  // AudioObjectSetPropertyData with a CFArrayRef of CFStringRefs, or with one CFStringRef.
  virtual OSStatus set_string_list_property(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            const std::vector<std::string>& values) {
    (void)object;
    (void)address;
    (void)values;
    return kAudioHardwareUnknownPropertyError;
  }
  virtual OSStatus set_string_property(AudioObjectID object,
                                       const AudioObjectPropertyAddress& address,
                                       const std::string& value) {
    (void)object;
    (void)address;
    (void)value;
    return kAudioHardwareUnknownPropertyError;
  }
  // AudioObjectAddPropertyListenerBlock / AudioObjectRemovePropertyListenerBlock. A listener is
  // known by its pointer. Once remove returns, the listener is not running and never runs again;
  // so remove must not be called from inside the listener.
  virtual OSStatus add_property_listener(AudioObjectID object,
                                         const AudioObjectPropertyAddress& address,
                                         std::shared_ptr<const PropertyListener> listener) {
    (void)object;
    (void)address;
    (void)listener;
    return kAudioHardwareUnknownPropertyError;
  }
  virtual OSStatus remove_property_listener(
      AudioObjectID object, const AudioObjectPropertyAddress& address,
      const std::shared_ptr<const PropertyListener>& listener) {
    (void)object;
    (void)address;
    (void)listener;
    return kAudioHardwareUnknownPropertyError;
  }

  // Not a Core Audio call: the system's own readable reason for its most recent failed call, for
  // the capture log. Core Audio gives none; a sound server does.
  virtual std::string last_failure() const { return {}; }
};

// The parts of AudioStreamBasicDescription and AudioBufferList that the capture reads.
inline constexpr std::size_t kAudioStreamBasicDescriptionSize = 40;
inline constexpr std::size_t kAsbdSampleRateOffset = 0;         // Float64 mSampleRate
inline constexpr std::size_t kAsbdChannelsPerFrameOffset = 28;  // UInt32 mChannelsPerFrame
inline constexpr std::size_t kBufferListFirstBufferOffset = 8;  // after mNumberBuffers + padding
inline constexpr std::size_t kAudioBufferSize = 16;  // mNumberChannels, mDataByteSize, mData

}  // namespace pemvira::audio
