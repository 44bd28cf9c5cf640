// Stand-in (see README.md): creating and destroying a process tap (Objective-C only).
#pragma once

#include <CoreAudio/AudioHardware.h>

#ifdef __OBJC__

@class CATapDescription;

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

OSStatus AudioHardwareCreateProcessTap(CATapDescription* _Nullable inDescription,
                                       AudioObjectID* _Nullable outTapID)
    API_AVAILABLE(macos(14.2));
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) API_AVAILABLE(macos(14.2));

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end

#endif  // __OBJC__
