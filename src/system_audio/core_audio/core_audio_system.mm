// Core Audio's headers come after the boundary's: they define the aggregate-device keys as macros
// that carry the same names as the boundary's constants.
#include "system_audio/core_audio/core_audio_system.hpp"
#include "system_audio/core_audio/foundation_values.hpp"

#import <CoreAudio/AudioHardware.h>
#import <CoreAudio/AudioHardwareTapping.h>
#import <CoreAudio/CATapDescription.h>
#import <CoreFoundation/CoreFoundation.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace pemvira::audio::core_audio {
namespace {

// What a call answers when its text cannot be handed to Core Audio (not valid UTF-8).
constexpr OSStatus kUnconvertibleText = kAudioHardwareIllegalOperationError;

struct CfRelease {
  void operator()(CFTypeRef object) const { CFRelease(object); }
};
using OwnedCfString = std::unique_ptr<std::remove_pointer_t<CFStringRef>, CfRelease>;

::AudioObjectPropertyAddress apple_address(const AudioObjectPropertyAddress& address) {
  return ::AudioObjectPropertyAddress{address.mSelector, address.mScope, address.mElement};
}

std::optional<std::string> utf8_of(CFStringRef text) {
  const CFIndex length = CFStringGetLength(text);
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8);
  if (capacity == kCFNotFound) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(capacity) + 1, '\0');
  if (!CFStringGetCString(text, bytes.data(), capacity + 1, kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

// The Foundation arguments are parameters so that they stay alive for the whole Core Audio call,
// which sees them only through Core Foundation pointers.
OSStatus read_with_qualifier(AudioObjectID object, const ::AudioObjectPropertyAddress& address,
                             NSString* qualifier, UInt32* io_size, void* out_data) {
  CFStringRef reference = (__bridge CFStringRef)qualifier;
  return AudioObjectGetPropertyData(object, &address, sizeof reference, &reference, io_size,
                                    out_data);
}

OSStatus create_aggregate(NSDictionary* description, AudioObjectID* out_device) {
  return AudioHardwareCreateAggregateDevice((__bridge CFDictionaryRef)description, out_device);
}

}  // namespace

OSStatus CoreAudioSystem::create_process_tap(const TapDescription& description,
                                             AudioObjectID* out_tap) {
  @autoreleasepool {
    NSString* name = foundation_string(description.name);
    if (name == nil) {
      return kUnconvertibleText;
    }
    // Process objects (not process IDs) whose output the tap leaves out; none for the capture.
    NSMutableArray<NSNumber*>* excluded =
        [[NSMutableArray alloc] initWithCapacity:description.exclude_processes.size()];
    for (const AudioObjectID process : description.exclude_processes) {
      [excluded addObject:[NSNumber numberWithUnsignedInt:process]];
    }
    CATapDescription* tap =
        [[CATapDescription alloc] initMonoGlobalTapButExcludeProcesses:excluded];
    [tap setName:name];
    [tap setPrivate:description.is_private ? YES : NO];
    [tap setMuteBehavior:static_cast<CATapMuteBehavior>(description.mute_behavior)];
    return AudioHardwareCreateProcessTap(tap, out_tap);
  }
}

OSStatus CoreAudioSystem::destroy_process_tap(AudioObjectID tap) {
  return AudioHardwareDestroyProcessTap(tap);
}

OSStatus CoreAudioSystem::create_aggregate_device(const Dictionary& description,
                                                  AudioObjectID* out_device) {
  @autoreleasepool {
    NSDictionary* dictionary = foundation_dictionary(description);
    if (dictionary == nil) {
      return kUnconvertibleText;
    }
    return create_aggregate(dictionary, out_device);
  }
}

OSStatus CoreAudioSystem::destroy_aggregate_device(AudioObjectID device) {
  return AudioHardwareDestroyAggregateDevice(device);
}

OSStatus CoreAudioSystem::get_property_data_size(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::uint32_t* out_size) {
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  return AudioObjectGetPropertyDataSize(object, &apple, 0, nullptr, out_size);
}

OSStatus CoreAudioSystem::get_property_data(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            const std::optional<std::string>& qualifier,
                                            std::uint32_t* io_size, void* out_data) {
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  if (!qualifier) {
    return AudioObjectGetPropertyData(object, &apple, 0, nullptr, io_size, out_data);
  }
  @autoreleasepool {
    NSString* text = foundation_string(*qualifier);
    if (text == nil) {
      return kUnconvertibleText;
    }
    return read_with_qualifier(object, apple, text, io_size, out_data);
  }
}

StringProperty CoreAudioSystem::get_string_property(AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address) {
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  CFStringRef value = nullptr;
  UInt32 size = sizeof value;
  const OSStatus status = AudioObjectGetPropertyData(object, &apple, 0, nullptr, &size, &value);
  // The caller owns the string Core Audio hands out, whatever the status says.
  const OwnedCfString owned(value);
  StringProperty result{status, std::nullopt};
  if (status == kAudioHardwareNoError && value != nullptr) {
    result.value = utf8_of(value);
  }
  return result;
}

}  // namespace pemvira::audio::core_audio
