// Stand-in (see README.md): the WebKit classes, protocols and constants used here.
#pragma once

#include <AppKit/AppKit.h>

#pragma clang assume_nonnull begin

// WKScriptMessageHandlerWithReply takes this class as a parameter, while the class itself has a
// method that takes that protocol. Neither can be declared first without a forward declaration.
@class WKUserContentController;
// Downloads, script messages and both delegate protocols name the web view before its interface,
// which comes last because it in turn needs the delegate protocols.
@class WKWebView;

// The answer a navigation delegate hands to decisionHandler before a request is sent. WebKit
// expects that handler to be called exactly once on every path, also when the answer comes later.
// Download needs macOS 11.3 while the other two values carry no such limit, so code with an older
// target has to guard it with @available.
typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
  WKNavigationActionPolicyCancel = 0,
  WKNavigationActionPolicyAllow = 1,
  WKNavigationActionPolicyDownload API_AVAILABLE(macos(11.3)) = 2,
};

// Zero is Prompt, not Deny: a zero-initialised decision leaves the question to the user, and a
// refusal has to be given explicitly.
typedef NS_ENUM(NSInteger, WKPermissionDecision) {
  WKPermissionDecisionPrompt = 0,
  WKPermissionDecisionGrant = 1,
  WKPermissionDecisionDeny = 2,
};

// These are separate values, not bits to combine: Camera | Microphone is 0 | 1 = 1, which is
// Microphone alone. A test for microphone use therefore has to compare with both 1 and 2.
typedef NS_ENUM(NSInteger, WKMediaCaptureType) {
  WKMediaCaptureTypeCamera = 0,
  WKMediaCaptureTypeMicrophone = 1,
  WKMediaCaptureTypeCameraAndMicrophone = 2,
};

// Muted is not None: a muted capture still exists and can become active again. Comparing with None
// covers both live states, and a message to a nil web view also reads as None, since that is 0.
typedef NS_ENUM(NSInteger, WKMediaCaptureState) {
  WKMediaCaptureStateNone = 0,
  WKMediaCaptureStateActive = 1,
  WKMediaCaptureStateMuted = 2,
};

// AtDocumentStart runs a script before the page's own scripts, so whatever they rely on has to be
// injected then; AtDocumentEnd runs it once the document is parsed, when its elements can be
// found.
typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime) {
  WKUserScriptInjectionTimeAtDocumentStart = 0,
  WKUserScriptInjectionTimeAtDocumentEnd = 1,
};

// With init unavailable, code can only receive an origin, from a frame or from a media capture
// request, and cannot make one up for a comparison. Two origins are the same when protocol, host
// and port all agree.
@interface WKSecurityOrigin : NSObject
- (instancetype)init NS_UNAVAILABLE;
@property(nonatomic, readonly, copy) NSString* protocol;
@property(nonatomic, readonly, copy) NSString* host;
@property(nonatomic, readonly) NSInteger port;
@end

@interface WKFrameInfo : NSObject <NSCopying>
@property(nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
// The origin of the document in this frame, which for an embedded frame can differ from that of
// the page in the main frame.
@property(nonatomic, readonly) WKSecurityOrigin* securityOrigin;
@end

@interface WKNavigation : NSObject
@end

typedef NS_ENUM(NSInteger, WKNavigationType) {
  // Other is -1 and LinkActivated is 0, so navigationType read from a nil action looks like a
  // clicked link rather than an unknown cause.
  WKNavigationTypeLinkActivated = 0,
  WKNavigationTypeFormSubmitted = 1,
  WKNavigationTypeBackForward = 2,
  WKNavigationTypeReload = 3,
  WKNavigationTypeFormResubmitted = 4,
  WKNavigationTypeOther = -1,
};

@interface WKNavigationAction : NSObject
@property(nonatomic, readonly, copy) WKFrameInfo* sourceFrame;
// Nil when the navigation is meant for a new window. Asking a nil frame for isMainFrame gives NO,
// the same answer as for a subframe, so the nil case needs a test of its own.
@property(nullable, nonatomic, readonly, copy) WKFrameInfo* targetFrame;
@property(nonatomic, readonly) WKNavigationType navigationType;
@property(nonatomic, readonly, copy) NSURLRequest* request;
// YES when the page asked for a download, as a link with the download attribute does. It is only a
// hint: the download starts if the delegate answers with the Download policy.
@property(nonatomic, readonly) BOOL shouldPerformDownload;
@end

typedef NS_ENUM(NSInteger, WKNavigationResponsePolicy) {
  // The second decision, taken once the response headers are known. The numbers match those of
  // WKNavigationActionPolicy, but the type is separate because each decision has its own handler.
  WKNavigationResponsePolicyCancel = 0,
  WKNavigationResponsePolicyAllow = 1,
  WKNavigationResponsePolicyDownload = 2,
};

@interface WKNavigationResponse : NSObject
@property(nonatomic, readonly, getter=isForMainFrame) BOOL forMainFrame;
@property(nonatomic, readonly, copy) NSURLResponse* response;
// NO means that the web view cannot display this type of content, so allowing the response would
// show nothing useful; this is the usual reason to answer with Download.
@property(nonatomic, readonly) BOOL canShowMIMEType;
@end

@class WKDownload;

// Only the choice of a destination is required, since a download cannot write anything before it
// has one. Passing nil to the completion handler cancels the download, and the file named by the
// URL must not exist yet.
@protocol WKDownloadDelegate <NSObject>
@required
- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL* _Nullable destination))completionHandler;
// One of these two ends a download that was given a destination. resumeData is nil when the
// transfer cannot be continued from where it broke off.
@optional
- (void)downloadDidFinish:(WKDownload*)download;
- (void)download:(WKDownload*)download
    didFailWithError:(NSError*)error
          resumeData:(nullable NSData*)resumeData;
@end

@interface WKDownload : NSObject
@property(nullable, nonatomic, readonly) NSURLRequest* originalRequest;
// Weak, so a download that outlives its web view reads nil here.
@property(nullable, nonatomic, readonly, weak) WKWebView* webView;
// Weak, so something else has to own the delegate until the download ends. The place to set it is
// the didBecomeDownload callback, where the download is first handed over.
@property(nullable, nonatomic, weak) id<WKDownloadDelegate> delegate;
@end

@interface WKWindowFeatures : NSObject
@end

// Only the worlds WebKit hands out exist: no initialiser is public.
API_AVAILABLE(macos(11.0))
@interface WKContentWorld : NSObject
+ (instancetype)new NS_UNAVAILABLE;
- (instancetype)init NS_UNAVAILABLE;
// The world in which the page's own scripts run: a handler added here can be called by them.
// Removing a handler takes the same world as well as the same name.
@property(class, nonatomic, readonly) WKContentWorld* pageWorld;
@end

@interface WKUserScript : NSObject <NSCopying>
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
@end

@interface WKScriptMessage : NSObject
@property(nonatomic, readonly, copy) id body;
@property(nullable, nonatomic, readonly, weak) WKWebView* webView;
// Tells which frame posted the message. Embedded frames can post too, so a handler meant for the
// page alone has to look at this and not at the web view's URL.
@property(nonatomic, readonly, copy) WKFrameInfo* frameInfo;
@end

API_AVAILABLE(macos(11.0))
@protocol WKScriptMessageHandlerWithReply <NSObject>
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:
                     (void (^)(id _Nullable reply, NSString* _Nullable errorMessage))replyHandler;
@end

@interface WKUserContentController : NSObject
- (void)addUserScript:(WKUserScript*)userScript;
- (void)addScriptMessageHandlerWithReply:
            (id<WKScriptMessageHandlerWithReply>)scriptMessageHandlerWithReply
                            contentWorld:(WKContentWorld*)contentWorld
                                    name:(NSString*)name API_AVAILABLE(macos(11.0));
- (void)removeScriptMessageHandlerForName:(NSString*)name
                             contentWorld:(WKContentWorld*)contentWorld
    API_AVAILABLE(macos(11.0));
@end

@interface WKWebViewConfiguration : NSObject <NSCopying>
@property(nonatomic, strong) WKUserContentController* userContentController;
@end

@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
    didStartProvisionalNavigation:(null_unspecified WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didFinishNavigation:(null_unspecified WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didCommitNavigation:(null_unspecified WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(null_unspecified WKNavigation*)navigation
                       withError:(NSError*)error;
- (void)webView:(WKWebView*)webView
    didFailNavigation:(null_unspecified WKNavigation*)navigation
            withError:(NSError*)error;
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download;
- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download;
@end

@interface WKOpenPanelParameters : NSObject
@property(nonatomic, readonly) BOOL allowsDirectories;
// The open panel's completion handler takes an array in either case: one URL when this is NO, and
// nil when the user cancels.
@property(nonatomic, readonly) BOOL allowsMultipleSelection;
@end

@protocol WKUIDelegate <NSObject>
@optional
- (nullable WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures;
- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision decision))decisionHandler
    API_AVAILABLE(macos(12.0));
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(nullable NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString* _Nullable result))completionHandler;
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler;
@end

@interface WKWebView : NSView
@property(nullable, nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
// Weak like navigationDelegate: an object assigned here and held nowhere else is released at once,
// and its callbacks then silently stop.
@property(nullable, nonatomic, weak) id<WKUIDelegate> UIDelegate;
// Nil until a first navigation has begun, so a new web view has no URL to compare.
@property(nullable, nonatomic, readonly, copy) NSURL* URL;
// Apple: the camera's and microphone's capture states are available from macOS 12.
@property(nonatomic, readonly) WKMediaCaptureState microphoneCaptureState API_AVAILABLE(macos(12.0));
- (instancetype)initWithFrame:(CGRect)frame
                configuration:(WKWebViewConfiguration*)configuration NS_DESIGNATED_INITIALIZER;
@property(nonatomic, readonly, getter=isLoading) BOOL loading;
// A factor, not a percentage: 1.0 is the normal size and 1.5 is 150%.
@property(nonatomic) CGFloat pageZoom API_AVAILABLE(macos(11.0));
- (nullable WKNavigation*)loadRequest:(NSURLRequest*)request;
- (void)reload:(nullable id)sender;
- (void)goBack:(nullable id)sender;
- (void)goForward:(nullable id)sender;
@end

#pragma clang assume_nonnull end
