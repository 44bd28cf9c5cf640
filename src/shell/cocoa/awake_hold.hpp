// Keeps the system from idle sleep while a meeting is recorded: a process activity begun with
// NSActivityIdleSystemSleepDisabled and the reason, ended when the hold is released. The display
// may still sleep and the screen may still lock. The activity belongs to the process, so it ends
// with it. Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace pemvira::shell::cocoa {

class AwakeHold {
 public:
  AwakeHold() = default;
  ~AwakeHold() { release(); }
  AwakeHold(const AwakeHold&) = delete;
  AwakeHold& operator=(const AwakeHold&) = delete;

  // Begins the activity with `reason`, unless one is held.
  void hold(const std::string& reason);
  void release();

 private:
  id<NSObject> activity_ = nil;
};

}  // namespace pemvira::shell::cocoa
