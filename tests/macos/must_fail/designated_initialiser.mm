// expect: designated initializer invoked a non-designated initializer
// A subclass's designated initialiser must go through a designated initialiser of its superclass
// (NS_DESIGNATED_INITIALIZER): NSWindow's is initWithContentRect:styleMask:backing:defer:.
#import <AppKit/AppKit.h>

@interface PlainWindow : NSWindow
- (instancetype)initPlain NS_DESIGNATED_INITIALIZER;
@end

@implementation PlainWindow
- (instancetype)initPlain {
  return [super init];
}
@end
