// expect: 'init' is unavailable
// An initialiser Apple marks unavailable (NS_UNAVAILABLE) cannot be called: content worlds come
// only from WebKit.
#import <WebKit/WebKit.h>

WKContentWorld* world() {
  return [[WKContentWorld alloc] init];
}
