// Stand-in (see README.md): the basic fixed-size types of the macOS SDK.
#pragma once

#include <os/availability.h>

typedef unsigned char Boolean;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef SInt32 OSStatus;
typedef double Float64;
typedef UInt32 FourCharCode;
