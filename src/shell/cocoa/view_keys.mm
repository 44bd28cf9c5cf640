#include "shell/cocoa/view_keys.hpp"

#include "shell/page_zoom.hpp"

@implementation WKWebView (PemviraZoom)

- (void)pemviraZoomIn:(id)sender {
  [self setPageZoom:pemvira::shell::zoom_in([self pageZoom])];
}

- (void)pemviraZoomOut:(id)sender {
  [self setPageZoom:pemvira::shell::zoom_out([self pageZoom])];
}

- (void)pemviraActualSize:(id)sender {
  [self setPageZoom:pemvira::shell::DEFAULT_ZOOM];
}

@end
