// expect: requires a bridged cast
// Under ARC an object pointer becomes a Core Foundation pointer only through a bridged cast; the
// check compiles with ARC, as the application does.
#import <Foundation/Foundation.h>

CFStringRef unbridged(NSString* text) {
  return (CFStringRef)text;
}
