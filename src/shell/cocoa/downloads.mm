#include "shell/cocoa/downloads.hpp"

#import <UserNotifications/UserNotifications.h>

#include <cstdio>
#include <map>
#include <optional>

#include "shell/cocoa/foundation_text.hpp"
#include "shell/downloads.hpp"

namespace pemvira::shell::cocoa {
namespace {

std::optional<web::Url> parsed(NSURL* url) {
  auto result = web::Url::parse(utf8_text([url absoluteString]));
  return result ? std::optional<web::Url>(std::move(*result)) : std::nullopt;
}

void announce(NSString* path) {
  // The Dock bounces its Downloads stack for this notification, as after a browser's download.
  [[NSDistributedNotificationCenter defaultCenter]
      postNotificationName:@"com.apple.DownloadFileFinished"
                    object:path];
  UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
  NSString* name = [path lastPathComponent];
  [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                        completionHandler:^(BOOL granted, NSError*) {
                          if (!granted) {
                            return;
                          }
                          UNMutableNotificationContent* content =
                              [[UNMutableNotificationContent alloc] init];
                          [content setTitle:@"ダウンロードしました"];
                          [content setBody:[name stringByAppendingString:
                                                     @" をダウンロードフォルダに保存しました。"]];
                          [center addNotificationRequest:[UNNotificationRequest
                                                             requestWithIdentifier:[[NSUUID UUID]
                                                                                       UUIDString]
                                                                           content:content
                                                                           trigger:nil]
                                   withCompletionHandler:nil];
                        }];
}

}  // namespace

bool navigation_is_download(WKNavigationAction* action) {
  if ([action shouldPerformDownload]) {
    return true;
  }
  const auto url = parsed([[action request] URL]);
  return url && is_download_address(*url);
}

WKNavigationResponsePolicy response_policy(WKNavigationResponse* response) {
  if (![response canShowMIMEType]) {
    return WKNavigationResponsePolicyDownload;
  }
  id response_object = [response response];
  if ([response_object isKindOfClass:[NSHTTPURLResponse class]]) {
    NSString* disposition = [static_cast<NSHTTPURLResponse*>(response_object)
        valueForHTTPHeaderField:@"Content-Disposition"];
    if (disposition != nil && [[disposition lowercaseString] hasPrefix:@"attachment"]) {
      return WKNavigationResponsePolicyDownload;
    }
  }
  return WKNavigationResponsePolicyAllow;
}

}  // namespace pemvira::shell::cocoa

@implementation PemviraDownloads {
  std::optional<pemvira::web::Url> _app;
  // Where each download of this window goes, until it ends.
  std::map<void*, std::string> _destinations;
}

- (instancetype)initWithApplicationURL:(const std::string&)appURL {
  self = [super init];
  if (self != nil) {
    if (auto url = pemvira::web::Url::parse(appURL)) {
      _app = std::move(*url);
    }
  }
  return self;
}

- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL* destination))completionHandler {
  using namespace pemvira::shell;
  const auto url = cocoa::parsed([[download originalRequest] URL]);
  const auto page = cocoa::parsed([[download webView] URL]);
  if (!url || !_app || !download_allowed(*url, page, *_app)) {
    std::fprintf(stderr, "[pemvira] refused a download that is not the web application's: %s\n",
                 cocoa::utf8_text([[[download originalRequest] URL] absoluteString]).c_str());
    std::fflush(stderr);
    completionHandler(nil);
    return;
  }
  NSURL* folder = [[[NSFileManager defaultManager] URLsForDirectory:NSDownloadsDirectory
                                                          inDomains:NSUserDomainMask] firstObject];
  if (folder == nil) {
    completionHandler(nil);
    return;
  }
  NSString* folder_path = [folder path];
  const std::string name = unique_download_name(
      clean_download_name(cocoa::utf8_text(suggestedFilename)),
      [folder_path](const std::string& candidate) {
        NSString* path = [folder_path stringByAppendingPathComponent:cocoa::ns_text(candidate)];
        return path == nil || [[NSFileManager defaultManager] fileExistsAtPath:path];
      });
  NSString* destination = [folder_path stringByAppendingPathComponent:cocoa::ns_text(name)];
  if (destination == nil) {
    completionHandler(nil);
    return;
  }
  _destinations[(__bridge void*)download] = cocoa::utf8_text(destination);
  completionHandler([NSURL fileURLWithPath:destination]);
}

- (void)downloadDidFinish:(WKDownload*)download {
  const auto found = _destinations.find((__bridge void*)download);
  if (found == _destinations.end()) {
    return;
  }
  std::fprintf(stderr, "[pemvira] downloaded %s\n", found->second.c_str());
  std::fflush(stderr);
  pemvira::shell::cocoa::announce(pemvira::shell::cocoa::ns_text(found->second));
  _destinations.erase(found);
}

- (void)download:(WKDownload*)download
    didFailWithError:(NSError*)error
          resumeData:(NSData*)resumeData {
  if (_destinations.erase((__bridge void*)download) > 0) {
    std::fprintf(stderr, "[pemvira] a download failed: %s\n",
                 pemvira::shell::cocoa::utf8_text([error localizedDescription]).c_str());
    std::fflush(stderr);
  }
}

@end
