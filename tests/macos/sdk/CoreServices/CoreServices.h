// Stand-in (see README.md): the Apple event codes for "get URL" (AE/AERegistry.h,
// AE/AppleEvents.h in Core Services).
#pragma once

#include <MacTypes.h>

typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef FourCharCode AEKeyword;

enum {
  kInternetEventClass = 0x4755524C,  // 'GURL'
  kAEGetURL = 0x4755524C,            // 'GURL'
};

enum {
  keyDirectObject = 0x2D2D2D2D,  // '----'
};
