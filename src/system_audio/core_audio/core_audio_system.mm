// Core Audio's headers come after the boundary's: they define the aggregate-device keys as macros
// that carry the same names as the boundary's constants.
#include "system_audio/core_audio/core_audio_system.hpp"
#include "system_audio/core_audio/foundation_values.hpp"

#import <CoreAudio/AudioHardware.h>
#import <CoreAudio/AudioHardwareTapping.h>
#import <CoreAudio/CATapDescription.h>
#import <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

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

// A CFType-valued property is written as the reference itself; the Foundation value stays alive
// for the call as its parameter.
OSStatus set_reference(AudioObjectID object, const ::AudioObjectPropertyAddress& address,
                       id value) {
  CFTypeRef reference = (__bridge CFTypeRef)value;
  return AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof reference, &reference);
}

}  // namespace

struct CoreAudioSystem::Listeners {
  struct Entry {
    AudioObjectID object;
    ::AudioObjectPropertyAddress address;
    std::shared_ptr<const PropertyListener> listener;
    AudioObjectPropertyListenerBlock block;
  };
  dispatch_queue_t queue =
      dispatch_queue_create("jp.pemvira.desktop.audio-listeners", DISPATCH_QUEUE_SERIAL);
  std::mutex mutex;
  std::vector<Entry> entries;  // guarded by mutex
};

CoreAudioSystem::CoreAudioSystem() : listeners_(std::make_unique<Listeners>()) {}

CoreAudioSystem::~CoreAudioSystem() = default;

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

StringListProperty CoreAudioSystem::get_string_list_property(
    AudioObjectID object, const AudioObjectPropertyAddress& address) {
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  CFArrayRef value = nullptr;
  UInt32 size = sizeof value;
  const OSStatus status = AudioObjectGetPropertyData(object, &apple, 0, nullptr, &size, &value);
  // The caller owns the array Core Audio hands out, whatever the status says.
  NSArray* list = (__bridge_transfer NSArray*)value;
  StringListProperty result{status, {}};
  if (status != kAudioHardwareNoError || list == nil) {
    return result;
  }
  for (NSUInteger i = 0; i < list.count; ++i) {
    id item = [list objectAtIndex:i];
    if (![item isKindOfClass:[NSString class]]) {
      return {kAudioHardwareIllegalOperationError, {}};
    }
    auto text = utf8_of((__bridge CFStringRef)item);
    if (!text) {
      return {kUnconvertibleText, {}};
    }
    result.values.push_back(std::move(*text));
  }
  return result;
}

OSStatus CoreAudioSystem::set_string_list_property(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   const std::vector<std::string>& values) {
  @autoreleasepool {
    NSMutableArray<NSString*>* list = [[NSMutableArray alloc] initWithCapacity:values.size()];
    for (const std::string& value : values) {
      NSString* text = foundation_string(value);
      if (text == nil) {
        return kUnconvertibleText;
      }
      [list addObject:text];
    }
    return set_reference(object, apple_address(address), list);
  }
}

OSStatus CoreAudioSystem::set_string_property(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address,
                                              const std::string& value) {
  @autoreleasepool {
    NSString* text = foundation_string(value);
    if (text == nil) {
      return kUnconvertibleText;
    }
    return set_reference(object, apple_address(address), text);
  }
}

OSStatus CoreAudioSystem::add_property_listener(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                std::shared_ptr<const PropertyListener> listener) {
  if (listener == nullptr) {
    return kAudioHardwareIllegalOperationError;
  }
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  // The block holds the listener: it stays alive for as long as Core Audio may call it.
  std::shared_ptr<const PropertyListener> held = listener;
  AudioObjectPropertyListenerBlock block = ^(UInt32, const ::AudioObjectPropertyAddress*) {
    (*held)();
  };
  std::lock_guard lock(listeners_->mutex);
  const OSStatus status =
      AudioObjectAddPropertyListenerBlock(object, &apple, listeners_->queue, block);
  if (status == kAudioHardwareNoError) {
    listeners_->entries.push_back({object, apple, std::move(listener), block});
  }
  return status;
}

OSStatus CoreAudioSystem::remove_property_listener(
    AudioObjectID object, const AudioObjectPropertyAddress& address,
    const std::shared_ptr<const PropertyListener>& listener) {
  const ::AudioObjectPropertyAddress apple = apple_address(address);
  AudioObjectPropertyListenerBlock block = nil;
  {
    std::lock_guard lock(listeners_->mutex);
    auto& entries = listeners_->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->object == object && it->address.mSelector == apple.mSelector &&
          it->address.mScope == apple.mScope && it->address.mElement == apple.mElement &&
          it->listener == listener) {
        block = it->block;
        entries.erase(it);
        break;
      }
    }
  }
  if (block == nil) {
    return kAudioHardwareBadObjectError;
  }
  const OSStatus status =
      AudioObjectRemovePropertyListenerBlock(object, &apple, listeners_->queue, block);
  // A call that Core Audio queued before the removal runs first; after this, none is left.
  dispatch_sync(listeners_->queue, ^{
                });
  return status;
}

}  // namespace pemvira::audio::core_audio
