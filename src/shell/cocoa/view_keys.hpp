// The View menu's zoom commands, answered by the web view that has the keyboard focus (the menu
// items send them along the responder chain). Reload, back and forward use the web view's own
// actions (reload:, goBack:, goForward:), which WebKit puts to the navigation delegate, and so to
// the navigation policy, like any navigation. The zoom level lasts as long as the web view.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <WebKit/WebKit.h>

@interface WKWebView (PemviraZoom)
- (void)pemviraZoomIn:(id)sender;
- (void)pemviraZoomOut:(id)sender;
- (void)pemviraActualSize:(id)sender;
@end
