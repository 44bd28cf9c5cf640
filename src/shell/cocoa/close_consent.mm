#include "shell/cocoa/close_consent.hpp"

#import <Foundation/Foundation.h>

namespace pemvira::shell::cocoa {

bool may_close_now(NSWindow* window, WKWebView* view) {
  // Muted is still a capture: the recording goes on.
  if ([view microphoneCaptureState] == WKMediaCaptureStateNone) {
    return true;
  }
  if ([window attachedSheet] != nil) {
    return false;  // already asking
  }
  NSAlert* alert = [[NSAlert alloc] init];
  [alert setMessageText:@"録音中です。ウィンドウを閉じますか？"];
  [alert setInformativeText:@"ウィンドウを閉じると、会議の録音は終わります。"];
  // The first button is the default one: an accidental Return keeps the recording.
  [alert addButtonWithTitle:@"録音を続ける"];
  [alert addButtonWithTitle:@"閉じる"];
  __weak NSWindow* weak_window = window;
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse response) {
                  if (response == NSAlertSecondButtonReturn) {
                    // close, unlike performClose:, does not ask windowShouldClose: again.
                    [weak_window close];
                  }
                }];
  return false;
}

}  // namespace pemvira::shell::cocoa
