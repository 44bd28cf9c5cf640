// The panels a page may ask for: alert, confirm and prompt as sheets on the page's window, with
// Japanese buttons, and the open panel for <input type=file>. Without a window to attach a sheet
// to, each answers as if the user had cancelled.
#include "shell/cocoa/web_window.hpp"

namespace {

NSAlert* page_alert(NSString* message) {
  NSAlert* alert = [[NSAlert alloc] init];
  [alert setMessageText:message];
  [alert addButtonWithTitle:@"OK"];
  return alert;
}

}  // namespace

@implementation PemviraWebViewDelegate (PagePanels)

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
  NSWindow* window = [webView window];
  if (window == nil) {
    completionHandler();
    return;
  }
  [page_alert(message) beginSheetModalForWindow:window
                              completionHandler:^(NSModalResponse) {
                                completionHandler();
                              }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler {
  NSWindow* window = [webView window];
  if (window == nil) {
    completionHandler(NO);
    return;
  }
  NSAlert* alert = page_alert(message);
  [alert addButtonWithTitle:@"キャンセル"];
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse response) {
                  completionHandler(response == NSAlertFirstButtonReturn);
                }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString* result))completionHandler {
  NSWindow* window = [webView window];
  if (window == nil) {
    completionHandler(nil);
    return;
  }
  NSAlert* alert = page_alert(prompt);
  [alert addButtonWithTitle:@"キャンセル"];
  NSTextField* field = [NSTextField textFieldWithString:defaultText != nil ? defaultText : @""];
  [field setFrame:NSMakeRect(0, 0, 300, 24)];
  [alert setAccessoryView:field];
  [[alert window] setInitialFirstResponder:field];
  [alert
      beginSheetModalForWindow:window
             completionHandler:^(NSModalResponse response) {
               completionHandler(response == NSAlertFirstButtonReturn ? [field stringValue] : nil);
             }];
}

- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* URLs))completionHandler {
  NSWindow* window = [webView window];
  if (window == nil) {
    completionHandler(nil);
    return;
  }
  NSOpenPanel* panel = [NSOpenPanel openPanel];
  [panel setCanChooseFiles:YES];
  [panel setCanChooseDirectories:[parameters allowsDirectories]];
  [panel setAllowsMultipleSelection:[parameters allowsMultipleSelection]];
  [panel beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse response) {
                  completionHandler(response == NSModalResponseOK ? [panel URLs] : nil);
                }];
}

@end
