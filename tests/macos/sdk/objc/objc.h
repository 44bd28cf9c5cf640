// Stand-in (see README.md): the Objective-C runtime's basic types. id, Class and SEL are built
// into the compiler; BOOL is bool on 64-bit Arm.
#pragma once

#include <os/availability.h>

typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no

#ifndef nil
#define nil nullptr
#endif
