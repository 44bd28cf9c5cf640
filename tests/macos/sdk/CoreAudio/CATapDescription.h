// Stand-in (see README.md): the description of a process tap (Objective-C only).
#pragma once

#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

// CATapMutedWhenTapped silences the processes only while a client is reading the tap; CATapMuted
// silences them regardless.
typedef NS_ENUM(NSInteger, CATapMuteBehavior) {
  CATapUnmuted = 0,
  CATapMuted = 1,
  CATapMutedWhenTapped = 2,
};

API_AVAILABLE(macos(14.2))
@interface CATapDescription : NSObject
@property(atomic, copy) NSString* name;
@property(atomic, getter=isPrivate, setter=setPrivate:) BOOL privateTap;
// The getter is named like a flag but returns the enumeration, so compare it with a constant.
@property(atomic, getter=isMuted) CATapMuteBehavior muteBehavior;
- (instancetype)initMonoGlobalTapButExcludeProcesses:
    (NSArray<NSNumber*>*)processesObjectIDsToExcludeFromTap;
@end

#pragma clang assume_nonnull end
