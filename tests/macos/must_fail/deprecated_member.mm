// expect: 'NSApplicationActivateIgnoringOtherApps' is deprecated: first deprecated in macOS 14.0
// A member deprecated for the application's minimum system is an error.
#import <AppKit/AppKit.h>

BOOL bring_forward() {
  return [NSRunningApplication.currentApplication
      activateWithOptions:NSApplicationActivateIgnoringOtherApps];
}
