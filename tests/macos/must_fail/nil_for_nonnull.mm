// expect: null passed to a callee that requires a non-null argument
// The stand-in declarations carry the SDK's nullability: nil where a value is required is caught.
#import <AppKit/AppKit.h>

NSMenu* untitled() {
  return [[NSMenu alloc] initWithTitle:nil];
}
