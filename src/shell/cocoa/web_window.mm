#include "shell/cocoa/web_window.hpp"

#import <Foundation/Foundation.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "shell/cocoa/close_consent.hpp"
#include "shell/cocoa/foundation_text.hpp"
#include "shell/cocoa/media_permission.hpp"
#include "shell/cocoa/navigation_facts.hpp"
#include "shell/cocoa/script_bridge.hpp"

namespace pemvira::shell::cocoa {
namespace {

FrameOrigin frame_origin_of(WKSecurityOrigin* origin) {
  return FrameOrigin{utf8_text([origin protocol]), utf8_text([origin host]),
                     static_cast<std::int64_t>([origin port])};
}

}  // namespace

WebWindow::WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events,
                     std::function<void(WindowId)> closed)
    : id_(id),
      label_(spec.label),
      media_capture_origin_(spec.media_capture_origin),
      app_origin_(web::Origin::of(spec.url)),
      events_(events),
      router_(
          spec.url, [&events, id](std::string_view url) { return events.on_navigation(id, url); },
          [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
          }),
      closed_(std::move(closed)) {}

std::shared_ptr<WebWindow> WebWindow::open(WindowId id, const WindowSpec& spec,
                                           BackendEvents& events,
                                           std::function<void(WindowId)> closed) {
  std::shared_ptr<WebWindow> window(new WebWindow(id, spec, events, std::move(closed)));
  window->build(spec);
  return window;
}

void WebWindow::build(const WindowSpec& spec) {
  const NSRect frame = NSMakeRect(0, 0, spec.inner_size.width, spec.inner_size.height);
  delegate_ = [[PemviraWebViewDelegate alloc] initWithWindow:this];

  const WindowId id = id_;
  const std::string label = label_;
  BackendEvents* events = &events_;
  bridge_ =
      [[PemviraBridgeHandler alloc] initWithSink:[id, label, events](BridgeCall call, Reply reply) {
        const ScriptMessage message{id, label, std::move(call.document_url),
                                    std::move(call.command), std::move(call.arguments_json)};
        events->on_script_message(message, std::move(reply));
      }];
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  content_ = [configuration userContentController];
  [bridge_ installIn:content_ pageScripts:spec.user_scripts];

  view_ = [[WKWebView alloc] initWithFrame:frame configuration:configuration];
  [view_ setNavigationDelegate:delegate_];
  [view_ setUIDelegate:delegate_];
  notices_ = [[PemviraNoticeView alloc] initWithFrame:frame];
  auto load = [this](const std::string& url) { navigate(url); };
  crashes_ = std::make_unique<CrashRecovery>(view_, notices_, load, spec.url);
  retries_ = std::make_unique<UnreachableRetry>(
      view_, notices_, load, [view = view_] { return [view isLoading]; }, spec.url);
  downloads_ = [[PemviraDownloads alloc] initWithApplicationURL:spec.url];

  window_ = [[NSWindow alloc]
      initWithContentRect:frame
                styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                          NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable
                  backing:NSBackingStoreBuffered
                    defer:NO];
  // This object owns the window; AppKit must not release it a second time when it closes.
  [window_ setReleasedWhenClosed:NO];
  NSString* title = ns_text(spec.title);
  [window_ setTitle:title != nil ? title : @""];
  if (spec.min_inner_size) {
    [window_ setContentMinSize:NSMakeSize(spec.min_inner_size->width, spec.min_inner_size->height)];
  }
  [window_ setContentView:view_];
  [window_ setDelegate:delegate_];
  [window_ center];
  [window_ makeKeyAndOrderFront:nil];
  navigate(spec.url);
}

WebWindow::~WebWindow() {
  [delegate_ detach];
  [view_ setNavigationDelegate:nil];
  [view_ setUIDelegate:nil];
  [window_ setDelegate:nil];
  // The controller holds the handler, and through it this window's sink, until it is removed.
  [bridge_ removeFrom:content_];
}

bool WebWindow::navigate(const std::string& url) {
  NSString* text = ns_text(url);
  NSURL* address = text != nil ? [NSURL URLWithString:text] : nil;
  if (address == nil) {
    return false;
  }
  [view_ loadRequest:[NSURLRequest requestWithURL:address]];
  return true;
}

void WebWindow::focus() {
  [window_ makeKeyAndOrderFront:nil];
  // A request only: macOS may leave another application in front.
  [NSApp activate];
}

Size WebWindow::inner_size() const {
  const NSRect content = [window_ contentRectForFrameRect:[window_ frame]];
  return Size{content.size.width, content.size.height};
}

bool WebWindow::decide_navigation(WKNavigationAction* action, const std::string& url) {
  WKFrameInfo* source = [action sourceFrame];
  std::optional<SourceFrame> from;
  if (source != nil) {
    from = SourceFrame{[source isMainFrame] == YES, frame_origin_of([source securityOrigin])};
  }
  NSString* method = [[action request] HTTPMethod];
  const bool body =
      method != nil && ![method isEqualToString:@"GET"] && ![method isEqualToString:@"HEAD"];
  const ActionReport report{
      .url = url,
      .source = from,
      .top = frame_origin_of([[action targetFrame] securityOrigin]),
      .link_activated = [action navigationType] == WKNavigationTypeLinkActivated,
      .back_forward = [action navigationType] == WKNavigationTypeBackForward,
      .reload = [action navigationType] == WKNavigationTypeReload,
      .body = body,
  };
  return router_.route(navigation_facts(report));
}

void WebWindow::frame_navigation(WKNavigationAction* action) {
  constexpr std::size_t kRemembered = 16;
  NSString* url = [[[action request] URL] absoluteString];
  if (url == nil) {
    return;
  }
  frame_navigations_.emplace_back(utf8_text(url), takes_download(action));
  if (frame_navigations_.size() > kRemembered) {
    frame_navigations_.pop_front();
  }
}

bool WebWindow::takes_frame_download(WKNavigationResponse* response) {
  NSString* text = [[[response response] URL] absoluteString];
  const std::string url = text != nil ? utf8_text(text) : std::string();
  bool from_app = false;
  for (auto it = frame_navigations_.rbegin(); it != frame_navigations_.rend(); ++it) {
    if (it->first == url) {
      from_app = it->second;
      frame_navigations_.erase(std::next(it).base());
      break;
    }
  }
  if (from_app && web::Origin::of(url).same_origin(app_origin_)) {
    return true;
  }
  std::fprintf(stderr, "[pemvira] refused a download that a frame of another origin started: %s\n",
               url.c_str());
  std::fflush(stderr);
  return false;
}

bool WebWindow::takes_download(WKNavigationAction* action) const {
  WKFrameInfo* source = [action sourceFrame];
  return source != nil &&
         origin_of(frame_origin_of([source securityOrigin])).same_origin(app_origin_);
}

bool WebWindow::grants_media_capture(WKSecurityOrigin* page, WKFrameInfo* frame) const {
  if (page == nil || frame == nil) {
    return false;
  }
  return media_capture_granted(frame_origin_of(page), frame_origin_of([frame securityOrigin]),
                               media_capture_origin_);
}

void WebWindow::page_load(LoadEvent event) {
  if (event == LoadEvent::finished) {
    retries_->page_loaded();
    [notices_ dismiss];  // also a crash notice, after a reload from the View menu
  }
  events_.on_page_load(id_, event, utf8_text([[view_ URL] absoluteString]));
}

void WebWindow::page_committed() {
  crashes_->committed(utf8_text([[view_ URL] absoluteString]));
}

bool WebWindow::takes_server_error(WKNavigationResponse* response) {
  return retries_->takes_response(response);
}

void WebWindow::load_failed(NSError* error) {
  retries_->load_failed(error);
}

void WebWindow::content_process_ended() {
  events_.on_web_process_ended(id_);
  crashes_->content_process_ended();
}

bool WebWindow::should_close() {
  return may_close_now(window_, view_);
}

void WebWindow::window_will_close() {
  if (closed_) {
    std::exchange(closed_, nullptr)(id_);
  }
}

}  // namespace pemvira::shell::cocoa

@implementation PemviraWebViewDelegate {
  pemvira::shell::cocoa::WebWindow* _window;
}

- (instancetype)initWithWindow:(pemvira::shell::cocoa::WebWindow*)window {
  self = [super init];
  if (self != nil) {
    _window = window;
  }
  return self;
}

- (void)detach {
  _window = nullptr;
}

// Navigations of the main frame are the shell's to decide; those of embedded frames go ahead. A
// navigation without a target frame asks for a new window, which the application never opens.
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  WKFrameInfo* target = [navigationAction targetFrame];
  if (target == nil || _window == nullptr) {
    decisionHandler(WKNavigationActionPolicyCancel);
    return;
  }
  // A download is not a page: the navigation policy is not asked. It is taken only from a document
  // of the web application (the top one or a frame of its origin); a frame of another origin
  // saves nothing.
  if (pemvira::shell::cocoa::navigation_is_download(navigationAction)) {
    decisionHandler(_window->takes_download(navigationAction) ? WKNavigationActionPolicyDownload
                                                              : WKNavigationActionPolicyCancel);
    return;
  }
  if (![target isMainFrame]) {
    _window->frame_navigation(navigationAction);
    decisionHandler(WKNavigationActionPolicyAllow);
    return;
  }
  NSString* url = [[[navigationAction request] URL] absoluteString];
  const bool allowed = url != nil && _window->decide_navigation(
                                         navigationAction, pemvira::shell::cocoa::utf8_text(url));
  decisionHandler(allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation {
  if (_window != nullptr) {
    _window->page_load(pemvira::shell::LoadEvent::started);
  }
}

// Reported for the main frame only, and never after a failed load (which ends in
// didFailProvisionalNavigation or didFailNavigation instead).
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
  if (_window != nullptr) {
    _window->page_load(pemvira::shell::LoadEvent::finished);
  }
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
  // A server away for a moment: cancelled (its error text is not shown) and retried.
  if (_window != nullptr && _window->takes_server_error(navigationResponse)) {
    decisionHandler(WKNavigationResponsePolicyCancel);
    return;
  }
  const WKNavigationResponsePolicy policy =
      pemvira::shell::cocoa::response_policy(navigationResponse);
  if (policy == WKNavigationResponsePolicyDownload && ![navigationResponse isForMainFrame] &&
      (_window == nullptr || !_window->takes_frame_download(navigationResponse))) {
    decisionHandler(WKNavigationResponsePolicyCancel);
    return;
  }
  decisionHandler(policy);
}

- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download {
  [download setDelegate:_window != nullptr ? _window->downloads() : nil];
}

- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download {
  [download setDelegate:_window != nullptr ? _window->downloads() : nil];
}

- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
  if (_window != nullptr) {
    _window->page_committed();
  }
}

- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(WKNavigation*)navigation
                       withError:(NSError*)error {
  if (_window != nullptr) {
    _window->load_failed(error);
  }
}

- (void)webView:(WKWebView*)webView
    didFailNavigation:(WKNavigation*)navigation
            withError:(NSError*)error {
  if (_window != nullptr) {
    _window->load_failed(error);
  }
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (_window != nullptr) {
    _window->content_process_ended();
  }
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
  return nil;  // the application opens no other window
}

// The web application records through media capture: its documents are granted microphone and
// camera at once, without WebKit's own prompt (the system's microphone permission still applies).
// Every other page or frame is denied.
- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision))decisionHandler {
  const bool granted = _window != nullptr && _window->grants_media_capture(origin, frame);
  decisionHandler(granted ? WKPermissionDecisionGrant : WKPermissionDecisionDeny);
}

- (BOOL)windowShouldClose:(NSWindow*)sender {
  return _window == nullptr || _window->should_close() ? YES : NO;
}

- (void)windowWillClose:(NSNotification*)notification {
  if (_window != nullptr) {
    _window->window_will_close();
  }
}

@end
