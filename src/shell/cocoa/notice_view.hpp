// What a window shows over its web view when the page is gone (a crash loop, a server that cannot
// be reached): a native notice with one button. Native, so that no page script can show, hide or
// press it; it takes the clicks and keys that would otherwise reach the page under it.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>

@interface PemviraNoticeView : NSView
// Covers `view` with the notice; `pressed` runs when the user presses its button (or Return).
- (void)showOver:(NSView*)view
           title:(NSString*)title
            text:(NSString*)text
          button:(NSString*)button
         pressed:(void (^)(void))pressed;
// The page again.
- (void)dismiss;
@property(readonly) BOOL shown;
@end
