// Stand-in (see README.md): the Core Audio objects, properties, statuses, aggregate-device keys
// and calls used here (AudioHardware.h and AudioHardwareBase.h in the SDK).
#pragma once

#include <CoreAudioTypes/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>
#include <dispatch/dispatch.h>

// Devices, taps and the system object share this one number space. An ID is valid only while its
// object exists, so store a device's UID, not its ID, to find it again later.
typedef UInt32 AudioObjectID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

// Selector, scope and element together name one property of an object; a listener is registered
// for such a triple too.
struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

enum : OSStatus {
  kAudioHardwareNoError = 0,
  kAudioHardwareUnspecifiedError = 0x77686174,       // 'what'
  kAudioHardwareUnknownPropertyError = 0x77686F3F,   // 'who?'
  kAudioHardwareBadPropertySizeError = 0x2173697A,   // '!siz'
  kAudioHardwareIllegalOperationError = 0x6E6F7065,  // 'nope'
  kAudioHardwareBadObjectError = 0x216F626A,         // '!obj'
};

// Zero stands for "no object", which makes it the natural start value for an ID that is yet to be
// created and the mark of one already destroyed.
enum : AudioObjectID {
  kAudioObjectUnknown = 0,
};

// The object to ask for hardware-wide properties, such as the device list or the default input.
enum : int {
  kAudioObjectSystemObject = 1,
};

enum : AudioObjectPropertyScope {
  kAudioObjectPropertyScopeGlobal = 0x676C6F62,  // 'glob'
  // With the stream configuration this scope yields the input buffers only, so a device without
  // inputs shows zero channels.
  kAudioObjectPropertyScopeInput = 0x696E7074,   // 'inpt'
};

enum : AudioObjectPropertyElement {
  kAudioObjectPropertyElementMain = 0,
};

enum : AudioObjectPropertySelector {
  kAudioHardwarePropertyDefaultInputDevice = 0x64496E20,    // 'dIn '
  // The UID goes in as the qualifier, a pointer to the CFStringRef with its size. An unknown UID
  // still returns success, with kAudioObjectUnknown as the device, so check both.
  kAudioHardwarePropertyTranslateUIDToDevice = 0x75696464,  // 'uidd'
  // The caller owns the returned CFStringRef and must release it.
  kAudioDevicePropertyDeviceUID = 0x75696420,               // 'uid '
  // Yields an AudioBufferList of variable length: ask for the size first and allocate that many
  // bytes, not sizeof(AudioBufferList).
  kAudioDevicePropertyStreamConfiguration = 0x736C6179,     // 'slay'
  kAudioTapPropertyUID = 0x74756964,                        // 'tuid'
  kAudioTapPropertyFormat = 0x74666D74,                     // 'tfmt'
  // Yields an array of AudioObjectID, so the count is the byte size divided by 4: 12 bytes mean
  // three devices.
  kAudioHardwarePropertyDevices = 0x64657623,               // 'dev#'
  // A CFArrayRef of the UIDs (CFStringRef) of every sub-device, active or not; settable.
  kAudioAggregateDevicePropertyFullSubDeviceList = 0x67727570,  // 'grup'
  // The UID (CFStringRef) of the sub-device that is the clock source; settable.
  kAudioAggregateDevicePropertyMainSubDevice = 0x616D7374,  // 'amst'
};

#define kAudioAggregateDeviceNameKey "name"
// The same text, "uid", serves the aggregate, its sub-taps and its sub-devices; the dictionary it
// stands in decides which one it names.
#define kAudioAggregateDeviceUIDKey "uid"
// A private aggregate is visible only to the process that created it.
#define kAudioAggregateDeviceIsPrivateKey "private"
#define kAudioAggregateDeviceIsStackedKey "stacked"
#define kAudioAggregateDeviceTapAutoStartKey "tapautostart"
// An array of dictionaries, one per tap, each naming its tap by kAudioSubTapUIDKey.
#define kAudioAggregateDeviceTapListKey "taps"
#define kAudioAggregateDeviceSubDeviceListKey "subdevices"
// Holds the UID of the sub-device that gives the clock; the others can be resampled to it with
// their drift key.
#define kAudioAggregateDeviceMainSubDeviceKey "master"
#define kAudioSubTapUIDKey "uid"
#define kAudioSubTapDriftCompensationKey "drift"
#define kAudioSubDeviceUIDKey "uid"
#define kAudioSubDeviceDriftCompensationKey "drift"

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription,
                                            AudioObjectID* outDeviceID);
// Each successful create needs this call. Stop and remove the device's IO procedures first.
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID,
                                        const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize,
                                        const void* _Nullable inQualifierData, UInt32* outDataSize);
// ioDataSize goes in as the capacity of outData and comes back as the bytes written; the list may
// have shrunk since its size was asked, so count from the returned value.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* _Nullable inQualifierData, UInt32* ioDataSize,
                                    void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* _Nullable inQualifierData, UInt32 inDataSize,
                                    const void* inData);

typedef void (^AudioObjectPropertyListenerBlock)(UInt32 inNumberAddresses,
                                                 const AudioObjectPropertyAddress* inAddresses);
// The listener runs on inDispatchQueue (on a queue of Core Audio's own when NULL). Removal needs
// the same block and address.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID,
                                             const AudioObjectPropertyAddress* inAddress,
                                             dispatch_queue_t _Nullable inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);
// Keep the block that was registered, since an equal-looking new block literal does not match.
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                dispatch_queue_t _Nullable inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
