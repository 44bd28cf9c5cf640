#include "shell/cocoa/awake_hold.hpp"

#include "shell/cocoa/foundation_text.hpp"

namespace pemvira::shell::cocoa {

void AwakeHold::hold(const std::string& reason) {
  if (activity_ != nil) {
    return;
  }
  NSString* text = ns_text(reason);
  activity_ =
      [[NSProcessInfo processInfo] beginActivityWithOptions:NSActivityIdleSystemSleepDisabled
                                                     reason:text != nil ? text : @"PEMVIRA"];
}

void AwakeHold::release() {
  if (activity_ != nil) {
    [[NSProcessInfo processInfo] endActivity:activity_];
    activity_ = nil;
  }
}

}  // namespace pemvira::shell::cocoa
