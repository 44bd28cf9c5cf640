// Stand-in (see README.md): the Core Foundation types and string calls used here.
#pragma once

#include <MacTypes.h>

typedef long CFIndex;
typedef const void* CFTypeRef;
typedef UInt32 CFStringEncoding;
// The bridge attribute lets ARC code cast between this and NSString* with __bridge, and likewise
// for the two types below.
typedef const struct __attribute__((objc_bridge(NSString))) __CFString* CFStringRef;
typedef const struct __attribute__((objc_bridge(NSDictionary))) __CFDictionary* CFDictionaryRef;
typedef const struct __attribute__((objc_bridge(NSArray))) __CFArray* CFArrayRef;

#pragma clang assume_nonnull begin

static const CFIndex kCFNotFound = -1;

enum : CFStringEncoding {
  kCFStringEncodingUTF8 = 0x08000100,
};

#ifdef __cplusplus
extern "C" {
#endif

// Passing NULL crashes, so test the reference first.
void CFRelease(CFTypeRef cf);
CFIndex CFStringGetLength(CFStringRef theString);
// Leaves out the terminating zero: allocate one byte more for CFStringGetCString, which returns
// false when the buffer is too small.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
