// The application's delegate: builds the standard menu and takes over the Apple event for "get URL"
// before launching finishes (so that the URL that launched the program arrives through it too),
// reports the end of launching, and ends the program when its last window closes.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>

namespace pemvira::shell::cocoa {
class CocoaBackend;
}

@interface PemviraAppDelegate : NSObject <NSApplicationDelegate>
// `backend` outlives the delegate's use: it detaches itself with -detach before it goes.
- (instancetype)initWithBackend:(pemvira::shell::cocoa::CocoaBackend*)backend;
- (void)detach;
@end
