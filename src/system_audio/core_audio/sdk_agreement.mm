// Compile-time proof that the audio-system boundary's constants and the byte layouts the capture
// reads agree with the SDK it is built against. Nothing here runs.
#include "system_audio/audio_system.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// The boundary's key strings, taken before Core Audio's headers define macros of the same names.
namespace pemvira::audio::core_audio {
namespace boundary_keys {
constexpr std::string_view name = kAudioAggregateDeviceNameKey;
constexpr std::string_view uid = kAudioAggregateDeviceUIDKey;
constexpr std::string_view is_private = kAudioAggregateDeviceIsPrivateKey;
constexpr std::string_view is_stacked = kAudioAggregateDeviceIsStackedKey;
constexpr std::string_view tap_auto_start = kAudioAggregateDeviceTapAutoStartKey;
constexpr std::string_view tap_list = kAudioAggregateDeviceTapListKey;
constexpr std::string_view sub_device_list = kAudioAggregateDeviceSubDeviceListKey;
constexpr std::string_view main_sub_device = kAudioAggregateDeviceMainSubDeviceKey;
constexpr std::string_view sub_tap_uid = kAudioSubTapUIDKey;
constexpr std::string_view sub_tap_drift = kAudioSubTapDriftCompensationKey;
constexpr std::string_view sub_device_uid = kAudioSubDeviceUIDKey;
constexpr std::string_view sub_device_drift = kAudioSubDeviceDriftCompensationKey;
}  // namespace boundary_keys
}  // namespace pemvira::audio::core_audio

#import <CoreAudio/AudioHardware.h>
#import <CoreAudio/CATapDescription.h>

namespace pemvira::audio::core_audio {
namespace keys = boundary_keys;

static_assert(keys::name == kAudioAggregateDeviceNameKey);
static_assert(keys::uid == kAudioAggregateDeviceUIDKey);
static_assert(keys::is_private == kAudioAggregateDeviceIsPrivateKey);
static_assert(keys::is_stacked == kAudioAggregateDeviceIsStackedKey);
static_assert(keys::tap_auto_start == kAudioAggregateDeviceTapAutoStartKey);
static_assert(keys::tap_list == kAudioAggregateDeviceTapListKey);
static_assert(keys::sub_device_list == kAudioAggregateDeviceSubDeviceListKey);
static_assert(keys::main_sub_device == kAudioAggregateDeviceMainSubDeviceKey);
static_assert(keys::sub_tap_uid == kAudioSubTapUIDKey);
static_assert(keys::sub_tap_drift == kAudioSubTapDriftCompensationKey);
static_assert(keys::sub_device_uid == kAudioSubDeviceUIDKey);
static_assert(keys::sub_device_drift == kAudioSubDeviceDriftCompensationKey);

// Types: the boundary's status and object IDs are Core Audio's own.
static_assert(std::is_same_v<audio::OSStatus, ::OSStatus>);
static_assert(std::is_same_v<audio::AudioObjectID, ::AudioObjectID>);

// Selectors, scopes, elements, objects and statuses.
static_assert(audio::kAudioHardwareNoError == ::kAudioHardwareNoError);
static_assert(audio::kAudioObjectUnknown == ::kAudioObjectUnknown);
static_assert(audio::kAudioObjectSystemObject == ::kAudioObjectSystemObject);
static_assert(audio::kAudioObjectPropertyElementMain == ::kAudioObjectPropertyElementMain);
static_assert(audio::kAudioObjectPropertyScopeGlobal == ::kAudioObjectPropertyScopeGlobal);
static_assert(audio::kAudioObjectPropertyScopeInput == ::kAudioObjectPropertyScopeInput);
static_assert(audio::kAudioHardwarePropertyDefaultInputDevice ==
              ::kAudioHardwarePropertyDefaultInputDevice);
static_assert(audio::kAudioHardwarePropertyTranslateUIDToDevice ==
              ::kAudioHardwarePropertyTranslateUIDToDevice);
static_assert(audio::kAudioDevicePropertyDeviceUID == ::kAudioDevicePropertyDeviceUID);
static_assert(audio::kAudioDevicePropertyStreamConfiguration ==
              ::kAudioDevicePropertyStreamConfiguration);
static_assert(audio::kAudioTapPropertyUID == ::kAudioTapPropertyUID);
static_assert(audio::kAudioTapPropertyFormat == ::kAudioTapPropertyFormat);
static_assert(audio::kAudioHardwarePropertyDevices == ::kAudioHardwarePropertyDevices);
static_assert(audio::kAudioAggregateDevicePropertyFullSubDeviceList ==
              ::kAudioAggregateDevicePropertyFullSubDeviceList);
static_assert(audio::kAudioAggregateDevicePropertyMainSubDevice ==
              ::kAudioAggregateDevicePropertyMainSubDevice);
static_assert(audio::kAudioHardwareUnspecifiedError == ::kAudioHardwareUnspecifiedError);
static_assert(audio::kAudioHardwareBadObjectError == ::kAudioHardwareBadObjectError);
static_assert(audio::kAudioHardwareUnknownPropertyError == ::kAudioHardwareUnknownPropertyError);
static_assert(audio::kAudioHardwareBadPropertySizeError == ::kAudioHardwareBadPropertySizeError);
static_assert(audio::kAudioHardwareIllegalOperationError == ::kAudioHardwareIllegalOperationError);
static_assert(audio::CATapUnmuted == static_cast<std::uint32_t>(::CATapUnmuted));

// The property address is copied field by field; its layout is that of the SDK.
static_assert(sizeof(::AudioObjectPropertyAddress) == 12);
static_assert(sizeof(audio::AudioObjectPropertyAddress) == sizeof(::AudioObjectPropertyAddress));

// The bytes the capture reads out of property data.
static_assert(sizeof(::AudioStreamBasicDescription) == kAudioStreamBasicDescriptionSize);
static_assert(offsetof(::AudioStreamBasicDescription, mSampleRate) == kAsbdSampleRateOffset);
static_assert(sizeof(::AudioStreamBasicDescription::mSampleRate) == sizeof(double));
static_assert(offsetof(::AudioStreamBasicDescription, mChannelsPerFrame) ==
              kAsbdChannelsPerFrameOffset);
static_assert(sizeof(::AudioStreamBasicDescription::mChannelsPerFrame) == sizeof(std::uint32_t));
static_assert(offsetof(::AudioBufferList, mNumberBuffers) == 0);
static_assert(sizeof(::AudioBufferList::mNumberBuffers) == sizeof(std::uint32_t));
static_assert(offsetof(::AudioBufferList, mBuffers) == kBufferListFirstBufferOffset);
static_assert(sizeof(::AudioBuffer) == kAudioBufferSize);
static_assert(offsetof(::AudioBuffer, mNumberChannels) == 0);
static_assert(sizeof(::AudioBuffer::mNumberChannels) == sizeof(std::uint32_t));

}  // namespace pemvira::audio::core_audio
