// Closing a window while its page captures audio asks the user first. WKWebView offers no public
// way to run a page's beforeunload before closing, so the shell asks itself, and only while the
// page holds a live microphone capture (the meeting's recording); any other window closes at once.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

namespace pemvira::shell::cocoa {

// For windowShouldClose:. true: close now. false: the window stays for now, and closes later if
// the user confirms in the sheet this shows.
bool may_close_now(NSWindow* window, WKWebView* view);

}  // namespace pemvira::shell::cocoa
