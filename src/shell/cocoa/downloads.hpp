// Downloads of a window: <a download> and blob: or data: navigations, and responses the web view
// cannot show or that the server marks as attachments, become WKDownloads instead of pages. The
// web application's downloads land in ~/Downloads under their suggested name, cleaned and made
// unique, never overwriting; the user is told by the Dock's Downloads stack and a notification.
// Downloads that are not the web application's are refused.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <WebKit/WebKit.h>

#include <string>

@interface PemviraDownloads : NSObject <WKDownloadDelegate>
// `appURL`: the window's first address, whose origin is the web application's.
- (instancetype)initWithApplicationURL:(const std::string&)appURL;
@end

namespace pemvira::shell::cocoa {

// A main-frame navigation that is a download rather than a page.
bool navigation_is_download(WKNavigationAction* action);
// A response that is a download rather than a page.
WKNavigationResponsePolicy response_policy(WKNavigationResponse* response);

}  // namespace pemvira::shell::cocoa
