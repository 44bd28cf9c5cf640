// expect: 'AudioHardwareCreateProcessTap' is only available on macOS 14.2 or newer
// target: arm64-apple-macos13.0
// Availability: the tap calls need macOS 14.2; built for an older system, a call without an
// @available check is an error.
#import <CoreAudio/AudioHardwareTapping.h>

OSStatus tap(AudioObjectID* out) {
  return AudioHardwareCreateProcessTap(nullptr, out);
}
