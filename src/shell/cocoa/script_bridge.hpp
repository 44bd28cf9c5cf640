// The native end of the command bridge in one web view: the message handler with a reply that
// the page's window.pemviraDesktop posts to, in the page's own world. The handler exists in every
// frame of that world, sub-frames included, so each call is tied to its sender from WebKit's record
// of the posting frame (see calling_document.hpp), never from anything the message says.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <WebKit/WebKit.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace pemvira::shell::cocoa {

// One call as the page posted it, with the document it speaks for ("" when none).
struct BridgeCall {
  std::string command;
  std::string arguments_json;
  std::string document_url;
};

using BridgeCallSink = std::function<void(BridgeCall call, Reply reply)>;

}  // namespace pemvira::shell::cocoa

@interface PemviraBridgeHandler : NSObject <WKScriptMessageHandlerWithReply>
- (instancetype)initWithSink:(pemvira::shell::cocoa::BridgeCallSink)sink;
// Adds the page's bridge script, then `scripts` (each at document start, top frame only), and
// this handler, to `controller`, which keeps the handler until -removeFrom: is called.
- (void)installIn:(WKUserContentController*)controller
      pageScripts:(const std::vector<std::string>&)scripts;
- (void)removeFrom:(WKUserContentController*)controller;
@end
