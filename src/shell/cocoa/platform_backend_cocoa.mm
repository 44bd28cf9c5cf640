#import <AppKit/AppKit.h>

#include <memory>

#include "shell/cocoa/cocoa_backend.hpp"
#include "shell/platform_backend.hpp"

namespace pemvira::shell {

// AppKit reads the process arguments itself.
std::unique_ptr<Backend> make_platform_backend(int /*argc*/, char** /*argv*/) {
  @autoreleasepool {
    NSApplication* application = [NSApplication sharedApplication];
    if (application == nil) {
      return nullptr;
    }
    // An ordinary application with a Dock icon and a menu bar, though it has no nib.
    [application setActivationPolicy:NSApplicationActivationPolicyRegular];
    return std::make_unique<cocoa::CocoaBackend>();
  }
}

}  // namespace pemvira::shell
