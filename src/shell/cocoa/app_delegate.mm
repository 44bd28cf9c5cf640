#include "shell/cocoa/app_delegate.hpp"

#import <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>

#include <string>

#include "shell/cocoa/application_menu.hpp"
#include "shell/cocoa/cocoa_backend.hpp"
#include "shell/cocoa/foundation_text.hpp"

@implementation PemviraAppDelegate {
  pemvira::shell::cocoa::CocoaBackend* _backend;
}

- (instancetype)initWithBackend:(pemvira::shell::cocoa::CocoaBackend*)backend {
  self = [super init];
  if (self != nil) {
    _backend = backend;
  }
  return self;
}

- (void)detach {
  _backend = nullptr;
  [[NSAppleEventManager sharedAppleEventManager] removeEventHandlerForEventClass:kInternetEventClass
                                                                      andEventID:kAEGetURL];
}

- (void)applicationWillFinishLaunching:(NSNotification*)notification {
  [NSApp setMainMenu:pemvira::shell::cocoa::make_application_menu(NSApp)];
  // Registered before launching finishes, this handler replaces AppKit's own and also receives the
  // URL the program was launched with.
  [[NSAppleEventManager sharedAppleEventManager] setEventHandler:self
                                                     andSelector:@selector(handleGetURL:
                                                                         withReplyEvent:)
                                                   forEventClass:kInternetEventClass
                                                      andEventID:kAEGetURL];
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  if (_backend != nullptr) {
    _backend->finished_launching();
  }
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
  return YES;
}

- (void)handleGetURL:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
  NSString* text = [[event paramDescriptorForKeyword:keyDirectObject] stringValue];
  if (text == nil || _backend == nullptr) {
    return;
  }
  _backend->url_received(pemvira::shell::cocoa::utf8_text(text));
}

@end
