#include "shell/cocoa/script_bridge.hpp"

#include <memory>
#include <utility>

#include "pemvira/shell_cocoa_scripts.hpp"
#include "shell/cocoa/calling_document.hpp"
#include "shell/cocoa/foundation_text.hpp"

namespace pemvira::shell::cocoa {
namespace {

// The handler's name: window.webkit.messageHandlers.pemviraDesktopBridge in the page.
NSString* handler_name() {
  return @"pemviraDesktopBridge";
}

using ReplyBlock = void (^)(id reply, NSString* error_message);

// WebKit's reply for one call. Answers exactly once: a call the shell dropped without answering is
// rejected rather than left pending in the page.
class PendingReply {
 public:
  explicit PendingReply(ReplyBlock block) : block_(block) {}
  ~PendingReply() {
    if (block_ != nil) {
      block_(nil, @"the desktop shell gave no answer");
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(ReplyKind kind, const std::string& text) {
    if (block_ == nil) {
      return;
    }
    ReplyBlock block = block_;
    block_ = nil;
    // One string: a kind letter, then the text, which the page parses itself (WebKit's own
    // conversion of objects would not keep the order of members).
    const char letter = kind == ReplyKind::resolve        ? 'r'
                        : kind == ReplyKind::reject_value ? 'v'
                                                          : 'e';
    NSString* wire = ns_text(std::string(1, letter) + text);
    if (wire == nil) {
      block(nil, @"the desktop shell's answer is not valid UTF-8");
      return;
    }
    block(wire, nil);
  }

 private:
  ReplyBlock block_;
};

FrameOrigin frame_origin(WKFrameInfo* frame) {
  WKSecurityOrigin* origin = [frame securityOrigin];
  return FrameOrigin{utf8_text([origin protocol]), utf8_text([origin host]),
                     static_cast<std::int64_t>([origin port])};
}

// The web view's committed top-level URL, when the message came from its main frame and that URL
// has the posting frame's origin.
std::string sending_document(WKScriptMessage* message) {
  WKFrameInfo* frame = [message frameInfo];
  WKWebView* view = [message webView];
  if (frame == nil || view == nil) {
    return {};
  }
  return calling_document([frame isMainFrame], frame_origin(frame),
                          utf8_text([[view URL] absoluteString]));
}

NSString* string_member(id body, NSString* key) {
  if (![body isKindOfClass:[NSDictionary class]]) {
    return nil;
  }
  id value = [(NSDictionary*)body objectForKey:key];
  return [value isKindOfClass:[NSString class]] ? (NSString*)value : nil;
}

}  // namespace
}  // namespace pemvira::shell::cocoa

using pemvira::shell::cocoa::BridgeCall;
using pemvira::shell::cocoa::BridgeCallSink;
using pemvira::shell::cocoa::PendingReply;

@implementation PemviraBridgeHandler {
  BridgeCallSink _sink;
}

- (instancetype)initWithSink:(BridgeCallSink)sink {
  self = [super init];
  if (self != nil) {
    _sink = std::move(sink);
  }
  return self;
}

- (void)installIn:(WKUserContentController*)controller
      pageScripts:(const std::vector<std::string>&)scripts {
  auto add = [controller](std::string_view source) {
    NSString* text = pemvira::shell::cocoa::ns_text(source);
    if (text == nil) {
      return;  // not UTF-8: no script the web view could run
    }
    WKUserScript* script =
        [[WKUserScript alloc] initWithSource:text
                               injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                            forMainFrameOnly:YES];
    [controller addUserScript:script];
  };
  add(pemvira::shell::cocoa_scripts::page_bridge);
  for (const std::string& source : scripts) {
    add(source);
  }
  [controller addScriptMessageHandlerWithReply:self
                                  contentWorld:[WKContentWorld pageWorld]
                                          name:pemvira::shell::cocoa::handler_name()];
}

- (void)removeFrom:(WKUserContentController*)controller {
  _sink = nullptr;
  [controller removeScriptMessageHandlerForName:pemvira::shell::cocoa::handler_name()
                                   contentWorld:[WKContentWorld pageWorld]];
}

- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id, NSString*))replyHandler {
  auto pending = std::make_shared<PendingReply>(replyHandler);
  pemvira::shell::Reply reply = [pending](pemvira::shell::ReplyKind kind, std::string text) {
    pending->answer(kind, text);
  };
  if (!_sink) {
    reply(pemvira::shell::ReplyKind::reject_error, "the window is closing");
    return;
  }
  id body = [message body];
  NSString* command = pemvira::shell::cocoa::string_member(body, @"command");
  NSString* arguments = pemvira::shell::cocoa::string_member(body, @"arguments");
  if (command == nil || arguments == nil) {
    reply(pemvira::shell::ReplyKind::reject_error, "malformed bridge call");
    return;
  }
  _sink(BridgeCall{pemvira::shell::cocoa::utf8_text(command),
                   pemvira::shell::cocoa::utf8_text(arguments),
                   pemvira::shell::cocoa::sending_document(message)},
        std::move(reply));
}

@end
