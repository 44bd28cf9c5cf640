// One window of the application and its web view: created with the shell's settings and no others,
// and wired to the shell's events (navigation decisions, load events, bridge calls, closing).
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/backend.hpp"
#include "shell/cocoa/calling_document.hpp"
#include "shell/cocoa/crash_recovery.hpp"
#include "shell/cocoa/downloads.hpp"
#include "shell/cocoa/notice_view.hpp"
#include "shell/cocoa/unreachable_retry.hpp"
#include "shell/navigation/navigation_router.hpp"
#include "web/origin.hpp"

@class PemviraBridgeHandler;
@class PemviraWebViewDelegate;

namespace pemvira::shell::cocoa {

class WebWindow {
 public:
  // Creates, shows and starts loading the window. `closed` is called once the user has closed it.
  // Main thread only, like every call below.
  static std::shared_ptr<WebWindow> open(WindowId id, const WindowSpec& spec, BackendEvents& events,
                                         std::function<void(WindowId)> closed);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // false when `url` is not an address the web view can take.
  bool navigate(const std::string& url);
  void focus();
  Size inner_size() const;

  // From the delegate.
  // A navigation of the main frame, judged from what WebKit names of it by the shared rule and
  // decided by the window's router: the window's own goes to the policy; one that a frame of
  // another origin started is refused (a link of its own site the user clicked may still go to
  // the browser).
  bool decide_navigation(WKNavigationAction* action, const std::string& url);
  // Whether a download that `action` asks for is the web application's: started by a document
  // of its origin.
  bool takes_download(WKNavigationAction* action) const;
  // An embedded frame's navigation goes ahead; who started it is kept for its response.
  void frame_navigation(WKNavigationAction* action);
  // An embedded frame's document that would be saved rather than shown is saved only when a
  // document of the web application's origin started its navigation, for an address of that
  // origin: a frame of another origin saves nothing.
  bool takes_frame_download(WKNavigationResponse* response);
  // `page`: the origin WebKit names for the request; `frame`: the asking frame's.
  bool grants_media_capture(WKSecurityOrigin* page, WKFrameInfo* frame) const;
  void page_load(LoadEvent event);
  void page_committed();
  // A main-frame response that the window retries instead of showing (a server error).
  bool takes_server_error(WKNavigationResponse* response);
  void load_failed(NSError* error);
  void content_process_ended();
  PemviraDownloads* downloads() const { return downloads_; }
  bool should_close();
  void window_will_close();

 private:
  WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events,
            std::function<void(WindowId)> closed);
  void build(const WindowSpec& spec);

  WindowId id_;
  std::string label_;
  std::string media_capture_origin_;
  web::Origin app_origin_;  // of the window's first address
  // Embedded frames' navigations lately: their address, and whether a document of the web
  // application's origin started each.
  std::deque<std::pair<std::string, bool>> frame_navigations_;
  BackendEvents& events_;
  navigation::NavigationRouter router_;
  std::function<void(WindowId)> closed_;
  NSWindow* window_ = nil;
  WKWebView* view_ = nil;
  WKUserContentController* content_ = nil;
  // The web view and the window hold their delegates weakly, the content controller its handler
  // strongly; all three are released from here.
  PemviraWebViewDelegate* delegate_ = nil;
  PemviraBridgeHandler* bridge_ = nil;
  // What the window shows when the page is gone, and the two ways it comes back.
  PemviraNoticeView* notices_ = nil;
  std::unique_ptr<CrashRecovery> crashes_;
  std::unique_ptr<UnreachableRetry> retries_;
  PemviraDownloads* downloads_ = nil;  // each WKDownload holds its delegate weakly
};

}  // namespace pemvira::shell::cocoa

// Navigation, UI and window delegate of one WebWindow.
@interface PemviraWebViewDelegate : NSObject <WKNavigationDelegate, WKUIDelegate, NSWindowDelegate>
- (instancetype)initWithWindow:(pemvira::shell::cocoa::WebWindow*)window;
- (void)detach;
@end
