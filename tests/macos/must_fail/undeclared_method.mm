// expect: no visible @interface for 'NSWindow' declares the selector 'orderFrontAllTheWay:'
// A method the stand-in declarations do not know is an error, as a misspelt one is on a Mac.
#import <AppKit/AppKit.h>

void show(NSWindow* window) {
  [window orderFrontAllTheWay:nil];
}
